#include "window/workroom/JobConversationRow.h"

#include "base/FunctionRef.h"
#include "director/PlanApplication.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/JobMarkdownView.h"
#include "viewblocks/panels/StreamedText.h"
#include "viewblocks/preview/FilePreview.h"
#include "window/workroom/JobQuestionCard.h"
#include "window/workroom/JobRunTimeline.h"
#include "window/workroom/WorkroomAttachments.h"

#include <QLabel>
#include <QLocale>
#include <QTextBrowser>
#include <QUrl>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QColor rowColour(90, 200, 250);

class JobConversationRowTest : public test::StoreTest {
protected:
    JobConversationRowTest()
    {
        store->editState([](OfficeState& state) { state.preferences.reset(); });
        row.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }

    // A task of Dana as stored, after `edit`.
    Job task(JobStatus status = JobStatus::running, FunctionRef<void(Job&)> edit = {})
    {
        return job(addJob(status, [&](Job& job) {
            job.title = u"Compare the offers"_s;
            job.prompt = u"Compare the three offers."_s;
            if (edit)
                edit(job);
        }));
    }

    void show(const Job& job) { row.setInputs(job, rowColour, [this](const Job& opened) { this->opened << opened.id; }); }

    void addEvent(const QUuid& jobID)
    {
        store->editState([&](OfficeState& state) {
            OfficeActivity entry;
            entry.officeID = office;
            entry.jobID = jobID;
            entry.title = u"Started"_s;
            QList<OfficeActivity> activity = state.activity.value_or(QList<OfficeActivity>{});
            activity.append(entry);
            state.activity = activity;
        });
    }

    template <typename T = QLabel>
    T* child(const QString& name) const
    {
        T* found = row.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const { return child<QWidget>(name)->isVisibleTo(&row); }
    // The row makes its question card only once its task asks something.
    bool cardShown() const { return row.questionCard() && row.questionCard()->isVisibleTo(&row); }
    QString text(const QString& name) const { return child(name)->text(); }
    QColor colour(const QString& name) const { return child(name)->palette().color(QPalette::WindowText); }
    JobMarkdownView* answer() const { return child<JobMarkdownView>(u"answerText"_s); }

    JobConversationRow row{*store};
    QList<QUuid> opened;
};

TEST(JobConversationRowRules, InstructionsTheOfficeWroteOrTooLongAreFolded)
{
    const struct {
        const char* name;
        void (*edit)(Job&) = nullptr;
        bool internal;
    } cases[] = {
        {"a short prompt of the owner", [](Job&) {}, false},
        {"routed", [](Job& job) { job.routed = true; }, true},
        {"routed false", [](Job& job) { job.routed = false; }, false},
        {"a child task", [](Job& job) { job.parentID = newID(); }, true},
        {"a report round", [](Job& job) { job.reportRound = 0; }, true},
        {"600 characters", [](Job& job) { job.prompt = QString(600, u'x'); }, false},
        {"601 characters", [](Job& job) { job.prompt = QString(601, u'x'); }, true},
        // Each "é" written as e and a combining accent is one character in two code units.
        {"600 accented characters", [](Job& job) { job.prompt = u"e\u0301"_s.repeated(600); }, false},
        {"601 accented characters", [](Job& job) { job.prompt = u"e\u0301"_s.repeated(601); }, true},
    };
    for (const auto& c : cases) {
        Job job;
        job.prompt = u"Plan the week."_s;
        c.edit(job);
        EXPECT_EQ(workroom::isInternalPrompt(job), c.internal) << c.name;
    }
}

TEST_F(JobConversationRowTest, APromptOf600CharactersIsInlineAndOf601Folded)
{
    const QString inlinePrompt(600, u'a');
    show(task(JobStatus::running, [&](Job& job) { job.prompt = inlinePrompt; }));
    EXPECT_TRUE(shown(u"prompt"_s));
    EXPECT_FALSE(shown(u"folded"_s));
    EXPECT_EQ(text(u"prompt"_s), inlinePrompt);

    const QString longPrompt(601, u'b');
    show(task(JobStatus::running, [&](Job& job) { job.prompt = longPrompt; }));
    EXPECT_FALSE(shown(u"prompt"_s));
    EXPECT_TRUE(shown(u"folded"_s));
    EXPECT_EQ(text(u"title"_s), u"Compare the offers"_s);
    EXPECT_EQ(text(u"fullInstructions"_s), u"Full task instructions"_s);
    EXPECT_FALSE(shown(u"fullPrompt"_s));

    child<QAbstractButton>(u"instructionsDisclosure"_s)->click();
    EXPECT_TRUE(row.showInstructions());
    EXPECT_TRUE(shown(u"fullPrompt"_s));
    EXPECT_EQ(text(u"fullPrompt"_s), longPrompt);
}

TEST_F(JobConversationRowTest, TheAuthorIsTheOfficeForRoutedTasksElseTheOwner)
{
    // A child task without the routed flag: the owner's name above folded instructions.
    show(task(JobStatus::running, [](Job& job) { job.parentID = newID(); }));
    EXPECT_EQ(text(u"author"_s), u"You"_s);
    EXPECT_TRUE(shown(u"folded"_s));

    // The first setup's opening job with the owner's own first assignment stays the owner's.
    show(task(JobStatus::running, [](Job& job) { job.setupBootstrap = true; }));
    EXPECT_EQ(text(u"author"_s), u"You"_s);

    show(task(JobStatus::running, [](Job& job) { job.routed = true; }));
    EXPECT_EQ(text(u"author"_s), u"Assigned by the office"_s);

    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.displayName = u"Sam"_s;
        state.preferences = preferences;
    });
    show(task());
    EXPECT_EQ(text(u"author"_s), u"Sam"_s);
}

