#pragma once

// Which verb changes the office document, by what the edit changes, what the caller needs of the
// disk, and what a failed write does with the edit:
//
//   the edit changes           on disk           a failed write  the verb
//   -------------------------  ----------------  --------------  ---------------------------------------
//   one task                   no save asked     -               editTaskStampingCompletion(id, change):
//                                                                  completedAt follows the status
//   one task                   no save asked     -               editTaskUnstamped(id, change):
//                                                                  completedAt as the change leaves it
//   a task added at the end    no save asked     -               addTask(job)
//   a task added at the end    awaited           takes it back   saveNewTaskOrUndo(job)
//   nothing among the tasks    no save asked     -               editOutsideTasks(edit)
//   anything                   no save asked     -               editState(edit)
//   anything                   awaited           takes it back   saveEditOrUndo(edit)
//   anything, or it refuses    awaited           takes it back   saveRefusableEditOrUndo(edit)
//   the whole document         no save asked     -               setState(document)
//   whatever changed since     awaited           takes it back   saveChangesSinceOrUndo(before)
//     `before`, in steps
//   (made by a verb above)     debounced         keeps it        queueSave()
//   (made by a verb above)     at once, awaited  keeps it        saveNow()
//                              or not
//
// What the edit changes decides what the next write compares: one task, or one added at the end,
// is encoded alone, an edit outside the tasks encodes none of them, and anything else compares
// every task (saveEditOrUndo finds out by itself whether its edit left the tasks alone). A verb
// that takes its edit back after a failed write takes back only what that edit changed, and the
// scheduling pass waits until that write has ended. saveRefusableEditOrUndo edits a copy, so that
// a refusal leaves the document as it was, and answers with the text the owner reads. Around the
// saves: holdSaves() while many edits follow in a row, flushPendingSave() where the document must
// be on disk before going on (the quit, sleep), retryFailedSave() from the runtime's tick.

#include "model/AccountRecords.h"
#include "model/DocumentEncoder.h"
#include "model/EngineTypes.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"
#include "model/Text.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "base/Async.h"
#include "base/FunctionRef.h"
#include "engines/EngineRegistry.h"
#include "platform/BootTimer.h"
#include "store/ObservedValue.h"
#include "store/StateFile.h"

#include <atomic>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace lnh {

class SystemPower;

// Live state that a subsystem above the store keeps beside the document for as long as the store
// lives: the handles of running work, the tokens of checks in flight. The store never looks inside;
// it only asks whether the state holds work, which keeps the computer awake and a restore waiting.
class LiveState {
public:
    virtual ~LiveState() = default;
    virtual bool holdsWork() const { return false; }
};

// The one owner of the office document while the app runs, on the main thread. Every view and
// controller reads the office through it and changes it only through its operations.
//
// Observable properties are `Observed` members and the `changed(Property)` signal; `state` tells
// on every write.
class OfficeStore : public QObject {
    Q_OBJECT

public:
    enum class Property {
        state,
        saveIssue,
        runtimeSleeping,
        officeCopy,
    };
    Q_ENUM(Property)

    // A copy beside the state file that holds more of the office than the document the store
    // opened: a document that was missing or held no task at start, beside a copy that holds
    // tasks, is offered to the owner rather than taken for the office unseen.
    struct OfficeCopy {
        QString path;
        qsizetype tasks = 0;
        bool operator==(const OfficeCopy&) const = default;
    };

    // Work that other parts of the app own and install when they start; the store calls them
    // where its operations must schedule, stop or check work. Unset hooks are skipped.
    struct Hooks {
        // One scheduling pass; `schedule()` never nests them. The runtime installs it.
        std::function<void()> schedule;
        std::function<void(const QUuid& jobID)> stop;
        std::function<void()> refreshProviders;
        std::function<void(Date now)> checkRemoteResults;
        // Brings the app's window to the front, as after the owner finished a sign-in in the browser.
        std::function<void()> bringToFront;
        // Shows a folder in the desktop's file manager, or selects a file in its folder; never
        // opens the file.
        std::function<void(const QString& path)> revealFolder;
        // Reports a finished job to its requester when its work is complete.
        std::function<void(const Job& job)> reportIfReady;
        // Silences the spoken announcements at once, as when the owner switches spoken reports off.
        std::function<void()> stopSpeaking;
    };

