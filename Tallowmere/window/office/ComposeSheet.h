#pragma once

// The sheet in which the owner writes one task for one agent of the office: a title, the task
// text, the recipient, a local project, a priority, attached files and, for a new task, a
// follow-up review by a read-only colleague. The same sheet hands a finished task on to a
// colleague for review; it then says so in its heading and offers no review of its own. The sheet
// only gathers and checks the values; the window's `submit` queues the task.

#include "model/Desk.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/RunRecords.h"
#include "viewblocks/kit/OfficeSelectOption.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace lnh {

class OfficeDialogHeading;
class OfficeDialogField;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class WorkroomAttachments;

class ComposeSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 600;
    static constexpr int preferredHeight = 760;
    // UTF-8 bytes of the task text as typed, before trimming.
    static constexpr qsizetype promptLimit = 48'000;
    static inline const QString promptTooLong =
        QStringLiteral("Tasks can contain up to 48 KB. Add larger content as files in the project.");
    static inline const QString queueRefused = QStringLiteral(
        "This task could not be queued. Check its project, agent and attachments, then try again.");

    // Queues one task with the recipient, the trimmed title and text, the chosen reviewer (the
    // window decides whether it is used), the files, the project and the priority; true when the
    // task was queued and written, false when nothing was.
    using Submit = std::function<QCoro::Task<bool>(const QUuid& deskID, const QString& title, const QString& prompt,
                                                   const std::optional<QUuid>& reviewer,
                                                   const QList<JobAttachment>& attachments,
                                                   const std::optional<QUuid>& projectID, TaskPriority priority)>;

    // The values the sheet opens with.
    struct Initial {
        std::optional<QUuid> deskID;
        QString title;
        QString prompt;
        std::optional<QUuid> projectID;
        QList<JobAttachment> attachments;
        TaskPriority priority = TaskPriority::normal;
    };

    // `desks` are the recipients offered, in order; `parentTask` is the finished task being
    // handed on, none for a new task. `providerName` labels an agent's account.
    ComposeSheet(OfficeStore& store, QList<Desk> desks, std::optional<Job> parentTask,
                 std::function<QString(const QString&)> providerName, Submit submit, Initial initial,
                 QWidget* parent = nullptr);

    // A recipient, a title and a text that are not blank, and a text within the limit.
    bool isReady() const;
    // Queues the task when the values allow it. The sheet closes once it is queued; a refused
    // task keeps the sheet open with everything entered and says why.
    void queue();
    // Copies chosen files and attaches them: refused beyond twelve per task. One copy runs at a
    // time; meanwhile nothing is queued.
    void attachFiles(const QList<QUrl>& urls);
    bool isAttaching() const { return attaching_; }

    // The agents a new task may ask for a follow-up review: none while a managing director is the
    // recipient; else the read-only agents other than the recipient that are not directors.
    QList<Desk> reviewers() const;

    std::optional<QUuid> deskID() const { return deskID_; }
    std::optional<QUuid> reviewer() const { return reviewer_; }
    std::optional<QUuid> projectID() const { return projectID_; }
    TaskPriority priority() const { return priority_; }
    const QList<JobAttachment>& attachments() const { return attachments_; }
    // The issue line's text; empty while it is hidden.
    QString shownIssue() const;

    OfficeDialogHeading* heading() const { return heading_; }
    QLineEdit* titleField() const { return titleField_; }
    QPlainTextEdit* promptField() const { return promptField_; }
    OfficeSelect* deskSelect() const { return deskSelect_; }
    OfficeSelect* projectSelect() const { return projectSelect_; }
    OfficeSelect* prioritySelect() const { return prioritySelect_; }
    OfficeSelect* reviewerSelect() const { return reviewerSelect_; }
    // The follow-up review row, shown only for a new task with someone to review it.
    QWidget* reviewerField() const { return reviewerField_; }
    QLabel* reviewerNote() const { return reviewerNote_; }
    QLabel* handoffNote() const { return handoffNote_; }
    QLabel* lengthWarning() const { return lengthWarning_; }
    WorkroomAttachments* attachmentList() const { return attachmentList_; }
    OfficeQuietButton* attachButton() const { return attachButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    OfficePrimaryButton* queueButton() const { return queueButton_; }

private:
    // The build steps of the constructor, in the order the sheet shows their parts.
    QVBoxLayout* buildScrollingColumn();
    void buildTitleAndRecipient(QWidget* content, QVBoxLayout* column);
    void buildProjectAndPriority(QWidget* content, QVBoxLayout* column);
    void buildPromptField(QWidget* content, QVBoxLayout* column);
    void buildAttachments(QWidget* content, QVBoxLayout* column);
    void buildReviewerField(QWidget* content, QVBoxLayout* column);
    void connectFields();

    void chooseDesk(const std::optional<QUuid>& deskID);
    std::optional<Desk> recipient() const;
    void refresh();

    OfficeStore& store_;
    QList<Desk> desks_;
    std::optional<Job> parent_;
    std::function<QString(const QString&)> providerName_;
    Submit submit_;

    std::optional<QUuid> deskID_;
    QString title_;
    QString prompt_;
    std::optional<QUuid> reviewer_;
    QList<JobAttachment> attachments_;
    std::optional<QUuid> projectID_;
    TaskPriority priority_ = TaskPriority::normal;
    std::optional<QString> attachmentIssue_;
    bool attaching_ = false;
    bool queueing_ = false; // a task is on its way into the queue

    OfficeDialogHeading* heading_;
    QLineEdit* titleField_;
    OfficeSelect* deskSelect_;
    OfficeSelect* projectSelect_;
    OfficeSelect* prioritySelect_;
    QPlainTextEdit* promptField_;
    WorkroomAttachments* attachmentList_;
    OfficeQuietButton* attachButton_;
    QLabel* issueText_;
    QLabel* lengthWarning_;
    QWidget* reviewerField_;
    OfficeSelect* reviewerSelect_;
    QLabel* reviewerNote_;
    QLabel* handoffNote_;
    OfficeQuietButton* cancelButton_;
    OfficePrimaryButton* queueButton_;
};

// The agents a finished task can be handed to for review: the office's agents, in order, that are
// not managing directors and not the task's own desk.
QList<Desk> handoffCandidates(const QList<Desk>& agents, const Job& task);

// How the sheet opens for a new task: addressed to the managing director, else the first agent.
ComposeSheet::Initial composeStart(const OfficeStore& store, const QList<Desk>& agents,
                                   const std::optional<Desk>& coordinator);
// How the sheet opens to hand `task` on: to the first read-only candidate, else the first, with a
// review title and prompt and the task's project, files and priority.
ComposeSheet::Initial handoffStart(const OfficeStore& store, const Job& task, const QList<Desk>& candidates);

} // namespace lnh
