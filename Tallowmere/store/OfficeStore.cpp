#include "store/OfficeStore.h"

#include "engines/CodexEngine.h"
#include "engines/CodexSessionIsolation.h"
#include "platform/PrivateFile.h"
#include "platform/SystemPower.h"
#include "store/EditUndo.h"
#include "store/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace lnh {

namespace {
const QString defaultCompanyName = QStringLiteral("Quillon GmbH");
}

OfficeStore::OfficeStore(QString file, EngineRegistry registry, QObject* parent)
    : QObject(parent), registry(std::move(registry)), file_(std::move(file)), stateFile_(file_),
      saveTimer_([this] {
          savePending_ = false;
          saveInBackground();
      }, BootTimer::Clock::monotonic)
{
    load();
}

OfficeStore::~OfficeStore()
{
    // The write under way ends before the file it writes goes, and so does one that a caller asked
    // for after it. Observers hear nothing of them any more; a caller that awaits one goes on from
    // the event loop, once the store is gone, and finds it gone. A debounced write that is only due
    // is not made here: the quit writes the document once it has settled (see SaveHold).
    const QSignalBlocker quiet(this);
    // The look through the copies ends after the copy it reads; what it found is of no use now.
    stopCopySearch_ = true;
    saveAgain_ = saveAgain_ && !asked_.isEmpty();
    waitForWrites();
    if (copySearch_.valid())
        copySearch_.wait();
}

std::size_t OfficeStore::newLiveKey()
{
    static std::atomic<std::size_t> next{0};
    return next++;
}

QString OfficeStore::defaultFile()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Tallowmere/office.json");
}

bool OfficeStore::usesDefaultFile() const
{
    return QDir::cleanPath(QFileInfo(file_).absoluteFilePath()) == QDir::cleanPath(QFileInfo(defaultFile()).absoluteFilePath());
}

QString OfficeStore::folder() const
{
    return QFileInfo(file_).absolutePath();
}

void OfficeStore::load()
{
    // Only the resident host, which holds the lease of this state file, makes a store on it, so
    // no other process is halfway through writing it now.
    stateFile_.removeStaleTemporaries();
    // The bytes as read, kept until the first write when that write would lose some of them.
    QByteArray original;
    // The document as read, to tell whether loading changed it.
    std::optional<OfficeState> asRead;
    qint64 readSize = 0;
    auto read = stateFile_.read(documentLimit);
    if (!read) {
        loadFailed(QStringLiteral("Could not load saved data. ") + read.error(), read.error());
    } else if (!*read) {
        state_ = OfficeState::initial();
    } else {
        DocumentNotes notes;
        auto decoded = decodeOfficeDocument(**read, &notes);
        // The bytes are let go of as soon as they are decoded unless kept below: a large document
        // would otherwise sit in memory twice more while the rest of the start runs.
        const QByteArray bytes = std::move(**read);
        read->reset();
        readSize = bytes.size();
        if (!decoded) {
            loadFailed(QStringLiteral("Could not load saved data. The saved data is not in the expected format (")
                           + decoded.error().text() + QStringLiteral(")."),
                       decoded.error().text());
        } else if (decoded->version != 1 && decoded->version != 2) {
            loadFailed(QStringLiteral("Could not load saved data. The saved data has format version %1, which this "
                                      "version of the app cannot read.")
                           .arg(decoded->version),
                       QStringLiteral("version: %1 is not a version this build reads").arg(decoded->version));
        } else {
            // Members this build does not know, text it repairs and a document of the first
            // version would be gone from the file after the first write. What it only writes
            // differently (layout, key order, escapes) or fills in (defaults) is not.
            if (notes.unknownMembers || notes.repairedText || decoded->version == 1)
                original = bytes;
            state_ = std::move(*decoded);
            asRead = state_;
            state_.migrate();
            OfficePreferences preferences = state_.preferences.value_or(OfficePreferences{});
            if (!preferences.companyName && state_.onboardingRequired != true) {
                preferences.companyName = defaultCompanyName;
                state_.preferences = preferences;
            }
        }
    }
    if (usesDefaultFile()) {
        importLegacyCodexAccount();
        if (diskReadable_) {
            if (const auto prepared = CodexSessionIsolation::prepareAndMigrate(state_, file_, CodexEngine::primaryHome());
                !prepared) {
                diskReadable_ = false;
                saveIssue.initialize(QStringLiteral("Could not prepare the separate Codex profile. Existing app data has been "
                                            "preserved. ")
                    + prepared.error());
            }
        }
    }
    // A file that is gone, or holds a new office without a task, may be what a lost save or a
    // start after it left: a copy beside it that holds the owner's tasks is offered to the owner.
    if (diskReadable_ && state_.jobs.isEmpty())
        lookForCopyHoldingTasks(readSize);
    for (const AccountProfile& account : state_.accounts.value_or(QList<AccountProfile>{}))
        registry.registerProfile(account);
    interruptedRoots_ = state_.interruptedLiaisonRoots();
    state_.recoverInterruptedJobs();
    if (diskReadable_ && !original.isEmpty()) {
        if (const auto kept = stateFile_.keepOriginal(original); !kept) {
            // Rewriting without the copy would lose what this build cannot keep: leave the file be.
            diskReadable_ = false;
            saveIssue.initialize(QStringLiteral("Could not keep a copy of the saved data before updating it. Existing app data "
                                        "has been preserved. ")
                + kept.error());
            qCWarning(lcStore).noquote() << QStringLiteral("%1 is left unwritten: %2")
                                                    .arg(QDir::toNativeSeparators(file_), kept.error());
        }
    }
    // Whatever was derived from the document while it loaded is made again.
    ++revision_;
    membershipAt_ = revision_;
    // A document that loading left as it was read is in the file already: the write below has
    // nothing to do, and a document of thousands of tasks is not encoded again for it.
    if (asRead && original.isEmpty() && *asRead == state_)
        savedRevision_ = revision_;
    asRead.reset();
    original.clear();
    saveNow();
}

