#include "window/workroom/JobQuestionCard.h"

#include "base/FunctionRef.h"
#include "engines/EngineRun.h"
#include "runtime/Approvals.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/state/QuestionAnswers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class JobQuestionCardTest : public test::StoreTest {
protected:
    JobQuestionCardTest() { store->hooks.schedule = [] {}; }

    ~JobQuestionCardTest() override
    {
        for (const QUuid& id : runs)
            runtime::liveRuns(*store).active[id].run->cancel();
    }

    // A task of Dana with a stored question, as stored after `edit`.
    Job asking(JobStatus status = JobStatus::blocked, FunctionRef<void(Job&)> edit = {})
    {
        return job(addJob(status, [&](Job& job) {
            job.title = u"Plan the launch"_s;
            job.prompt = u"Write the launch plan."_s;
            job.text = u"Here is a draft."_s;
            job.question = u"Which date?"_s;
            if (edit)
                edit(job);
        }));
    }

    // A running task whose live run has asked `request`, the way the runtime hands questions over.
    Job live(const AgentInputRequest& request, const std::function<void(Job&)>& edit = {})
    {
        const QUuid id = addJob(JobStatus::running, edit);
        auto run = EngineRun::create([this, id](const EngineEvent& event) {
            if (auto* e = event.as<EngineEvent::InputRequest>())
                runtime::inputRequested(*store, id, e->request);
            else if (auto* e = event.as<EngineEvent::InputEnded>())
                runtime::inputEnded(*store, id, e->id);
        });
        ActiveRun active;
        active.run = run;
        runtime::liveRuns(*store).active.insert(id, active);
        runs.append(id);
        answers.append(test::begin(run->requestInput(request, CancellationToken{})));
        return job(id);
    }

    JobQuestionCard& show(const Job& job)
    {
        card.setJob(job);
        return card;
    }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = card.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const { return child(name)->isVisibleTo(&host); }
    bool enabled(const QString& name) const { return child(name)->isEnabled(); }
    QString text(const QString& name) const { return child<QLabel>(name)->text(); }
    MessageComposerField* field() const { return child<MessageComposerField>(u"questionAnswer"_s); }
    QList<OfficeQuietButton*> choiceButtons() const
    {
        QList<OfficeQuietButton*> visible;
        for (auto* button : child(u"questionChoices"_s)->findChildren<OfficeQuietButton*>())
            if (button->isVisibleTo(&host))
                visible.append(button);
        return visible;
    }
    QStringList choiceTexts() const
    {
        QStringList texts;
        for (auto* button : choiceButtons())
            texts << button->text();
        return texts;
    }
    void type(const QString& typed) { QTest::keyClicks(field(), typed); }
    void pressReturn() { QTest::keyClick(field(), Qt::Key_Return); }
    QMessageBox* confirmation() const { return card.findChild<QMessageBox*>(u"dismissConfirmation"_s); }
    qsizetype taskCount() const { return store->state().jobs.size(); }

    QWidget host; // the card hides itself, so it needs a parent to stay out of its own window
    JobQuestionCard card{*store, &host};
    QList<QUuid> runs;
    QList<std::shared_ptr<test::TaskResult<std::optional<QString>>>> answers;
};

TEST_F(JobQuestionCardTest, ATaskWithoutAnOpenQuestionShowsNothing)
{
    const std::function<void(Job&)> cases[] = {
        [](Job& job) { job.question.reset(); },
        [](Job& job) { job.question = u" \n "_s; },
        [](Job& job) { job.questionAnsweredAt = Date::now(); },
    };
    for (const auto& edit : cases) {
        show(asking(JobStatus::done, edit));
        EXPECT_FALSE(card.isVisibleTo(&host));
    }
    show(asking(JobStatus::done));
    EXPECT_TRUE(card.isVisibleTo(&host));
}

