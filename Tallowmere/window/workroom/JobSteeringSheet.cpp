#include "window/workroom/JobSteeringSheet.h"

#include "accounts/Providers.h"
#include "engines/FailureText.h"
#include "model/Text.h"
#include "runtime/OwnerControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QKeyEvent>
#include <QMessageBox>

#include <exception>

namespace lnh {

namespace {

const QColor titleText(255, 255, 255, qRound(0.92 * 255));
const QColor placeholderText(255, 255, 255, 110);

// A growing field in which Return starts a new line: the sheet's send has no key of its own.
class CorrectionField : public MessageComposerField {
public:
    using MessageComposerField::MessageComposerField;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (returnKey && !isComposing())
            QPlainTextEdit::keyPressEvent(event);
        else
            MessageComposerField::keyPressEvent(event);
    }
};

// What a failed send says to the owner, whoever threw it.
QString failureText(const std::exception_ptr& error)
{
    return engines::failureText(error, JobSteeringSheet::tr("The correction could not be sent."));
}

} // namespace

JobSteeringSheet::JobSteeringSheet(OfficeStore& store, const Job& job, QWidget* parent)
    : WorkroomSheet(store, tr("Adjust this task"), tr("Send a correction without repeating the original assignment."),
                    QStringLiteral("arrow.triangle.branch"), parent),
      store_(&store), job_(job)
{
    setObjectName(QStringLiteral("jobSteeringSheet"));

    auto* title = new SpacedLabel(OfficeFonts::system(13, QFont::Medium), titleText, 0, this);
    title->setObjectName(QStringLiteral("taskTitle"));
    title->setMaximumLines(3);
    title->setText(job.title);
    addRow(title);

    field_ = new CorrectionField(this);
    field_->setObjectName(QStringLiteral("taskCorrection"));
    field_->setPlaceholder(tr("What should change?"));
    field_->setAccessibleName(tr("Task correction"));
    field_->setFontSize(13);
    field_->setLineRange(4, 8);
    field_->setTextColor(titleText);
    field_->setPlaceholderColor(placeholderText);
    addRow(new OfficeFieldSurface(field_, this));

    explanation_ = addNote(QStringLiteral("steeringExplanation"), 11.5);

    sendButton_ = new OfficePrimaryButton(QString(), this);
    sendButton_->setObjectName(QStringLiteral("sendCorrection"));
    sendButton_->setSymbol(QStringLiteral("arrow.turn.up.right"));
    finishFrame(sendButton_);

    connect(field_, &MessageComposerField::edited, this, [this](const QString& text) {
        instruction_ = text;
        refresh();
        // The field grows with its lines, and the sheet with it.
        fitHeight();
    });
    connect(sendButton_, &QAbstractButton::clicked, this, &JobSteeringSheet::send);

    refresh();
    fitHeight();
}

bool JobSteeringSheet::supportsLiveSteering() const
{
    if (!store_ || job_.targetOfficeID)
        return false;
    const Desk* desk = store_->desk(job_.deskID);
    if (!desk)
        return false;
    // The engine registered for the agent's account, as the owner has named it.
    const std::optional<EngineInfo> provider = accounts::providerInfo(*store_, desk->provider);
    return provider && provider->family() == QLatin1StringView("codex");
}

bool JobSteeringSheet::canSend() const
{
    return !sending_ && supportsLiveSteering() && !text::isBlank(instruction_);
}

void JobSteeringSheet::send()
{
    if (!canSend())
        return;
    sending_ = true;
    refresh();
    // The send outlives the sheet: the agent may take the correction after the sheet has gone.
    [](QPointer<JobSteeringSheet> sheet, QPointer<OfficeStore> store, QUuid jobID,
       QString instruction) -> QCoro::Task<void> {
        std::optional<SteeringDelivery> delivery;
        QString failure;
        try {
            delivery = co_await runtime::steerJob(store, jobID, instruction);
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        if (sheet)
            sheet->finished(delivery, failure);
    }(this, store_, job_.id, instruction_);
}

void JobSteeringSheet::finished(const std::optional<SteeringDelivery>& delivery, const QString& failure)
{
    if (!delivery) {
        // The correction stays in the field, so that the owner can send it again.
        issue_ = failure;
        sending_ = false;
        refresh();
        return;
    }
    // The agent has the correction, recorded or not: the sheet closes either way, and a missing
    // record is told over the window the sheet belonged to.
    QWidget* host = parentWidget();
    sending_ = false;
    refresh();
    accept();
    if (delivery->notRecorded) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Adjust this task"), *delivery->notRecorded,
                                    QMessageBox::Ok, host);
        box->setObjectName(QStringLiteral("correctionNotRecorded"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(host ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    }
}

void JobSteeringSheet::reject()
{
    if (sending_)
        return;
    WorkroomSheet::reject();
}

void JobSteeringSheet::refresh()
{
    const bool live = supportsLiveSteering();
    explanation_->setText(live ? tr("The correction goes to the current Codex turn. Its agent, model and "
                                    "subscription stay the same.")
                               : tr("Live corrections are not available for this provider. Use Stop and Retry "
                                    "from the task, or send a separate follow-up."));
    if (sending_)
        sendButton_->setText(tr("Sending\u2026"));
    else if (live)
        sendButton_->setText(tr("Send correction"));
    else
        sendButton_->setText(tr("Live correction unavailable"));
    kit::setEnabledOr(sendButton_, canSend()                ? QString()
                                   : sending_               ? tr("Sending\u2026")
                                   : !supportsLiveSteering() ? tr("This task's agent takes no corrections while it runs.")
                                                            : tr("Type the correction first."));
    kit::setEnabledOr(cancelButton(), sending_ ? tr("Sending\u2026") : QString());
    showIssue(issue_);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobSteeringSheet.cpp"
