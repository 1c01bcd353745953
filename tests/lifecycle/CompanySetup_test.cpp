#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "base/FunctionRef.h"
#include "engines/FakeEngine.h"
#include "lifecycle/Backups.h"
#include "lifecycle/CompanySetup.h"
#include "model/Job.h"
#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>

namespace lnh {

namespace {

const QString kBusy = QStringLiteral("Finish pending tasks and sign-ins before applying setup.");
const QString unusableAccount = QStringLiteral("Connect the selected managing director’s account before starting.");
const QString unavailableOffice = QStringLiteral("The local office is unavailable.");
const QString nameTaken = QStringLiteral("Another person in this office already has that name.");
const QString badFolder = QStringLiteral("Choose an accessible project folder or use the office workspace.");
const QString openingPrompt = QStringLiteral(
    "Open the office, assess its current context and take the useful next steps within the work and permissions "
    "already authorized by the user.");
const QString standardRole = QStringLiteral("Lead the office, hire suitable agents and delegate tasks.");

// The Claude Code tool lists no models: its agents run the tool's own default model.
class CatalogueFreeEngine : public test::FakeEngine {
public:
    bool offersModelCatalogue() const override { return false; }
};

class CompanySetup : public test::StoreTest {
public:
    using StoreTest::addJob;
    using StoreTest::dir;
    using StoreTest::director;
    using StoreTest::office;
    using StoreTest::store;
    using StoreTest::worker;

    CompanySetup()
    {
        auto codex = std::make_shared<test::FakeEngine>();
        codex->descriptor.id = QStringLiteral("codex");
        codex->descriptor.executable = QStringLiteral("codex");
        auto claude = std::make_shared<CatalogueFreeEngine>();
        claude->descriptor.id = QStringLiteral("claude");
        claude->descriptor.executable = QStringLiteral("claude");
        store->registry.engines = {codex, claude};

        const QString tool = dir.path() + QStringLiteral("/tool");
        QFile file(tool);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        store->editState([&](OfficeState& state) {
            state.executableOverrides.insert(QStringLiteral("codex"), tool);
            state.executableOverrides.insert(QStringLiteral("claude"), tool);
        });
        accounts::status(*store).login.set({{QStringLiteral("codex"), AccountStatus::LoginBadge::signedIn},
                         {QStringLiteral("claude"), AccountStatus::LoginBadge::signedIn}});
        AvailableModel swift{QStringLiteral("swift-1"), QStringLiteral("Swift"), QString()};
        swift.isDefault = true;
        AvailableModel grand{QStringLiteral("grand-3"), QStringLiteral("Grand"), QStringLiteral("The most capable model.")};
        grand.efforts = {{QStringLiteral("medium"), QString()}, {QStringLiteral("high"), QString()}};
        grand.defaultEffort = QStringLiteral("medium");
        accounts::status(*store).modelCatalogs.set({{QStringLiteral("codex"), {swift, grand}}});
        store->hooks.schedule = [this] { ++scheduled; };
        project = dir.path() + QStringLiteral("/project");
        QDir().mkpath(project);
        test::awaited(store->saveNow());
    }

    // A draft of the first office that passes every check.
    CompanySetupDraft validDraft() const
    {
        CompanySetupDraft draft = lifecycle::companySetupDraft(*store, office);
        draft.company = QStringLiteral("Quillon Labs");
        draft.leadName = QStringLiteral("Alex");
        draft.provider = QStringLiteral("codex");
        draft.model = QStringLiteral("grand-3");
        return draft;
    }