void OfficeStore::reportInterruptedLiaisonChains(const QList<QUuid>& roots)
{
    if (!hooks.reportIfReady)
        return;
    for (const QUuid& root : roots) {
        const QList<Job>& jobs = state_.jobs;
        const bool recovering = std::any_of(jobs.begin(), jobs.end(), [&](const Job& job) {
            return job.liaisonRootID == root && job.remoteRecoveryPending == true;
        });
        if (recovering)
            continue;
        // A copy: the report changes the document it was read from.
        if (const Job* stored = job(root))
            hooks.reportIfReady(Job(*stored));
    }
}

void OfficeStore::reportLiaisonChainsInterruptedAtLoad()
{
    if (!hooks.reportIfReady || interruptedReported_)
        return;
    interruptedReported_ = true;
    reportInterruptedLiaisonChains(interruptedRoots_);
}

// The office starts fresh in memory and the file is never written in this process. Said once in
// the log, with the place in the document that failed, and from then on in saveIssue.
void OfficeStore::loadFailed(const QString& issue, const QString& reason)
{
    state_ = OfficeState::initial();
    diskReadable_ = false;
    saveIssue.initialize(issue);
    qCWarning(lcStore).noquote() << QStringLiteral("Could not load %1 (%2); it is left untouched and nothing is "
                                                       "saved until the app starts again.")
                                            .arg(QDir::toNativeSeparators(file_), reason);
}

void OfficeStore::lookForCopyHoldingTasks(qint64 size)
{
    // Only a copy larger than the document can hold more of the office. Naming them takes no time;
    // reading them may take seconds, so the start goes on meanwhile, and the window offers no
    // setup until it is known whether there is a copy to offer instead.
    QList<StateFile::KeptCopy> larger;
    for (const StateFile::KeptCopy& copy : stateFile_.keptCopies()) {
        if (copy.size > size)
            larger.append(copy);
    }
    if (larger.isEmpty())
        return;
    const auto search = [this, file = file_, larger] { return copyHoldingTasks(file, larger, stopCopySearch_); };
    try {
        copySearch_ = std::async(std::launch::async, [this, search] {
            std::optional<OfficeCopy> found = search();
            // Told on the main thread; a store that went waited for this thread and hears nothing.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (copySearch_.valid())
                        copySearchEnded();
                },
                Qt::QueuedConnection);
            return found;
        });
    } catch (const std::system_error& error) {
        qCWarning(lcStore).noquote() << QStringLiteral("No thread could be started to look through the copies beside %1 "
                                                       "(%2); they are read on the main thread.")
                                            .arg(QDir::toNativeSeparators(file_), QString::fromLocal8Bit(error.what()));
        std::promise<std::optional<OfficeCopy>> found;
        found.set_value(search());
        copySearch_ = found.get_future();
        copySearchEnded();
    }
}

