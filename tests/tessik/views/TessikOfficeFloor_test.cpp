#include "tessik/views/TessikOfficeFloor.h"

#include "model/OfficeStyle.h"
#include "support/FloorClicks.h"
#include "support/ManualClock.h"
#include "tessik/views/TessikFloorCases.h"
#include "tessik/views/TessikWorkspaceFreshness.h"
#include "viewblocks/floor/FloorView.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test::tessikfloorview {
namespace {

using namespace tessikfloor;
using Agent = TessikOfficeScene::Agent;

const QString noAgents =
    u"No personas or subagents reported. Conversations and project activity are available in Tasks & projects."_s;

class TessikOfficeFloorTest : public ::testing::Test {
protected:
    // An office with two personas (one with a subagent) read just now.
    Office team() const
    {
        Office office = tessikfloor::office();
        TessikWorkspaceSnapshot snapshot = workspace(office, clock.date());
        snapshot.personas = {persona(u"p-ada"_s, u"Ada"_s, u"Writes the weekly briefs"_s),
                             persona(u"p-brook"_s, u"Brook"_s, u"Plans launches"_s)};
        TessikWorkspaceSession top = session(u"s-top"_s, u"Quarterly plan"_s, u"p-ada"_s, std::nullopt, {.working = true});
        top.purpose = u"Drafting the quarterly plan"_s;
        TessikWorkspaceSession sub =
            session(u"s-sub"_s, u"Market digest"_s, u"p-ada"_s, u"s-top"_s, {.awaitingInput = true});
        sub.objective = u"Collect the market numbers"_s;
        snapshot.sessions = {top, sub};
        office.tessik->workspace = snapshot;
        return office;
    }

    TessikOfficeFloor& show(const Office& office, std::optional<QString> issue = std::nullopt, bool syncing = false)
    {
        floor.setInputs({office, std::move(issue), true, true, syncing});
        if (!floor.isVisible()) {
            floor.resize(1180, 760);
            floor.show();
            QCoreApplication::processEvents();
        }
        return floor;
    }