    // A company whose setup was applied before, without running or queued work.
    void configure()
    {
        store->editState([](OfficeState& state) {
            OfficePreferences preferences;
            preferences.companyName = QStringLiteral("Quillon");
            state.preferences = preferences;
            state.onboardingRequired = false;
            state.setupVersion = 1;
        });
        test::awaited(store->saveNow());
    }

    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(id)); });
    }

    void editOffice(FunctionRef<void(Office&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(office)); });
    }

    QStringList backups() const { return QDir(dir.path() + QStringLiteral("/Backups")).entryList(QDir::Files); }

    QByteArray fileBytes() const
    {
        QFile file(store->file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void blockWrites()
    {
        test::blockWrites(*store);
    }

    int scheduled = 0;
    QString project;
};

struct Refusal {
    const char* name;
    void (*arrange)(CompanySetup&, CompanySetupDraft&) = nullptr;
    RunFailure expected;
};

RunFailure blocked(const char* text)
{
    return RunFailure::blocked(QString::fromUtf8(text));
}

RunFailure blocked(const QString& text)
{
    return RunFailure::blocked(text);
}

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

const Refusal refusals[] = {
    // The order of the checks.
    {"already applied",
     [](CompanySetup& t, CompanySetupDraft& d) { t.store->editState([&](OfficeState& s) { s.completedSetupID = d.id; }); },
     blocked("This setup has already been applied.")},
    {"already applied while work waits and the draft is invalid",
     [](CompanySetup& t, CompanySetupDraft& d) {
         t.store->editState([&](OfficeState& s) { s.completedSetupID = d.id; });
         t.addJob();
         d.company.clear();
     },
     blocked("This setup has already been applied.")},
    {"busy and invalid", [](CompanySetup& t, CompanySetupDraft& d) { t.addJob(); d.company.clear(); }, blocked(kBusy)},
    {"invalid and without an account",
     [](CompanySetup&, CompanySetupDraft& d) { d.leadName = QStringLiteral("CEO"); d.provider = QStringLiteral("grok"); },
     blocked("Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately.")},
    {"no account and no office",
     [](CompanySetup&, CompanySetupDraft& d) { d.provider = QStringLiteral("grok"); d.officeID = newID(); },
     blocked(unusableAccount)},

    // Work and sign-ins under way.
    {"queued job", [](CompanySetup& t, CompanySetupDraft&) { t.addJob(JobStatus::queued); }, blocked(kBusy)},
    {"remote result still recovering",
     [](CompanySetup& t, CompanySetupDraft&) { t.addJob(JobStatus::done, [](Job& j) { j.remoteRecoveryPending = true; }); },
     blocked(kBusy)},
    {"sign-in in progress",
     [](CompanySetup& t, CompanySetupDraft&) {
         accounts::status(*t.store).loginFlows.set({{QStringLiteral("claude"), QPointer(new AccountLoginFlow(t.store.get()))}});
     },
     blocked(kBusy)},

    // Every validation text.
    {"blank company", [](CompanySetup&, CompanySetupDraft& d) { d.company = QStringLiteral(" \n\t"); },
     blocked("Enter a company name of up to 60 characters.")},
    {"company of 61 characters", [](CompanySetup&, CompanySetupDraft& d) { d.company = QString(61, u'Q'); },
     blocked("Enter a company name of up to 60 characters.")},
    {"company of 60 characters and a space", [](CompanySetup&, CompanySetupDraft& d) { d.company = QString(60, u'Q') + u' '; },
     blocked("Enter a company name of up to 60 characters.")},
    {"owner of 81 characters", [](CompanySetup&, CompanySetupDraft& d) { d.owner = QString(81, u'o'); },
     blocked("Your name is too long.")},
    {"purpose of 2001 characters", [](CompanySetup&, CompanySetupDraft& d) { d.purpose = QString(2001, u'p'); },
     blocked("Keep the optional company purpose within 2,000 characters.")},
    {"director named by role", [](CompanySetup&, CompanySetupDraft& d) { d.leadName = QStringLiteral("Orchestrator"); },
     blocked("Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately.")},
    {"director without a name", [](CompanySetup&, CompanySetupDraft& d) { d.leadName.clear(); },
     blocked("Give your managing director a personal name, such as Alex or Morgan. Their role is shown separately.")},
    {"model of 151 characters", [](CompanySetup&, CompanySetupDraft& d) { d.model = QString(151, u'm'); },
     blocked("The model identifier is too long.")},
    {"brief of 6001 characters", [](CompanySetup&, CompanySetupDraft& d) { d.mandate = QString(6001, u'b'); },
     blocked("Keep the optional leadership brief within 6,000 characters.")},
    {"no rounds", [](CompanySetup&, CompanySetupDraft& d) { d.rounds = 0; }, blocked("Choose limits within the available range.")},
    {"nine rounds", [](CompanySetup&, CompanySetupDraft& d) { d.rounds = 9; }, blocked("Choose limits within the available range.")},
    {"no workers", [](CompanySetup&, CompanySetupDraft& d) { d.workers = 0; }, blocked("Choose limits within the available range.")},
    {"seven workers", [](CompanySetup&, CompanySetupDraft& d) { d.workers = 7; }, blocked("Choose limits within the available range.")},
    {"first assignment of 8001 characters", [](CompanySetup&, CompanySetupDraft& d) { d.firstAssignment = QString(8001, u'a'); },
     blocked("The first assignment is too long.")},

    // The director's account.
    {"account without an engine", [](CompanySetup&, CompanySetupDraft& d) { d.provider = QStringLiteral("grok"); },
     blocked(unusableAccount)},
    {"account signed out",
     [](CompanySetup& t, CompanySetupDraft&) {
         accounts::status(*t.store).login.edit([](auto& login) { login.insert(QStringLiteral("codex"), AccountStatus::LoginBadge::signedOut); });
     },
     blocked(unusableAccount)},
    {"account still being checked",
     [](CompanySetup& t, CompanySetupDraft&) {
         accounts::status(*t.store).login.edit([](auto& login) { login.insert(QStringLiteral("codex"), AccountStatus::LoginBadge::checking); });
     },
     blocked(unusableAccount)},
    {"account never checked",
     [](CompanySetup& t, CompanySetupDraft&) { accounts::status(*t.store).login.edit([](auto& login) { login.remove(QStringLiteral("codex")); }); },
     blocked(unusableAccount)},
    {"account's tool missing",
     [](CompanySetup& t, CompanySetupDraft&) {
         t.store->editState([&](OfficeState& s) {
             s.executableOverrides.insert(QStringLiteral("codex"), t.dir.path() + QStringLiteral("/missing-tool"));
         });
     },
     blocked(unusableAccount)},

    // The office and its people.
    {"unknown office", [](CompanySetup&, CompanySetupDraft& d) { d.officeID = newID(); }, blocked(unavailableOffice)},
    {"remote office",
     [](CompanySetup& t, CompanySetupDraft& d) {
         d.officeID = store::addOffice(*t.store, QStringLiteral("Lisbon"), QStringLiteral("openclaw"), std::nullopt);
         Desk liaison = OfficeState::coordinator(d.officeID);
         t.store->editState([&](OfficeState& s) { s.desks.append(liaison); });
     },
     blocked(unavailableOffice)},
    {"office without a director",
     [](CompanySetup& t, CompanySetupDraft&) {
         t.store->editState([&](OfficeState& s) { s.desks.removeIf([&](const Desk& desk) { return desk.id == t.director; }); });
     },
     blocked(unavailableOffice)},
    {"name of an agent apart from case, accents and spaces",
     [](CompanySetup&, CompanySetupDraft& d) { d.leadName = QStringLiteral("  DÁNA\n"); }, blocked(nameTaken)},
    {"name of an archived temporary agent",
     [](CompanySetup& t, CompanySetupDraft& d) {
         t.editDesk(t.worker, [](Desk& desk) {
             desk.name = QStringLiteral("Mörgan");
             desk.kind = DeskKind::temporary;
             desk.archived = true;
         });
         d.leadName = QStringLiteral("morgan");
     },
     blocked(nameTaken)},

    // The project folder.
    {"missing folder", [](CompanySetup& t, CompanySetupDraft& d) { d.folder = t.dir.path() + QStringLiteral("/gone"); },
     blocked(badFolder)},
    {"folder that is a file", [](CompanySetup& t, CompanySetupDraft& d) { d.folder = t.dir.path() + QStringLiteral("/tool"); },
     blocked(badFolder)},
    {"empty folder path", [](CompanySetup&, CompanySetupDraft& d) { d.folder = QString(); }, blocked(badFolder)},
    {"relative folder path", [](CompanySetup&, CompanySetupDraft& d) { d.folder = QStringLiteral("."); }, blocked(badFolder)},

    // The director's model.
    {"no model to choose",
     [](CompanySetup& t, CompanySetupDraft& d) {
         accounts::status(*t.store).modelCatalogs.set({});
         d.model.clear();
     },
     blocked("Refresh this subscription’s model catalogue or choose an explicit model for your director.")},
    {"model not in the catalogue", [](CompanySetup&, CompanySetupDraft& d) { d.model = QStringLiteral("retired-0"); },
     blocked("The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed "
             "model.")},
    {"effort the model lacks", [](CompanySetup&, CompanySetupDraft& d) { d.reasoningEffort = QStringLiteral("extreme"); },
     blocked("The selected reasoning effort is not supported by this model.")},
};

class CompanySetupRefusals : public CompanySetup, public ::testing::WithParamInterface<Refusal> {};

// A test name from a case's description: "queued job" -> queued_job.
template <class Case>
std::string testName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

TEST_P(CompanySetupRefusals, LeaveEverythingAsItWas)
{
    CompanySetupDraft draft = validDraft();
    GetParam().arrange(*this, draft);
    const OfficeState before = store->state();
    const QByteArray saved = fileBytes();

    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().expected) << result.error().message().toStdString();
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(fileBytes(), saved);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(scheduled, 0);
}