std::optional<OfficeStore::OfficeCopy> OfficeStore::copyHoldingTasks(const QString& file,
                                                                     const QList<StateFile::KeptCopy>& copies,
                                                                     const std::atomic<bool>& stop)
{
    const auto leftOut = [&](const StateFile::KeptCopy& copy, const QString& why) {
        qCWarning(lcStore).noquote() << QStringLiteral("%1 beside %2 is not looked at for tasks: %3")
                                            .arg(QDir::toNativeSeparators(copy.path), QDir::toNativeSeparators(file), why);
    };
    // Newest first, and only a few of them read: a folder of copies costs the search little.
    int read = 0;
    for (const StateFile::KeptCopy& copy : copies) {
        if (stop)
            break;
        if (copy.size > documentLimit) {
            leftOut(copy, QStringLiteral("it holds %1 bytes, more than the %2 a document may hold.").arg(copy.size).arg(documentLimit));
            continue;
        }
        if (++read > 8)
            break;
        try {
            StateFile kept(copy.path);
            const auto bytes = kept.read(documentLimit);
            if (!bytes) {
                leftOut(copy, bytes.error());
                continue;
            }
            if (!*bytes)
                continue;
            const auto document = decodeDocument<OfficeState>(**bytes);
            if (!document || document->jobs.isEmpty())
                continue;
            return OfficeCopy{copy.path, document->jobs.size()};
        } catch (const std::exception& error) {
            // Out of memory, most likely: the start goes on without this copy.
            leftOut(copy, QStringLiteral("reading it failed (%1).").arg(QString::fromLocal8Bit(error.what())));
        }
    }
    return std::nullopt;
}

void OfficeStore::copySearchEnded()
{
    std::optional<OfficeCopy> found = copySearch_.get();
    // An office that holds tasks by now is the one the owner works in.
    if (found && !state_.jobs.isEmpty())
        found.reset();
    if (found)
        qCWarning(lcStore).noquote() << QStringLiteral("%1 holds no task, but %2 beside it holds %3; the owner is asked "
                                                       "whether to restore it.")
                                            .arg(QDir::toNativeSeparators(file_), QDir::toNativeSeparators(found->path))
                                            .arg(found->tasks);
    // Told even when nothing was found: the look has ended.
    officeCopy.initialize(std::move(found));
    Q_EMIT changed(Property::officeCopy);
}

// Earlier versions kept a second Codex subscription in a fixed folder beside the state file; a
// document from before accounts existed gets it as its one account.
void OfficeStore::importLegacyCodexAccount()
{
    if (state_.accounts)
        return;
    state_.accounts = QList<AccountProfile>{};
    const QString home = folder() + QStringLiteral("/accounts/codex-secondary");
    if (QFileInfo::exists(home + QStringLiteral("/auth.json")))
        state_.accounts->append(AccountProfile{QStringLiteral("codex-secondary"), QStringLiteral("codex"),
                                               QStringLiteral("Codex · Subscription 2"), home, std::nullopt});
}

void OfficeStore::setSystemPower(SystemPower* power)
{
    power_ = power;
    awakeHeld_ = false;
    updateAwakeActivity();
    if (power_ && morningWakeHold_)
        power_->setKeepAwake(SystemPower::AwakeHold::morningAssignments, true);
}

void OfficeStore::updateAwakeActivity()
{
    const bool keepAwake = state_.preferences.value_or(OfficePreferences{}).keepAwake;
    const bool wanted = keepAwake && hasActiveJobs() && !runtimeSleeping() && !quitting;
    if (wanted == awakeHeld_)
        return;
    awakeHeld_ = wanted;
    if (power_)
        power_->setKeepAwake(wanted);
}

void OfficeStore::setMorningWakeHold(bool held)
{
    // The morning's hold is a lock of its own, so the desktop shows why it holds.
    if (held == morningWakeHold_)
        return;
    morningWakeHold_ = held;
    if (power_)
        power_->setKeepAwake(SystemPower::AwakeHold::morningAssignments, held);
}

void OfficeStore::settleForSleep()
{
    saveTimer_.stop();
    savePending_ = false;
    updateAwakeActivity();
    saveNow();
    // The machine sleeps as soon as it hears from us: the document is on disk first.
    waitForWrites();
    confirmSleep();
}

void OfficeStore::confirmSleep()
{
    if (power_)
        power_->sleepPrepared();
}

