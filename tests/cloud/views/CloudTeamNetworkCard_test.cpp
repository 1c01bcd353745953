#include "cloud/views/CloudTeamNetworkCard.h"

#include "base/FunctionRef.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsState.h"
#include "cloud/views/DraftLimitCases.h"
#include "fixtures/cloud/StandInConnection.h"
#include "model/Json.h"
#include "platform/InMemoryKeychain.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/Tasks.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;
using test::finish;
using test::waitUntil;

const QUuid localOffice(u"{6F1C2A40-0000-4000-8000-00000000A001}"_s);
const QUuid otherOffice(u"{6F1C2A40-0000-4000-8000-00000000B002}"_s);

QString labelText(const QWidget* row, const QString& name)
{
    const auto* label = row->findChild<QLabel*>(name);
    return label && !label->isHidden() ? label->text() : QString();
}

bool shows(const QWidget* row, const QString& name)
{
    const auto* widget = row->findChild<QWidget*>(name);
    return widget && !widget->isHidden();
}

TeamOfficeDispatch handoff(const QString& id, const QUuid& office, const QString& recipientID,
                           const QString& state = u"pending"_s)
{
    TeamOfficeDispatch handoff;
    handoff.id = id;
    handoff.localOfficeID = office;
    handoff.localJobID = QUuid::createUuid();
    handoff.recipientID = recipientID;
    handoff.recipientName = u"Bea"_s;
    handoff.prompt = u"Prompt of "_s + id;
    handoff.state = state;
    return handoff;
}

// A gate a sender waits at until the test opens it.
class Gate : public QObject {
public:
    void open() { setObjectName(u"open"_s); }
};

class TeamNetworkCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        me = server.members.first().id;
        bea = server.addMember(u"Bea"_s, u"admin"_s);
        cal = server.addMember(u"Cal"_s, u"member"_s);
        dee = server.addMember(u"Dee"_s, u"viewer"_s);
        eve = server.addMember(u"Eve"_s, u"member"_s);
        server.members.last().revoked = 1767225000;
        fay = server.addMember(u"Fay"_s, u"owner"_s);
    }
    void TearDown() override
    {
        server.release();
        Keychain::setShared(nullptr);
    }

    QString root() const { return dir.path() + u"/state"_s; }

    // A centre signed in as the owner Ada with `prepare` applied to its saved connection, the team
    // read once.
    std::unique_ptr<CloudOfficeCenter> connectedCenter(FunctionRef<void(CloudOfficePreferences&)> prepare = {})
    {
        CloudOfficePreferences preferences = test::signedInPreferences(server, me);
        if (prepare)
            prepare(preferences);
        return test::signedInCenter(root(), preferences, ownerToken);
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    CloudTeamSettingsState state;
    QString ownerToken;
    QString me, bea, cal, dee, eve, fay;
};

TEST_F(TeamNetworkCard, TeammatesAreTheActiveMembersWhoMayWork)
{
    const auto center = connectedCenter();
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);

    QStringList names;
    for (const CloudTeamMember& member : card.teammates())
        names.append(member.name);
    EXPECT_EQ(names, (QStringList{u"Bea"_s, u"Cal"_s, u"Fay"_s})) << "no viewer, no revoked member, never me";

    const QList<OfficeSelectOption> options = card.recipientSelect()->options();
    ASSERT_EQ(options.size(), 4);
    EXPECT_EQ(options[0].value.toString(), QString());
    EXPECT_EQ(options[0].title, u"Choose a teammate"_s);
    EXPECT_EQ(options[1].value.toString(), bea);
    EXPECT_EQ(options[3].title, u"Fay"_s);
    EXPECT_EQ(card.card()->title(), u"Team network"_s);

    QStringList automatic, outbound;
    for (QCheckBox* control : card.automaticSwitches())
        automatic.append(control->text());
    for (QCheckBox* control : card.outboundSwitches())
        outbound.append(control->text());
    EXPECT_EQ(automatic, (QStringList{u"Automatically deliver Bea’s requests to Studio"_s,
                                      u"Automatically deliver Cal’s requests to Studio"_s,
                                      u"Automatically deliver Fay’s requests to Studio"_s}));
    EXPECT_EQ(outbound, (QStringList{u"Allow Studio to hand off to Bea"_s, u"Allow Studio to hand off to Cal"_s,
                                     u"Allow Studio to hand off to Fay"_s}));

    // A teammate who becomes a viewer leaves the select and both switch lists with the next read.
    server.members[2].role = u"viewer"_s;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    EXPECT_EQ(card.recipientSelect()->options().size(), 3);
    EXPECT_EQ(card.automaticSwitches().size(), 2);
    EXPECT_EQ(card.outboundSwitches().size(), 2);
}