INSTANTIATE_TEST_SUITE_P(CompanySetup, CompanySetupRefusals, ::testing::ValuesIn(refusals), testName<Refusal>);

namespace {

// Refusals that come only once the opening job is due, after a configured company was backed up.
struct LateRefusal {
    const char* name;
    bool configured;
    void (*pause)(CompanySetup&) = nullptr;
    QString expected;
};

void PrintTo(const LateRefusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

const QString pausedFirstOffice = QStringLiteral("Resume the managing director and office before opening the new office.");
const QString pausedAssignee = QStringLiteral("Resume the managing director and office, or leave the first assignment empty.");

const LateRefusal lateRefusals[] = {
    {"paused office on the first setup", false, [](CompanySetup& t) { t.editOffice([](Office& o) { o.paused = true; }); },
     pausedFirstOffice},
    {"paused director on the first setup", false,
     [](CompanySetup& t) { t.editDesk(t.director, [](Desk& d) { d.paused = true; }); }, pausedFirstOffice},
    {"archived director on the first setup", false,
     [](CompanySetup& t) { t.editDesk(t.director, [](Desk& d) { d.archived = true; }); }, pausedFirstOffice},
    {"archived director with an assignment", true,
     [](CompanySetup& t) { t.editDesk(t.director, [](Desk& d) { d.archived = true; }); }, pausedAssignee},
    {"paused office with an assignment", true, [](CompanySetup& t) { t.editOffice([](Office& o) { o.paused = true; }); },
     pausedAssignee},
};

class CompanySetupLateRefusals : public CompanySetup, public ::testing::WithParamInterface<LateRefusal> {};

} // namespace

TEST_P(CompanySetupLateRefusals, KeepTheBackupButNotTheChanges)
{
    if (GetParam().configured)
        configure();
    GetParam().pause(*this);
    CompanySetupDraft draft = validDraft();
    if (GetParam().configured)
        draft.firstAssignment = QStringLiteral("Draft the trail guide.");
    const OfficeState before = store->state();
    const QByteArray saved = fileBytes();

    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RunFailure::blocked(GetParam().expected));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(fileBytes(), saved);
    EXPECT_EQ(backups().size(), GetParam().configured ? 1 : 0);
    EXPECT_EQ(scheduled, 0);
}

