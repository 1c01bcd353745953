#include "window/inspector/JobInspectorHeading.h"

#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/inspector/JobTaskActions.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class JobInspectorHeadingTest : public test::StoreTest {
protected:
    JobInspectorHeadingTest() { store->hooks.schedule = [] {}; }

    std::unique_ptr<JobInspectorHeading> heading(const QUuid& id, std::function<void()> handoff = {})
    {
        return std::make_unique<JobInspectorHeading>(*store, job(id), [this] { ++closed; }, std::move(handoff));
    }

    void ask(const QUuid& id) { runtime::status(*store).inputRequests.set({{id, {AgentInputRequest{newID(), u"Which one?"_s, {}, {}}}}}); }

    template <typename T = QLabel>
    static T* child(const QWidget& parent, const QString& name)
    {
        T* found = parent.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    int closed = 0;
};

TEST_F(JobInspectorHeadingTest, TheBadgeSaysTheStatusOrThatAnAnswerIsNeededInTheStatusColour)
{
    using Badge = JobInspectorHeading::Badge;
    const struct {
        JobStatus status;
        Badge badge;
    } cases[] = {
        {JobStatus::queued, {u"Queued"_s, u"clock"_s, OfficeColors::muted()}},
        {JobStatus::running, {u"Working"_s, u"bolt.fill"_s, OfficeColors::teal()}},
        {JobStatus::approval, {u"Approval required"_s, u"hand.raised"_s, OfficeColors::orange()}},
        {JobStatus::done, {u"Done"_s, u"checkmark.circle.fill"_s, OfficeColors::green()}},
        {JobStatus::blocked, {u"Blocked"_s, u"pause.circle"_s, OfficeColors::orange()}},
        {JobStatus::failed, {u"Failed"_s, u"exclamationmark.circle"_s, OfficeColors::red()}},
        {JobStatus::stopped, {u"Interrupted"_s, u"stop.circle"_s, OfficeColors::muted()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(statusLabel(c.status).toStdString());
        EXPECT_EQ(JobInspectorHeading::badge(c.status, false), c.badge);
        EXPECT_EQ(JobInspectorHeading::badge(c.status, true),
                  (Badge{u"Answer needed"_s, u"questionmark.bubble"_s, c.badge.colour}));
    }
}

TEST_F(JobInspectorHeadingTest, TheBadgeFollowsTheAgentsQuestion)
{
    const QUuid id = addJob(JobStatus::running);
    ask(id);
    auto shown = heading(id);
    EXPECT_EQ(shown->shownBadge(), (JobInspectorHeading::Badge{u"Answer needed"_s, u"questionmark.bubble"_s,
                                                                  OfficeColors::teal()}));
    EXPECT_EQ(child<QWidget>(*shown, u"jobStatus"_s)->accessibleName(), u"Answer needed"_s);

    runtime::status(*store).inputRequests.set({{id, {}}});
    shown->refresh(job(id));
    EXPECT_EQ(shown->shownBadge().text, u"Working"_s);
    EXPECT_EQ(shown->shownBadge().symbol, u"bolt.fill"_s);
}

TEST_F(JobInspectorHeadingTest, ATaskWithoutItsAgentShowsTheBuildingAndAFallbackName)
{
    const QUuid handed = addJob(JobStatus::done, [](Job& job) {
        job.deskID = newID();
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Harbour office"_s;
    });
    auto shown = heading(handed);
    EXPECT_EQ(child(*shown, u"agentName"_s)->text(), u"Harbour office"_s);
    auto* tile = child<QWidget>(*shown, u"identityTile"_s);
    EXPECT_EQ(tile->size(), QSize(46, 46));
    EXPECT_FALSE(tile->findChild<AgentGlyph*>()->isVisibleTo(tile));

    auto orphan = heading(addJob(JobStatus::done, [](Job& job) { job.deskID = newID(); }));
    EXPECT_EQ(child(*orphan, u"agentName"_s)->text(), u"Agent"_s);

    auto staffed = heading(addJob(JobStatus::done));
    EXPECT_EQ(child(*staffed, u"agentName"_s)->text(), u"Dana"_s);
    auto* glyph = child<QWidget>(*staffed, u"identityTile"_s)->findChild<AgentGlyph*>();
    EXPECT_TRUE(glyph->isVisibleTo(staffed.get()));
    EXPECT_EQ(glyph->desk().id, worker);
}

TEST_F(JobInspectorHeadingTest, TheTitleShowsAtMostThreeLinesAndTellsItAllOnHover)
{
    const QString title = u"Compare every supplier's delivery terms for the spring range "_s.repeated(6).trimmed();
    auto shown = heading(addJob(JobStatus::queued, [&](Job& job) { job.title = title; }));
    auto* label = child(*shown, u"jobTitle"_s);
    EXPECT_EQ(label->text(), title);
    EXPECT_EQ(label->toolTip(), title);
    EXPECT_LE(label->maximumHeight(), 3 * label->fontMetrics().lineSpacing());
    EXPECT_GT(label->heightForWidth(300), label->maximumHeight()) << "the title is cut, not the whole of it shown";
}

TEST_F(JobInspectorHeadingTest, TheCloseButtonAndEscapeClose)
{
    auto shown = heading(addJob(JobStatus::running));
    EXPECT_EQ(shown->closeButton()->accessibleName(), u"Close task"_s);
    EXPECT_EQ(shown->closeButton()->toolTip(), u"Close task · Esc"_s);
    shown->closeButton()->click();
    EXPECT_EQ(closed, 1);

    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
    QTest::keyClick(shown.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
}

TEST_F(JobInspectorHeadingTest, TheLabelsStandBesideTheButtonsWhenThereIsRoomAndAboveThemOtherwise)
{
    auto shown = heading(addJob(JobStatus::queued, [](Job& job) {
        job.modelSelection = TaskModelSelection{u"gpt-5-codex"_s, u"medium"_s, {}};
    }));
    shown->resize(860, 300);
    shown->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->actionsBelowLabels());

    shown->resize(330, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->actionsBelowLabels());
}

TEST_F(JobInspectorHeadingTest, TheActionsReachTheInspectorThroughTheHeading)
{
    const QUuid codex = addCodexAgent();
    int edits = 0;
    int corrections = 0;
    auto queued = heading(addJob(JobStatus::queued));
    QObject::connect(queued.get(), &JobInspectorHeading::editRequested, [&] { ++edits; });
    queued->findChild<QAbstractButton*>(u"editTask"_s)->click();

    auto running = heading(addJob(JobStatus::running, [&](Job& job) { job.deskID = codex; }));
    QObject::connect(running.get(), &JobInspectorHeading::steerRequested, [&] { ++corrections; });
    running->findChild<QAbstractButton*>(u"steerTask"_s)->click();

    EXPECT_EQ(edits, 1);
    EXPECT_EQ(corrections, 1);
}

} // namespace
} // namespace lnh
