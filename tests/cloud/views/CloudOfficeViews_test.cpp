#include "cloud/views/CloudOfficeFloorView.h"
#include "cloud/views/CloudOfficeView.h"
#include "cloud/views/DraftLimitCases.h"

#include "cloud/CloudOfficeCenter.h"
#include "fixtures/cloud/StandInConnection.h"
#include "platform/InMemoryKeychain.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh::cloud_office_views_test {
namespace {

using Server = test::StandInTeamServer;
using test::finish;
using test::waitUntil;

CloudAgentSummary agent(const QString& id, const QString& officeID = u"office-1"_s, qint64 director = 0)
{
    CloudAgentSummary agent;
    agent.id = id;
    agent.officeID = officeID;
    agent.name = id;
    agent.provider = u"openai"_s;
    agent.model = u"model-small"_s;
    agent.access = u"review"_s;
    agent.director = director;
    return agent;
}

CloudTaskSummary task(const QString& agentID, const QString& status, const QString& prompt = {}, double updated = 0,
                      const QString& officeID = u"office-1"_s)
{
    CloudTaskSummary task;
    task.id = agentID + status + prompt;
    task.officeID = officeID;
    task.agentID = agentID;
    task.status = status;
    task.prompt = prompt;
    task.updated = updated;
    return task;
}

// ---- The mapping of the team's records to the floor --------------------------------------------------

TEST(CloudOfficeScene, IdentityIsTheDigestOfTheEscapedJsonList)
{
    // Written out by hand as the first clients encoded it, and hashed with python3's hashlib.
    EXPECT_EQ(CloudOfficeScene::identityInput(u"https://team.example/"_s, u"office-1"_s, u"agent-1"_s),
              R"(["lnh-cloud","https:\/\/team.example\/","office-1","agent-1"])");
    EXPECT_EQ(CloudOfficeScene::identity(u"https://team.example/"_s, u"office-1"_s, u"agent-1"_s),
              QUuid(u"ee4bcce7-17c7-d1fd-ff41-55124e3f60fd"_s));
    EXPECT_EQ(CloudOfficeScene::identity(u"http://127.0.0.1:8080"_s, u"o\"\\1"_s, std::nullopt),
              QUuid(u"6aed2bea-24c0-3c4b-36e6-9c85a58a6dc8"_s));
    EXPECT_EQ(CloudOfficeScene::identityInput(u"a"_s, u"\n\x01"_s, u"é"_s),
              QByteArray(R"(["lnh-cloud","a","\n\u0001",")") + u"é"_s.toUtf8() + "\"]");
}

TEST(CloudOfficeScene, IdentitiesTellOfficesAndServersApart)
{
    const QString endpoint = u"https://team.example"_s;
    const QUuid here = CloudOfficeScene::identity(endpoint, u"office-1"_s, u"agent-1"_s);
    EXPECT_EQ(here, CloudOfficeScene::identity(endpoint, u"office-1"_s, u"agent-1"_s));
    EXPECT_NE(here, CloudOfficeScene::identity(endpoint, u"office-2"_s, u"agent-1"_s));
    EXPECT_NE(here, CloudOfficeScene::identity(endpoint + u"/"_s, u"office-1"_s, u"agent-1"_s));
    // An agent called "office" takes the office's own id.
    EXPECT_EQ(CloudOfficeScene::identity(endpoint, u"office-1"_s, u"office"_s),
              CloudOfficeScene::identity(endpoint, u"office-1"_s, std::nullopt));
}

TEST(CloudOfficeScene, DeskCarriesThePersonAndTheirOffice)
{
    CloudAgentSummary director = agent(u"a1"_s, u"office-1"_s, 1);
    director.access = u"edit"_s;
    director.provider = u"anthropic"_s;
    const Desk desk = CloudOfficeScene::desk(director, u"https://team.example"_s);
    EXPECT_EQ(desk.id, CloudOfficeScene::identity(u"https://team.example"_s, u"office-1"_s, u"a1"_s));
    EXPECT_EQ(desk.officeID, CloudOfficeScene::identity(u"https://team.example"_s, u"office-1"_s, std::nullopt));
    EXPECT_EQ(desk.provider, u"cloud-anthropic"_s);
    EXPECT_EQ(desk.access, Access::edit);
    EXPECT_EQ(desk.kind, DeskKind::coordinator);

    CloudAgentSummary reviewer = agent(u"a2"_s);
    reviewer.access = u"Edit"_s;
    const Desk other = CloudOfficeScene::desk(reviewer, u"https://team.example"_s);
    EXPECT_EQ(other.access, Access::review);
    EXPECT_FALSE(other.kind.has_value());
}

TEST(CloudOfficeScene, StatusAndActivityFollowThePersonsTasks)
{
    const CloudAgentSummary person = agent(u"a1"_s);
    struct Case {
        const char* what;
        QList<CloudTaskSummary> tasks;
        bool available;
        QString status;
        QString activity;
    };
    const QList<Case> cases{
        {"no tasks", {}, true, u"Idle"_s, QString()},
        {"finished only", {task(u"a1"_s, u"done"_s), task(u"a1"_s, u"interrupted"_s)}, true, u"Idle"_s, QString()},
        {"unknown status", {task(u"a1"_s, u"paused"_s)}, true, u"Unavailable"_s, QString()},
        {"queued", {task(u"a1"_s, u"queued"_s), task(u"a1"_s, u"paused"_s)}, true, u"Queued"_s,
         u"Waiting in the cloud queue"_s},
        {"latest running wins",
         {task(u"a1"_s, u"running"_s, u"older"_s, 5), task(u"a1"_s, u"running"_s, u" newer\n"_s, 9),
          task(u"a1"_s, u"queued"_s)},
         true, u"Working"_s, u"newer"_s},
        {"equal times: first in the list",
         {task(u"a1"_s, u"running"_s, u"first"_s, 9), task(u"a1"_s, u"running"_s, u"second"_s, 9)}, true,
         u"Working"_s, u"first"_s},
        {"blank running prompt", {task(u"a1"_s, u"running"_s, u" \n "_s), task(u"a1"_s, u"queued"_s)}, true,
         u"Working"_s, QString()},
        {"another person's or office's work",
         {task(u"a2"_s, u"running"_s, u"x"_s), task(u"a1"_s, u"running"_s, u"y"_s, 0, u"office-2"_s)}, true, u"Idle"_s,
         QString()},
        {"not available", {task(u"a1"_s, u"running"_s, u"x"_s)}, false, u"Unavailable"_s,
         u"Cloud activity unavailable"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CloudOfficeScene::status(person, c.tasks, c.available), c.status);
        EXPECT_EQ(CloudOfficeScene::activity(person, c.tasks, c.available), c.activity);
    }
}

TEST(CloudOfficeScene, DirectorsStandFirstThenById)
{
    CloudTeamSnapshot snapshot;
    snapshot.agents = {agent(u"c"_s), agent(u"b"_s, u"office-1"_s, 1), agent(u"x"_s, u"office-2"_s),
                       agent(u"a"_s), agent(u"a0"_s, u"office-1"_s, 1)};
    QStringList ids;
    for (const CloudAgentSummary& person : CloudOfficeScene::people(snapshot, u"office-1"_s))
        ids.append(person.id);
    EXPECT_EQ(ids, (QStringList{u"a0"_s, u"b"_s, u"a"_s, u"c"_s}));
    EXPECT_TRUE(CloudOfficeScene::people(std::nullopt, u"office-1"_s).isEmpty());
}

// ---- The floor and the page on a stand-in team server -------------------------------------------------

class CloudOfficeViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        officeID = server.addOffice(u"Research"_s, u"Reads and reports"_s);
        directorID = server.addAgent(officeID, u"Mira"_s, true);
        writerID = server.addAgent(officeID, u"Theo"_s);
    }
    void TearDown() override
    {
        server.release();
        Keychain::setShared(nullptr);
    }

    QString root() const { return dir.path() + u"/state"_s; }

    // A centre signed in to the stand-in team as `memberID` (the owner unless given), with the
    // team read once.
    std::unique_ptr<CloudOfficeCenter> connectedCenter(std::optional<QString> memberID = std::nullopt)
    {
        const QString member = memberID.value_or(server.members.first().id);
        const QString token = memberID ? server.signIn(member) : ownerToken;
        return test::signedInCenter(root(), test::signedInPreferences(server, member), token);
    }

    // Waits for the page's read on opening, so that it does not mix with what a test counts.
    void settle(CloudOfficeView& page)
    {
        // The page's opening read is the team state and then its file list; the list is asked for
        // only once the state has been taken in, so a later state change in the test cannot be
        // overtaken by the opening one.
        const QString files = u"v1/offices/"_s + page.officeID() + u"/files"_s;
        const qsizetype reads = server.receivedOn(files).size();
        ASSERT_TRUE(waitUntil([&] { return server.receivedOn(files).size() > reads; }));
        ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    QString ownerToken;
    QString officeID;
    QString directorID;
    QString writerID;
};