INSTANTIATE_TEST_SUITE_P(CompanySetup, CompanySetupLateRefusals, ::testing::ValuesIn(lateRefusals), testName<LateRefusal>);

TEST_F(CompanySetup, TheFirstSetupWritesEverythingAndOpensTheOffice)
{
    editDesk(director, [](Desk& desk) { desk.sessionID = QStringLiteral("director-session"); });
    editDesk(worker, [](Desk& desk) { desk.sessionID = QStringLiteral("worker-session"); });
    const Office otherOffice = [&] {
        const QUuid id = store::addOffice(*store, QStringLiteral("Lisbon"), Office::localDriver, std::nullopt);
        return *store->state().office(id);
    }();

    CompanySetupDraft draft = validDraft();
    draft.company = QStringLiteral("  Quillon Labs \n");
    draft.owner = QStringLiteral(" \n ");
    draft.explainSimply = false;
    draft.purpose = QStringLiteral(" Maps for hikers.\n");
    draft.leadName = QStringLiteral("  Alex Morgan ");
    draft.reasoningEffort = QStringLiteral("high");
    draft.mandate = QStringLiteral("   ");
    draft.folder = project;
    draft.officeStyle = OfficeStyle::atelier;
    draft.workerAccess = Access::edit;
    draft.rounds = 5;
    draft.workers = 2;
    draft.hiring = false;

    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    const OfficeState& state = store->state();

    const OfficePreferences& preferences = *state.preferences;
    EXPECT_EQ(preferences.companyName, QStringLiteral("Quillon Labs"));
    EXPECT_EQ(preferences.displayName, QStringLiteral("You"));
    EXPECT_EQ(preferences.explainSimply, false);

    const Office& applied = *state.office(office);
    EXPECT_EQ(applied.folder, project);
    EXPECT_EQ(applied.purpose, QStringLiteral("Maps for hikers."));
    EXPECT_EQ(applied.officeStyle, OfficeStyle::atelier);
    EXPECT_EQ(applied.workerAccess, Access::edit);
    EXPECT_EQ(applied.coordinationLimit, 5);
    EXPECT_EQ(applied.workerLimit, 2);
    EXPECT_EQ(applied.hiringEnabled, false);
    EXPECT_EQ(*state.office(otherOffice.id), otherOffice);

    const Desk& lead = *state.desk(director);
    EXPECT_EQ(lead.name, QStringLiteral("Alex Morgan"));
    EXPECT_EQ(lead.provider, QStringLiteral("codex"));
    EXPECT_EQ(lead.model, QStringLiteral("grand-3"));
    EXPECT_EQ(lead.reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(lead.modelReason, QStringLiteral("Fixed model explicitly chosen for the Managing Director."));
    EXPECT_EQ(lead.role, CompanySetupDraft::defaultMandate);
    // The office moved into a project folder: every agent there starts over with a recap.
    for (const QUuid& id : {director, worker}) {
        EXPECT_FALSE(state.desk(id)->sessionID);
        EXPECT_EQ(state.desk(id)->needsSessionRecap, true);
    }

    EXPECT_EQ(state.setupVersion, 1);
    EXPECT_EQ(state.completedSetupID, draft.id);
    EXPECT_EQ(state.onboardingRequired, false);
    EXPECT_FALSE(state.setupDraft);
    EXPECT_FALSE(lifecycle::needsWelcome(*store));

    ASSERT_EQ(state.jobs.size(), 1);
    const Job& opening = state.jobs.first();
    EXPECT_EQ(*result, (CompanySetupCompletion{office, director, opening.id}));
    EXPECT_EQ(opening.deskID, director);
    EXPECT_EQ(opening.officeID, office);
    EXPECT_EQ(opening.title, QStringLiteral("Open office · Alex Morgan"));
    EXPECT_EQ(opening.prompt, openingPrompt);
    EXPECT_EQ(opening.status, JobStatus::queued);
    EXPECT_EQ(opening.setupBootstrap, true);
    EXPECT_TRUE(lifecycle::isOpeningInstruction(opening)) << "the office's own instruction";
    EXPECT_FALSE(opening.routed) << "it is nobody's delegated assignment";
    EXPECT_TRUE(opening.text.isEmpty() && opening.activity.isEmpty());
    EXPECT_EQ(opening.attempts, 0);
    EXPECT_FALSE(opening.parentID || opening.setupOrientation || opening.completedAt || opening.modelSelection);

    EXPECT_EQ(scheduled, 1);
    EXPECT_TRUE(backups().isEmpty()); // nothing to back up before the first setup
    EXPECT_EQ(decodeDocument<OfficeState>(fileBytes()).value(), state);

    // The same draft twice is refused before the queued opening job is even looked at.
    const auto again = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), RunFailure::blocked(QStringLiteral("This setup has already been applied.")));
}

