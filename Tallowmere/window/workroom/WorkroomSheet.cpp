#include "window/workroom/WorkroomSheet.h"

#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lnh {

namespace {

constexpr int inset = 28;
constexpr int spacing = 19;

} // namespace

WorkroomSheet::WorkroomSheet(OfficeStore& store, const QString& title, const QString& subtitle, const QString& symbol,
                             QWidget* parent)
    : QDialog(parent)
{
    OfficeSheetFrame::dress(*this, title, width);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(inset, inset, inset, inset);
    column_->setSpacing(spacing);
    column_->addWidget(new OfficeDialogHeading(title, subtitle, symbol, this));

    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            refresh();
    });
}

QString WorkroomSheet::shownIssue() const
{
    return issueText_ && !issueText_->isHidden() ? issueText_->text() : QString();
}

void WorkroomSheet::addRow(QWidget* row)
{
    column_->addWidget(row);
}

void WorkroomSheet::addRow(QLayout* row)
{
    column_->addLayout(row);
}

SpacedLabel* WorkroomSheet::addNote(const QString& name, qreal size)
{
    auto* note = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), 4, this);
    note->setObjectName(name);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, note,
            [note] { note->setColour(OfficeColors::muted()); });
    column_->addWidget(note);
    return note;
}

void WorkroomSheet::finishFrame(OfficePrimaryButton* primary)
{
    issueText_ = kit::textLabel(QStringLiteral("issue"), OfficeFonts::system(10), OfficeColors::orange(), this);
    issueText_->setWordWrap(true);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueText_->hide();
    column_->addWidget(issueText_);

    cancelButton_ = OfficeSheetFrame::addButtons(*this, *column_, *primary, true);
    // Only the sheet decides what Return does: the primary action is no default of its own.
    primary->setDefault(false);
}

void WorkroomSheet::showIssue(const std::optional<QString>& issue)
{
    issueText_->setText(issue.value_or(QString()));
    if (issueText_->isHidden() == issue.has_value()) {
        issueText_->setVisible(issue.has_value());
        fitHeight();
    }
}

void WorkroomSheet::fitHeight()
{
    // The width is fixed; the height follows the rows shown.
    layout()->activate();
    resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
}

} // namespace lnh
