#include "portfolio/views/PortfolioBriefSheet.h"

#include "model/Text.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSheetFrame.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

PortfolioBriefSheet::PortfolioBriefSheet(QString title, QString subtitle, QString promptLabel, QString actionTitle,
                                         Submit submit, std::function<void()> close, QWidget* parent)
    : OpenerDismissedDialog(std::move(close), parent), title_(std::move(title)), subtitle_(std::move(subtitle)),
      submit_(std::move(submit))
{
    setObjectName(u"portfolioBriefSheet"_s);
    // Dark wherever it opens, also without the office window behind it.
    setPalette(office::darkPalette(palette()));
    OfficeSheetFrame::dress(*this, title_, sheetWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(22);
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto* header = new PortfolioSheetHeader(title_, subtitle_, [this] { reject(); }, this);
    header->subtitleLabel()->setMaximumLines(2);
    closeButton_ = header->closeButton();
    column->addWidget(header);

    editor_ = new PortfolioTextEditor(promptLabel, 170, this);
    editor_->setObjectName(u"briefPrompt"_s);
    column->addWidget(new PortfolioField(promptLabel, editor_, this));

    column->addWidget(portfolioNote(u"briefHint"_s,
                                    u"Your director receives the project context and uses the team\u2019s existing "
                                    "models, permissions and work queue."_s,
                                    11, 4, this));

    issueLine_ = hiddenPortfolioIssue(this);
    column->addWidget(issueLine_);

    send_ = new OfficePrimaryButton(actionTitle, this);
    send_->setObjectName(u"sendBrief"_s);
    cancel_ = OfficeSheetFrame::addButtons(*this, *column, *send_, false);
    // Return starts a new line of the brief; only the button sends it.
    send_->setDefault(false);

    connect(editor_, &PortfolioTextEditor::edited, this, [this](const QString& text) {
        prompt_ = text;
        kit::setEnabledOr(send_, canSend() ? QString() : u"Write the brief first."_s);
    });
    connect(send_, &QAbstractButton::clicked, this, &PortfolioBriefSheet::send);
    kit::setEnabledOr(send_, canSend() ? QString() : u"Write the brief first."_s);
    fitToContent();
}

void PortfolioBriefSheet::fitToContent()
{
    // As tall as its content at its width, whatever the window: nothing of it scrolls.
    layout()->activate();
    const int height = heightForWidth(sheetWidth) > 0 ? heightForWidth(sheetWidth) : sizeHint().height();
    resize(sheetWidth, height);
}

bool PortfolioBriefSheet::canSend() const
{
    return !text::isBlank(prompt_);
}

void PortfolioBriefSheet::send()
{
    if (!canSend() || !submit_ || sending_)
        return;
    sending_ = true;
    whenFinished(this, submit_(text::trimmed(prompt_)), [](PortfolioBriefSheet& sheet, const std::optional<QString>& refusal) {
        sheet.sending_ = false;
        if (!refusal)
            // The opener closes the sheet.
            return;
        // The brief stays as typed, to be corrected and sent again.
        sheet.issue_ = refusal;
        showPortfolioIssue(*sheet.issueLine_, *sheet.issue_);
        sheet.fitToContent();
    });
}


} // namespace lnh