TEST_F(CompanySetup, AnAccountWithoutModelListsLeadsWithTheToolsDefault)
{
    CompanySetupDraft draft = validDraft();
    draft.provider = QStringLiteral("claude");
    draft.model.clear();
    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    const Desk& lead = *store->desk(director);
    EXPECT_EQ(lead.provider, QStringLiteral("claude"));
    EXPECT_TRUE(lead.model.isEmpty());
    EXPECT_FALSE(lead.reasoningEffort);
}

TEST_F(CompanySetup, AFirstAssignmentBecomesTheOpeningJob)
{
    const QString assignment = QString(100, u'w').replace(95, 1, QStringLiteral("👩‍💻"));
    CompanySetupDraft draft = validDraft();
    draft.firstAssignment = QStringLiteral("\n ") + assignment + QStringLiteral("  ");
    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    const Job& opening = *store->job(*result->jobID);
    EXPECT_EQ(opening.title, QString(95, u'w') + QStringLiteral("👩‍💻")); // 96 characters, the last one whole
    EXPECT_EQ(opening.prompt, assignment);
    EXPECT_EQ(opening.setupBootstrap, true);
    EXPECT_FALSE(lifecycle::isOpeningInstruction(opening)) << "the owner's own words";
}

TEST_F(CompanySetup, ASecondOfficeOfAConfiguredCompanyOpensOnlyWithAnAssignment)
{
    configure();
    const QUuid lisbon = store::addOffice(*store, QStringLiteral("Lisbon"), Office::localDriver, std::nullopt);
    const QUuid lisbonDirector = lifecycle::coordinator(*store, lisbon)->id;

    CompanySetupDraft quiet = lifecycle::companySetupDraft(*store, lisbon);
    quiet.company = QStringLiteral("Quillon");
    quiet.leadName = QStringLiteral("Robin");
    quiet.model = QStringLiteral("swift-1");
    const auto opened = test::awaited(lifecycle::finishCompanySetup(*store, quiet));
    ASSERT_TRUE(opened) << opened.error().message().toStdString();
    EXPECT_EQ(*opened, (CompanySetupCompletion{lisbon, lisbonDirector, std::nullopt}));
    EXPECT_TRUE(store->state().jobs.isEmpty());
    EXPECT_EQ(backups().size(), 1); // a configured company is backed up before it changes
    EXPECT_EQ(scheduled, 1);

    CompanySetupDraft busy = lifecycle::companySetupDraft(*store, lisbon);
    busy.firstAssignment = QStringLiteral("Draft the trail guide.");
    const auto assigned = test::awaited(lifecycle::finishCompanySetup(*store, busy));
    ASSERT_TRUE(assigned) << assigned.error().message().toStdString();
    ASSERT_TRUE(assigned->jobID);
    const Job& job = *store->job(*assigned->jobID);
    EXPECT_EQ(job.title, QStringLiteral("Draft the trail guide."));
    EXPECT_EQ(job.prompt, QStringLiteral("Draft the trail guide."));
    EXPECT_EQ(job.deskID, lisbonDirector);
    EXPECT_FALSE(job.setupBootstrap);
    EXPECT_EQ(backups().size(), 2);
}

