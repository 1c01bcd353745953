#include "whatsapp/views/WhatsAppSetupView.h"

#include "platform/BootTimer.h"
#include "support/Printers.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "whatsapp/FakeWhatsAppSides.h"
#include "whatsapp/views/WhatsAppLinkedPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh::whats_app_setup_view_test {

namespace {

using Probe = WhatsAppCoordinatorProbe;
using Step = WhatsAppLinkedPage::Step;

const QUuid officeID{u"1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"_s};
const QUuid directorID{u"7f3e2d1c-0b9a-4876-9543-210fedcba987"_s};
const QString relayID = u"lnh-1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"_s;

// A QR code as the transport hands it over: a real PNG picture under `key`.
WhatsAppLoginQR qrCode(const QString& key)
{
    QImage picture(29, 29, QImage::Format_Mono);
    picture.fill(1);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x)
            if ((x * 7 + y * 3) % 5 == 0)
                picture.setPixel(x, y, 0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return WhatsAppLoginQR::make(key, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()), Date{1});
}

// A QR code whose bytes begin like a PNG file but make no picture.
WhatsAppLoginQR brokenQRCode()
{
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A") + QByteArray(40, 'q');
    return WhatsAppLoginQR::make(u"broken"_s, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()),
                                 Date{1});
}

WhatsAppRelayConnection savedConnection()
{
    WhatsAppRelayConnection connection;
    connection.draft = WhatsAppSetupDraft::local(officeID, directorID, u"Mara"_s, QUuid::createUuid(), u"+491701234567"_s);
    connection.installedVersion = u"1.0.0"_s;
    connection.verificationCode = u"LNH-CONNECT-0A1B2C3D"_s;
    return connection;
}

WhatsAppRelayStatus linkedStatus(bool connected = true)
{
    WhatsAppRelayStatus status;
    status.version = u"1.0.0"_s;
    status.linked = true;
    status.connected = connected;
    status.accountID = savedConnection().draft.accountID;
    status.checkedAt = Date::now();
    return status;
}

class WhatsAppSetupViewTest : public ::testing::Test {
protected:
    WhatsAppSetupViewTest() { restart(); }

    void restart()
    {
        ++starts;
        auto fake = std::make_unique<test::FakeWhatsAppTransport>();
        transport = fake.get();
        coordinator = std::make_unique<WhatsAppCoordinator>(dir.path() + u"/%1/WhatsApp/state.json"_s.arg(starts),
                                                             std::move(fake), jobs);
    }

    // The sheet over the coordinator, with every operation noted in `asked` instead of run.
    std::unique_ptr<WhatsAppSetupView> open()
    {
        auto view = std::make_unique<WhatsAppSetupView>(*coordinator, officeID, directorID, u"Mara"_s,
                                                        coordinator->clientID(), [this] { ++closed; });
        WhatsAppSetupOperations noted;
        noted.prepareReview = [this](WhatsAppSetupDraft draft) -> QCoro::Task<void> {
            asked << u"prepareReview"_s;
            drafts << draft;
            co_return;
        };
        noted.installReviewedSetup = [this]() -> QCoro::Task<void> {
            asked << u"installReviewedSetup"_s;
            co_return;
        };
        const auto note = [this](const QString& name) {
            return [this, name](WhatsAppRelayConnection connection) -> QCoro::Task<void> {
                asked << name + u' ' + connection.draft.relayID;
                co_return;
            };
        };
        noted.beginLogin = note(u"beginLogin"_s);
        noted.checkLogin = note(u"checkLogin"_s);
        noted.checkConnection = note(u"checkConnection"_s);
        noted.reconnect = note(u"reconnect"_s);
        noted.unlink = note(u"unlink"_s);
        noted.dismissBlockedMessage = note(u"dismissBlockedMessage"_s);
        noted.tick = [this]() -> QCoro::Task<void> {
            asked << u"tick"_s;
            co_return;
        };
        view->setOperations(noted);
        view->resize(660, 900);
        view->show();
        QApplication::processEvents();
        return view;
    }

