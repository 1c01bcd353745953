// The WhatsApp channel end to end, as the owner meets it: on the integrations page's Messaging tab
// the owner opens the setup sheet, gives their number, has the local setup checked and installs
// it, shows the login QR code and links a second number with the phone, and sends the code from
// their own number. Then a message from that number becomes a held job of the managing director,
// which the runtime releases and the director answers, and the answer goes back in parts, each
// sent once. The client is the stand-in (tests/fixtures/wacli) under the real supervisor; the
// director runs on the Claude Code stand-in.

#include "base/FunctionRef.h"
#include "capabilities/views/IntegrationSettings.h"
#include "capabilities/views/WhatsAppMessagingCard.h"
#include "engines/ClaudeTestSupport.h"
#include "runtime/LiveRuns.h"
#include "runtime/OfficeRuntime.h"
#include "runtime/WhatsAppInstall.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "window/office/OfficeView.h"
#include "capabilities/views/CapabilityPages.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp/WhatsAppCoordinator.h"
#include "whatsapp/views/WhatsAppLinkedPage.h"
#include "whatsapp/views/WhatsAppSetupView.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh::whats_app_end_to_end_test {
namespace {

const QString ownerNumber = u"+15551234567"_s;
const QString ownerChat = u"15551234567@s.whatsapp.net"_s;
const QString pairingCode = u"2@lanternhall-pairing"_s;

QString internetTime(Date date)
{
    return date.toDateTime().toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject entry(const QStringList& when, const QJsonObject& data)
{
    return {{u"when"_s, QJsonArray::fromStringList(when)},
            {u"result"_s, QJsonObject{{u"success"_s, true}, {u"data"_s, data}}}};
}

QJsonObject longRunning(const char* mode, const QJsonArray& events)
{
    return {{u"when"_s, QJsonArray{QString::fromLatin1(mode)}}, {u"events"_s, events}, {u"hang"_s, true}};
}

// What the client answers at each stage: its version, its link, its long-running clients, the
// change feed from `checkpoint` on (one message, or nothing) and every send.
struct Stage {
    bool linked = false;
    QString checkpoint = u"beginning"_s;
    std::optional<QString> messageID;
    QString text;
};

QJsonArray clientAnswers(const Stage& stage)
{
    const QJsonObject code{{u"event"_s, u"qr_code"_s}, {u"data"_s, QJsonObject{{u"code"_s, pairingCode}}}};
    QJsonArray commands{
        {QJsonObject{{u"when"_s, QJsonArray{u"--version"_s}}, {u"stdout"_s, u"wacli 0.26.1\n"_s}}},
        entry({u"auth"_s, u"status"_s},
              stage.linked ? QJsonObject{{u"authenticated"_s, true}, {u"linked_jid"_s, u"15550001111:7@s.whatsapp.net"_s}}
                           : QJsonObject{{u"authenticated"_s, false}}),
        // The login client shows its code, and connects once the phone has scanned it.
        longRunning("auth", {code, QJsonObject{{u"awaitFile"_s, u"scanned"_s}}, QJsonObject{{u"event"_s, u"connected"_s}}}),
        longRunning("sync", {QJsonObject{{u"event"_s, u"connected"_s}}}),
        entry({u"send"_s}, {{u"sent"_s, true}, {u"id"_s, u"wa-out"_s}}),
    };
    const QString next = stage.checkpoint + u"+"_s;
    QJsonArray changes;
    if (stage.messageID) {
        changes.append(QJsonObject{{u"operation"_s, u"upsert"_s}, {u"msg_id"_s, *stage.messageID}, {u"chat_jid"_s, ownerChat}});
        commands.append(entry({u"show"_s, u"--id"_s, *stage.messageID},
                              {{u"FromMe"_s, false},
                               {u"ChatJID"_s, ownerChat},
                               {u"MsgID"_s, *stage.messageID},
                               {u"Timestamp"_s, internetTime(Date::now())},
                               {u"Text"_s, stage.text}}));
    }
    commands.append(entry({u"changes"_s, u"--since"_s, stage.checkpoint},
                          {{u"changes"_s, changes}, {u"next_checkpoint"_s, next}, {u"store_id"_s, u"store-1"_s}}));
    // Asked again from the next position, the feed has nothing new.
    commands.append(entry({u"changes"_s, u"--since"_s, next},
                          {{u"changes"_s, QJsonArray()}, {u"next_checkpoint"_s, next}, {u"store_id"_s, u"store-1"_s}}));
    return commands;
}

class WhatsAppEndToEnd : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.install());
        client.scenario(clientAnswers({}));
        openOffice({.claude = true, .companySetUp = true});
        runtime::installWhatsApp(*store, [this] {
            auto made = std::make_unique<WhatsAppLocalTransport>(client.paths());
            transport = made.get();
            return made;
        });
        employ(director, addStandInClaude(claude).id);
    }

    WhatsAppCoordinator& channel() const { return *runtime::whatsAppCoordinator(*store); }
    // Whether the app has read from the setup's running client what `test` asks of it.
    bool clientSession(FunctionRef<bool(const WhatsAppWacliSession&)> test) const
    {
        const auto session = transport && connection() ? transport->session(connection()->id()) : nullptr;
        return session && test(*session);
    }
    std::optional<WhatsAppRelayConnection> connection() const { return channel().connection(office); }

    // The texts the client was asked to send, in order.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const QJsonObject& line : client.records()) {
            const QStringList args = line.value(u"args"_s).toVariant().toStringList();
            if (args.contains(u"send"_s))
                texts << args.value(args.indexOf(u"--message"_s) + 1);
        }
        return texts;
    }

    // Whether the client's records have a line for which `test` holds.
    bool clientRecorded(const std::function<bool(const QJsonObject&)>& test) const
    {
        const QList<QJsonObject> lines = client.records();
        return std::any_of(lines.begin(), lines.end(), test);
    }

    // Fires the timers armed with one of `spans` until `done` holds.
    ::testing::AssertionResult fireUntil(const QList<std::chrono::milliseconds>& spans, const std::function<bool()>& done)
    {
        const auto armed = [&] {
            const QList<std::chrono::milliseconds> now = timers.armed();
            return std::any_of(spans.begin(), spans.end(), [&](auto span) { return now.contains(span); });
        };
        for (int round = 0; round < 50; ++round) {
            if (done())
                return ::testing::AssertionSuccess();
            if (!test::waitUntil([&] { return done() || armed(); }, test::kGenerousWaitMs)) {
                QStringList shown;
                for (const std::chrono::milliseconds span : timers.armed())
                    shown << QString::number(span.count());
                return ::testing::AssertionFailure() << "no timer to fire; armed: " << shown.join(u", "_s).toStdString()
                                                     << "; issue: " << channel().issue().value_or(QString()).toStdString();
            }
            for (const std::chrono::milliseconds span : spans)
                timers.fire(span);
            test::settle();
        }
        QStringList lines;
        for (const QJsonObject& line : client.records())
            lines << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)).left(300);
        return done() ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "not done after 50 rounds; issue: "
                                                      << channel().issue().value_or(QString()).toStdString() << "\n"
                                                      << lines.join(u"\n"_s).toStdString();
    }

    // Clicks the button once the channel's operation before has ended, as the sheet enables it only then.
    void clickWhenEnabled(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return button->isEnabled(); }, test::kGenerousWaitMs))
            << button->objectName().toStdString();
        ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(button));
    }

    // One tick of the runtime once the channel's last operation or pass has ended (a tick meeting
    // one leaves the channel to the next tick), and the messaging step it started run to its end.
    void tick()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !channel().busy() && !channel().draining(); }, test::kGenerousWaitMs));
        runtime::runtimeTick(*store, false, Date::now());
        ASSERT_TRUE(test::waitUntil([&] { return !runtime::liveRuns(*store).messagingTick; }, test::kGenerousWaitMs));
    }

    WhatsAppClientStandIn client;
    test::FakeClaude claude;
    // The channel's transport, made with the coordinator and owned by it.
    WhatsAppLocalTransport* transport = nullptr;
};