TEST_F(JobQuestionCardTest, AStoredQuestionIsAnsweredByAContinuation)
{
    show(asking(JobStatus::blocked, [](Job& job) {
        job.questionOptions = QList<QString>{u"Monday"_s, u" Friday "_s};
    }));
    EXPECT_EQ(text(u"questionHeading"_s), u"Dana needs your answer"_s);
    EXPECT_EQ(text(u"question"_s), u"Which date?"_s);
    EXPECT_FALSE(shown(u"questionDetail"_s));
    EXPECT_EQ(choiceTexts(), (QStringList{u"Monday"_s, u"Friday"_s}));
    EXPECT_TRUE(shown(u"dismissQuestion"_s));
    EXPECT_FALSE(shown(u"continuesTask"_s));
    EXPECT_FALSE(shown(u"decisionNote"_s));
    EXPECT_FALSE(shown(u"questionIssue"_s));
    EXPECT_FALSE(enabled(u"answerQuestion"_s));

    type(u"  Next Tuesday"_s);
    EXPECT_EQ(card.answer(), u"  Next Tuesday"_s);
    EXPECT_TRUE(enabled(u"answerQuestion"_s));
    const qsizetype before = taskCount();
    child<QAbstractButton>(u"answerQuestion"_s)->click();
    test::settleSaves(*store);

    ASSERT_EQ(taskCount(), before + 1);
    EXPECT_EQ(store->state().jobs.last().title, u"Answer · Plan the launch"_s);
    EXPECT_TRUE(store->state().jobs.last().prompt.endsWith(u"User answer:\nNext Tuesday"_s));
    EXPECT_TRUE(card.answer().isEmpty());
    EXPECT_TRUE(field()->toPlainText().isEmpty());
    EXPECT_FALSE(card.issue());
    EXPECT_FALSE(card.isVisibleTo(&host)) << "the answered question leaves";
}

TEST_F(JobQuestionCardTest, AChoiceSendsItsOwnTextWhateverIsTyped)
{
    show(asking(JobStatus::done, [](Job& job) { job.questionOptions = QList<QString>{u"Monday"_s, u"Friday"_s}; }));
    type(u"Something else"_s);
    const qsizetype before = taskCount();
    choiceButtons().at(1)->click();
    test::settleSaves(*store);
    ASSERT_EQ(taskCount(), before + 1);
    EXPECT_TRUE(store->state().jobs.last().prompt.endsWith(u"User answer:\nFriday"_s));
    EXPECT_TRUE(field()->toPlainText().isEmpty());
}

TEST_F(JobQuestionCardTest, AStoredQuestionOfAWorkingTaskWaits)
{
    for (const JobStatus status : {JobStatus::running, JobStatus::approval}) {
        show(asking(status, [](Job& job) { job.questionOptions = QList<QString>{u"Monday"_s}; }));
        EXPECT_TRUE(card.isVisibleTo(&host));
        EXPECT_FALSE(card.canAnswer());
        EXPECT_FALSE(field()->isEnabled());
        EXPECT_FALSE(choiceButtons().at(0)->isEnabled());
        EXPECT_FALSE(enabled(u"dismissQuestion"_s));
        EXPECT_FALSE(enabled(u"answerQuestion"_s));
        EXPECT_FALSE(shown(u"decisionNote"_s));

        const qsizetype before = taskCount();
        card.send(u"Monday"_s);
        test::settleSaves(*store);
        EXPECT_EQ(taskCount(), before);
        EXPECT_FALSE(card.issue());
    }
}

TEST_F(JobQuestionCardTest, InvalidStoredChoicesLeaveOutTheGridButNotTheField)
{
    const struct {
        const char* name;
        QList<QString> options;
    } cases[] = {
        {"five", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}},
        {"a duplicate after trimming", {u"Monday"_s, u" Monday"_s}},
        {"a blank entry", {u"Monday"_s, u"  "_s}},
        {"an entry over 120 characters", {u"Monday"_s, QString(121, u'x')}},
    };
    for (const auto& c : cases) {
        show(asking(JobStatus::done, [&](Job& job) { job.questionOptions = c.options; }));
        EXPECT_TRUE(card.options().isEmpty()) << c.name;
        EXPECT_FALSE(shown(u"questionChoices"_s)) << c.name;
        EXPECT_FALSE(shown(u"questionIssue"_s)) << c.name;
        type(u"Tuesday"_s);
        EXPECT_TRUE(enabled(u"answerQuestion"_s)) << c.name;
        field()->clear();
    }
}

