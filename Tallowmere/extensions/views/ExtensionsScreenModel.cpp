#include "extensions/views/ExtensionsScreenModel.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/views/ExtensionControls.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal gridColumnMinimum = 270;
constexpr qreal gridSpacing = 10;
constexpr qreal servicesStackBelow = 650;
constexpr qreal servicesWideAbove = 1000;

bool needsAttention(const ManagedExtension& entry)
{
    if (entry.waitingJobID)
        return true;
    return entry.status == ExtensionStatus::approvalRequired || entry.status == ExtensionStatus::configurationRequired
        || entry.status == ExtensionStatus::failed;
}

} // namespace

// ---- Sheet --------------------------------------------------------------------------------------

QString ExtensionSheet::id() const
{
    struct Key {
        QString operator()(const ExtensionCandidate& candidate) const { return u"candidate-"_s + candidate.id; }
        QString operator()(const Installed& installed) const { return u"item-"_s + installed.id; }
        QString operator()(const Source&) const { return u"source"_s; }
        QString operator()(const Connection&) const { return u"connection"_s; }
    };
    return std::visit(Key{}, content);
}

// ---- Screen -------------------------------------------------------------------------------------

ExtensionsScreenModel::ExtensionsScreenModel(ExtensionCenter& center, QUuid officeID, ManagedExtensionScreen screen)
    : center_(&center), officeID_(officeID), screen_(screen), self_(std::make_shared<ExtensionsScreenModel*>(this))
{
}

QList<ManagedExtensionKind> ExtensionsScreenModel::kinds(ManagedExtensionScreen screen)
{
    switch (screen) {
    case ManagedExtensionScreen::capabilities:
        return {ManagedExtensionKind::skill, ManagedExtensionKind::mcp};
    case ManagedExtensionScreen::services:
        return {ManagedExtensionKind::mcp, ManagedExtensionKind::rest};
    }
    return {};
}

QList<ManagedExtension> ExtensionsScreenModel::items() const
{
    QList<ManagedExtension> result;
    if (!center_)
        return result;
    const QList<ManagedExtensionKind> screenKinds = kinds(screen_);
    for (const ManagedExtension& entry : center_->state().items) {
        if (entry.officeID == officeID_ && screenKinds.contains(entry.kind))
            result.append(entry);
    }
    return result;
}

QList<ManagedExtension> ExtensionsScreenModel::needingAttention() const
{
    QList<ManagedExtension> result = items();
    result.removeIf([](const ManagedExtension& entry) { return !needsAttention(entry); });
    return result;
}

QList<ManagedExtension> ExtensionsScreenModel::shown() const
{
    QList<ManagedExtension> result = items();
    const QList<ManagedExtension> attention = state_.attentionOnly ? needingAttention() : QList<ManagedExtension>();
    result.removeIf([&](const ManagedExtension& entry) {
        if (state_.kind && entry.kind != *state_.kind)
            return true;
        if (state_.attentionOnly
            && std::ranges::none_of(attention, [&](const ManagedExtension& other) { return other.id == entry.id; }))
            return true;
        return !matches(entry.name + u' ' + entry.summary + u' ' + extensionStatusLabel(entry.status));
    });
    return result;
}

bool ExtensionsScreenModel::matches(const QString& text) const
{
    // The query is used as typed: a blank is a character like any other.
    return state_.query.isEmpty() || text.contains(state_.query, Qt::CaseInsensitive);
}

QList<ExtensionCandidate> ExtensionsScreenModel::candidates() const
{
    QList<ExtensionCandidate> result;
    if (!center_)
        return result;
    const QList<ManagedExtensionKind> screenKinds = kinds(screen_);
    for (const ExtensionCandidate& candidate : found_) {
        if (screenKinds.contains(candidate.kind) && (!state_.kind || candidate.kind == *state_.kind))
            result.append(candidate);
    }
    return result;
}

