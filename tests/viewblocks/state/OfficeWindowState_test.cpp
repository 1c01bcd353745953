#include "viewblocks/state/OfficeWindowState.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class OfficeWindowStateTest : public test::StoreTest {
protected:
    OfficeWindowStateTest() : window(*store)
    {
        store->hooks.schedule = [] {};
        store->editState([](OfficeState& state) { state.onboardingRequired.reset(); });
        test::awaited(store->saveNow());
    }

    Desk addDesk(const QString& name, FunctionRef<void(Desk&)> edit = {})
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = u"claude"_s;
        if (edit)
            edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk;
    }

    QStringList names(const QList<Desk>& desks) const
    {
        QStringList found;
        for (const Desk& desk : desks)
            found << desk.name;
        return found;
    }

    OfficeWindowState window;
};

TEST_F(OfficeWindowStateTest, TheShownOfficeAndItsAgents)
{
    const QString director = store->desk(this->director)->name;
    addDesk(u"Second director"_s, [](Desk& desk) { desk.kind = DeskKind::coordinator; });
    addDesk(u"Temp"_s, [](Desk& desk) { desk.kind = DeskKind::temporary; });
    const Desk archived = addDesk(u"Gone"_s, [](Desk& desk) { desk.archived = true; });
    EXPECT_EQ(names(window.agents()), (QStringList{director, u"Second director"_s, u"Dana"_s, u"Temp"_s}));
    EXPECT_EQ(window.coordinator()->name, director);

    window.selectedOffice = newID(); // an office that was removed
    EXPECT_EQ(window.office()->id, office);

    window.page = OfficePage::agent(archived.id);
    EXPECT_FALSE(window.selectedDesk()) << "no fallback on an agent page";
    window.page = OfficePage{};
    window.recipient = archived.id;
    EXPECT_EQ(window.selectedDesk()->name, director);
    window.recipient = worker;
    EXPECT_EQ(window.selectedDesk()->name, u"Dana"_s);

    Office annex;
    annex.name = u"Annex"_s;
    const Desk elsewhere = OfficeState::coordinator(annex.id);
    store->editState([&](OfficeState& state) {
        state.offices.append(annex);
        state.desks.append(elsewhere);
    });
    window.recipient = elsewhere.id;
    EXPECT_EQ(window.selectedDesk()->name, director) << "a recipient of another office is ignored";

    store->editState([](OfficeState& state) { state.offices.clear(); });
    EXPECT_FALSE(window.office());
    EXPECT_FALSE(window.coordinator());
    EXPECT_FALSE(window.selectedDesk());
    EXPECT_TRUE(window.agents().isEmpty());
    EXPECT_TRUE(window.tasks().isEmpty());
    EXPECT_TRUE(window.conversationItems().isEmpty());
    EXPECT_FALSE(window.conversationItem());
}

// The index the views read follows every change of the document and every change of the shown
// office; what it tells agrees with the tasks themselves.
TEST_F(OfficeWindowStateTest, TheTaskIndexFollowsTheDocumentAndTheShownOffice)
{
    const QUuid failed = addJob(JobStatus::failed);
    const QUuid running = addJob(JobStatus::running);
    const OfficeTaskIndex& first = window.taskIndex();
    EXPECT_EQ(first.tasks().size(), 2);
    EXPECT_EQ(first.activeCount(), 1);
    EXPECT_TRUE(first.hasOpen());
    EXPECT_EQ(first.agent(worker).active->id, running);
    EXPECT_EQ(first.agent(worker).last->id, running);
    ASSERT_EQ(first.attention().size(), 1);
    EXPECT_EQ(first.attention().first().id, failed);

    store->editTaskStampingCompletion(running, [](Job& job) { job.status = JobStatus::done; });
    const OfficeTaskIndex& after = window.taskIndex();
    EXPECT_EQ(after.activeCount(), 0);
    EXPECT_FALSE(after.hasOpen());
    EXPECT_FALSE(after.agent(worker).active);
    EXPECT_EQ(after.agent(worker).last->status, JobStatus::done);

    Office other;
    other.name = u"Annex"_s;
    other.driver = Office::localDriver;
    store->editState([&](OfficeState& state) { state.offices.append(other); });
    test::addJobTo(*store, worker, other.id, JobStatus::queued);
    window.selectedOffice = other.id;
    EXPECT_EQ(window.tasks().size(), 1);
    EXPECT_EQ(window.taskIndex().count(JobStatus::queued), 1);
    EXPECT_TRUE(window.taskIndex().attention().isEmpty()) << "the failed task is another office's";
    window.selectedOffice = office;
    EXPECT_EQ(window.tasks().size(), 2);
}

