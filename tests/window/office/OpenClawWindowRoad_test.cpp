// An office led on an OpenClaw gateway, end to end through the window and the runtime, as the owner
// meets it: "+ Office" creates it and its page asks for the connection; the form saves the gateway,
// agent, SSH profile and token and checks the gateway; the owner talks to the remote lead; the
// managing director hands the office a task, whose stream the gateway drops after naming the run;
// the runtime's result checks read that run back over a real SSH host instead of sending the task
// again. A second road follows dropped work through sleep, unfinished answers, the owner's checks, a
// quit and the next start, up to the owner's Retry. Afterwards the token is in no file of the
// office's folder and in no logged line.

#include "engines/ClaudeTestSupport.h"
#include "fixtures/openclaw/StandInGateway.h"
#include "model/Date.h"
#include "model/RunFailure.h"
#include "openclaw/LiveSSHHost.h"
#include "openclaw/OpenClawClient.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteResultChecks.h"
#include "openclaw/RemoteRunIdentity.h"
#include "openclaw/RemoteRunRecovery.h"
#include "openclaw/views/OpenClawConnectionForm.h"
#include "openclaw/views/OpenClawOfficeView.h"
#include "openclaw/views/RemoteOfficeFloorView.h"
#include "platform/InMemoryKeychain.h"
#include "runtime/LiveRuns.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/RunEvents.h"
#include "runtime/SleepWakeQuit.h"
#include "support/EventLoop.h"
#include "support/FilesHolding.h"
#include "support/LogCapture.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "window/office/NewOfficeSheet.h"
#include "window/office/OfficeView.h"
#include "window/pages/OfficePages.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/workroom/MessageComposer.h"
#include "support/Tasks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::open_claw_window_road_test {
namespace {

using Scene = test::StandInGateway::Scene;

const QString token = u"road-token-5c2e8d41f0"_s;
const QString agent = u"main"_s;
const QString talkRun = u"run-talk-3"_s;
const QString delegatedRun = u"run-delegated-7"_s;
const QString recoveredText = u"Berths 4, 7 and 9 carry most of the traffic."_s;
const QString taskPrompt = u"Find the three busiest berths of the harbour."_s;
const QString resentRun = u"run-delegated-8"_s;
const QString resentText = u"Counted again: berths 4, 7 and 9."_s;

// One streamed chunk of a chat reply, naming the gateway's run.
QByteArray chunk(const QString& runID, const QString& content)
{
    const QJsonObject object{{u"id"_s, runID},
                             {u"choices"_s, QJsonArray{QJsonObject{{u"delta"_s, QJsonObject{{u"content"_s, content}}}}}}};
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isChat(const test::StandInGateway::Received& request)
{
    return request.method == "POST" && request.target.endsWith("/v1/chat/completions");
}

// The chat request's `user` member, which names the session it belongs to.
QString chatUser(const test::StandInGateway::Received& request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"user"_s).toString();
}

QString lowercaseID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// The recovery of the result checks, through the SSH host's wrapper of the system's client.
QCoro::Task<openclaw::RemoteRecoveryResult> recoverOver(QString ssh, RemoteRunCorrelation run,
                                                        OpenClawConnection connection, CancellationToken cancel)
{
    const openclaw::RemoteRunRecovery recovery(std::move(ssh));
    co_return co_await recovery.recover(std::move(run), std::move(connection), std::move(cancel));
}

// The real SSH host of the remote programs' tests, as one part of the road's office: the road
// starts and stops it itself.
class RoadSSHHost final : public openclaw::test_ssh::LiveSSHHost {
public:
    void start() { SetUp(); }
    void stop() { TearDown(); }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString folderPath() const { return folder.path(); }
    // The calls of the host's OpenClaw tool, one JSON list of arguments each.
    QList<QJsonArray> calls() const
    {
        QList<QJsonArray> calls;
        for (const QByteArray& line : openclaw::test_ssh::readFile(path(u"calls"_s)).split('\n'))
            if (!line.trimmed().isEmpty())
                calls.append(QJsonDocument::fromJson(line).array());
        return calls;
    }
    bool answer(const QJsonObject& scenario) const
    {
        return openclaw::test_ssh::writeFile(path(u"scenario.json"_s), QJsonDocument(scenario).toJson());
    }

private:
    void TestBody() override {}
};

// The office's window over a store that runs its tasks: the managing director on the Claude Code
// stand-in, the OpenClaw gateway a stand-in on a loopback port, the gateway's host a real SSH
// server, and the keychain in memory. Everything that is logged meanwhile is kept.
class OpenClawWindowRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(host.start());
        if (IsSkipped())
            return;
        log.emplace();
        Keychain::setShared(keychain);
        // The page's floor reads no team here: the host's calls are the result checks' alone.
        RemoteOfficeFloorView::setSharedFetch([](QString, CancellationToken) -> QCoro::Task<RemoteOfficeSnapshot> {
            throw RunFailure::execution(u"No live team in this road."_s);
            co_return RemoteOfficeSnapshot();
        });
        openRoadOffice();
        employ(director, addStandInClaude(claude).id);
        gateway.play([this](const test::StandInGateway::Received& request) { return answer(request); });
    }

    // Opens the store on the folder's state file with the runtime, as the app starts. The result
    // checks read recorded runs through the host's wrapper, which adds only the host's own SSH
    // configuration to the system's client.
    void openRoadOffice()
    {
        openOffice({.claude = true, .companySetUp = true});
        local = office;
        OfficeStore* owner = store.get();
        openclaw::installRemoteResultChecks(
            *store, {[owner]() -> auto& { return runtime::liveRuns(*owner).recoveryTasks; },
                     [owner]() -> auto& { return runtime::liveRuns(*owner).recoveryChecked; },
                     [owner]() -> auto& { return runtime::liveRuns(*owner).explicitlyStopped; },
                     [owner](const QUuid& jobID) { return runtime::liveRuns(*owner).delegatedRuns.contains(jobID); },
                     [owner](const QUuid& jobID, JobStatus status, const QString& detail) {
                         runtime::finish(*owner, jobID, status, detail);
                     },
                     [ssh = host.path(u"ssh"_s)](RemoteRunCorrelation run, OpenClawConnection connection,
                                                CancellationToken cancel) {
                         return recoverOver(ssh, std::move(run), std::move(connection), std::move(cancel));
                     }});
    }

    void TearDown() override
    {
        OfficeRoad::TearDown();
        Keychain::setShared(nullptr);
        RemoteOfficeFloorView::setSharedFetch({});
        log.reset();
        host.stop();
    }

    // The stand-in gateway: its agent list names the agent. The owner's conversation gets the run's
    // name and a first piece of the reply; then the stream holds until finishHeldReply(), or, with
    // `dropReplies`, the connection drops. The director's task (any other chat, in a session of its own) gets the same drop the
    // first time; sent again, it gets its whole reply.
    Scene answer(const test::StandInGateway::Received& request) const
    {
        if (!isChat(request))
            return test::StandInGateway::agentList(R"({"object":"list","data":[{"id":"openclaw/main"}]})");
        const Office* remote = store->state().office(openClaw);
        if (remote && remote->openClaw && chatUser(request) == u"lanternhall-"_s + lowercaseID(remote->openClaw->conversationID)) {
            return test::StandInGateway::stream({chunk(talkRun, u"Good morning. "_s)}, "\n",
                                                dropReplies ? Scene::Ending::drop : Scene::Ending::hang);
        }
        if (delegations().size() > 1)
            return test::StandInGateway::stream({chunk(resentRun, resentText), "data: [DONE]"});
        return test::StandInGateway::stream({chunk(delegatedRun, u"Counting the berths "_s)}, "\n", Scene::Ending::drop);
    }

    // The chats the gateway received, and those of them that were not the owner's conversation.
    // Sends the rest of the held reply on its open connection, and ends it.
    void finishHeldReply()
    {
        qsizetype open = 0;
        for (QTcpSocket* socket : gateway.findChildren<QTcpSocket*>())
            if (socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(chunk(talkRun, u"The team is on it."_s) + "\ndata: [DONE]\n");
                socket->disconnectFromHost();
                ++open;
            }
        EXPECT_EQ(open, 1) << "one reply is held";
    }

    QList<test::StandInGateway::Received> chats() const
    {
        QList<test::StandInGateway::Received> chats;
        for (const test::StandInGateway::Received& request : gateway.received())
            if (isChat(request))
                chats.append(request);
        return chats;
    }
    QList<test::StandInGateway::Received> delegations() const
    {
        QList<test::StandInGateway::Received> delegations;
        for (const test::StandInGateway::Received& request : chats())
            if (request.body.contains(taskPrompt.toUtf8()))
                delegations.append(request);
        return delegations;
    }

    OpenClawOfficeView* page() const { return view->findChild<OpenClawOfficeView*>(); }
    FloorPage* floor() const { return qobject_cast<FloorPage*>(view->page()); }

    template <typename Child>
    static Child* child(QWidget* parent, const QString& name)
    {
        Child* found = parent ? parent->findChild<Child*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Types into a field as the owner does, replacing what it holds.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible()) << field->objectName().toStdString();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->text(), text);
    }

    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::settleWindow();
    }

    // The visible button of `parent` that reads `text`.
    static QAbstractButton* button(QWidget* parent, const QString& text)
    {
        for (QAbstractButton* candidate : parent->findChildren<QAbstractButton*>())
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    // Clicks the sidebar's row of the office.
    void openOfficeRow(const QUuid& id)
    {
        OfficeRailButton* row = nullptr;
        for (OfficeRailButton* candidate : view->leftColumn()->findChildren<OfficeRailButton*>(u"officeRow"_s))
            if (candidate->title().startsWith(store->state().office(id)->name))
                row = candidate;
        ASSERT_NO_FATAL_FAILURE(click(row));
    }

    // Opens the window and, as the owner, adds an OpenClaw office with "+ Office" and connects it
    // in its form: its page shows the form first, and says it is connected once saved and checked.
    void connectNewOffice()
    {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        QAbstractButton* addOffice = nullptr;
        for (QAbstractButton* candidate : view->findChildren<QAbstractButton*>())
            if (candidate->accessibleName() == u"Add office"_s && candidate->isVisible())
                addOffice = candidate;
        ASSERT_NO_FATAL_FAILURE(click(addOffice));
        auto* sheet = qobject_cast<NewOfficeSheet*>(view->sheet());
        ASSERT_NE(sheet, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(sheet->card(u"openclaw"_s)));
        QTest::keyClicks(sheet->nameField(), u"Harbour"_s);
        ASSERT_EQ(sheet->createButton()->text(), u"Continue to connection"_s);
        ASSERT_NO_FATAL_FAILURE(click(sheet->createButton()));
        ASSERT_EQ(view->sheet(), nullptr);
        ASSERT_EQ(store->state().offices.size(), 2);
        openClaw = store->state().offices.last().id;
        ASSERT_EQ(remoteOffice().driver, u"openclaw"_s);
        EXPECT_FALSE(remoteOffice().openClaw);
        ASSERT_NE(page(), nullptr) << "the window shows area " << int(view->pageRoute().area);
        OpenClawConnectionForm* form = page()->connectionForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isVisible());
        EXPECT_EQ(shownStatus(), u"OpenClaw \u00b7 Set up connection"_s);

        // The form: the stand-in's address, the agent, the SSH host's profile and a token.
        ASSERT_NO_FATAL_FAILURE(type(child<QLineEdit>(form, u"gateway"_s), gateway.address()));
        ASSERT_NO_FATAL_FAILURE(type(child<QLineEdit>(form, u"agent"_s), agent));
        ASSERT_NO_FATAL_FAILURE(type(child<QLineEdit>(form, u"sshProfile"_s), u"lnh-gateway"_s));
        ASSERT_NO_FATAL_FAILURE(click(child<QCheckBox>(form, u"useToken"_s)));
        ASSERT_NO_FATAL_FAILURE(type(child<QLineEdit>(form, u"token"_s), token));
        ASSERT_NO_FATAL_FAILURE(click(child<QAbstractButton>(form, u"save"_s)));
        ASSERT_TRUE(test::waitUntil(
            [&] { return !form->checking() && openclaw::officeStatus(*store).status().value(openClaw) == openclaw::connectedStatus(agent); },
            test::kGenerousWaitMs))
            << openclaw::officeStatus(*store).status().value(openClaw).toStdString() << " / " << form->issue().toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return shownStatus() == openclaw::connectedStatus(agent); }, test::kGenerousWaitMs))
            << shownStatus().toStdString();
        ASSERT_TRUE(remoteOffice().openClaw);
        EXPECT_EQ(remoteOffice().openClaw->gateway, gateway.address());
        EXPECT_EQ(remoteOffice().openClaw->sshProfile, u"lnh-gateway"_s);
        ASSERT_TRUE(remoteOffice().openClaw->credentialID);
        EXPECT_EQ(test::finish(GatewaySecret::read(remoteOffice().openClaw->credentialID)).value.value_or(std::nullopt), token);
        EXPECT_TRUE(chats().isEmpty()) << "checking the gateway starts no task";
    }

    // As the owner: asks the managing director on the first office's floor.
    void askDirector(const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(openOfficeRow(local));
        ASSERT_NE(floor(), nullptr) << "the window shows area " << int(view->pageRoute().area);
        MessageComposer* composer = floor()->composer();
        QTest::keyClicks(composer->field(), text);
        QTest::keyClick(composer->field(), Qt::Key_Return);
        test::settleWindow();
    }

    // The director's first plan hands the OpenClaw office a task; every later run reports.
    void scriptDirector() const
    {
        const QJsonObject assignment{{u"key"_s, u"berths"_s},
                                     {u"target"_s, QString(u"office:"_s + lowercaseID(openClaw))},
                                     {u"title"_s, u"Survey the berths"_s},
                                     {u"prompt"_s, taskPrompt},
                                     {u"after"_s, u""_s},
                                     {u"workKind"_s, u"research"_s},
                                     {u"staffingReason"_s, u"The harbour office knows the port."_s}};
        claude.scriptRuns(
            QJsonArray{test::answering(test::compactJson(
                           test::directorPlan(u"The harbour office will survey the berths."_s, {}, QJsonArray{assignment}))),
                       test::answering(test::compactJson(test::directorPlan(u"The harbour office has reported."_s)))},
            test::FakeClaude::signedIn());
    }

    // The host's answers: every run still going; `run` ended with `text` as its final reply; `run`
    // ended in an error.
    static QJsonObject stillRunning() { return {{u"agent.wait"_s, QJsonObject{{u"status"_s, u"pending"_s}}}}; }
    static QJsonObject completed(const RemoteRunCorrelation& run, const QString& text)
    {
        const QJsonObject reply{{u"role"_s, u"assistant"_s},
                                {u"__openclaw"_s, QJsonObject{{u"runId"_s, run.runID}}},
                                {u"content"_s, text}};
        return {{u"agent.wait"_s, QJsonObject{{u"runId"_s, run.runID},
                                              {u"status"_s, u"ok"_s},
                                              {u"terminalReply"_s, QJsonObject{{u"disposition"_s, u"visible"_s},
                                                                               {u"text"_s, text}}}}},
                {u"chat.history"_s, QJsonObject{{u"sessionKey"_s, run.sessionKey}, {u"messages"_s, QJsonArray{reply}}}}};
    }
    static QJsonObject endedInError(const RemoteRunCorrelation& run)
    {
        return {{u"agent.wait"_s, QJsonObject{{u"runId"_s, run.runID}, {u"status"_s, u"error"_s}}}};
    }

    // One beat of the runtime a minute after the last, past the spacing of automatic checks, and
    // the end of the checks it started.
    void tickAMinuteLater()
    {
        clock = std::max(clock, Date::now()).addingSeconds(openclaw::secondsBetweenChecks + 1);
        runtime::runtimeTick(*store, false, clock);
        checksEnd();
    }
    void checksEnd() const
    {
        // A check that the owner asks for starts once the request is written, beside the main
        // thread.
        store->flushPendingSave();
        test::settle();
        EXPECT_TRUE(test::waitUntil([&] { return runtime::liveRuns(*store).recoveryTasks.isEmpty(); },
                                    test::kGenerousWaitMs));
    }

    // The methods the host's OpenClaw tool was called with, in order.
    QStringList hostMethods() const
    {
        QStringList methods;
        for (const QJsonArray& call : host.calls())
            methods.append(call.at(2).toString());
        return methods;
    }

    const RemoteMessage& lastReply() const { return remoteOffice().remoteMessages->last(); }

    // The token is in the keychain only: in no file of the office's folder (the state file and
    // everything beside it, once all is written) or of the host's, and in no logged line.
    void expectTokenNowhere() const
    {
        ASSERT_TRUE(test::awaited(store->saveNow()));
        EXPECT_EQ(test::filesHolding(work.path(), token.toUtf8()), QStringList());
        EXPECT_EQ(test::filesHolding(host.folderPath(), token.toUtf8()), QStringList());
        for (const QString& line : log->all())
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
    }

    // The texts of the page's message rows, as the owner reads them.
    QStringList shownMessages() const
    {
        QStringList texts;
        for (QWidget* row : page()->findChildren<QWidget*>(u"message"_s))
            if (row->isVisible())
                if (const QLabel* text = row->findChild<QLabel*>(u"text"_s))
                    texts.append(QTextDocumentFragment::fromHtml(text->text()).toPlainText());
        return texts;
    }

    QString shownStatus() const { return child<SpacedLabel>(page(), u"statusLine"_s)->text(); }

    const Office& remoteOffice() const { return *store->state().office(openClaw); }

    RoadSSHHost host;
    test::StandInGateway gateway;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::optional<test::LogCapture> log;
    test::FakeClaude claude;
    QUuid local;
    QUuid openClaw;
    bool dropReplies = false;
    Date clock;
};

