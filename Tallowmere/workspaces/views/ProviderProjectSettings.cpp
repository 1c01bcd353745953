#include "workspaces/views/ProviderProjectSettings.h"

#include "base/Async.h"
#include "model/Text.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr ProviderProjectSource listedSources[] = {ProviderProjectSource::codex, ProviderProjectSource::claude};

const QString linkChangedMessage = u"This project link changed. Refresh the list and select it again."_s;

QString displayName(ProviderProjectSource source)
{
    return source == ProviderProjectSource::codex ? u"Codex"_s : u"Claude Code"_s;
}

QString sourceSymbol(ProviderProjectSource source)
{
    return source == ProviderProjectSource::codex ? u"chevron.left.forwardslash.chevron.right"_s : u"sparkle"_s;
}

QString sourceKey(ProviderProjectSource source)
{
    return QString(rawValue(source));
}

QString accessValue(const std::optional<Access>& access)
{
    if (!access)
        return ProviderProjectSettings::noAccess;
    return QString(rawValue(*access));
}

QString accessTitle(Access access)
{
    return access == Access::edit ? u"Read & edit"_s : u"Read only"_s;
}

QList<OfficeSelectOption> accessOptions()
{
    return {{ProviderProjectSettings::noAccess, u"No access"_s},
            {QString(rawValue(Access::review)), accessTitle(Access::review)},
            {QString(rawValue(Access::edit)), accessTitle(Access::edit)}};
}

// A rounded surface filled with `fill`, with a one-point border when `border` is valid; what it
// holds is laid out inside `inset`.
class RoundedSurface : public QWidget {
public:
    RoundedSurface(QColor fill, QColor border, qreal radius, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border), radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(body, radius_, radius_);
        painter.fillPath(shape, fill_);
        if (border_.isValid()) {
            painter.setPen(QPen(border_, 1));
            painter.drawPath(shape);
        }
    }

private:
    QColor fill_;
    QColor border_;
    qreal radius_;
};

// The source's symbol in the accent, centred in a faintly tinted rounded square.
class SourceBadge : public QWidget {
public:
    SourceBadge(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(square, OfficeColors::withAlpha(OfficeColors::mint(), 0.07));
        const QPixmap mark = OfficeIcons::pixmap(symbol_, OfficeColors::mint(), 17, devicePixelRatioF());
        const QSizeF size = QSizeF(mark.size()) / mark.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), mark);
    }

private:
    QString symbol_;
};

// A list that is as high as its rows, up to a limit, and scrolls beyond it.
class BoundedScroll : public QScrollArea {
public:
    BoundedScroll(int limit, QWidget* parent) : QScrollArea(parent), limit_(limit) {}

    QSize sizeHint() const override
    {
        const QWidget* rows = widget();
        if (!rows)
            return QScrollArea::sizeHint();
        const int width = viewport()->width() > 0 ? viewport()->width() : rows->sizeHint().width();
        const int needed = rows->hasHeightForWidth() ? rows->heightForWidth(width) : rows->sizeHint().height();
        return {rows->sizeHint().width(), std::min(limit_, needed)};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // Wrapped paths need more room in a narrower list.
        updateGeometry();
    }

private:
    int limit_;
};

// An empty widget holding only a column of rows `spacing` apart; the column is handed back.
QVBoxLayout* rowColumn(const QString& name, int spacing, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(name);
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    return rows;
}

// A muted path of at most two lines that the owner can select.
QLabel* pathLabel(const QString& name, const QString& path, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, path, OfficeFonts::system(10), OfficeColors::muted(), parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    return label;
}

// Takes every row out of `rows` at once and deletes it later: a row's own control may be what
// asked for the change.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
}

} // namespace