    void save(const WhatsAppRelayConnection& connection)
    {
        Probe::mutate(*coordinator, [&](WhatsAppLocalState& state) { state.connections = {connection}; });
    }
    void block(const QString& reason)
    {
        Probe::mutate(*coordinator, [&](WhatsAppLocalState& state) {
            state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{{relayID, {u"in-1"_s, u"lease"_s, reason}}};
        });
    }

    WhatsAppSetupReview review(QStringList changes) const
    {
        WhatsAppSetupReview review;
        review.id = QUuid::createUuid();
        review.draft = WhatsAppSetupDraft::local(QUuid::createUuid(), QUuid::createUuid(), u"Jonas"_s,
                                                 coordinator->clientID(), u"+4915112345678"_s);
        review.gatewayVersion = u"wacli 0.26.1"_s;
        review.packageVersion = u"1.0.0"_s;
        review.changes = std::move(changes);
        review.created = Date::now();
        return review;
    }

    // The texts of the visible labels of that name, in order.
    static QStringList shown(const QWidget& root, const QString& name)
    {
        QStringList texts;
        for (const QWidget* widget : root.findChildren<QWidget*>(name)) {
            if (!widget->isVisibleTo(&root))
                continue;
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                texts << label->text();
            else if (const auto* spaced = qobject_cast<const SpacedLabel*>(widget))
                texts << spaced->text();
        }
        return texts;
    }
    static bool visible(const QWidget& root, const QString& name)
    {
        const QWidget* widget = root.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&root);
    }
    static QAbstractButton* button(const QWidget& root, const QString& name)
    {
        auto* found = root.findChild<QAbstractButton*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QTemporaryDir dir;
    std::shared_ptr<test::FakeWhatsAppOfficeJobs> jobs = std::make_shared<test::FakeWhatsAppOfficeJobs>();
    test::FakeWhatsAppTransport* transport = nullptr;
    std::unique_ptr<WhatsAppCoordinator> coordinator;
    int starts = 0;
    QStringList asked;
    QList<WhatsAppSetupDraft> drafts;
    int closed = 0;
};

} // namespace

TEST_F(WhatsAppSetupViewTest, StepOneSendsTheNumberAsTypedInALocalDraft)
{
    const auto view = open();
    EXPECT_EQ(view->page(), WhatsAppSetupView::Page::chooseSetup);
    EXPECT_EQ(shown(*view, u"sheetTitle"_s), QStringList{u"WhatsApp for Mara"_s});
    ASSERT_EQ(shown(*view, u"numberNote"_s).size(), 1);
    EXPECT_TRUE(shown(*view, u"numberNote"_s).first().startsWith(u"Only this number can give Mara assignments."_s));
    EXPECT_EQ(view->ownerNumberField()->accessibleName(), u"Allowed sender number with country code"_s);
    EXPECT_FALSE(visible(*view, u"issueLine"_s));

    EXPECT_FALSE(view->checkSetupButton()->isEnabled()) << "no number yet";
    view->ownerNumberField()->setText(u"   "_s);
    ASSERT_TRUE(view->checkSetupButton()->isEnabled()) << "the coordinator judges the number, not the sheet";
    view->checkSetupButton()->click();
    ASSERT_EQ(asked, QStringList{u"prepareReview"_s});
    const WhatsAppSetupDraft& draft = drafts.first();
    EXPECT_EQ(draft.ownerE164, u"   "_s);
    EXPECT_EQ(draft.relayID, relayID);
    EXPECT_EQ(draft.accountID, u"lnh-tobin-1a2b3c4d5e6f"_s);
    EXPECT_EQ(draft.remoteAgentID, u"lnh-tobin-1a2b3c4d5e6f"_s);
    EXPECT_EQ(draft.transportMode, u"local-linked-device-v1"_s);
    EXPECT_EQ(draft.host.id, officeID);
    EXPECT_EQ(draft.officeID, officeID);
    EXPECT_EQ(draft.directorID, directorID);
    EXPECT_EQ(draft.directorName, u"Mara"_s);
    EXPECT_EQ(draft.clientID, coordinator->clientID());

    // While the coordinator works the header turns and the step waits.
    EXPECT_FALSE(visible(*view, u"busySpinner"_s));
    Probe::setBusy(*coordinator, true);
    EXPECT_TRUE(visible(*view, u"busySpinner"_s));
    EXPECT_FALSE(view->checkSetupButton()->isEnabled());
    Probe::setBusy(*coordinator, false);
    EXPECT_TRUE(view->checkSetupButton()->isEnabled());
}

