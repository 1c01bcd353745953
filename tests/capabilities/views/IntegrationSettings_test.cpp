#include "capabilities/views/IntegrationSettings.h"

#include "capabilities/views/CapabilityViewFixture.h"
#include "capabilities/views/WhatsAppMessagingCard.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "runtime/WhatsAppInstall.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "whatsapp/FakeWhatsAppSides.h"
#include "whatsapp/views/WhatsAppSetupView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>

#include <QCoro/QCoroSignal>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class IntegrationSettingsTest : public test::CapabilityViewTest {
protected:
    std::unique_ptr<IntegrationSettings> make(const QUuid& officeID)
    {
        auto view = std::make_unique<IntegrationSettings>(officeOf(officeID), *store, configure(), openOffice(),
                                                          [this] { ++addOfficeCalls; });
        view->resize(1100, 760);
        // The tools this computer has do not matter here: each read answers from `found`, once
        // `gate` (when set) opens.
        view->setInventoryRead([this](QPointer<OfficeStore>) { return readTools(); });
        view->show();
        QApplication::processEvents();
        return view;
    }

    // A member, so that the frame keeps the fixture and not a lambda that is gone by its end.
    QCoro::Task<QList<LocalTool>> readTools()
    {
        ++reads;
        if (gated)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        const QList<LocalTool> answer = found;
        co_return answer;
    }

    static QStringList shownTexts(const QWidget& root, const QString& name)
    {
        QStringList texts;
        for (const QLabel* label : root.findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(&root))
                texts.append(label->text());
        }
        return texts;
    }

    QList<LocalTool> found{
        {u"Claude Code"_s, u"claude"_s, u"/usr/local/bin/claude"_s, u"2.1.4 (Claude Code)"_s},
        {u"node"_s, u"node"_s, u"/usr/bin/node"_s, std::nullopt},
        {u"uvx"_s, u"uvx"_s, std::nullopt, std::nullopt},
    };
    bool gated = false;
    QObject gate;
    int reads = 0;
    int addOfficeCalls = 0;
};

TEST_F(IntegrationSettingsTest, TheTabsAreServicesLocalToolsAndMessaging)
{
    const auto view = make(office);
    const QList<OfficeSelectOption> options = view->tabs()->options();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].title, u"Services"_s);
    EXPECT_EQ(options[1].title, u"Local tools"_s);
    EXPECT_EQ(options[2].title, u"Messaging"_s);
    EXPECT_EQ(view->tab(), IntegrationSettings::Tab::services);
    ASSERT_NE(view->services(), nullptr);
    EXPECT_TRUE(view->services()->isVisibleTo(view.get()));

    view->tabs()->segment(2)->click();
    EXPECT_EQ(view->tab(), IntegrationSettings::Tab::messaging);
    EXPECT_FALSE(view->services()->isVisibleTo(view.get()));
    const QStringList messaging = shownTexts(*view->messagingPage(), u"laterPlaceholder"_s);
    EXPECT_EQ(messaging, QStringList{u"WhatsApp messaging is not available yet."_s});
    EXPECT_EQ(reads, 0) << "the tools are read only for their own tab";
}

TEST_F(IntegrationSettingsTest, LocalToolsShowTheirPathsAndVersionsOnceRead)
{
    gated = true;
    const auto view = make(office);
    view->tabs()->segment(1)->click();
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(view->checkingTools());
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_EQ(view->checkButton()->text(), u"Checking \u2026"_s);
    view->checkTools();
    EXPECT_EQ(reads, 1) << "one check at a time";

    gate.setObjectName(u"open"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !view->checkingTools(); }));
    EXPECT_EQ(view->tools(), found);
    QWidget& page = *view->localToolsPage();
    EXPECT_EQ(shownTexts(page, u"toolName"_s), (QStringList{u"Claude Code"_s, u"node"_s, u"uvx"_s}));
    EXPECT_EQ(shownTexts(page, u"toolVersion"_s),
              (QStringList{u"2.1.4 (Claude Code)"_s, QString(), u"Not found on this computer"_s}));
    EXPECT_TRUE(view->checkButton()->isEnabled());
    EXPECT_EQ(view->checkButton()->text(), u"Check now"_s);

    // Showing the tab again reads nothing; "Check now" does.
    view->setTab(IntegrationSettings::Tab::services);
    view->setTab(IntegrationSettings::Tab::localTools);
    EXPECT_EQ(reads, 1);
    gated = false;
    found.removeLast();
    view->checkButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !view->checkingTools(); }));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(shownTexts(page, u"toolName"_s), (QStringList{u"Claude Code"_s, u"node"_s}));
}

