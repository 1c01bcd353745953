#pragma once

// What the office window holds while it is open, and what it derives from the office document: the
// shown office, its agents, tasks and activity, its managing director, the desk the composer
// addresses and the pending conversation cards. Nothing here is saved. The shown office's tasks
// and activity are read through one index, made again after each change of the document; the rest
// is derived on every read. The send road turns the composer's text into one queued task.

#include "cloud/CloudRecords.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"
#include "model/TaskList.h"
#include "runtime/Enqueue.h"
#include "viewblocks/kit/OfficeSelectOption.h"
#include "viewblocks/state/OfficeConversationItem.h"
#include "viewblocks/state/OfficePage.h"
#include "viewblocks/state/OfficeTaskIndex.h"
#include "viewblocks/state/SettingsSection.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class CloudOfficeCenter;

class OfficeStore;

// The local projects a task of the office may work in: "Office workspace" (no project) first, then
// the office's projects in stored order that are neither archived nor linked to a remote office.
// Without an office only the workspace is offered.
QList<OfficeSelectOption> composeProjectOptions(const OfficeState& state, const std::optional<QUuid>& officeID);

// The message that refuses `adding` more files for a message or task that carries `attached`
// already; none when they fit.
std::optional<QString> attachmentRefusal(qsizetype attached, qsizetype adding);
// Copies chosen files into the office's attachment folder off the interface thread
// (runtime::importJobAttachments); a copy that throws comes back as a failure.
QCoro::Task<Expected<QList<JobAttachment>>> importAttachments(const OfficeStore& store, QList<QUrl> urls);

// A modal sheet of the window; a sheet is replaced when its identity changes.
struct OfficeModal {
    enum class Kind { job, handoff, newOffice, newDesk, newJob, furnish };
    Kind kind = Kind::newJob;
    std::optional<Job> job; // for the task and hand-off sheets

    QString id() const;
};

class OfficeWindowState {
public:
    // The largest draft that may be sent, in UTF-8 bytes of the untrimmed text.
    static constexpr qsizetype draftLimitBytes = 40'000;
    // How many characters of the first line name the task.
    static constexpr qsizetype titleCharacters = 100;

    explicit OfficeWindowState(OfficeStore& store) : store_(&store) {}

    OfficeStore& store() const { return *store_; }

    // ---- Window state ---------------------------------------------------------------------------
    QSet<QString> dismissedConversations; // cards put away
    QSet<QString> compactConversations;   // cards shown collapsed
    std::optional<QUuid> selectedOffice;
    // The cloud office whose page is shown while the team state lists it; kept when it leaves the
    // team state, so that its page comes back with it.
    std::optional<QString> selectedCloudOfficeID;
    OfficePage page;
    std::optional<OfficeModal> modal;
    std::optional<QUuid> recipient; // the composer's desk while no agent page is open; unset: the director
    QString draft;
    bool composerFocused = false;
    std::optional<QUuid> floorSelection;
    bool compactRail = false;
    QHash<QUuid, QString> drafts; // by desk
    QList<JobAttachment> attachments;
    QHash<QUuid, QList<JobAttachment>> attachmentDrafts; // by desk
    std::optional<QUuid> composeProjectID;
    QHash<QUuid, QUuid> projectDrafts; // by desk
    TaskPriority composePriority = TaskPriority::normal;
    std::optional<QString> attachmentIssue;
    bool attachmentDropTargeted = false;
    SettingsSection settingsSection = SettingsSection::general;
    std::optional<QUuid> macPermissionAgentID; // the agent whose saved computer permissions settings show
    std::optional<QUuid> connectionOffice;     // a remote office to open on its connection form, once

    // ---- Derived from the document ----------------------------------------------------------------
    // The selected office, or the first when it is gone or none is selected.
    std::optional<Office> office() const;
    // The shown office's agents not archived, directors first, each group in document order.
    QList<Desk> agents() const;
    // The shown office's tasks and feed, and what they tell, until the document changes.
    const OfficeTaskIndex& taskIndex() const;
    const TaskList& tasks() const { return taskIndex().tasks(); }
    const QList<OfficeActivity>& activities() const { return taskIndex().activities(); }
    std::optional<Desk> coordinator() const;
    // The desk of the agent page; on other pages the chosen recipient of the office, else the
    // director.
    std::optional<Desk> selectedDesk() const;
    // The pending conversation cards of a local office.
    QList<OfficeConversationItem> conversationItems() const;
    // The card of the agent selected on the floor, else the first.
    std::optional<OfficeConversationItem> conversationItem() const;
    // The same among items gathered earlier.
    std::optional<OfficeConversationItem> conversationItem(const QList<OfficeConversationItem>& items) const;
    // The company's name from the preferences, "Your company" while none is set (an empty name is
    // set).
    QString companyName() const;
    // The shown office's room: its stored furnishing, or what an office of its style shows without
    // one.
    OfficeFurnishing furnishing() const;
    // The same for any office, its style resolved with the given company name.
    static OfficeFurnishing furnishing(const Office& office, const QString& companyName);