std::optional<ManagedExtension> ExtensionsScreenModel::selection() const
{
    if (!state_.selectedID || !center_)
        return std::nullopt;
    std::optional<ManagedExtension> found = center_->item(*state_.selectedID);
    if (!found || !shown().contains(*found))
        return std::nullopt;
    return found;
}

std::optional<QString> ExtensionsScreenModel::issue() const
{
    if (state_.issue)
        return state_.issue;
    return center_ ? center_->issue() : std::nullopt;
}

bool ExtensionsScreenModel::canSearch() const
{
    return center_ && !searching_ && !state_.query.trimmed().isEmpty();
}

ManagedExtensionKind ExtensionsScreenModel::connectionKind() const
{
    return screen_ == ManagedExtensionScreen::services ? ManagedExtensionKind::rest : ManagedExtensionKind::mcp;
}

void ExtensionsScreenModel::showInstalled()
{
    state_.discovering = false;
    state_.query.clear();
}

void ExtensionsScreenModel::showDiscover()
{
    state_.discovering = true;
    state_.query.clear();
}

void ExtensionsScreenModel::toggleAttention()
{
    state_.discovering = false;
    state_.attentionOnly = !state_.attentionOnly;
}

void ExtensionsScreenModel::showAll()
{
    state_.attentionOnly = false;
}

void ExtensionsScreenModel::setQuery(const QString& query)
{
    state_.query = query;
}

void ExtensionsScreenModel::clearQuery()
{
    state_.query.clear();
}

void ExtensionsScreenModel::submitQuery()
{
    // Return lists the catalogue even for an empty field, and even while a search runs.
    if (!state_.discovering)
        return;
    state_.issue.reset();
    search();
}

void ExtensionsScreenModel::pressSearch()
{
    if (!state_.discovering || !canSearch())
        return;
    state_.issue.reset();
    search();
}

void ExtensionsScreenModel::setKind(std::optional<ManagedExtensionKind> kind)
{
    state_.kind = kind;
}

void ExtensionsScreenModel::openSource()
{
    state_.sheet = ExtensionSheet::source();
}

void ExtensionsScreenModel::openConnection()
{
    state_.sheet = ExtensionSheet::connection();
}

void ExtensionsScreenModel::openCandidate(const ExtensionCandidate& candidate)
{
    state_.sheet = ExtensionSheet::candidate(candidate);
}

void ExtensionsScreenModel::openInstalled(const QString& id)
{
    state_.sheet = ExtensionSheet::installed(id);
}

void ExtensionsScreenModel::select(const QString& id)
{
    state_.selectedID = id;
}

void ExtensionsScreenModel::closeSheet()
{
    state_.sheet.reset();
}

void ExtensionsScreenModel::inspected(const ExtensionCandidate& candidate)
{
    openCandidate(candidate);
}

void ExtensionsScreenModel::didAdd(const QString& id)
{
    state_.selectedID = id;
    state_.discovering = false;
    state_.query.clear();
    state_.attentionOnly = false;
    if (screen_ == ManagedExtensionScreen::services)
        state_.sheet.reset();
    else
        state_.sheet = ExtensionSheet::installed(id);
}

void ExtensionsScreenModel::search()
{
    // The catalogue knows no API connections: a filter on them asks for every kind, and the
    // candidates list keeps what matches.
    std::optional<ManagedExtensionKind> kind = state_.kind;
    if (kind == ManagedExtensionKind::rest)
        kind.reset();
    if (!center_)
        return;
    searching_ = true;
    [](QPointer<ExtensionCenter> center, QString query, std::optional<ManagedExtensionKind> kind,
       std::weak_ptr<ExtensionsScreenModel*> screen, quint64 search) -> QCoro::Task<void> {
        if (!center)
            co_return;
        const ExtensionExpected<QList<ExtensionCandidate>> found = co_await center->search(std::move(query), kind);
        const std::shared_ptr<ExtensionsScreenModel*> alive = screen.lock();
        if (!alive || (*alive)->searches_ != search)
            co_return;
        ExtensionsScreenModel& model = **alive;
        model.searching_ = false;
        if (found)
            model.found_ = *found;
        else
            model.state_.issue = found.error().message();
        if (model.searchEnded)
            model.searchEnded();
    }(center_, state_.query, kind, self_, ++searches_);
}