TEST_F(OfficeWindowStateTest, OnlyALocalOfficeOffersConversationCards)
{
    const QUuid waiting = addJob(JobStatus::blocked, [](Job& job) { job.question = u"Which?"_s; });
    addJob(JobStatus::blocked, [&](Job& job) {
        job.deskID = director;
        job.question = u"When?"_s;
    });
    EXPECT_EQ(window.conversationItems().size(), 2);
    window.floorSelection = worker;
    EXPECT_EQ(window.conversationItem()->job.id, waiting);
    window.dismissedConversations.insert(window.conversationItem()->id());
    EXPECT_EQ(window.conversationItem()->agent.id, director) << "the first card when the selected agent has none";

    store->editState([](OfficeState& state) { state.offices.first().driver = u"openclaw"_s; });
    EXPECT_TRUE(window.conversationItems().isEmpty());
}

TEST_F(OfficeWindowStateTest, PagesAndSheetsHaveTheirIdentities)
{
    Job job;
    EXPECT_EQ((OfficeModal{OfficeModal::Kind::job, job}.id()), u"job-"_s + job.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ((OfficeModal{OfficeModal::Kind::handoff, job}.id()), u"handoff-"_s + job.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ((OfficeModal{OfficeModal::Kind::newOffice, {}}.id()), u"office"_s);
    EXPECT_EQ((OfficeModal{OfficeModal::Kind::newDesk, {}}.id()), u"desk"_s);
    EXPECT_EQ((OfficeModal{OfficeModal::Kind::newJob, {}}.id()), u"newJob"_s);
    const QUuid a = newID();
    EXPECT_EQ(OfficePage::agent(a), OfficePage::agent(a));
    EXPECT_FALSE(OfficePage::agent(a) == OfficePage::agent(newID()));
    EXPECT_FALSE(OfficePage::agent(a) == OfficePage{});
}

TEST_F(OfficeWindowStateTest, WhatMaySend)
{
    const QString atLimit = QString(OfficeWindowState::draftLimitBytes - 2, u' ') + u"é"_s; // é is two bytes
    const struct {
        const char* name;
        QString draft;
        bool sendable;
    } drafts[] = {
        {"text", u"Hello"_s, true},
        {"only blanks", u"  \n\t "_s, false},
        {"exactly the limit", atLimit, true},
        {"one byte more, mostly blank", atLimit + u' ', false},
    };
    for (const auto& c : drafts) {
        window.draft = c.draft;
        EXPECT_EQ(window.canSendMessage(), c.sendable) << c.name;
    }

    window.draft = u"Hello"_s;
    window.page = OfficePage::agent(newID());
    EXPECT_FALSE(window.canSendMessage()) << "no recipient";
    window.page = OfficePage{};
    store->saveIssue.set(u"The office could not be saved."_s);
    EXPECT_FALSE(window.canSendMessage()) << "a save problem";
}

TEST_F(OfficeWindowStateTest, TheTitleIsTheFirstLineCutToOneHundredCharacters)
{
    const QString family = u"👩‍👩‍👧"_s;            // one character of several code points
    const QString accented = u"e\u0301"_s;   // e and a combining accent
    const struct {
        const char* name;
        QString prompt;
        QString title;
    } cases[] = {
        {"first line", u"Plan the launch\nwith dates"_s, u"Plan the launch"_s},
        {"carriage return", u"One\rTwo"_s, u"One"_s},
        {"line separator", u"One\u2028Two"_s, u"One"_s},
        {"long line", QString(150, u'x'), QString(100, u'x')},
        {"characters, not code points", family.repeated(120), family.repeated(100)},
        {"combining marks", accented.repeated(120), accented.repeated(100)},
        {"spaces ending the line stay", u"Plan  \nmore"_s, u"Plan  "_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfficeWindowState::taskTitle(c.prompt), c.title) << c.name;
}

TEST_F(OfficeWindowStateTest, ASentMessageBecomesATaskAndEmptiesTheComposer)
{
    JobAttachment attachment;
    attachment.path = store->folder() + u"/Attachments/a/notes.txt"_s;
    attachment.name = u"notes.txt"_s;
    QDir().mkpath(store->folder() + u"/Attachments/a"_s);
    QFile file(attachment.path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    file.close();

    window.recipient = worker;
    window.draft = u"\n\n  Plan the launch\nwith dates\n"_s;
    window.attachments = {attachment};
    window.composePriority = TaskPriority::high;
    window.attachmentIssue = u"An earlier problem."_s;
    const std::optional<OfficeWindowState::SentMessage> queued = window.send();
    ASSERT_TRUE(queued);
    const Job& job = *store->job(queued->task.id);
    EXPECT_EQ(job.deskID, worker);
    EXPECT_EQ(job.title, u"Plan the launch"_s);
    EXPECT_EQ(job.prompt, u"Plan the launch\nwith dates"_s);
    EXPECT_EQ(job.priority, TaskPriority::high);
    EXPECT_EQ(job.attachments, QList<JobAttachment>{attachment});
    EXPECT_TRUE(window.draft.isEmpty());
    EXPECT_TRUE(window.attachments.isEmpty());
    EXPECT_TRUE(window.attachmentDrafts.contains(worker) && window.attachmentDrafts.value(worker).isEmpty());
    EXPECT_FALSE(window.attachmentIssue);
    EXPECT_EQ(window.composePriority, TaskPriority::high) << "kept for the next message";
    EXPECT_EQ(window.page, OfficePage{}) << "the floor stays";
    EXPECT_EQ(window.floorSelection, worker);

    window.page = OfficePage{OfficePage::Kind::board, {}};
    window.draft = u"Next"_s;
    ASSERT_TRUE(window.send());
    EXPECT_EQ(window.page, OfficePage::agent(worker)) << "elsewhere the conversation opens";
}

TEST_F(OfficeWindowStateTest, ARefusedMessageKeepsEverything)
{
    window.draft = u"Plan"_s;
    window.composeProjectID = newID(); // a project that does not exist
    window.composePriority = TaskPriority::urgent;
    const int jobs = store->state().jobs.size();
    EXPECT_FALSE(window.send());
    EXPECT_EQ(store->state().jobs.size(), jobs);
    EXPECT_EQ(window.draft, u"Plan"_s);
    EXPECT_TRUE(window.composeProjectID);
    EXPECT_EQ(window.composePriority, TaskPriority::urgent);
    EXPECT_EQ(window.page, OfficePage{});
    EXPECT_FALSE(window.floorSelection);
}

TEST_F(OfficeWindowStateTest, ATextForTheDirectorJoinsItsDraft)
{
    window.recipient = worker;
    window.draft = u"For Dana"_s;
    window.drafts.insert(director, u"Earlier"_s);
    window.floorSelection = worker;
    window.prepareDirectorDraft(u"Review the results"_s);
    EXPECT_EQ(window.drafts.value(director), u"Earlier\n\nReview the results"_s);
    EXPECT_EQ(window.draft, u"For Dana"_s) << "the recipient change loads the director's draft";
    EXPECT_EQ(window.recipient, director);
    EXPECT_EQ(window.page, OfficePage::agent(director));
    EXPECT_FALSE(window.floorSelection);
    EXPECT_TRUE(window.composerFocused);

    // The director addressed already: the composer's own text is the base; blank bases are dropped.
    window.draft = u"  \n"_s;
    window.prepareDirectorDraft(u"Only this"_s);
    EXPECT_EQ(window.draft, u"Only this"_s);
    EXPECT_EQ(window.drafts.value(director), u"Only this"_s);

    window.draft = u"Kept"_s;
    store->editState([](OfficeState& state) { state.offices.first().driver = u"openclaw"_s; });
    window.prepareDirectorDraft(u"Ignored"_s);
    EXPECT_EQ(window.draft, u"Kept"_s) << "a remote office has no director's draft";
}

TEST_F(OfficeWindowStateTest, EachRecipientKeepsItsOwnDraftFilesAndProject)
{
    JobAttachment first;
    first.name = u"one.txt"_s;
    JobAttachment second;
    second.name = u"two.txt"_s;
    const QUuid project = newID();
    window.draft = u"For Dana"_s;
    window.attachments = {first, second};
    window.composeProjectID = project;
    window.composePriority = TaskPriority::low;
    window.attachmentIssue = u"Attach up to 12 files per task."_s;

    window.switchComposer(worker, director);
    EXPECT_TRUE(window.draft.isEmpty());
    EXPECT_TRUE(window.attachments.isEmpty());
    EXPECT_FALSE(window.composeProjectID);
    EXPECT_FALSE(window.attachmentIssue);
    window.draft = u"For the director"_s;
    window.composePriority = TaskPriority::urgent;

    window.switchComposer(director, worker);
    EXPECT_EQ(window.draft, u"For Dana"_s);
    EXPECT_EQ(window.attachments, (QList<JobAttachment>{first, second}));
    EXPECT_EQ(window.composeProjectID, project);
    EXPECT_EQ(window.composePriority, TaskPriority::urgent) << "the priority belongs to no recipient";
    EXPECT_FALSE(window.projectDrafts.contains(director)) << "no project chosen keeps no entry";

    window.switchComposer(worker, std::nullopt);
    EXPECT_TRUE(window.draft.isEmpty());
    window.switchComposer(std::nullopt, director);
    EXPECT_EQ(window.draft, u"For the director"_s);
}

// The window moves the composer's content after a change from its queued refresh, so a copy may end
// after the recipient changed but before the content moved; the files still join the draft of
// the recipient they were chosen for, and a failure for a recipient no longer shown is not shown.
TEST_F(OfficeWindowStateTest, CopiedFilesJoinTheDraftTheyWereChosenFor)
{
    QTemporaryDir chosen;
    QFile file(chosen.filePath(u"survey.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QList<QUrl> survey{QUrl::fromLocalFile(file.fileName())};
    const auto waitForCopy = [&] {
        ASSERT_TRUE(test::waitUntil([&] { return !window.isAttaching(); }, test::kGenerousWaitMs));
    };

    window.recipient = worker;
    window.followSelectedDesk();
    int ended = 0;
    window.attachFiles(survey, [&] { ++ended; });
    EXPECT_TRUE(window.isAttaching());
    window.attachFiles(survey, [&] { ++ended; });
    window.recipient.reset(); // the director, before the window follows
    ASSERT_NO_FATAL_FAILURE(waitForCopy());
    EXPECT_EQ(ended, 1) << "one copy at a time";
    window.followSelectedDesk();
    EXPECT_TRUE(window.attachments.isEmpty()) << "the director's draft got nothing";
    window.recipient = worker;
    window.followSelectedDesk();
    ASSERT_EQ(window.attachments.size(), 1);
    EXPECT_EQ(window.attachments.first().name, u"survey.txt"_s);

    // A folder fails; the message stays with Dana, whose draft is no longer shown.
    const QList<QUrl> folder{QUrl::fromLocalFile(chosen.path())};
    window.attachFiles(folder, [] {});
    window.recipient.reset();
    window.followSelectedDesk();
    ASSERT_NO_FATAL_FAILURE(waitForCopy());
    EXPECT_FALSE(window.attachmentIssue);
    window.attachFiles(folder, [] {});
    ASSERT_NO_FATAL_FAILURE(waitForCopy());
    EXPECT_EQ(window.attachmentIssue, u"Attach regular files up to 32 MB each. Choose individual files instead of folders."_s);
}

TEST_F(OfficeWindowStateTest, PickingARecipient)
{
    const Desk dana = *store->desk(worker);
    const Desk lead = *store->desk(director);
    window.chooseRecipient(dana);
    EXPECT_EQ(window.recipient, worker);
    window.chooseRecipient(lead);
    EXPECT_FALSE(window.recipient) << "the director is the fallback";
    EXPECT_EQ(window.selectedDesk()->id, director);

    window.page = OfficePage::agent(director);
    window.chooseRecipient(dana);
    EXPECT_EQ(window.page, OfficePage::agent(worker)) << "an agent page moves to the chosen agent";
    EXPECT_FALSE(window.recipient);
}

TEST_F(OfficeWindowStateTest, NavigationLeavesACloudOffice)
{
    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.page = OfficePage{OfficePage::Kind::board};
    EXPECT_FALSE(window.isShowing(OfficePage{OfficePage::Kind::board})) << "a cloud office hides the page rows' highlight";
    window.showPage(OfficePage{OfficePage::Kind::inbox});
    EXPECT_TRUE(window.isShowing(OfficePage{OfficePage::Kind::inbox}));

    window.macPermissionAgentID = worker;
    window.openSettings(SettingsSection::general);
    EXPECT_EQ(window.page.kind, OfficePage::Kind::settings);
    EXPECT_EQ(window.macPermissionAgentID, worker) << "the Settings row keeps the agent whose permissions were asked for";

    window.recipient = worker;
    window.floorSelection = worker;
    window.page = OfficePage{OfficePage::Kind::inbox};
    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.showOffice(office, true);
    EXPECT_EQ(window.page, OfficePage{});
    EXPECT_FALSE(window.recipient);
    EXPECT_FALSE(window.floorSelection);
    EXPECT_FALSE(window.selectedCloudOfficeID);
    EXPECT_EQ(window.connectionOffice, office) << "asked to connect";
    window.showOffice(office);
    EXPECT_FALSE(window.connectionOffice);
}

TEST_F(OfficeWindowStateTest, ProjectsAndResultsBelongToALocalOffice)
{
    Office remote;
    remote.name = u"Gateway"_s;
    remote.driver = u"openclaw"_s;
    Office second;
    second.name = u"Second"_s;
    second.driver = Office::localDriver;
    store->editState([&](OfficeState& state) {
        state.offices.prepend(remote);
        state.offices.append(second);
    });
    window.selectedOffice = second.id;
    EXPECT_EQ(window.portfolioOffice()->id, second.id) << "a local office shows its own";
    window.selectedOffice = remote.id;
    EXPECT_EQ(window.portfolioOffice()->id, office) << "else the first local office of the document";
    store->editState([&](OfficeState& state) {
        state.offices.removeIf([](const Office& o) { return o.isLocal(); });
    });
    EXPECT_FALSE(window.portfolioOffice());
}

// A task may work in a project of the shown office that is current and of this computer.
TEST_F(OfficeWindowStateTest, TheComposerOffersTheShownOfficesCurrentLocalProjects)
{
    Office remote;
    remote.driver = u"openclaw"_s;
    store->editState([&](OfficeState& state) { state.offices.append(remote); });
    const QUuid atlas = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Shelved"_s;
        p.archived = true;
    });
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Gateway work"_s;
        p.remoteOfficeID = remote.id;
    });
    const QUuid beacon = test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Beacon"_s; });
    test::addProjectTo(*store, newID(), [](OfficeProject& p) { p.name = u"Elsewhere"_s; });

    window.selectedOffice = office;
    EXPECT_EQ(window.projectOptions(), (QList<OfficeSelectOption>{{QVariant(), u"Office workspace"_s},
                                                                   {QVariant::fromValue(atlas), u"Atlas"_s},
                                                                   {QVariant::fromValue(beacon), u"Beacon"_s}}));
    window.selectedOffice = remote.id;
    EXPECT_EQ(window.projectOptions(), (QList<OfficeSelectOption>{{QVariant(), u"Office workspace"_s}}));
}

TEST_F(OfficeWindowStateTest, AskingTheDirectorFromARemoteOfficeOpensTheLocalDirector)
{
    Office remote;
    remote.name = u"Gateway"_s;
    remote.driver = u"openclaw"_s;
    // An archived director before the live one is never chosen.
    const Desk archived = addDesk(u"Former"_s, [](Desk& desk) {
        desk.kind = DeskKind::coordinator;
        desk.archived = true;
    });
    store->editState([&](OfficeState& state) {
        state.offices.append(remote);
        state.desks.move(state.desks.size() - 1, 0);
    });
    window.selectedOffice = remote.id;
    window.page = OfficePage{OfficePage::Kind::projects};
    window.followSelectedDesk();
    window.askPortfolioDirector(u"How is Atlas doing?"_s);
    EXPECT_EQ(window.selectedOffice, office);
    EXPECT_EQ(window.recipient, director);
    EXPECT_NE(window.recipient, archived.id);
    EXPECT_EQ(window.page, OfficePage::agent(director));
    EXPECT_TRUE(window.composerFocused);
    EXPECT_EQ(window.drafts.value(director), u"How is Atlas doing?"_s);
    window.followSelectedDesk();
    EXPECT_EQ(window.draft, u"How is Atlas doing?"_s) << "the composer holds exactly the text";

    // Asked again without sending, from the remote office: the text follows after a blank line;
    // unlike prepareDirectorDraft a draft of only white space stays in front.
    window.selectedOffice = remote.id;
    window.page = OfficePage{OfficePage::Kind::results};
    window.followSelectedDesk();
    window.askPortfolioDirector(u"And Borealis?"_s);
    EXPECT_EQ(window.drafts.value(director), u"How is Atlas doing?\n\nAnd Borealis?"_s);
    window.drafts.insert(director, u" "_s);
    window.selectedOffice = remote.id;
    window.askPortfolioDirector(u"Third"_s);
    EXPECT_EQ(window.drafts.value(director), u" \n\nThird"_s);

    // Without an active director in the local office nothing happens.
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks)
            desk.archived = desk.isCoordinator() ? std::optional<bool>(true) : desk.archived;
    });
    window.selectedOffice = remote.id;
    window.page = OfficePage{OfficePage::Kind::projects};
    window.askPortfolioDirector(u"Nobody hears"_s);
    EXPECT_EQ(window.selectedOffice, remote.id);
    EXPECT_EQ(window.page.kind, OfficePage::Kind::projects);
}