// "Check local setup" says why it is off, in its tooltip, for as long as it is, and nothing once it
// is on again.
TEST_F(WhatsAppSetupViewTest, CheckLocalSetupSaysWhyItIsOff)
{
    const auto view = open();
    QAbstractButton* check = view->checkSetupButton();
    const QString noNumber = u"Enter your personal WhatsApp number first."_s;
    const QString working = u"Wait until the current step is finished."_s;
    const struct {
        const char* name;
        QString number;
        bool busy;
        QString why; // empty: the button is on
    } steps[] = {
        {"no number yet", QString(), false, noNumber},
        {"a number", u"+4915112345678"_s, false, QString()},
        {"the coordinator works", u"+4915112345678"_s, true, working},
        {"working, and the number gone", QString(), true, working},
        {"done working, still no number", QString(), false, noNumber},
        {"a number again", u"+49"_s, false, QString()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view->ownerNumberField()->setText(step.number);
        Probe::setBusy(*coordinator, step.busy);
        EXPECT_EQ(check->isEnabled(), step.why.isEmpty());
        EXPECT_EQ(check->toolTip(), step.why);
    }
}

TEST_F(WhatsAppSetupViewTest, WhatFailedOrNeedsTheOwnersEyeShowsInTheWarningColour)
{
    const auto view = open();
    const auto colour = [&](const QString& name) {
        const auto* text = view->findChild<SpacedLabel*>(name);
        EXPECT_TRUE(text && text->isVisibleTo(view.get())) << name.toStdString();
        return text ? text->colour() : QColor();
    };
    // The check of the local setup refuses a number that short.
    view->setOperations(WhatsAppSetupOperations::of(*coordinator));
    view->ownerNumberField()->setText(u"12345"_s);
    view->checkSetupButton()->click();
    ASSERT_TRUE(coordinator->issue().has_value());
    EXPECT_EQ(shown(*view, u"issueText"_s), QStringList{*coordinator->issue()});
    EXPECT_EQ(colour(u"issueText"_s), OfficeColors::orange()) << "not the accent, which reads as success";

    // What a check of the connection reports, a reply of uncertain delivery, a message that stopped delivery.
    save(savedConnection());
    WhatsAppRelayStatus status = linkedStatus();
    status.issue = u"WhatsApp reported that the linked number was logged out."_s;
    status.deliveryUnknown = 1;
    Probe::setStatus(*coordinator, relayID, status);
    block(u"The message is too long for an assignment."_s);
    for (const QString& name : {u"statusIssueText"_s, u"uncertainReplyText"_s, u"blockedReason"_s})
        EXPECT_EQ(colour(name), OfficeColors::orange()) << name.toStdString();
}

TEST_F(WhatsAppSetupViewTest, AReviewIsStepTwoUntilBackOrASavedConnection)
{
    const auto view = open();
    view->ownerNumberField()->setText(u"+491701234567"_s);
    // A review the coordinator holds is shown as it is, whichever office it came from.
    coordinator->setReview(review({u"Creates a private message journal."_s, u"Links a separate number."_s}));
    EXPECT_EQ(view->page(), WhatsAppSetupView::Page::review);
    EXPECT_EQ(shown(*view, u"factLabel"_s),
              (QStringList{u"Connection"_s, u"Allowed sender"_s, u"Recipient"_s, u"Software"_s}));
    EXPECT_EQ(shown(*view, u"factValue"_s), (QStringList{u"This computer \u00B7 linked device"_s, u"+4915112345678"_s,
                                                         u"Jonas"_s, u"Included with Lanternhall"_s}));
    EXPECT_EQ(shown(*view, u"changeText"_s),
              (QStringList{u"Creates a private message journal."_s, u"Links a separate number."_s}));

    view->installButton()->click();
    EXPECT_EQ(asked, QStringList{u"installReviewedSetup"_s});

    coordinator->setReview(review({}));
    EXPECT_TRUE(shown(*view, u"changeText"_s).isEmpty());

    Probe::setBusy(*coordinator, true);
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->installButton()->isEnabled());
    Probe::setBusy(*coordinator, false);

    coordinator->setQR(qrCode(u"left"_s));
    view->backButton()->click();
    EXPECT_FALSE(coordinator->review());
    EXPECT_FALSE(coordinator->qr());
    EXPECT_EQ(view->page(), WhatsAppSetupView::Page::chooseSetup);
    EXPECT_EQ(view->ownerNumberField()->text(), u"+491701234567"_s) << "the number stays while the sheet is open";

    // An office with a saved connection shows it, even while a review waits.
    coordinator->setReview(review({}));
    save(savedConnection());
    EXPECT_EQ(view->page(), WhatsAppSetupView::Page::linked);
    EXPECT_FALSE(visible(*view, u"reviewSetup"_s));
}