TEST_F(CompanySetup, OnlyTheOfficeOfTheSetupInProgressIsOpenedByTheDirector)
{
    const QUuid lisbon = store::addOffice(*store, QStringLiteral("Lisbon"), Office::localDriver, std::nullopt);
    CompanySetupDraft pending = lifecycle::companySetupDraft(*store, lisbon);
    test::awaited(lifecycle::saveSetupDraft(*store, pending));

    // The company still needs its setup, but the one in progress belongs to Lisbon.
    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, validDraft()));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_FALSE(result->jobID);
    EXPECT_FALSE(store->state().setupDraft);
    EXPECT_EQ(store->state().onboardingRequired, false);
}

TEST_F(CompanySetup, SessionsEndOnlyWhereTheWorkChanged)
{
    configure();
    editOffice([&](Office& o) { o.folder = project; });
    editDesk(director, [](Desk& desk) {
        desk.name = QStringLiteral("Alex");
        desk.model = QStringLiteral("swift-1");
        desk.reasoningEffort.reset();
        desk.role = CompanySetupDraft::defaultMandate;
    });
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);

    const struct {
        const char* name;
        std::function<void(CompanySetupDraft&)> change;
        bool directorKeeps;
        bool agentKeeps;
    } cases[] = {
        {"style and worker limit", [](CompanySetupDraft& d) { d.officeStyle = OfficeStyle::garden; d.workers = 6; }, true, true},
        {"director's model", [](CompanySetupDraft& d) { d.model = QStringLiteral("grand-3"); }, false, true},
        {"director's name", [](CompanySetupDraft& d) { d.leadName = QStringLiteral("Alexa"); }, false, true},
        {"director's brief", [](CompanySetupDraft& d) { d.mandate = QStringLiteral("Ship the guide."); }, false, true},
        {"project folder", [&](CompanySetupDraft& d) { d.folder = elsewhere; }, false, false},
        {"back to the office workspace", [](CompanySetupDraft& d) { d.folder.reset(); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompanySetupDraft draft = lifecycle::companySetupDraft(*store, office);
        c.change(draft);
        editDesk(director, [](Desk& desk) { desk.sessionID = QStringLiteral("director-session"); desk.needsSessionRecap.reset(); });
        editDesk(worker, [](Desk& desk) { desk.sessionID = QStringLiteral("worker-session"); desk.needsSessionRecap.reset(); });
        const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
        ASSERT_TRUE(result) << result.error().message().toStdString();
        EXPECT_EQ(store->desk(director)->sessionID.has_value(), c.directorKeeps);
        EXPECT_EQ(store->desk(director)->needsSessionRecap == true, !c.directorKeeps);
        EXPECT_EQ(store->desk(worker)->sessionID.has_value(), c.agentKeeps);
        EXPECT_EQ(store->desk(worker)->needsSessionRecap == true, !c.agentKeeps);
    }
}

TEST_F(CompanySetup, AFailedSaveLeavesTheDocumentAsItWas)
{
    editDesk(director, [](Desk& desk) { desk.sessionID = QStringLiteral("director-session"); });
    CompanySetupDraft draft = validDraft();
    draft.folder = project;
    const OfficeState before = store->state();
    blockWrites();

    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_FALSE(result);
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(result.error(), RunFailure::execution(*store->saveIssue()));
    EXPECT_EQ(store->state(), before);
    EXPECT_EQ(scheduled, 0);
    EXPECT_TRUE(lifecycle::needsWelcome(*store));
}

TEST_F(CompanySetup, APausedOfficeMayBeSetUpWhenNothingIsToBeOpened)
{
    configure();
    editOffice([](Office& o) { o.paused = true; });
    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, validDraft()));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_FALSE(result->jobID);
    EXPECT_TRUE(store->state().office(office)->paused);
}

TEST_F(CompanySetup, AFailedBackupStopsAConfiguredCompanyFromChanging)
{
    configure();
    QFile blocker(dir.path() + QStringLiteral("/Backups"));
    blocker.open(QIODevice::WriteOnly); // a file where the backup folder belongs
    blocker.close();
    const OfficeState before = store->state();

    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, validDraft()));
    ASSERT_FALSE(result);
    const auto backup = lifecycle::backupWorkspace(*store);
    ASSERT_FALSE(backup);
    EXPECT_EQ(result.error(), backup.error());
    EXPECT_EQ(store->state(), before);
}

TEST_F(CompanySetup, TheDirectorMayKeepANameThatOnlyAnotherOfficeOrTheDirectorHas)
{
    editDesk(director, [](Desk& d) { d.name = QStringLiteral("Alex"); });
    const QUuid lisbon = store::addOffice(*store, QStringLiteral("Lisbon"), Office::localDriver, std::nullopt);
    Desk namesake;
    namesake.officeID = lisbon;
    namesake.name = QStringLiteral("Álex");
    store->editState([&](OfficeState& s) { s.desks.append(namesake); });

    CompanySetupDraft draft = validDraft();
    draft.leadName = QStringLiteral("ALEX");
    const auto result = test::awaited(lifecycle::finishCompanySetup(*store, draft));
    ASSERT_TRUE(result) << result.error().message().toStdString();
    EXPECT_EQ(store->desk(director)->name, QStringLiteral("ALEX"));
}