TEST_F(JobConversationRowTest, TheTimeOfDayFollowsTheLocale)
{
    const QDateTime created(QDate(2025, 3, 4), QTime(14, 5, 30));
    show(task(JobStatus::running, [&](Job& job) { job.created = Date::fromDateTime(created); }));
    EXPECT_EQ(text(u"time"_s), u"14:05"_s);

    row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(text(u"time"_s), QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime(14, 5), QLocale::ShortFormat));
}

TEST_F(JobConversationRowTest, AReportRoundShowsNoInstructionsButTheRest)
{
    show(task(JobStatus::blocked, [](Job& job) {
        job.reportRound = 1;
        job.text = u"All three done."_s;
        job.question = u"Ship it?"_s;
    }));
    EXPECT_FALSE(shown(u"instructions"_s));
    EXPECT_TRUE(shown(u"answer"_s));
    EXPECT_TRUE(shown(u"status"_s));
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(text(u"question"_s), u"Ship it?"_s);
}

TEST_F(JobConversationRowTest, TheQuestionCardShowsOnlyForAnOpenQuestion)
{
    show(task(JobStatus::done));
    EXPECT_FALSE(cardShown());
    show(task(JobStatus::done, [](Job& job) { job.question = u"  "_s; }));
    EXPECT_FALSE(cardShown());
    const Job asking = task(JobStatus::blocked, [](Job& job) { job.question = u"Which date?"_s; });
    show(asking);
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(row.questionCard()->currentJob().id, asking.id);

    // A live question of a running task shows although the task stores none.
    const Job running = task(JobStatus::running);
    runtime::status(*store).inputRequests.set({{running.id, {AgentInputRequest{newID(), u"Go on?"_s, {}, {}}}}});
    show(running);
    EXPECT_TRUE(cardShown());
    EXPECT_EQ(text(u"question"_s), u"Go on?"_s);
}

TEST_F(JobConversationRowTest, AnAnswerBeingTypedSurvivesTheRowsUpdates)
{
    Job asking = task(JobStatus::blocked, [](Job& job) { job.question = u"Which date?"_s; });
    show(asking);
    QTest::keyClicks(row.findChild<MessageComposerField*>(u"questionAnswer"_s), u"Fri"_s);
    for (const QString& piece : {u"Part one."_s, u"Part two."_s}) {
        asking.text += piece;
        show(asking);
    }
    EXPECT_EQ(row.findChild<MessageComposerField*>(u"questionAnswer"_s)->toPlainText(), u"Fri"_s);
}