void OfficeStore::schedule()
{
    if (!hooks.schedule)
        return;
    if (scheduling_) {
        scheduleAgain_ = true;
        return;
    }
    scheduling_ = true;
    do {
        scheduleAgain_ = false;
        // Also for the pass asked for within one, which may have begun such a save itself.
        if (savingEdits()) {
            scheduleAfterWrite_ = true;
            break;
        }
        hooks.schedule();
    } while (scheduleAgain_);
    scheduling_ = false;
}

namespace {

// Why nothing can be written in the state file's folder: what the owner reads and what the log
// gets; nothing when it is there and private.
std::optional<std::pair<QString, QString>> unusableFolder(const QString& folder)
{
    // Only this user may enter the folder: the document can hold a tool's printed error with its
    // tokens, and a home folder is often open to every local account. A folder the owner made
    // read-only stays so, and nothing is written in it.
    const auto made = platform::makePrivateFolder(folder);
    if (made)
        return std::nullopt;
    if (platform::isReadOnlyFolder(folder))
        return std::pair{QStringLiteral("The folder “%1” is read-only, so nothing can be saved in it. The app leaves "
                                        "the folder as it is; allow changes to it to save again.")
                             .arg(QDir::toNativeSeparators(folder)),
                         QStringLiteral("its folder %1 has no write permission for its owner, and its permissions are "
                                        "left as they are.")
                             .arg(QDir::toNativeSeparators(folder))};
    return std::pair{QStringLiteral("The folder “%1” could not be created or made private (%2).")
                         .arg(folder, qt_error_string(made.error())),
                     QString()};
}

} // namespace

OfficeStore::SaveOutcome OfficeStore::writeDocument(StateFile& file, const QString& folder, const DocumentEncoder::Snapshot& document,
                                                    const quint64& revision, bool unchanged,
                                                    const std::function<void(const QString& copy)>& setAside)
{
    SaveOutcome outcome;
    const auto failed = [&](const QString& issue, const QString& detail = QString()) {
        outcome.issue = issue;
        outcome.detail = detail;
        return outcome;
    };
    if (const auto unusable = unusableFolder(folder))
        return failed(unusable->first, unusable->second);
    const auto aside = file.setAsideOutsideVersion();
    if (!aside)
        return failed(aside.error());
    if (*aside)
        setAside(**aside);
    outcome.revision = revision;
    // A version kept aside is still in the file's place until the write replaces it.
    if (unchanged && file.holdsKnownVersion())
        return outcome;
    const auto written = file.write(encoder_.encode(document));
    if (!written)
        return failed(written.error());
    // Another program wrote the file after the check above: its version is kept too.
    if (*written)
        outcome.keptCopies.append(**written);
    return outcome;
}

bool OfficeStore::saveDone(const SaveOutcome& outcome)
{
    if (outcome.issue) {
        writeFailed_ = true;
        const QString issue = QStringLiteral("Could not write local data. ") + *outcome.issue;
        // Said once per failure, not on every retry of the runtime's tick.
        if (saveIssue() != issue)
            qCWarning(lcStore).noquote() << QStringLiteral("Could not write %1: %2")
                                                .arg(file_, outcome.detail.isEmpty() ? *outcome.issue : outcome.detail);
        saveIssue.set(issue);
        return false;
    }
    savedRevision_ = outcome.revision;
    handedRevision_ = std::max(handedRevision_, outcome.revision);
    writeFailed_ = false;
    saveIssue.set(std::nullopt);
    // The owner hears of them with the next write.
    for (const QString& copy : outcome.keptCopies)
        keptOutsideVersion(copy);
    if (!outcome.keptCopies.isEmpty())
        queueSave();
    return true;
}

namespace {

Completion<bool> answered(bool written)
{
    Completion<bool> done;
    done.complete(written);
    return done;
}

} // namespace

Completion<bool> OfficeStore::saveNow()
{
    return requestSave(std::nullopt);
}

Completion<bool> OfficeStore::saveEditOrUndo(FunctionRef<void(OfficeState&)> edit)
{
    OfficeState before = state_;
    OfficeState after;
    if (editBeside(edit, before.jobs)) {
        // Nothing of the tasks to take back: neither copy keeps the list, which a change of any
        // task while the write runs would otherwise copy whole.
        before.jobs = QList<Job>();
        after = state_;
        after.jobs = QList<Job>();
    } else {
        after = state_;
    }
    return requestSave(std::pair{std::move(before), std::move(after)});
}

