#include "engines/EngineRun.h"
#include "platform/BootTimer.h"
#include "runtime/Approvals.h"
#include "runtime/LiveRuns.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/state/QuestionAnswers.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class OfficeConversationCardScreens : public test::StoreTest {
protected:
    OfficeConversationCardScreens()
    {
        store->hooks.schedule = [] {};
        screens::pinDeskIDs(*store, {&director, &worker});
    }

    OfficeConversationItem item(const QUuid& jobID) const
    {
        for (const OfficeConversationItem& pending : OfficeConversationItem::pending(*store, office, {}, Date::now())) {
            if (pending.job.id == jobID)
                return pending;
        }
        ADD_FAILURE() << "no item for the task";
        return {};
    }

    OfficeConversationCard* card(const OfficeConversationItem& shown, int remaining, bool expanded)
    {
        return new OfficeConversationCard(*store, shown, remaining, expanded, {}, {}, {});
    }

    ManualBootTimers timers;
};

// An approval with its details open, a question with choices, a failed answer, and a folded card.
TEST_F(OfficeConversationCardScreens, FourCards)
{
    QWidget sheet;
    screens::paintDark(sheet, QColor(232, 230, 224));
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setSpacing(6);

    const QUuid migrating = addJob(JobStatus::running, [](Job& job) { job.title = u"Move the orders table"_s; });
    auto run = EngineRun::create([this, migrating](const EngineEvent& event) {
        if (auto* e = event.as<EngineEvent::ApprovalRequest>())
            runtime::approvalRequested(*store, migrating, e->approval);
    });
    ActiveRun live;
    live.run = run;
    runtime::liveRuns(*store).active.insert(migrating, live);
    run->requestProviderApproval(Approval{newID(), u"Run a database migration"_s,
                                          u"psql -h db.internal -f migrations/0042_split_orders.sql\n"
                                          "Adds the table order_lines and moves 1,204 rows."_s,
                                          std::nullopt},
                                 std::nullopt, [](bool) { return Expected<void>{}; });
    auto* approval = card(item(migrating), 4, true);
    grid->addWidget(approval, 0, 0, Qt::AlignTop | Qt::AlignRight);
    approval->findChild<QAbstractButton*>(u"details"_s)->click();

    const QUuid launch = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Plan the spring launch"_s;
        job.question = u"Which week should the launch move to? The venue is free in both."_s;
        job.questionOptions = QList<QString>{u"The week after the conference, when the team is back"_s,
                                             u"Keep the date"_s, u"Ask the venue first"_s};
    });
    grid->addWidget(card(item(launch), 3, true), 0, 1, Qt::AlignTop | Qt::AlignRight);

    const QUuid copy = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Write the newsletter"_s;
        job.question = u"Should the newsletter mention the price change?"_s;
    });
    const OfficeConversationItem stale = item(copy);
    ASSERT_TRUE(test::awaited(workroom::answerQuestion(*store, copy, u"Yes"_s))); // answered elsewhere meanwhile
    auto* failed = card(stale, 1, true);
    grid->addWidget(failed, 1, 0, Qt::AlignTop | Qt::AlignRight);
    QTest::keyClicks(failed->findChild<MessageComposerField*>(u"officeQuestionAnswer"_s), u"Only in the footer"_s);
    failed->findChild<QAbstractButton*>(u"send"_s)->click();

    auto* folded = new QVBoxLayout;
    folded->setSpacing(6);
    folded->addWidget(card(item(launch), 2, false), 0, Qt::AlignRight);
    const QUuid report = addJob(JobStatus::done, [](Job& job) {
        job.title = u"Summarise the interviews"_s;
        job.text = u"Done: the six interviews agree on two needs — faster exports and a shared inbox. "
                   "Four of the six asked for exports to spreadsheets every week; three asked for one inbox "
                   "for the team. The notes and the quotes are in the project folder."_s;
        job.completedAt = Date::now();
    });
    folded->addWidget(card(item(report), 1, false), 0, Qt::AlignRight);
    folded->addWidget(card(item(report), 1, true), 0, Qt::AlignRight);
    folded->addStretch(1);
    grid->addLayout(folded, 1, 1);

    sheet.show();
    screens::settle();
    sheet.resize(sheet.sizeHint());
    screens::save(sheet, u"conversation-card"_s);
}

} // namespace
} // namespace lnh