TEST_F(JobConversationRowTest, TheAnswerIsNamedByTheRecipientRule)
{
    show(task(JobStatus::running));
    EXPECT_FALSE(shown(u"answer"_s)) << "no text, no answer";

    show(task(JobStatus::done, [](Job& job) { job.text = u"Offer B is best."_s; }));
    EXPECT_TRUE(shown(u"answer"_s));
    EXPECT_EQ(text(u"answerName"_s), u"Dana"_s);
    EXPECT_EQ(colour(u"answerName"_s), rowColour);
    EXPECT_EQ(answer()->text(), u"Offer B is best."_s);

    show(task(JobStatus::done, [](Job& job) {
        job.text = u"Booked."_s;
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Berlin office"_s;
    }));
    EXPECT_EQ(text(u"answerName"_s), u"Berlin office"_s);
    EXPECT_EQ(colour(u"answerName"_s), OfficeColors::mint());

    Job orphan = task(JobStatus::done, [](Job& job) { job.text = u"Done."_s; });
    orphan.deskID = newID();
    show(orphan);
    EXPECT_EQ(text(u"answerName"_s), u"Agent"_s);
}

TEST_F(JobConversationRowTest, TheAnswerIsMarkdownButNeverHTMLAndThePromptIsPlain)
{
    show(task(JobStatus::done, [](Job& job) {
        job.prompt = u"**Compare** <i>them</i>"_s;
        job.text = u"## Result\n<b>bold</b> & **stars**"_s;
    }));
    EXPECT_EQ(answer()->blockRow(0)->objectName(), u"markdownHeading"_s);
    EXPECT_EQ(answer()->blockRow(1)->findChild<QTextBrowser*>()->toPlainText(), u"<b>bold</b> & stars"_s);
    EXPECT_EQ(child(u"prompt"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(text(u"prompt"_s), u"**Compare** <i>them</i>"_s);
}

TEST_F(JobConversationRowTest, AFileInTheAnswerOpensItsPreview)
{
    show(task(JobStatus::done, [](Job& job) { job.text = u"[Offer comparison](/tmp/offers/comparison.pdf)"_s; }));
    answer()->blockRow(0)->findChild<QAbstractButton*>(u"preview"_s)->click();
    auto* sheet = row.findChild<FilePreview*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->attachment().label(), u"Offer comparison"_s);
    EXPECT_EQ(sheet->attachment().location, u"/tmp/offers/comparison.pdf"_s);

    // A local link in running text names the file by its path's last component.
    delete sheet;
    show(task(JobStatus::done, [](Job& job) { job.text = u"See [the notes](/tmp/notes.md)."_s; }));
    Q_EMIT answer()->blockRow(0)->findChild<QTextBrowser*>()->anchorClicked(QUrl(u"/tmp/notes.md"_s));
    sheet = row.findChild<FilePreview*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->attachment().label(), u"notes.md"_s);
}

TEST_F(JobConversationRowTest, TheStatusOpensTheTaskAndADoneTaskHidesItsActivity)
{
    const Job running = task(JobStatus::running, [](Job& job) { job.activity = u"Reading the offers"_s; });
    show(running);
    auto* status = child<OfficeQuietButton>(u"status"_s);
    EXPECT_EQ(status->text(), running.statusLabel());
    EXPECT_EQ(status->symbol(), kit::statusSymbol(JobStatus::running));
    EXPECT_EQ(status->foreground(), kit::statusColour(JobStatus::running));
    EXPECT_TRUE(status->compact());
    EXPECT_TRUE(shown(u"activity"_s));
    EXPECT_EQ(text(u"activity"_s), u"Reading the offers"_s);
    status->click();
    EXPECT_EQ(opened, QList<QUuid>{running.id});

    show(task(JobStatus::done, [](Job& job) { job.activity = u"Finished reading"_s; }));
    EXPECT_FALSE(shown(u"activity"_s));
    EXPECT_EQ(status->text(), u"Done"_s);
    EXPECT_EQ(status->symbol(), u"checkmark.circle.fill"_s);

    show(task(JobStatus::running, [](Job& job) { job.activity.clear(); }));
    EXPECT_FALSE(shown(u"activity"_s));
}