    template <class T>
    T* child(const char* name) const
    {
        return floor.findChild<T*>(QString::fromLatin1(name));
    }
    OfficeQuietButton* refreshButton() const { return child<OfficeQuietButton>("tessikWorkspaceRefresh"); }
    OfficeQuietButton* reviewButton() const { return child<OfficeQuietButton>("tessikReviewHandoffs"); }
    OfficePrimaryButton* connectButton() const { return child<OfficePrimaryButton>("tessikConnect"); }
    QLabel* notice() const { return child<QLabel>("tessikFloorNotice"); }
    static bool shown(const QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

    QStringList rowLines() const
    {
        QStringList lines;
        QAbstractItemModel* model = floor.agentList()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            lines.append(model->data(model->index(row, 0), Qt::UserRole + 3).toString());
        return lines;
    }

    void clickRow(int row)
    {
        QListView* list = floor.agentList();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QString cardText(const char* name) const
    {
        QWidget* card = floor.agentCard();
        if (!card)
            return {};
        if (auto* label = card->findChild<QLabel*>(QString::fromLatin1(name)); label && !label->isHidden())
            return label->text();
        if (auto* label = card->findChild<SpacedLabel*>(QString::fromLatin1(name)); label && !label->isHidden())
            return label->text();
        return {};
    }

    QStringList cardSessions() const
    {
        QStringList ids;
        if (QWidget* card = floor.agentCard()) {
            for (auto* button : card->findChildren<OfficeQuietButton*>(u"tessikAgentSession"_s))
                ids.append(button->property("sessionID").toString());
        }
        return ids;
    }

    ManualClock clock;
    TessikOfficeFloor floor;
};

TEST_F(TessikOfficeFloorTest, AnOfficeWithoutAConnectionOffersToConnect)
{
    Office office = tessikfloor::office();
    office.tessik.reset();
    show(office);
    QSignalSpy connect(&floor, &TessikOfficeFloor::connectRequested);

    EXPECT_EQ(child<QLabel>("tessikAgentCounts")->text(), u"0 personas · 0 subagents"_s);
    EXPECT_FALSE(shown(reviewButton()));
    EXPECT_FALSE(refreshButton()->isEnabled());
    EXPECT_FALSE(shown(notice()));
    ASSERT_TRUE(shown(connectButton()));
    connectButton()->click();
    EXPECT_EQ(connect.size(), 1);
    EXPECT_TRUE(floor.floor()->inputs().agents.isEmpty());
    EXPECT_FALSE(shown(floor.agentList()));
    EXPECT_EQ(floor.freshness()->placeholder(),
              u"Connect and refresh to read your Tessik agents, tasks and projects."_s);
    // Without a connection the company is the office itself.
    EXPECT_EQ(floor.floor()->inputs().companyName, office.name);
}

TEST_F(TessikOfficeFloorTest, AnEmptyWorkspaceSaysSoAndWhileRefreshingThatItIsReading)
{
    Office office = tessikfloor::office();
    office.tessik->workspace = workspace(office, clock.date());
    show(office);
    QSignalSpy refresh(&floor, &TessikOfficeFloor::refreshRequested);
    EXPECT_EQ(notice()->text(), noAgents);
    EXPECT_TRUE(shown(notice()));
    EXPECT_FALSE(shown(connectButton()));
    EXPECT_FALSE(shown(floor.agentList()));
    ASSERT_TRUE(refreshButton()->isEnabled());
    EXPECT_EQ(refreshButton()->text(), u"Refresh"_s);
    refreshButton()->click();
    EXPECT_EQ(refresh.size(), 1);

    show(office, std::nullopt, true);
    EXPECT_EQ(notice()->text(), u"Reading agents from Tessik…"_s);
    EXPECT_EQ(refreshButton()->text(), u"Refreshing…"_s);
    EXPECT_FALSE(refreshButton()->isEnabled());

    // A signed-out office cannot refresh.
    office.tessik->connected = false;
    show(office);
    EXPECT_FALSE(refreshButton()->isEnabled());
    EXPECT_TRUE(shown(connectButton()));
}

TEST_F(TessikOfficeFloorTest, TheReviewButtonCountsHandoffsAndOpensTheDecidingTask)
{
    Office office = team();
    const TessikTask review = task(office, u"awaitingReview"_s, clock.date().addingSeconds(-10));
    const TessikTask approval = task(office, u"approval"_s, clock.date().addingSeconds(-600));
    office.tessikTasks = QList<TessikTask>{review, approval};
    show(office);
    QSignalSpy conversation(&floor, &TessikOfficeFloor::conversationRequested);

    ASSERT_TRUE(shown(reviewButton()));
    EXPECT_EQ(reviewButton()->text(), u"2 handoffs to review"_s);
    reviewButton()->click();
    ASSERT_EQ(conversation.size(), 1);
    EXPECT_EQ(conversation.takeFirst().at(0).value<std::optional<QUuid>>(), approval.id);
    EXPECT_EQ(child<QLabel>("tessikAgentCounts")->text(), u"2 personas · 1 subagents"_s);

    office.tessikTasks = QList<TessikTask>{review};
    show(office);
    EXPECT_EQ(reviewButton()->text(), u"1 handoffs to review"_s);

    // Signed out, the handoffs still count, but no task decides.
    office.tessik->connected = false;
    show(office);
    ASSERT_TRUE(shown(reviewButton()));
    reviewButton()->click();
    ASSERT_EQ(conversation.size(), 1);
    EXPECT_EQ(conversation.takeFirst().at(0).value<std::optional<QUuid>>(), std::nullopt);
    EXPECT_TRUE(shown(connectButton()));

    office.tessikTasks = QList<TessikTask>{task(office, u"done"_s, clock.date())};
    show(office);
    EXPECT_FALSE(shown(reviewButton()));
}

TEST_F(TessikOfficeFloorTest, TheFloorSeatsTheAgentsWithTheirLiveStatuses)
{
    Office office = team();
    office.officeStyle = OfficeStyle::garden;
    show(office);
    ASSERT_EQ(floor.agents().size(), 3);
    const FloorViewInputs& inputs = floor.floor()->inputs();
    ASSERT_EQ(inputs.agents.size(), 3);
    EXPECT_EQ(inputs.name, office.name);
    EXPECT_EQ(inputs.companyName, u"quillon"_s);
    EXPECT_EQ(inputs.style, OfficeStyle::garden);
    EXPECT_EQ(inputs.furnishing, OfficeFurnishing::defaultFor(OfficeStyle::garden));
    EXPECT_FALSE(inputs.furnish);
    EXPECT_EQ(inputs.interactionHint, u"Select an agent to inspect its model and work in Tessik"_s);
    EXPECT_TRUE(inputs.animated);
    EXPECT_TRUE(inputs.activityAvailable);
    const Desk& ada = inputs.agents[0];
    const Desk& digest = inputs.agents[2];
    EXPECT_EQ(inputs.status(ada), u"Working"_s);
    EXPECT_EQ(inputs.color(ada), OfficeColors::mint());
    EXPECT_EQ(inputs.status(digest), u"Needs input"_s);
    EXPECT_EQ(inputs.color(digest), OfficeColors::orange());
    EXPECT_EQ(inputs.activity(ada), u"Drafting the quarterly plan"_s);
    Desk stranger;
    EXPECT_EQ(inputs.status(stranger), u"Unknown"_s);
    EXPECT_EQ(inputs.color(stranger), OfficeColors::muted());
    EXPECT_EQ(inputs.activity(stranger), QString());
    EXPECT_EQ(rowLines(), (QStringList{u"Persona · Working"_s, u"Persona · Idle"_s, u"Subagent · Needs input"_s}));
    EXPECT_TRUE(shown(floor.agentList()));
    EXPECT_FALSE(shown(child<QWidget>("tessikFloorNoticeSlot")));

    // The office's own furnishing, normalised, before the style's.
    OfficeFurnishing furnishing = OfficeFurnishing::defaultFor(OfficeStyle::atelier);
    office.furnishing = furnishing;
    show(office);
    EXPECT_EQ(floor.floor()->inputs().furnishing, furnishing.normalized());
}

TEST_F(TessikOfficeFloorTest, AStaleOrTroubledWorkspaceStandsStillAsLastKnown)
{
    struct Case {
        const char* name;
        double age;
        std::optional<QString> issue;
    };
    const QList<Case> cases{
        {"90 seconds old", 90, std::nullopt},
        {"current, but the office has a problem", 0, u"Tessik is unreachable."_s},
        {"current, with an empty problem", 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Office office = team();
        clock.advance(c.age);
        show(office, c.issue);
        EXPECT_FALSE(floor.live());
        const FloorViewInputs& inputs = floor.floor()->inputs();
        EXPECT_FALSE(inputs.animated);
        EXPECT_FALSE(inputs.activityAvailable);
        for (const Desk& desk : inputs.agents) {
            EXPECT_EQ(inputs.status(desk), u"Unknown"_s);
            EXPECT_EQ(inputs.color(desk), OfficeColors::muted());
        }
        EXPECT_EQ(inputs.activity(inputs.agents[0]), u"Drafting the quarterly plan"_s);
        EXPECT_EQ(rowLines(),
                  (QStringList{u"Persona · Last known"_s, u"Persona · Last known"_s, u"Subagent · Last known"_s}));

        floor.toggle(inputs.agents[0].id);
        EXPECT_EQ(cardText("tessikAgentStatus"), u"Last known data · Refresh needed"_s);
        EXPECT_EQ(cardText("tessikAgentActivity"), u"Drafting the quarterly plan"_s);
        EXPECT_EQ(cardSessions(), QStringList{u"s-top"_s});
        auto* button = floor.agentCard()->findChild<OfficeQuietButton*>(u"tessikAgentSession"_s);
        EXPECT_EQ(button->findChild<QLabel*>(u"tessikAgentSessionDetail"_s)->text(), u"tessik-large · Last known"_s);
        floor.closeCard();
        clock.advance(-c.age);
    }
}

TEST_F(TessikOfficeFloorTest, RowsAndFiguresOpenAndCloseOneAgentsCard)
{
    show(team());
    const QList<Agent> agents = floor.agents();
    EXPECT_EQ(floor.agentCard(), nullptr);

    clickRow(0);
    EXPECT_EQ(floor.selected(), agents[0].desk.id);
    ASSERT_NE(floor.agentCard(), nullptr);
    EXPECT_EQ(floor.floor()->inputs().conversationAgentID, agents[0].desk.id);
    EXPECT_EQ(floor.floor()->inputs().selected, agents[0].desk.id);
    EXPECT_EQ(cardText("tessikAgentName"), u"Ada"_s);
    EXPECT_EQ(floor.agentList()->model()->data(floor.agentList()->model()->index(0, 0), Qt::UserRole + 4), true);

    // Another agent moves the card; the same one again closes it.
    ASSERT_TRUE(clickAgent(*floor.floor(), agents[2].desk.id));
    EXPECT_EQ(floor.selected(), agents[2].desk.id);
    EXPECT_EQ(cardText("tessikAgentName"), u"Market digest"_s);
    ASSERT_TRUE(clickAgent(*floor.floor(), agents[2].desk.id));
    EXPECT_FALSE(floor.selected().has_value());
    EXPECT_EQ(floor.floor()->inputs().conversation, nullptr);
    clickRow(1);
    EXPECT_EQ(floor.selected(), agents[1].desk.id);
    clickRow(1);
    EXPECT_FALSE(floor.selected().has_value());

    // The card's own close button.
    clickRow(1);
    auto* close = floor.agentCard()->findChild<QAbstractButton*>(u"tessikAgentCardClose"_s);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), u"Close agent details"_s);
    close->click();
    EXPECT_FALSE(floor.selected().has_value());
}

TEST_F(TessikOfficeFloorTest, ASelectionLastsAsLongAsItsAgent)
{
    Office office = team();
    show(office);
    const QUuid brook = floor.agents()[1].desk.id;
    floor.toggle(brook);

    // A later read that keeps Brook, renamed and moved, keeps the card open on Brook.
    clock.advance(30);
    TessikWorkspaceSnapshot& snapshot = *office.tessik->workspace;
    snapshot.fetchedAt = clock.date();
    snapshot.personas.swapItemsAt(0, 1);
    snapshot.personas[0].name = u"Brook Stone"_s;
    show(office);
    EXPECT_EQ(floor.selected(), brook);
    EXPECT_EQ(cardText("tessikAgentName"), u"Brook Stone"_s);

    // One that drops Brook closes it.
    snapshot.personas.removeFirst();
    show(office);
    EXPECT_FALSE(floor.selected().has_value());
    EXPECT_EQ(floor.floor()->inputs().conversation, nullptr);

    // An id of no agent opens nothing.
    floor.toggle(QUuid::createUuid());
    EXPECT_FALSE(floor.selected().has_value());
}

TEST_F(TessikOfficeFloorTest, TheCardDescribesTheAgentAndOpensUpToFourConversations)
{
    Office office = team();
    TessikWorkspaceSnapshot& snapshot = *office.tessik->workspace;
    snapshot.personas[1].modelIssue = u"The persona's default model is not available."_s;
    snapshot.sessions.clear();
    for (int i = 1; i <= 6; ++i) {
        TessikWorkspaceSession conversation =
            session(u"b-"_s + QString::number(i), u"Launch "_s + QString::number(i), u"p-brook"_s);
        if (i == 1) {
            conversation.awaitingInput = true;
            conversation.purpose = u"Plans launches"_s;
            conversation.model.reset();
        }
        snapshot.sessions.append(conversation);
    }
    show(office);
    QSignalSpy open(&floor, &TessikOfficeFloor::openSessionRequested);
    const Agent brook = floor.agents()[1];
    floor.toggle(brook.desk.id);

    EXPECT_EQ(cardText("tessikAgentKind"), u"Persona"_s);
    EXPECT_EQ(cardText("tessikAgentModel"), u"tessik-large"_s);
    EXPECT_EQ(cardText("tessikAgentModelSource"), u"Tessik default model"_s);
    EXPECT_EQ(cardText("tessikAgentModelIssue"), u"The persona's default model is not available."_s);
    EXPECT_EQ(cardText("tessikAgentStatus"), u"Needs input"_s);
    EXPECT_EQ(floor.agentCard()->findChild<QLabel*>(u"tessikAgentStatus"_s)->palette().color(QPalette::WindowText),
              OfficeColors::orange());
    EXPECT_EQ(cardText("tessikAgentManaged"), u"Managed in Tessik · Read-only in LNH"_s);
    // The description equals the activity: no separate role line.
    EXPECT_EQ(cardText("tessikAgentActivity"), u"Plans launches"_s);
    EXPECT_EQ(cardText("tessikAgentRole"), QString());

    EXPECT_EQ(cardSessions(), (QStringList{u"b-1"_s, u"b-2"_s, u"b-3"_s, u"b-4"_s}));
    const QList<OfficeQuietButton*> buttons = floor.agentCard()->findChildren<OfficeQuietButton*>(u"tessikAgentSession"_s);
    EXPECT_EQ(buttons[0]->findChild<QLabel*>(u"tessikAgentSessionDetail"_s)->text(), u"Model not reported · Needs input"_s);
    EXPECT_EQ(buttons[1]->findChild<QLabel*>(u"tessikAgentSessionDetail"_s)->text(), u"tessik-large · Idle"_s);
    buttons[2]->click();
    EXPECT_EQ(open.size(), 1);
    EXPECT_EQ(open.takeFirst().at(0).toString(), u"b-3"_s);

    // A read without one of them moves the next one up, on the card that stays open.
    Office thinned = office;
    thinned.tessik->workspace->sessions.removeAt(1);
    show(thinned);
    EXPECT_EQ(floor.selected(), brook.desk.id);
    EXPECT_EQ(cardSessions(), (QStringList{u"b-1"_s, u"b-3"_s, u"b-4"_s, u"b-5"_s}));

    // Ada's description differs from her activity, so it shows as her role.
    floor.toggle(floor.agents()[0].desk.id);
    EXPECT_EQ(cardText("tessikAgentRole"), u"Writes the weekly briefs"_s);
    EXPECT_EQ(cardText("tessikAgentModelIssue"), QString());
}

} // namespace
} // namespace lnh::test::tessikfloorview
