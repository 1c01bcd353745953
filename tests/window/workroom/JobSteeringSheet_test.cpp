#include "window/workroom/JobSteeringSheet.h"

#include "base/Async.h"
#include "base/FunctionRef.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString liveExplanation =
    u"The correction goes to the current Codex turn. Its agent, model and subscription stay the same."_s;
const QString unavailableExplanation =
    u"Live corrections are not available for this provider. Use Stop and Retry from the task, or send a separate follow-up."_s;

class JobSteeringSheetTest : public test::StoreTest {
protected:
    JobSteeringSheetTest()
    {
        store->hooks.schedule = [] {};
        codex = addCodexAgent();
    }

    ~JobSteeringSheetTest() override
    {
        gate.complete();
        for (const std::shared_ptr<EngineRun>& run : runs)
            run->cancel();
    }

    // A running task of the Codex agent whose run takes corrections, each once `gate` opens.
    QUuid running(FunctionRef<void(Job&)> edit = {})
    {
        const QUuid id = test::addJobTo(*store, codex, office, JobStatus::running, [&](Job& job) {
            job.title = u"Fix the checkout"_s;
            if (edit)
                edit(job);
        });
        ActiveRun live;
        live.run = EngineRun::create([](const EngineEvent&) {});
        live.run->setSteerHook([this](QString text) -> QCoro::Task<void> {
            received.append(text);
            co_await gate;
        });
        runtime::liveRuns(*store).active.insert(id, live);
        runs.append(live.run);
        return id;
    }

    // The sheet over a window, as the inspector presents it, with `correction` typed.
    JobSteeringSheet& open(const QUuid& jobID, const QString& correction = {})
    {
        sheet = std::make_unique<JobSteeringSheet>(*store, job(jobID), &host);
        sheet->show();
        if (!correction.isEmpty())
            QTest::keyClicks(sheet->correctionField(), correction);
        return *sheet;
    }

    QString explanation() const { return sheet->findChild<SpacedLabel*>(u"steeringExplanation"_s)->text(); }
    bool closedAfterSending() const { return !sheet->isVisible() && sheet->result() == QDialog::Accepted; }

    QWidget host;
    QUuid codex;
    std::unique_ptr<JobSteeringSheet> sheet;
    Completion<void> gate;
    QStringList received;
    QList<std::shared_ptr<EngineRun>> runs;
};