TEST_F(JobQuestionCardTest, OnlyAnAnswerWithinTheLimitIsSentByAnyControl)
{
    const struct {
        const char* name;
        QString answer;
        bool sent;
    } cases[] = {
        {"spaces and line breaks", u"  \n \n "_s, false},
        {"32,000 characters", QString(workroom::answerLimit, u'a'), true},
        {"32,001 characters", QString(workroom::answerLimit + 1, u'a'), false},
        // Each "é" written as e and a combining accent is one character in two code units.
        {"32,000 accented characters", u"e\u0301"_s.repeated(workroom::answerLimit), true},
        {"32,001 accented characters", u"e\u0301"_s.repeated(workroom::answerLimit + 1), false},
        {"32,000 characters and a trailing space", QString(workroom::answerLimit, u'a') + u" "_s, false},
    };
    for (const auto& c : cases) {
        show(asking());
        field()->setPlainText(c.answer);
        EXPECT_EQ(card.answer(), c.answer) << c.name;
        EXPECT_EQ(enabled(u"answerQuestion"_s), c.sent) << c.name;
        EXPECT_EQ(field()->canSend(), c.sent) << c.name;
        const qsizetype before = taskCount();
        pressReturn();
        test::settleSaves(*store);
        EXPECT_EQ(taskCount(), before + (c.sent ? 1 : 0)) << c.name;
        if (!c.sent) {
            card.send(card.answer());
            test::settleSaves(*store);
            EXPECT_EQ(taskCount(), before) << c.name;
            EXPECT_EQ(card.answer(), c.answer) << c.name;
            EXPECT_FALSE(card.issue()) << c.name;
        }
    }
}

TEST_F(JobQuestionCardTest, AFailedAnswerKeepsTheTypingAndSaysWhy)
{
    const Job task = asking();
    store->editState([](OfficeState& state) {
        for (Desk& desk : state.desks)
            desk.paused = true;
    });
    show(task);
    type(u"Friday"_s);
    child<QAbstractButton>(u"answerQuestion"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(card.issue(), u"Choose an open question from an available agent and enter an answer."_s);
    EXPECT_TRUE(shown(u"questionIssue"_s));
    EXPECT_EQ(text(u"issueText"_s), *card.issue());
    EXPECT_EQ(field()->toPlainText(), u"Friday"_s);

    // The next try that works clears it.
    store->editState([](OfficeState& state) {
        for (Desk& desk : state.desks)
            desk.paused.reset();
    });
    child<QAbstractButton>(u"answerQuestion"_s)->click();
    test::settleSaves(*store);
    EXPECT_FALSE(card.issue());
}

TEST_F(JobQuestionCardTest, TheTypedAnswerSurvivesUpdates)
{
    Job task = asking();
    show(task);
    type(u"Half a rep"_s);
    QTextCursor cursor = field()->textCursor();
    cursor.setPosition(4);
    field()->setTextCursor(cursor);
    for (const QString& piece : {u" more"_s, u" and more"_s}) {
        task.text += piece;
        store->editState([&](OfficeState& state) { state.job(task.id)->text = task.text; });
        show(task);
        card.refresh();
    }
    EXPECT_EQ(field()->toPlainText(), u"Half a rep"_s);
    EXPECT_EQ(field()->textCursor().position(), 4);
    EXPECT_EQ(card.answer(), u"Half a rep"_s);

    // Another task starts afresh.
    show(asking());
    EXPECT_TRUE(field()->toPlainText().isEmpty());
}

TEST_F(JobQuestionCardTest, TheHeadingNamesWhoAsks)
{
    show(asking(JobStatus::done, [](Job& job) {
        job.targetOfficeID = newID();
        job.targetOfficeName = u"Berlin office"_s;
    }));
    EXPECT_EQ(text(u"questionHeading"_s), u"Berlin office needs your answer"_s);

    Job orphan = asking();
    orphan.deskID = newID();
    store->editState([&](OfficeState& state) { state.job(orphan.id)->deskID = orphan.deskID; });
    show(orphan);
    EXPECT_EQ(text(u"questionHeading"_s), u"Agent needs your answer"_s);
}

TEST_F(JobQuestionCardTest, DismissingTakesAConfirmation)
{
    const Job task = asking();
    show(task);
    child<QAbstractButton>(u"dismissQuestion"_s)->click();
    test::settleSaves(*store);
    EXPECT_TRUE(card.dismissConfirmation());
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), u"Dismiss this question?"_s);
    EXPECT_EQ(confirmation()->informativeText(),
              u"The question leaves your decision inbox. No answer or new assignment is sent."_s);
    EXPECT_FALSE(job(task.id).questionAnsweredAt) << "nothing happens before the confirmation";

    // Cancelling changes nothing.
    confirmation()->button(QMessageBox::Cancel)->click();
    test::settleSaves(*store);
    EXPECT_FALSE(card.dismissConfirmation());
    EXPECT_FALSE(job(task.id).questionAnsweredAt);
    EXPECT_TRUE(card.isVisibleTo(&host));

    const qsizetype before = taskCount();
    child<QAbstractButton>(u"dismissQuestion"_s)->click();
    test::settleSaves(*store);
    auto* confirm = confirmation()->findChild<QPushButton*>(u"confirmDismiss"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), u"Dismiss question"_s);
    confirm->click();
    test::settleSaves(*store);
    EXPECT_FALSE(card.dismissConfirmation());
    EXPECT_TRUE(job(task.id).questionAnsweredAt);
    EXPECT_FALSE(job(task.id).questionReplyID);
    EXPECT_EQ(taskCount(), before) << "no new assignment";
    EXPECT_FALSE(card.issue());
    EXPECT_FALSE(card.isVisibleTo(&host));
}