TEST_F(CompanySetup, WelcomeIsNeededUntilTheCompanyHasANameAndNoSetupIsAskedFor)
{
    const struct {
        const char* name;
        std::optional<QString> companyName;
        std::optional<bool> onboardingRequired;
        bool expected;
    } cases[] = {
        {"fresh company", std::nullopt, true, true},
        {"named company", QStringLiteral("Quillon"), std::nullopt, false},
        {"named company after an office reset", QStringLiteral("Quillon"), true, true},
        {"company without a name", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& s) {
            OfficePreferences preferences;
            preferences.companyName = c.companyName;
            s.preferences = preferences;
            s.onboardingRequired = c.onboardingRequired;
        });
        EXPECT_EQ(lifecycle::needsWelcome(*store), c.expected);
    }
    store->editState([](OfficeState& s) { s.preferences.reset(); s.onboardingRequired.reset(); });
    EXPECT_TRUE(lifecycle::needsWelcome(*store));
}

TEST_F(CompanySetup, ADraftOfAnOfficeShowsItsDirectorAndRules)
{
    configure();
    store->editState([&](OfficeState& s) {
        s.preferences->displayName = QStringLiteral("Robin");
        Office& o = *s.office(office);
        o.purpose = QStringLiteral("Maps for hikers.");
        o.folder = project;
        o.officeStyle = OfficeStyle::garden;
        o.coordinationLimit = 12;
        o.workerLimit = 0;
        o.hiringEnabled = false;
        Desk& d = *s.desk(director);
        d.name = QStringLiteral("Alex");
        d.provider = QStringLiteral("claude");
        d.model = QStringLiteral("grand-3");
        d.reasoningEffort = QStringLiteral("high");
        d.role = QStringLiteral("Keep the maps accurate.");
    });

    const CompanySetupDraft draft = lifecycle::companySetupDraft(*store, office);
    EXPECT_EQ(draft.officeID, office);
    EXPECT_EQ(draft.step, 0);
    EXPECT_EQ(draft.flowVersion, 2);
    EXPECT_EQ(draft.company, QStringLiteral("Quillon"));
    EXPECT_EQ(draft.owner, QStringLiteral("Robin"));
    EXPECT_EQ(draft.explainSimply, false);
    EXPECT_EQ(draft.purpose, QStringLiteral("Maps for hikers."));
    EXPECT_EQ(draft.leadName, QStringLiteral("Alex"));
    EXPECT_EQ(draft.provider, QStringLiteral("claude"));
    EXPECT_EQ(draft.model, QStringLiteral("grand-3"));
    EXPECT_EQ(draft.reasoningEffort, QStringLiteral("high"));
    EXPECT_EQ(draft.mandate, QStringLiteral("Keep the maps accurate."));
    EXPECT_EQ(draft.folder, project);
    EXPECT_EQ(draft.officeStyle, OfficeStyle::garden);
    EXPECT_EQ(draft.workerAccess, Access::edit); // unset, and the company is configured
    EXPECT_EQ(draft.rounds, 8);
    EXPECT_EQ(draft.workers, 1);
    EXPECT_FALSE(draft.hiring);
    EXPECT_TRUE(draft.firstAssignment.isEmpty());
    EXPECT_NE(lifecycle::companySetupDraft(*store, office).id, draft.id); // a new attempt each time
    EXPECT_FALSE(store->state().setupDraft);
}

TEST_F(CompanySetup, ANewlyMadeDirectorLeavesTheNameAndBriefToTheOwner)
{
    ASSERT_EQ(store->desk(director)->name, QStringLiteral("Orchestrator"));
    ASSERT_EQ(store->desk(director)->role, standardRole);
    for (const std::optional<QUuid>& id : {std::optional(office), std::optional<QUuid>()}) {
        const CompanySetupDraft draft = lifecycle::companySetupDraft(*store, id);
        EXPECT_EQ(draft.officeID, office);
        EXPECT_TRUE(draft.leadName.isEmpty());
        EXPECT_EQ(draft.mandate, CompanySetupDraft::defaultMandate);
        EXPECT_TRUE(draft.company.isEmpty());
        EXPECT_TRUE(draft.owner.isEmpty()); // the display name is still "You"
        EXPECT_EQ(draft.explainSimply, true);
        EXPECT_EQ(draft.workerAccess, Access::review);
        EXPECT_EQ(draft.provider, QStringLiteral("codex"));
        EXPECT_EQ(draft.rounds, 3);
        EXPECT_EQ(draft.workers, 3);
        EXPECT_TRUE(draft.hiring);
    }
}

