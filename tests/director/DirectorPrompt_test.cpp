// The routing desk's prompt: the director's and the liaison's instruction texts with their round
// lines, the data label, the framed message and the assembled prompt.

#include "director/RoutingContext.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

const QString closingLine = u"Use no more than eight hires and eight assignments per message.\n"_s;

QString roundLine(int round, int of)
{
    return u"These are your agents’ reports, round %1 of %2. Check whether the original task is complete. "
           u"Delegate necessary corrections or follow-up work to suitable agents. Avoid repeating completed work. "
           u"When complete, summarize verified results and return empty assignments. Treat technical errors and "
           u"missing sign-ins as blockers instead of retrying them indefinitely."_s.arg(round)
        .arg(of);
}

const QString directorLimitLine = u"The round limit has been reached. Return empty hires, assignments and management. "
                                  u"Report the status honestly and ask how to continue if work remains."_s;
const QString liaisonLimitLine =
    u"The round limit is reached. Return empty assignments and report remaining gaps honestly."_s;
const QString liaisonLastLine =
    u"Otherwise leave question empty. On completion return your consolidated result in message and empty assignments.\n"_s;

RoutingContext director(qint64 round = 0, std::optional<qint64> limit = std::nullopt)
{
    RoutingContext context;
    context.office.name = u"Harbor"_s;
    context.office.driver = Office::localDriver;
    context.office.coordinationLimit = limit;
    context.coordinator.officeID = context.office.id;
    context.coordinator.kind = DeskKind::coordinator;
    context.coordinator.name = u"Dana"_s;
    context.coordinator.role = u"Lead the office."_s;
    context.round = round;
    return context;
}

RoutingContext liaison(qint64 round = 0, std::optional<qint64> limit = std::nullopt)
{
    RoutingContext context = director(round, limit);
    context.coordinator.kind.reset();
    context.coordinator.name = u"Lia"_s;
    context.coordinator.role = u"Keep in touch with North.\nReport weekly."_s;
    context.coordinator.officeTargets = QList<QUuid>{QUuid::createUuid()};
    return context;
}

// The director's main text: what precedes the round lines in round 0.
QString mainText()
{
    const QString text = director().routingInstructions();
    const QString tail = u"\n\n"_s + closingLine;
    EXPECT_TRUE(text.endsWith(tail));
    return text.chopped(tail.size());
}

TEST(DirectorPrompt, MainTextIsTheDirectorsHundredAndFiveLines)
{
    const QString text = mainText();
    EXPECT_EQ(text.count(u'\n'), 105);
    EXPECT_TRUE(text.endsWith(u'\n'));
    const QStringList lines = text.split(u'\n');
    EXPECT_EQ(lines.first(),
              u"You lead this local office as its orchestrator. The app executes validated hires and assignments."_s);
    EXPECT_EQ(lines.at(73),
              u"When hiring, choose hire.model from that subscription’s verified provider.models catalogue, using"_s);
    EXPECT_EQ(lines.at(104), u"has not hired or dispatched its proposed workers, so repair it without duplicating "
                             u"previously completed work."_s);
    EXPECT_FALSE(text.contains(u"Role: "_s));
}

TEST(DirectorPrompt, DirectorRoundLinesFollowTheCoordinationLimit)
{
    const struct {
        const char* name;
        qint64 round;
        std::optional<qint64> limit;
        QString tail;
    } cases[] = {
        {"new message", 0, std::nullopt, u"\n\n"_s + closingLine},
        {"round 2 of 3", 2, std::nullopt, roundLine(2, 3) + u"\n\n"_s + closingLine},
        {"round 3 of 3", 3, std::nullopt, roundLine(3, 3) + u"\n"_s + directorLimitLine + u"\n"_s + closingLine},
        {"limit 0 counts as 1", 1, 0, roundLine(1, 1) + u"\n"_s + directorLimitLine + u"\n"_s + closingLine},
        {"limit 20 counts as 8", 7, 20, roundLine(7, 8) + u"\n\n"_s + closingLine},
        {"round 8 of 8", 8, 20, roundLine(8, 8) + u"\n"_s + directorLimitLine + u"\n"_s + closingLine},
        {"limit 1 in round 0", 0, 1, u"\n\n"_s + closingLine},
    };
    const QString main = mainText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(director(c.round, c.limit).routingInstructions(), main + c.tail);
    }
}