TEST_F(CloudOfficeViews, FloorWithoutTeamStateIsAnEmptyCloudOffice)
{
    CloudOfficeCenter center(root());
    CloudOfficeFloorView floor(center, u"office-1"_s, true, true, {});
    const FloorViewInputs& inputs = floor.floor()->inputs();
    EXPECT_EQ(inputs.name, u"Cloud office"_s);
    EXPECT_EQ(inputs.companyName, u"Cloud team"_s);
    EXPECT_TRUE(inputs.agents.isEmpty());
    EXPECT_FALSE(inputs.animated);
    EXPECT_EQ(inputs.interactionHint, u"Select a person to see their details"_s);
    EXPECT_EQ(inputs.style, OfficeStyle::garden);
}

TEST_F(CloudOfficeViews, FloorShowsTheTeamAndOpensAPerson)
{
    server.tasks.append({.id = u"t1"_s, .officeID = officeID, .agentID = writerID, .prompt = u"Draft the memo"_s,
                         .status = u"running"_s});
    const auto center = connectedCenter();
    std::optional<QString> opened;
    CloudOfficeFloorView floor(*center, officeID, true, false,
                               [&](const CloudAgentSummary& person) { opened = person.id; });
    floor.setSelectedAgentID(u"nobody"_s);
    FloorViewInputs inputs = floor.floor()->inputs();
    EXPECT_EQ(inputs.name, u"Research"_s);
    EXPECT_EQ(inputs.companyName, u"Harbour Team"_s);
    ASSERT_EQ(inputs.agents.size(), 2);
    EXPECT_EQ(inputs.agents[0].name, u"Mira"_s);
    EXPECT_TRUE(inputs.agents[0].isCoordinator());
    EXPECT_EQ(inputs.status(inputs.agents[1]), u"Working"_s);
    EXPECT_EQ(inputs.activity(inputs.agents[1]), u"Draft the memo"_s);
    EXPECT_EQ(inputs.color(inputs.agents[1]), OfficeColors::teal());
    EXPECT_TRUE(inputs.animated);
    EXPECT_FALSE(inputs.selected.has_value());
    EXPECT_EQ(inputs.interactionHint, u"Select a person to assign cloud work"_s);

    floor.setSelectedAgentID(writerID);
    EXPECT_EQ(floor.floor()->inputs().selected, inputs.agents[1].id);
    inputs.open(inputs.agents[1]);
    EXPECT_EQ(opened, writerID);

    // A problem with the connection makes everyone unavailable and stops the floor: a read that
    // fails keeps the last team state beside its problem.
    server.script("GET", u"v1/state"_s, Server::Reply{.body = "{"});
    ASSERT_FALSE(test::readTeam(*center));
    ASSERT_EQ(center->issue(), CloudOfficeAPI::invalidResponse);
    inputs = floor.floor()->inputs();
    EXPECT_FALSE(inputs.animated);
    EXPECT_FALSE(inputs.activityAvailable);
    EXPECT_EQ(inputs.status(inputs.agents[1]), u"Unavailable"_s);
    EXPECT_EQ(inputs.activity(inputs.agents[1]), u"Cloud activity unavailable"_s);
}