TEST_F(OfficeWindowStateTest, ComputerPermissionsOpenOnlyForALiveLocalAgent)
{
    const Desk archived = addDesk(u"Old"_s, [](Desk& desk) { desk.archived = true; });
    Office remote;
    remote.driver = u"openclaw"_s;
    const Desk remoteAgent = addDesk(u"Far"_s, [&](Desk& desk) { desk.officeID = remote.id; });
    store->editState([&](OfficeState& state) { state.offices.append(remote); });
    const Desk homeless = addDesk(u"Lost"_s, [&](Desk& desk) { desk.officeID = newID(); });
    for (const QUuid& refused : {archived.id, newID(), remoteAgent.id, homeless.id}) {
        window.showMacPermissions(refused);
        EXPECT_EQ(window.page, OfficePage{});
        EXPECT_FALSE(window.macPermissionAgentID);
    }
    window.selectedCloudOfficeID = u"cloud-1"_s;
    window.showMacPermissions(worker);
    EXPECT_EQ(window.page.kind, OfficePage::Kind::settings);
    EXPECT_EQ(window.settingsSection, SettingsSection::macAccess);
    EXPECT_EQ(window.macPermissionAgentID, worker);
    EXPECT_EQ(window.selectedOffice, office);
    EXPECT_FALSE(window.selectedCloudOfficeID);
}

TEST_F(OfficeWindowStateTest, AFloorSelectionFollowsTheComposersDesk)
{
    window.draft = u"for Dana"_s;
    window.floorSelection = worker;
    window.selectedDeskChanged(worker, director);
    EXPECT_EQ(window.floorSelection, director);
    EXPECT_EQ(window.drafts.value(worker), u"for Dana"_s);

    window.page = OfficePage{OfficePage::Kind::board};
    window.selectedDeskChanged(director, worker);
    EXPECT_EQ(window.floorSelection, director) << "off the floor the selection stays";
    EXPECT_EQ(window.draft, u"for Dana"_s);

    window.page = OfficePage{};
    window.floorSelection.reset();
    window.selectedDeskChanged(worker, director);
    EXPECT_FALSE(window.floorSelection) << "no selection is made where there was none";
}

} // namespace
} // namespace lnh
