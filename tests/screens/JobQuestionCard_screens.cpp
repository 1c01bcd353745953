#include "base/FunctionRef.h"
#include "runtime/RuntimeStatus.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"
#include "window/workroom/JobConversationRow.h"
#include "window/workroom/JobRunTimeline.h"

#include <QAbstractButton>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Conversation rows of Dana with an open question or an opened timeline, in the British English
// locale the window sets, on the page's surface.
class JobQuestionCardScreens : public test::StoreTest {
protected:
    JobQuestionCardScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        store->hooks.schedule = [] {};
    }
    ~JobQuestionCardScreens() override { QLocale::setDefault(previousLocale); }

    static Date at(int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(hour, minute)));
    }

    // `prepare` may click in the row before it is saved.
    void render(const QUuid& jobID, const QString& name, FunctionRef<void(JobConversationRow&)> prepare = {})
    {
        QWidget page;
        screens::paintDark(page, OfficeColors::muted());
        QPalette surface = page.palette();
        surface.setColor(QPalette::Window, OfficeColors::rail());
        page.setPalette(surface);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 8, 24, 8);
        auto* row = new JobConversationRow(*store, &page);
        layout->addWidget(row);
        layout->addStretch(1);
        row->setInputs(*store->job(jobID), QColor(90, 200, 250), [](const Job&) {});
        page.resize(680, 200);
        page.show();
        if (prepare)
            prepare(*row);
        screens::settle();
        page.resize(680, page.heightForWidth(680) > 0 ? page.heightForWidth(680) : page.sizeHint().height());
        screens::settle();
        screens::save(page, name);
    }

    QLocale previousLocale;
};

// A finished task that asks which of three dates, with an answer being typed.
TEST_F(JobQuestionCardScreens, StoredQuestionInRow)
{
    const QUuid id = addJob(JobStatus::blocked, [](Job& job) {
        job.created = at(9, 12);
        job.title = u"Plan the launch"_s;
        job.prompt = u"Write the launch plan for the spring campaign."_s;
        job.text = u"The plan is drafted: press on day one, the newsletter on day two and the shop banner for the "
                   u"whole week. One thing is open."_s;
        job.question = u"Which launch date should the plan use?"_s;
        job.questionOptions = QList<QString>{u"Monday 2 June"_s, u"Tuesday 3 June"_s,
                                             u"Wait for the supplier's confirmation before fixing a date"_s};
    });
    render(id, u"question-card-stored"_s, [](JobConversationRow& row) {
        auto* field = row.findChild<MessageComposerField*>(u"questionAnswer"_s);
        field->setFocus();
        QTest::keyClicks(field, u"Monday, but "_s);
    });
}

// A running task whose agent waits on a live question with a detail.
TEST_F(JobQuestionCardScreens, LiveQuestionInRow)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) {
        job.created = at(11, 5);
        job.title = u"Check the price list"_s;
        job.prompt = u"Check the new price list against last year's."_s;
        job.activity = u"Waiting for your answer"_s;
    });
    runtime::status(*store).inputRequests.set({{id,
                               {AgentInputRequest{newID(), u"Should discounted items be compared too?"_s,
                                                  u"Twelve items are on sale this month; their list prices differ from "
                                                  u"what customers pay."_s,
                                                  {u"Yes"_s, u"No"_s}}}}});
    render(id, u"question-card-live"_s, [](JobConversationRow& row) {
        row.findChild<MessageComposerField*>(u"questionAnswer"_s)->setFocus();
    });
}

// A task at work with ten office events, its timeline opened (the last eight and the button).
TEST_F(JobQuestionCardScreens, TimelineInRow)
{
    const QUuid id = addJob(JobStatus::running, [](Job& job) {
        job.created = at(10, 2);
        job.title = u"Prepare the supplier report"_s;
        job.prompt = u"Prepare the supplier report for the board."_s;
        job.activity = u"Writing the summary"_s;
    });
    store->editState([&](OfficeState& state) {
        const struct {
            OfficeActivity::Kind kind;
            const char16_t* title;
            const char16_t* detail;
        } entries[] = {
            {OfficeActivity::Kind::assignment, u"Assigned to Dana", u"Prepare the supplier report for the board."},
            {OfficeActivity::Kind::management, u"Started", u""},
            {OfficeActivity::Kind::hire, u"Hired Theo", u"Researcher for the supplier background checks."},
            {OfficeActivity::Kind::assignment, u"Delegated to Theo", u"Check the three suppliers' references."},
            {OfficeActivity::Kind::result, u"Theo finished", u"All three references check out."},
            {OfficeActivity::Kind::attention, u"Dana needs approval", u"Open the shared pricing sheet."},
            {OfficeActivity::Kind::management, u"Approval granted", u""},
            {OfficeActivity::Kind::result, u"Draft ready", u"Four pages, two tables."},
            {OfficeActivity::Kind::attention, u"Token budget at 80%", u"The run has used most of its daily budget."},
            {OfficeActivity::Kind::management, u"Continuing", u"Writing the summary."},
        };
        QList<OfficeActivity> activity;
        int minute = 2;
        for (const auto& entry : entries) {
            OfficeActivity event;
            event.officeID = office;
            event.jobID = id;
            event.kind = entry.kind;
            event.title = QString::fromUtf16(entry.title);
            event.detail = QString::fromUtf16(entry.detail);
            event.date = at(10, minute);
            minute += 3;
            activity.append(event);
        }
        state.activity = activity;
    });
    render(id, u"timeline-collapsed"_s, [](JobConversationRow& row) {
        row.findChild<QAbstractButton*>(u"timelineToggle"_s)->click();
    });
    render(id, u"timeline-expanded"_s, [](JobConversationRow& row) {
        row.findChild<QAbstractButton*>(u"timelineToggle"_s)->click();
        row.timeline()->findChild<QAbstractButton*>(u"timelineExpand"_s)->click();
    });
}

} // namespace
} // namespace lnh
