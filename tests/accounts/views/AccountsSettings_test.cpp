#include "accounts/views/AccountsSettings.h"
#include "accounts/AccountStatus.h"
#include "base/FunctionRef.h"
#include "model/Job.h"

#include "accounts/views/APIAccountSettings.h"
#include "accounts/views/AccountCard.h"
#include "support/AccountEngines.h"
#include "support/SettingsSectionTest.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SettingCard.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The section for the fixture's office: its director, the coordinator, and Dana.
class AccountsSettingsTest : public test::SettingsSectionTest<AccountsSettings, test::AccountEnginesTest> {
protected:
    QStringList cardIDs() const
    {
        QStringList ids;
        for (const AccountCard* card : section->cards())
            ids.append(card->provider().id);
        return ids;
    }
    QStringList menuEntries() const
    {
        QStringList entries;
        for (const QAction* action : section->addMenu()->menu()->actions())
            entries.append(action->text());
        return entries;
    }
    AccountAssignmentRow* row(const QUuid& deskID) const
    {
        for (AccountAssignmentRow* row : section->rows())
            if (row->desk().id == deskID)
                return row;
        return nullptr;
    }
    void editDesk(const QUuid& deskID, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks)
                if (desk.id == deskID)
                    edit(desk);
        });
    }
};

TEST_F(AccountsSettingsTest, EverySubscriptionGetsACardAndEveryAccountIsAChoice)
{
    for (const char* family : {"codex", "claude", "gemini", "grok", "antigravity", "api-openai", "api-acme"})
        add(QString::fromLatin1(family), QString::fromLatin1(family), Badge::signedOut);
    open();

    // The API-key account is listed by the API-key list alone; an unknown "api-" family is a
    // subscription like any other.
    EXPECT_EQ(cardIDs(), (QStringList{u"codex"_s, u"claude"_s, u"gemini"_s, u"grok"_s, u"antigravity"_s, u"api-acme"_s}));
    for (const AccountCard* card : section->cards())
        EXPECT_FALSE(card->setup());
    EXPECT_TRUE(section->apiAccounts()->isVisibleTo(section.get()));
    EXPECT_EQ(menuEntries(), (QStringList{u"Add Codex subscription"_s, u"Add Claude subscription"_s,
                                          u"Add Gemini CLI account (legacy)"_s, u"Add Grok account"_s}));

    ASSERT_EQ(section->rows().size(), 2);
    QStringList choices;
    for (const OfficeSelectOption& option : section->rows().first()->select()->options())
        choices.append(option.value.toString());
    EXPECT_EQ(choices, (QStringList{u"codex"_s, u"claude"_s, u"gemini"_s, u"grok"_s, u"antigravity"_s,
                                    u"api-openai"_s, u"api-acme"_s}));
    EXPECT_EQ(row(worker)->select()->selection().toString(), u"claude"_s);
    EXPECT_EQ(row(worker)->select()->accessibleName(), u"Account for Dana"_s);

    // Cards follow the store and keep their widgets.
    const AccountCard* codex = section->card(u"codex"_s);
    store->registry.engines.removeAt(1);
    accounts::status(*store).login.edit([](auto& login) { login.remove(u"claude"_s); });
    EXPECT_EQ(cardIDs(), (QStringList{u"codex"_s, u"gemini"_s, u"grok"_s, u"antigravity"_s, u"api-acme"_s}));
    EXPECT_EQ(section->card(u"codex"_s), codex);
}

TEST_F(AccountsSettingsTest, AgentRowsNameTheDepartmentAndOnlyTheLastHasNoDivider)
{
    add(u"claude"_s, u"claude"_s, Badge::signedIn);
    Desk researcher;
    researcher.officeID = office;
    researcher.name = u"Research Lead"_s;
    researcher.role = u"Backend engineer"_s;
    researcher.provider = u"claude"_s;
    Desk plain = researcher;
    plain.id = QUuid::createUuid();
    plain.name = u"Sam"_s;
    plain.role = u"Helps out"_s;
    Desk placed = plain;
    placed.id = QUuid::createUuid();
    placed.name = u"Kim"_s;
    placed.department = Department::design;
    Desk archived = plain;
    archived.id = QUuid::createUuid();
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks << researcher << plain << placed << archived; });
    open();

    const struct {
        QUuid desk;
        QString role;
    } cases[] = {
        {director, u"Orchestrator"_s},
        {worker, u"Research & Development"_s},
        {researcher.id, u"Research & Development"_s}, // the name wins over the role text
        {plain.id, u"Operations"_s},
        {placed.id, u"Design & Brand"_s},
    };
    ASSERT_EQ(section->rows().size(), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role.toStdString());
        ASSERT_TRUE(row(c.desk));
        EXPECT_EQ(row(c.desk)->roleLabel()->text(), c.role);
    }
    EXPECT_FALSE(row(archived.id));
    for (qsizetype index = 0; index < section->rows().size(); ++index)
        EXPECT_EQ(section->rows().at(index)->divider()->isVisibleTo(section.get()), index + 1 < section->rows().size());
}

TEST_F(AccountsSettingsTest, AnOfficeWithoutAgentsShowsAnEmptyAssignmentCard)
{
    store->editState([&](OfficeState& state) { state.desks.clear(); });
    open();
    EXPECT_TRUE(section->rows().isEmpty());
    EXPECT_EQ(section->assignments()->title(), u"Assign accounts"_s);
    EXPECT_EQ(section->assignments()->detail(),
              u"Switching accounts starts a new session. Finish running and queued tasks first."_s);
}