TEST_F(CloudOfficeViews, DraftsUpToTheByteLimitCanBeSent)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    page.setPrompt(u"Do it"_s);
    EXPECT_FALSE(page.canSend()) << "no agent chosen";
    page.setAgentID(writerID);

    for (const test::DraftCase& c : test::draftsAroundTheByteLimit(u"Do it"_s)) {
        SCOPED_TRACE(c.what);
        page.setPrompt(c.text);
        EXPECT_EQ(page.canSend(), c.sendable);
        EXPECT_EQ(page.sendButton()->isEnabled(), c.sendable);
        EXPECT_EQ(page.composer()->canSend(), c.sendable);
    }

    // A paused office takes nothing.
    page.setPrompt(u"Do it"_s);
    server.office(officeID)->paused = true;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    EXPECT_FALSE(page.canSend());
    EXPECT_EQ(page.pauseButton()->text(), u"Resume office"_s);
}

TEST_F(CloudOfficeViews, SendIsSingleFlightAndKeepsADraftEditedMeanwhile)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    page.setAgentID(writerID);
    page.setPrompt(u"  Summarise the week \n"_s);

    server.hold("POST", u"v1/tasks"_s);
    page.send();
    EXPECT_TRUE(page.busy());
    EXPECT_FALSE(page.canSend());
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    const qsizetype reads = server.receivedOn(u"v1/state"_s).size();
    page.refreshButton()->click(); // dropped while the send runs
    page.send();
    page.setPrompt(u"Next: the month"_s);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));

    const QList<Server::Received> sent = server.receivedOn(u"v1/tasks"_s);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = Server::bodyOf(sent.first());
    EXPECT_EQ(body.value(u"prompt"_s).toString(), u"  Summarise the week \n"_s);
    EXPECT_EQ(body.value(u"agentID"_s).toString(), writerID);
    EXPECT_EQ(body.value(u"officeID"_s).toString(), officeID);
    EXPECT_FALSE(QUuid(body.value(u"requestID"_s).toString()).isNull());
    // Only the send's own refresh read the team.
    EXPECT_EQ(server.receivedOn(u"v1/state"_s).size(), reads + 1);
    EXPECT_EQ(page.prompt(), u"Next: the month"_s);
    EXPECT_EQ(page.agentID(), writerID);
    EXPECT_FALSE(page.issue().has_value());
    EXPECT_EQ(page.taskRows().size(), 1);

    // An unedited draft is cleared after a good send; a refused one stays with the server's words.
    page.send();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.prompt(), QString());
    server.script("POST", u"v1/tasks"_s, Server::error(409, u"This office is paused."_s));
    page.setPrompt(u"Once more"_s);
    page.send();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.issue(), u"This office is paused."_s);
    EXPECT_EQ(page.problemLabel()->text(), u"This office is paused."_s);
    EXPECT_EQ(page.prompt(), u"Once more"_s);
}