TEST_F(JobSteeringSheetTest, ACodexAgentTakesACorrectionOnceThereIsOne)
{
    JobSteeringSheet& steering = open(running());
    EXPECT_TRUE(steering.supportsLiveSteering());
    EXPECT_EQ(explanation(), liveExplanation);
    EXPECT_EQ(steering.sendButton()->text(), u"Send correction"_s);
    EXPECT_FALSE(steering.sendButton()->isEnabled());

    QTest::keyClicks(steering.correctionField(), u"  "_s);
    QTest::keyClick(steering.correctionField(), Qt::Key_Return);
    EXPECT_FALSE(steering.sendButton()->isEnabled());

    QTest::keyClicks(steering.correctionField(), u"Use the staging server."_s);
    EXPECT_TRUE(steering.sendButton()->isEnabled());
    // Return starts a new line; only the button sends.
    EXPECT_EQ(steering.instruction(), u"  \nUse the staging server."_s);
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(JobSteeringSheetTest, OtherAgentsCannotTakeALiveCorrection)
{
    EngineInfo claude;
    claude.id = u"claude-work"_s;
    claude.providerID = u"claude"_s;
    store->registry.engines.append(std::make_shared<test::ProviderEngine>(claude, std::make_shared<test::ProviderScript>()));
    const struct {
        const char* name;
        QString provider; // of the Codex agent's desk
        void (*arrange)(Job&) = nullptr;
    } cases[] = {
        {"another provider", claude.id, {}},
        {"handed to another office", u"codex-work"_s, [](Job& job) { job.targetOfficeID = QUuid::createUuid(); }},
        {"no desk any more", u"codex-work"_s, [](Job& job) { job.deskID = QUuid::createUuid(); }},
        {"no engine for the desk's account", u"gone"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.desk(codex)->provider = c.provider; });
        JobSteeringSheet& steering = open(running(c.arrange), u"Use the staging server."_s);

        EXPECT_FALSE(steering.supportsLiveSteering());
        EXPECT_EQ(explanation(), unavailableExplanation);
        EXPECT_EQ(steering.sendButton()->text(), u"Live correction unavailable"_s);
        EXPECT_FALSE(steering.sendButton()->isEnabled());
        steering.send();
        EXPECT_FALSE(steering.sending());
    }
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(JobSteeringSheetTest, WhileSendingNothingElseCanBeDoneAndDeliveryCloses)
{
    const QUuid id = running();
    JobSteeringSheet& steering = open(id, u" Use the staging server. "_s);

    steering.sendButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));

    EXPECT_TRUE(steering.sending());
    EXPECT_EQ(steering.sendButton()->text(), u"Sending\u2026"_s);
    EXPECT_FALSE(steering.sendButton()->isEnabled());
    EXPECT_FALSE(steering.cancelButton()->isEnabled());
    QTest::keyClick(steering.correctionField(), Qt::Key_Escape);
    EXPECT_TRUE(steering.isVisible());

    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return !steering.sending(); }));

    EXPECT_TRUE(closedAfterSending());
    EXPECT_EQ(received, QStringList{u"Use the staging server."_s});
    EXPECT_EQ(job(id).steeringNotes, QList<QString>{u"Use the staging server."_s});
    EXPECT_EQ(host.findChild<QMessageBox*>(), nullptr);
}

TEST_F(JobSteeringSheetTest, AFailedSendKeepsTheSheetOpenWithTheReason)
{
    const QUuid id = running();
    JobSteeringSheet& steering = open(id, u"Use the staging server."_s);
    // The task finished between opening the sheet and pressing the button.
    store->editTaskStampingCompletion(id, [](Job& job) { job.status = JobStatus::done; });

    steering.sendButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !steering.sending(); }));

    EXPECT_TRUE(steering.isVisible());
    EXPECT_EQ(steering.issue(), u"Choose a running task and enter a correction."_s);
    EXPECT_EQ(steering.shownIssue(), u"Choose a running task and enter a correction."_s);
    EXPECT_EQ(steering.correctionField()->toPlainText(), u"Use the staging server."_s);
    EXPECT_TRUE(steering.sendButton()->isEnabled());
    EXPECT_TRUE(steering.cancelButton()->isEnabled());
}

TEST_F(JobSteeringSheetTest, ACorrectionThatCouldNotBeRecordedStillClosesAndSaysSo)
{
    const QUuid id = running();
    JobSteeringSheet& steering = open(id, u"Use the staging server."_s);
    ASSERT_TRUE(test::blockWrites(*store));
    gate.complete();

    steering.sendButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !steering.sending(); }));

    EXPECT_TRUE(closedAfterSending());
    EXPECT_EQ(steering.shownIssue(), QString());
    const auto* note = host.findChild<QMessageBox*>(u"correctionNotRecorded"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), u"The correction reached the agent, but it could not be saved with the task. Do not send "
                            u"it again. "_s + *store->saveIssue());
}

TEST_F(JobSteeringSheetTest, TheSendOutlivesTheSheet)
{
    const QUuid id = running();
    open(id, u"Use the staging server."_s).sendButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }));

    sheet.reset();
    gate.complete();

    ASSERT_TRUE(test::waitUntil([&] { return job(id).steeringNotes.has_value(); }));
    EXPECT_EQ(job(id).steeringNotes, QList<QString>{u"Use the staging server."_s});
}

} // namespace
} // namespace lnh