TEST_F(TeamNetworkCard, ADraftIsSendableUpToItsByteLimit)
{
    const auto center = connectedCenter();
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);
    int sends = 0;
    card.setMailSender([&](QString, QString, QString) -> QCoro::Task<void> {
        ++sends;
        co_return;
    });

    card.setMessage(u"Review the draft"_s);
    EXPECT_FALSE(card.canSendHandoff()) << "no recipient chosen";
    card.setRecipient(cal);

    for (const test::DraftCase& c : test::draftsAroundTheByteLimit(u"Review the draft"_s)) {
        SCOPED_TRACE(c.what);
        card.setMessage(c.text);
        EXPECT_EQ(card.canSendHandoff(), c.sendable);
        EXPECT_EQ(card.sendButton()->isEnabled(), c.sendable);
        EXPECT_EQ(card.composer()->canSend(), c.sendable);
    }

    // Enter sends only what may be sent.
    card.setMessage(QString(40'001, u'a'));
    card.composer()->setFocus();
    QTest::keyClick(card.composer(), Qt::Key_Return);
    card.sendHandoff();
    EXPECT_EQ(sends, 0);

    // "Choose a teammate" stands for no recipient.
    card.setMessage(u"Review the draft"_s);
    Q_EMIT card.recipientSelect()->chosen(QString());
    EXPECT_EQ(card.recipient(), QString());
    EXPECT_FALSE(card.canSendHandoff());
    EXPECT_FALSE(card.sendButton()->isEnabled());

    // Another action of the section running holds the send back.
    card.setRecipient(cal);
    EXPECT_TRUE(card.sendButton()->isEnabled());
    state.setOperation(true);
    EXPECT_FALSE(card.canSendHandoff());
    EXPECT_FALSE(card.sendButton()->isEnabled());
    card.sendHandoff();
    EXPECT_EQ(sends, 0);
    state.setOperation(false);
    EXPECT_TRUE(card.sendButton()->isEnabled());
    QTest::keyClick(card.composer(), Qt::Key_Return);
    EXPECT_EQ(sends, 1);
}

TEST_F(TeamNetworkCard, SendingIsSingleFlightAndKeepsTextTypedMeanwhile)
{
    const auto center = connectedCenter();
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);
    struct Sent {
        QString targetID, prompt, requestID;
    };
    QList<Sent> sent;
    Gate gate;
    std::optional<QString> refusal;
    card.setMailSender([&](QString targetID, QString prompt, QString requestID) -> QCoro::Task<void> {
        sent.append({targetID, prompt, requestID});
        if (gate.objectName().isEmpty())
            co_await qCoro(&gate, &QObject::objectNameChanged);
        if (refusal)
            throw CloudOfficeFailure::invalid(*refusal);
    });
    state.setIssue(u"An earlier problem."_s);
    card.setRecipient(bea);
    card.setMessage(u"  Check the figures \n"_s);

    card.sendHandoff();
    EXPECT_TRUE(state.operation());
    EXPECT_FALSE(state.issue().has_value()) << "a send starts without the last problem";
    EXPECT_FALSE(card.sendButton()->isEnabled());
    card.sendHandoff();
    QTest::keyClick(card.composer(), Qt::Key_Return);
    card.setMessage(u"And the totals"_s);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !state.operation(); }));

    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].targetID, bea);
    EXPECT_EQ(sent[0].prompt, u"  Check the figures \n"_s) << "sent as typed";
    EXPECT_FALSE(QUuid(sent[0].requestID).isNull());
    EXPECT_EQ(sent[0].requestID, sent[0].requestID.toUpper());
    EXPECT_EQ(sent[0].requestID.size(), 36);
    EXPECT_EQ(card.message(), u"And the totals"_s);
    EXPECT_EQ(card.composer()->toPlainText(), u"And the totals"_s);
    EXPECT_EQ(card.recipient(), bea);
    EXPECT_FALSE(state.issue().has_value());

    // An unedited draft is emptied; each send has a request id of its own.
    card.sendHandoff();
    ASSERT_TRUE(waitUntil([&] { return !state.operation(); }));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_NE(sent[1].requestID, sent[0].requestID);
    EXPECT_EQ(card.message(), QString());
    EXPECT_EQ(card.composer()->toPlainText(), QString());
    EXPECT_EQ(card.recipient(), bea);

    // A refused send keeps the draft and shows why.
    refusal = u"No such teammate."_s;
    card.setMessage(u"Once more"_s);
    card.sendHandoff();
    ASSERT_TRUE(waitUntil([&] { return !state.operation(); }));
    EXPECT_EQ(state.issue(), u"No such teammate."_s);
    EXPECT_EQ(card.message(), u"Once more"_s);
}

