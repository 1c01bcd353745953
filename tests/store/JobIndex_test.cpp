#include "StoreFixture.h"
#include "store/JobChanges.h"

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

QList<QUuid> ids(const OfficeStore::JobsView& jobs)
{
    QList<QUuid> ids;
    for (const Job& job : jobs)
        ids.append(job.id);
    return ids;
}

// What the store's index must answer, read from the document by walking every job.
struct Walked {
    QList<QUuid> open;
    bool awaitingRemoteResults = false;
    QMap<QUuid, Date> newestByDesk;

    explicit Walked(const OfficeState& state)
    {
        for (const Job& job : state.jobs) {
            if (isOpen(job.status))
                open.append(job.id);
            awaitingRemoteResults = awaitingRemoteResults || job.remoteRecoveryPending == true;
            newestByDesk[job.deskID] = std::max(newestByDesk.value(job.deskID, Date::distantPast()), job.created);
        }
    }
};

// Every answer of the index against the walk of the document as it is now; an empty text when
// they agree.
std::string disagreement(const OfficeStore& store)
{
    const OfficeState& state = store.state();
    const Walked walked(state);
    if (ids(store.openJobs()) != walked.open)
        return "open jobs";
    for (const Job& job : store.openJobs()) {
        if (&job < state.jobs.constData() || &job >= state.jobs.constData() + state.jobs.size())
            return "an open job outside the document";
    }
    if (store.hasActiveJobs() != walked.awaitingRemoteResults)
        return "remote results awaited";
    for (const Job& job : state.jobs) {
        const Job* found = store.job(job.id);
        if (found != state.job(job.id))
            return "the job " + job.title.toStdString();
    }
    for (const Desk& desk : state.desks) {
        if (store.newestJobCreated(desk.id) != walked.newestByDesk.value(desk.id, Date::distantPast()))
            return "the newest job of " + desk.name.toStdString();
    }
    return {};
}

} // namespace

using JobIndex = test::StoreTest;

// The index is read before and after every kind of change the document sees, and by observers
// while they are told of it (inside editTaskStampingCompletion, between the change and its
// completion time), and must always agree with a walk over the jobs.
TEST_F(JobIndex, AgreesWithTheDocumentThroughEveryKindOfChange)
{
    std::vector<std::string> heard;
    QObject::connect(store.get(), &OfficeStore::changed, store.get(), [&](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            if (std::string issue = disagreement(*store); !issue.empty())
                heard.push_back(issue);
    });
    const auto titled = [](const char* title) { return [title](Job& job) { job.title = QString::fromLatin1(title); }; };
    const QUuid first = addJob(JobStatus::done, titled("first"));
    const QUuid queued = addJob(JobStatus::queued, titled("queued"));
    const QUuid running = addJob(JobStatus::running, titled("running"));
    const QUuid other = addJob(JobStatus::queued, titled("other"));
    const QUuid remote = addJob(JobStatus::stopped, titled("remote"));

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a running job streams text", [&] { store->editTaskStampingCompletion(running, [](Job& job) { job.text += u"more"_s; }); }},
        {"a queued job finishes", [&] { store->editTaskStampingCompletion(queued, [](Job& job) { job.status = JobStatus::done; }); }},
        {"a queued job is blocked", [&] { store->editTaskStampingCompletion(other, [](Job& job) { jobs::block(job, u"Waiting"_s); }); }},
        {"a blocked job is retried", [&] { store->editTaskStampingCompletion(other, [](Job& job) { job.status = JobStatus::queued; }); }},
        {"a finished job runs again", [&] { store->editTaskStampingCompletion(first, [](Job& job) { job.status = JobStatus::running; }); }},
        {"a stopped job checks its remote result", [&] { store->editTaskStampingCompletion(remote, jobs::recheckRemoteResult); }},
        {"the check ends", [&] { store->editTaskStampingCompletion(remote, jobs::recoveryEnded); }},
        {"a job moves to the director", [&] { store->editTaskStampingCompletion(other, [&](Job& job) { job.deskID = director; }); }},
        {"a job is dated later", [&] { store->editTaskStampingCompletion(running, [](Job& job) { job.created = Date::now().addingSeconds(60); }); }},
        {"a queued job is added", [&] { addJob(JobStatus::queued, titled("added")); }},
        {"a job is put first", [&] {
             Job job;
             job.deskID = worker;
             job.officeID = office;
             job.title = u"put first"_s;
             store->editState([&](OfficeState& state) { state.jobs.prepend(job); });
         }},
        {"the first job is removed", [&] { store->editState([](OfficeState& state) { state.jobs.removeFirst(); }); }},
        {"an update adds a job as well", [&] {
             store->editTaskStampingCompletion(running, [&](Job& job) {
                 job.status = JobStatus::approval;
                 addJob(JobStatus::running, titled("added inside"));
             });
         }},
        {"the document is replaced, in another order", [&] {
             OfficeState next = store->state();
             std::reverse(next.jobs.begin(), next.jobs.end());
             store->setState(next);
         }},
        {"an unknown job is updated", [&] { store->editTaskStampingCompletion(newID(), [](Job& job) { job.status = JobStatus::queued; }); }},
    };
    for (const auto& [name, change] : changes) {
        ASSERT_EQ(disagreement(*store), "") << "before: " << name;
        change();
        EXPECT_EQ(disagreement(*store), "") << "after: " << name;
    }
    EXPECT_TRUE(heard.empty()) << heard.front();
}

