#include "cloud/views/JobCloudAssignments.h"

#include "base/FunctionRef.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/FakeCloudOffice.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/panels/JobMarkdownView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using inspector::CloudStatusLook;

TEST(JobCloudAssignments, EachStatusHasItsTextSymbolAndColour)
{
    const struct {
        QString status;
        QString text;
        QString symbol;
        QColor colour;
        bool final;
    } cases[] = {
        {u"submitting"_s, u"Delivery pending"_s, u"clock"_s, OfficeColors::muted(), false},
        {u"done"_s, u"Done"_s, u"checkmark.circle.fill"_s, OfficeColors::green(), true},
        {u"failed"_s, u"Failed"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), true},
        {u"stopped"_s, u"Stopped"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), true},
        {u"interrupted"_s, u"Interrupted"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), true},
        {u"running"_s, u"Running"_s, u"clock"_s, OfficeColors::muted(), false},
        {u"in review"_s, u"In Review"_s, u"clock"_s, OfficeColors::muted(), false},
        // Statuses are compared exactly: a capital D is not the final "done".
        {u"Done"_s, u"Done"_s, u"clock"_s, OfficeColors::muted(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(inspector::cloudStatusLook(c.status), (CloudStatusLook{c.text, c.symbol, c.colour}));
        EXPECT_EQ(inspector::isFinalCloudStatus(c.status), c.final);
    }
    EXPECT_EQ(inspector::directorReviewLabel(JobStatus::stopped), u"Director’s review · Interrupted"_s);
    EXPECT_EQ(inspector::directorReviewLabel(JobStatus::running), u"Director’s review · Working"_s);
}

TEST(JobCloudAssignments, AStoredAssignmentIsShownAsItIsRecorded)
{
    const QUuid report = newID();
    const CloudDelegation stored{.id = u"figures"_s, .endpoint = u"https://team.example"_s, .memberID = u"m-1"_s,
                                 .prompt = u"Check"_s, .taskID = u"rcpt-1"_s, .status = u"done"_s,
                                 .reportJobID = report};
    EXPECT_EQ(inspector::CloudAssignment::from(stored),
              (inspector::CloudAssignment{.id = u"figures"_s, .prompt = u"Check"_s, .taskID = u"rcpt-1"_s,
                                          .status = u"done"_s, .reportJobID = report}));
}

// A task of Dana whose director handed parts to a cloud office, shown in a sheet.
class JobCloudAssignmentsTest : public test::StoreTest {
protected:
    // A cloud office centre for the store, with this last team state.
    test::FakeCloudOffice& connectCloud(const std::optional<CloudTeamSnapshot>& team)
    {
        auto* cloud = new test::FakeCloudOffice;
        cloud->team = team;
        store->setControllerFactory<CloudOffice>(
            [cloud](OfficeStore&, const QString&) { return std::unique_ptr<CloudOffice>(cloud); });
        store->controller<CloudOffice>(); // the store owns the fake from here on
        return *cloud;
    }

    static CloudDelegation delegation(const QString& id, const QString& status,
                                      FunctionRef<void(QJsonObject&)> edit = {})
    {
        QJsonObject stored{{u"id"_s, id},
                           {u"endpoint"_s, u"https://team.example"_s},
                           {u"memberID"_s, u"member-dana"_s},
                           {u"cloudOfficeID"_s, u"office-berlin"_s},
                           {u"cloudAgentID"_s, u"agent-ada"_s},
                           {u"prompt"_s, u"Check the quarterly figures."_s},
                           {u"status"_s, status},
                           {u"output"_s, u""_s},
                           {u"error"_s, u""_s}};
        if (edit)
            edit(stored);
        return json::decodeRecord<CloudDelegation>(stored);
    }

    QUuid delegating(const QList<CloudDelegation>& delegations)
    {
        return addJob(JobStatus::running, [&](Job& job) { job.cloudDelegations = delegations; });
    }

    void setDelegations(const QUuid& jobID, const QList<CloudDelegation>& delegations)
    {
        store->editTaskStampingCompletion(jobID, [&](Job& job) { job.cloudDelegations = delegations; });
    }

    JobCloudAssignmentsView& show(const Job& job)
    {
        view = new JobCloudAssignmentsView(*store, job, &sheet);
        return *view;
    }

    JobCloudAssignmentCard* card(qsizetype index = 0) const { return view->cards().value(index); }
    QString text(const QString& name, qsizetype index = 0) const
    {
        return card(index)->findChild<QLabel*>(name)->text();
    }
    bool shown(const QString& name, qsizetype index = 0) const
    {
        QWidget* part = card(index)->findChild<QWidget*>(name);
        EXPECT_NE(part, nullptr) << name.toStdString();
        return part && part->isVisibleTo(&sheet);
    }
    QAbstractButton* review(qsizetype index = 0) const
    {
        return card(index)->findChild<QAbstractButton*>(u"directorReview"_s);
    }

