#include "director/PlanApplication.h"

#include "accounts/AccountStatus.h"
#include "base/FunctionRef.h"
#include "extensions/ExtensionCenterFixture.h"
#include "model/Text.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

namespace lnh {

using namespace Qt::StringLiterals;
using test::ProviderEngine;
using test::ProviderScript;

namespace {

const QString prefix = u"The orchestrator could not execute the plan. "_s;
const QString kReason = u"Free this week and suited to the work."_s;

EngineInfo engineInfo(const QString& id, const QString& label)
{
    EngineInfo info;
    info.id = id;
    info.label = label;
    return info;
}

AvailableModel model(const QString& id, bool isDefault = false)
{
    AvailableModel m;
    m.id = id;
    m.name = id;
    m.efforts = {AvailableModelEffort{u"low"_s, u""_s}, AvailableModelEffort{u"high"_s, u""_s}};
    m.defaultEffort = u"high"_s;
    m.isDefault = isDefault;
    return m;
}

RoutingDecision::Hire hire(const QString& key, const QString& name)
{
    RoutingDecision::Hire h;
    h.key = key;
    h.name = name;
    h.provider = u"claude"_s;
    h.role = u"Writes the backend code"_s;
    h.model = u"sonnet"_s;
    return h;
}

RoutingDecision::Assignment assignment(const QString& key, const QString& target,
                                       StaffingWorkKind kind = StaffingWorkKind::general)
{
    RoutingDecision::Assignment a;
    a.key = key;
    a.target = target;
    a.title = u"Task "_s + key;
    a.prompt = u"Please do "_s + key;
    a.workKind = kind;
    a.staffingReason = kReason;
    return a;
}

RoutingDecision::Management manage(const QUuid& target, const QString& action)
{
    RoutingDecision::Management m;
    m.target = target.toString(QUuid::WithoutBraces);
    m.action = action;
    return m;
}

QString ref(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}
QString officeRef(const QUuid& id)
{
    return u"office:"_s + ref(id);
}

QStringList names(int count)
{
    static const QStringList all{u"Alex"_s,  u"Morgan"_s, u"Robin"_s, u"Sasha"_s, u"Jamie"_s,
                                 u"Casey"_s, u"Riley"_s,  u"Quinn"_s, u"Avery"_s};
    return all.mid(0, count);
}

} // namespace

// The fixture office, with two signed-in accounts with catalogues, one signed-out account, a
// connected remote office and a running job of the managing director to route from.
class PlanApplicationTest : public test::StoreTest {
protected:
    PlanApplicationTest()
    {
        auto script = std::make_shared<ProviderScript>();
        store->registry.engines.clear();
        store->registry.engines << std::make_shared<ProviderEngine>(engineInfo(u"claude"_s, u"Claude"_s), script)
                                << std::make_shared<ProviderEngine>(engineInfo(u"codex"_s, u"Codex"_s), script)
                                << std::make_shared<ProviderEngine>(engineInfo(u"gemini"_s, u"Gemini"_s), script);
        accounts::status(*store).login.set({{u"claude"_s, AccountStatus::LoginBadge::signedIn},
                         {u"codex"_s, AccountStatus::LoginBadge::signedIn},
                         {u"gemini"_s, AccountStatus::LoginBadge::signedOut}});
        accounts::status(*store).modelCatalogs.set({{u"claude"_s, {model(u"sonnet"_s, true), model(u"opus"_s)}},
                                 {u"codex"_s, {model(u"gpt-5"_s, true)}},
                                 {u"gemini"_s, {model(u"flash"_s, true)}}});

        Office remote;
        remote.name = u"Harbor Office"_s;
        remote.driver = u"openclaw"_s;
        remote.openClaw = OpenClawConnection{u"wss://gateway"_s, u"lead"_s};
        harbor = remote.id;
        Office unconnected;
        unconnected.name = u"Quiet Office"_s;
        unconnected.driver = u"openclaw"_s;
        quiet = unconnected.id;
        Office branch;
        branch.name = u"Branch"_s;
        branch.driver = Office::localDriver;
        local = branch.id;
        store->editState([&](OfficeState& state) { state.offices << remote << unconnected << branch; });

        routing = addJob(JobStatus::running, [&](Job& j) { j.deskID = director; });
    }

    std::expected<void, PlanRefusal> apply(const RoutingDecision& plan) { return director::applyPlan(*store, plan, job(routing)); }
    std::expected<void, PlanRefusal> apply(const RoutingDecision& plan, const QUuid& jobID)
    {
        return director::applyPlan(*store, plan, job(jobID));
    }

    static RoutingDecision plan(const QString& message = u"On it."_s)
    {
        RoutingDecision p;
        p.message = message;
        return p;
    }

    QUuid addDesk(const QString& name, FunctionRef<void(Desk&)> edit = {})
    {
        Desk d;
        d.officeID = office;
        d.name = name;
        d.provider = u"claude"_s;
        d.model = u"sonnet"_s;
        d.role = u"Keeps the office running"_s;
        if (edit)
            edit(d);
        store->editState([&](OfficeState& state) { state.desks.append(d); });
        return d.id;
    }

    // An office liaison for the connected remote office.
    QUuid addLiaison()
    {
        return addDesk(u"Lou"_s, [&](Desk& d) { d.officeTargets = QList<QUuid>{harbor}; });
    }

    QUuid addProject(const QUuid& officeID, bool archived = false)
    {
        const QUuid id = QUuid::createUuid();
        OfficeProject p;
        p.id = id;
        p.officeID = officeID;
        p.name = u"Site"_s;
        p.archived = archived;
        store->editState([&](OfficeState& state) {
            state.projects = state.projects.value_or(QList<OfficeProject>{}) << p;
        });
        return id;
    }

    QUuid addResult(const QUuid& projectID, bool archived = false)
    {
        const QUuid id = QUuid::createUuid();
        ProjectResult r;
        r.id = id;
        r.projectID = projectID;
        r.archived = archived;
        store->editState([&](OfficeState& state) {
            state.results = state.results.value_or(QList<ProjectResult>{}) << r;
        });
        return id;
    }

    const Desk& desk(const QUuid& id) const { return *store->desk(id); }
    const Desk* deskNamed(const QString& name) const
    {
        for (const Desk& d : store->state().desks) {
            if (d.name == name)
                return &d;
        }
        return nullptr;
    }
    QList<Job> children() const
    {
        QList<Job> out;
        for (const Job& j : store->state().jobs) {
            if (j.parentID == routing)
                out.append(j);
        }
        return out;
    }
    QList<OfficeActivity> feed() const { return store->state().activity.value_or(QList<OfficeActivity>{}); }

    QUuid harbor;
    QUuid quiet;
    QUuid local;
    QUuid routing;
};

// ---- Refusals ------------------------------------------------------------------------------------

enum class Family { blocked, execution, staffing };

struct RefusalCase {
    const char* name;
    void (*build)(PlanApplicationTest&, RoutingDecision&) = nullptr;
    Family family;
    QString message; // for the routing desk
    // What the owner is told of a refused step; unset when the plan is refused as a whole, and the
    // owner is told `message`.
    std::optional<QString> owner = std::nullopt;
};

QString notCarriedOut(const QString& refusedStep)
{
    return u"The plan was not carried out: "_s + refusedStep;
}

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlanRefusalTest : public PlanApplicationTest, public ::testing::WithParamInterface<RefusalCase> {
public:
    using PlanApplicationTest::addDesk;
    using PlanApplicationTest::addJob;
    using PlanApplicationTest::addLiaison;
    using PlanApplicationTest::addProject;
    using PlanApplicationTest::addResult;
    using PlanApplicationTest::director;
    using PlanApplicationTest::harbor;
    using PlanApplicationTest::local;
    using PlanApplicationTest::office;
    using PlanApplicationTest::quiet;
    using PlanApplicationTest::routing;
    using PlanApplicationTest::store;
    using PlanApplicationTest::worker;
};

// The routing job is moved to another desk or changed through this.
void editRouting(PlanApplicationTest& t, const std::function<void(Job&)>& edit);

TEST_P(PlanRefusalTest, RefusesAndLeavesTheDocumentUnchanged)
{
    const RefusalCase& c = GetParam();
    RoutingDecision p = plan();
    c.build(*this, p);
    const OfficeState before = store->state();

    const auto outcome = apply(p);

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), c.message);
    EXPECT_EQ(outcome.error().ownerMessage(), c.owner.value_or(c.message));
    if (c.family == Family::staffing) {
        EXPECT_TRUE(outcome.error().isStaffing());
    } else {
        ASSERT_FALSE(outcome.error().isStaffing());
        EXPECT_EQ(std::get<RunFailure>(outcome.error().reason).isBlocked(), c.family == Family::blocked);
    }
    EXPECT_EQ(store->state(), before);
}

