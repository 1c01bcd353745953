#include "base/FunctionRef.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamNetworkCard.h"
#include "cloud/views/CloudTeamSettingsState.h"
#include "fixtures/cloud/StandInConnection.h"
#include "model/Json.h"
#include "platform/InMemoryKeychain.h"
#include "screens/Screens.h"
#include "support/Tasks.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QTextCursor>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Server = test::StandInTeamServer;

const QUuid studioOffice(u"{6F1C2A40-0000-4000-8000-00000000A001}"_s);

// Ada, the owner of "Harbour Team", with three teammates and a viewer, in the Team network card of
// her local office "Studio".
class TeamNetworkScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setShared(keychain);
        ownerToken = server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        server.now = 1767225600;
        ada = server.members.first().id;
        bea = server.addMember(u"Bea Lindqvist"_s, u"admin"_s);
        cal = server.addMember(u"Cal"_s, u"member"_s);
        server.addMember(u"Vic"_s, u"viewer"_s);
    }
    void TearDown() override
    {
        frame.reset();
        server.release();
        Keychain::setShared(nullptr);
    }

    std::unique_ptr<CloudOfficeCenter> center(FunctionRef<void(CloudOfficePreferences&)> prepare)
    {
        CloudOfficePreferences preferences = test::signedInPreferences(server, ada);
        prepare(preferences);
        return test::signedInCenter(dir.path() + u"/state"_s, preferences, ownerToken);
    }

    // The card on the settings window's background, as the section shows it.
    CloudTeamNetworkCard& show(CloudOfficeCenter& center, int height)
    {
        frame = std::make_unique<QWidget>();
        frame->setPalette(office::darkPalette(frame->palette()));
        frame->setAutoFillBackground(true);
        QPalette background = frame->palette();
        background.setColor(QPalette::Window, OfficeColors::desk());
        frame->setPalette(background);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(24, 24, 24, 24);
        auto* card = new CloudTeamNetworkCard(center, state, studioOffice, u"Studio"_s);
        layout->addWidget(card);
        layout->addStretch(1);
        frame->resize(760, height);
        frame->show();
        screens::settle();
        return *card;
    }

    TeamOfficeDispatch handoff(const QString& id, const QString& recipientID, const QString& recipientName,
                               const QString& prompt, const QString& state)
    {
        TeamOfficeDispatch made;
        made.id = id;
        made.localOfficeID = studioOffice;
        made.localJobID = QUuid::createUuid();
        made.recipientID = recipientID;
        made.recipientName = recipientName;
        made.prompt = prompt;
        made.state = state;
        return made;
    }

    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    Server server;
    CloudTeamSettingsState state;
    QString ownerToken;
    QString ada, bea, cal;
    std::unique_ptr<QWidget> frame;
};

TEST_F(TeamNetworkScreens, TeamNetwork)
{
    server.mail.append({.id = u"mail-1"_s, .senderID = bea, .targetID = ada,
                        .prompt = u"Could your office check the tide table against the harbour log for March?"_s,
                        .created = 1767225500});
    server.mail.append({.id = u"mail-2"_s, .senderID = cal, .targetID = ada,
                        .prompt = u"Please proofread the visitor leaflet."_s, .created = 1767225400});
    server.mail.append({.id = u"mail-3"_s, .senderID = ada, .targetID = cal,
                        .prompt = u"Draft the notice for the quay closure."_s, .created = 1767225300});
    server.mail.append({.id = u"mail-4"_s, .senderID = bea, .targetID = ada,
                        .prompt = u"Summarise the budget meeting."_s, .state = u"done"_s,
                        .response = u"Three decisions: the crane is repaired first, the café lease is renewed, "
                                    "the survey waits for spring."_s,
                        .created = 1767225200});
    const auto owner = center([&](CloudOfficePreferences& preferences) {
        const QString studio = json::uuidText(studioOffice);
        preferences.automaticSenders.insert(studio, {bea});
        preferences.allowedTeamRecipients = QMap<QString, QStringList>{{studio, {bea}}};
        preferences.deliveredMail.insert(u"mail-2"_s, u"JOB"_s);
        TeamOfficeDispatch replied = handoff(u"h1"_s, bea, u"Bea Lindqvist"_s,
                                             u"Compare the two tide tables and say where they differ."_s, u"done"_s);
        replied.response = u"They differ on 4 and 18 March by up to 12 minutes."_s;
        replied.reportJobID = QUuid::createUuid();
        TeamOfficeDispatch failing = handoff(u"h2"_s, bea, u"Bea Lindqvist"_s,
                                             u"Collect the berth bookings for April from the harbour office, the marina and the two ferry "
                                             "operators, and list every berth that is booked twice, every booking "
                                             "without a paid deposit and every vessel longer than its berth. Mark "
                                             "the ones that concern the north quay, which closes on 14 April for "
                                             "the crane repair, and say which of them can move to the south quay "
                                             "without changing the booked dates. Keep the list short: one line per "
                                             "berth, the worst problem first, the owners' names left out, and the "
                                             "totals of each operator at the end, so that the harbour master can "
                                             "read it before the Monday meeting."_s,
                                             u"submitting"_s);
        failing.error = u"The team server could not be reached. It is tried again shortly."_s;
        TeamOfficeDispatch paused =
            handoff(u"h3"_s, cal, u"Cal"_s, u"Write up the safety walk of the north quay."_s, u"pending"_s);
        preferences.outgoingTeam = QList<TeamOfficeDispatch>{replied, failing, paused};
    });
    CloudTeamNetworkCard& card = show(*owner, 1280);
    card.setRecipient(bea);
    card.setMessage(u"Please check the crane schedule against the shipping list."_s);
    card.composer()->setFocus();
    card.composer()->moveCursor(QTextCursor::End);
    screens::save(*frame, u"cloud-team-network"_s);
}

TEST_F(TeamNetworkScreens, TeamNetworkQuiet)
{
    const auto owner = center([](CloudOfficePreferences&) {});
    show(*owner, 640);
    screens::save(*frame, u"cloud-team-network-quiet"_s);
}

} // namespace
} // namespace lnh
