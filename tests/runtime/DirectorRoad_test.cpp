// The managing director end to end: its plan (answered by the scripted Claude Code stand-in) hires
// two named colleagues and assigns each a task, the colleagues' runs end, and one consolidated
// report follows; a plan that breaks the staffing rules is corrected at most twice; a plan past the
// office's round limit is refused.

#include "accounts/Providers.h"
#include "accounts/AccountStatus.h"
#include "engines/AgentEngine.h"
#include "engines/ClaudeTestSupport.h"
#include "engines/EngineRun.h"
#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "support/EventLoop.h"
#include "support/OfficeRoad.h"
#include "support/Tasks.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

// The colleagues' engine: answers with a line naming the agent once the test opens its gate.
class ColleagueEngine : public AgentEngine {
public:
    explicit ColleagueEngine(std::shared_ptr<bool> open) : open_(std::move(open)) {}
    EngineInfo info() const override
    {
        EngineInfo info;
        info.id = u"fake-1"_s;
        info.label = u"Colleague engine"_s;
        return info;
    }
    QStringList excludedEnvironment() const override { return {}; }
    QMap<QString, QString> environmentOverrides() const override { return {}; }
    QStringList startupArguments() const override { return {}; }
    QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const override
    {
        const auto open = open_;
        while (!*open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        run->report(EngineEvent{EngineEvent::Text{request.desk.name + u" found it."_s}});
    }
    QCoro::Task<bool> checkLogin(QString) const override { co_return true; }
    QCoro::Task<QList<AvailableModel>> availableModels(QString) const override
    {
        AvailableModel model;
        model.id = u"fake-model"_s;
        model.name = u"Fake model"_s;
        QList<AvailableModel> catalogue;
        catalogue << model;
        co_return catalogue;
    }

private:
    std::shared_ptr<bool> open_;
};

QJsonObject hire(const QString& key, const QString& name)
{
    return QJsonObject{{u"key"_s, key},          {u"name"_s, name},           {u"provider"_s, u"fake-1"_s},
                       {u"role"_s, u"Researcher"_s}, {u"access"_s, u"review"_s}, {u"temporary"_s, false},
                       {u"department"_s, u"research"_s}, {u"model"_s, u"fake-model"_s},
                       {u"modelReason"_s, u"Suits research."_s}};
}

QJsonObject assignment(const QString& key, const QString& target, const QString& workKind)
{
    return QJsonObject{{u"key"_s, key},
                       {u"target"_s, target},
                       {u"title"_s, QString(u"Survey "_s + key)},
                       {u"prompt"_s, u"Survey the field."_s},
                       {u"after"_s, u""_s},
                       {u"workKind"_s, workKind},
                       {u"staffingReason"_s, u"A researcher with free time."_s}};
}

QString plan(const QString& message, const QJsonArray& hires, const QJsonArray& assignments)
{
    return test::compactJson(test::directorPlan(message, hires, assignments));
}

class DirectorRoad : public test::OfficeRoad {
protected:
    DirectorRoad()
    {
        openOffice({.claude = true});
        employ(director, addStandInClaude(claude).id);
        store->registry.engines << std::make_shared<ColleagueEngine>(open);
        accounts::setExecutable(*store, u"/bin/true"_s, u"fake-1"_s);
        accounts::status(*store).login.edit([](auto& login) { login.insert(u"fake-1"_s, AccountStatus::LoginBadge::signedIn); });
        AvailableModel model;
        model.id = u"fake-model"_s;
        accounts::status(*store).modelCatalogs.edit([&](auto& catalogs) { catalogs.insert(u"fake-1"_s, QList<AvailableModel>{model}); });
        EXPECT_TRUE(test::awaited(store->saveNow()));
    }

    // The director answers every run with this reply.
    void answer(const QString& reply) const { claude.script(test::answering(reply), test::FakeClaude::signedIn()); }

    QList<Job> childrenOf(const QUuid& parent) const
    {
        return jobsWhere([&](const Job& job) { return job.parentID == parent; });
    }

    // Sends the director a message and waits for its task to end; null when it did not.
    const Job* ranMessage(const QString& title, const QString& prompt)
    {
        const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, title, prompt));
        if (!message || !ends(*message))
            return nullptr;
        return store->job(*message);
    }

    int directorRuns() const { return int(claude.userMessages().size()); }

    test::FakeClaude claude;
    std::shared_ptr<bool> open = std::make_shared<bool>(false);
};