using Plan = RoutingDecision;

void editRouting(PlanApplicationTest& t, const std::function<void(Job&)>& edit)
{
    static_cast<PlanRefusalTest&>(t).store->editTaskStampingCompletion(static_cast<PlanRefusalTest&>(t).routing, edit);
}

PlanRefusalTest& self(PlanApplicationTest& t)
{
    return static_cast<PlanRefusalTest&>(t);
}

// A job of a liaison routing desk, replacing the director's.
void routeFromLiaison(PlanApplicationTest& t)
{
    const QUuid liaison = self(t).addLiaison();
    editRouting(t, [&](Job& j) { j.deskID = liaison; });
}

const std::vector<RefusalCase> planChecks{
    {"RoutingDeskCannotRoute", [](auto& t, Plan&) { editRouting(t, [&](Job& j) { j.deskID = self(t).worker; }); },
     Family::execution, prefix + u"This agent cannot delegate work."_s},
    {"RoutingDeskMissing", [](auto& t, Plan&) { editRouting(t, [](Job& j) { j.deskID = QUuid::createUuid(); }); },
     Family::execution, prefix + u"This agent cannot delegate work."_s},
    {"OrientationHires",
     [](auto& t, Plan& p) {
         editRouting(t, [](Job& j) { j.setupOrientation = true; });
         p.hires << hire(u"a"_s, u"Alex"_s);
     },
     Family::blocked,
     u"The opening orientation cannot hire, delegate or change the office. Ask your first question before starting "
     u"work."_s},
    {"OrientationWritesMemory",
     [](auto& t, Plan& p) {
         editRouting(t, [](Job& j) { j.setupOrientation = true; });
         p.memory = u"Rules"_s;
     },
     Family::blocked,
     u"The opening orientation cannot hire, delegate or change the office. Ask your first question before starting "
     u"work."_s},
    {"LiaisonHires",
     [](auto& t, Plan& p) {
         routeFromLiaison(t);
         p.hires << hire(u"a"_s, u"Alex"_s);
     },
     Family::execution,
     prefix + u"Office liaisons can only request work from their authorized remote offices and report results."_s},
    {"LiaisonAsksAndAssigns",
     [](auto& t, Plan& p) {
         routeFromLiaison(t);
         p.question = u"Which one?"_s;
         p.assignments << assignment(u"a"_s, officeRef(self(t).harbor));
     },
     Family::execution,
     prefix + u"Office liaisons can only request work from their authorized remote offices and report results."_s},
    {"MessageOnlySpaces", [](auto&, Plan& p) { p.message = u"   \n "_s; }, Family::execution,
     prefix + u"The message is missing or too long."_s},
    // 15,000 two-byte letters and one more byte: 15,001 characters but 30,001 bytes.
    {"Message30001Bytes", [](auto&, Plan& p) { p.message = QString(15'000, u'é') + u"a"_s; }, Family::execution,
     prefix + u"The message is missing or too long."_s},
    // The count is checked before the hires themselves, whose names would be refused.
    {"NineHires",
     [](auto&, Plan& p) {
         for (int i = 0; i < 9; ++i)
             p.hires << hire(QString::number(i), u"Agent"_s);
     },
     Family::execution, prefix + u"The plan contains too many steps."_s},
    {"NineAssignments",
     [](auto&, Plan& p) {
         for (int i = 0; i < 9; ++i)
             p.assignments << assignment(QString::number(i), u"nobody"_s);
     },
     Family::execution, prefix + u"The plan contains too many steps."_s},
    {"SeventeenManagementActions",
     [](auto&, Plan& p) {
         for (int i = 0; i < 17; ++i)
             p.management << manage(QUuid::createUuid(), u"pause"_s);
     },
     Family::execution, prefix + u"The question or agent management request is too long."_s},
    // 2,001 characters of two UTF-16 units each.
    {"Question2001Characters", [](auto&, Plan& p) { p.question = QString(2'001, u'x').replace(u"x"_s, u"👍"_s); },
     Family::execution, prefix + u"The question or agent management request is too long."_s},
    {"RoundLimitWithAssignment",
     [](auto& t, Plan& p) {
         editRouting(t, [](Job& j) { j.reportRound = 3; });
         p.assignments << assignment(u"a"_s, ref(self(t).worker));
     },
     Family::blocked, u"The round limit has been reached. Send a new message to continue."_s},
    {"RoundLimitBeforeHiringSwitch",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) {
             s.office(self(t).office)->coordinationLimit = 1;
             s.office(self(t).office)->hiringEnabled = false;
         });
         editRouting(t, [](Job& j) { j.reportRound = 1; });
         p.hires << hire(u"a"_s, u"Alex"_s);
     },
     Family::blocked, u"The round limit has been reached. Send a new message to continue."_s},
    {"HiringPaused",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.office(self(t).office)->hiringEnabled = false; });
         p.hires << hire(u"a"_s, u"Alex"_s);
     },
     Family::blocked, u"Hiring is paused in this office."_s},
};
INSTANTIATE_TEST_SUITE_P(WholePlan, PlanRefusalTest, ::testing::ValuesIn(planChecks),
                         [](const auto& info) { return std::string(info.param.name); });

const QString kChangeInvalid = prefix + u"The agent change is invalid or the agent has pending work."_s;
const QString kRenameInvalid = prefix + u"Choose a distinct personal name for this person."_s;
const QString kModelChangeInvalid =
    prefix + u"An explicit agent model change needs a listed model on a signed-in subscription."_s;
const QString kAccountChangeInvalid =
    prefix
    + u"An account change needs a signed-in destination, an explicit verified model and an ongoing role-based explanation."_s;

RoutingDecision::Management withModel(RoutingDecision::Management m, const QString& model)
{
    m.model = model;
    return m;
}
RoutingDecision::Management toAccount(const QUuid& target, const QString& provider, const QString& model,
                                      const QString& why = u"Needs deeper reasoning for architecture work."_s)
{
    RoutingDecision::Management m = manage(target, u"set_account"_s);
    m.provider = provider;
    m.model = model;
    m.modelReason = why;
    return m;
}
RoutingDecision::Management rename(const QUuid& target, const QString& name)
{
    RoutingDecision::Management m = manage(target, u"rename"_s);
    m.name = name;
    return m;
}