ProviderProjectSettings::ProviderProjectSettings(const Office& office, OfficeStore& store, QWidget* parent,
                                                 ChooseFolder chooseFolder)
    : SettingCard(tr("Codex & Claude projects"),
                  tr("Choose whether this office may discover project locations saved by Codex or Claude Code. "
                     "Then approve individual folders and their access."),
                  parent),
      office_(office),
      store_(store),
      chooseFolder_(std::move(chooseFolder))
{
    setObjectName(u"providerProjectSettings"_s);
    if (!chooseFolder_)
        chooseFolder_ = [this] { return FolderPicker::choose(false, this); };

    QVBoxLayout* column = setColumnContent(18);
    QWidget* content = column->parentWidget();

    auto* intro = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 3, content);
    intro->setObjectName(u"providerProjectsIntro"_s);
    intro->setText(tr("This reads saved project paths and worktree links, not chat transcripts or sign-in files. "
                      "Nothing is selected automatically. Project discovery does not import provider configuration, "
                      "hooks or integrations. When a provider opens a project, its own project-configuration rules "
                      "still apply."));
    column->addWidget(intro);

    for (const ProviderProjectSource source : listedSources)
        column->addWidget(buildSourceCard(source, content));

    QLabel* busyText = nullptr;
    busyLine_ = kit::symbolLine(u"providerProjectsBusy"_s, u"clock"_s, OfficeColors::mint(), 11, busyText, content);
    busyText->setText(tr("Finish or stop this office\u2019s pending work before changing access."));
    column->addWidget(busyLine_);
    issueLine_ = kit::symbolLine(u"providerProjectsIssue"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 11,
                            issueText_, content, true);
    column->addWidget(issueLine_);

    auto* closing = new SpacedLabel(OfficeFonts::system(10.5), OfficeColors::muted(), 3, content);
    closing->setObjectName(u"providerProjectsNote"_s);
    closing->setText(tr("Read & edit allows editing agents to work in the selected project; it does not change their "
                        "role or grant computer control. Disabling a source revokes its grants for future runs. "
                        "Independently approved folders remain available. Provider tools may still read files "
                        "allowed by the system; these settings are not a system-wide filesystem sandbox."));
    column->addWidget(closing);

    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
    refresh();
}