// A plan the office refused ends the director's task failed; its row tells the owner which step
// was refused and why, where a running task shows what it is doing.
TEST_F(JobConversationRowTest, ARefusedPlanNamesTheRefusedStepOnTheDirectorsTask)
{
    const QUuid routing = addJob(JobStatus::running, [&](Job& job) {
        job.deskID = director;
        job.title = u"Grow the team"_s;
        job.prompt = u"Hire someone for research."_s;
    });
    RoutingDecision plan;
    plan.message = u"Dana will join."_s;
    RoutingDecision::Hire hire;
    hire.key = u"new"_s;
    hire.name = u"Dana"_s; // the name of a colleague
    hire.provider = u"claude"_s;
    hire.role = u"Research"_s;
    plan.hires << hire;
    const auto refused = director::applyPlan(*store, plan, job(routing));
    ASSERT_FALSE(refused.has_value());
    runtime::finish(*store, routing, JobStatus::failed, refused.error().ownerMessage());

    show(job(routing));
    EXPECT_EQ(child<OfficeQuietButton>(u"status"_s)->text(), u"Failed"_s);
    EXPECT_TRUE(shown(u"activity"_s));
    EXPECT_EQ(text(u"activity"_s), u"The plan was not carried out: hiring Dana was refused because the name Dana is "
                                   u"already taken in this office."_s);
}

TEST_F(JobConversationRowTest, TheTimelineToggleShowsOnlyWithActivityAndStaysOpen)
{
    Job shownTask = task(JobStatus::running);
    addEvent(newID()); // another task's entry
    show(shownTask);
    EXPECT_FALSE(shown(u"timelineToggle"_s));
    EXPECT_EQ(row.timeline(), nullptr);

    addEvent(shownTask.id);
    show(shownTask);
    auto* toggle = child<OfficeSymbolButton>(u"timelineToggle"_s);
    EXPECT_TRUE(shown(u"timelineToggle"_s));
    EXPECT_EQ(toggle->symbol(), u"list.bullet.rectangle"_s);
    EXPECT_EQ(toggle->toolTip(), u"Task activity"_s);
    toggle->click();
    EXPECT_TRUE(row.showTimeline());
    EXPECT_EQ(toggle->symbol(), u"list.bullet.rectangle.fill"_s);
    EXPECT_TRUE(shown(u"timeline"_s));
    ASSERT_NE(row.timeline(), nullptr);
    EXPECT_EQ(row.timeline()->events(), workroom::jobEvents(*store, shownTask.id));
    EXPECT_FALSE(row.timeline()->expanded());

    // A new state of the task keeps the timeline open and up to date; so does losing its entries.
    addEvent(shownTask.id);
    shownTask.text = u"Halfway"_s;
    show(shownTask);
    EXPECT_TRUE(shown(u"timeline"_s));
    EXPECT_EQ(row.timeline()->events().size(), 2);
    store->editState([](OfficeState& state) { state.activity.reset(); });
    show(shownTask);
    EXPECT_FALSE(shown(u"timelineToggle"_s));
    EXPECT_TRUE(shown(u"timeline"_s));
    EXPECT_TRUE(row.timeline()->events().isEmpty());
}

TEST_F(JobConversationRowTest, EachOpeningOfTheTimelineStartsCollapsed)
{
    const Job shownTask = task(JobStatus::running);
    for (int step = 0; step < 9; ++step)
        addEvent(shownTask.id);
    show(shownTask);
    auto* toggle = child<OfficeSymbolButton>(u"timelineToggle"_s);
    toggle->click();
    row.timeline()->findChild<QAbstractButton*>(u"timelineExpand"_s)->click();
    EXPECT_TRUE(row.timeline()->expanded());

    toggle->click();
    EXPECT_EQ(row.timeline(), nullptr);
    EXPECT_FALSE(row.showTimeline());
    toggle->click();
    ASSERT_NE(row.timeline(), nullptr);
    EXPECT_FALSE(row.timeline()->expanded());
}