    // Loads the state file (a missing file gives a fresh office), migrates it, settles work that
    // was interrupted, and writes it once. An unreadable file gives a fresh office and blocks every
    // write for the rest of the process.
    explicit OfficeStore(QString file, EngineRegistry registry = EngineRegistry::standard(), QObject* parent = nullptr);
    ~OfficeStore() override;

    // office.json in the app's data folder; creates nothing.
    static QString defaultFile();
    const QString& file() const { return file_; }
    // Whether this store runs on the app's default state file rather than one named by the
    // environment; only the default file owns the app's own Codex profile.
    bool usesDefaultFile() const;
    QString folder() const;

    Hooks hooks;
    // Sleep notices and the hold against idle sleep; without one the store only tracks its state.
    void setSystemPower(SystemPower* power);

    // ---- The document: what state(), job() and desk() hand out holds until the next edit ----
    const OfficeState& state() const { return state_; }
    // Replaces the whole document: editState with an edit that assigns `state`.
    void setState(OfficeState state);
    // Changes the document in place as one write; always tells observers. Saves nothing.
    void editState(FunctionRef<void(OfficeState&)> edit);
    // As editState, for an edit that leaves every task as it is (a desk, an office, the activity
    // feed...): the next write then compares none of the tasks, and what is derived from them is
    // kept. The edit may read the tasks, through const access only: a change of the list, or a
    // call that may change it, copies the whole list, and the store then counts it as a change of
    // anything.
    void editOutsideTasks(FunctionRef<void(OfficeState&)> edit);
    // Adds a task at the end of the list as one write; the next write encodes that task alone.
    // Saves nothing.
    void addTask(Job job);
    // A number that every change of the document makes new, so that what is derived from the
    // document can be kept until it changes.
    quint64 revision() const { return revision_; }
    // What changed in the document after one of its revisions, so that a view answers a streamed
    // piece of text by redrawing that one task instead of everything it derives from the office.
    struct Changes {
        // Jobs of which only live fields changed: the streamed text, the activity line, the run's
        // steps, plan, file changes, diff, usage and thread.
        QSet<QUuid> jobs;
        // Anything beyond those: a job added or removed, another field of a job (its status,
        // agent, title, question, priority...), a part of the document that is not a job, or a
        // change too far back to tell. A view then rebuilds as for a new document.
        bool membership = false;
        bool none() const { return !membership && jobs.isEmpty(); }
    };
    Changes changesSince(quint64 revision) const;

    // The first job with this id; its position is kept from the second lookup in one revision on,
    // so that the runtime's tick and scheduling pass do not search a long history. What the three
    // hand out must never outlive a co_await or an edit: copy it, or look it up again by its id.
    const Job* job(const QUuid& id) const;
    const Desk* desk(const QUuid& id) const { return state_.desk(id); }

    // ---- Open work, derived from the document --------------------------------------------------
    // An office used for months keeps thousands of finished jobs, and the runtime's tick and
    // scheduling pass must not read them all every few seconds. What they need is derived here with
    // one walk over the jobs on first use after a change of the document and kept until the next
    // one; a change of one job through editTaskStampingCompletion() or editTaskUnstamped() keeps
    // whatever that change leaves true.
    //
    // Some of the jobs of one revision of the document, in document order; it holds until the next
    // change of the document.
    class JobsView {
    public:
        // A template only so that its reads compile where a job is a whole type, in the code that
        // iterates; this header only names the job type.
        template <class Task>
        class TaskIterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Task;
            using difference_type = std::ptrdiff_t;
            using pointer = const Task*;
            using reference = const Task&;

            TaskIterator() = default;
            TaskIterator(const Task* jobs, const qsizetype* at) : jobs_(jobs), at_(at) {}
            const Task& operator*() const { return jobs_[*at_]; }
            const Task* operator->() const { return &jobs_[*at_]; }
            TaskIterator& operator++()
            {
                ++at_;
                return *this;
            }
            TaskIterator operator++(int)
            {
                TaskIterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const TaskIterator& other) const { return at_ == other.at_; }

        private:
            const Task* jobs_ = nullptr;
            const qsizetype* at_ = nullptr;
        };
        using Iterator = TaskIterator<Job>;


        JobsView(const QList<Job>& jobs, QList<qsizetype> positions);
        Iterator begin() const { return {jobs_, positions_.constData()}; }
        Iterator end() const { return {jobs_, positions_.constData() + positions_.size()}; }
        qsizetype size() const { return positions_.size(); }
        bool empty() const { return positions_.isEmpty(); }

