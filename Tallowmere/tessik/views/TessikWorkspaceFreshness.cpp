#include "tessik/views/TessikWorkspaceFreshness.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal rowSize = 10.5;
constexpr qreal textSize = 11;

} // namespace

TessikWorkspaceFreshness::TessikWorkspaceFreshness(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"tessikWorkspaceFreshness"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    row_ = new QWidget(this);
    row_->setObjectName(u"tessikFreshnessRow"_s);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    symbolLabel_ = kit::symbolLabel(u"tessikFreshnessSymbol"_s, row_);
    const int side = int(std::ceil(rowSize));
    symbolLabel_->setFixedSize(side, side);
    row->addWidget(symbolLabel_, 0, Qt::AlignVCenter);
    freshness_ = kit::textLabel(u"tessikFreshnessText"_s, QString(), OfficeFonts::system(rowSize),
                                OfficeColors::muted(), row_, true);
    row->addWidget(freshness_, 1, Qt::AlignVCenter);
    column->addWidget(row_);

    // The problem of the last refresh: orange under a stored snapshot, muted when it stands alone.
    issue_ = kit::textLabel(u"tessikWorkspaceIssue"_s, QString(), OfficeFonts::system(textSize),
                            OfficeColors::orange(), this, true);
    issue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(issue_);

    toggle_ = new DisclosureToggle(QString(), DisclosureToggle::Title::muted, {10, 9, 5}, this);
    toggle_->setObjectName(u"tessikDataNotes"_s);
    toggle_->setFont(OfficeFonts::system(textSize));
    toggle_->setFocusPolicy(Qt::TabFocus);
    toggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(toggle_, 0, Qt::AlignLeft);

    notes_ = new QWidget(this);
    notes_->setObjectName(u"tessikDataNoteList"_s);
    noteRows_ = new QVBoxLayout(notes_);
    noteRows_->setContentsMargins(0, 0, 0, 0);
    noteRows_->setSpacing(0);
    column->addWidget(notes_);
    connect(toggle_, &QAbstractButton::toggled, notes_, &QWidget::setVisible);

    placeholder_ = kit::textLabel(u"tessikFreshnessPlaceholder"_s, QString(), OfficeFonts::system(textSize),
                                  OfficeColors::muted(), this, true);
    placeholder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(placeholder_);

    setConnection(std::nullopt, Date::now());
}

void TessikWorkspaceFreshness::setConnection(const std::optional<TessikConnection>& connection)
{
    setConnection(connection, Date::now());
}

const TessikWorkspaceSnapshot* TessikWorkspaceFreshness::matching(const std::optional<TessikConnection>& connection)
{
    if (!connection || !connection->workspace)
        return nullptr;
    if (connection->workspace->binding != TessikWorkspaceBinding::of(*connection))
        return nullptr;
    return &*connection->workspace;
}

QString TessikWorkspaceFreshness::freshnessText(const TessikWorkspaceSnapshot& snapshot, bool current)
{
    const QString when =
        kit::abbreviatedDate(snapshot.fetchedAt) + u", "_s + kit::timeOfDay(QLocale(), snapshot.fetchedAt);
    return (current ? u"Updated "_s : u"Last known "_s) + when + u" · Refreshes every 30 seconds while open"_s;
}

void TessikWorkspaceFreshness::setConnection(const std::optional<TessikConnection>& connection, Date now)
{
    const TessikWorkspaceSnapshot* snapshot = matching(connection);
    const std::optional<QString> problem = connection ? connection->workspaceIssue : std::nullopt;

    row_->setVisible(snapshot != nullptr);
    placeholder_->setVisible(snapshot == nullptr);
    if (!snapshot) {
        symbol_.clear();
        freshness_->clear();
        issue_->clear();
        issue_->hide();
        placeholder_->setText(problem.value_or(u"Connect and refresh to read your Tessik agents, tasks and projects."_s));
        toggle_->hide();
        notes_->hide();
        showNotes({});
        return;
    }

    const bool current = snapshot->isCurrent(*connection, now);
    symbol_ = current ? u"checkmark.circle"_s : u"clock.arrow.circlepath"_s;
    symbolLabel_->setPixmap(OfficeIcons::pixmap(symbol_, OfficeColors::muted(), rowSize, devicePixelRatioF()));
    symbolLabel_->setAccessibleName(symbol_);
    freshness_->setText(freshnessText(*snapshot, current));

    issue_->setText(problem.value_or(QString()));
    issue_->setVisible(problem.has_value());

    const bool hasNotes = !snapshot->notices.isEmpty();
    toggle_->setText(QString::number(snapshot->notices.size()) + u" data availability notes"_s);
    toggle_->setVisible(hasNotes);
    showNotes(hasNotes ? QStringList(snapshot->notices) : QStringList());
    // The owner's choice to open the notes stays while the block is redrawn.
    notes_->setVisible(hasNotes && toggle_->isChecked());
}

void TessikWorkspaceFreshness::showNotes(const QStringList& notes)
{
    if (notes == shownNotes_)
        return;
    shownNotes_ = notes;
    while (QLayoutItem* item = noteRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& note : notes) {
        QLabel* label = kit::textLabel(u"tessikDataNote"_s, note, OfficeFonts::system(textSize),
                                       OfficeColors::muted(), notes_, true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setContentsMargins(0, 3, 0, 3);
        noteRows_->addWidget(label);
    }
}

QString TessikWorkspaceFreshness::freshness() const
{
    return freshness_->text();
}

std::optional<QString> TessikWorkspaceFreshness::issue() const
{
    if (issue_->isHidden())
        return std::nullopt;
    return issue_->text();
}

std::optional<QString> TessikWorkspaceFreshness::placeholder() const
{
    if (placeholder_->isHidden())
        return std::nullopt;
    return placeholder_->text();
}

DisclosureToggle* TessikWorkspaceFreshness::notesToggle() const
{
    return toggle_->isHidden() ? nullptr : toggle_;
}

bool TessikWorkspaceFreshness::notesExpanded() const
{
    return !toggle_->isHidden() && toggle_->isChecked();
}

QStringList TessikWorkspaceFreshness::shownNotes() const
{
    return notesExpanded() ? shownNotes_ : QStringList();
}

} // namespace lnh
