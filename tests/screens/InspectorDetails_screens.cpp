#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/FakeCloudOffice.h"
#include "window/inspector/InspectorDisclosure.h"
#include "cloud/views/JobCloudAssignments.h"
#include "window/inspector/JobDetails.h"
#include "window/inspector/JobRunSteps.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/JobUsage.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Sections of the task inspector in a column of the sheet's width, on the sheet's panel with its
// light text.
class InspectorDetailsScreens : public test::StoreTest {
protected:
    static Date at(int hour, int minute)
    {
        return Date::fromDateTime(QDateTime(QDate(2025, 5, 14), QTime(hour, minute)));
    }

    void render(const QString& name, FunctionRef<void(QWidget& column, QVBoxLayout& layout)> fill)
    {
        QWidget sheet;
        screens::paintDark(sheet, QColor(232, 230, 223));
        QPalette panel = sheet.palette();
        panel.setColor(QPalette::Window, OfficeColors::panel());
        sheet.setPalette(panel);
        auto* layout = new QVBoxLayout(&sheet);
        layout->setContentsMargins(26, 26, 26, 26);
        layout->setSpacing(22);
        fill(sheet, *layout);
        layout->addStretch(1);
        sheet.resize(620, 400);
        sheet.show();
        screens::settle();
        sheet.resize(620, sheet.heightForWidth(620) > 0 ? sheet.heightForWidth(620) : sheet.sizeHint().height());
        screens::settle();
        screens::save(sheet, name);
    }
};

// A finished research task: its usage near a full context, its steps (one failed) and its run
// details, both rows opened.
TEST_F(InspectorDetailsScreens, DoneTaskUsageAndSteps)
{
    const QUuid parent = addJob(JobStatus::done, [](Job& job) { job.title = u"Collect the supplier offers"_s; });
    const QUuid id = addJob(JobStatus::done, [&](Job& job) {
        job.created = at(9, 12);
        job.title = u"Compare the supplier offers"_s;
        job.priority = TaskPriority::high;
        job.parentID = parent;
        job.workKind = StaffingWorkKind::research;
        job.staffingReason = u"Dana compared last year's offers and knows the suppliers."_s;
        job.steeringNotes = QList<QString>{u"Leave out the shipping costs."_s, u"Add a column for delivery times."_s};
        job.activity = u"Sent the comparison"_s;
        RunTokenUsage usage;
        usage.input = 184210;
        usage.cachedInput = 121400;
        usage.output = 9875;
        usage.contextTokens = 171300;
        usage.contextWindow = 200000;
        job.tokenUsage = usage;
        RunTokenUsage preparation;
        preparation.input = 24100;
        preparation.cachedInput = 0;
        preparation.output = 1820;
        job.contextPreparationUsage = preparation;
        const struct {
            int minute;
            const char16_t* title;
            const char16_t* detail;
            bool failed;
        } steps[] = {
            {14, u"Read the three offers", u"offer-nordwind.pdf, offer-castell.pdf, offer-aurum.pdf", false},
            {19, u"Opened the price sheet", u"", false},
            {23, u"Web search failed", u"The supplier's site did not answer within 30 seconds.", true},
            {31, u"Wrote the comparison", u"A table of prices, delivery times and payment terms.", false},
        };
        QList<RunStep> recorded;
        for (const auto& s : steps) {
            RunStep step;
            step.date = at(9, s.minute);
            step.title = QString::fromUtf16(s.title);
            step.detail = QString::fromUtf16(s.detail);
            step.failed = s.failed;
            recorded.append(step);
        }
        job.runSteps = recorded;
    });
    const Job& task = job(id);
    const std::optional<Desk> desk = *store->desk(task.deskID);
    render(u"inspector-usage-and-steps"_s, [&](QWidget& sheet, QVBoxLayout& layout) {
        layout.addWidget(new JobUsageView(*store, task, &sheet));
        layout.addWidget(inspector::disclosure(u"Activity"_s, u"%1 recorded steps"_s.arg(task.runSteps->size()), true,
                                               new JobRunStepsView(*store, task), &sheet));
        layout.addWidget(inspector::disclosure(u"Run details"_s, inspector::detailSummary(desk, task), true,
                                               new JobDetailsView(*store, task), &sheet));
        layout.addWidget(inspector::disclosure(u"Original task"_s, u"The full instructions for this run"_s, false,
                                               new QWidget, &sheet));
    });
}