TEST_F(TeamNetworkCard, SwitchesWriteTheCentresGrantsForThisOffice)
{
    const auto center = connectedCenter([&](CloudOfficePreferences& preferences) {
        preferences.automaticSenders.insert(json::uuidText(otherOffice), {cal});
    });
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);
    const QString office = json::uuidText(localOffice);
    EXPECT_FALSE(card.automaticSwitches()[1]->isChecked()) << "another office's grant";
    for (QCheckBox* control : card.outboundSwitches())
        EXPECT_FALSE(control->isChecked()) << "off by default";

    state.setIssue(u"An earlier problem."_s);
    card.automaticSwitches()[1]->click();
    EXPECT_EQ(center->preferences().automaticSenders.value(office), QStringList{cal});
    EXPECT_EQ(center->preferences().automaticSenders.value(json::uuidText(otherOffice)), QStringList{cal});
    EXPECT_TRUE(card.automaticSwitches()[1]->isChecked());
    EXPECT_FALSE(state.issue().has_value());

    card.outboundSwitches()[0]->click();
    card.outboundSwitches()[2]->click();
    ASSERT_TRUE(center->preferences().allowedTeamRecipients.has_value());
    EXPECT_EQ(center->preferences().allowedTeamRecipients->value(office).size(), 2);
    EXPECT_TRUE(center->preferences().allowedTeamRecipients->value(office).contains(fay));
    card.outboundSwitches()[0]->click();
    EXPECT_EQ(center->preferences().allowedTeamRecipients->value(office), QStringList{fay});
    EXPECT_FALSE(card.outboundSwitches()[0]->isChecked());

    // Saved, so a new centre reads them back.
    CloudOfficeCenter reread(root());
    EXPECT_EQ(reread.preferences().automaticSenders.value(office), QStringList{cal});
    EXPECT_EQ(reread.preferences().allowedTeamRecipients->value(office), QStringList{fay});

    // The centre's refusals become the section's issue: a member it does not show, or myself.
    const QList<std::pair<std::function<void()>, QString>> refused{
        {[&] { card.setAutomaticDelivery(u"member-gone"_s, true); }, CloudGrants::memberUnavailable},
        {[&] { card.setOutboundAllowed(u"member-gone"_s, true); }, CloudGrants::teammateUnavailable},
        {[&] { card.setOutboundAllowed(me, true); }, CloudGrants::teammateUnavailable},
    };
    for (const auto& [change, issue] : refused) {
        SCOPED_TRACE(issue.toStdString());
        state.setIssue(std::nullopt);
        change();
        EXPECT_EQ(state.issue(), issue);
    }

    // A change that could not be saved leaves the switch showing what is stored: a file stands
    // where the connection's folder was.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    test::writeFile(root(), "not a folder");
    card.automaticSwitches()[0]->click();
    EXPECT_EQ(state.issue(), CloudOfficeCenter::notSaved);
    EXPECT_FALSE(card.automaticSwitches()[0]->isChecked());
    state.setIssue(std::nullopt);
    card.outboundSwitches()[1]->click();
    EXPECT_EQ(state.issue(), CloudOfficeCenter::notSaved);
    EXPECT_FALSE(card.outboundSwitches()[1]->isChecked());
    EXPECT_EQ(center->preferences().automaticSenders.value(office), QStringList{cal});
    EXPECT_EQ(center->preferences().allowedTeamRecipients->value(office), QStringList{fay});
}