QWidget* ProviderProjectSettings::buildSourceCard(ProviderProjectSource source, QWidget* parent)
{
    SourceCard& card = cards_[source];
    auto* frame = new RoundedSurface(OfficeColors::panel(), OfficeColors::line(), 12, parent);
    frame->setObjectName(u"sourceCard-"_s + sourceKey(source));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(13);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new SourceBadge(sourceSymbol(source), frame), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(kit::textLabel(u"sourceName"_s, displayName(source), OfficeFonts::system(13, QFont::DemiBold),
                                     QColor(), frame));
    card.status = kit::textLabel(u"sourceStatus"_s, QString(), OfficeFonts::system(10.5), OfficeColors::muted(), frame);
    titles->addWidget(card.status);
    header->addLayout(titles, 1);
    card.toggle = new QCheckBox(frame);
    card.toggle->setObjectName(u"sourceSwitch"_s);
    card.toggle->setAccessibleName(u"Allow "_s + displayName(source) + u" project access"_s);
    connect(card.toggle, &QCheckBox::toggled, this, [this, source](bool on) { setSourceEnabled(source, on); });
    header->addWidget(card.toggle, 0, Qt::AlignVCenter);
    column->addLayout(header);

    card.body = new QWidget(frame);
    card.body->setObjectName(u"sourceBody"_s);
    auto* body = new QVBoxLayout(card.body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(13);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(10);
    card.filter = new QLineEdit;
    card.filter->setObjectName(u"sourceFilter"_s);
    card.filter->setPlaceholderText(u"Filter project folders"_s);
    card.filter->setAccessibleName(u"Filter "_s + displayName(source) + u" projects"_s);
    connect(card.filter, &QLineEdit::textEdited, this, [this, source](const QString& text) { setQuery(source, text); });
    filterRow->addWidget(new OfficeFieldSurface(card.filter, card.body), 1);
    card.refresh = new OfficeQuietButton(u"Refresh"_s, true, card.body);
    card.refresh->setObjectName(u"sourceRefresh"_s);
    card.refresh->setAutoDefault(false);
    connect(card.refresh, &QAbstractButton::clicked, this, [this, source] { scan(source); });
    filterRow->addWidget(card.refresh, 0, Qt::AlignVCenter);
    body->addLayout(filterRow);

    auto* list = new BoundedScroll(310, card.body);
    list->setObjectName(u"sourceCandidates"_s);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->viewport()->setAutoFillBackground(false);
    card.listRows = rowColumn(u"sourceCandidateRows"_s, 8, nullptr);
    list->setWidget(card.listRows->parentWidget());
    card.listRows->parentWidget()->setAutoFillBackground(false);
    card.list = list;
    body->addWidget(list);

    card.outsideRows = rowColumn(u"sourceOutsideGrants"_s, 8, card.body);
    body->addWidget(card.outsideRows->parentWidget());
    card.noteRows = rowColumn(u"sourceNotes"_s, 4, card.body);
    body->addWidget(card.noteRows->parentWidget());

    card.choose = new OfficeQuietButton(u"Choose a project folder\u2026"_s, true, card.body);
    card.choose->setObjectName(u"sourceChooseFolder"_s);
    card.choose->setAutoDefault(false);
    connect(card.choose, &QAbstractButton::clicked, this, [this, source] { chooseFolder(source); });
    body->addWidget(card.choose, 0, Qt::AlignLeft);

    column->addWidget(card.body);
    return frame;
}

QWidget* ProviderProjectSettings::folderRow(const ProviderProjectCandidate& candidate,
                                           QList<std::pair<QString, QPointer<OfficeSelect>>>& pickers, QWidget* parent)
{
    auto* row = new RoundedSurface(OfficeColors::desk(), QColor(), 8, parent);
    row->setObjectName(u"folderRow"_s);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(11, 11, 11, 11);
    line->setSpacing(12);
    line->setAlignment(Qt::AlignTop);

    auto* mark = new QVBoxLayout;
    mark->setContentsMargins(0, 2, 0, 0);
    mark->addWidget(kit::symbolLabel(u"folder"_s, OfficeColors::muted(), 12, row));
    mark->addStretch(1);
    line->addLayout(mark);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* name = new ElidedLabel(OfficeFonts::system(12, QFont::Medium), QColor(), row);
    name->setObjectName(u"folderName"_s);
    name->setText(candidate.name);
    texts->addWidget(name);
    texts->addWidget(pathLabel(u"folderPath"_s, candidate.path, row));
    texts->addWidget(kit::textLabel(u"folderDetail"_s, candidate.detail, OfficeFonts::system(10), OfficeColors::muted(), row));
    if (candidate.path != candidate.resolvedPath) {
        QLabel* link = pathLabel(u"folderLink"_s, u"Links to "_s + candidate.resolvedPath, row);
        link->setTextInteractionFlags(Qt::NoTextInteraction);
        texts->addWidget(link);
    }
    line->addLayout(texts, 1);

    auto* picker = new OfficeSelect(u"Access for "_s + candidate.name, false, row);
    picker->setObjectName(u"folderAccess"_s);
    picker->setOptions(accessOptions());
    picker->setPlaceholder(u"Choose an option"_s);
    picker->setFixedWidth(132);
    connect(picker, &OfficeSelect::chosen, this,
            [this, candidate](const QVariant& value) { chooseAccess(candidate, value.toString()); });
    line->addWidget(picker, 0, Qt::AlignTop);
    pickers.append({candidate.resolvedPath, picker});
    return row;
}

QWidget* ProviderProjectSettings::inactiveRow(const OutsideGrant& outside, ProviderProjectSource source, QWidget* parent)
{
    auto* row = new RoundedSurface(OfficeColors::desk(), QColor(), 8, parent);
    row->setObjectName(u"inactiveFolderRow"_s);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(11, 11, 11, 11);
    line->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(kit::textLabel(u"folderName"_s, QFileInfo(outside.grant.path).fileName(),
                                    OfficeFonts::system(12, QFont::Medium), QColor(), row));
    texts->addWidget(pathLabel(u"folderPath"_s, outside.grant.path, row));
    texts->addWidget(kit::textLabel(u"folderStatus"_s, outside.status, OfficeFonts::system(10), OfficeColors::muted(), row));
    line->addLayout(texts, 1);

    auto* remove = new OfficeQuietButton(u"Remove"_s, true, row);
    remove->setObjectName(u"removeGrant"_s);
    remove->setAutoDefault(false);
    connect(remove, &QAbstractButton::clicked, this,
            [this, source, grant = outside.grant] { removeGrant(source, grant); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    cards_[source].removeButtons.append(remove);
    return row;
}

Office ProviderProjectSettings::current() const
{
    const Office* stored = store_.state().office(office_.id);
    return stored ? *stored : office_;
}

bool ProviderProjectSettings::busy() const
{
    return store::isBusy(store_.state(), office_.id);
}

ProviderProjectSourceAccess ProviderProjectSettings::permission(ProviderProjectSource source) const
{
    for (const ProviderProjectSourceAccess& access : current().providerProjectAccess.value_or(QList<ProviderProjectSourceAccess>{})) {
        if (access.source == source)
            return access;
    }
    return {source, false, {}};
}

std::optional<ProviderProjectScan> ProviderProjectSettings::shownScan(ProviderProjectSource source) const
{
    const auto scan = scans_.constFind(source);
    return scan != scans_.constEnd() ? std::optional(*scan) : std::nullopt;
}

QList<ProviderProjectCandidate> ProviderProjectSettings::listed(ProviderProjectSource source) const
{
    if (!scans_.contains(source))
        return {};
    const QString query = text::trimmed(queries_.value(source));
    QList<ProviderProjectCandidate> shown;
    for (const ProviderProjectCandidate& candidate : scans_.value(source).candidates) {
        if (query.isEmpty() || candidate.name.contains(query, Qt::CaseInsensitive)
            || candidate.path.contains(query, Qt::CaseInsensitive))
            shown.append(candidate);
    }
    return shown;
}

QList<ProviderProjectSettings::OutsideGrant> ProviderProjectSettings::outsideGrants(ProviderProjectSource source) const
{
    const std::optional<ProviderProjectScan> scan = shownScan(source);
    QList<OutsideGrant> outside;
    for (const ProviderProjectFolderGrant& grant : permission(source).folders) {
        if (scan && std::ranges::any_of(scan->candidates, [&](const ProviderProjectCandidate& candidate) {
                return candidate.resolvedPath == grant.resolvedPath;
            }))
            continue;
        // Whether the folder is still the one granted is asked afresh each time the card is shown.
        const auto stillGranted = [&] {
            const std::expected<QString, ProviderProjectFailure> resolved = ProviderProjectDiscovery::standard(store_).validatedPath(grant.path);
            return resolved && *resolved == grant.resolvedPath;
        };
        OutsideGrant entry{grant, stillGranted(), {}};
        if (!entry.usable)
            entry.status = stillGranted() ? u"Selected manually \u00b7 "_s + accessTitle(grant.access)
                                          : u"Unavailable or link changed \u00b7 Access inactive"_s;
        outside.append(entry);
    }
    return outside;
}

void ProviderProjectSettings::refresh()
{
    const bool isBusy = busy();
    for (const ProviderProjectSource source : listedSources)
        refreshSource(source, isBusy);
    busyLine_->setVisible(isBusy);
    issueText_->setText(issue_.value_or(QString()));
    issueLine_->setVisible(issue_.has_value());
}

void ProviderProjectSettings::refreshSource(ProviderProjectSource source, bool isBusy)
{
    SourceCard& card = cards_[source];
    const ProviderProjectSourceAccess access = permission(source);
    const bool scanning = isScanning(source);
    {
        const QSignalBlocker quiet(card.toggle);
        card.toggle->setChecked(access.enabled);
    }
    const QString officeWorks = isBusy ? u"Wait until the office's queued and running tasks are finished."_s : QString();
    const QString scanningNow = scanning ? u"The source is being scanned."_s : QString();
    kit::setEnabledOr(card.toggle, !officeWorks.isEmpty() ? officeWorks : scanningNow);
    card.status->setText(access.enabled ? QString::number(access.folders.size()) + u" selected \u00b7 This office only"_s
                                        : u"Off \u00b7 No project discovery or grants from this source"_s);
    card.body->setVisible(access.enabled);
    if (!access.enabled)
        return;

    const QString query = queries_.value(source);
    if (card.filter->text() != query)
        card.filter->setText(query);
    card.refresh->setText(scanning ? u"Scanning\u2026"_s : u"Refresh"_s);
    kit::setEnabledOr(card.refresh, scanningNow);

    // The rows are made again only when what they show changed, not on every change of the document.
    const std::optional<ProviderProjectScan> scan = shownScan(source);
    if (card.builtScan != std::optional(scan) || card.builtQuery != query) {
        card.builtScan = scan;
        card.builtQuery = query;
        card.listPickers.clear();
        clearRows(card.listRows);
        for (const ProviderProjectCandidate& candidate : listed(source))
            card.listRows->addWidget(folderRow(candidate, card.listPickers, card.list->widget()));
        card.listRows->addStretch(1);
        card.list->setVisible(card.listRows->count() > 1);
        card.list->updateGeometry();
    }
    const QList<OutsideGrant> outside = outsideGrants(source);
    if (card.builtOutside != outside) {
        card.builtOutside = outside;
        card.outsidePickers.clear();
        card.removeButtons.clear();
        clearRows(card.outsideRows);
        QWidget* host = card.outsideRows->parentWidget();
        for (const OutsideGrant& entry : outside) {
            if (entry.usable) {
                card.outsideRows->addWidget(folderRow({source, entry.grant.path, entry.grant.resolvedPath,
                                                       QFileInfo(entry.grant.path).fileName(), u"Selected manually"_s},
                                                      card.outsidePickers, host));
            } else {
                card.outsideRows->addWidget(inactiveRow(entry, source, host));
            }
        }
        host->setVisible(!outside.isEmpty());
    }
    const QList<QString> notes = scan ? scan->notes : QList<QString>{};
    if (card.builtNotes != notes) {
        card.builtNotes = notes;
        clearRows(card.noteRows);
        QWidget* host = card.noteRows->parentWidget();
        for (const QString& note : notes)
            card.noteRows->addWidget(kit::textLabel(u"sourceNote"_s, note, OfficeFonts::system(10.5), OfficeColors::muted(), host, true));
        host->setVisible(!notes.isEmpty());
    }

    for (const auto* pickers : {&card.listPickers, &card.outsidePickers}) {
        for (const auto& [resolvedPath, picker] : *pickers) {
            if (!picker)
                continue;
            const auto grant = std::ranges::find(access.folders, resolvedPath, &ProviderProjectFolderGrant::resolvedPath);
            picker->setSelection(accessValue(grant != access.folders.end() ? std::optional(grant->access) : std::nullopt));
            kit::setEnabledOr(picker, officeWorks);
        }
    }
    for (const QPointer<QAbstractButton>& remove : std::as_const(card.removeButtons)) {
        if (remove)
            kit::setEnabledOr(remove, officeWorks);
    }
    kit::setEnabledOr(card.choose, officeWorks);
}

void ProviderProjectSettings::save(const ProviderProjectSourceAccess& access)
{
    // The grant shows at once; a refusal says so at once, a failed write once it has ended.
    whenFinished(this, workspaces::setProviderProjectAccess(store_, access, office_.id),
                 [](ProviderProjectSettings& view, const Expected<void>& saved) {
                     if (saved)
                         view.issue_.reset();
                     else
                         view.issue_ = saved.error().localizedDescription();
                     view.refresh();
                 });
}

void ProviderProjectSettings::setSourceEnabled(ProviderProjectSource source, bool on)
{
    save({source, on, permission(source).folders});
    if (on && permission(source).enabled) {
        scan(source);
    } else {
        scans_.remove(source);
        refresh();
    }
}

void ProviderProjectSettings::setQuery(ProviderProjectSource source, const QString& query)
{
    queries_[source] = query;
    refresh();
}

void ProviderProjectSettings::chooseAccess(const ProviderProjectCandidate& candidate, const QString& value)
{
    const ProviderProjectSource source = candidate.source;
    ProviderProjectSourceAccess access = permission(source);
    access.folders.removeIf(
        [&](const ProviderProjectFolderGrant& grant) { return grant.resolvedPath == candidate.resolvedPath; });
    if (const std::optional<Access> level = enumFromRaw<Access>(value)) {
        const std::expected<QString, ProviderProjectFailure> resolved = ProviderProjectDiscovery::standard(store_).validatedPath(candidate.path);
        if (!resolved || *resolved != candidate.resolvedPath) {
            issue_ = resolved ? linkChangedMessage : resolved.error().localizedDescription();
            // The picker goes back to the stored access.
            refresh();
            return;
        }
        access.folders.append({candidate.path, *resolved, *level});
    }
    save(access);
}

void ProviderProjectSettings::removeGrant(ProviderProjectSource source, const ProviderProjectFolderGrant& grant)
{
    ProviderProjectSourceAccess access = permission(source);
    access.folders.removeIf(
        [&](const ProviderProjectFolderGrant& stored) { return stored.resolvedPath == grant.resolvedPath; });
    save(access);
}

void ProviderProjectSettings::chooseFolder(ProviderProjectSource source)
{
    const std::optional<QString> chosen = chooseFolder_();
    if (!chosen)
        return;
    const ProviderProjectDiscovery check = ProviderProjectDiscovery::standard(store_);
    const std::expected<QString, ProviderProjectFailure> resolved = check.validatedPath(*chosen);
    if (!resolved) {
        issue_ = resolved.error().localizedDescription();
        refresh();
        return;
    }
    const QString path = QDir::cleanPath(*chosen);
    const QString name = text::prefixCharacters(QFileInfo(*resolved).fileName(), 180);

    ProviderProjectSourceAccess access = permission(source);
    if (std::ranges::none_of(access.folders, [&](const ProviderProjectFolderGrant& grant) {
            return grant.resolvedPath == *resolved;
        })) {
        const std::expected<QString, ProviderProjectFailure> again = check.validatedPath(path);
        if (!again || *again != *resolved) {
            issue_ = again ? linkChangedMessage : again.error().localizedDescription();
            refresh();
            return;
        }
        // A folder added by hand always starts as read only.
        access.folders.append({path, *resolved, Access::review});
        save(access);
    }

    // The folder shows in the list with its picker until the next scan replaces the list.
    ProviderProjectScan shown = scans_.value(source);
    if (std::ranges::none_of(shown.candidates, [&](const ProviderProjectCandidate& candidate) {
            return candidate.resolvedPath == *resolved;
        }))
        shown.candidates.prepend({source, path, *resolved, name, u"Selected project folder"_s});
    scans_[source] = shown;
    refresh();
}

QCoro::Task<void> ProviderProjectSettings::scan(ProviderProjectSource source)
{
    return runScan(this, source);
}

QCoro::Task<void> ProviderProjectSettings::runScan(QPointer<ProviderProjectSettings> self, ProviderProjectSource source)
{
    if (!self || !self->permission(source).enabled || self->isScanning(source))
        co_return;
    self->scanning_.insert(source);
    self->refresh();
    // The discovery is made here, where the document may be read; the scan reads only files.
    const ProviderProjectDiscovery discovery = ProviderProjectDiscovery::standard(self->store_);
    const Completion<ProviderProjectScan> scanned;
    QThreadPool::globalInstance()->start([discovery, source, scanned] { scanned.complete(discovery.scan(source)); });
    const ProviderProjectScan result = co_await scanned;
    if (!self)
        co_return;
    self->scanning_.erase(source);
    if (self->permission(source).enabled)
        self->scans_[source] = result;
    self->refresh();
    Q_EMIT self->scanEnded(source);
}

QCoro::Task<void> ProviderProjectSettings::scanEnabledSources(QPointer<ProviderProjectSettings> self)
{
    for (const ProviderProjectSource source : listedSources) {
        if (!self)
            co_return;
        if (self->permission(source).enabled)
            co_await self->scan(source);
    }
}

void ProviderProjectSettings::showEvent(QShowEvent* event)
{
    SettingCard::showEvent(event);
    if (!event->spontaneous())
        scanEnabledSources(this);
}

} // namespace lnh