    // ---- Send road ------------------------------------------------------------------------------
    // A draft that is not blank and not too long, to an agent that is not archived, while the
    // document can be saved.
    bool canSendMessage() const;
    // A message the composer sent: its task, queued at once and written after, and what the
    // composer held for it.
    struct SentMessage {
        runtime::QueuedTask task;
        QUuid deskID;
        QString draft;
        QList<JobAttachment> attachments;
    };
    // Queues the draft as a task of the recipient and empties the composer; a refused task leaves
    // everything as it was.
    std::optional<SentMessage> send();
    // Puts a sent message whose task could not be written back into its recipient's composer,
    // unless the owner has written another there meanwhile.
    void returnUnsent(const SentMessage& message);
    // Adds a text to the managing director's draft and opens the director's conversation with the
    // composer focused; the owner sends it.
    void prepareDirectorDraft(const QString& text);
    // The local office whose projects and results the Projects and Results pages show: the shown
    // office when it is local, else the first local office of the document; none without one.
    std::optional<Office> portfolioOffice() const;
    // Asks the managing director of the portfolio office from those pages: like
    // prepareDirectorDraft, but from a remote office the window moves to the local office, and a
    // saved draft of only white space stays in front of the text. Without an active director
    // nothing happens.
    void askPortfolioDirector(const QString& text);

    // ---- Composer ---------------------------------------------------------------------------------
    // Every recipient keeps its own text, files and project: when the composer's desk changes from
    // `from` to `to`, the composer's content is kept under `from` and `to`'s is loaded. The
    // priority belongs to no recipient.
    void switchComposer(const std::optional<QUuid>& from, const std::optional<QUuid>& to);
    // The owner picks a recipient: on an agent page that agent's page opens; elsewhere the pick
    // is remembered, a managing director as no pick, since the director is the fallback.
    void chooseRecipient(const Desk& desk);

    // ---- Attachments ------------------------------------------------------------------------------
    // The message that refuses `count` more files for the draft, counting those attached already;
    // none when they fit.
    std::optional<QString> attachmentRefusal(qsizetype count) const;
    // Attaches files to the draft shown: refused beyond twelve per task, otherwise copied into the
    // office's attachment folder off the interface thread. One copy runs at a time. The copied
    // files join the draft of the recipient they were chosen for, the one shown or the one kept
    // for it after a change of recipient; a failure is shown while that recipient still is.
    // `done` runs once the copy ended, unless the window is gone by then.
    void attachFiles(const QList<QUrl>& urls, std::function<void()> done);
    // A copy of chosen files is under way.
    bool isAttaching() const { return attachingFor_.has_value(); }
    // Takes every attachment with that id off the draft; a message shown stays.
    void removeAttachment(const QUuid& id);
    // The choices of the composer's project picker: composeProjectOptions of the shown office.
    QList<OfficeSelectOption> projectOptions() const;
    // The queue priorities, lowest first.
    static QList<OfficeSelectOption> priorityOptions();

    // ---- Navigation -------------------------------------------------------------------------------
    // The shown office is local (an office is shown and its driver is "local").
    bool isLocalOffice() const;
    // A page row: leaves any cloud office and shows the page.
    void showPage(const OfficePage& destination);
    // Whether a page row is highlighted: no cloud office is chosen and that page is shown.
    bool isShowing(const OfficePage& destination) const { return !selectedCloudOfficeID && page == destination; }
    // An office row: shows that office's floor, with no recipient or floor selection; `connect`
    // opens a remote office on its connection form.
    void showOffice(const QUuid& officeID, bool connect = false);
    // A cloud office row: shows that cloud office's page in place of the office's pages; the page
    // kind stays for when the owner comes back.
    void showCloudOffice(const QString& cloudOfficeID);
    // The store's cloud office centre, made on first use; none when the application has none.
    CloudOfficeCenter* cloudCenter() const;
    // The chosen cloud office while the team state lists it.
    std::optional<CloudOfficeSummary> cloudOffice() const;
    // Opens settings at a section (the Settings row, the top bar's accounts link).
    void openSettings(SettingsSection section);
    // Opens the saved computer permissions of a local office's agent that is not archived in the
    // settings; any other desk changes nothing.
    void showMacPermissions(const QUuid& deskID);
    // The composer's desk changed from `from` to `to` (either may be unset): the composer's content
    // moves, and a floor selection on the floor page follows the new desk.
    void selectedDeskChanged(const std::optional<QUuid>& from, const std::optional<QUuid>& to);
    // Called after every change of the window: when the composer's desk is another than at the
    // last call, its content moves (selectedDeskChanged). The first call only notes the desk.
    void followSelectedDesk();

    // The title a draft's task gets: the first 100 characters of its first non-empty line.
    static QString taskTitle(const QString& prompt);

private:
    // The desk whose content the composer holds now.
    std::optional<QUuid> contentDesk() const;
    // Puts `text` after the director's draft (`blankIsEmpty`: a draft of only white space is
    // dropped) and opens the director's conversation in its office with the composer focused.
    void openDirectorDraft(const Desk& director, const QString& text, bool blankIsEmpty);
    void attachImported(const std::optional<QUuid>& deskID, const Expected<QList<JobAttachment>>& imported);

    OfficeStore* store_;
    // The index and the document revision and office it was made for.
    mutable OfficeTaskIndex index_;
    mutable std::optional<quint64> indexRevision_;
    mutable std::optional<QUuid> indexOffice_;
    mutable const Job* indexJobs_ = nullptr; // where the document's jobs were stored then
    bool composerDeskNoted_ = false;
    std::optional<QUuid> composerDesk_;
    // The recipient a copy under way was started for (unset inside: there was none).
    std::optional<std::optional<QUuid>> attachingFor_;
    // Copies still under way hold a weak reference: the state may be gone when they end.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lnh