TEST_F(TeamNetworkCard, OutgoingHandoffsAreTheLastTwentyOfThisOffice)
{
    const auto center = connectedCenter([&](CloudOfficePreferences& preferences) {
        QList<TeamOfficeDispatch> outgoing;
        for (int i = 0; i < 25; ++i) {
            outgoing.append(handoff(u"h%1"_s.arg(i), localOffice, bea));
            if (i % 5 == 0)
                outgoing.append(handoff(u"other%1"_s.arg(i), otherOffice, bea));
        }
        // The last four show each look of a row.
        TeamOfficeDispatch& replied = outgoing[outgoing.size() - 4];
        replied.state = u"done"_s;
        replied.response = u"Figures checked."_s;
        replied.reportJobID = QUuid::createUuid();
        TeamOfficeDispatch& failed = outgoing[outgoing.size() - 3];
        failed.state = u"submitting"_s;
        failed.error = u"The team server could not be reached."_s;
        TeamOfficeDispatch& paused = outgoing[outgoing.size() - 2];
        paused.recipientID = cal;
        paused.recipientName = u"Cal"_s;
        outgoing.last().recipientID = fay;
        outgoing.last().recipientName = u"Fay"_s;
        preferences.outgoingTeam = outgoing;
        preferences.allowedTeamRecipients = QMap<QString, QStringList>{{json::uuidText(localOffice), {bea, fay}},
                                                                       {json::uuidText(otherOffice), {cal}}};
    });
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);

    QStringList ids;
    for (const TeamOfficeDispatch& shown : card.outgoingHandoffs())
        ids.append(shown.id);
    QStringList expected;
    for (int i = 5; i < 25; ++i)
        expected.append(u"h%1"_s.arg(i));
    EXPECT_EQ(ids, expected);

    const QList<QWidget*> rows = card.handoffRows();
    ASSERT_EQ(rows.size(), 20);
    struct Case {
        qsizetype row;
        QString recipient, state, response, error;
        bool paused;
    };
    const QList<Case> cases{
        {0, u"Director → Bea"_s, u"Pending"_s, {}, {}, false},
        {16, u"Director → Bea"_s, u"Reply sent to director"_s, u"Figures checked."_s, {}, false},
        {17, u"Director → Bea"_s, u"Submitting"_s, {}, u"The team server could not be reached."_s, false},
        {18, u"Director → Cal"_s, u"Pending"_s, {}, {}, true},
        {19, u"Director → Fay"_s, u"Pending"_s, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QWidget* row = rows[c.row];
        EXPECT_EQ(labelText(row, u"teamHandoffRecipient"_s), c.recipient);
        EXPECT_EQ(labelText(row, u"teamHandoffState"_s), c.state);
        EXPECT_EQ(labelText(row, u"teamHandoffPrompt"_s), u"Prompt of h%1"_s.arg(c.row + 5));
        EXPECT_EQ(labelText(row, u"teamHandoffResponse"_s), c.response);
        EXPECT_EQ(labelText(row, u"teamHandoffError"_s), c.error);
        EXPECT_EQ(shows(row, u"teamHandoffPaused"_s), c.paused);
    }

    // Withdrawing the permission pauses the handoffs still waiting, never one already answered.
    card.outboundSwitches()[0]->click();
    EXPECT_TRUE(shows(rows[0], u"teamHandoffPaused"_s));
    EXPECT_EQ(labelText(rows[0], u"teamHandoffPaused"_s), u"Paused because outbound permission was removed."_s);
    EXPECT_FALSE(shows(rows[16], u"teamHandoffPaused"_s));
}