    private:
        const Job* jobs_;
        QList<qsizetype> positions_;
    };
    // The jobs whose work is not over (queued, running or waiting for the owner).
    JobsView openJobs() const;
    // When the desk's newest job was created, open or finished; the distant past for a desk that
    // never had one.
    Date newestJobCreated(const QUuid& deskID) const;
    // The engines, one per account profile; every saved account is registered at load.
    EngineRegistry registry;

    // ---- Observable live state ---------------------------------------------------------------
    // A piece of the store's own live state that views observe: read it by calling it
    // (`store.saveIssue()`), change it with `set` or `edit`, and the store's `changed` signal names
    // it. What views observe of a subsystem above the store is that subsystem's: its `LiveState`
    // keeps its values the same way and tells of them through a signal of its own.
    template <class T, Property P, bool alwaysTell = false>
    using Observed = ObservedValue<OfficeStore, T, P, alwaysTell>;

    Observed<std::optional<QString>, Property::saveIssue> saveIssue{this};
    Observed<bool, Property::runtimeSleeping> runtimeSleeping{this};
    // Found at start; the owner restores it or keeps the office as it is, which clears it.
    Observed<std::optional<OfficeCopy>, Property::officeCopy> officeCopy{this};
    // Whether the copies beside the file are still being read, on a thread of their own, for one
    // that holds tasks; officeCopy tells once that has ended, whatever it found.
    bool lookingForOfficeCopy() const { return copySearch_.valid(); }

    // The most bytes that the state file, or a copy beside it, may hold to be read: the document
    // is held in memory whole, and several times over while it is decoded, so a larger file is
    // refused from its size before any of it is read. Tests put a smaller one in.
    static inline qint64 documentLimit = qint64(2) << 30;

    // ---- Live work that views do not observe ---------------------------------------------------
    // The live state of type T, made on first use (with the store when T takes one).
    template <class T>
        requires std::derived_from<T, LiveState>
    T& live()
    {
        return static_cast<T&>(liveState<T>());
    }
    template <class T>
        requires std::derived_from<T, LiveState>
    const T& live() const
    {
        return static_cast<const T&>(liveState<T>());
    }
    // Set while the app stops for good: nothing new starts, nothing touches the computer.
    bool quitting = false;
    const Date launchedAt = Date::now();

    // Jobs that coordinated other offices' work when the app last stopped.
    const QList<QUuid>& interruptedLiaisonRoots() const { return interruptedRoots_; }
    // Asks the requester's report for each of these chains that a stop cut off, through the
    // reportIfReady hook; a chain whose remote result is still being recovered reports later.
    void reportInterruptedLiaisonChains(const QList<QUuid>& roots);
    // The same for the chains the load found cut off, once: the first call after the runtime has
    // installed the hook asks for them, every later one does nothing.
    void reportLiaisonChainsInterruptedAtLoad();
    bool diskReadable() const { return diskReadable_; }
    // True while anything works: live work of a subsystem above, or a remote result the document
    // still waits for.
    bool hasActiveJobs() const;

    // ---- Controllers, made on first use -------------------------------------------------------
    // The subsystems that own a controller install how it is made; each takes the folder of the
    // state file. A controller without a way to make it is null.
    template <class C>
    using ControllerFactory = std::function<std::unique_ptr<C>(OfficeStore&, const QString& root)>;
    template <class C>
    void setControllerFactory(ControllerFactory<C> factory)
    {
        factories_[std::type_index(typeid(C))] = [factory = std::move(factory)](OfficeStore& store, const QString& root) {
            return std::shared_ptr<void>(factory(store, root));
        };
    }
    template <class C>
    C* controller()
    {
        const std::type_index type(typeid(C));
        std::shared_ptr<void>& slot = controllers_[type];
        if (!slot) {
            if (const auto factory = factories_.find(type); factory != factories_.end())
                slot = factory->second(*this, folder());
        }
        return static_cast<C*>(slot.get());
    }
    // The controller if it was made already; never makes one.
    template <class C>
    C* existingController() const
    {
        const auto slot = controllers_.find(std::type_index(typeid(C)));
        return slot == controllers_.end() ? nullptr : static_cast<C*>(slot->second.get());
    }

    // ---- Persistence ---------------------------------------------------------------------------
    // Saves the document as it is now. The main thread only takes a snapshot (the document's
    // containers are shared until the main thread changes them); a thread of its own encodes,
    // writes and syncs it. Writes run one at a time and in order: a save asked for while one runs
    // writes the newest document once that one has ended, however many asked meanwhile. The result
    // says whether the document, as it was when asked or newer, is on disk (false, with saveIssue
    // set, when it could not be written, and at once when the file could not be read at start); a
    // caller that must know awaits it, one that only wants the change kept lets it go. A failed
    // write leaves every edit in place.
    Completion<bool> saveNow();
    // Applies `edit` to the document as one change and saves it. When the write fails, the store
    // takes back what the edit changed before the result says so, and nothing else: what other
    // code changed while the write ran stays (store::undoEdit). An edit that leaves the tasks as
    // they are is told as editOutsideTasks tells it.
    Completion<bool> saveEditOrUndo(FunctionRef<void(OfficeState&)> edit);
    // As saveEditOrUndo, for the edit that adds `job` at the end of the list of tasks: the next
    // write encodes that task alone, and a failed one takes it back.
    Completion<bool> saveNewTaskOrUndo(Job job);
    // The same for whatever changed since `before`, the document as the caller found it, for a
    // caller that changed it in several steps.
    Completion<bool> saveChangesSinceOrUndo(OfficeState before);
    // Makes sure a write follows within saveDelay; changes made before it are included. When
    // nothing but live fields of jobs changed since the last write (a running task's streamed text,
    // steps, usage...), the write follows within liveSaveDelay instead: a task streams many pieces
    // a second, and each write encodes the whole document. A change of anything else before then
    // brings the write forward to saveDelay from that change. It is written as saveNow() writes.
    static constexpr std::chrono::milliseconds saveDelay{350};
    static constexpr std::chrono::milliseconds liveSaveDelay{4000};
    void queueSave();
    bool savePending() const { return savePending_; }
    // Writes a pending debounced save at once and waits on the main thread for every write asked
    // for: when it returns, everything asked to be saved is written or has failed. For the quit
    // and for sleep, which must not go before the document is on disk.
    void flushPendingSave();
    // Tries a failed write again; the runtime calls it on every tick while saveIssue is set. False
    // at once when nothing failed or the file could not be read at start.
    Completion<bool> retryFailedSave();
    // While a hold lives, saveNow() and the verbs that save an edit write nothing and report
    // success; when the last hold ends, the document is written once. A quit changes the document many times in a
    // row, and every write would be one more moment at which another program's edit meets it.
    class SaveHold {
    public:
        explicit SaveHold(OfficeStore& store);
        SaveHold(const SaveHold&) = delete;
        SaveHold& operator=(const SaveHold&) = delete;
        ~SaveHold();
        // Ends the hold now; the last one to end writes, whether or not a write was asked for,
        // and returns saveNow()'s answer.
        Completion<bool> release();

    private:
        QPointer<OfficeStore> store_;
    };
    [[nodiscard]] std::unique_ptr<SaveHold> holdSaves() { return std::make_unique<SaveHold>(*this); }
    // Applies an edit to a copy of the document and saves it as saveEditOrUndo does, or leaves
    // everything as it was when the edit refuses. A failed write takes back what the edit changed,
    // and the result holds what the owner reads of it: the saveIssue, or `unsaved` without one. A
    // file that could not be read at start refuses every edit.
    Completion<Expected<void>> saveRefusableEditOrUndo(
        FunctionRef<Expected<void>(OfficeState&)> edit,
        const QString& unsaved = QStringLiteral("Could not save the project changes."));

    // ---- Jobs ----------------------------------------------------------------------------------
    // Applies a change to one stored job and keeps completedAt in step with its status: a change
    // of the status to queued or running clears it, one to a finished status sets it to now, one
    // to approval leaves it. Does not save. An unknown id does nothing.
    void editTaskStampingCompletion(const QUuid& jobID, FunctionRef<void(Job&)> change);
    // Applies a change to one stored job exactly as it stands, completedAt included, for a change
    // that sets completedAt itself; does not save. An unknown id does nothing.
    void editTaskUnstamped(const QUuid& jobID, FunctionRef<void(Job&)> change);
    // Looks for queued work that may start now. A request made while a pass runs (a job blocked or
    // finished inside the pass) is served by one more pass right after it, never by a nested one.
    // While an edit is being saved that a failed write would take back (the verbs that end in
    // OrUndo), the pass waits for that write: work the edit queued must not start before it is
    // sure to stay. It runs once the write has ended.
    void schedule();
    // Whether a write under way or asked for would take an edit back when it fails.
    bool savingEdits() const;

    // ---- Sleep, wake and quit ------------------------------------------------------------------
    // Holds off idle sleep while work runs, when the owner asked for it.
    void updateAwakeActivity();
    // The morning wake's hold after a matching wake: idle sleep waits while it is set, whatever
    // the office's own rule says.
    void setMorningWakeHold(bool held);
    bool holdsAwakeActivity() const { return awakeHeld_; }
    // The store's part before the machine sleeps, after the work above it stopped: no debounced
    // write is left, everything is written, and the machine may sleep.
    void settleForSleep();
    // Tells the machine it may sleep, when the office is asleep already and has nothing to settle.
    void confirmSleep();

    // ---- Activity feed, inbox and outside channels ---------------------------------------------
    // Adds a feed entry (the newest 800 are kept); the caller saves.
    void record(const QUuid& officeID, OfficeActivity::Kind kind, const QString& title, const QString& detail,
                const std::optional<QUuid>& jobID = std::nullopt);
    void markInboxRead(const QUuid& officeID);
    void togglePause(const QUuid& officeID);
    static QString reviewPrompt(const Job& job);