TEST_F(OpenClawWindowRoad, ANewOfficeIsConnectedTalkedToAndItsDroppedTaskIsReadBackOverSSHNeverResent)
{
    // 1. "+ Office" → OpenClaw → a name → "Continue to connection": the new office's page asks for
    // its connection. 2. The form: the stand-in's address, the agent, the SSH host's profile and a
    // token. Saving checks the gateway, and the status line says it is connected.
    ASSERT_NO_FATAL_FAILURE(connectNewOffice());

    // 3. The conversation: the owner writes to the remote lead and sends; the reply streams in,
    // from exactly one request carrying the token and the conversation's session.
    ASSERT_NO_FATAL_FAILURE(click(button(page(), OpenClawOfficeView::conversationSection)));
    auto* message = child<MessageComposerField>(page(), u"openClawMessage"_s);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(message->isVisible());
    message->setFocus();
    QTest::keyClicks(message, u"How is the harbour today?"_s);
    ASSERT_NO_FATAL_FAILURE(click(button(page(), u"Send"_s)));
    // The first piece shows while the reply is still coming.
    EXPECT_TRUE(test::waitUntil(
        [&] { return shownMessages() == QStringList{u"How is the harbour today?"_s, u"Good morning. "_s}; },
        test::kGenerousWaitMs))
        << shownMessages().join(u" | "_s).toStdString();
    EXPECT_TRUE(lastReply().pending);
    EXPECT_TRUE(page()->findChildren<QWidget*>(u"message"_s).last()->findChild<QWidget*>(u"progress"_s)->isVisible());
    finishHeldReply();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<RemoteMessage> messages = remoteOffice().remoteMessages.value_or(QList<RemoteMessage>{});
            return messages.size() == 2 && !messages.last().pending;
        },
        test::kGenerousWaitMs));
    test::settleWindow();
    const QList<RemoteMessage> talk = *remoteOffice().remoteMessages;
    EXPECT_EQ(talk.first().text, u"How is the harbour today?"_s);
    EXPECT_EQ(talk.last().text, u"Good morning. The team is on it."_s);
    EXPECT_FALSE(talk.last().failed);
    EXPECT_EQ(shownMessages(), (QStringList{u"How is the harbour today?"_s, u"Good morning. The team is on it."_s}));
    EXPECT_TRUE(message->toPlainText().isEmpty()) << "the sent message left the composer";
    ASSERT_EQ(chats().size(), 1);
    EXPECT_EQ(chats().first().headers.value("authorization"), "Bearer " + token.toUtf8());
    const Expected<QString> session = openclaw::sessionKey(*remoteOffice().openClaw);
    ASSERT_TRUE(session);
    EXPECT_EQ(chats().first().headers.value("x-openclaw-session-key"), session->toUtf8());
    EXPECT_TRUE(chats().first().body.contains("How is the harbour today?"));

    // 4. The delegation. The host's tool first knows the run only as still going.
    ASSERT_TRUE(host.answer(stillRunning()));
    scriptDirector();
    // Every activity the delegated task shows, in order.
    QStringList activities;
    std::optional<QUuid> delegated;
    const QMetaObject::Connection watching = QObject::connect(store.get(), &OfficeStore::changed, [&] {
        if (!delegated) {
            const QList<Job> found = jobsWhere([&](const Job& job) { return job.targetOfficeID == openClaw; });
            if (!found.isEmpty())
                delegated = found.first().id;
        }
        if (const Job* job = delegated ? store->job(*delegated) : nullptr;
            job && (activities.isEmpty() || activities.last() != job->activity))
            activities.append(job->activity);
    });

    // The owner asks the managing director on the first office's floor.
    ASSERT_NO_FATAL_FAILURE(askDirector(u"Which berths are the busiest?"_s));

    // The gateway names the run and drops the stream: the task is kept, with its run, for the
    // result checks, and not sent again; the first check finds the run still going.
    ASSERT_TRUE(test::waitUntil([&] { return delegated.has_value(); }, test::kGenerousWaitMs));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const Job& task = job(*delegated);
            return task.activity.endsWith(u" Checking again shortly."_s)
                && !runtime::liveRuns(*store).recoveryTasks.contains(*delegated);
        },
        test::kGenerousWaitMs))
        << job(*delegated).activity.toStdString();
    {
        const Job& task = job(*delegated);
        EXPECT_EQ(task.status, JobStatus::running);
        EXPECT_EQ(task.attempts, 1);
        EXPECT_TRUE(task.remoteRecoveryPending.value_or(false));
        ASSERT_TRUE(task.remoteRun);
        EXPECT_EQ(task.remoteRun->runID, delegatedRun);
        EXPECT_TRUE(activities.contains(u"Connection interrupted. Checking the original remote result; no task will be "
                                        u"resent."_s))
            << activities.join(u" | "_s).toStdString();
        const QJsonObject saved = savedJob(*delegated);
        EXPECT_EQ(saved.value(u"remoteRun"_s)[u"runID"_s].toString(), delegatedRun) << "the run is on disk";
        EXPECT_TRUE(saved.value(u"remoteRecoveryPending"_s).toBool());
    }

    // Meanwhile the run has ended on the host. The runtime's tick a minute after the first check
    // reads it back; the task is done with the remote text, and the director reports once.
    const RemoteRunCorrelation run = *job(*delegated).remoteRun;
    ASSERT_TRUE(host.answer(completed(run, recoveredText)));
    tickAMinuteLater();
    ASSERT_TRUE(endsDone(*delegated));
    QObject::disconnect(watching);
    EXPECT_EQ(job(*delegated).text, recoveredText);
    EXPECT_EQ(job(*delegated).activity, u"Recovered the original remote result after reconnecting."_s);
    EXPECT_EQ(job(*delegated).attempts, 1);
    EXPECT_FALSE(job(*delegated).remoteRecoveryPending.value_or(false));
    QList<Job> reports;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            reports = jobsWhere([&](const Job& job) { return job.reportRound && job.deskID == director; });
            return reports.size() == 1 && ended(reports.first().id);
        },
        test::kGenerousWaitMs));
    EXPECT_EQ(job(reports.first().id).status, JobStatus::done);

    // The office's page lists the task it was handed, done, with the text read back.
    ASSERT_NO_FATAL_FAILURE(openOfficeRow(openClaw));
    ASSERT_NE(page(), nullptr) << "the window shows area " << int(view->pageRoute().area);
    ASSERT_NO_FATAL_FAILURE(click(button(page(), OpenClawOfficeView::conversationSection)));
    const QList<QWidget*> assignments = page()->findChildren<QWidget*>(u"assignment"_s);
    ASSERT_EQ(assignments.size(), 1);
    EXPECT_EQ(child<SpacedLabel>(assignments.first(), u"title"_s)->text(), u"Survey the berths"_s);
    EXPECT_EQ(child<QLabel>(assignments.first(), u"statusWord"_s)->text(), u"Done"_s);
    ASSERT_NO_FATAL_FAILURE(click(child<QAbstractButton>(assignments.first(), u"assignmentToggle"_s)));
    const QLabel* answer = child<QLabel>(assignments.first(), u"answer"_s);
    ASSERT_TRUE(answer->isVisible());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(answer->text()).toPlainText(), recoveredText);

    // The gateway got the task exactly once: one chat in the task's own session besides the
    // owner's message. The host was only read.
    const QList<test::StandInGateway::Received> sent = chats();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(chatUser(sent.last()), u"lanternhall-"_s + lowercaseID(*delegated));
    EXPECT_EQ(sent.last().headers.value("x-openclaw-session-key"), run.sessionKey.toUtf8());
    EXPECT_TRUE(sent.last().body.contains(taskPrompt.toUtf8()));
    const QStringList methods = hostMethods();
    EXPECT_EQ(methods.count(u"agent.wait"_s), 2) << methods.join(u", "_s).toStdString();
    for (const QString& method : methods)
        EXPECT_TRUE(method == u"agent.wait"_s || method == u"chat.history"_s) << method.toStdString();

    // 5. The token is in the keychain only.
    ASSERT_TRUE(test::filesHolding(work.path(), recoveredText.toUtf8()).contains(store->file())) << "the scan reads the state file";
    expectTokenNowhere();
}