Completion<bool> OfficeStore::saveNewTaskOrUndo(Job job)
{
    // The task added is all the edit changed of the tasks, and neither copy keeps their list.
    OfficeState before = state_;
    before.jobs = QList<Job>();
    addTask(std::move(job));
    OfficeState after = state_;
    after.jobs = QList<Job>{state_.jobs.constLast()};
    return requestSave(std::pair{std::move(before), std::move(after)});
}

Completion<bool> OfficeStore::saveChangesSinceOrUndo(OfficeState before)
{
    return requestSave(std::pair{std::move(before), state_});
}

Completion<bool> OfficeStore::requestSave(std::optional<std::pair<OfficeState, OfficeState>> edit)
{
    if (!diskReadable_) {
        // Nothing is ever written: an edit that waits for its write is taken back at once.
        if (edit)
            editState([&](OfficeState& document) { store::undoEdit(document, edit->first, edit->second); });
        return answered(false);
    }
    if (saveHolds_ > 0)
        return answered(true);
    SaveRequest request{Completion<bool>(), std::move(edit)};
    const Completion<bool> done = request.done;
    asked_.append(std::move(request));
    if (saving_.valid() || ending_)
        saveAgain_ = true;
    else
        startWrite();
    return done;
}

void OfficeStore::saveInBackground()
{
    // A hold's end writes; a file that could not be read is never written.
    if (!diskReadable_ || saveHolds_ > 0)
        return;
    if (saving_.valid() || ending_)
        saveAgain_ = true;
    else
        startWrite();
}

void OfficeStore::startWrite()
{
    saveAgain_ = false;
    const bool unchanged = savedRevision_ == revision_;
    handedRevision_ = revision_;
    const quint64 serial = ++saveSerial_;
    writing_ = std::exchange(asked_, {});
    auto write = [this, document = encoder_.snapshot(state_, revision_), revision = revision_, unchanged,
                  folder = folder()]() mutable {
        QStringList setAside;
        SaveOutcome outcome;
        {
            // Let go of here, not on the main thread: what of the document the main thread
            // changed meanwhile is this snapshot's alone by now, and freeing it takes time.
            const DocumentEncoder::Snapshot snapshot = std::move(document);
            outcome = writeDocument(stateFile_, folder, snapshot, revision, unchanged,
                                    [&](const QString& copy) { setAside.append(copy); });
        }
        outcome.keptCopies = setAside + outcome.keptCopies;
        return outcome;
    };
    try {
        saving_ = std::async(std::launch::async, [this, write, serial]() mutable {
            SaveOutcome outcome = write();
            // Told on the main thread, unless a wait there took the outcome first (a store that
            // went took it too).
            QMetaObject::invokeMethod(
                this,
                [this, serial] {
                    if (serial == saveSerial_ && saving_.valid())
                        writeEnded();
                },
                Qt::QueuedConnection);
            return outcome;
        });
    } catch (const std::system_error& error) {
        // No thread to be had: the main thread writes.
        qCWarning(lcStore).noquote() << QStringLiteral("No thread could be started to save %1 (%2); the save runs "
                                                       "on the main thread.")
                                            .arg(QDir::toNativeSeparators(file_), QString::fromLocal8Bit(error.what()));
        std::promise<SaveOutcome> written;
        written.set_value(write());
        saving_ = written.get_future();
        writeEnded();
    }
}

void OfficeStore::writeEnded()
{
    const SaveOutcome outcome = saving_.get();
    const QList<SaveRequest> requests = std::exchange(writing_, {});
    // Whoever hears of this write (observers of saveIssue and of the document) and asks for
    // another meanwhile gets the write after it, made once the edits below are taken back.
    ending_ = true;
    const bool written = saveDone(outcome);
    if (!written) {
        // Newest first, so that each edit finds the document as the one after it left it.
        for (auto request = requests.crbegin(); request != requests.crend(); ++request) {
            if (request->edit)
                editState([&](OfficeState& document) { store::undoEdit(document, request->edit->first, request->edit->second); });
        }
    }
    ending_ = false;
    // Those who await it go on from the event loop, after this.
    for (const SaveRequest& request : requests)
        request.done.complete(written);
    // A write that a caller asked for is made even while saves are held: it was asked before the
    // hold began. A debounced one waits for the hold's end, which writes anyway.
    if (saveAgain_ && (saveHolds_ == 0 || !asked_.isEmpty()))
        startWrite();
    else
        saveAgain_ = false;
    // The pass that waited runs from the event loop, after those who hear of this write. After a
    // failed write it is dropped: a pass starts nothing while saveIssue is set, and the tick that
    // retries the write schedules again.
    if (scheduleAfterWrite_ && !savingEdits()) {
        scheduleAfterWrite_ = false;
        if (written)
            QMetaObject::invokeMethod(this, [this] { schedule(); }, Qt::QueuedConnection);
    }
}