TEST_F(AccountsSettingsTest, ChoosingAnAccountGivesTheAgentTheRecommendedOrSavedModel)
{
    add(u"codex"_s, u"codex"_s, Badge::signedIn);
    add(u"claude"_s, u"claude"_s, Badge::signedOut);
    add(u"grok"_s, u"grok"_s, Badge::signedOut);
    AvailableModel lead;
    lead.id = u"lead-1"_s;
    lead.name = u"Lead"_s;
    lead.efforts = {{u"low"_s, {}}, {u"high"_s, {}}};
    accounts::status(*store).modelCatalogs.set({{u"codex"_s, {lead}}});
    OfficePreferences preferences;
    preferences.defaultModels = {{u"claude"_s, u"saved-claude"_s}};
    store->editState([&](OfficeState& state) { state.preferences = preferences; });

    const struct {
        const char* name;
        bool coordinator;
        QString account;
        QString model;
        std::optional<QString> effort;
    } cases[] = {
        {"the director on a signed-in account", true, u"codex"_s, u"lead-1"_s, u"high"_s},
        {"the director without a recommendation", true, u"claude"_s, u"saved-claude"_s, std::nullopt},
        {"the director on the provider's default", true, u"grok"_s, QString(), std::nullopt},
        {"an agent ignores the recommendation", false, u"grok"_s, QString(), std::nullopt},
        {"an agent on a saved default", false, u"claude"_s, u"saved-claude"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid deskID = c.coordinator ? director : worker;
        // Every case starts from another account, so that the choice is a change.
        editDesk(deskID, [&](Desk& desk) {
            desk.provider = c.account == u"codex"_s ? u"claude"_s : u"codex"_s;
            desk.model = u"lead-1"_s;
            desk.reasoningEffort = u"low"_s;
        });
        open();
        ASSERT_TRUE(row(deskID));
        Q_EMIT row(deskID)->select()->chosen(c.account);
        const Desk& desk = *store->desk(deskID);
        EXPECT_EQ(desk.provider, c.account);
        EXPECT_EQ(desk.model, c.model);
        EXPECT_EQ(desk.reasoningEffort, c.effort);
        EXPECT_EQ(row(deskID)->select()->selection().toString(), c.account);
    }
}

TEST_F(AccountsSettingsTest, AnAgentWithOpenWorkKeepsItsAccount)
{
    add(u"claude"_s, u"claude"_s, Badge::signedIn);
    add(u"codex"_s, u"codex"_s, Badge::signedIn);
    for (const JobStatus status : {JobStatus::queued, JobStatus::running, JobStatus::approval}) {
        SCOPED_TRACE(int(status));
        store->editState([](OfficeState& state) { state.jobs.clear(); });
        const QUuid job = addJob(status);
        open();
        EXPECT_FALSE(row(worker)->select()->isEnabled());
        EXPECT_TRUE(row(director)->select()->isEnabled());
        // Once the work ends the choice opens again.
        store->editState([&](OfficeState& state) {
            for (Job& each : state.jobs)
                if (each.id == job)
                    each.status = JobStatus::done;
        });
        EXPECT_TRUE(row(worker)->select()->isEnabled());
    }
}

TEST_F(AccountsSettingsTest, AnAddedSubscriptionSignsInAtOnceAndLocksTheHeaderMeanwhile)
{
    giveTool(u"claude"_s);
    add(u"claude"_s, u"claude"_s, Badge::signedIn);
    holdSignIns(u"claude"_s);
    open();
    ASSERT_TRUE(section->checkButton()->isEnabled());
    ASSERT_TRUE(section->addMenu()->isEnabled());

    section->addMenu()->menu()->actions().at(1)->trigger(); // "Add Claude subscription"
    test::settleSaves(*store); // the sign-in starts once the account is written
    ASSERT_EQ(section->cards().size(), 2);
    const QString id = section->cards().last()->provider().id;
    EXPECT_TRUE(id.startsWith(u"claude-"_s));
    ASSERT_TRUE(accounts::status(*store).loginFlows().value(id));
    EXPECT_TRUE(accounts::status(*store).loginFlows().value(id)->isInProgress());
    EXPECT_FALSE(section->checkButton()->isEnabled());
    EXPECT_FALSE(section->addMenu()->isEnabled());
    // The new card offers the code field of a Claude sign-in.
    EXPECT_TRUE(section->cards().last()->codeRow()->isVisibleTo(section.get()));

    section->addAccount(u"codex"_s); // refused while a sign-in runs
    EXPECT_EQ(section->cards().size(), 2);

    accounts::status(*store).loginFlows().value(id)->cancel();
    EXPECT_TRUE(section->checkButton()->isEnabled());
    EXPECT_TRUE(section->addMenu()->isEnabled());
}

TEST_F(AccountsSettingsTest, SignOutAsksThePageAndTheIssueShowsInOrange)
{
    giveTool(u"codex"_s);
    add(u"codex"_s, u"codex"_s, Badge::signedIn);
    open();
    QSignalSpy asked(context.get(), &SettingsPageContext::stateChanged);
    AccountCard* card = section->card(u"codex"_s);
    ASSERT_EQ(card->signButton(), AccountCard::SignButton::signOut);
    card->signOutButton()->click();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(context->state().logout, u"codex"_s);
    EXPECT_EQ(accounts::status(*store).login().value(u"codex"_s), Badge::signedIn); // nothing signed out before the owner confirms

    EXPECT_FALSE(section->issueLabel()->isVisibleTo(section.get()));
    accounts::status(*store).accountIssue.set(u"Could not create the account profile: disk full"_s);
    EXPECT_TRUE(section->issueLabel()->isVisibleTo(section.get()));
    EXPECT_EQ(section->issueLabel()->text(), u"Could not create the account profile: disk full"_s);
}

} // namespace
} // namespace lnh