// Nothing reaches the gateway twice by itself: a reply and a task whose streams dropped after the
// gateway named their runs are only ever looked up on the host, through the machine's sleep, twelve
// answers that are not final, the owner's checks again, a quit and the next start. Only the
// owner's Retry sends the task a second time.
TEST_F(OpenClawWindowRoad, DroppedWorkIsLookedUpNeverResentUntilTheOwnerRetries)
{
    ASSERT_NO_FATAL_FAILURE(connectNewOffice());
    ASSERT_TRUE(host.answer(stillRunning()));

    // The owner's message: the gateway names the run and drops the stream. The reply fails and
    // waits for its result, and the composer takes no new message meanwhile.
    dropReplies = true;
    ASSERT_NO_FATAL_FAILURE(click(button(page(), OpenClawOfficeView::conversationSection)));
    auto* message = child<MessageComposerField>(page(), u"openClawMessage"_s);
    ASSERT_NE(message, nullptr);
    message->setFocus();
    QTest::keyClicks(message, u"How is the harbour today?"_s);
    QTest::keyClick(message, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return remoteOffice().remoteMessages && !lastReply().pending; }, test::kGenerousWaitMs));
    test::settleWindow();
    EXPECT_TRUE(lastReply().failed);
    EXPECT_TRUE(lastReply().recoveryPending.value_or(false));
    ASSERT_TRUE(lastReply().remoteRun);
    EXPECT_EQ(lastReply().remoteRun->runID, talkRun);
    QTest::keyClicks(message, u"Are you still there?"_s);
    EXPECT_FALSE(button(page(), u"Send"_s)->isEnabled());
    QTest::keyClick(message, Qt::Key_Return);
    test::settleWindow();
    EXPECT_EQ(chats().size(), 1);

    // Asleep, the runtime looks nothing up; the wake looks the reply up at once.
    runtime::prepareForSystemSleep(*store);
    tickAMinuteLater();
    EXPECT_EQ(hostMethods(), QStringList());
    runtime::resumeAfterSystemWake(*store);
    checksEnd();
    EXPECT_EQ(hostMethods(), QStringList{u"agent.wait"_s});
    EXPECT_EQ(lastReply().recoveryAttempts, 1);

    // A minute apart, the checks go on until the twelfth answer that is not final.
    for (int beat = 0; beat < 2 * openclaw::automaticCheckLimit && lastReply().recoveryPending.value_or(false); ++beat)
        tickAMinuteLater();
    EXPECT_FALSE(lastReply().recoveryPending.value_or(false));
    EXPECT_EQ(lastReply().recoveryAttempts, openclaw::automaticCheckLimit);
    EXPECT_TRUE(lastReply().text.endsWith(
        u"\n\nAutomatic result checks stopped. Use Check interrupted replies to check again."_s))
        << lastReply().text.toStdString();
    EXPECT_EQ(hostMethods().size(), openclaw::automaticCheckLimit);
    tickAMinuteLater();
    EXPECT_EQ(hostMethods().size(), openclaw::automaticCheckLimit) << "no check after the last";

    // "Check interrupted replies" looks once more, and this time the run has ended.
    ASSERT_TRUE(host.answer(completed(*lastReply().remoteRun, u"Good morning. The team is on it."_s)));
    ASSERT_NO_FATAL_FAILURE(click(button(page(), u"Check interrupted replies"_s)));
    checksEnd();
    test::settleWindow();
    EXPECT_EQ(lastReply().text, u"Good morning. The team is on it."_s);
    EXPECT_FALSE(lastReply().failed);
    EXPECT_FALSE(lastReply().recoveryPending.value_or(false));
    EXPECT_EQ(shownMessages().value(1), u"Good morning. The team is on it."_s);
    EXPECT_EQ(chats().size(), 1) << "the message was sent once";

    // The director hands the office a task, whose stream drops after the gateway named the run.
    ASSERT_TRUE(host.answer(stillRunning()));
    scriptDirector();
    const qsizetype looked = hostMethods().size();
    ASSERT_NO_FATAL_FAILURE(askDirector(u"Which berths are the busiest?"_s));
    QList<Job> handed;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            handed = jobsWhere([&](const Job& job) { return job.targetOfficeID == openClaw; });
            return handed.size() == 1 && store->job(handed.first().id)->remoteRun
                && !runtime::liveRuns(*store).delegatedRuns.contains(handed.first().id);
        },
        test::kGenerousWaitMs));
    const QUuid task = handed.first().id;
    checksEnd();
    EXPECT_EQ(hostMethods().size(), looked + 1) << "the lost stream is looked up at once";
    EXPECT_TRUE(job(task).remoteRecoveryPending.value_or(false));

    // Its automatic checks give up after twelve, the task stopped.
    for (int beat = 0; beat < 2 * openclaw::automaticCheckLimit && job(task).remoteRecoveryPending.value_or(false); ++beat)
        tickAMinuteLater();
    EXPECT_EQ(job(task).status, JobStatus::stopped);
    EXPECT_TRUE(job(task).activity.endsWith(u" Automatic checks have stopped. Use Check remote result to try again."_s))
        << job(task).activity.toStdString();
    EXPECT_EQ(job(task).remoteRecoveryAttempts, openclaw::automaticCheckLimit);
    EXPECT_EQ(hostMethods().size(), looked + openclaw::automaticCheckLimit);

    // "Check remote result" in the task's inspector looks once more.
    const auto inspect = [&] {
        view->state().modal = OfficeModal{OfficeModal::Kind::job, job(task)};
        view->changed();
        test::settleWindow();
        return view->sheet();
    };
    ASSERT_NO_FATAL_FAILURE(click(child<QAbstractButton>(inspect(), u"checkRemoteResult"_s)));
    checksEnd();
    EXPECT_EQ(hostMethods().size(), looked + openclaw::automaticCheckLimit + 1);
    EXPECT_EQ(job(task).remoteRecoveryAttempts, 1);
    ASSERT_EQ(delegations().size(), 1);

    // The owner quits while the check is armed again; at the next start nothing is looked up or
    // sent by itself.
    runtime::stopForQuit(*store);
    view.reset();
    store.reset();
    openRoadOffice();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_NE(job(task).status, JobStatus::running);
    EXPECT_FALSE(job(task).remoteRecoveryPending.value_or(false));
    EXPECT_TRUE(job(task).remoteRecoverySuppressed.value_or(false));
    const qsizetype beforeStart = hostMethods().size();
    tickAMinuteLater();
    tickAMinuteLater();
    EXPECT_EQ(hostMethods().size(), beforeStart);

    // Looked up once more after the start: the run ended in an error, and the task failed.
    ASSERT_TRUE(host.answer(endedInError(*job(task).remoteRun)));
    ASSERT_NO_FATAL_FAILURE(click(child<QAbstractButton>(inspect(), u"checkRemoteResult"_s)));
    checksEnd();
    EXPECT_EQ(hostMethods().size(), beforeStart + 1);
    EXPECT_EQ(job(task).status, JobStatus::failed) << job(task).activity.toStdString();
    EXPECT_EQ(delegations().size(), 1);
    EXPECT_EQ(chats().size(), 2);

    // Only the owner's Retry sends the task again, once, and its whole reply ends it.
    if (store->state().office(local)->paused)
        store->togglePause(local);
    ASSERT_NO_FATAL_FAILURE(click(child<QAbstractButton>(inspect(), u"retryTask"_s)));
    ASSERT_TRUE(endsDone(task));
    EXPECT_EQ(job(task).text, resentText);
    EXPECT_EQ(job(task).attempts, 2);
    ASSERT_EQ(delegations().size(), 2);
    ASSERT_TRUE(job(task).targetConnection);
    EXPECT_EQ(chatUser(delegations().first()), u"lanternhall-"_s + lowercaseID(task));
    EXPECT_EQ(chatUser(delegations().last()), u"lanternhall-"_s + lowercaseID(job(task).targetConnection->conversationID))
        << "sent again in a session of its own";
    EXPECT_NE(chatUser(delegations().last()), chatUser(delegations().first()));
    EXPECT_EQ(chats().size(), 3);
    for (const QString& method : hostMethods())
        EXPECT_TRUE(method == u"agent.wait"_s || method == u"chat.history"_s) << method.toStdString();
    expectTokenNowhere();
}

} // namespace
} // namespace lnh::open_claw_window_road_test