    QWidget sheet;
    JobCloudAssignmentsView* view = nullptr;
};

TEST_F(JobCloudAssignmentsTest, ATaskWithoutAssignmentsShowsNoSection)
{
    Job job;
    EXPECT_FALSE(show(job).isVisibleTo(&sheet));
    job.cloudDelegations = QList<CloudDelegation>{};
    view->refresh(job);
    EXPECT_FALSE(view->isVisibleTo(&sheet));
    job.cloudDelegations = QList<CloudDelegation>{delegation(u"figures"_s, u"submitting"_s)};
    view->refresh(job);
    EXPECT_TRUE(view->isVisibleTo(&sheet));
}

TEST_F(JobCloudAssignmentsTest, WithoutACloudOfficeCentreNoOfficeOrAgentIsNamed)
{
    const QUuid id = delegating({delegation(u"figures"_s, u"running"_s)});
    show(job(id));
    ASSERT_EQ(view->cards().size(), 1);
    EXPECT_EQ(text(u"cloudOffice"_s), u"Cloud office"_s);
    EXPECT_FALSE(shown(u"cloudAgent"_s));
    EXPECT_EQ(text(u"cloudStatus"_s), u"Running"_s);
    EXPECT_EQ(card()->findChild<SpacedLabel*>(u"cloudPrompt"_s)->text(), u"Check the quarterly figures."_s);
}

TEST_F(JobCloudAssignmentsTest, TheTeamStateNamesTheOfficeAndTheAgentItKnows)
{
    test::FakeCloudOffice& cloud = connectCloud(std::nullopt);
    const QUuid id = delegating({delegation(u"figures"_s, u"running"_s),
                                 delegation(u"slides"_s, u"running"_s, [](QJsonObject& d) {
                                     d[u"cloudOfficeID"_s] = u"office-lisbon"_s;
                                     d[u"cloudAgentID"_s] = u"agent-bo"_s;
                                 })});
    show(job(id));
    // A centre that has read no team state yet.
    EXPECT_EQ(text(u"cloudOffice"_s), u"Cloud office"_s);
    EXPECT_FALSE(shown(u"cloudAgent"_s));

    cloud.team = CloudTeamSnapshot{
        .offices = {{.id = u"office-berlin"_s, .name = u"Berlin studio"_s},
                    {.id = u"office-berlin"_s, .name = u"Later twin"_s}},
        .agents = {{.id = u"agent-ada"_s, .name = u"Ada"_s, .model = u"gpt-5"_s},
                   {.id = u"agent-bo"_s, .name = u"Bo"_s, .model = u"o3"_s}}};
    view->refresh(job(id));
    EXPECT_EQ(text(u"cloudOffice"_s, 0), u"Berlin studio"_s) << "the first office with the id";
    ASSERT_TRUE(shown(u"cloudAgent"_s, 0));
    EXPECT_EQ(text(u"cloudAgent"_s, 0), u"Ada · gpt-5"_s);
    // An office unknown to the team with an agent it knows, and the other way round.
    EXPECT_EQ(text(u"cloudOffice"_s, 1), u"Cloud office"_s);
    EXPECT_EQ(text(u"cloudAgent"_s, 1), u"Bo · o3"_s);
    cloud.team->agents.removeLast();
    cloud.team->offices.append({.id = u"office-lisbon"_s, .name = u"Lisbon desk"_s});
    view->refresh(job(id));
    EXPECT_EQ(text(u"cloudOffice"_s, 1), u"Lisbon desk"_s);
    EXPECT_FALSE(shown(u"cloudAgent"_s, 1));
}