Q_SIGNALS:
    void changed(lnh::OfficeStore::Property property);

private:
    // Made on first use even by a reader: an empty live state is no change to the office. Each type
    // has its own slot number, so that a run's hot paths find theirs without a search.
    template <class T>
    LiveState& liveState() const
    {
        static const std::size_t key = newLiveKey();
        if (live_.size() <= key)
            live_.resize(key + 1);
        if (!live_[key]) {
            std::shared_ptr<LiveState> made;
            if constexpr (std::constructible_from<T, OfficeStore&>)
                made = std::make_shared<T>(const_cast<OfficeStore&>(*this));
            else
                made = std::make_shared<T>();
            // Making it may have made other live states and so moved the slots: look the slot up again.
            live_[key] = std::move(made);
        }
        return *live_[key];
    }
    static std::size_t newLiveKey();

    void load();
    void loadFailed(const QString& issue, const QString& reason);
    // Starts looking, beside the main thread, for a copy beside the file, a document without
    // tasks of `size` bytes, that holds tasks; copySearchEnded tells what was found.
    void lookForCopyHoldingTasks(qint64 size);
    // The newest of `copies` that holds tasks, read within documentLimit; one that cannot be read
    // is left out, and said so in the log. Ends early once `stop` is set.
    static std::optional<OfficeCopy> copyHoldingTasks(const QString& file, const QList<StateFile::KeptCopy>& copies,
                                                      const std::atomic<bool>& stop);
    void copySearchEnded();
    void importLegacyCodexAccount();
    void keptOutsideVersion(const QString& copy);

    // What one write of the document came to, wherever it ran.
    struct SaveOutcome {
        quint64 revision = 0; // the revision of the document written
        // What the owner reads (after "Could not write local data. ") and what the log gets
        // instead, when the write failed.
        std::optional<QString> issue;
        QString detail;
        // Versions of the file that another program wrote and that the write kept aside.
        QStringList keptCopies;
    };
    // The steps of one write, on the thread that writes: the folder made private, a
    // version of another program kept aside (`setAside` hears of it before the document is
    // encoded), the document encoded and put in place unless the file holds it already
    // (`unchanged`). `revision` is read after `setAside`, which may change the document.
    // The document is encoded with encoder_, which, like the state file, only the write uses.
    SaveOutcome writeDocument(StateFile& file, const QString& folder, const DocumentEncoder::Snapshot& document,
                              const quint64& revision, bool unchanged,
                              const std::function<void(const QString& copy)>& setAside);
    // Tells what a write came to: saveIssue, the revision saved, the owner's feed.
    bool saveDone(const SaveOutcome& outcome);
    // A save that a caller asked for and hears the outcome of; with the document as its edit found
    // and left it, when a failed write is to take that edit back.
    struct SaveRequest {
        Completion<bool> done;
        std::optional<std::pair<OfficeState, OfficeState>> edit;
    };
    Completion<bool> requestSave(std::optional<std::pair<OfficeState, OfficeState>> edit);
    // The debounced write: starts a write, or, when one runs already, asks for another once it has
    // ended.
    void saveInBackground();
    // Hands a snapshot of the document to a thread that writes it; the requests asked for so far
    // hear of that write.
    void startWrite();
    // On the main thread, once the write under way has ended: tells what it came to, takes back
    // the edits of its requests when it failed, answers them, and starts the write asked for
    // meanwhile.
    void writeEnded();
    // Waits on the main thread until no write runs and none is asked for.
    void waitForWrites();

    // Derived from the jobs for the work that runs every few seconds; each part is built on its
    // first use at a revision of the document.
    struct JobIndex {
        static constexpr quint64 never = std::numeric_limits<quint64>::max();
        quint64 openBuiltAt = never;
        QList<qsizetype> open; // the positions of open jobs, in document order
        qsizetype awaitingRemoteResults = 0; // jobs, open or not, whose remote result is still checked for
        quint64 positionsBuiltAt = never;
        quint64 walkedAt = never; // the revision whose first lookup walked the jobs instead
        QHash<QUuid, qsizetype> positions; // the first position of each id
        quint64 newestBuiltAt = never;
        QHash<QUuid, Date> newestByDesk;
    };
    // Whether the index may be read: never while an edit runs, when the document is half changed
    // and its revision not yet counted.
    bool indexUsable() const { return editing_ == 0; }
    void buildOpenIndex() const;
    std::optional<qsizetype> jobPosition(const QUuid& id) const;
    // Applies `change` to the job at `position` as one write, and keeps the parts of the index that
    // the change leaves true.
    void editJob(qsizetype position, FunctionRef<void(Job&)> change);
    // Counts a change of the document and tells observers.
    void documentChanged();
    // Counts a change of the document that left the tasks as they were, keeping the index, and
    // tells observers.
    void documentChangedOutsideTasks();
    // Applies `edit` as one write, and tells it as a change beside the tasks when `tasks`, a
    // second owner of the document's list of tasks, still shares it after the edit: whether it does.
    bool editBeside(FunctionRef<void(OfficeState&)> edit, const QList<Job>& tasks);
    // The record of changes that changesSince() reads: the last revision that changed more than
    // jobs' live fields, and each later revision with the job whose live fields it changed. A
    // view asks about the few revisions since its last refresh, so a short record is enough.
    static constexpr qsizetype liveEditsKept = 256;
    quint64 membershipAt_ = 0;
    QList<std::pair<quint64, QUuid>> liveEdits_; // oldest first

    QString file_;
    StateFile stateFile_;
    // Keeps what the last write encoded, so that the next one encodes only what changed since;
    // each change of the document is told to it as it is counted.
    DocumentEncoder encoder_;
    OfficeState state_;
    quint64 revision_ = 0;
    // The revision whose document the file holds, as read or as last written; a write of it again
    // would change nothing.
    std::optional<quint64> savedRevision_;
    // Above zero while an edit of the document runs.
    int editing_ = 0;
    mutable JobIndex jobIndex_;
    bool diskReadable_ = true;
    bool writeFailed_ = false;
    QList<QUuid> interruptedRoots_;
    bool interruptedReported_ = false;
    // A save is no time limit, so it counts on the monotonic clock; tests drive it with
    // ManualBootTimers.
    BootTimer saveTimer_;
    bool savePending_ = false;
    std::chrono::milliseconds pendingDelay_{0}; // the wait of the pending save
    // The newest revision handed to a write, or found in the file: the changes after it are what
    // the next write adds.
    quint64 handedRevision_ = 0;
    // The write under way beside the main thread; only it touches stateFile_, and encodes with
    // encoder_, while it runs.
    std::future<SaveOutcome> saving_;
    QList<SaveRequest> writing_; // the requests that the write under way answers
    QList<SaveRequest> asked_;   // those that the write after it answers
    // A write is due once the one under way has ended.
    bool saveAgain_ = false;
    bool ending_ = false; // while writeEnded() tells what the last write came to
    quint64 saveSerial_ = 0; // counts the writes started beside the main thread
    // The look through the copies beside the file at start, and what makes it end early when the
    // store goes first.
    std::future<std::optional<OfficeCopy>> copySearch_;
    std::atomic<bool> stopCopySearch_ = false;
    int saveHolds_ = 0;
    std::map<std::type_index, std::function<std::shared_ptr<void>(OfficeStore&, const QString&)>> factories_;
    std::map<std::type_index, std::shared_ptr<void>> controllers_;
    QPointer<SystemPower> power_;
    bool awakeHeld_ = false;
    bool morningWakeHold_ = false;
    bool scheduling_ = false;
    bool scheduleAgain_ = false;
    bool scheduleAfterWrite_ = false; // a pass waits for the edits being saved
    // Last, so that the live state of running work goes before the document and the controllers.
    mutable std::vector<std::shared_ptr<LiveState>> live_;
};

} // namespace lnh