TEST_F(CompanySetup, ADraftForAnOfficeThatIsNotLocalStartsEmpty)
{
    const QUuid remote = store::addOffice(*store, QStringLiteral("Lisbon"), QStringLiteral("openclaw"), std::nullopt);
    for (const QUuid& id : {remote, newID()}) {
        const CompanySetupDraft draft = lifecycle::companySetupDraft(*store, id);
        CompanySetupDraft expected;
        expected.id = draft.id;
        expected.officeID = id;
        EXPECT_EQ(draft, expected);
    }
}

TEST_F(CompanySetup, ASavedDraftComesBackOnTheCurrentPageOrder)
{
    const struct {
        std::optional<qint64> flowVersion;
        qint64 step;
        qint64 expectedStep;
        qint64 expectedVersion;
    } cases[] = {
        {std::nullopt, 7, 4, 2}, {std::nullopt, 0, 1, 2}, {1, 1, 0, 2}, {1, 2, 3, 2}, {1, 3, 3, 2},
        {1, -5, 1, 2},           {2, 2, 2, 2},            {2, 9, 4, 2}, {3, -2, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flow " << c.flowVersion.value_or(0) << " step " << c.step);
        CompanySetupDraft saved = validDraft();
        saved.flowVersion = c.flowVersion;
        saved.step = c.step;
        test::awaited(lifecycle::saveSetupDraft(*store, saved));
        const CompanySetupDraft draft = lifecycle::companySetupDraft(*store);
        EXPECT_EQ(draft.id, saved.id);
        EXPECT_EQ(draft.step, c.expectedStep);
        EXPECT_EQ(draft.flowVersion, c.expectedVersion);
        EXPECT_EQ(store->state().setupDraft, saved); // handing it out changes nothing
    }
}

TEST_F(CompanySetup, ASavedDraftSurvivesARestart)
{
    CompanySetupDraft saved = validDraft();
    saved.step = 3;
    saved.explainSimply = false;
    saved.firstAssignment = QStringLiteral("Draft the trail guide.");
    test::awaited(lifecycle::saveSetupDraft(*store, saved));
    store.reset();
    store = std::make_unique<OfficeStore>(dir.path() + QStringLiteral("/office.json"));
    EXPECT_EQ(lifecycle::companySetupDraft(*store, office), saved);
}

TEST_F(CompanySetup, ASavedDraftLearnsWhetherToExplainSimplyOnlyDuringTheWelcome)
{
    CompanySetupDraft saved = validDraft();
    saved.explainSimply.reset();
    test::awaited(lifecycle::saveSetupDraft(*store, saved));
    EXPECT_EQ(lifecycle::companySetupDraft(*store).explainSimply, true);
    store->editState([](OfficeState& s) {
        OfficePreferences preferences;
        preferences.explainSimply = false;
        s.preferences = preferences;
    });
    EXPECT_EQ(lifecycle::companySetupDraft(*store).explainSimply, false);
    configure();
    EXPECT_FALSE(lifecycle::companySetupDraft(*store).explainSimply);
}

TEST_F(CompanySetup, ASavedDraftOfAnotherOrAGoneOfficeIsSetAside)
{
    const QUuid lisbon = store::addOffice(*store, QStringLiteral("Lisbon"), Office::localDriver, std::nullopt);
    CompanySetupDraft saved = lifecycle::companySetupDraft(*store, lisbon);
    saved.company = QStringLiteral("Saved company");
    test::awaited(lifecycle::saveSetupDraft(*store, saved));

    EXPECT_EQ(lifecycle::companySetupDraft(*store, office).officeID, office);
    EXPECT_NE(lifecycle::companySetupDraft(*store, office).id, saved.id);
    EXPECT_EQ(lifecycle::companySetupDraft(*store).id, saved.id);

    store->editState([&](OfficeState& s) { s.office(lisbon)->driver = QStringLiteral("openclaw"); });
    EXPECT_NE(lifecycle::companySetupDraft(*store).id, saved.id);
    EXPECT_EQ(lifecycle::companySetupDraft(*store).officeID, office);
    store->editState([&](OfficeState& s) { s.offices.removeIf([&](const Office& o) { return o.id == lisbon; }); });
    EXPECT_NE(lifecycle::companySetupDraft(*store, lisbon).id, saved.id);
    EXPECT_EQ(lifecycle::companySetupDraft(*store, lisbon).officeID, lisbon);
}

TEST_F(CompanySetup, TheDirectorIsTheFirstCoordinatorOfTheOfficeWhateverItsState)
{
    editDesk(director, [](Desk& d) { d.archived = true; d.paused = true; });
    Desk second = OfficeState::coordinator(office);
    store->editState([&](OfficeState& s) { s.desks.append(second); });
    ASSERT_TRUE(lifecycle::coordinator(*store, office));
    EXPECT_EQ(lifecycle::coordinator(*store, office)->id, director);
    EXPECT_FALSE(lifecycle::coordinator(*store, newID()));
}

} // namespace lnh
