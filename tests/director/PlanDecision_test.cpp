#include "director/PlanDecision.h"

#include "support/Documents.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh::plan_decision_test {

using namespace Qt::StringLiterals;

namespace {

const QString kDecisionPrefix = u"The orchestrator could not execute the plan. "_s;
const QString kWhy = u"Needs deeper reasoning for architecture work."_s;

AvailableModel decisionModel(const QString& id)
{
    AvailableModel m;
    m.id = id;
    m.name = id;
    m.efforts = {AvailableModelEffort{u"high"_s, u""_s}};
    m.defaultEffort = u"high"_s;
    m.isDefault = true;
    return m;
}

QString decisionRef(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// An office document with no store around it: a local office, its director, Dana (research, on
// "claude") and the director's running job. The accounts are the grounds' business: "claude" is
// signed in, "codex" (which the owner calls "Work laptop") is signed in, "gemini" is served but
// signed out, and no engine serves "grok".
struct Home {
    OfficeState state;
    QUuid officeID;
    QUuid director;
    QUuid dana;
    Job routing;
    Date now = Date::fromUnixSeconds(1'800'000'000);

    Home()
    {
        Office office;
        office.name = u"Home"_s;
        office.driver = Office::localDriver;
        officeID = office.id;
        state.offices << office;

        director = test::addDeskTo(state, officeID, u"Morgan"_s, [](Desk& d) { d.kind = DeskKind::coordinator; });
        dana = test::addDeskTo(state, officeID, u"Dana"_s, [](Desk& d) {
            d.model = u"sonnet"_s;
            d.role = u"Research"_s;
        });
        routing = test::addJobTo(state, director, officeID, [](Job& j) { j.status = JobStatus::running; });
    }

    PlanGrounds grounds() const
    {
        return PlanGrounds{state,
                           {u"claude"_s, u"codex"_s},
                           {{u"claude"_s, u"Claude"_s}, {u"codex"_s, u"Work laptop"_s}, {u"gemini"_s, u"Gemini"_s}},
                           {{u"claude"_s, {decisionModel(u"sonnet"_s), decisionModel(u"opus"_s)}},
                            {u"codex"_s, {decisionModel(u"gpt-5"_s)}},
                            {u"gemini"_s, {decisionModel(u"flash"_s)}}},
                           now};
    }
};

RoutingDecision::Management change(const QUuid& target, const QString& action)
{
    RoutingDecision::Management m;
    m.target = decisionRef(target);
    m.action = action;
    return m;
}

RoutingDecision::Management toModel(const QUuid& target, const QString& action, const QString& provider,
                                    const QString& modelID)
{
    RoutingDecision::Management m = change(target, action);
    if (action == u"set_account"_s)
        m.provider = provider;
    m.model = modelID;
    m.modelReason = kWhy;
    return m;
}

RoutingDecision::Hire decisionHire(const QString& name, const QString& provider)
{
    RoutingDecision::Hire h;
    h.key = u"new"_s;
    h.name = name;
    h.provider = provider;
    h.role = u"Writes the backend code"_s;
    h.model = u"sonnet"_s;
    return h;
}

RoutingDecision::Assignment work(const QString& target)
{
    RoutingDecision::Assignment a;
    a.key = u"a"_s;
    a.target = target;
    a.title = u"Survey the market"_s;
    a.prompt = u"Find the three largest competitors."_s;
    a.workKind = StaffingWorkKind::general;
    a.staffingReason = u"Free this week."_s;
    return a;
}

AgentModelConfiguration configuration(const QString& modelID)
{
    return AgentModelConfiguration{modelID, u"high"_s, kWhy};
}

} // namespace

// What an accepted plan changes of one existing colleague: only the members its action sets, so
// that writing the change leaves everything else of the colleague as it was.
TEST(PlanDecision, EachActionChangesOnlyItsOwnMembers)
{
    struct Case {
        const char* name;
        RoutingDecision::Management (*entry)(const Home&) = nullptr;
        ColleagueChange (*expected)(const Home&) = nullptr;
        QString feed;
    };
    const Case cases[] = {
        {"rename",
         [](const Home& o) {
             RoutingDecision::Management m = change(o.dana, u"rename"_s);
             m.name = u" Robin "_s;
             return m;
         },
         [](const Home& o) { return ColleagueChange{o.dana, u"Robin"_s}; },
         u"Dana → Robin | Named by the managing director. Role and history preserved."_s},
        {"pause", [](const Home& o) { return change(o.dana, u"pause"_s); },
         [](const Home& o) { return ColleagueChange{o.dana, {}, true, false}; },
         u"Dana · Paused | Managed by the orchestrator."_s},
        {"resume", [](const Home& o) { return change(o.dana, u"resume"_s); },
         [](const Home& o) { return ColleagueChange{o.dana, {}, false, false}; },
         u"Dana · Resumed | Managed by the orchestrator."_s},
        {"archive", [](const Home& o) { return change(o.dana, u"archive"_s); },
         [](const Home& o) { return ColleagueChange{o.dana, {}, false, true}; },
         u"Dana · Archived | Managed by the orchestrator."_s},
        {"model on the same account",
         [](const Home& o) { return toModel(o.dana, u"set_model"_s, {}, u"opus"_s); },
         [](const Home& o) { return ColleagueChange{o.dana, {}, {}, {}, configuration(u"opus"_s)}; },
         u"Dana · Model updated | opus · " + kWhy + u" Saved conversation and permissions preserved."_s},
        // Staying on the same account keeps the colleague's sessions.
        {"account it already has",
         [](const Home& o) { return toModel(o.dana, u"set_account"_s, u"claude"_s, u"opus"_s); },
         [](const Home& o) { return ColleagueChange{o.dana, {}, {}, {}, configuration(u"opus"_s)}; },
         u"Dana · Account and model updated | Claude · opus · " + kWhy
             + u" Saved conversation and permissions preserved."_s},
        // The account's name is the owner's, as the grounds give it.
        {"another account",
         [](const Home& o) { return toModel(o.dana, u"set_account"_s, u"codex"_s, u"gpt-5"_s); },
         [](const Home& o) {
             return ColleagueChange{o.dana, {}, {}, {}, configuration(u"gpt-5"_s), u"codex"_s};
         },
         u"Dana · Account and model updated | Work laptop · gpt-5 · " + kWhy
             + u" Saved conversation and permissions preserved. A fresh provider session will start for the next task."_s},
    };
    for (const Case& c : cases) {
        const Home o;
        RoutingDecision plan;
        plan.message = u"Done."_s;
        plan.management << c.entry(o);

        const auto decided = director::decidePlan(o.grounds(), plan, o.routing);
        ASSERT_TRUE(decided.has_value()) << c.name << ": " << decided.error().message().toStdString();
        ASSERT_TRUE(decided->has_value()) << c.name;
        const PlanEffects& effects = **decided;
        EXPECT_EQ(effects.changes, QList<ColleagueChange>{c.expected(o)}) << c.name;
        ASSERT_EQ(effects.feed.size(), 1) << c.name;
        EXPECT_EQ(effects.feed[0].title + u" | "_s + effects.feed[0].detail, c.feed) << c.name;
    }
}

// A hire on an account whose tool lists no models and picks its own has no model to name: the
// feed line then leaves that piece out instead of an empty place between two dots.
TEST(PlanDecision, AHireFeedLineLeavesOutAModelItDoesNotKnow)
{
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        const Home o;
        PlanGrounds grounds = o.grounds();
        grounds.toolDefaultModels.insert(u"claude"_s);
        if (!listed)
            grounds.modelCatalogs.remove(u"claude"_s);
        RoutingDecision plan;
        plan.message = u"Done."_s;
        RoutingDecision::Hire h = decisionHire(u"Alex"_s, u"claude"_s);
        h.model.reset();
        h.role = u"Research lead"_s;
        plan.hires << h;
        const auto decided = director::decidePlan(grounds, plan, o.routing);
        ASSERT_TRUE(decided.has_value()) << decided.error().message().toStdString();
        ASSERT_TRUE(decided->has_value());
        ASSERT_FALSE((**decided).feed.isEmpty());
        EXPECT_EQ((**decided).feed[0].detail.section(u'\n', 0, 0),
                  listed ? u"Claude · sonnet · Research lead"_s : u"Claude · Research lead"_s);
    }
}

// Whether an account may be used is read from the grounds alone: its engine (the label the owner
// sees) and its sign-in.
TEST(PlanDecision, AccountsAreJudgedByTheGrounds)
{
    const QString modelChangeInvalid =
        kDecisionPrefix + u"An explicit agent model change needs a listed model on a signed-in subscription."_s;
    const QString accountChangeInvalid =
        kDecisionPrefix
        + u"An account change needs a signed-in destination, an explicit verified model and an ongoing role-based explanation."_s;
    const QString hireInvalid = kDecisionPrefix + u"A hire is invalid or the name is already taken."_s;
    struct Case {
        const char* name;
        void (*build)(Home&, RoutingDecision&) = nullptr;
        std::optional<QString> refusal; // accepted when unset
    };
    const Case cases[] = {
        {"model change on a signed-out account",
         [](Home& o, RoutingDecision& p) {
             o.state.desk(o.dana)->provider = u"gemini"_s;
             p.management << toModel(o.dana, u"set_model"_s, {}, u"flash"_s);
         },
         modelChangeInvalid},
        {"move to a signed-out account",
         [](Home& o, RoutingDecision& p) { p.management << toModel(o.dana, u"set_account"_s, u"gemini"_s, u"flash"_s); },
         accountChangeInvalid},
        {"move to an account no engine serves",
         [](Home& o, RoutingDecision& p) { p.management << toModel(o.dana, u"set_account"_s, u"grok"_s, u"grok-4"_s); },
         accountChangeInvalid},
        {"hire on an account no engine serves",
         [](Home&, RoutingDecision& p) { p.hires << decisionHire(u"Alex"_s, u"grok"_s); }, hireInvalid},
        // A signed-out account's catalogue may be stale: the owner's default model for it is kept
        // although the catalogue does not list it.
        {"hire on a signed-out account",
         [](Home& o, RoutingDecision& p) {
             OfficePreferences preferences;
             preferences.defaultModels.insert(u"gemini"_s, u"pro"_s);
             o.state.preferences = preferences;
             RoutingDecision::Hire h = decisionHire(u"Alex"_s, u"gemini"_s);
             h.model.reset();
             p.hires << h;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Home o;
        RoutingDecision plan;
        plan.message = u"Done."_s;
        c.build(o, plan);

        const auto decided = director::decidePlan(o.grounds(), plan, o.routing);
        if (c.refusal) {
            ASSERT_FALSE(decided.has_value()) << c.name;
            EXPECT_EQ(decided.error().message(), *c.refusal) << c.name;
        } else {
            ASSERT_TRUE(decided.has_value()) << c.name << ": " << decided.error().message().toStdString();
            EXPECT_TRUE(decided->has_value()) << c.name;
        }
    }
}

// The feed names each recipient as the plan leaves it, and every new job starts at the moment the
// plan is decided.
TEST(PlanDecision, AssignmentsNameRecipientsAsThePlanLeavesThem)
{
    struct Case {
        const char* name;
        void (*build)(const Home&, RoutingDecision&) = nullptr;
        QString recipient;
    };
    const Case cases[] = {
        {"a colleague", [](const Home& o, RoutingDecision& p) { p.assignments << work(decisionRef(o.dana)); }, u"Dana"_s},
        {"a colleague renamed by the same plan",
         [](const Home& o, RoutingDecision& p) {
             RoutingDecision::Management m = change(o.dana, u"rename"_s);
             m.name = u"Robin"_s;
             p.management << m;
             p.assignments << work(decisionRef(o.dana));
         },
         u"Robin"_s},
        {"a hire of the same plan",
         [](const Home&, RoutingDecision& p) {
             p.hires << decisionHire(u"Alex"_s, u"claude"_s);
             p.assignments << work(u"hire:new"_s);
         },
         u"Alex"_s},
    };
    for (const Case& c : cases) {
        const Home o;
        RoutingDecision plan;
        plan.message = u"Done."_s;
        c.build(o, plan);

        const auto decided = director::decidePlan(o.grounds(), plan, o.routing);
        ASSERT_TRUE(decided.has_value()) << c.name << ": " << decided.error().message().toStdString();
        ASSERT_TRUE(decided->has_value()) << c.name;
        const PlanEffects& effects = **decided;
        ASSERT_EQ(effects.jobs.size(), 1) << c.name;
        EXPECT_EQ(effects.jobs[0].created, o.now) << c.name;
        EXPECT_EQ(effects.jobs[0].parentID, o.routing.id) << c.name;
        ASSERT_FALSE(effects.feed.isEmpty()) << c.name;
        const PlanFeedEntry& assigned = effects.feed.last();
        EXPECT_EQ(assigned.kind, OfficeActivity::Kind::assignment) << c.name;
        EXPECT_EQ(assigned.detail, u"Assigned to "_s + c.recipient) << c.name;
        EXPECT_EQ(assigned.jobID, effects.jobs[0].id) << c.name;
    }
}

} // namespace lnh::plan_decision_test
