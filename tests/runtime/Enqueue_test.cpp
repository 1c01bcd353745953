#include "base/FunctionRef.h"
#include "model/Job.h"
#include "runtime/Attachments.h"
#include "runtime/Enqueue.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/HeldWrites.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lnh {

namespace {

const QString noDirector = QStringLiteral("This messaging connection no longer has a configured local managing director.");
const QString kUnavailable = QStringLiteral("An attachment is no longer available. Attach it again before sending.");
const QString tooMany = QStringLiteral("A message supports up to twelve attachments.");
const QString jobGone = QStringLiteral("The incoming message’s task is no longer available.");
const QString kWaitingNote = QStringLiteral("Waiting for WhatsApp delivery confirmation.");
const QString kReceivedNote = QStringLiteral("Received through WhatsApp.");

class Enqueue : public test::StoreTest {
protected:
    Enqueue()
    {
        store->hooks.schedule = [this] { ++scheduled; };
        store->editState([](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = QStringLiteral("Quillon");
            state.preferences = preferences;
            state.onboardingRequired.reset();
        });
        test::awaited(store->saveNow());
    }

    // A file inside the state folder's attachments, as an import leaves it.
    JobAttachment attach(const QString& name = QStringLiteral("notes.txt"))
    {
        const QString folder = store->folder() + QStringLiteral("/Attachments/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(folder);
        JobAttachment attachment;
        attachment.path = folder + QLatin1Char('/') + name;
        attachment.name = name;
        attachment.kind = QStringLiteral("file");
        QFile file(attachment.path);
        file.open(QIODevice::WriteOnly);
        file.write("content");
        return attachment;
    }

    JobAttachment outside(const QString& path)
    {
        JobAttachment attachment;
        attachment.path = path;
        attachment.name = QFileInfo(path).fileName();
        return attachment;
    }

    QUuid addProject(const QUuid& officeID, const std::function<void(OfficeProject&)>& edit = {})
    {
        return test::addProjectTo(*store, officeID, edit);
    }

    // Another office with its managing director; returns the office id.
    QUuid addOffice(const QString& driver, QUuid* directorID = nullptr)
    {
        Office office;
        office.name = QStringLiteral("Annex");
        office.driver = driver;
        const Desk director = OfficeState::coordinator(office.id);
        if (directorID)
            *directorID = director.id;
        store->editState([&](OfficeState& state) {
            state.offices.append(office);
            state.desks.append(director);
        });
        return office.id;
    }

    QUuid addDesk(FunctionRef<void(Desk&)> edit)
    {
        Desk desk;
        desk.officeID = office;
        desk.name = QStringLiteral("Remy");
        desk.provider = QStringLiteral("claude");
        edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    void blockWrites()
    {
        test::blockWrites(*store);
    }

    QList<Job> saved() const { return test::written(*store).jobs; }

    int scheduled = 0;
};

QString repeatedText(const QString& piece, qsizetype times)
{
    QString text;
    for (qsizetype i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// ---- Enqueue ------------------------------------------------------------------------------------

TEST_F(Enqueue, QueuesTheJobSavesItAndSchedules)
{
    const QList<JobAttachment> attachments{attach(), attach(QStringLiteral("plan.png"))};
    // Only empty texts are refused; the callers trim.
    const auto id = test::awaited(runtime::enqueue(*store, worker, QStringLiteral(" "), QStringLiteral("  "), std::nullopt, director,
                            attachments, std::nullopt, TaskPriority::high));
    ASSERT_TRUE(id);
    EXPECT_EQ(scheduled, 1);

    const Job& queued = store->state().jobs.last();
    EXPECT_EQ(queued.id, *id);
    EXPECT_EQ(queued.deskID, worker);
    EXPECT_EQ(queued.officeID, office);
    EXPECT_EQ(queued.title, QStringLiteral(" "));
    EXPECT_EQ(queued.prompt, QStringLiteral("  "));
    EXPECT_EQ(queued.reviewDeskID, director);
    EXPECT_EQ(queued.status, JobStatus::queued);
    EXPECT_EQ(queued.activity, QString());
    EXPECT_EQ(queued.attachments, attachments);
    EXPECT_EQ(queued.priority, TaskPriority::high);
    EXPECT_FALSE(queued.parentID);
    EXPECT_FALSE(queued.projectID);
    EXPECT_FALSE(queued.queueOrder);
    EXPECT_FALSE(queued.externalKey);
    EXPECT_FALSE(queued.externalDeliveryHeld);
    EXPECT_EQ(saved(), store->state().jobs);

    // An empty list is stored as no attachments at all.
    const auto plain = test::awaited(runtime::enqueue(*store, worker, QStringLiteral("Title"), QStringLiteral("Prompt")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(job(*plain).attachments, std::nullopt);
    EXPECT_EQ(job(*plain).priority, TaskPriority::normal);
}

TEST_F(Enqueue, PausingDoesNotRefuseWork)
{
    store->editState([&](OfficeState& state) {
        state.office(office)->paused = true;
        state.desk(worker)->paused = true;
    });
    EXPECT_TRUE(test::awaited(runtime::enqueue(*store, worker, QStringLiteral("Title"), QStringLiteral("Prompt"))));
}

TEST_F(Enqueue, RefusalsChangeNothing)
{
    const QUuid archived = addDesk([](Desk& desk) { desk.archived = true; });
    QUuid remoteDirector;
    addOffice(QStringLiteral("openclaw"), &remoteDirector);
    const QUuid otherOffice = addOffice(Office::localDriver);
    const QUuid archivedProject = addProject(office, [](OfficeProject& p) { p.archived = true; });
    const QUuid foreignProject = addProject(otherOffice);
    const QUuid remoteProject = addProject(office, [](OfficeProject& p) { p.remoteOfficeID = QUuid::createUuid(); });

    QList<JobAttachment> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.append(attach());
    JobAttachment deleted = attach();
    QFile::remove(deleted.path);
    QFile stray(dir.path() + QStringLiteral("/stray.txt"));
    stray.open(QIODevice::WriteOnly);
    stray.close();
    JobAttachment linked = attach(QStringLiteral("link.txt"));
    QFile::remove(linked.path);
    QFile::link(stray.fileName(), linked.path);
    JobAttachment folder = attach(QStringLiteral("folder"));
    QFile::remove(folder.path);
    QDir().mkpath(folder.path);

    struct Case {
        const char* name;
        QUuid desk;
        QString title = QStringLiteral("Title");
        QString prompt = QStringLiteral("Prompt");
        QList<JobAttachment> attachments;
        std::optional<QUuid> project;
    };
    const Case cases[] = {
        {"unknown desk", QUuid::createUuid()},
        {"archived desk", archived},
        {"desk of a remote office", remoteDirector},
        {"empty title", worker, QString()},
        {"empty prompt", worker, QStringLiteral("Title"), QString()},
        {"thirteen attachments", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), thirteen},
        {"deleted attachment", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {attach(), deleted}},
        {"attachment outside the folder", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {outside(stray.fileName())}},
        {"link leading outside", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {linked}},
        {"folder as attachment", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {folder}},
        {"unknown project", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {}, QUuid::createUuid()},
        {"archived project", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {}, archivedProject},
        {"project of another office", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {}, foreignProject},
        {"project of a remote office", worker, QStringLiteral("Title"), QStringLiteral("Prompt"), {}, remoteProject},
    };
    test::awaited(store->saveNow());
    const OfficeState before = store->state();
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(test::awaited(runtime::enqueue(*store, refusal.desk, refusal.title, refusal.prompt, std::nullopt, std::nullopt,
                          refusal.attachments, refusal.project)),
                  std::nullopt);
        EXPECT_EQ(store->state(), before);
    }
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, FollowUpsKeepTheParentsProjectAndResult)
{
    const QUuid parentProject = addProject(office);
    const QUuid ownProject = addProject(office);
    const QUuid result = QUuid::createUuid();
    const QUuid parent = addJob(JobStatus::done, [&](Job& job) {
        job.projectID = parentProject;
        job.resultID = result;
    });

    const auto inherited = test::awaited(runtime::enqueue(*store, worker, QStringLiteral("More"), QStringLiteral("Go on"), parent));
    ASSERT_TRUE(inherited);
    EXPECT_EQ(job(*inherited).parentID, parent);
    EXPECT_EQ(job(*inherited).projectID, parentProject);
    EXPECT_EQ(job(*inherited).resultID, result);

    const auto named = test::awaited(runtime::enqueue(*store, worker, QStringLiteral("More"), QStringLiteral("Go on"), parent, std::nullopt,
                               {}, ownProject));
    ASSERT_TRUE(named);
    EXPECT_EQ(job(*named).projectID, ownProject);
    EXPECT_EQ(job(*named).resultID, result);

    // A parent that no longer exists is still recorded, but gives nothing.
    const QUuid missing = QUuid::createUuid();
    const auto orphan = test::awaited(runtime::enqueue(*store, worker, QStringLiteral("More"), QStringLiteral("Go on"), missing));
    ASSERT_TRUE(orphan);
    EXPECT_EQ(job(*orphan).parentID, missing);
    EXPECT_FALSE(job(*orphan).projectID);
    EXPECT_FALSE(job(*orphan).resultID);
}

TEST_F(Enqueue, AFailedSaveTakesTheJobBackAndDoesNotSchedule)
{
    const OfficeState before = store->state();
    blockWrites();
    EXPECT_EQ(test::awaited(runtime::enqueue(*store, worker, QStringLiteral("Title"), QStringLiteral("Prompt"))), std::nullopt);
    EXPECT_EQ(store->state(), before);
    EXPECT_TRUE(store->saveIssue());
    EXPECT_EQ(scheduled, 0);
}

// The write of a queued task runs beside the main thread; the owner queues another meanwhile. The
// first write fails: its caller hears so and its task goes, the other task stays and is written
// by the write that follows.
TEST_F(Enqueue, AFailedSaveTakesBackOnlyItsTaskAndTheOneQueuedMeanwhileIsWritten)
{
    store->flushPendingSave();
    QCoro::Task<std::optional<QUuid>> first;
    std::optional<runtime::QueuedTask> second;
    {
        test::HeldWrites writes;
        first = runtime::enqueue(*store, worker, QStringLiteral("First"), QStringLiteral("Do it"));
        ASSERT_TRUE(writes.reached());
        second = runtime::queueTask(*store, worker, QStringLiteral("Second"), QStringLiteral("Do it too"));
        ASSERT_TRUE(second);
        writes.letGo(false);
        EXPECT_EQ(test::awaited(std::move(first)), std::nullopt) << "the caller hears of the failure";
        EXPECT_TRUE(test::awaited(second->written));
    }
    QStringList titles;
    for (const Job& job : store->state().jobs)
        titles.append(job.title);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Second")});
    EXPECT_EQ(saved(), store->state().jobs);
    EXPECT_FALSE(store->saveIssue());
}

// A pass asked for while a queued task is written waits for the write, so that it never starts a
// task that a failed write then takes back; after a failed write it does not run at all.
TEST_F(Enqueue, APassAskedForWhileATaskIsWrittenWaitsForTheWrite)
{
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "not written");
        store->flushPendingSave();
        scheduled = 0;
        test::HeldWrites writes;
        const std::optional<runtime::QueuedTask> queued =
            runtime::queueTask(*store, worker, QStringLiteral("Title"), QStringLiteral("Prompt"));
        ASSERT_TRUE(queued);
        ASSERT_TRUE(writes.reached());
        store->schedule(); // as when another task ends meanwhile
        EXPECT_EQ(scheduled, 0);
        writes.letGo(written);
        EXPECT_EQ(test::awaited(queued->written), written);
        test::settle();
        EXPECT_EQ(scheduled, written ? 1 : 0);
        EXPECT_EQ(store->job(queued->id) != nullptr, written);
    }
}

// ---- Attachments and queue order ------------------------------------------------------------------

TEST_F(Enqueue, AttachmentsMustBeRegularFilesOfTheAttachmentsFolder)
{
    QList<JobAttachment> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(attach());
    EXPECT_TRUE(runtime::validateJobAttachments(*store, twelve));
    EXPECT_TRUE(runtime::validateJobAttachments(*store, {}));

    // A link inside the folder to another copy inside it is fine.
    const JobAttachment target = attach();
    JobAttachment link = attach(QStringLiteral("again.txt"));
    QFile::remove(link.path);
    QFile::link(target.path, link.path);
    EXPECT_TRUE(runtime::validateJobAttachments(*store, {link}));

    // A sibling folder whose name merely begins like the attachments folder is outside it.
    QDir().mkpath(store->folder() + QStringLiteral("/Attachments-old"));
    QFile lookalike(store->folder() + QStringLiteral("/Attachments-old/a.txt"));
    lookalike.open(QIODevice::WriteOnly);
    lookalike.close();

    twelve.append(attach());
    EXPECT_EQ(runtime::validateJobAttachments(*store, twelve), std::unexpected(RunFailure::blocked(tooMany)));
    EXPECT_EQ(runtime::validateJobAttachments(*store, {outside(lookalike.fileName())}),
              std::unexpected(RunFailure::blocked(kUnavailable)));
    EXPECT_EQ(runtime::validateJobAttachments(*store, {outside(store->folder() + QStringLiteral("/Attachments"))}),
              std::unexpected(RunFailure::blocked(kUnavailable)));
}

TEST(QueueOrder, PriorityFirstThenPosition)
{
    const auto make = [](std::optional<TaskPriority> priority, std::optional<double> order) {
        Job job;
        job.priority = priority;
        job.queueOrder = order;
        return job;
    };
    struct Case {
        const char* name;
        Job first;
        Job second;
        bool precedes;
    };
    const Case cases[] = {
        {"higher priority", make(TaskPriority::high, 5), make(TaskPriority::normal, 0), true},
        {"lower priority", make(TaskPriority::low, 0), make(std::nullopt, 5), false},
        {"unset counts as normal", make(std::nullopt, 0), make(TaskPriority::normal, 1), true},
        {"urgent above high", make(TaskPriority::urgent, std::nullopt), make(TaskPriority::high, 0), true},
        {"smaller position", make(std::nullopt, 1), make(std::nullopt, 2), true},
        {"unset position is last", make(std::nullopt, std::nullopt), make(std::nullopt, 1e9), false},
        {"set before unset", make(std::nullopt, 1e9), make(std::nullopt, std::nullopt), true},
        {"both unset", make(std::nullopt, std::nullopt), make(std::nullopt, std::nullopt), false},
        {"equal positions", make(TaskPriority::low, 3), make(TaskPriority::low, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtime::queuePrecedes(c.first, c.second), c.precedes);
    }
}

// ---- Held channel jobs --------------------------------------------------------------------------

TEST_F(Enqueue, AChannelMessageWaitsHeldAndTheSameKeyGivesTheSameJob)
{
    const QString key = QStringLiteral("whatsapp:conn:msg-1");
    const auto id = test::awaited(runtime::prepareHeldExternalJob(*store, key, director, QStringLiteral("Hello"), QStringLiteral("Plan the week")));
    ASSERT_TRUE(id) << id.error().message().toStdString();
    EXPECT_EQ(scheduled, 0);

    const Job& held = job(*id);
    EXPECT_EQ(held.deskID, director);
    EXPECT_EQ(held.officeID, office);
    EXPECT_EQ(held.title, QStringLiteral("Hello"));
    EXPECT_EQ(held.prompt, QStringLiteral("Plan the week"));
    EXPECT_EQ(held.status, JobStatus::queued);
    EXPECT_EQ(held.activity, kWaitingNote);
    EXPECT_EQ(held.externalKey, key);
    EXPECT_EQ(held.externalDeliveryHeld, true);
    EXPECT_FALSE(held.priority);
    EXPECT_FALSE(held.attachments);
    EXPECT_EQ(saved(), store->state().jobs);

    // Whatever became of it, the job that carries the key answers a repeated message.
    store->editTaskStampingCompletion(*id, [](Job& job) { job.status = JobStatus::done; });
    const qsizetype count = store->state().jobs.size();
    EXPECT_EQ(test::awaited(runtime::prepareHeldExternalJob(*store, key, director, QStringLiteral("Hello"), QStringLiteral("Plan the week"))), *id);
    EXPECT_EQ(store->state().jobs.size(), count);

    QUuid otherDirector;
    addOffice(Office::localDriver, &otherDirector);
    EXPECT_EQ(test::awaited(runtime::prepareHeldExternalJob(*store, key, otherDirector, QStringLiteral("Hello"), QStringLiteral("Plan"))),
              std::unexpected(RunFailure::blocked(QStringLiteral("This message already belongs to another agent."))));
    EXPECT_EQ(store->state().jobs.size(), count);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, ChannelTextsOutOfBoundsAreRefusedWithTheirOwnReason)
{
    const QString badKey = QStringLiteral("The message key is not valid.");
    const QString badTitle = QStringLiteral("The message title must be 1 to 120 characters.");
    const QString badPrompt = QStringLiteral("The message must be 1 to 32,000 bytes.");
    // "é" is two bytes in UTF-8; "e" with a combining acute accent is one character of two code units.
    const QString keyOf512 = QStringLiteral("whatsapp:x") + repeatedText(QStringLiteral("é"), 251);
    const QString accented = QStringLiteral("e\u0301");

    struct Case {
        const char* name;
        QString key;
        QString title;
        QString prompt;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"key of 512 bytes", keyOf512, QStringLiteral("T"), QStringLiteral("P"), std::nullopt},
        {"key of 513 bytes", keyOf512 + QStringLiteral("x"), QStringLiteral("T"), QStringLiteral("P"), badKey},
        {"key of another channel", QStringLiteral("mail:1"), QStringLiteral("T"), QStringLiteral("P"), badKey},
        {"key prefix in capitals", QStringLiteral("WhatsApp:1"), QStringLiteral("T"), QStringLiteral("P"), badKey},
        {"title of 120 characters", QStringLiteral("whatsapp:2"), repeatedText(accented, 120), QStringLiteral("P"), std::nullopt},
        {"title of 121 characters", QStringLiteral("whatsapp:3"), repeatedText(QStringLiteral("t"), 121), QStringLiteral("P"), badTitle},
        {"empty title", QStringLiteral("whatsapp:4"), QString(), QStringLiteral("P"), badTitle},
        {"prompt of 32,000 bytes", QStringLiteral("whatsapp:5"), QStringLiteral("T"), repeatedText(QStringLiteral("é"), 16'000), std::nullopt},
        {"prompt of 32,001 bytes", QStringLiteral("whatsapp:6"), QStringLiteral("T"), repeatedText(QStringLiteral("é"), 16'000) + QStringLiteral("p"), badPrompt},
        {"empty prompt", QStringLiteral("whatsapp:7"), QStringLiteral("T"), QString(), badPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype count = store->state().jobs.size();
        const auto result = test::awaited(runtime::prepareHeldExternalJob(*store, c.key, director, c.title, c.prompt));
        if (c.refusal) {
            EXPECT_EQ(result, std::unexpected(RunFailure::blocked(*c.refusal)));
            EXPECT_EQ(store->state().jobs.size(), count);
        } else {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            EXPECT_EQ(job(*result).externalKey, c.key);
        }
    }
}

TEST_F(Enqueue, ChannelMessagesNeedACurrentDirector)
{
    const QUuid archived = addDesk([](Desk& desk) {
        desk.kind = DeskKind::coordinator;
        desk.archived = true;
    });
    const QUuid temporary = addDesk([](Desk& desk) { desk.kind = DeskKind::temporary; });
    QUuid remoteDirector;
    const QUuid remote = addOffice(QStringLiteral("openclaw"), &remoteDirector);
    QUuid annexDirector;
    const QUuid annex = addOffice(Office::localDriver, &annexDirector);

    struct Case {
        const char* name;
        QUuid office;
        QUuid desk;
        bool current;
        void (*setup)(OfficeState&) = nullptr;
    };
    const std::vector<Case> cases = {
        {"the office's director", office, director, true, {}},
        {"another local office's director", annex, annexDirector, true, {}},
        {"a regular agent", office, worker, false, {}},
        {"a temporary agent", office, temporary, false, {}},
        {"an archived director", office, archived, false, {}},
        {"the director of another office", annex, director, false, {}},
        {"the director of a remote office", remote, remoteDirector, false, {}},
        {"an unknown desk", office, QUuid::createUuid(), false, {}},
        {"no company name yet", office, director, false, [](OfficeState& state) { state.preferences->companyName.reset(); }},
        {"set-up asked for again", office, director, false, [](OfficeState& state) { state.onboardingRequired = true; }},
    };
    const OfficeState configured = store->state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setState(configured);
        if (c.setup)
            store->editState(c.setup);
        EXPECT_EQ(runtime::isCurrentDirector(*store, c.office, c.desk), c.current);
        if (c.office != annex || c.desk == annexDirector) {
            const auto result = test::awaited(runtime::prepareHeldExternalJob(*store, QStringLiteral("whatsapp:") + QString::fromLatin1(c.name),
                                                       c.desk, QStringLiteral("Hi"), QStringLiteral("Hello")));
            if (c.current)
                EXPECT_TRUE(result);
            else
                EXPECT_EQ(result, std::unexpected(RunFailure::blocked(noDirector)));
        }
    }
}

TEST_F(Enqueue, AFailedSaveOfAChannelMessageLeavesNoJob)
{
    const OfficeState before = store->state();
    blockWrites();
    const auto result = test::awaited(runtime::prepareHeldExternalJob(*store, QStringLiteral("whatsapp:1"), director, QStringLiteral("Hi"),
                                               QStringLiteral("Hello")));
    ASSERT_FALSE(result);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(result.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(store->state(), before);
}

TEST_F(Enqueue, ReleasingLetsTheJobRunOnce)
{
    const auto id = test::awaited(runtime::prepareHeldExternalJob(*store, QStringLiteral("whatsapp:1"), director, QStringLiteral("Hi"),
                                           QStringLiteral("Hello")));
    ASSERT_TRUE(id);
    ASSERT_TRUE(test::awaited(runtime::releaseHeldExternalJob(*store, *id)));
    EXPECT_EQ(job(*id).externalDeliveryHeld, false);
    EXPECT_EQ(job(*id).activity, kReceivedNote);
    EXPECT_EQ(scheduled, 1);
    EXPECT_EQ(saved(), store->state().jobs);

    // A second confirmation changes, saves and schedules nothing.
    blockWrites();
    const OfficeState released = store->state();
    EXPECT_TRUE(test::awaited(runtime::releaseHeldExternalJob(*store, *id)));
    EXPECT_EQ(store->state(), released);
    EXPECT_FALSE(store->saveIssue());
    EXPECT_EQ(scheduled, 1);
}

TEST_F(Enqueue, ReleasingAStoppedJobKeepsItsText)
{
    const auto id = test::awaited(runtime::prepareHeldExternalJob(*store, QStringLiteral("whatsapp:1"), director, QStringLiteral("Hi"),
                                           QStringLiteral("Hello")));
    ASSERT_TRUE(id);
    store->editTaskStampingCompletion(*id, [](Job& job) {
        job.status = JobStatus::stopped;
        job.activity = QStringLiteral("Stopped by you.");
    });
    ASSERT_TRUE(test::awaited(runtime::releaseHeldExternalJob(*store, *id)));
    EXPECT_EQ(job(*id).externalDeliveryHeld, false);
    EXPECT_EQ(job(*id).activity, QStringLiteral("Stopped by you."));
}

TEST_F(Enqueue, OnlyAChannelJobCanBeReleased)
{
    const QUuid plain = addJob();
    const QUuid foreign = addJob(JobStatus::queued, [](Job& job) {
        job.externalKey = QStringLiteral("mail:1");
        job.externalDeliveryHeld = true;
    });
    for (const QUuid& id : {QUuid::createUuid(), plain, foreign}) {
        EXPECT_EQ(test::awaited(runtime::releaseHeldExternalJob(*store, id)), std::unexpected(RunFailure::blocked(jobGone)));
    }
    EXPECT_EQ(job(foreign).externalDeliveryHeld, true);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, AFailedReleaseHoldsTheJobAgain)
{
    const auto id = test::awaited(runtime::prepareHeldExternalJob(*store, QStringLiteral("whatsapp:1"), director, QStringLiteral("Hi"),
                                           QStringLiteral("Hello")));
    ASSERT_TRUE(id);
    addJob(); // the held job is no longer the last one
    const OfficeState before = store->state();
    blockWrites();
    const auto result = test::awaited(runtime::releaseHeldExternalJob(*store, *id));
    ASSERT_FALSE(result);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(result.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(job(*id).externalDeliveryHeld, true);
    EXPECT_EQ(scheduled, 0);
}

// ---- Moving and editing queued jobs --------------------------------------------------------------

namespace {

const QString badTexts = QStringLiteral("Enter a title and an assignment within the supported length.");
const QString notEditable = QStringLiteral("Only queued local assignments can be edited.");
const QString keepsWorkspace = QStringLiteral(
    "This task already has a project workspace. Create a new assignment to work on another project.");
const QString notLocalProject = QStringLiteral("Select a local project in this office.");

// A queued job of the move tables: its title, priority and position as stored.
struct Queued {
    QString title;
    std::optional<TaskPriority> priority;
    std::optional<double> order;
};

} // namespace

TEST_F(Enqueue, MovingRenumbersTheOfficeQueueAndTakesTheNeighboursPriority)
{
    using enum TaskPriority;
    struct Case {
        const char* name;
        QList<Queued> queue; // in document order
        QString moved;
        bool earlier;
        QStringList order;  // the office queue afterwards
        QList<std::optional<TaskPriority>> priorities; // in that order
    };
    const Case cases[] = {
        {"later by one", {{"A", {}, {}}, {"B", {}, {}}, {"C", {}, {}}}, "A", false, {"B", "A", "C"}, {{}, normal, {}}},
        {"earlier by one", {{"A", {}, {}}, {"B", {}, {}}, {"C", {}, {}}}, "C", true, {"A", "C", "B"}, {{}, normal, {}}},
        {"across a priority boundary the moved job takes the neighbour's priority",
         {{"H", high, {}}, {"N", normal, {}}, {"L", low, {}}}, "N", true, {"N", "H", "L"}, {high, high, low}},
        {"a neighbour without a priority gives normal",
         {{"X", {}, {}}, {"U", urgent, {}}}, "U", false, {"X", "U"}, {{}, normal}},
        {"the queue is the sorted one, not the document's",
         {{"A", {}, 2}, {"B", {}, 0}, {"C", {}, 1}}, "A", true, {"B", "A", "C"}, {{}, normal, {}}},
        {"positioned jobs stand before unpositioned ones",
         {{"A", {}, {}}, {"B", {}, 3}}, "A", true, {"A", "B"}, {normal, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        QMap<QString, QUuid> ids;
        for (const Queued& queued : c.queue) {
            ids[queued.title] = addJob(JobStatus::queued, [&](Job& job) {
                job.title = queued.title;
                job.priority = queued.priority;
                job.queueOrder = queued.order;
            });
        }
        // Neither a job of the office that left the queue nor another office's queue takes part.
        const QUuid finished = addJob(JobStatus::done, [](Job& job) { job.queueOrder = 7; });
        const QUuid elsewhere = test::addJobTo(*store, worker, addOffice(Office::localDriver), JobStatus::queued,
                                         [](Job& job) { job.queueOrder = 9; });

        runtime::moveQueuedJob(*store, ids[c.moved], c.earlier);

        for (qsizetype position = 0; position < c.order.size(); ++position) {
            SCOPED_TRACE(c.order[position].toStdString());
            const Job& moved = job(ids[c.order[position]]);
            EXPECT_EQ(moved.queueOrder, double(position));
            EXPECT_EQ(moved.priority, c.priorities[position]);
        }
        EXPECT_EQ(job(finished).queueOrder, 7);
        EXPECT_EQ(job(elsewhere).queueOrder, 9);
    }
    EXPECT_EQ(saved(), store->state().jobs);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, MovesThatCannotBeMadeWriteNothing)
{
    const QUuid first = addJob(JobStatus::queued, [](Job& job) { job.priority = TaskPriority::high; });
    const QUuid last = addJob();
    const QUuid running = addJob(JobStatus::running);
    const QUuid done = addJob(JobStatus::done);
    const struct {
        const char* name;
        QUuid id;
        bool earlier;
    } cases[] = {
        {"the first earlier", first, true},
        {"the last later", last, false},
        {"a running job", running, true},
        {"a finished job", done, false},
        {"no such job", QUuid::createUuid(), true},
    };
    const OfficeState before = store->state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runtime::moveQueuedJob(*store, c.id, c.earlier);
        EXPECT_EQ(store->state(), before);
    }

    // A failed save leaves the queue as it was, and nothing is thrown.
    blockWrites();
    runtime::moveQueuedJob(*store, last, true);
    store->flushPendingSave(); // the write ends, and takes the move back
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, EditingAQueuedJobStoresTheTextsAsTyped)
{
    const QString accented = QStringLiteral("e\u0301"); // one character of two code units
    const QUuid atlas = addProject(office);
    const QUuid zephyr = addProject(office);
    const QUuid result = QUuid::createUuid();
    const struct {
        const char* name;
        QString title;
        QString prompt;
        std::optional<QUuid> projectBefore;
        std::optional<QUuid> project;
        bool keepsResult;
    } cases[] = {
        {"surrounding spaces stay", QStringLiteral("  Launch plan \n"), QStringLiteral("\tWrite it. "), {}, {}, true},
        {"a title of 200 characters", repeatedText(QStringLiteral("t"), 200), QStringLiteral("Go"), {}, {}, true},
        {"200 characters of two code units each", repeatedText(accented, 200), QStringLiteral("Go"), {}, {}, true},
        {"instructions of 120,000 characters", QStringLiteral("Title"), repeatedText(QStringLiteral("p"), 120'000), {}, {},
         true},
        {"the same project keeps the result", QStringLiteral("T"), QStringLiteral("P"), atlas, atlas, true},
        {"another project drops the result", QStringLiteral("T"), QStringLiteral("P"), atlas, zephyr, false},
        {"no project any more drops the result", QStringLiteral("T"), QStringLiteral("P"), atlas, {}, false},
    };
    int schedules = scheduled;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addJob(JobStatus::queued, [&](Job& job) {
            job.projectID = c.projectBefore;
            job.resultID = result;
            job.queueOrder = 4;
        });

        ASSERT_TRUE(test::awaited(runtime::editQueuedJob(*store, id, c.title, c.prompt, TaskPriority::urgent, c.project)));

        EXPECT_EQ(job(id).title, c.title);
        EXPECT_EQ(job(id).prompt, c.prompt);
        EXPECT_EQ(job(id).priority, TaskPriority::urgent);
        EXPECT_EQ(job(id).projectID, c.project);
        EXPECT_EQ(job(id).resultID, c.keepsResult ? std::optional(result) : std::nullopt);
        EXPECT_EQ(job(id).queueOrder, 4);
        EXPECT_EQ(scheduled, ++schedules);
    }
    EXPECT_EQ(saved(), store->state().jobs);
}

TEST_F(Enqueue, EditRefusalsChangeNothing)
{
    const QUuid atlas = addProject(office);
    const QUuid archived = addProject(office, [](OfficeProject& p) { p.archived = true; });
    const QUuid remote = addProject(office, [](OfficeProject& p) { p.remoteOfficeID = QUuid::createUuid(); });
    const QUuid annexProject = addProject(addOffice(Office::localDriver));
    TaskWorkspace workspace;
    workspace.jobID = QUuid::createUuid();
    const QString title = QStringLiteral("Launch plan");
    const QString prompt = QStringLiteral("Write the plan.");
    struct Case {
        const char* name;
        std::function<void(Job&)> arrange;
        QString title;
        QString prompt;
        std::optional<QUuid> project;
        QString refusal;
    };
    const QList<Case> cases{
        {"a title of 201 characters", {}, repeatedText(QStringLiteral("t"), 201), prompt, {}, badTexts},
        {"199 characters and two spaces count untrimmed", {}, repeatedText(QStringLiteral("t"), 199) + QStringLiteral("  "),
         prompt, {}, badTexts},
        {"a title of spaces and line breaks", {}, QStringLiteral(" \n\t "), prompt, {}, badTexts},
        {"blank instructions", {}, title, QStringLiteral("\n \n"), {}, badTexts},
        {"instructions of 120,001 characters", {}, title, repeatedText(QStringLiteral("p"), 120'001), {}, badTexts},
        {"a running job", [](Job& job) { job.status = JobStatus::running; }, title, prompt, {}, notEditable},
        {"a job handed to another office", [](Job& job) { job.targetOfficeID = QUuid::createUuid(); }, title, prompt,
         {}, notEditable},
        {"another project for a job with a workspace", [&](Job& job) { job.workspace = workspace; }, title, prompt,
         atlas, keepsWorkspace},
        {"no project for a continuation of a workspace",
         [&](Job& job) {
             job.projectID = atlas;
             job.workspaceSourceJobID = QUuid::createUuid();
         },
         title, prompt, {}, keepsWorkspace},
        {"keeping a project that was archived since", [&](Job& job) { job.projectID = archived; }, title, prompt,
         archived, notLocalProject},
        {"a remote project", {}, title, prompt, remote, notLocalProject},
        {"another office's project", {}, title, prompt, annexProject, notLocalProject},
        {"no such project", {}, title, prompt, QUuid::createUuid(), notLocalProject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = addJob(JobStatus::queued, [&](Job& job) {
            job.title = QStringLiteral("Before");
            if (c.arrange)
                c.arrange(job);
        });
        const OfficeState before = store->state();

        const Expected<void> edited = test::awaited(runtime::editQueuedJob(*store, id, c.title, c.prompt, TaskPriority::high, c.project));

        EXPECT_EQ(edited, std::unexpected(RunFailure::blocked(c.refusal)));
        EXPECT_EQ(store->state(), before);
    }
    EXPECT_EQ(test::awaited(runtime::editQueuedJob(*store, QUuid::createUuid(), title, prompt, TaskPriority::high, std::nullopt)),
              std::unexpected(RunFailure::blocked(notEditable)));
    EXPECT_EQ(scheduled, 0);
}

TEST_F(Enqueue, AnEditThatCannotBeSavedReportsTheStoresIssueAndDoesNotSchedule)
{
    const QUuid id = addJob();
    const OfficeState before = store->state();
    blockWrites();

    const Expected<void> edited =
        test::awaited(runtime::editQueuedJob(*store, id, QStringLiteral("New"), QStringLiteral("Prompt"), TaskPriority::low, std::nullopt));

    ASSERT_FALSE(edited);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(edited.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(scheduled, 0);
}

} // namespace lnh