TEST_F(DirectorRoad, HiresTwoColleaguesAndReportsOnce)
{
    answer(plan(u"Ada and Ben will look into it."_s, QJsonArray{hire(u"ada"_s, u"Ada"_s), hire(u"ben"_s, u"Ben"_s)},
                QJsonArray{assignment(u"a1"_s, u"hire:ada"_s, u"research"_s),
                           assignment(u"a2"_s, u"hire:ben"_s, u"research"_s)}));
    const std::optional<QUuid> message = test::awaited(runtime::enqueue(*store, director, u"Research"_s, u"Find out what is known."_s));
    ASSERT_TRUE(message);
    ASSERT_TRUE(ends(*message));
    EXPECT_EQ(store->job(*message)->status, JobStatus::done);
    EXPECT_EQ(store->job(*message)->text, u"Ada and Ben will look into it."_s);

    QStringList names;
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && desk.kind != DeskKind::coordinator)
            names << desk.name;
    }
    EXPECT_EQ(names, (QStringList{u"Ada"_s, u"Ben"_s}));
    const QList<Job> assigned = childrenOf(*message);
    ASSERT_EQ(assigned.size(), 2);

    // The director's report waits for the last colleague, then comes once.
    answer(plan(u"Both colleagues reported."_s, {}, {}));
    *open = true;
    ASSERT_TRUE(ends(assigned[0].id));
    ASSERT_TRUE(ends(assigned[1].id));
    for (const Job& child : childrenOf(*message)) {
        if (child.routed == true) {
            EXPECT_EQ(child.status, JobStatus::done);
            EXPECT_TRUE(child.text.endsWith(u" found it."_s));
        }
    }
    QList<Job> reports;
    ASSERT_TRUE(test::waitUntil([&] {
        reports = jobsWhere([&](const Job& job) { return job.reportRound && job.deskID == director; });
        return reports.size() == 1 && ended(reports.first().id);
    }, test::kGenerousWaitMs));
    EXPECT_EQ(reports.first().reportRound, 1);
    EXPECT_EQ(store->job(reports.first().id)->status, JobStatus::done);
    EXPECT_EQ(store->job(reports.first().id)->text, u"Both colleagues reported."_s);
    test::spin(200);
    qsizetype reportCount = 0;
    for (const Job& job : store->state().jobs)
        reportCount += job.reportRound.has_value();
    EXPECT_EQ(reportCount, 1);
}

TEST_F(DirectorRoad, AStaffingRefusalIsCorrectedAtMostTwice)
{
    // A researcher given design work: the staffing rules refuse the plan every time.
    answer(plan(u"Ada will design it."_s, QJsonArray{hire(u"ada"_s, u"Ada"_s)},
                QJsonArray{assignment(u"a1"_s, u"hire:ada"_s, u"design"_s)}));
    const Job* job = ranMessage(u"Design"_s, u"Design the logo."_s);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->status, JobStatus::blocked);
    // The owner is told which assignment the last plan could not staff, and why.
    EXPECT_EQ(job->activity, u"The managing director could not resolve the staffing plan after two corrections. No "
                             u"assignments from that plan were dispatched. The assignment “Survey a1” for Ada was refused "
                             u"because Ada belongs to Research & Development and is not suited to Design work."_s);
    EXPECT_EQ(job->staffingRepairs, 2);
    EXPECT_EQ(directorRuns(), 3);
    EXPECT_TRUE(childrenOf(job->id).isEmpty());
    EXPECT_EQ(store->state().desks.size(), 1); // nobody was hired
}

TEST_F(DirectorRoad, ARefusedHireIsNamedToTheOwner)
{
    QJsonObject unlisted = hire(u"ada"_s, u"Ada"_s);
    unlisted.insert(u"model"_s, u"retired-model"_s);
    answer(plan(u"Ada will look into it."_s, QJsonArray{unlisted},
                QJsonArray{assignment(u"a1"_s, u"hire:ada"_s, u"research"_s)}));
    const Job* job = ranMessage(u"Research"_s, u"Find out what is known."_s);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->status, JobStatus::blocked);
    EXPECT_EQ(job->activity, u"The plan was not carried out: hiring Ada was refused because the selected model is not "
                             u"in this subscription’s verified catalogue. Refresh accounts and choose a listed model."_s);
    EXPECT_EQ(directorRuns(), 1); // not a staffing refusal: the director is not asked again
    EXPECT_TRUE(childrenOf(job->id).isEmpty());
    EXPECT_EQ(store->state().desks.size(), 1);
}

TEST_F(DirectorRoad, APlanPastTheRoundLimitIsRefused)
{
    answer(plan(u"One more round."_s, {}, QJsonArray{assignment(u"a1"_s, director.toString(QUuid::WithoutBraces), u"research"_s)}));
    Job late;
    late.deskID = director;
    late.officeID = office;
    late.title = u"Report"_s;
    late.prompt = u"Consolidate."_s;
    late.reportRound = 3;
    store->editState([&](OfficeState& document) { document.jobs.append(late); });
    store->schedule();
    ASSERT_TRUE(ends(late.id));
    EXPECT_EQ(store->job(late.id)->status, JobStatus::blocked);
    EXPECT_EQ(store->job(late.id)->activity, u"The round limit has been reached. Send a new message to continue."_s);
    EXPECT_TRUE(childrenOf(late.id).isEmpty());
}

} // namespace
} // namespace lnh