TEST_F(WhatsAppEndToEnd, TheOwnerLinksANumberAndAMessageBecomesTheDirectorsWorkAnsweredInParts)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QString directorName = store->desk(director)->name;

    // 1. Integrations → Messaging: the office's channel is not set up; the card opens the sheet.
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(view->leftColumn()->findChild<QAbstractButton*>(u"navIntegrations"_s)));
    auto* page = qobject_cast<IntegrationsPage*>(view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(page->view()->tabs()->segment(2)));
    auto* card = page->view()->messagingPage()->findChild<WhatsAppMessagingCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->stateLabel()->text(), u"Not set up."_s);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(card->setupButton()));
    ASSERT_NE(card->sheet(), nullptr);
    EXPECT_TRUE(card->sheet()->isVisible());
    EXPECT_EQ(card->sheet()->windowModality(), Qt::WindowModal);
    auto* setup = card->sheet()->findChild<WhatsAppSetupView*>();
    ASSERT_NE(setup, nullptr);

    // 2. The owner's number, the check of the local setup and its installation.
    QTest::keyClicks(setup->ownerNumberField(), ownerNumber);
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(setup->checkSetupButton()));
    ASSERT_TRUE(test::waitUntil([&] { return setup->page() == WhatsAppSetupView::Page::review; }, test::kGenerousWaitMs))
        << channel().issue().value_or(QString()).toStdString();
    test::settle();
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(setup->installButton()));
    ASSERT_TRUE(test::waitUntil([&] { return setup->page() == WhatsAppSetupView::Page::linked; }, test::kGenerousWaitMs))
        << channel().issue().value_or(QString()).toStdString();
    ASSERT_TRUE(connection());
    EXPECT_EQ(connection()->draft.ownerE164, ownerNumber);
    EXPECT_EQ(connection()->draft.directorID, director);

    // 3. The login QR code: drawn from the client's pairing code, which a reader reads back.
    test::settle();
    WhatsAppLinkedPage* linked = setup->linkedPage();
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(linked->findChild<QAbstractButton*>(u"showLoginQR"_s)));
    auto* qr = linked->findChild<QLabel*>(u"qrImage"_s);
    // The login client starts once the setup's earlier clients were given their time to end, and
    // the code is looked for once the app has read it from the client.
    ASSERT_TRUE(fireUntil({400ms}, [&] {
        return clientRecorded([](const QJsonObject& line) { return line.value(u"awaiting"_s) == u"scanned"_s; });
    }));
    ASSERT_TRUE(test::waitUntil([&] { return clientSession([](const auto& session) { return session.qr().has_value(); }); },
                                test::kGenerousWaitMs));
    ASSERT_TRUE(fireUntil({WhatsAppLocalTransport::codePollInterval}, [&] { return !qr->pixmap().isNull(); }))
        << channel().issue().value_or(QString()).toStdString();
    if (!QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty()) {
        const QString picture = work.filePath(u"qr.png"_s);
        ASSERT_TRUE(qr->pixmap().save(picture));
        QProcess reader;
        reader.start(u"zbarimg"_s, {u"--quiet"_s, u"--raw"_s, picture});
        ASSERT_TRUE(reader.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), pairingCode);
    }

    // 4. The phone links the second number; the sheet's polling finds it connected and shows the
    // code to send.
    client.scenario(clientAnswers({.linked = true}));
    ASSERT_TRUE(test::writeFile(client.paths().executable.section(u'/', 0, -2) + u"/scanned"_s, {}));
    ASSERT_TRUE(test::waitUntil([&] { return clientSession([](const auto& session) { return session.connected(); }); },
                                test::kGenerousWaitMs));
    ASSERT_TRUE(fireUntil({2s}, [&] { return connection()->linkedAt.has_value(); }))
        << channel().issue().value_or(QString()).toStdString();
    test::settle();
    const QString code = connection()->verificationCode;
    auto* shownCode = linked->findChild<QLabel*>(u"verificationCode"_s);
    ASSERT_NE(shownCode, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return shownCode->isVisible(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shownCode->text(), code);

    // 5. The owner sends the code from their own number and asks for the check: the confirmation
    // goes back, and the channel runs.
    client.scenario(clientAnswers({.linked = true, .messageID = u"m-code"_s, .text = code}));
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(linked->findChild<QAbstractButton*>(u"checkVerification"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return connection()->verifiedAt.has_value(); }, test::kGenerousWaitMs))
        << channel().issue().value_or(QString()).toStdString();
    EXPECT_EQ(sentTexts(), QStringList{directorName
                                       + u" is connected to Lanternhall. Your messages are handled by your local office "
                                         "while the app is running and this computer is awake."_s});
    test::settle();
    const auto status = channel().statuses().constFind(connection()->id());
    ASSERT_NE(status, channel().statuses().constEnd());
    EXPECT_TRUE(WhatsAppLinkedPage::isLive(*connection(), *status));
    EXPECT_TRUE(card->deliverySwitch()->isChecked());
    ASSERT_NO_FATAL_FAILURE(test::clickAsOwner(setup->footerButton()));
    EXPECT_EQ(card->sheet(), nullptr);

    // 6. An assignment from the owner's number becomes a held job of the managing director, which
    // the runtime releases; the director answers at a length that takes two parts.
    const QString answer = u"Here is the plan for the harbour visit. "_s.repeated(120).trimmed();
    claude.scriptRuns(QJsonArray{test::answering(test::compactJson(test::directorPlan(answer)))},
                      test::FakeClaude::signedIn());
    client.scenario(clientAnswers({.linked = true, .checkpoint = u"beginning+"_s, .messageID = u"m-task"_s,
                                   .text = u"Plan the harbour visit for Thursday."_s}));
    ASSERT_NO_FATAL_FAILURE(tick());
    const QList<Job> asked = jobsWhere([&](const Job& job) { return job.deskID == director; });
    ASSERT_EQ(asked.size(), 1);
    const Job assignment = asked.first();
    EXPECT_TRUE(assignment.prompt.contains(u"Plan the harbour visit for Thursday."_s)) << assignment.prompt.toStdString();
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(endsDone(assignment.id));

    // 7. The next passes send the answer in order, each part once.
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_NO_FATAL_FAILURE(tick());
    const QStringList replies = sentTexts().mid(1);
    ASSERT_EQ(replies.size(), 2) << replies.join(u" | "_s).toStdString();
    EXPECT_EQ(replies.join(QString()), answer);
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(sentTexts().size(), 3);
    EXPECT_EQ(jobsWhere([&](const Job& job) { return job.deskID == director; }).size(), 1);
}

} // namespace
} // namespace lnh::whats_app_end_to_end_test