TEST_F(WhatsAppSetupViewTest, TheLinkedPageFollowsTheConnectionThroughItsStages)
{
    struct Case {
        const char* name;
        void (*connection)(WhatsAppRelayConnection&) = nullptr;
        std::optional<WhatsAppRelayStatus> status;
        std::optional<WhatsAppLoginQR> qr;
        Step step;
        QString title;
        QString symbol;
    };
    const auto verified = [](WhatsAppRelayConnection& c) { c.verifiedAt = Date::now(); };
    const auto paused = [](WhatsAppRelayConnection& c) { c.enabled = false; };
    const auto nothing = [](WhatsAppRelayConnection&) {};
    const QString dotted = u"circle.dotted"_s;
    WhatsAppRelayStatus unlinked = linkedStatus();
    unlinked.linked = false;
    const QList<Case> cases{
        {"not linked", nothing, std::nullopt, std::nullopt, Step::link, u"Not linked"_s, dotted},
        {"not linked by its status", nothing, unlinked, std::nullopt, Step::link, u"Not linked"_s, dotted},
        {"scanning", nothing, std::nullopt, qrCode(u"a"_s), Step::scan, u"Not linked"_s, dotted},
        {"a code that makes no picture", nothing, std::nullopt, brokenQRCode(), Step::link, u"Not linked"_s, dotted},
        {"linked, not verified", nothing, linkedStatus(), std::nullopt, Step::verify,
         u"Linked \u00B7 verification needed"_s, dotted},
        {"verified and live", verified, linkedStatus(), std::nullopt, Step::summary, u"Ready"_s,
         u"checkmark.circle.fill"_s},
        {"a code wins even when verified", verified, linkedStatus(), qrCode(u"b"_s), Step::scan, u"Ready"_s,
         u"checkmark.circle.fill"_s},
        {"verified, no status", verified, std::nullopt, std::nullopt, Step::link, u"Disconnected"_s, dotted},
        {"verified, not connected", verified, linkedStatus(false), std::nullopt, Step::summary, u"Disconnected"_s,
         dotted},
        {"paused before linking", paused, std::nullopt, std::nullopt, Step::summary, u"Delivery paused"_s, dotted},
        {"paused while live", [](WhatsAppRelayConnection& c) { c.verifiedAt = Date::now(); c.enabled = false; },
         linkedStatus(), std::nullopt, Step::summary, u"Delivery paused"_s, dotted},
        {"legacy", [](WhatsAppRelayConnection& c) { c.draft.transportMode = u"ssh-relay-v2"_s; }, std::nullopt,
         qrCode(u"c"_s), Step::legacy, u"Not linked"_s, dotted},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case on a coordinator of its own, which has kept no status before.
        restart();
        WhatsAppRelayConnection connection = savedConnection();
        each.connection(connection);
        save(connection);
        coordinator->setQR(each.qr);
        if (each.status)
            Probe::setStatus(*coordinator, relayID, *each.status);
        const auto view = open();
        const WhatsAppLinkedPage& page = *view->linkedPage();
        EXPECT_EQ(page.step(), each.step);
        EXPECT_EQ(page.stateLabel()->text(), each.title);
        EXPECT_EQ(page.stateSymbol()->accessibleName(), each.symbol);
        EXPECT_EQ(shown(page, u"ownerLine"_s), QStringList{u"+491701234567 \u2192 Mara"_s});
        EXPECT_EQ(visible(page, u"unlinkNumber"_s), each.step != Step::legacy);
        EXPECT_EQ(button(page, u"reconnect"_s)->isEnabled(), connection.enabled && each.step != Step::legacy);
        EXPECT_EQ(button(page, u"checkConnection"_s)->isEnabled(), connection.enabled);
        EXPECT_TRUE(visible(page, u"deliverySwitch"_s));
        EXPECT_TRUE(visible(page, u"pauseNote"_s));
        EXPECT_EQ(page.deliverySwitch()->isChecked(), connection.enabled);
        EXPECT_EQ(visible(page, u"checkedAt"_s), each.status.has_value());
    }
}