const std::vector<RefusalCase> managementChecks{
    {"TargetsDirector", [](auto& t, Plan& p) { p.management << manage(self(t).director, u"pause"_s); },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"a change of a colleague was refused because the plan does not name a colleague of this office."_s)},
    {"TargetsOtherOffice",
     [](auto& t, Plan& p) {
         const QUuid other = self(t).addDesk(u"Remy"_s, [&](Desk& d) { d.officeID = self(t).local; });
         p.management << manage(other, u"pause"_s);
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"a change of a colleague was refused because the plan does not name a colleague of this office."_s)},
    {"TargetsHireReference",
     [](auto&, Plan& p) {
         p.hires << hire(u"a"_s, u"Alex"_s);
         RoutingDecision::Management m = manage(QUuid(), u"pause"_s);
         m.target = u"hire:a"_s;
         p.management << m;
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"a change of a colleague was refused because the plan does not name a colleague of this office."_s)},
    {"TargetWithSpaces",
     [](auto& t, Plan& p) {
         RoutingDecision::Management m = manage(self(t).worker, u"pause"_s);
         m.target = u" "_s + m.target;
         p.management << m;
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"a change of a colleague was refused because the plan does not name a colleague of this office."_s)},
    {"TwoActionsOnOneColleague",
     [](auto& t, Plan& p) {
         p.management << manage(self(t).worker, u"pause"_s) << manage(self(t).worker, u"resume"_s);
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"resuming Dana was refused because the plan changes Dana more than once."_s)},
    {"UnknownAction", [](auto& t, Plan& p) { p.management << manage(self(t).worker, u"promote"_s); },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"changing Dana was refused because “promote” is not a change the office can make."_s)},
    {"ProviderWithSetModel",
     [](auto& t, Plan& p) {
         RoutingDecision::Management m = withModel(manage(self(t).worker, u"set_model"_s), u"opus"_s);
         m.provider = u"claude"_s;
         p.management << m;
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"changing the model of Dana was refused because only a move to another account may name an account."_s)},
    {"ArchiveWithQueuedWork",
     [](auto& t, Plan& p) {
         self(t).addJob(JobStatus::queued);
         p.management << manage(self(t).worker, u"archive"_s);
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"archiving Dana was refused because Dana still has work that is queued, running or waiting for approval."_s)},
    {"SetModelWhileAwaitingApproval",
     [](auto& t, Plan& p) {
         self(t).addJob(JobStatus::approval);
         p.management << withModel(manage(self(t).worker, u"set_model"_s), u"opus"_s);
     },
     Family::execution, kChangeInvalid,
     notCarriedOut(u"changing the model of Dana was refused because Dana still has work that is queued, running or waiting for approval."_s)},
    {"RenameToRoleTitle", [](auto& t, Plan& p) { p.management << rename(self(t).worker, u"QA Lead"_s); },
     Family::execution, kRenameInvalid,
     notCarriedOut(u"renaming Dana to “QA Lead” was refused because “QA Lead” is not a personal name."_s)},
    {"RenameToColleagueWithAccent",
     [](auto& t, Plan& p) {
         const QUuid kim = self(t).addDesk(u"Kim"_s);
         p.management << rename(kim, u" DÁNA "_s);
     },
     Family::execution, kRenameInvalid,
     notCarriedOut(u"renaming Kim to “DÁNA” was refused because the name DÁNA is already taken in this office."_s)},
    {"TwoRenamesToOneName",
     [](auto& t, Plan& p) {
         const QUuid kim = self(t).addDesk(u"Kim"_s);
         p.management << rename(self(t).worker, u"Sam"_s) << rename(kim, u"sam"_s);
     },
     Family::execution, kRenameInvalid,
     notCarriedOut(u"renaming Kim to “sam” was refused because the name sam is already taken in this office."_s)},
    {"RenameToTheDirectorsName",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.desk(self(t).director)->name = u"Ada"_s; });
         p.management << rename(self(t).worker, u"Ada"_s);
     },
     Family::execution, kRenameInvalid,
     notCarriedOut(u"renaming Dana to “Ada” was refused because the name Ada is already taken in this office."_s)},
    {"SetModelOnSignedOutAccount",
     [](auto& t, Plan& p) {
         const QUuid gem = self(t).addDesk(u"Gem"_s, [](Desk& d) { d.provider = u"gemini"_s; });
         p.management << withModel(manage(gem, u"set_model"_s), u"flash"_s);
     },
     Family::execution, kModelChangeInvalid,
     notCarriedOut(u"changing the model of Gem was refused because the account of Gem (Gemini) is not signed in."_s)},
    {"SetModelWithoutModel",
     [](auto& t, Plan& p) { p.management << withModel(manage(self(t).worker, u"set_model"_s), u"  "_s); },
     Family::execution, kModelChangeInvalid,
     notCarriedOut(u"changing the model of Dana was refused because the plan names no model."_s)},
    {"SetModelUnlisted",
     [](auto& t, Plan& p) { p.management << withModel(manage(self(t).worker, u"set_model"_s), u"haiku"_s); },
     Family::blocked,
     u"The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed "
     u"model."_s,
     notCarriedOut(u"changing the model of Dana was refused because the selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed model."_s)},
    {"SetAccountUnknownAccount",
     [](auto& t, Plan& p) { p.management << toAccount(self(t).worker, u"mystery"_s, u"gpt-5"_s); },
     Family::execution, kAccountChangeInvalid,
     notCarriedOut(u"moving Dana to another account was refused because this office has no account “mystery”."_s)},
    {"SetAccountSignedOut",
     [](auto& t, Plan& p) { p.management << toAccount(self(t).worker, u"gemini"_s, u"flash"_s); },
     Family::execution, kAccountChangeInvalid,
     notCarriedOut(u"moving Dana to another account was refused because Gemini is not signed in."_s)},
    {"SetAccountWithoutReason",
     [](auto& t, Plan& p) { p.management << toAccount(self(t).worker, u"codex"_s, u"gpt-5"_s, u" "_s); },
     Family::execution, kAccountChangeInvalid,
     notCarriedOut(u"moving Dana to another account was refused because the plan gives no reason for the move."_s)},
    {"SetAccountWithoutProvider",
     [](auto& t, Plan& p) {
         RoutingDecision::Management m = toAccount(self(t).worker, u"codex"_s, u"gpt-5"_s);
         m.provider.reset();
         p.management << m;
     },
     Family::execution, kAccountChangeInvalid,
     notCarriedOut(u"moving Dana to another account was refused because the plan names no account."_s)},
    {"SetAccountModelOfOtherCatalogue",
     [](auto& t, Plan& p) { p.management << toAccount(self(t).worker, u"codex"_s, u"sonnet"_s); },
     Family::blocked,
     u"The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed "
     u"model."_s,
     notCarriedOut(u"moving Dana to another account was refused because the selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed model."_s)},
};
INSTANTIATE_TEST_SUITE_P(Management, PlanRefusalTest, ::testing::ValuesIn(managementChecks),
                         [](const auto& info) { return std::string(info.param.name); });

const QString kHireInvalid = prefix + u"A hire is invalid or the name is already taken."_s;
const QString liaisonGrants = prefix + u"Office liaisons need distinct office grants and read-only local access."_s;
const QString liaisonTargetUnknown =
    u"The orchestrator could not execute the plan. An office-liaison grant must name an existing connected remote "
    u"office."_s;

RoutingDecision::Hire liaisonHire(const QStringList& targets)
{
    RoutingDecision::Hire h = hire(u"l"_s, u"Lee"_s);
    h.officeTargets = targets;
    return h;
}