// Three cloud assignments of a director's task: one done with its result open and the review
// queued, one whose delivery is not confirmed, one still working at an office the team state
// does not know.
TEST_F(InspectorDetailsScreens, CloudAssignments)
{
    auto* cloud = new test::FakeCloudOffice;
    cloud->team = CloudTeamSnapshot{
        .offices = {{.id = u"office-berlin"_s, .name = u"Berlin studio"_s}},
        .agents = {{.id = u"agent-ada"_s, .name = u"Ada"_s, .model = u"gpt-5"_s},
                   {.id = u"agent-bo"_s, .name = u"Bo"_s, .model = u"o3"_s}}};
    store->setControllerFactory<CloudOffice>(
        [cloud](OfficeStore&, const QString&) { return std::unique_ptr<CloudOffice>(cloud); });
    const QUuid review = addJob(JobStatus::queued, [](Job& job) { job.title = u"Combine the cloud results"_s; });
    const auto assignment = [](const QString& id, const QString& agent, const QString& status, const QString& prompt,
                               FunctionRef<void(QJsonObject&)> edit) {
        QJsonObject stored{{u"id"_s, id},         {u"cloudOfficeID"_s, u"office-berlin"_s},
                           {u"endpoint"_s, u"https://team.example"_s}, {u"memberID"_s, u"member-dana"_s},
                           {u"cloudAgentID"_s, agent}, {u"prompt"_s, prompt},
                           {u"status"_s, status}, {u"output"_s, u""_s},
                           {u"error"_s, u""_s}};
        edit(stored);
        return json::decodeRecord<CloudDelegation>(stored);
    };
    const QUuid id = addJob(JobStatus::done, [&](Job& job) {
        job.cloudDelegations = QList<CloudDelegation>{
            assignment(u"figures"_s, u"agent-ada"_s, u"done"_s,
                       u"Check the quarterly figures against the bank statements and list every difference above "
                       u"fifty euros with its booking date."_s,
                       [&](QJsonObject& d) {
                           d[u"taskID"_s] = u"ct_7f3a92c1"_s;
                           d[u"output"_s] = u"All figures match except **two bookings** from March:\n\n"
                                            u"- 14 March: 312.40 € booked twice\n- 28 March: a refund of 89.00 € missing"_s;
                           d[u"reportJobID"_s] = json::uuidText(review);
                       }),
            assignment(u"slides"_s, u"agent-bo"_s, u"submitting"_s,
                       u"Turn the summary into five slides for the board."_s,
                       [](QJsonObject& d) {
                           d[u"error"_s] = u"Delivery not confirmed. Retrying only this same receipt: the team "
                                           u"server did not answer."_s;
                       }),
            assignment(u"letters"_s, u"agent-cy"_s, u"running"_s,
                       u"Draft the letters to the two suppliers.\nKeep them short.\nAsk for corrected invoices.\n"
                       u"Sign with the office's name."_s,
                       [](QJsonObject& d) {
                           d[u"cloudOfficeID"_s] = u"office-unknown"_s;
                           d[u"taskID"_s] = u"ct_0b71e5d8"_s;
                       }),
        };
    });
    render(u"inspector-cloud-assignments"_s, [&](QWidget& sheet, QVBoxLayout& layout) {
        auto* section = new JobCloudAssignmentsView(*store, job(id), &sheet);
        section->cards().first()->setResultOpen(true);
        layout.addWidget(section);
    });
}

} // namespace
} // namespace lnh