// ---- List model ---------------------------------------------------------------------------------

ExtensionListModel::ExtensionListModel(const ExtensionsScreenModel& screen, Rows rows, QObject* parent)
    : QAbstractListModel(parent), screen_(screen), rows_(rows)
{
    current_ = read();
    selectedID_ = screen_.state().selectedID;
}

QList<ExtensionListModel::Row> ExtensionListModel::read() const
{
    QList<Row> result;
    if (rows_ == Rows::shown) {
        for (const ManagedExtension& entry : screen_.shown())
            result.append({entry.id, entry.kind, entry.name, entry.summary, entry.status, entry.grants.size(), {}});
    } else {
        for (const ExtensionCandidate& candidate : screen_.candidates())
            result.append(
                {candidate.id, candidate.kind, candidate.name, candidate.summary, std::nullopt, 0, candidate.publisher});
    }
    return result;
}

void ExtensionListModel::refresh()
{
    QList<Row> next = read();
    const std::optional<QString> selectedID = screen_.state().selectedID;
    const auto sameIDs = [&] {
        return std::ranges::equal(next, current_, {}, &Row::id, &Row::id);
    };
    if (!sameIDs()) {
        // Rows came, went or moved: the views read them all again.
        beginResetModel();
        current_ = std::move(next);
        selectedID_ = selectedID;
        endResetModel();
        return;
    }
    const std::optional<QString> wasSelected = std::exchange(selectedID_, selectedID);
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString& id = next[i].id;
        const bool selectionMoved = (wasSelected == id) != (selectedID == id);
        if (next[i] != current_[i] || selectionMoved) {
            current_[i] = next[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
}

int ExtensionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(current_.size());
}

QVariant ExtensionListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = current_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case IdRole:
        return row.id;
    case KindRole:
        return extensionKindLabel(row.kind);
    case KindSymbolRole:
        return extensionKindSymbol(row.kind);
    case SummaryRole:
        return row.summary;
    case StatusRole:
        return row.status ? QVariant(extensionStatusLabel(*row.status)) : QVariant();
    case StatusColourRole:
        return row.status ? QVariant(extensionStatusColour(*row.status)) : QVariant();
    case SelectedRole:
        return selectedID_ == row.id;
    case GrantCountRole:
        return row.status ? QVariant(qlonglong(row.grants)) : QVariant();
    case PublisherRole:
        return row.publisher;
    default:
        return {};
    }
}

QHash<int, QByteArray> ExtensionListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[IdRole] = "id";
    names[KindRole] = "kind";
    names[KindSymbolRole] = "kindSymbol";
    names[SummaryRole] = "summary";
    names[StatusRole] = "status";
    names[StatusColourRole] = "statusColour";
    names[SelectedRole] = "selected";
    names[GrantCountRole] = "grantCount";
    names[PublisherRole] = "publisher";
    return names;
}

// ---- Layout -------------------------------------------------------------------------------------

namespace extensionsLayout {

int gridColumns(qreal width)
{
    // n columns need n × 270 plus (n − 1) × 10.
    const int columns = int(std::floor((width + gridSpacing) / (gridColumnMinimum + gridSpacing)));
    return std::max(1, columns);
}

bool servicesStacked(qreal width)
{
    return width < servicesStackBelow;
}

qreal servicesListWidth(qreal width)
{
    return width > servicesWideAbove ? 300 : 245;
}

} // namespace extensionsLayout

} // namespace lnh