bool OfficeStore::savingEdits() const
{
    const auto editing = [](const SaveRequest& request) { return request.edit.has_value(); };
    return std::any_of(writing_.cbegin(), writing_.cend(), editing) || std::any_of(asked_.cbegin(), asked_.cend(), editing);
}

void OfficeStore::waitForWrites()
{
    while (saving_.valid()) {
        saving_.wait();
        writeEnded();
    }
}

OfficeStore::SaveHold::SaveHold(OfficeStore& store) : store_(&store)
{
    ++store.saveHolds_;
}

OfficeStore::SaveHold::~SaveHold()
{
    release();
}

Completion<bool> OfficeStore::SaveHold::release()
{
    OfficeStore* store = store_;
    store_ = nullptr;
    if (!store || --store->saveHolds_ > 0)
        return answered(true);
    return store->saveNow();
}

// The owner hears of a version that another program wrote, in the feed of the first local
// office; the write that replaced it has ended by then, so the entry is saved with the next one.
void OfficeStore::keptOutsideVersion(const QString& copy)
{
    const auto local = std::find_if(state_.offices.cbegin(), state_.offices.cend(),
                                    [](const Office& office) { return office.driver == u"local"; });
    const Office* office = local != state_.offices.cend() ? &*local : state_.offices.isEmpty() ? nullptr : &state_.offices.first();
    if (!office)
        return;
    record(office->id, OfficeActivity::Kind::attention, QStringLiteral("Saved data changed outside the app"),
           QStringLiteral("Another program changed the saved data while the app was running. That version is kept as "
                          "“%1”; the office as the app shows it was saved in its place.")
               .arg(QDir::toNativeSeparators(copy)));
}

void OfficeStore::queueSave()
{
    // Only live fields changed since the last document handed to a write: a task streams on, and
    // its last few seconds of text are worth less than encoding the office again for each piece.
    const std::chrono::milliseconds delay = membershipAt_ <= handedRevision_ ? liveSaveDelay : saveDelay;
    if (savePending_ && pendingDelay_ <= delay)
        return;
    savePending_ = true;
    pendingDelay_ = delay;
    saveTimer_.start(delay);
}

void OfficeStore::flushPendingSave()
{
    saveTimer_.stop();
    if (std::exchange(savePending_, false))
        saveInBackground();
    waitForWrites();
}

Completion<bool> OfficeStore::retryFailedSave()
{
    if (!writeFailed_ || !diskReadable_)
        return answered(false);
    return saveNow();
}

namespace {

// Hands on what a save came to as the result of an edit of saveRefusableEditOrUndo.
QCoro::Task<> answerEdit(Completion<bool> saved, Completion<Expected<void>> result, QPointer<OfficeStore> store,
                         QString unsaved)
{
    if (co_await saved) {
        result.complete({});
        co_return;
    }
    const std::optional<QString> issue = store ? store->saveIssue() : std::nullopt;
    result.complete(std::unexpected(RunFailure::execution(issue.value_or(unsaved))));
}

} // namespace

Completion<Expected<void>> OfficeStore::saveRefusableEditOrUndo(FunctionRef<Expected<void>(OfficeState&)> edit,
                                                                 const QString& unsaved)
{
    Completion<Expected<void>> result;
    if (!diskReadable_) {
        result.complete(std::unexpected(RunFailure::execution(saveIssue().value_or(QStringLiteral("The company data cannot be read safely.")))));
        return result;
    }
    OfficeState working = state_;
    if (Expected<void> refused = edit(working); !refused) {
        result.complete(std::move(refused));
        return result;
    }
    // The copy still shares the list of tasks with the document when the edit left them alone,
    // and saveEditOrUndo then tells it as a change beside the tasks.
    answerEdit(saveEditOrUndo([&](OfficeState& document) { document = std::move(working); }), result, this, unsaved);
    return result;
}

} // namespace lnh