TEST_F(CloudOfficeViews, WhileAnActionRunsTheOtherServerControlsWait)
{
    server.office(officeID)->files.insert(u"notes.md"_s, u"# Notes"_s);
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QAbstractButton*>(u"cloudFile"_s) != nullptr; }));
    auto* nameField = page.findChild<QLineEdit*>(u"cloudStaffing"_s);
    auto* roleField = page.findChild<QPlainTextEdit*>(u"cloudAgentRole"_s);
    nameField->setFocus();
    QTest::keyClicks(nameField, u"Noor"_s);
    roleField->setPlainText(u"Checks figures."_s);
    page.findChild<OfficeSelect*>(u"cloudModel"_s)->chosen(u"model-small"_s);
    QTest::keyClicks(page.findChild<QLineEdit*>(u"cloudKey"_s), u"sk-x"_s);

    // The team rows are made afresh on every change; the buttons of the rows shown now count.
    const auto control = [&](const QString& name) {
        return name == u"cloudEditAgent"_s ? page.teamRows().first()->findChild<QAbstractButton*>(name)
                                           : page.findChild<QAbstractButton*>(name);
    };
    const QStringList waiting{u"cloudShareFile"_s, u"cloudSaveKey"_s, u"cloudLoadModels"_s, u"cloudSaveAgent"_s,
                              u"cloudEditAgent"_s, u"cloudSend"_s};
    page.setAgentID(writerID);
    page.setPrompt(u"Do it"_s);
    for (const QString& name : waiting)
        EXPECT_TRUE(control(name)->isEnabled()) << name.toStdString();

    server.hold("POST", u"v1/tasks"_s);
    page.send();
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    for (const QString& name : waiting)
        EXPECT_FALSE(control(name)->isEnabled()) << name.toStdString();
    // A file row stays pressable, but its press is dropped.
    control(u"cloudFile"_s)->click();
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_TRUE(server.receivedOn(u"v1/offices/"_s + officeID + u"/file"_s).isEmpty());
    EXPECT_EQ(page.sheet(), nullptr);
    for (const QString& name : waiting) {
        if (name != u"cloudSend"_s) // the draft was sent and cleared
            EXPECT_TRUE(control(name)->isEnabled()) << name.toStdString();
    }
}

