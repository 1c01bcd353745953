#pragma once

// The sheet in which the owner sends a running task a correction without repeating the whole
// assignment. Only agents of the Codex family take live corrections here; for any other the sheet
// says so and cannot send. The correction goes as typed (the store trims and checks it). The send
// goes on when the sheet is closed meanwhile; while it runs neither button nor Escape does
// anything. A correction the agent received closes the sheet, even when it could not be recorded
// with the task: that line is then shown over the window the sheet belonged to, so the owner does
// not send it twice. A failed send leaves the sheet open with the typed correction and the reason.

#include "model/Job.h"
#include "window/workroom/WorkroomSheet.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace lnh {

class MessageComposerField;
class OfficePrimaryButton;
class OfficeStore;
class SpacedLabel;
struct SteeringDelivery;

class JobSteeringSheet : public WorkroomSheet {
    Q_OBJECT

public:
    JobSteeringSheet(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    // View state.
    const QString& instruction() const { return instruction_; }
    bool sending() const { return sending_; }
    const std::optional<QString>& issue() const { return issue_; }

    // The task stays in this office and its agent's engine, under the owner's naming, is of the
    // Codex family. Read from the store each time.
    bool supportsLiveSteering() const;
    bool canSend() const;
    // Starts sending the correction while sending is allowed.
    void send();

    MessageComposerField* correctionField() const { return field_; }
    OfficePrimaryButton* sendButton() const { return sendButton_; }

public Q_SLOTS:
    // Closes as "Cancel" does, except while a send runs.
    void reject() override;

private:
    void finished(const std::optional<SteeringDelivery>& delivery, const QString& failure);
    void refresh() override;

    QPointer<OfficeStore> store_;
    const Job job_;
    QString instruction_;
    bool sending_ = false;
    std::optional<QString> issue_;

    MessageComposerField* field_;
    SpacedLabel* explanation_;
    OfficePrimaryButton* sendButton_;
};

} // namespace lnh
