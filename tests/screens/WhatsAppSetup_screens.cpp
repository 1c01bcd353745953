#include "capabilities/views/IntegrationSettings.h"
#include "runtime/WhatsAppInstall.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DarkPalette.h"
#include "whatsapp/FakeWhatsAppSides.h"
#include "whatsapp/views/WhatsAppSetupView.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Probe = WhatsAppCoordinatorProbe;

const QUuid officeID{u"1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"_s};
const QUuid directorID{u"7f3e2d1c-0b9a-4876-9543-210fedcba987"_s};

// A code-like picture: the three corner marks and a fixed scatter of modules, one pixel each.
WhatsAppLoginQR loginCode()
{
    constexpr int side = 33;
    QImage picture(side, side, QImage::Format_Mono);
    picture.fill(1);
    const auto mark = [&](int left, int top) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (ring || core)
                    picture.setPixel(left + x, top + y, 0);
            }
    };
    quint32 seed = 20240302;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const bool corner = (x < 8 && y < 8) || (x >= side - 8 && y < 8) || (x < 8 && y >= side - 8);
            if (!corner && (seed >> 29) < 4)
                picture.setPixel(x, y, 0);
        }
    mark(0, 0);
    mark(side - 7, 0);
    mark(0, side - 7);
    QImage bordered(side + 8, side + 8, QImage::Format_Mono);
    bordered.fill(1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bordered.setPixel(x + 4, y + 4, picture.pixelIndex(x, y));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bordered.save(&buffer, "PNG");
    return WhatsAppLoginQR::make(u"screens"_s, u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()),
                                 Date{1});
}

// The sheet for the office's director Mara over a coordinator of its own, as the integrations
// page shows it, 660 wide.
class WhatsAppSetupScreens : public ::testing::Test {
protected:
    WhatsAppSetupScreens()
        : coordinator(dir.path() + u"/WhatsApp/state.json"_s, std::make_unique<test::FakeWhatsAppTransport>(),
                      std::make_shared<test::FakeWhatsAppOfficeJobs>())
    {
    }

    WhatsAppRelayConnection connection() const
    {
        WhatsAppRelayConnection saved;
        saved.draft = WhatsAppSetupDraft::local(officeID, directorID, u"Mara"_s, coordinator.clientID(),
                                                u"+491701234567"_s);
        saved.installedVersion = u"1.0.0"_s;
        saved.verificationCode = u"LNH-CONNECT-0A1B2C3D"_s;
        return saved;
    }
    void save(const WhatsAppRelayConnection& saved)
    {
        Probe::mutate(coordinator, [&](WhatsAppLocalState& state) { state.connections = {saved}; });
    }
    WhatsAppRelayStatus status(bool linked) const
    {
        WhatsAppRelayStatus status;
        status.version = u"1.0.0"_s;
        status.linked = linked;
        status.connected = linked;
        status.accountID = connection().draft.accountID;
        status.checkedAt = Date::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 41), Qt::UTC));
        return status;
    }

    void shoot(const QString& name, int height, const QString& number = QString())
    {
        WhatsAppSetupView view(coordinator, officeID, directorID, u"Mara"_s, coordinator.clientID(), [] {});
        view.setPalette(office::darkPalette(view.palette()));
        view.ownerNumberField()->setText(number);
        view.resize(660, height);
        view.show();
        screens::save(view, name);
    }

    QTemporaryDir dir;
    WhatsAppCoordinator coordinator;
};

TEST_F(WhatsAppSetupScreens, ChooseLocalSetup)
{
    shoot(u"whatsapp-setup-choose"_s, 760, u"+49 170 1234567"_s);
}

TEST_F(WhatsAppSetupScreens, Review)
{
    WhatsAppSetupReview review;
    review.id = QUuid::createUuid();
    review.draft = connection().draft;
    review.gatewayVersion = u"wacli 0.26.1"_s;
    review.packageVersion = u"1.0.0"_s;
    review.changes = {u"Creates a private message journal for this office on this computer."_s,
                      u"Links the separate WhatsApp number as a device of this computer."_s,
                      u"Accepts text messages from +491701234567 only."_s};
    review.created = Date::now();
    coordinator.setReview(review);
    Probe::setBusy(coordinator, true);
    shoot(u"whatsapp-setup-review"_s, 760);
}

TEST_F(WhatsAppSetupScreens, ScanTheCode)
{
    save(connection());
    coordinator.setQR(loginCode());
    shoot(u"whatsapp-setup-scan"_s, 1000);
}

TEST_F(WhatsAppSetupScreens, VerifyBothDirections)
{
    save(connection());
    Probe::setStatus(coordinator, connection().draft.relayID, status(true));
    shoot(u"whatsapp-setup-verify"_s, 900);
}

TEST_F(WhatsAppSetupScreens, Ready)
{
    WhatsAppRelayConnection saved = connection();
    saved.verifiedAt = Date::now();
    save(saved);
    WhatsAppRelayStatus counted = status(true);
    counted.counts = {{u"queued"_s, 1}, {u"accepted"_s, 2}, {u"outbox"_s, 0}};
    Probe::setStatus(coordinator, saved.draft.relayID, counted);
    shoot(u"whatsapp-setup-ready"_s, 820);
}

TEST_F(WhatsAppSetupScreens, PausedWithABlockedMessage)
{
    WhatsAppRelayConnection saved = connection();
    saved.verifiedAt = Date::now();
    saved.enabled = false;
    save(saved);
    Probe::mutate(coordinator, [](WhatsAppLocalState& state) {
        state.blockedMessages = QMap<QString, WhatsAppBlockedMessage>{
            {state.connections.first().draft.relayID,
             {u"in-1"_s, u"lease"_s, u"A message was too long to become an assignment. Delivery is paused."_s}}};
    });
    WhatsAppRelayStatus troubled = status(false);
    troubled.deliveryUnknown = 1;
    troubled.issue = u"WhatsApp reported that the linked number was logged out."_s;
    Probe::setStatus(coordinator, saved.draft.relayID, troubled);
    // Resuming is refused while the message waits, which puts the reason above the page.
    coordinator.setDeliveryEnabled(saved.draft.relayID, true);
    shoot(u"whatsapp-setup-paused"_s, 1080);
}

// The integrations page of the gallery's local office on its Messaging tab, where the setup stands
// on the page rather than in a sheet.
TEST(WhatsAppIntegrationsScreens, MessagingTab)
{
    QTemporaryDir folder;
    const std::unique_ptr<OfficeStore> store = screens::galleryOffice(folder.path());
    runtime::installWhatsApp(*store);
    Office local;
    for (const Office& office : store->state().offices) {
        if (office.isLocal()) {
            local = office;
            break;
        }
    }
    IntegrationSettings page(local, *store, {}, {}, {});
    page.setPalette(office::darkPalette(page.palette()));
    page.setTab(IntegrationSettings::Tab::messaging);
    page.resize(1024, 900);
    page.show();
    screens::save(page, u"whatsapp-integrations-messaging"_s);
}

} // namespace
} // namespace lnh
