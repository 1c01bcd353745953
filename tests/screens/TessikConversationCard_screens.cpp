#include "screens/Screens.h"
#include "tessik/views/TessikConversationCard.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// Cards of the Tessik office "Harbour analysts" as its conversation page lays them out: on the
// page's background at the conversation column's width.
class TessikConversationCardScreens : public ::testing::Test {
protected:
    void TearDown() override { frame.reset(); }

    static TessikTask task(const QString& status)
    {
        TessikTask made;
        made.status = status;
        made.created = Date::fromDateTime(QDateTime(QDate(2026, 3, 9), QTime(14, 32)));
        made.prompt = u"Compare the March container volumes of the north and south piers with last year's, and "
                      u"list the three shipping lines whose share changed the most."_s;
        return made;
    }

    static TessikConversationCard::Inputs inputs(const TessikTask& task, bool expanded = true)
    {
        return {.task = task, .expanded = expanded, .busy = false, .paused = false, .canAct = true,
                .author = std::nullopt};
    }

    void save(const TessikConversationCard::Inputs& inputs, const QString& name)
    {
        frame = std::make_unique<QWidget>();
        frame->setPalette(office::darkPalette(frame->palette()));
        QPalette background = frame->palette();
        background.setColor(QPalette::Window, OfficeColors::desk());
        frame->setPalette(background);
        frame->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(24, 24, 24, 24);
        auto* card = new TessikConversationCard(frame.get());
        card->setInputs(inputs);
        layout->addWidget(card);
        layout->addStretch(1);
        frame->resize(720, 400);
        frame->show();
        screens::settle();
        frame->resize(720, layout->totalHeightForWidth(720));
        screens::save(*frame, name);
    }

    std::unique_ptr<QWidget> frame;
};

TEST_F(TessikConversationCardScreens, ReviewOfAHandoff)
{
    TessikTask handoff = task(u"awaitingReview"_s);
    handoff.sourceJobID = newID();
    handoff.requestID = u"pier-volumes"_s;
    TessikConversationCard::Inputs shown = inputs(handoff);
    shown.author = u"Ines"_s;
    save(shown, u"tessik-card-review"_s);
}

TEST_F(TessikConversationCardScreens, ApprovalCardsOfEachKind)
{
    TessikTask asking = task(u"approval"_s);
    asking.runID = u"run-5c1e"_s;
    asking.pendingApprovals = {
        TessikApproval{.requestID = u"req-1"_s,
                       .summary = u"Run a query against the pier statistics database."_s,
                       .reason = u"The volumes of last March are not in the workspace files."_s,
                       .command = u"psql --dbname=piers --command \"SELECT pier, month, sum(teu) FROM volumes WHERE "
                                  u"month IN ('2025-03', '2026-03') GROUP BY pier, month\""_s,
                       .kind = u"approval"_s},
        TessikApproval{.requestID = u"req-2"_s,
                       .summary = u"A message to the shipping lines' portal was held by the security screen."_s,
                       .reason = u"It contains an address outside your organization."_s,
                       .command = u"security-screen"_s,
                       .kind = u"input"_s},
        TessikApproval{.requestID = u"req-3"_s,
                       .summary = u"Choose which of the two pier reports to keep."_s,
                       .reason = QString(),
                       .command = QString(),
                       .kind = u"input"_s},
    };
    save(inputs(asking), u"tessik-card-approvals"_s);
}

TEST_F(TessikConversationCardScreens, FailedRun)
{
    TessikTask failed = task(u"failed"_s);
    failed.runID = u"run-5c1e"_s;
    failed.output = u"I compared the **north pier** volumes, but the south pier export stopped halfway:\n\n"
                    u"- North pier: 48,210 TEU (+6 %)\n- South pier: incomplete\n\n"
                    u"[pier-volumes.xlsx](/workspace/reports/pier-volumes.xlsx)"_s;
    failed.error = u"Tessik stopped the run: the workspace ran out of time while exporting the south pier data."_s;
    save(inputs(failed), u"tessik-card-failed"_s);
}

TEST_F(TessikConversationCardScreens, DoneCollapsed)
{
    TessikTask done = task(u"done"_s);
    done.runID = u"run-5c1e"_s;
    done.output = u"Both piers grew; the largest shift was at the south pier."_s;
    save(inputs(done, false), u"tessik-card-done-collapsed"_s);
}

} // namespace
} // namespace lnh