TEST_F(WhatsAppSetupViewTest, EachControlOfTheLinkedPageStartsItsOperation)
{
    ManualBootTimers timers;
    save(savedConnection());
    const auto view = open();
    const WhatsAppLinkedPage& page = *view->linkedPage();

    button(page, u"showLoginQR"_s)->click();
    EXPECT_EQ(asked, QStringList{u"beginLogin "_s + relayID});
    coordinator->setQR(qrCode(u"a"_s));
    asked.clear(); // the polling's first check
    button(page, u"refreshQR"_s)->click();
    coordinator->setQR(std::nullopt);
    Probe::setStatus(*coordinator, relayID, linkedStatus());
    ASSERT_EQ(page.step(), Step::verify);
    button(page, u"checkVerification"_s)->click();
    button(page, u"reconnect"_s)->click();
    button(page, u"checkConnection"_s)->click();
    block(u"The message is too long for an assignment."_s);
    ASSERT_EQ(shown(page, u"blockedReason"_s), QStringList{u"The message is too long for an assignment."_s});
    button(page, u"discardBlocked"_s)->click();
    EXPECT_EQ(asked, (QStringList{u"beginLogin "_s + relayID, u"tick"_s, u"reconnect "_s + relayID,
                                  u"checkConnection "_s + relayID, u"dismissBlockedMessage "_s + relayID}));
    asked.clear();
    Probe::setBusy(*coordinator, true);
    for (const QString& name : {u"checkVerification"_s, u"reconnect"_s, u"checkConnection"_s, u"discardBlocked"_s,
                               u"unlinkNumber"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(button(page, name)->isEnabled());
    }
    EXPECT_FALSE(page.deliverySwitch()->isEnabled());
    coordinator->setQR(qrCode(u"b"_s));
    asked.clear();
    EXPECT_FALSE(button(page, u"refreshQR"_s)->isEnabled());
    Probe::mutate(*coordinator, [](WhatsAppLocalState& state) { state.blockedMessages.reset(); });
    coordinator->setQR(std::nullopt);
    Probe::setStatus(*coordinator, relayID, WhatsAppRelayStatus{});
    EXPECT_FALSE(button(page, u"showLoginQR"_s)->isEnabled());
}

TEST_F(WhatsAppSetupViewTest, TheSwitchPausesAndSpringsBackWhenResumingIsRefused)
{
    WhatsAppRelayConnection connection = savedConnection();
    connection.verifiedAt = Date::now();
    save(connection);
    Probe::setStatus(*coordinator, relayID, linkedStatus());
    transport->onSuspend = [](const std::optional<QString>&) {};
    const auto view = open();
    QCheckBox* delivery = view->linkedPage()->deliverySwitch();
    ASSERT_TRUE(delivery->isChecked());

    delivery->click();
    EXPECT_FALSE(coordinator->connection(officeID)->enabled);
    EXPECT_EQ(transport->suspended, (QList<std::optional<QString>>{relayID}));
    EXPECT_FALSE(delivery->isChecked());
    EXPECT_EQ(view->linkedPage()->stateLabel()->text(), u"Delivery paused"_s);
    EXPECT_FALSE(button(*view, u"reconnect"_s)->isEnabled());
    EXPECT_FALSE(button(*view, u"checkConnection"_s)->isEnabled());

    // A waiting oversized message keeps delivery paused; the reason shows above the page.
    block(u"The message is too long."_s);
    delivery->click();
    EXPECT_FALSE(coordinator->connection(officeID)->enabled);
    EXPECT_FALSE(delivery->isChecked()) << "the switch shows what the coordinator keeps";
    EXPECT_EQ(shown(*view, u"issueText"_s),
              QStringList{u"Discard the blocked oversized message before resuming delivery."_s});
    // Refused again with the same words: still back in place.
    delivery->click();
    EXPECT_FALSE(delivery->isChecked());

    Probe::mutate(*coordinator, [](WhatsAppLocalState& state) { state.blockedMessages.reset(); });
    delivery->click();
    EXPECT_TRUE(coordinator->connection(officeID)->enabled);
    EXPECT_TRUE(delivery->isChecked());
}

TEST_F(WhatsAppSetupViewTest, TheNoticesComeAndGoWithTheStatus)
{
    WhatsAppRelayConnection connection = savedConnection();
    connection.verifiedAt = Date::now();
    save(connection);
    const auto view = open();
    const WhatsAppLinkedPage& page = *view->linkedPage();

    WhatsAppRelayStatus status = linkedStatus();
    status.counts = {{u"queued"_s, 2}, {u"leased"_s, 9}, {u"outbox"_s, 4}};
    status.checkedAt = Date::fromDateTime(QDateTime(QDate(2024, 3, 2), QTime(14, 35)));
    Probe::setStatus(*coordinator, relayID, status);
    ASSERT_EQ(page.step(), Step::summary);
    EXPECT_EQ(shown(page, u"metricValue"_s), (QStringList{u"2"_s, u"0"_s, u"4"_s}));
    EXPECT_EQ(shown(page, u"metricTitle"_s), (QStringList{u"Waiting"_s, u"With your office"_s, u"Replies queued"_s}));
    EXPECT_EQ(shown(page, u"checkedAt"_s),
              QStringList{u"Checked "_s + QLocale().toString(QTime(14, 35), QLocale::ShortFormat)})
        << "the time of day only, also for an earlier day";
    EXPECT_FALSE(visible(page, u"statusIssue"_s));
    EXPECT_FALSE(visible(page, u"uncertainReply"_s));
    EXPECT_FALSE(visible(page, u"blockedMessage"_s));

    status.issue = QString();
    status.deliveryUnknown = 3;
    Probe::setStatus(*coordinator, relayID, status);
    EXPECT_TRUE(visible(page, u"statusIssue"_s)) << "an empty issue still shows its symbol";
    EXPECT_EQ(shown(page, u"statusIssueText"_s), QStringList{QString()});
    EXPECT_EQ(shown(page, u"uncertainReplyText"_s),
              QStringList{u"A reply has an uncertain delivery result. It will not be sent again automatically."_s});

    status.issue = u"WhatsApp reported that the linked number was logged out."_s;
    status.deliveryUnknown = 0;
    Probe::setStatus(*coordinator, relayID, status);
    EXPECT_EQ(shown(page, u"statusIssueText"_s),
              QStringList{u"WhatsApp reported that the linked number was logged out."_s});
    EXPECT_FALSE(visible(page, u"uncertainReply"_s));
}

TEST_F(WhatsAppSetupViewTest, StepFourOffersTheCodeToCopy)
{
    save(savedConnection());
    Probe::setStatus(*coordinator, relayID, linkedStatus());
    const auto view = open();
    const WhatsAppLinkedPage& page = *view->linkedPage();
    ASSERT_EQ(page.step(), Step::verify);
    EXPECT_EQ(shown(page, u"verificationCode"_s), QStringList{u"LNH-CONNECT-0A1B2C3D"_s});
    ASSERT_EQ(shown(page, u"verifyText"_s).size(), 1);
    EXPECT_TRUE(shown(page, u"verifyText"_s).first().startsWith(u"From +491701234567, send the following text"_s));

    QApplication::clipboard()->setText(u"something else"_s);
    QAbstractButton* copy = button(page, u"copyCode"_s);
    EXPECT_EQ(copy->accessibleName(), u"Copy verification message"_s);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), u"LNH-CONNECT-0A1B2C3D"_s);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(WhatsAppSetupViewTest, UnlinkingAsksFirstAndUsesTheConnectionSavedThen)
{
    save(savedConnection());
    const auto view = open();
    EXPECT_EQ(view->footerButton()->text(), u"Close"_s);

    button(*view, u"unlinkNumber"_s)->click();
    QMessageBox* box = view->unlinkConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"Unlink WhatsApp from this office?"_s);
    box->reject();
    QApplication::processEvents();
    EXPECT_EQ(view->unlinkConfirmation(), nullptr);
    EXPECT_TRUE(asked.isEmpty()) << "cancelled";

    button(*view, u"unlinkNumber"_s)->click();
    button(*view->unlinkConfirmation(), u"confirmUnlink"_s)->click();
    QApplication::processEvents();
    EXPECT_EQ(asked, QStringList{u"unlink "_s + relayID});

    // A connection gone while the question stood is left alone.
    asked.clear();
    button(*view, u"unlinkNumber"_s)->click();
    Probe::mutate(*coordinator, [](WhatsAppLocalState& state) { state.connections.clear(); });
    EXPECT_EQ(view->page(), WhatsAppSetupView::Page::chooseSetup);
    button(*view->unlinkConfirmation(), u"confirmUnlink"_s)->click();
    QApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty());

    // A setup of the old remote kind offers only its removal, through the same question.
    WhatsAppRelayConnection legacy = savedConnection();
    legacy.draft.transportMode.reset();
    legacy.enabled = false;
    save(legacy);
    button(*view, u"removeOldSetup"_s)->click();
    button(*view->unlinkConfirmation(), u"confirmUnlink"_s)->click();
    QApplication::processEvents();
    EXPECT_EQ(asked, QStringList{u"unlink "_s + relayID});
}