TEST_F(CloudOfficeViews, TaskListShowsTheFirstFiftyOfTheOffice)
{
    for (int i = 0; i < 51; ++i)
        server.tasks.append({.id = u"t%1"_s.arg(i), .officeID = officeID, .agentID = writerID,
                             .prompt = u"Task %1"_s.arg(i), .status = i == 0 ? u"queued"_s : u"done"_s});
    server.tasks.append({.id = u"elsewhere"_s, .officeID = u"office-9"_s, .agentID = writerID, .status = u"queued"_s});
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    EXPECT_EQ(page.officeTasks().size(), 51);
    const QList<QWidget*> rows = page.taskRows();
    ASSERT_EQ(rows.size(), 50);
    EXPECT_TRUE(rows.first()->findChild<QAbstractButton*>(u"cloudStopTask"_s));
    EXPECT_FALSE(rows.last()->findChild<QAbstractButton*>(u"cloudStopTask"_s));
    const QList<QLabel*> labels = rows.last()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [](QLabel* l) { return l->text() == u"Task 49"_s; }));
}

TEST_F(CloudOfficeViews, AViewerSeesTheTeamButCannotGiveWork)
{
    server.tasks.append({.id = u"t1"_s, .officeID = officeID, .agentID = writerID, .status = u"running"_s});
    const QString viewer = server.addMember(u"Vic"_s, u"viewer"_s);
    const auto center = connectedCenter(viewer);
    CloudOfficeView page(*center, officeID, false, false);
    EXPECT_FALSE(page.pauseButton()->isVisibleTo(&page));
    EXPECT_EQ(page.card(u"Assign cloud work"_s), nullptr);
    EXPECT_EQ(page.card(u"Cloud project files"_s), nullptr);
    EXPECT_EQ(page.card(u"Cloud API & staffing"_s), nullptr);
    ASSERT_EQ(page.teamRows().size(), 2);
    EXPECT_EQ(page.teamRows().first()->findChild<QAbstractButton*>(u"cloudEditAgent"_s), nullptr);
    ASSERT_EQ(page.taskRows().size(), 1);
    EXPECT_EQ(page.taskRows().first()->findChild<QAbstractButton*>(u"cloudStopTask"_s), nullptr);

    // Choosing a person on the floor makes them the recipient even for a viewer.
    page.choose(*center->snapshot()->agents.begin());
    EXPECT_EQ(page.agentID(), directorID);
    EXPECT_FALSE(page.canSend());
}

