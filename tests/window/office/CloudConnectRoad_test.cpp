// Joining a team from the office window, as the owner meets it: "Connect a cloud office" in the
// sidebar opens the Team & cloud settings; the owner types the team server's address, their name
// and the invitation they were given and joins; the team's cloud office appears in the sidebar.
// The owner then creates a sign-in code for another computer. Afterwards neither the session token
// nor the codes are in any file of the office's folder or in any logged line.

#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsView.h"
#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/InMemoryKeychain.h"
#include "support/EventLoop.h"
#include "support/FilesHolding.h"
#include "support/LogCapture.h"
#include "support/OfficeRoad.h"
#include "support/OwnerInput.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "window/office/OfficeView.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "window/settings/SettingsView.h"
#include "support/Tasks.h"

#include <QCheckBox>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace lnh::cloud_connect_road_test {
namespace {

using Server = test::StandInTeamServer;

const QString invitation = u"invite-7f3a9c2e51"_s;

class CloudConnectRoad : public test::OfficeRoad {
protected:
    void SetUp() override
    {
        log.emplace();
        Keychain::setShared(keychain);
        ASSERT_TRUE(server.isListening());
        server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
        server.addOffice(u"Berlin"_s, u"Research"_s);
        server.invites.insert(invitation, u"member"_s);
        openOffice({.companySetUp = true});
        cloud::installCloudOfficeCenter(*store);
        center = cloud::cloudCenter(*store);
        ASSERT_NE(center, nullptr);
    }
    void TearDown() override
    {
        server.release();
        OfficeRoad::TearDown();
        Keychain::setShared(nullptr);
        log.reset();
    }

    static void click(QAbstractButton* button) { test::clickAsOwner(button); }
    template <class T>
    T* shown(const QString& name = {}) const
    {
        for (T* candidate : view->findChildren<T*>(name))
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }

    Server server;
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::optional<test::LogCapture> log;
    CloudOfficeCenter* center = nullptr;
};

TEST_F(CloudConnectRoad, JoiningFromTheSidebarShowsTheCloudOfficeAndKeepsNoSecretOnDisk)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(cloudRow(u"Berlin"_s), nullptr);

    // 1. The sidebar's invitation opens the Team & cloud settings.
    ASSERT_NO_FATAL_FAILURE(click(shown<QAbstractButton>(u"connectCloudOffice"_s)));
    EXPECT_TRUE(view->pageRoute().shows(OfficePage::Kind::settings));
    auto* section = shown<CloudTeamSettingsView>();
    ASSERT_NE(section, nullptr);

    // 2. The owner joins with the invitation.
    QTest::keyClicks(section->endpointField(), server.address());
    QTest::keyClicks(section->nameField(), u"Bea"_s);
    QTest::keyClicks(section->codeField(), invitation);
    ASSERT_NO_FATAL_FAILURE(click(section->connectButton()));
    ASSERT_TRUE(test::waitUntil([&] { return center->preferences().connected && !center->busy(); }))
        << center->issue().value_or(QString()).toStdString();
    ASSERT_EQ(server.sessions.size(), 2) << "Ada's and Bea's";
    QString token;
    for (auto session = server.sessions.cbegin(); session != server.sessions.cend(); ++session)
        if (server.member(session.value())->name == u"Bea"_s)
            token = session.key();
    EXPECT_EQ(section->statusLabel()->text(), u"Connected to Harbour Team"_s);

    // 3. The team's cloud office is a row of the sidebar now.
    ASSERT_TRUE(test::waitUntil([&] { return cloudRow(u"Berlin"_s) != nullptr; }));
    EXPECT_EQ(shown<QAbstractButton>(u"connectCloudOffice"_s), nullptr);

    // 4. A code for another computer.
    ASSERT_NO_FATAL_FAILURE(click(section->createCodeButton()));
    ASSERT_TRUE(test::waitUntil([&] { return section->deviceSignIn().has_value() && !section->state().operation(); }));
    const QString deviceCode = section->deviceSignIn()->code;

    // 5. The token, the invitation and the code are nowhere in the office's folder or the log.
    ASSERT_TRUE(test::awaited(store->saveNow()));
    EXPECT_TRUE(test::filesHolding(work.path(), center->preferences().credentialID.toUtf8()).contains(center->file()))
        << "the scan reads the saved connection";
    for (const QString& secret : {token, invitation, deviceCode}) {
        ASSERT_FALSE(secret.isEmpty());
        EXPECT_EQ(test::filesHolding(work.path(), secret.toUtf8()), QStringList()) << secret.toStdString();
        for (const QString& line : log->all())
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

// The section belongs to the computer's one team connection, and its delegation switches to the
// office whose settings are open, a local or a remote one.
TEST_F(CloudConnectRoad, EveryOfficesSettingsGrantTheirOwnOffice)
{
    Office gateway;
    gateway.name = u"Gateway"_s;
    gateway.driver = u"openclaw"_s;
    store->editState([&](OfficeState& document) { document.offices.append(gateway); });
    test::finish(center->signIn().connect(server.address(), u"Bea"_s, invitation, std::nullopt));
    ASSERT_TRUE(center->preferences().connected);
    const QString berlin = server.offices.first().id;

    for (const QUuid& id : {office, gateway.id}) {
        const Office shown = *store->state().office(id);
        SCOPED_TRACE(shown.name.toStdString());
        SettingsView settings(*store, shown, {});
        settings.setSection(SettingsSection::cloud);
        auto* section = settings.content()->findChild<CloudTeamSettingsView*>();
        ASSERT_NE(section, nullptr);
        QCheckBox* allow = section->delegationSwitch(berlin);
        ASSERT_NE(allow, nullptr);
        EXPECT_EQ(allow->text(), u"Allow "_s + shown.name + u" to delegate"_s);
        allow->click();
        EXPECT_TRUE(center->grants().canUseCloud(id, berlin));
    }
}

} // namespace
} // namespace lnh::cloud_connect_road_test