// Inside an edit the document is half changed and its revision not yet counted: lookups there see
// the document as the edit has made it so far.
TEST_F(JobIndex, ReadsInsideAnEditSeeTheEditedDocument)
{
    const QUuid kept = addJob(JobStatus::queued);
    const QUuid removed = addJob(JobStatus::running);
    ASSERT_EQ(store->openJobs().size(), 2);
    ASSERT_TRUE(store->job(removed));

    Job added;
    added.deskID = worker;
    added.officeID = office;
    added.created = Date::now().addingSeconds(3600);
    store->editState([&](OfficeState& state) {
        state.jobs.removeIf([&](const Job& job) { return job.id == removed; });
        state.jobs.prepend(added);
        EXPECT_EQ(ids(store->openJobs()), (QList<QUuid>{added.id, kept}));
        EXPECT_FALSE(store->job(removed));
        ASSERT_TRUE(store->job(kept));
        EXPECT_EQ(store->job(kept)->id, kept);
        EXPECT_EQ(store->newestJobCreated(worker), added.created);
    });
    store->editTaskStampingCompletion(kept, [&](Job& job) {
        job.status = JobStatus::done;
        EXPECT_EQ(ids(store->openJobs()), QList<QUuid>{added.id});
    });
    EXPECT_EQ(ids(store->openJobs()), QList<QUuid>{added.id});
    EXPECT_EQ(store->job(kept)->status, JobStatus::done);
}

// What a view learns of each kind of change since the revision it last showed: the jobs whose live
// fields alone changed, or that it must rebuild.
TEST_F(JobIndex, TellsWhatChangedSinceARevision)
{
    const QUuid running = addJob(JobStatus::running);
    const QUuid queued = addJob(JobStatus::queued);
    struct Case {
        const char* name;
        std::function<void()> change;
        QSet<QUuid> jobs;
        bool membership;
    };
    const Case cases[] = {
        {"a streamed piece of text", [&] { store->editTaskStampingCompletion(running, [](Job& job) { jobs::appendText(job, u"more"_s); }); },
         {running}, false},
        {"a run step and an activity line",
         [&] {
             store->editTaskStampingCompletion(running, [](Job& job) { job.activity = u"Reading the files."_s; });
             store->editTaskStampingCompletion(queued, [](Job& job) { job.runSteps = QList<RunStep>{}; });
         },
         {running, queued}, false},
        {"a status change", [&] { store->editTaskStampingCompletion(queued, [](Job& job) { job.status = JobStatus::done; }); }, {}, true},
        {"a new title", [&] { store->editTaskStampingCompletion(running, [](Job& job) { job.title = u"Renamed"_s; }); }, {}, true},
        {"streamed text, then a new task",
         [&] {
             store->editTaskStampingCompletion(running, [](Job& job) { jobs::appendText(job, u"more"_s); });
             addJob(JobStatus::queued);
         },
         {}, true},
        {"an edit inside another edit",
         [&] {
             store->editTaskStampingCompletion(running, [&](Job& job) {
                 job.text += u"outer"_s;
                 store->editTaskStampingCompletion(queued, [](Job& inner) { inner.text += u"inner"_s; });
             });
         },
         {}, true},
        {"a non-job part of the document", [&] { store->editState([](OfficeState& state) { state.activity.reset(); }); },
         {}, true},
        {"the whole document", [&] { store->setState(store->state()); }, {}, true},
    };
    for (const Case& tested : cases) {
        const quint64 before = store->revision();
        tested.change();
        const OfficeStore::Changes changes = store->changesSince(before);
        EXPECT_EQ(changes.membership, tested.membership) << tested.name;
        EXPECT_EQ(changes.jobs, tested.jobs) << tested.name;
        EXPECT_TRUE(store->changesSince(store->revision()).none()) << tested.name;
    }

    // A revision from before the record's start, or before the last wider change, is everything.
    const quint64 start = store->revision();
    for (qsizetype piece = 0; piece <= 300; ++piece)
        store->editTaskStampingCompletion(running, [](Job& job) { job.text += u"."_s; });
    EXPECT_TRUE(store->changesSince(start).membership);
    EXPECT_EQ(store->changesSince(store->revision() - 3).jobs, QSet<QUuid>{running});
    EXPECT_TRUE(store->changesSince(0).membership);
}

} // namespace lnh