TEST_F(CloudOfficeViews, WithoutTeamStateThePageOnlyInvites)
{
    CloudOfficeCenter center(root());
    CloudOfficeView page(center, u"office-1"_s, false, false);
    EXPECT_EQ(page.titleLabel()->text(), u"Cloud office"_s);
    EXPECT_EQ(page.purposeLabel()->text(), QString());
    EXPECT_EQ(page.card(u"Assign cloud work"_s), nullptr);
    EXPECT_EQ(page.card(u"Cloud API & staffing"_s), nullptr);
    EXPECT_FALSE(page.pauseButton()->isVisibleTo(&page));
    const QList<QLabel*> labels = page.findChildren<QLabel*>();
    for (const QString& hint : {u"Connect a cloud API key and add your director below."_s,
                                u"Your first cloud assignment will appear here."_s}) {
        EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [&](QLabel* l) { return l->text() == hint; })) << hint.toStdString();
    }

    // Without a team server the refresh does nothing and the file list says what to do.
    page.refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.issue(), CloudOfficeCenter::connectFirst);
    EXPECT_EQ(page.problemLabel()->text(), CloudOfficeCenter::connectFirst);
}

TEST_F(CloudOfficeViews, AddingAnAgentSendsTheFormAndReturnsToAdding)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    auto* name = page.findChild<QLineEdit*>(u"cloudStaffing"_s);
    auto* role = page.findChild<QPlainTextEdit*>(u"cloudAgentRole"_s);
    ASSERT_TRUE(name && role);
    EXPECT_FALSE(page.saveAgentButton()->isEnabled());

    // Editing a person of another provider loads them into the form, with that provider's models
    // and their own model; the key typed for the old provider is gone.
    server.agents[1].model = u"model-large"_s;
    server.agents[1].provider = u"anthropic"_s;
    server.office(officeID)->keys.insert(u"anthropic"_s, u"sk-saved"_s);
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    auto* keyField = page.findChild<QLineEdit*>(u"cloudKey"_s);
    keyField->setFocus();
    QTest::keyClicks(keyField, u"sk-typed-for-openai"_s);
    page.teamRows()[1]->findChild<QAbstractButton*>(u"cloudEditAgent"_s)->click();
    EXPECT_TRUE(page.busy()) << "the provider's models are read";
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.models(), server.models);
    EXPECT_EQ(page.model(), u"model-large"_s) << "the person's own model, not the first of the list";
    EXPECT_EQ(page.key(), QString());
    EXPECT_EQ(keyField->text(), QString());
    EXPECT_EQ(page.findChild<OfficeSelect*>(u"cloudProvider"_s)->selection(), QVariant(u"anthropic"_s));
    EXPECT_EQ(page.saveAgentButton()->text(), u"Save cloud agent"_s);
    EXPECT_EQ(name->text(), u"Theo"_s);
    QJsonObject body = page.agentBody();
    EXPECT_EQ(body.value(u"agentID"_s).toString(), writerID);
    EXPECT_EQ(body.value(u"model"_s).toString(), u"model-large"_s);
    EXPECT_EQ(body.value(u"director"_s), QJsonValue(false));
    EXPECT_EQ(body.value(u"provider"_s).toString(), u"anthropic"_s);
    ASSERT_TRUE(page.saveAgentButton()->isEnabled());
    page.saveAgentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_FALSE(page.issue().has_value()) << page.issue().value_or(QString()).toStdString();
    ASSERT_EQ(server.receivedOn(u"v1/offices/"_s + officeID + u"/agents"_s).size(), 1);
    EXPECT_EQ(name->text(), QString());
    EXPECT_EQ(role->toPlainText(), QString());
    EXPECT_EQ(page.saveAgentButton()->text(), u"Add cloud agent"_s);
    body = page.agentBody();
    EXPECT_FALSE(body.contains(u"agentID"_s));
    EXPECT_EQ(body.value(u"model"_s).toString(), u"model-large"_s);
    EXPECT_FALSE(page.saveAgentButton()->isEnabled()) << "name and role are empty again";
}