TEST_F(JobConversationRowTest, AttachmentsShowAsReadOnlyChipsOnlyWhenThereAreAny)
{
    show(task(JobStatus::running, [](Job& job) { job.attachments = QList<JobAttachment>{}; }));
    EXPECT_FALSE(shown(u"attachments"_s));

    const QList<JobAttachment> files{{newID(), u"/tmp/a.pdf"_s, u"offer-a.pdf"_s, u"file"_s},
                                     {newID(), u"/tmp/b.png"_s, u"plan.png"_s, u"image"_s}};
    show(task(JobStatus::running, [&](Job& job) { job.attachments = files; }));
    EXPECT_TRUE(shown(u"attachments"_s));
    const auto* chips = child<WorkroomAttachments>(u"attachments"_s);
    EXPECT_EQ(chips->attachments(), files);
    for (const WorkroomAttachmentChip* chip : chips->chips())
        EXPECT_FALSE(chip->removeButton() && chip->removeButton()->isVisibleTo(chip)) << "a sent task's files stay";
}

TEST_F(JobConversationRowTest, AStreamingAnswerUpdatesInPlaceAndKeepsTheUnfoldedInstructions)
{
    Job streaming = task(JobStatus::running, [](Job& job) {
        job.routed = true;
        job.text = u"First"_s;
    });
    show(streaming);
    child<QAbstractButton>(u"instructionsDisclosure"_s)->click();
    JobMarkdownView* shownAnswer = answer();
    QWidget* paragraph = shownAnswer->blockRow(0);
    for (const QString& piece : {u" second"_s, u" third"_s}) {
        streaming.text += piece;
        show(streaming);
    }
    EXPECT_EQ(answer(), shownAnswer);
    EXPECT_EQ(shownAnswer->text(), u"First second third"_s);
    EXPECT_EQ(shownAnswer->blockRow(0), paragraph);
    EXPECT_TRUE(row.showInstructions());
    EXPECT_TRUE(shown(u"fullPrompt"_s));

    // Another change of the task leaves the answer's text as it was drawn.
    const int revision = paragraph->findChild<QTextBrowser*>()->document()->revision();
    streaming.activity = u"Checking the totals"_s;
    show(streaming);
    EXPECT_EQ(paragraph->findChild<QTextBrowser*>()->document()->revision(), revision);
}

// While a run writes the answer, its last paragraph is laid out piece by piece; when the run ends,
// also with no new text, the answer is shown as usual.
TEST_F(JobConversationRowTest, TheAnswerStreamsWhileARunWritesIt)
{
    Job job = task(JobStatus::running, [](Job& job) { job.text = u"First"_s; });
    ActiveRun live;
    live.run = EngineRun::create([](const EngineEvent&) {});
    runtime::liveRuns(*store).active.insert(job.id, live);
    row.resize(500, 400);
    row.show();
    show(job);
    const auto streamed = [this] {
        // Parts added to a row on screen show from the event loop.
        QCoreApplication::sendPostedEvents();
        auto* text = answer()->blockRow(0)->findChild<StreamedText*>();
        return text && text->isVisible() ? text : nullptr;
    };
    ASSERT_NE(streamed(), nullptr);
    job.text += u" words"_s;
    show(job);
    ASSERT_NE(streamed(), nullptr);
    EXPECT_EQ(streamed()->text(), u"First words"_s);

    runtime::liveRuns(*store).active.remove(job.id);
    show(job);
    EXPECT_EQ(streamed(), nullptr);
    auto* ordinary = answer()->blockRow(0)->findChild<QTextBrowser*>();
    EXPECT_TRUE(ordinary->isVisibleTo(&row));
    EXPECT_EQ(ordinary->toPlainText(), u"First words"_s);
}

} // namespace
} // namespace lnh