const std::vector<RefusalCase> hireChecks{
    {"NameIsARole", [](auto&, Plan& p) { p.hires << hire(u"a"_s, u"Research Agent"_s); }, Family::execution,
     prefix + u"New agents need personal names, such as Alex or Morgan. Put their job title in the role field."_s,
     notCarriedOut(u"hiring “Research Agent” was refused because a new colleague needs a personal name, such as Alex or Morgan."_s)},
    {"EmptyKey", [](auto&, Plan& p) { p.hires << hire(u""_s, u"Alex"_s); }, Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because the plan gives Alex no reference name."_s)},
    {"KeysDifferInCase", [](auto&, Plan& p) { p.hires << hire(u"dev"_s, u"Alex"_s) << hire(u"DEV"_s, u"Morgan"_s); },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Morgan was refused because an earlier hire of the plan uses the same reference name."_s)},
    {"NamesDifferInCase", [](auto&, Plan& p) { p.hires << hire(u"a"_s, u"Alex"_s) << hire(u"b"_s, u"ALEX"_s); },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring ALEX was refused because the name ALEX is already taken in this office."_s)},
    {"NameOfColleagueWithAccent", [](auto&, Plan& p) { p.hires << hire(u"a"_s, u"  dána"_s); }, Family::execution,
     kHireInvalid,
     notCarriedOut(u"hiring dána was refused because the name dána is already taken in this office."_s)},
    {"NameTakenByRenameOfSamePlan",
     [](auto& t, Plan& p) {
         p.management << rename(self(t).worker, u"Alex"_s);
         p.hires << hire(u"a"_s, u"Alex"_s);
     },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because the name Alex is already taken in this office."_s)},
    {"UnknownAccount",
     [](auto&, Plan& p) {
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.provider = u"mystery"_s;
         p.hires << h;
     },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because this office has no account “mystery”."_s)},
    {"EmptyRole",
     [](auto&, Plan& p) {
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.role.clear();
         p.hires << h;
     },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because the plan gives Alex no role."_s)},
    // 3,001 characters, 6,002 bytes.
    {"Role6002Bytes",
     [](auto&, Plan& p) {
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.role = QString(3'001, u'é');
         p.hires << h;
     },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because the role of Alex is too long."_s)},
    {"EditorInReviewOnlyOffice",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.office(self(t).office)->workerAccess = Access::review; });
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.access = Access::edit;
         p.hires << h;
     },
     Family::execution, kHireInvalid,
     notCarriedOut(u"hiring Alex was refused because this office takes only read-only agents, and Alex would be allowed to edit."_s)},
    {"TargetsUnknownOffice", [](auto&, Plan& p) { p.hires << liaisonHire({officeRef(QUuid::createUuid())}); },
     Family::execution, liaisonTargetUnknown,
     notCarriedOut(u"hiring Lee was refused because one of the remote offices named for Lee does not exist."_s)},
    {"TargetsLocalOffice", [](auto& t, Plan& p) { p.hires << liaisonHire({officeRef(self(t).local)}); },
     Family::execution, liaisonTargetUnknown,
     notCarriedOut(u"hiring Lee was refused because Branch is not a connected remote office."_s)},
    {"TargetsUnconnectedOffice", [](auto& t, Plan& p) { p.hires << liaisonHire({ref(self(t).quiet)}); },
     Family::execution, liaisonTargetUnknown,
     notCarriedOut(u"hiring Lee was refused because Quiet Office is not a connected remote office."_s)},
    {"TargetNotAUUID", [](auto& t, Plan& p) { p.hires << liaisonHire({u"office:{"_s + ref(self(t).harbor) + u"}"_s}); },
     Family::execution, liaisonTargetUnknown,
     notCarriedOut(u"hiring Lee was refused because one of the remote offices named for Lee does not exist."_s)},
    {"TargetsSameOfficeTwice",
     [](auto& t, Plan& p) { p.hires << liaisonHire({officeRef(self(t).harbor), ref(self(t).harbor).toUpper()}); },
     Family::execution, liaisonGrants,
     notCarriedOut(u"hiring Lee was refused because the plan names the same remote office twice."_s)},
    {"NineTargets",
     [](auto& t, Plan& p) {
         QStringList targets;
         for (int i = 0; i < 9; ++i) {
             Office o;
             o.name = u"Remote"_s;
             o.driver = u"openclaw"_s;
             o.openClaw = OpenClawConnection{u"wss://g"_s, u"a"_s};
             self(t).store->editState([&](OfficeState& s) { s.offices << o; });
             targets << officeRef(o.id);
         }
         p.hires << liaisonHire(targets);
     },
     Family::execution, liaisonGrants,
     notCarriedOut(u"hiring Lee was refused because an office liaison may serve at most 8 remote offices."_s)},
    {"LiaisonWithEditAccess",
     [](auto& t, Plan& p) {
         RoutingDecision::Hire h = liaisonHire({officeRef(self(t).harbor)});
         h.access = Access::edit;
         p.hires << h;
     },
     Family::execution, liaisonGrants,
     notCarriedOut(u"hiring Lee was refused because an office liaison must be read-only."_s)},
    {"ModelNotListed",
     [](auto&, Plan& p) {
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.model = u"gpt-5"_s;
         p.hires << h;
     },
     Family::blocked,
     u"The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed "
     u"model."_s,
     notCarriedOut(u"hiring Alex was refused because the selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed model."_s)},
    // A signed-out account offers no catalogue, and the owner chose no default model for it.
    {"NoModelToFix",
     [](auto& t, Plan& p) {
         self(t).store->editState([](OfficeState& s) { s.preferences = OfficePreferences{}; });
         RoutingDecision::Hire h = hire(u"a"_s, u"Mara"_s);
         h.provider = u"gemini"_s;
         h.model.reset();
         p.hires << h;
     },
     Family::blocked,
     u"This agent has no fixed model yet. Refresh the subscription’s catalogue or choose a model in the agent’s "
     u"configuration."_s,
     notCarriedOut(u"hiring Mara was refused because this agent has no fixed model yet. Refresh the subscription’s "
                   u"catalogue or choose a model in the agent’s configuration."_s)},
    // No extension is installed yet, so any requested capability is unavailable.
    {"RequestsCapability",
     [](auto&, Plan& p) {
         RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
         h.capabilities = QStringList{u"github"_s};
         p.hires << h;
     },
     Family::execution,
     prefix
         + u"A requested capability is unavailable, unapproved or belongs to another office. Complete its setup before "
           u"hiring an agent who needs it."_s,
     notCarriedOut(u"hiring Alex was refused because the capability “github” is not set up and approved for this office."_s)},
};
INSTANTIATE_TEST_SUITE_P(Hire, PlanRefusalTest, ::testing::ValuesIn(hireChecks),
                         [](const auto& info) { return std::string(info.param.name); });

const QString noRecipient = prefix + u"A task has no valid recipient or content."_s;
const QString projectInvalid = prefix + u"Choose an active project in this local office for the assignment."_s;
const QString resultInvalid = prefix + u"Choose a current result from the assigned project for revisions."_s;

// An assignment for the fixture's worker, Dana (research by her role).
RoutingDecision::Assignment toDana(PlanApplicationTest& t, const QString& key = u"a"_s)
{
    return assignment(key, ref(self(t).worker));
}

const std::vector<RefusalCase> assignmentChecks{
    {"LiaisonToLocalColleague",
     [](auto& t, Plan& p) {
         routeFromLiaison(t);
         p.assignments << toDana(t);
     },
     Family::execution,
     prefix + u"The office liaison cannot delegate outside its authorized remote offices."_s,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because an office liaison can hand work only to the remote offices it serves."_s)},
    {"LiaisonToOfficeNotGranted",
     [](auto& t, Plan& p) {
         Office other;
         other.name = u"Other"_s;
         other.driver = u"openclaw"_s;
         other.openClaw = OpenClawConnection{u"wss://o"_s, u"a"_s};
         self(t).store->editState([&](OfficeState& s) { s.offices << other; });
         routeFromLiaison(t);
         p.assignments << assignment(u"a"_s, officeRef(other.id));
     },
     Family::execution,
     prefix + u"The office liaison cannot delegate outside its authorized remote offices."_s,
     notCarriedOut(u"the assignment “Task a” for Other was refused because an office liaison can hand work only to the remote offices it serves."_s)},
    {"UnknownTarget", [](auto&, Plan& p) { p.assignments << assignment(u"a"_s, ref(QUuid::createUuid())); },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” was refused because it names no colleague, new hire or connected office as its recipient."_s)},
    {"ToDirector", [](auto& t, Plan& p) { p.assignments << assignment(u"a"_s, ref(self(t).director)); },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” was refused because it names no colleague, new hire or connected office as its recipient."_s)},
    {"ToPausedColleague",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.desk(self(t).worker)->paused = true; });
         p.assignments << toDana(t);
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because Dana is paused."_s)},
    {"ToColleaguePausedBySamePlan",
     [](auto& t, Plan& p) {
         p.management << manage(self(t).worker, u"pause"_s);
         p.assignments << toDana(t);
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because the same plan pauses Dana."_s)},
    {"ToOwnOffice",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.office(self(t).office)->name = u"Home"_s; });
         p.assignments << assignment(u"a"_s, officeRef(self(t).office));
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Home was refused because it is addressed to this office itself rather than to one of its colleagues."_s)},
    {"ToLocalOffice", [](auto& t, Plan& p) { p.assignments << assignment(u"a"_s, officeRef(self(t).local)); },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Branch was refused because Branch is not a connected remote office."_s)},
    {"ToUnconnectedOffice", [](auto& t, Plan& p) { p.assignments << assignment(u"a"_s, officeRef(self(t).quiet)); },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Quiet Office was refused because Quiet Office is not a connected remote office."_s)},
    {"EmptyKey", [](auto& t, Plan& p) { p.assignments << toDana(t, u""_s); }, Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task” for Dana was refused because the plan gives it no reference name."_s)},
    {"KeysDifferInCase", [](auto& t, Plan& p) { p.assignments << toDana(t, u"step"_s) << toDana(t, u"STEP"_s); },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task STEP” for Dana was refused because an earlier assignment of the plan uses the same reference name."_s)},
    {"AfterNamesNextAssignment",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment first = toDana(t, u"a"_s);
         first.after = u"b"_s;
         p.assignments << first << toDana(t, u"b"_s);
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because it waits for an assignment that does not come before it in the plan."_s)},
    {"AfterNamesItself",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t, u"a"_s);
         a.after = u"a"_s;
         p.assignments << a;
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because it waits for an assignment that does not come before it in the plan."_s)},
    {"BlankTitle",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.title = u" \n"_s;
         p.assignments << a;
     },
     Family::execution, noRecipient,
     notCarriedOut(u"an untitled assignment for Dana was refused because it has no title."_s)},
    {"Title181Characters",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.title = QString(181, u'a');
         p.assignments << a;
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “"_s + QString(79, u'a') + u"…” for Dana was refused because its title is longer than 180 characters."_s)},
    {"BlankPrompt",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.prompt = u"  "_s;
         p.assignments << a;
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because it has no instructions."_s)},
    // 21,001 characters, 42,002 bytes.
    {"LocalPrompt42002Bytes",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.prompt = QString(21'001, u'é');
         p.assignments << a;
     },
     Family::execution, noRecipient,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because its instructions are too long."_s)},
    {"EditorInReviewOnlyOffice",
     [](auto& t, Plan& p) {
         self(t).store->editState([&](OfficeState& s) { s.office(self(t).office)->workerAccess = Access::review; });
         p.assignments << toDana(t);
     },
     Family::execution, prefix + u"Local work is limited to read-only agents."_s,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because this office gives local work only to read-only agents, and Dana may edit."_s)},
    {"RemotePrompt24001Bytes",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = assignment(u"a"_s, officeRef(self(t).harbor));
         a.prompt = QString(24'001, u'a');
         p.assignments << a;
     },
     Family::execution, prefix + u"The office assignment is too long."_s,
     notCarriedOut(u"the assignment “Task a” for Harbor Office was refused because its instructions are too long to send to another office."_s)},
    {"NoWorkKind",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.workKind.reset();
         p.assignments << a;
     },
     Family::staffing,
     u"Classify each assignment with workKind and explain why its recipient fits the role and current workload in "
     u"staffingReason. Choose suitable existing staff or hire and name a suitable agent when enabled."_s,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because the plan does not say what kind of work it is."_s)},
    {"RemoteWithoutReason",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = assignment(u"a"_s, officeRef(self(t).harbor));
         a.staffingReason.reset();
         p.assignments << a;
     },
     Family::staffing,
     u"Explain why the selected agent fits this assignment in 1–1,000 characters. Choose an appropriate existing "
     u"agent, or hire and name a suitable agent when hiring is enabled. Keep each existing agent's role, department "
     u"and fixed model unchanged."_s,
     notCarriedOut(u"the assignment “Task a” for Harbor Office was refused because the plan does not explain why its recipient fits it."_s)},
    // Everything before the unsuitable assignment would change the office; none of it may stay.
    {"UnsuitableRecipientAfterOtherChanges",
     [](auto& t, Plan& p) {
         p.memory = u"New rules"_s;
         p.question = u"Anything else?"_s;
         p.management << rename(self(t).worker, u"Dora"_s);
         p.hires << hire(u"dev"_s, u"Alex"_s);
         p.assignments << assignment(u"ok"_s, u"hire:dev"_s, StaffingWorkKind::engineering)
                       << assignment(u"bad"_s, ref(self(t).worker), StaffingWorkKind::design);
     },
     Family::staffing,
     u"Dana belongs to Research & Development and is not a suitable recipient for Design work. Choose an appropriate "
     u"existing agent, or hire and name a suitable agent when hiring is enabled. Keep each existing agent's role, "
     u"department and fixed model unchanged."_s,
     notCarriedOut(u"the assignment “Task bad” for Dana was refused because Dana belongs to Research & Development and is not suited to Design work."_s)},
    {"ProjectMissing",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = QUuid::createUuid();
         p.assignments << a;
     },
     Family::execution, projectInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because its project no longer exists."_s)},
    {"ProjectOfOtherOffice",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = self(t).addProject(self(t).local);
         p.assignments << a;
     },
     Family::execution, projectInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because its project belongs to another office."_s)},
    {"ProjectArchived",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = self(t).addProject(self(t).office, true);
         p.assignments << a;
     },
     Family::execution, projectInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because its project is archived."_s)},
    {"LiaisonNamesOtherProject",
     [](auto& t, Plan& p) {
         routeFromLiaison(t);
         RoutingDecision::Assignment a = assignment(u"a"_s, officeRef(self(t).harbor));
         a.projectID = self(t).addProject(self(t).office);
         p.assignments << a;
     },
     Family::execution, projectInvalid,
     notCarriedOut(u"the assignment “Task a” for Harbor Office was refused because an office liaison may only name the project of its own task."_s)},
    {"ResultMissing",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = self(t).addProject(self(t).office);
         a.resultID = QUuid::createUuid();
         p.assignments << a;
     },
     Family::execution, resultInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because the result it revises no longer exists."_s)},
    {"ResultArchived",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = self(t).addProject(self(t).office);
         a.resultID = self(t).addResult(*a.projectID, true);
         p.assignments << a;
     },
     Family::execution, resultInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because the result it revises is archived."_s)},
    {"ResultOfOtherProject",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.projectID = self(t).addProject(self(t).office);
         a.resultID = self(t).addResult(self(t).addProject(self(t).office));
         p.assignments << a;
     },
     Family::execution, resultInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because the result it revises belongs to another project."_s)},
    {"ResultWithoutProject",
     [](auto& t, Plan& p) {
         RoutingDecision::Assignment a = toDana(t);
         a.resultID = self(t).addResult(self(t).addProject(self(t).office));
         p.assignments << a;
     },
     Family::execution, resultInvalid,
     notCarriedOut(u"the assignment “Task a” for Dana was refused because it revises a result but belongs to no project."_s)},
};
INSTANTIATE_TEST_SUITE_P(Assignment, PlanRefusalTest, ::testing::ValuesIn(assignmentChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Plans carried out ---------------------------------------------------------------------------

TEST_F(PlanApplicationTest, PlanAtEveryLimitIsApplied)
{
    RoutingDecision p = plan(QString(15'000, u'é')); // 15,000 characters, exactly 30,000 bytes
    p.question = QString(2'000, u'x').replace(u"x"_s, u"👍"_s);
    for (const QString& name : names(8)) {
        p.hires << hire(name.toLower(), name);
        p.assignments << assignment(name, u"hire:"_s + name.toLower());
    }
    for (int i = 0; i < 16; ++i)
        p.management << manage(addDesk(u"Person "_s + QString::number(i)), u"pause"_s);

    ASSERT_TRUE(apply(p).has_value());

    const QList<Job> jobs = children();
    EXPECT_EQ(jobs.size(), 8);
    for (const QString& name : names(8)) {
        const Desk* hiredDesk = deskNamed(name);
        ASSERT_NE(hiredDesk, nullptr) << name.toStdString();
        EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.deskID == hiredDesk->id; }), 1);
    }
    EXPECT_EQ(std::count_if(store->state().desks.begin(), store->state().desks.end(),
                            [](const Desk& d) { return d.paused == true; }),
              16);
    EXPECT_EQ(job(routing).question, p.question);
}

TEST_F(PlanApplicationTest, TitleAndPromptLimitsCountCharactersAndBytes)
{
    RoutingDecision p = plan();
    RoutingDecision::Assignment here = assignment(u"a"_s, ref(worker));
    here.title = QString(180, u'x').replace(u"x"_s, u"👍"_s); // 180 characters, 720 bytes
    here.prompt = QString(21'000, u'é');                      // exactly 42,000 bytes
    RoutingDecision::Assignment remote = assignment(u"b"_s, officeRef(harbor));
    remote.prompt = QString(24'000, u'a');
    p.assignments << here << remote;

    ASSERT_TRUE(apply(p).has_value());
    ASSERT_EQ(children().size(), 2);
    EXPECT_EQ(children()[0].title, here.title);
}

TEST_F(PlanApplicationTest, RoundLimitStillTakesMessageMemoryAndQuestion)
{
    addJob(JobStatus::queued, [&](Job& j) { j.deskID = director; }); // unrelated work does not matter
    store->editTaskStampingCompletion(routing, [](Job& j) { j.reportRound = 3; });
    RoutingDecision p = plan(u"  All three rounds are done.  "_s);
    p.memory = u"Keep it short."_s;
    p.question = u"Ship it?"_s;

    ASSERT_TRUE(apply(p).has_value());

    EXPECT_EQ(job(routing).text, u"All three rounds are done."_s);
    EXPECT_EQ(store->state().office(office)->memory, u"Keep it short."_s);
    const QList<OfficeActivity> entries = feed();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].kind, OfficeActivity::Kind::result);
    EXPECT_EQ(entries[0].title, u"Orchestrator report"_s);
    EXPECT_EQ(entries[0].detail, u"All three rounds are done."_s);
    EXPECT_EQ(entries[1].kind, OfficeActivity::Kind::attention);
    EXPECT_EQ(entries[1].title, u"Question from the orchestrator"_s);
    EXPECT_EQ(entries[1].detail, u"Ship it?"_s);
    EXPECT_EQ(entries[1].jobID, routing);
}

TEST_F(PlanApplicationTest, OpeningOrientationAsksTheFirstQuestion)
{
    store->editTaskStampingCompletion(routing, [](Job& j) { j.setupOrientation = true; });
    RoutingDecision p = plan(u"Welcome."_s);
    p.question = u"  "_s;

    ASSERT_TRUE(apply(p).has_value());

    EXPECT_EQ(job(routing).question, u"What would you like us to work on first?"_s);
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].title, u"Question from the orchestrator"_s);
    EXPECT_EQ(feed()[0].detail, u"What would you like us to work on first?"_s);
}

TEST_F(PlanApplicationTest, QuestionReplacesOrClearsTheRoutingJobsQuestion)
{
    const Date answered = Date::now();
    const auto withQuestion = [&](bool answeredAlready) {
        store->editTaskStampingCompletion(routing, [&](Job& j) {
            j.question = u"Old?"_s;
            j.questionOptions = QList<QString>{u"Yes"_s};
            j.questionReplyID = QUuid::createUuid();
            j.questionAnsweredAt = answeredAlready ? std::optional<Date>(answered) : std::nullopt;
        });
    };

    withQuestion(true);
    ASSERT_TRUE(apply(plan()).has_value());
    EXPECT_EQ(job(routing).question, u"Old?"_s) << "an answered question is kept";
    EXPECT_TRUE(job(routing).questionReplyID.has_value());

    withQuestion(false);
    ASSERT_TRUE(apply(plan()).has_value());
    EXPECT_FALSE(job(routing).question.has_value());
    EXPECT_FALSE(job(routing).questionOptions.has_value());
    EXPECT_FALSE(job(routing).questionReplyID.has_value());

    withQuestion(true);
    RoutingDecision asking = plan();
    asking.question = u"New?"_s;
    ASSERT_TRUE(apply(asking).has_value());
    EXPECT_EQ(job(routing).question, u"New?"_s);
    EXPECT_FALSE(job(routing).questionOptions.has_value());
    EXPECT_FALSE(job(routing).questionAnsweredAt.has_value());
    EXPECT_FALSE(job(routing).questionReplyID.has_value());
}

TEST_F(PlanApplicationTest, MemoryKeepsItsFirst6000CharactersUntrimmed)
{
    RoutingDecision p = plan();
    p.memory = u" "_s + QString(6'000, u'x').replace(u"x"_s, u"👍"_s);

    ASSERT_TRUE(apply(p).has_value());

    const QString memory = *store->state().office(office)->memory;
    EXPECT_EQ(text::characterCount(memory), 6'000);
    EXPECT_TRUE(memory.startsWith(u" 👍"_s));
}

TEST_F(PlanApplicationTest, MissingOfficeDropsThePlanSilently)
{
    store->editTaskStampingCompletion(routing, [](Job& j) { j.officeID = QUuid::createUuid(); });
    const OfficeState before = store->state();
    RoutingDecision p = plan(u""_s); // would be refused if it were checked
    p.hires << hire(u"a"_s, u"Alex"_s);

    EXPECT_TRUE(apply(p).has_value());
    EXPECT_EQ(store->state(), before);
}

TEST_F(PlanApplicationTest, RenamesPausesResumesAndArchives)
{
    const QUuid kim = addDesk(u"Kim"_s, [](Desk& d) { d.paused = true; });
    const QUuid sam = addDesk(u"Sam"_s);
    addJob(JobStatus::queued); // Dana has queued work: she may still be renamed and paused
    RoutingDecision p = plan();
    p.management << rename(worker, u" DANA "_s) << manage(kim, u"resume"_s) << manage(sam, u"archive"_s);

    ASSERT_TRUE(apply(p).has_value());
    EXPECT_EQ(desk(worker).name, u"DANA"_s);
    EXPECT_EQ(desk(kim).paused, false);
    EXPECT_EQ(desk(kim).archived, false);
    EXPECT_EQ(desk(sam).paused, false);
    EXPECT_EQ(desk(sam).archived, true);

    RoutingDecision pause = plan();
    pause.management << manage(worker, u"pause"_s);
    ASSERT_TRUE(apply(pause).has_value());
    EXPECT_EQ(desk(worker).paused, true);
    EXPECT_EQ(desk(worker).archived, false);

    QStringList titles;
    for (const OfficeActivity& entry : feed()) {
        EXPECT_EQ(entry.kind, OfficeActivity::Kind::management);
        EXPECT_EQ(entry.jobID, routing);
        titles << entry.title + u" | "_s + entry.detail;
    }
    EXPECT_EQ(titles, (QStringList{u"Dana → DANA | Named by the managing director. Role and history preserved."_s,
                                   u"Kim · Resumed | Managed by the orchestrator."_s,
                                   u"Sam · Archived | Managed by the orchestrator."_s,
                                   u"DANA · Paused | Managed by the orchestrator."_s}));
}

TEST_F(PlanApplicationTest, SetModelResolvesAgainstTheColleaguesCatalogue)
{
    RoutingDecision p = plan();
    RoutingDecision::Management m = withModel(manage(worker, u"set_model"_s), u"opus"_s);
    m.reasoningEffort = u"low"_s;
    m.modelReason = u"Harder research."_s;
    p.management << m;

    ASSERT_TRUE(apply(p).has_value());
    EXPECT_EQ(desk(worker).model, u"opus"_s);
    EXPECT_EQ(desk(worker).reasoningEffort, u"low"_s);
    EXPECT_EQ(desk(worker).modelReason, u"Harder research."_s);
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].title, u"Dana · Model updated"_s);
    EXPECT_EQ(feed()[0].detail, u"opus · Harder research. Saved conversation and permissions preserved."_s);
}

TEST_F(PlanApplicationTest, SetAccountToTheSameAccountKeepsTheSession)
{
    store->editState([&](OfficeState& s) {
        s.desk(worker)->sessionID = u"thread-1"_s;
        s.desk(worker)->managedToolsVersion = 3;
    });
    RoutingDecision p = plan();
    p.management << toAccount(worker, u"claude"_s, u"opus"_s);

    ASSERT_TRUE(apply(p).has_value());
    const Desk& d = desk(worker);
    EXPECT_EQ(d.provider, u"claude"_s);
    EXPECT_EQ(d.model, u"opus"_s);
    EXPECT_EQ(d.reasoningEffort, u"high"_s);
    EXPECT_EQ(d.modelReason, u"Needs deeper reasoning for architecture work."_s);
    EXPECT_EQ(d.sessionID, u"thread-1"_s);
    EXPECT_EQ(d.managedToolsVersion, 3);
    EXPECT_FALSE(d.needsSessionRecap.has_value());
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].title, u"Dana · Account and model updated"_s);
    EXPECT_EQ(feed()[0].detail, u"Claude · opus · Needs deeper reasoning for architecture work. Saved conversation "
                                u"and permissions preserved."_s);
}

TEST_F(PlanApplicationTest, SetAccountToAnotherAccountStartsAFreshSession)
{
    const QUuid kim = addDesk(u"Kim"_s);
    store->editState([&](OfficeState& s) {
        s.desk(worker)->sessionID = u"thread-1"_s;
        s.desk(worker)->managedToolsVersion = 3;
        s.projectSessions = QList<ProjectSession>{{worker, QUuid::createUuid(), u"/a"_s, u"s1"_s},
                                                  {kim, QUuid::createUuid(), u"/b"_s, u"s2"_s},
                                                  {worker, QUuid::createUuid(), u"/c"_s, u"s3"_s}};
    });
    RoutingDecision p = plan();
    p.management << toAccount(worker, u"codex"_s, u"gpt-5"_s);

    ASSERT_TRUE(apply(p).has_value());
    const Desk& d = desk(worker);
    EXPECT_EQ(d.provider, u"codex"_s);
    EXPECT_EQ(d.model, u"gpt-5"_s);
    EXPECT_FALSE(d.sessionID.has_value());
    EXPECT_EQ(d.needsSessionRecap, true);
    EXPECT_FALSE(d.managedToolsVersion.has_value());
    ASSERT_EQ(store->state().projectSessions->size(), 1);
    EXPECT_EQ(store->state().projectSessions->first().agentID, kim);
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].detail, u"Codex · gpt-5 · Needs deeper reasoning for architecture work. Saved conversation "
                                u"and permissions preserved. A fresh provider session will start for the next task."_s);
}

TEST_F(PlanApplicationTest, HireBecomesANewColleague)
{
    RoutingDecision p = plan();
    RoutingDecision::Hire h = hire(u"Dev"_s, u"  Alex Morgan "_s);
    h.role = u"Backend developer"_s;
    h.temporary = true;
    h.department = Department::engineering;
    h.reasoningEffort = u"low"_s;
    h.modelReason = u"Fast and precise."_s;
    p.hires << h;

    ASSERT_TRUE(apply(p).has_value());
    const Desk* alex = deskNamed(u"Alex Morgan"_s);
    ASSERT_NE(alex, nullptr);
    Desk expected;
    expected.id = alex->id;
    expected.officeID = office;
    expected.name = u"Alex Morgan"_s;
    expected.provider = u"claude"_s;
    expected.model = u"sonnet"_s;
    expected.role = u"Backend developer"_s;
    expected.access = Access::review;
    expected.kind = DeskKind::temporary;
    expected.department = Department::engineering;
    expected.reasoningEffort = u"low"_s;
    expected.modelReason = u"Fast and precise."_s;
    EXPECT_EQ(*alex, expected);
    EXPECT_EQ(store->state().desks.last().id, alex->id);
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].kind, OfficeActivity::Kind::hire);
    EXPECT_EQ(feed()[0].title, u"Alex Morgan hired"_s);
    EXPECT_EQ(feed()[0].detail, u"Claude · sonnet · Backend developer\nFast and precise."_s);
    EXPECT_EQ(feed()[0].jobID, routing);
}

TEST_F(PlanApplicationTest, HireOnSignedOutAccountTakesTheOwnersDefaultModel)
{
    store->editState([](OfficeState& s) {
        OfficePreferences preferences;
        preferences.defaultModels.insert(u"gemini"_s, u"flash"_s);
        s.preferences = preferences;
    });
    RoutingDecision p = plan();
    RoutingDecision::Hire h = hire(u"g"_s, u"Gale"_s);
    h.provider = u"gemini"_s;
    h.model.reset();
    p.hires << h;

    ASSERT_TRUE(apply(p).has_value());
    const Desk* gale = deskNamed(u"Gale"_s);
    ASSERT_NE(gale, nullptr);
    EXPECT_EQ(gale->model, u"flash"_s);
    EXPECT_FALSE(gale->reasoningEffort.has_value());
    EXPECT_EQ(gale->modelReason, u"Catalogue unavailable; retaining the explicitly configured agent model."_s);
}

TEST_F(PlanApplicationTest, HiredLiaisonGetsItsRemoteOfficesInOrder)
{
    Office second;
    second.name = u"Second"_s;
    second.driver = u"openclaw"_s;
    second.openClaw = OpenClawConnection{u"wss://s"_s, u"lead"_s};
    store->editState([&](OfficeState& s) { s.offices << second; });
    RoutingDecision p = plan();
    p.hires << liaisonHire({u"OFFICE:"_s + ref(second.id).toUpper(), ref(harbor)});

    ASSERT_TRUE(apply(p).has_value());
    const Desk* lee = deskNamed(u"Lee"_s);
    ASSERT_NE(lee, nullptr);
    EXPECT_EQ(lee->officeTargets, (QList<QUuid>{second.id, harbor}));
    EXPECT_FALSE(lee->kind.has_value());
}

TEST_F(PlanApplicationTest, AssignmentsFindRecipientsWrittenInCapitals)
{
    RoutingDecision p = plan();
    p.hires << hire(u"Dev"_s, u"Alex"_s);
    RoutingDecision::Assignment first = assignment(u"First"_s, u"HIRE:DEV"_s, StaffingWorkKind::engineering);
    RoutingDecision::Assignment second = assignment(u"second"_s, ref(worker).toUpper(), StaffingWorkKind::research);
    second.after = u"FIRST"_s;
    second.staffingReason = u"  Dana knows the field.  "_s;
    p.assignments << first << second;

    ASSERT_TRUE(apply(p).has_value());
    const QList<Job> jobs = children();
    ASSERT_EQ(jobs.size(), 2);
    const Desk* alex = deskNamed(u"Alex"_s);
    ASSERT_NE(alex, nullptr);

    Job expected;
    expected.id = jobs[0].id;
    expected.created = jobs[0].created;
    expected.deskID = alex->id;
    expected.officeID = office;
    expected.title = u"Task First"_s;
    expected.prompt = u"Please do First"_s;
    expected.parentID = routing;
    expected.routed = true;
    expected.workKind = StaffingWorkKind::engineering;
    expected.staffingReason = kReason;
    EXPECT_EQ(jobs[0], expected);

    EXPECT_EQ(jobs[1].deskID, worker);
    EXPECT_EQ(jobs[1].dependencyID, jobs[0].id);
    EXPECT_EQ(jobs[1].staffingReason, u"Dana knows the field."_s);
    EXPECT_FALSE(jobs[1].liaisonRootID.has_value());
}

TEST_F(PlanApplicationTest, ResumedColleagueMayTakeWorkInTheSamePlan)
{
    store->editState([&](OfficeState& s) { s.desk(worker)->paused = true; });
    RoutingDecision p = plan();
    p.management << manage(worker, u"resume"_s);
    p.assignments << assignment(u"a"_s, ref(worker));

    ASSERT_TRUE(apply(p).has_value());
    ASSERT_EQ(children().size(), 1);
    EXPECT_EQ(children()[0].deskID, worker);
}

TEST_F(PlanApplicationTest, RemoteAssignmentBelongsToTheRoutingDesk)
{
    RoutingDecision p = plan();
    p.assignments << assignment(u"a"_s, u"OFFICE:"_s + ref(harbor).toUpper(), StaffingWorkKind::design);

    ASSERT_TRUE(apply(p).has_value());
    ASSERT_EQ(children().size(), 1);
    const Job remote = children()[0];
    EXPECT_EQ(remote.deskID, director);
    EXPECT_EQ(remote.targetOfficeID, harbor);
    EXPECT_EQ(remote.targetOfficeName, u"Harbor Office"_s);
    ASSERT_TRUE(remote.targetConnection.has_value());
    EXPECT_EQ(remote.targetConnection->conversationID, remote.id);
    EXPECT_EQ(remote.targetConnection->gateway, u"wss://gateway"_s);
    EXPECT_NE(store->state().office(harbor)->openClaw->conversationID, remote.id);
    ASSERT_EQ(feed().size(), 1);
    EXPECT_EQ(feed()[0].kind, OfficeActivity::Kind::assignment);
    EXPECT_EQ(feed()[0].title, u"Task a"_s);
    EXPECT_EQ(feed()[0].detail, u"Assigned to Harbor Office"_s);
    EXPECT_EQ(feed()[0].jobID, remote.id);
}

TEST_F(PlanApplicationTest, AssignmentsInheritOrReplaceTheProject)
{
    const QUuid site = addProject(office);
    const QUuid draft = addResult(site);
    const QUuid other = addProject(office);
    store->editTaskStampingCompletion(routing, [&](Job& j) {
        j.projectID = site;
        j.resultID = draft;
    });
    RoutingDecision p = plan();
    RoutingDecision::Assignment elsewhere = assignment(u"b"_s, ref(worker));
    elsewhere.projectID = other;
    RoutingDecision::Assignment same = assignment(u"c"_s, ref(worker));
    same.projectID = site;
    p.assignments << assignment(u"a"_s, ref(worker)) << elsewhere << same;

    ASSERT_TRUE(apply(p).has_value());
    const QList<Job> jobs = children();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].projectID, site);
    EXPECT_EQ(jobs[0].resultID, draft);
    EXPECT_EQ(jobs[1].projectID, other);
    EXPECT_FALSE(jobs[1].resultID.has_value());
    EXPECT_EQ(jobs[2].projectID, site);
    EXPECT_EQ(jobs[2].resultID, draft);
}

TEST_F(PlanApplicationTest, LiaisonChainKeepsItsRoot)
{
    const QUuid lou = addLiaison();
    RoutingDecision p = plan();
    p.assignments << assignment(u"a"_s, ref(lou), StaffingWorkKind::operations);
    ASSERT_TRUE(apply(p).has_value());
    ASSERT_EQ(children().size(), 1);
    const Job delegated = children()[0];
    EXPECT_EQ(delegated.liaisonRootID, delegated.id);

    // The liaison's own follow-up carries the same root, as the document holds it now.
    RoutingDecision followUp = plan(u"Asking the harbor."_s);
    followUp.assignments << assignment(u"x"_s, officeRef(harbor), StaffingWorkKind::operations);
    ASSERT_TRUE(apply(followUp, delegated.id).has_value());
    const Job* remote = nullptr;
    for (const Job& j : store->state().jobs) {
        if (j.parentID == delegated.id)
            remote = &j;
    }
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->liaisonRootID, delegated.id);
    EXPECT_EQ(remote->deskID, lou);

    // Without a stored root the liaison's job is the root.
    const QUuid loose = addJob(JobStatus::running, [&](Job& j) {
        j.deskID = lou;
        j.reportRound = 1;
    });
    ASSERT_TRUE(apply(followUp, loose).has_value());
    const QList<OfficeActivity> entries = feed();
    EXPECT_EQ(store->state().jobs.last().liaisonRootID, loose);
    EXPECT_EQ(entries.last().title, u"Office liaison is following up"_s);
    EXPECT_EQ(entries.last().kind, OfficeActivity::Kind::result);
}

TEST_F(PlanApplicationTest, ActivityFollowsThePlanInOrder)
{
    store->editTaskStampingCompletion(routing, [](Job& j) { j.reportRound = 0; });
    RoutingDecision p = plan(u" Hiring and assigning. "_s);
    p.question = u"Budget?"_s;
    p.management << manage(worker, u"pause"_s);
    p.hires << hire(u"dev"_s, u"Alex"_s);
    p.assignments << assignment(u"a"_s, u"hire:dev"_s);

    ASSERT_TRUE(apply(p).has_value());

    QList<OfficeActivity::Kind> kinds;
    for (const OfficeActivity& entry : feed()) {
        kinds << entry.kind;
        EXPECT_EQ(entry.officeID, office);
    }
    EXPECT_EQ(kinds, (QList<OfficeActivity::Kind>{OfficeActivity::Kind::management, OfficeActivity::Kind::hire,
                                                  OfficeActivity::Kind::assignment, OfficeActivity::Kind::result,
                                                  OfficeActivity::Kind::attention}));
    EXPECT_EQ(feed()[2].detail, u"Assigned to Alex"_s);
    EXPECT_EQ(feed()[3].title, u"Orchestrator is assigning follow-up tasks"_s);
    EXPECT_EQ(feed()[3].detail, u"Hiring and assigning."_s);
    EXPECT_EQ(job(routing).text, u"Hiring and assigning."_s);
}

// A store whose extension centre keeps the given entries, as the application's factory makes it.
class PlanCapabilitiesTest : public PlanApplicationTest {
protected:
    void keep(const QList<ManagedExtension>& items, qint64 version = ExtensionState::currentVersion)
    {
        ExtensionState state;
        state.version = version;
        state.items = items;
        const QString folder = dir.path() + u"/Extensions"_s;
        QDir().mkpath(folder);
        QFile file(folder + u"/extensions.json"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeDocument(state));
        file.close();
        store->setControllerFactory<ExtensionCenter>([this](OfficeStore&, const QString& root) {
            return extensions::makeExtensionCenter(root + u"/Extensions"_s, catalog, runtime);
        });
    }
    ExtensionCenter& centre() { return *store->controller<ExtensionCenter>(); }
    RoutingDecision hiring(const QStringList& capabilities)
    {
        RoutingDecision p = plan();
        RoutingDecision::Hire h = hire(u"a"_s, u"Alex"_s);
        h.capabilities = capabilities;
        p.hires << h;
        return p;
    }

    std::shared_ptr<test::ScriptedCatalog> catalog = std::make_shared<test::ScriptedCatalog>();
    std::shared_ptr<test::ScriptedRuntime> runtime = std::make_shared<test::ScriptedRuntime>();
    ManagedExtension weather = test::readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ManagedExtension search = test::readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s);
};

TEST_F(PlanCapabilitiesTest, ANewColleagueReceivesReadyCapabilitiesBeforeItsFirstTask)
{
    keep({weather, search});
    RoutingDecision p = hiring({search.id, weather.id, search.id});
    p.assignments << assignment(u"t"_s, u"hire:a"_s);
    ASSERT_TRUE(apply(p).has_value());

    const Desk* alex = deskNamed(u"Alex"_s);
    ASSERT_NE(alex, nullptr);
    EXPECT_EQ(centre().item(search.id)->grants, QList<QUuid>{alex->id});
    EXPECT_EQ(centre().item(weather.id)->grants, QList<QUuid>{alex->id});
    const QList<ExtensionEvent>& events = centre().state().events;
    ASSERT_EQ(events.size(), 2) << "a capability named twice is granted once";
    EXPECT_EQ(events[0].extensionID, search.id);
    EXPECT_EQ(events[1].extensionID, weather.id);
    for (const ExtensionEvent& event : events) {
        EXPECT_EQ(event.action, u"Granted to Alex"_s);
        EXPECT_EQ(event.actor, store->desk(director)->name);
    }
}

struct CapabilityRefusal {
    const char* name;
    void (*edit)(ManagedExtension&) = nullptr;
};

class PlanCapabilityRefusalTest : public PlanCapabilitiesTest, public ::testing::WithParamInterface<CapabilityRefusal> {};

TEST_P(PlanCapabilityRefusalTest, RefusesTheHireAndGrantsNothing)
{
    const QString asked = weather.id;
    GetParam().edit(weather);
    keep({weather, search});
    const qsizetype desks = store->state().desks.size();
    const auto applied = apply(hiring({search.id, asked}));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message(),
              prefix
                  + u"A requested capability is unavailable, unapproved or belongs to another office. Complete its setup "
                    u"before hiring an agent who needs it."_s);
    EXPECT_EQ(store->state().desks.size(), desks);
    EXPECT_TRUE(centre().item(search.id)->grants.isEmpty());
    EXPECT_TRUE(centre().state().events.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlanCapabilityRefusalTest,
    ::testing::Values(CapabilityRefusal{"NotChecked", [](ManagedExtension& e) { e.status = ExtensionStatus::installed; }},
                      CapabilityRefusal{"Unapproved", [](ManagedExtension& e) { e.approved = false; }},
                      CapabilityRefusal{"SwitchedOff", [](ManagedExtension& e) { e.enabled = false; }},
                      CapabilityRefusal{"OtherOffice", [](ManagedExtension& e) { e.officeID = QUuid::createUuid(); }},
                      CapabilityRefusal{"Unknown", [](ManagedExtension& e) { e.id = u"elsewhere"_s; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The grant is the one step that can fail after the checks; the document stays as it was.
TEST_F(PlanCapabilitiesTest, AGrantThatCannotBeSavedLeavesTheDocumentUntouched)
{
    keep({weather}, 2); // shown, but this run never writes over another version's database
    const OfficeState before = store->state();
    const auto applied = apply(hiring({weather.id}));
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().message(), u"Could not read saved extensions. Existing files were preserved."_s);
    EXPECT_EQ(store->state(), before);
}

} // namespace lnh