TEST_F(CloudOfficeViews, SharedFilesAreRegularFilesUpToOneMegabyte)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    QTemporaryDir local;
    const auto write = [&](const QString& name, qsizetype bytes) {
        QDir().mkpath(QFileInfo(local.filePath(name)).absolutePath());
        QFile file(local.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
        return file.fileName();
    };
    const QString fits = write(u"sub/fits.txt"_s, 1'048'576);
    const QString tooLarge = write(u"large.txt"_s, 1'048'577);
    const QString link = local.filePath(u"link.txt"_s);
    ASSERT_TRUE(QFile::link(write(u"small.txt"_s, 10), link));
    const QString fifo = local.filePath(u"pipe.txt"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const QString notText = local.filePath(u"latin1.txt"_s);
    {
        QFile file(notText);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("caf\xe9 au lait");
    }
    const QString refused = u"Choose a text file up to 1 MB, not a link."_s;

    struct Case {
        const char* what;
        QString path;
        bool shared;
        QString refusal;
    };
    const QList<Case> cases{
        {"exactly 1 MB, from a subfolder", fits, true, {}},
        {"one byte more", tooLarge, false, refused},
        {"a link to a small file", link, false, refused},
        {"a pipe", fifo, false, refused},
        {"not UTF-8", notText, false, u"The file \u201clatin1.txt\u201d could not be read as UTF-8 text."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype uploads = server.receivedOn(u"v1/offices/"_s + officeID + u"/files"_s).size();
        page.shareFile(c.path);
        ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
        const qsizetype sent = server.receivedOn(u"v1/offices/"_s + officeID + u"/files"_s).size() - uploads;
        if (c.shared) {
            EXPECT_FALSE(page.issue().has_value());
            EXPECT_EQ(page.fileList(), QStringList{u"fits.txt"_s});
            EXPECT_GE(sent, 1);
        } else {
            EXPECT_EQ(page.issue(), c.refusal);
            EXPECT_EQ(sent, 0) << "nothing is sent";
        }
    }
    EXPECT_EQ(server.office(officeID)->files.keys(), QStringList{u"fits.txt"_s});

    // A row reads the file afresh into the file sheet; a copy replaces a file of that name.
    server.office(officeID)->files[u"fits.txt"_s] = u"fresh text"_s;
    auto* row = page.findChild<QAbstractButton*>(u"cloudFile"_s);
    ASSERT_NE(row, nullptr);
    row->click();
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr && !page.busy(); }));
    EXPECT_EQ(page.sheet()->objectName(), u"cloudFileSheet"_s);
    EXPECT_EQ(page.sheet()->findChild<QPlainTextEdit*>(u"cloudFileText"_s)->toPlainText(), u"fresh text"_s);
    const QString copy = write(u"copy.txt"_s, 3);
    page.writeCopy(copy, u"fresh text"_s);
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "fresh text");
    page.writeCopy(local.filePath(u"missing/folder/copy.txt"_s), u"x"_s);
    EXPECT_EQ(page.issue(), u"The copy could not be saved there. Choose another place."_s);
}

TEST_F(CloudOfficeViews, HeaderAndTaskActionsGoToTheTeamServer)
{
    server.tasks.append({.id = u"t1"_s, .officeID = officeID, .agentID = writerID, .prompt = u"Check the sums"_s,
                         .status = u"failed"_s, .error = u"The model refused."_s});
    server.tasks.append({.id = u"t2"_s, .officeID = officeID, .agentID = writerID, .status = u"running"_s});
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);

    page.pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_TRUE(server.office(officeID)->paused);
    EXPECT_EQ(page.pauseButton()->text(), u"Resume office"_s);
    page.pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_FALSE(server.office(officeID)->paused);

    ASSERT_EQ(page.taskRows().size(), 2);
    page.taskRows().first()->findChild<QAbstractButton*>(u"cloudOpenResult"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return page.sheet() != nullptr && !page.busy(); }));
    EXPECT_EQ(page.sheet()->objectName(), u"cloudResultSheet"_s);
    EXPECT_EQ(page.sheet()->findChild<QLabel*>(u"cloudResultText"_s)->text(), u"The model refused."_s);

    page.taskRows().last()->findChild<QAbstractButton*>(u"cloudStopTask"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(server.task(u"t2"_s)->status, u"stopped"_s);
    EXPECT_EQ(page.taskRows().last()->findChild<QAbstractButton*>(u"cloudStopTask"_s), nullptr);
}