TEST_F(JobQuestionCardTest, AFailedDismissalShowsItsReason)
{
    const Job task = asking();
    show(task);
    child<QAbstractButton>(u"dismissQuestion"_s)->click();
    test::settleSaves(*store);
    // The task starts working again while the confirmation is open.
    store->editState([&](OfficeState& state) { state.job(task.id)->status = JobStatus::running; });
    confirmation()->findChild<QPushButton*>(u"confirmDismiss"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(card.issue(), u"This question is no longer available."_s);
    EXPECT_FALSE(job(task.id).questionAnsweredAt);
}

TEST_F(JobQuestionCardTest, TheConfirmationClosesWhenTheQuestionGoes)
{
    const Job task = asking();
    show(task);
    child<QAbstractButton>(u"dismissQuestion"_s)->click();
    test::settleSaves(*store);
    ASSERT_TRUE(card.dismissConfirmation());
    ASSERT_TRUE(test::awaited(workroom::dismissQuestion(*store, task.id))); // elsewhere, say the inbox
    card.refresh();
    EXPECT_FALSE(card.isVisibleTo(&host));
    EXPECT_FALSE(card.dismissConfirmation());
    EXPECT_FALSE(card.issue());
}

TEST_F(JobQuestionCardTest, ALiveQuestionIsAnsweredIntoTheWaitingRun)
{
    const AgentInputRequest request{newID(), u"Which market first?"_s, u"Both are ready."_s, {u"EU"_s, u"US"_s}};
    // A stored question on the same task gives way to the live one.
    const Job task = live(request, [](Job& job) {
        job.question = u"Stored question"_s;
        job.questionOptions = QList<QString>{u"Old"_s};
    });
    show(task);
    EXPECT_TRUE(card.isVisibleTo(&host));
    EXPECT_EQ(text(u"question"_s), u"Which market first?"_s);
    EXPECT_TRUE(shown(u"questionDetail"_s));
    EXPECT_EQ(text(u"questionDetail"_s), u"Both are ready."_s);
    EXPECT_EQ(choiceTexts(), (QStringList{u"EU"_s, u"US"_s}));
    EXPECT_TRUE(choiceButtons().at(0)->isEnabled());
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_FALSE(shown(u"dismissQuestion"_s));
    EXPECT_TRUE(shown(u"continuesTask"_s));
    EXPECT_TRUE(shown(u"decisionNote"_s));
    EXPECT_EQ(text(u"decisionNote"_s),
              u"This is a decision, not an action approval. You can also enter your own answer."_s);

    const qsizetype before = taskCount();
    type(u" Both at once "_s);
    pressReturn();
    test::settleSaves(*store);
    EXPECT_FALSE(card.issue());
    ASSERT_TRUE(test::waitFor(answers.first()));
    ASSERT_TRUE(answers.first()->value);
    EXPECT_EQ(*answers.first()->value, std::optional(u"Both at once"_s));
    EXPECT_EQ(taskCount(), before) << "no continuation: the same task goes on";
    EXPECT_EQ(job(task.id).status, JobStatus::running);
    EXPECT_EQ(job(task.id).runSteps->last().title, u"Your answer"_s);
    EXPECT_TRUE(card.answer().isEmpty());
}

TEST_F(JobQuestionCardTest, ALiveQuestionWhoseRunIsGoneSaysSo)
{
    const Job task = asking(JobStatus::running);
    runtime::status(*store).inputRequests.set({{task.id, {AgentInputRequest{newID(), u"Go?"_s, {}, {}}}}});
    show(task);
    EXPECT_TRUE(card.canAnswer()) << "a live question can be answered while its task works";
    type(u"Yes"_s);
    const qsizetype before = taskCount();
    child<QAbstractButton>(u"answerQuestion"_s)->click();
    test::settleSaves(*store);
    EXPECT_EQ(card.issue(), u"This question is no longer waiting for an answer."_s);
    EXPECT_EQ(card.answer(), u"Yes"_s);
    EXPECT_EQ(taskCount(), before) << "never the stored road";
    EXPECT_FALSE(job(task.id).questionAnsweredAt);
}

TEST_F(JobQuestionCardTest, OnlyTheFirstLiveQuestionIsShownAndTheNextStartsAfresh)
{
    const Job task = asking(JobStatus::running);
    const AgentInputRequest first{newID(), u"First?"_s, {}, {}};
    const AgentInputRequest second{newID(), u"Second?"_s, {}, {}};
    runtime::status(*store).inputRequests.set({{task.id, {first, second}}});
    show(task);
    EXPECT_EQ(text(u"question"_s), u"First?"_s);
    type(u"Answer to the first"_s);
    card.send(card.answer()); // no run: an issue, the typing stays
    test::settleSaves(*store);
    ASSERT_TRUE(card.issue());
    card.refresh();
    EXPECT_EQ(card.answer(), u"Answer to the first"_s) << "the same question keeps it";

    runtime::status(*store).inputRequests.set({{task.id, {second}}});
    card.refresh();
    EXPECT_EQ(text(u"question"_s), u"Second?"_s);
    EXPECT_TRUE(card.answer().isEmpty());
    EXPECT_TRUE(field()->toPlainText().isEmpty());
    EXPECT_FALSE(card.issue());
    EXPECT_FALSE(shown(u"questionIssue"_s));

    // When the live question ends the stored one is shown again, also afresh.
    type(u"Later"_s);
    runtime::status(*store).inputRequests.set({});
    store->editState([&](OfficeState& state) { state.job(task.id)->status = JobStatus::blocked; });
    card.refresh();
    EXPECT_EQ(text(u"question"_s), u"Which date?"_s);
    EXPECT_TRUE(card.answer().isEmpty());
    EXPECT_TRUE(shown(u"dismissQuestion"_s));
}

TEST_F(JobQuestionCardTest, TheCardFollowsTheStoreNotTheCallersCopy)
{
    Job stale = asking(JobStatus::running);
    show(stale);
    EXPECT_FALSE(card.canAnswer());
    store->editState([&](OfficeState& state) { state.job(stale.id)->status = JobStatus::blocked; });
    card.refresh();
    EXPECT_TRUE(card.canAnswer());
    EXPECT_TRUE(enabled(u"dismissQuestion"_s));

    // A task the store no longer has is shown as the caller gave it.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& job) { return job.id == stale.id; }); });
    stale.status = JobStatus::blocked;
    show(stale);
    EXPECT_TRUE(card.isVisibleTo(&host));
    EXPECT_EQ(text(u"question"_s), u"Which date?"_s);
}

} // namespace
} // namespace lnh