TEST_F(TeamNetworkCard, TeamMailListsTheFirstThirtyAndDeliversByHand)
{
    for (int i = 0; i < 32; ++i) {
        const bool incoming = i % 2 == 0;
        server.mail.append({.id = u"mail-%1"_s.arg(i, 2, 10, QLatin1Char('0')), .senderID = incoming ? bea : me,
                            .targetID = incoming ? me : bea, .prompt = u"Mail %1"_s.arg(i),
                            .state = i < 4 ? u"pending"_s : u"done"_s, .response = i >= 4 ? u"Done it."_s : QString()});
    }
    // Mail between others is not this member's to see.
    server.mail.append({.id = u"mail-others"_s, .senderID = bea, .targetID = cal, .prompt = u"Not mine"_s});
    const auto center = connectedCenter(
        [](CloudOfficePreferences& preferences) { preferences.deliveredMail.insert(u"mail-02"_s, u"JOB"_s); });
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);

    const QList<QWidget*> rows = card.mailRows();
    ASSERT_EQ(rows.size(), 30);
    EXPECT_EQ(labelText(rows.first(), u"teamMailPrompt"_s), u"Mail 0"_s);
    EXPECT_EQ(labelText(rows.last(), u"teamMailPrompt"_s), u"Mail 29"_s);

    struct Case {
        qsizetype row;
        QString heading;
        bool button, delivered;
        QString state, response;
    };
    const QList<Case> cases{
        {0, u"Incoming handoff"_s, true, false, {}, {}},
        {1, u"Sent handoff"_s, false, false, u"Pending"_s, {}},
        {2, u"Incoming handoff"_s, false, true, {}, {}},
        {4, u"Incoming handoff"_s, false, false, u"Done"_s, u"Done it."_s},
        {5, u"Sent handoff"_s, false, false, u"Done"_s, u"Done it."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QWidget* row = rows[c.row];
        EXPECT_EQ(labelText(row, u"teamMailHeading"_s), c.heading);
        EXPECT_EQ(shows(row, u"teamMailDeliver"_s), c.button);
        EXPECT_EQ(shows(row, u"teamMailDelivered"_s), c.delivered);
        EXPECT_EQ(labelText(row, u"teamMailState"_s), c.state);
        EXPECT_EQ(labelText(row, u"teamMailResponse"_s), c.response);
    }
    EXPECT_EQ(labelText(rows[2], u"teamMailDeliveredText"_s),
              u"Delivered to the local director. The result returns here when finished."_s);

    // Without a local delivery the centre refuses, and the section shows it.
    state.setIssue(u"An earlier problem."_s);
    rows[0]->findChild<OfficeQuietButton*>(u"teamMailDeliver"_s)->click();
    EXPECT_EQ(state.issue(), CloudTeamMailbox::deliveryUnavailable);
    EXPECT_TRUE(shows(rows[0], u"teamMailDeliver"_s));

    // A new read changes the rows in place.
    server.mailItem(u"mail-00"_s)->state = u"done"_s;
    server.mailItem(u"mail-00"_s)->response = u"Answered."_s;
    ASSERT_TRUE(finish(center->refresh()).value.value_or(false));
    ASSERT_EQ(card.mailRows().first(), rows.first());
    EXPECT_FALSE(shows(rows[0], u"teamMailDeliver"_s));
    EXPECT_EQ(labelText(rows[0], u"teamMailState"_s), u"Done"_s);
    EXPECT_EQ(labelText(rows[0], u"teamMailResponse"_s), u"Answered."_s);
}

TEST_F(TeamNetworkCard, LongPromptsAreCutAfterTheirLines)
{
    const QString paragraph = u"Collect the berth bookings for April and list every berth that is booked twice. "_s.repeated(12);
    server.mail.append({.id = u"mail-long"_s, .senderID = bea, .targetID = me,
                        .prompt = u"First line\nSecond line\n"_s + paragraph});
    const auto center = connectedCenter([&](CloudOfficePreferences& preferences) {
        TeamOfficeDispatch long_ = handoff(u"h-long"_s, localOffice, bea);
        long_.prompt = paragraph;
        preferences.outgoingTeam = QList<TeamOfficeDispatch>{long_};
    });
    CloudTeamNetworkCard card(*center, state, localOffice, u"Studio"_s);
    card.resize(600, 1600);
    card.show();

    struct Case {
        const char* what;
        QWidget* row;
        QString name;
        int lines;
        QString start;
    };
    const QList<Case> cases{
        {"outgoing handoff", card.handoffRows().first(), u"teamHandoffPrompt"_s, 5, u"Collect the berth"_s},
        {"team mail", card.mailRows().first(), u"teamMailPrompt"_s, 8, u"First line\nSecond line\nCollect"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* label = c.row->findChild<QLabel*>(c.name);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(waitUntil([&] { return label->text().endsWith(u"…"_s); })) << label->text().toStdString();
        EXPECT_EQ(label->text().count(u'\n') + 1, c.lines);
        EXPECT_TRUE(label->text().startsWith(c.start)) << label->text().toStdString();
        // No line is broken again by the label itself.
        EXPECT_LE(label->heightForWidth(label->width()), c.lines * label->fontMetrics().lineSpacing() + 4);
    }
}

} // namespace
} // namespace lnh