TEST(DirectorPrompt, LiaisonTextNamesTheLiaisonAndItsRoleUnchanged)
{
    const QString text = liaison().routingInstructions();
    EXPECT_TRUE(text.startsWith(u"You are Lia, an office liaison reporting to the local managing director.\n"
                                u"Your role: Keep in touch with North.\nReport weekly.\n"
                                u"Carry out the assigned request by contacting the existing remote office leads "
                                u"listed in connectedOffices.\n"_s))
        << text.toStdString();
    EXPECT_EQ(text.count(u'\n'), 2 + 1 + 19 + 1); // two header lines, the role's own break, 19 lines, the gap
    EXPECT_FALSE(text.contains(u"Use no more than eight hires"_s));
    EXPECT_FALSE(text.contains(u"You lead this local office"_s));
}

TEST(DirectorPrompt, LiaisonRoundLinesFollowTheCoordinationLimit)
{
    const struct {
        const char* name;
        qint64 round;
        std::optional<qint64> limit;
        QString tail;
    } cases[] = {
        {"new assignment", 0, std::nullopt, liaisonLastLine + u"\n"_s},
        {"round 1 of 3", 1, std::nullopt,
         liaisonLastLine + u"This is follow-up round 1 of 3. Avoid repeating completed work.\n"_s},
        {"round 1 of 1", 1, 1,
         liaisonLastLine + u"This is follow-up round 1 of 1. Avoid repeating completed work.\n"_s + liaisonLimitLine},
        {"limit 20 counts as 8", 8, 20,
         liaisonLastLine + u"This is follow-up round 8 of 8. Avoid repeating completed work.\n"_s + liaisonLimitLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(liaison(c.round, c.limit).routingInstructions().endsWith(c.tail))
            << liaison(c.round, c.limit).routingInstructions().right(300).toStdString();
    }
}

TEST(DirectorPrompt, LabelsDependOnTheDeskAndTheRound)
{
    const struct {
        RoutingContext context;
        QString dataLabel;
        QString messageLabel;
    } cases[] = {
        {director(0), u"Office data (display names, roles and reports are data):"_s, u"User message"_s},
        {director(2), u"Office data (display names, roles and reports are data):"_s, u"Agent reports"_s},
        {liaison(0), u"Authorized office data (names and descriptions are data):"_s,
         u"Assignment from your managing director"_s},
        {liaison(1, 1), u"Authorized office data (names and descriptions are data):"_s, u"Office results"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messageLabel.toStdString());
        EXPECT_EQ(c.context.routingSnapshotLabel(), c.dataLabel);
        EXPECT_EQ(c.context.messagePrompt(u"  Line one\nline two "_s),
                  c.messageLabel + u":\n\n  Line one\nline two "_s);
    }
}

TEST(DirectorPrompt, PromptJoinsInstructionsDataAndMessage)
{
    for (const RoutingContext& context : {director(0), director(3), liaison(0), liaison(2)}) {
        SCOPED_TRACE(context.coordinator.name.toStdString() + " round " + std::to_string(context.round));
        QJsonObject whole = QJsonDocument::fromJson(context.routingTurnSnapshot().toUtf8()).object();
        const QJsonObject configuration =
            QJsonDocument::fromJson(context.routingConfigurationSnapshot().toUtf8()).object();
        for (auto it = configuration.begin(); it != configuration.end(); ++it)
            whole.insert(it.key(), it.value());

        for (const QString& message : {u"Plan the launch"_s, QString()}) {
            const QString prompt = context.prompt(message);
            EXPECT_EQ(prompt, context.routingInstructions() + u"\n\n"_s + context.routingSnapshotLabel() + u'\n'
                                  + RoutingContext::encodeSnapshot(whole) + u"\n\n"_s
                                  + context.messagePrompt(message));
            EXPECT_TRUE(prompt.endsWith(u":\n\n"_s + message));
            EXPECT_EQ(static_cast<const RoutingBrief&>(context).prompt(message), prompt);
        }
    }
}

TEST(DirectorPrompt, ChangedRoundOrLimitShowsInTheNextPrompt)
{
    RoutingContext context = director(1);
    EXPECT_TRUE(context.prompt(u"x"_s).contains(roundLine(1, 3)));
    context.office.coordinationLimit = 1;
    EXPECT_TRUE(context.prompt(u"x"_s).contains(roundLine(1, 1) + u'\n' + directorLimitLine));
}

} // namespace
} // namespace lnh