TEST_F(WhatsAppSetupViewTest, TheFooterSaysDoneOnceVerified)
{
    const auto view = open();
    EXPECT_EQ(view->footerButton()->text(), u"Close"_s);
    WhatsAppRelayConnection connection = savedConnection();
    connection.verifiedAt = Date::now();
    save(connection);
    EXPECT_EQ(view->footerButton()->text(), u"Done"_s);
    view->footerButton()->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(asked.isEmpty());

    // Standing on a page of its own, the view has nothing to close.
    WhatsAppSetupView embedded(*coordinator, officeID, directorID, u"Mara"_s, coordinator->clientID(), {});
    EXPECT_EQ(embedded.footerButton(), nullptr);
}

TEST_F(WhatsAppSetupViewTest, WhileACodeShowsTheSheetAsksForTheLoginEveryTwoSeconds)
{
    ManualBootTimers timers;
    save(savedConnection());
    const auto view = open();
    EXPECT_TRUE(asked.isEmpty()) << "no code, no polling";

    const QString check = u"checkLogin "_s + relayID;
    coordinator->setQR(qrCode(u"first"_s));
    EXPECT_EQ(asked, QStringList{check}) << "the first check runs at once";
    QApplication::processEvents();
    EXPECT_EQ(timers.armed(), QList<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(timers.fire(2000ms), 1);
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 2);

    // A new code starts again with a check at once; the old wait ends without one.
    coordinator->setQR(qrCode(u"second"_s));
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(timers.fire(2000ms), 1);
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 4);

    // Once the code has gone, the next wake-up makes no check.
    coordinator->setQR(std::nullopt);
    timers.fire();
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 4);
    EXPECT_TRUE(timers.armed().isEmpty());

    // Off screen there is no polling; back on screen it resumes.
    coordinator->setQR(qrCode(u"third"_s));
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 5);
    view->hide();
    QApplication::processEvents();
    timers.fire();
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 5);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(asked.size(), 6);
}

} // namespace lnh::whats_app_setup_view_test