TEST_F(IntegrationSettingsTest, AViewClosedDuringTheCheckIgnoresItsAnswer)
{
    gated = true;
    auto view = make(office);
    view->setTab(IntegrationSettings::Tab::localTools);
    view.reset();
    gate.setObjectName(u"open"_s);
    QApplication::processEvents();
    SUCCEED();
}

TEST_F(IntegrationSettingsTest, ARemoteOfficeOffersItsConnectionForm)
{
    EXPECT_EQ(make(office)->openConnectionButton(), nullptr);

    const auto view = make(remote);
    ASSERT_NE(view->openConnectionButton(), nullptr);
    EXPECT_TRUE(view->services()->isVisibleTo(view.get())) << "the services screen says itself what a remote office keeps";
    view->openConnectionButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), std::make_pair(remote, true));
    EXPECT_TRUE(configured.isEmpty());
    EXPECT_EQ(addOfficeCalls, 0);
}

TEST_F(IntegrationSettingsTest, MessagingShowsTheOfficesWhatsAppChannelAndOpensItsSetup)
{
    runtime::installWhatsApp(*store);
    WhatsAppCoordinator* channel = runtime::whatsAppCoordinator(*store);
    ASSERT_NE(channel, nullptr);
    const auto view = make(office);
    view->setTab(IntegrationSettings::Tab::messaging);
    auto* card = view->messagingPage()->findChild<WhatsAppMessagingCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->stateLabel()->text(), u"Not set up."_s);
    EXPECT_FALSE(card->deliverySwitch()->isEnabled()) << "nothing to pause yet";
    EXPECT_EQ(card->setupButton()->text(), u"Set up WhatsApp…"_s);

    card->setupButton()->click();
    ASSERT_NE(card->sheet(), nullptr);
    EXPECT_EQ(card->sheet()->windowModality(), Qt::WindowModal);
    const auto* setup = card->sheet()->findChild<WhatsAppSetupView*>();
    ASSERT_NE(setup, nullptr);
    const QString director = store->state().desk(this->director)->name;
    EXPECT_EQ(shownTexts(*setup, u"sheetTitle"_s), QStringList{u"WhatsApp for "_s + director});
    EXPECT_EQ(setup->localDraft().directorID, this->director);
    EXPECT_EQ(setup->localDraft().officeID, office);
    ASSERT_NE(setup->footerButton(), nullptr);
    setup->footerButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return card->sheet() == nullptr; })) << "Close closes the sheet";

    // A saved setup: the card says where it stands, and its switch pauses it.
    WhatsAppRelayConnection connection;
    connection.draft = WhatsAppSetupDraft::local(office, this->director, director, channel->clientID(), u"+491701234567"_s);
    connection.installedVersion = u"1.0.0"_s;
    connection.verificationCode = u"LNH-CONNECT-0A1B2C3D"_s;
    WhatsAppCoordinatorProbe::mutate(*channel, [&](WhatsAppLocalState& state) { state.connections = {connection}; });
    EXPECT_EQ(card->stateLabel()->text(), u"Not linked"_s);
    EXPECT_EQ(card->setupButton()->text(), u"Open WhatsApp setup…"_s);
    ASSERT_TRUE(card->deliverySwitch()->isEnabled());
    EXPECT_TRUE(card->deliverySwitch()->isChecked());
    card->deliverySwitch()->click();
    EXPECT_FALSE(channel->connection(office)->enabled);
    EXPECT_EQ(card->stateLabel()->text(), u"Delivery paused"_s);

    // An office that runs elsewhere, or one whose director is archived, is told why there is
    // nothing to set up, and never that it is merely not ready yet.
    const auto other = make(remote);
    EXPECT_EQ(other->messagingPage()->findChild<WhatsAppMessagingCard*>(), nullptr);
    EXPECT_EQ(shownTexts(*other->messagingPage(), u"messagingUnavailable"_s),
              QStringList{IntegrationSettings::messagingRemoteText});
    EXPECT_TRUE(shownTexts(*other->messagingPage(), u"laterPlaceholder"_s).isEmpty());

    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks)
            if (desk.id == this->director)
                desk.archived = true;
    });
    const auto withoutDirector = make(office);
    EXPECT_EQ(withoutDirector->messagingPage()->findChild<WhatsAppMessagingCard*>(), nullptr);
    EXPECT_EQ(shownTexts(*withoutDirector->messagingPage(), u"messagingUnavailable"_s),
              QStringList{IntegrationSettings::messagingNoDirectorText});
    EXPECT_TRUE(shownTexts(*withoutDirector->messagingPage(), u"laterPlaceholder"_s).isEmpty());
}

} // namespace
} // namespace lnh