TEST_F(JobCloudAssignmentsTest, TheReviewLineFollowsTheStatusAndTheReviewTask)
{
    const QUuid reviewTask = addJob(JobStatus::queued, [](Job& j) { j.title = u"Combine the cloud results"_s; });
    const QUuid gone = newID();
    const auto withReport = [](const QUuid& report) {
        return [report](QJsonObject& d) { d[u"reportJobID"_s] = json::uuidText(report); };
    };
    const QUuid id = delegating({delegation(u"a"_s, u"done"_s), delegation(u"b"_s, u"running"_s),
                                 delegation(u"c"_s, u"failed"_s, withReport(reviewTask)),
                                 delegation(u"d"_s, u"interrupted"_s, withReport(gone)),
                                 delegation(u"e"_s, u"running"_s, withReport(gone))});
    show(job(id));
    const struct {
        qsizetype card;
        bool button;
        bool note;
    } expected[] = {{0, false, true}, {1, false, false}, {2, true, false}, {3, false, true}, {4, false, false}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.card);
        EXPECT_EQ(review(e.card)->isVisibleTo(&sheet), e.button);
        EXPECT_EQ(shown(u"reviewPending"_s, e.card), e.note);
    }
    EXPECT_EQ(text(u"reviewPending"_s), u"Received. The director’s combined review appears after all cloud tasks "
                                        u"finish and the original task completes."_s);
    EXPECT_EQ(review(2)->text(), u"Director’s review · Queued"_s);

    // The button follows the review task's status, and opens the task as the store has it.
    store->editTaskStampingCompletion(reviewTask, [](Job& j) { j.status = JobStatus::stopped; });
    view->refresh(job(id));
    EXPECT_EQ(review(2)->text(), u"Director’s review · Interrupted"_s);
    QSignalSpy opened(view, &JobCloudAssignmentsView::cloudReportRequested);
    QTest::mouseClick(review(2), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<Job>(), job(reviewTask));

    // Once the review task exists, the final card without one shows the button instead.
    QList<CloudDelegation> delegations = *job(id).cloudDelegations;
    delegations[0] = delegation(u"a"_s, u"done"_s, withReport(reviewTask));
    setDelegations(id, delegations);
    view->refresh(job(id));
    EXPECT_TRUE(review(0)->isVisibleTo(&sheet));
    EXPECT_FALSE(shown(u"reviewPending"_s, 0));
}

TEST_F(JobCloudAssignmentsTest, TheSectionReadsTheStoresRecordOfTheTask)
{
    const QUuid id = delegating({delegation(u"figures"_s, u"submitting"_s, [](QJsonObject& d) {
        d[u"error"_s] = u"Delivery not confirmed. Retrying only this same receipt: timeout"_s;
    })});
    const Job copy = job(id);
    show(copy);
    JobCloudAssignmentCard* first = card();
    // An unconfirmed delivery: a pending clock beside the error.
    EXPECT_EQ(text(u"cloudStatus"_s), u"Delivery pending"_s);
    ASSERT_TRUE(shown(u"cloudError"_s));
    EXPECT_EQ(text(u"cloudErrorText"_s), u"Delivery not confirmed. Retrying only this same receipt: timeout"_s);
    EXPECT_FALSE(shown(u"cloudReceipt"_s));
    EXPECT_FALSE(shown(u"receivedResultToggle"_s));

    setDelegations(id, {delegation(u"figures"_s, u"done"_s, [](QJsonObject& d) {
                        d[u"taskID"_s] = u"rcpt-8812"_s;
                        d[u"output"_s] = u"All **figures** match."_s;
                    })});
    view->refresh(copy);
    EXPECT_EQ(card(), first) << "the card of the same assignment stays";
    EXPECT_EQ(text(u"cloudStatus"_s), u"Done"_s);
    EXPECT_FALSE(shown(u"cloudError"_s));
    EXPECT_EQ(text(u"cloudReceipt"_s), u"Receipt rcpt-8812"_s);
    EXPECT_TRUE(shown(u"receivedResultToggle"_s));

    // The store no longer has the task: the inspector's copy is shown.
    store->editState([&](OfficeState& state) { state.jobs.removeIf([&](const Job& j) { return j.id == id; }); });
    view->refresh(copy);
    EXPECT_EQ(text(u"cloudStatus"_s), u"Delivery pending"_s);
}

TEST_F(JobCloudAssignmentsTest, TheReceivedResultOpensOnRequestAndStaysOpen)
{
    const QUuid id = delegating({delegation(u"figures"_s, u"done"_s, [](QJsonObject& d) {
        d[u"output"_s] = u"See [the table](/tmp/figures.csv)."_s;
    })});
    show(job(id));
    auto* result = card()->findChild<JobMarkdownView*>(u"receivedResult"_s);
    EXPECT_FALSE(result->isVisibleTo(&sheet)) << "closed when first shown";
    QTest::mouseClick(card()->findChild<QAbstractButton*>(u"receivedResultToggle"_s), Qt::LeftButton);
    EXPECT_TRUE(result->isVisibleTo(&sheet));
    EXPECT_EQ(result->text(), u"See [the table](/tmp/figures.csv)."_s);

    view->refresh(job(id));
    EXPECT_TRUE(card()->resultOpen());
    EXPECT_TRUE(result->isVisibleTo(&sheet));

    QSignalSpy previews(view, &JobCloudAssignmentsView::previewRequested);
    result->openLink(QUrl::fromLocalFile(u"/tmp/figures.csv"_s));
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews[0][0].value<ResultAttachment>().location, u"/tmp/figures.csv"_s);

    // Another assignment in its place starts closed.
    setDelegations(id, {delegation(u"slides"_s, u"done"_s, [](QJsonObject& d) { d[u"output"_s] = u"Ten slides."_s; })});
    view->refresh(job(id));
    EXPECT_FALSE(card()->resultOpen());
}