TEST_F(CloudOfficeViews, AnOfficeMissingFromTheTeamStateIsTakenAsRunning)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, u"office-gone"_s, false, false);
    settle(page);
    EXPECT_EQ(page.titleLabel()->text(), u"Cloud office"_s);
    EXPECT_EQ(page.purposeLabel()->text(), QString());
    ASSERT_TRUE(page.pauseButton()->isVisibleTo(&page));
    EXPECT_EQ(page.pauseButton()->text(), u"Pause office"_s);

    // Nobody to choose from here, but the pause rule alone does not stop a draft.
    page.setAgentID(writerID);
    page.setPrompt(u"Do it"_s);
    EXPECT_TRUE(page.canSend());

    page.pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    const QList<Server::Received> pauses = server.receivedOn(u"v1/offices/office-gone/pause"_s);
    ASSERT_EQ(pauses.size(), 1);
    EXPECT_EQ(Server::bodyOf(pauses.first()), (QJsonObject{{u"paused"_s, true}}));
    EXPECT_TRUE(page.issue().has_value()) << "the server's refusal is shown";
}

TEST_F(CloudOfficeViews, AKeyIsCheckedAndForgottenAndAProviderChangeEmptiesTheForm)
{
    const auto center = connectedCenter();
    CloudOfficeView page(*center, officeID, false, false);
    settle(page);
    auto* keyField = page.findChild<QLineEdit*>(u"cloudKey"_s);
    auto* saveKey = page.findChild<QAbstractButton*>(u"cloudSaveKey"_s);
    EXPECT_FALSE(saveKey->isEnabled());
    keyField->setFocus();
    QTest::keyClicks(keyField, u"sk-test"_s);
    ASSERT_TRUE(saveKey->isEnabled());
    saveKey->click();
    EXPECT_FALSE(saveKey->isEnabled()) << "while the key is checked";
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_FALSE(page.issue().has_value()) << page.issue().value_or(QString()).toStdString();
    EXPECT_EQ(server.office(officeID)->keys.value(u"openai"_s), u"sk-test"_s);
    EXPECT_EQ(page.key(), QString());
    EXPECT_EQ(keyField->text(), QString());
    EXPECT_EQ(page.models(), server.models);
    EXPECT_EQ(page.model(), server.models.first());

    QTest::keyClicks(keyField, u"sk-other"_s);
    Q_EMIT page.findChild<OfficeSelect*>(u"cloudProvider"_s)->chosen(u"gemini"_s);
    EXPECT_TRUE(page.models().isEmpty());
    EXPECT_EQ(page.model(), QString());
    EXPECT_EQ(page.key(), QString());
    EXPECT_EQ(keyField->text(), QString());
}

TEST(CloudOfficeView, ProviderLabels)
{
    const QList<std::pair<QString, QString>> cases{{u"openai"_s, u"OpenAI"_s},
                                                   {u"anthropic"_s, u"Anthropic"_s},
                                                   {u"gemini"_s, u"Gemini"_s},
                                                   {u"xai"_s, u"Grok · xAI"_s},
                                                   {u"grok"_s, u"grok"_s},
                                                   {u"mistral"_s, u"mistral"_s}};
    for (const auto& [provider, label] : cases)
        EXPECT_EQ(CloudOfficeView::providerLabel(provider), label) << provider.toStdString();
}

} // namespace
} // namespace lnh::cloud_office_views_test