TEST_F(JobCloudAssignmentsTest, AssignmentsSharingAnIdHaveACardEachAcrossRefreshes)
{
    const auto withoutID = [](const QString& prompt) {
        return delegation(QString(), u"running"_s, [prompt](QJsonObject& d) {
            d[u"prompt"_s] = prompt;
        });
    };
    const auto prompts = [this] {
        QStringList shown;
        for (JobCloudAssignmentCard* each : view->cards())
            shown.append(each->findChild<SpacedLabel*>(u"cloudPrompt"_s)->text());
        return shown;
    };
    const CloudDelegation figures = delegation(u"figures"_s, u"running"_s);
    const QUuid id = delegating({withoutID(u"First"_s), figures, withoutID(u"Second"_s)});
    show(job(id));
    sheet.resize(500, 900);
    sheet.show();
    const QList<JobCloudAssignmentCard*> cards = view->cards();
    ASSERT_EQ(cards.size(), 3);
    for (int refresh = 0; refresh < 3; ++refresh)
        view->refresh(job(id));
    EXPECT_EQ(view->cards(), cards) << "every card stays";
    EXPECT_EQ(view->findChildren<JobCloudAssignmentCard*>().size(), 3) << "and no card is left over";
    EXPECT_EQ(prompts(), (QStringList{u"First"_s, u"Check the quarterly figures."_s, u"Second"_s}));

    // A new order moves the cards: the assignments without an id keep theirs in turn.
    setDelegations(id, {withoutID(u"First"_s), withoutID(u"Second"_s), figures});
    view->refresh(job(id));
    view->refresh(job(id));
    EXPECT_EQ(view->cards(), (QList{cards[0], cards[2], cards[1]}));
    EXPECT_EQ(prompts(), (QStringList{u"First"_s, u"Second"_s, u"Check the quarterly figures."_s}));
    test::settle();
    EXPECT_LT(cards[2]->y(), cards[1]->y()) << "the column shows them in that order";

    setDelegations(id, {withoutID(u"Second"_s), figures});
    view->refresh(job(id));
    EXPECT_EQ(view->cards(), (QList{cards[0], cards[1]}));
    EXPECT_EQ(view->findChildren<JobCloudAssignmentCard*>().size(), 2);
    EXPECT_EQ(prompts(), (QStringList{u"Second"_s, u"Check the quarterly figures."_s}));
}

TEST_F(JobCloudAssignmentsTest, ARefreshWithNothingNewLaysNothingOutAgain)
{
    // Counts the layout requests that reach the section or anything inside it.
    class LayoutRequests : public QObject {
    public:
        explicit LayoutRequests(QWidget* section) : section_(section) { qApp->installEventFilter(this); }
        int count = 0;

    protected:
        bool eventFilter(QObject* receiver, QEvent* event) override
        {
            const auto* widget = qobject_cast<QWidget*>(receiver);
            if (event->type() == QEvent::LayoutRequest && widget
                && (widget == section_ || section_->isAncestorOf(widget)))
                ++count;
            return false;
        }

    private:
        QWidget* section_;
    };

    const QUuid id = delegating({delegation(u"figures"_s, u"running"_s),
                                 delegation(u"slides"_s, u"failed"_s, [](QJsonObject& d) {
                                     d[u"error"_s] = u"The cloud agent stopped."_s;
                                     d[u"output"_s] = u"Half the slides."_s;
                                     d[u"taskID"_s] = u"rcpt-2"_s;
                                 })});
    show(job(id));
    sheet.resize(500, 900);
    sheet.show();
    test::settle();

    LayoutRequests requests(view);
    view->refresh(job(id));
    view->refresh(job(id));
    test::settle();
    EXPECT_EQ(requests.count, 0);

    // A change that shows does lay the section out.
    QList<CloudDelegation> delegations = *job(id).cloudDelegations;
    delegations[0] = delegation(u"figures"_s, u"done"_s);
    setDelegations(id, delegations);
    view->refresh(job(id));
    test::settle();
    EXPECT_GT(requests.count, 0);
}

TEST_F(JobCloudAssignmentsTest, ALongAssignmentShowsItsFirstThreeLines)
{
    const QUuid id = delegating({delegation(u"figures"_s, u"running"_s, [](QJsonObject& d) {
        d[u"prompt"_s] = u"One\nTwo\nThree\nFour\nFive\nSix"_s;
    })});
    show(job(id));
    SpacedLabel* prompt = card()->findChild<SpacedLabel*>(u"cloudPrompt"_s);
    const int cut = prompt->heightForWidth(400);
    prompt->setText(u"One\nTwo\nThree"_s);
    EXPECT_EQ(cut, prompt->heightForWidth(400));
    prompt->setText(u"One\nTwo"_s);
    EXPECT_LT(prompt->heightForWidth(400), cut);
}

} // namespace
} // namespace lnh
