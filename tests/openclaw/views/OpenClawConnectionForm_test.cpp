#include "openclaw/views/OpenClawConnectionForm.h"

#include "fixtures/openclaw/StandInGateway.h"
#include "openclaw/OpenClawClient.h"
#include "openclaw/OpenClawConversation.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "platform/InMemoryKeychain.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lnh;
using namespace lnh::test;
using namespace Qt::StringLiterals;

namespace {

// A store with one OpenClaw office on the stand-in gateway, with or without a saved connection,
// and the form of that office.
class OpenClawConnectionFormTest : public ::testing::Test {
protected:
    OpenClawConnectionFormTest()
    {
        Keychain::setShared(keychain);
        store = std::make_unique<OfficeStore>(dir.path() + u"/office.json"_s);
        Office office;
        office.name = u"Harbour"_s;
        office.driver = u"openclaw"_s;
        officeID = office.id;
        store->editState([&](OfficeState& state) { state.offices.append(office); });
        test::awaited(store->saveNow());
    }
    ~OpenClawConnectionFormTest() override
    {
        form.reset();
        Keychain::setShared(nullptr);
    }

    void connect(std::optional<QString> credentialID, std::optional<QString> lead = std::nullopt,
                 std::optional<QString> profile = std::nullopt)
    {
        store->editState([&](OfficeState& state) {
            state.office(officeID)->openClaw = OpenClawConnection{.gateway = gateway.address(), .agent = u"Main"_s,
                                                                  .credentialID = credentialID, .leadName = lead,
                                                                  .sshProfile = profile};
        });
    }
    OpenClawConnectionForm& open()
    {
        form = std::make_unique<OpenClawConnectionForm>(*store, officeID);
        form->resize(700, 1000);
        form->show();
        return *form;
    }
    template <typename T> T* child(const QString& name) const { return form->findChild<T*>(name); }
    QString text(const QString& name) const { return child<QLineEdit>(name)->text(); }
    bool shown(const QString& name) const { return child<QWidget>(name)->isVisibleTo(form.get()); }
    bool waitForCheck() const
    {
        return waitUntil([&] { return !form->checking(); }, kGenerousWaitMs);
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    StandInGateway gateway;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid officeID;
    std::unique_ptr<OpenClawConnectionForm> form;
};

TEST_F(OpenClawConnectionFormTest, TheDraftStartsFromTheSavedConnection)
{
    struct Case {
        const char* name;
        bool connected;
        std::optional<QString> credentialID;
        QString gateway, agent, lead, profile;
        bool useToken;
        QString tokenPlaceholder;
        bool authorize, openOffice;
    };
    const QString saved = gateway.address();
    const Case cases[] = {
        {"no connection", false, std::nullopt, u"http://127.0.0.1:18789"_s, u"main"_s, {}, {}, true,
         u"Token or gateway password"_s, false, false},
        {"saved without credential", true, std::nullopt, saved, u"Main"_s, u"Ines"_s, u"mini-ines"_s, false,
         u"Token or gateway password"_s, false, true},
        {"saved with credential", true, u"CRED-1"_s, saved, u"Main"_s, u"Ines"_s, u"mini-ines"_s, true,
         u"Saved \u00b7 Leave blank to keep"_s, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->editState([&](OfficeState& state) { state.office(officeID)->openClaw.reset(); });
        if (c.connected)
            connect(c.credentialID, u"Ines"_s, u"mini-ines"_s);
        open();
        EXPECT_EQ(text(u"gateway"_s), c.gateway);
        EXPECT_EQ(text(u"agent"_s), c.agent);
        EXPECT_EQ(text(u"leadName"_s), c.lead);
        EXPECT_EQ(text(u"sshProfile"_s), c.profile);
        EXPECT_EQ(text(u"token"_s), QString());
        EXPECT_EQ(child<QCheckBox>(u"useToken"_s)->isChecked(), c.useToken);
        EXPECT_EQ(shown(u"credentials"_s), c.useToken);
        EXPECT_EQ(child<QLineEdit>(u"token"_s)->placeholderText(), c.tokenPlaceholder);
        EXPECT_EQ(child<QLineEdit>(u"token"_s)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(shown(u"authorize"_s), c.authorize);
        EXPECT_EQ(shown(u"openOffice"_s), c.openOffice);
        EXPECT_FALSE(shown(u"issue"_s));
    }
}

TEST_F(OpenClawConnectionFormTest, TheSwitchShowsTheCredentialsFieldAndLoadingEmptiesTheTypedEntries)
{
    connect(std::nullopt);
    open();
    EXPECT_FALSE(shown(u"credentials"_s));
    child<QCheckBox>(u"useToken"_s)->setChecked(true);
    EXPECT_TRUE(shown(u"credentials"_s));
    EXPECT_EQ(child<QLineEdit>(u"token"_s)->placeholderText(), u"Token or gateway password"_s);

    child<QLineEdit>(u"token"_s)->setText(u"typed-secret"_s);
    child<QLineEdit>(u"agent"_s)->setText(u"Other"_s);
    form->loadConnectionDraft();
    EXPECT_EQ(text(u"token"_s), QString());
    EXPECT_EQ(text(u"agent"_s), u"Main"_s);
    EXPECT_FALSE(child<QCheckBox>(u"useToken"_s)->isChecked());
    EXPECT_FALSE(shown(u"credentials"_s));
    EXPECT_EQ(form->issue(), QString());
    EXPECT_FALSE(shown(u"issue"_s));
}

TEST_F(OpenClawConnectionFormTest, ARefusedSaveKeepsTheEntriesAndShowsTheStoresSentence)
{
    struct Case {
        const char* name;
        QString gateway, agent, token, profile;
        QString issue;
    };
    const Case cases[] = {
        {"no token", gateway.address(), u"Main"_s, {}, {}, u"Enter the gateway token."_s},
        {"bad profile", gateway.address(), u"Main"_s, u"typed-secret"_s, u"-bad profile"_s, {}},
        {"bad address", u"ftp://example.com"_s, u"Main"_s, u"typed-secret"_s, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        child<QLineEdit>(u"gateway"_s)->setText(c.gateway);
        child<QLineEdit>(u"agent"_s)->setText(c.agent);
        child<QLineEdit>(u"token"_s)->setText(c.token);
        child<QLineEdit>(u"sshProfile"_s)->setText(c.profile);
        child<OfficePrimaryButton>(u"save"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !form->issue().isEmpty(); }, kGenerousWaitMs));
        if (!c.issue.isEmpty())
            EXPECT_EQ(form->issue(), c.issue);
        EXPECT_TRUE(shown(u"issue"_s));
        EXPECT_EQ(child<QLabel>(u"issue"_s)->text(), form->issue());
        EXPECT_EQ(child<QLabel>(u"issue"_s)->palette().color(QPalette::WindowText), OfficeColors::orange());
        EXPECT_FALSE(form->checking());
        EXPECT_EQ(text(u"token"_s), c.token);
        EXPECT_EQ(text(u"gateway"_s), c.gateway);
        EXPECT_EQ(text(u"sshProfile"_s), c.profile);
        EXPECT_FALSE(store->state().office(officeID)->openClaw.has_value());
        EXPECT_EQ(keychain->size(), 0);
    }
    EXPECT_TRUE(gateway.received().isEmpty());
}

TEST_F(OpenClawConnectionFormTest, ASavedConnectionIsCheckedOnceWithTheTokenGoneFromTheForm)
{
    // The list announces more than it sends, so the check waits until the gateway drops it, and
    // that drop ends the reply instead of looking like a connection lost before any answer.
    gateway.play(StandInGateway::Scene{.body = R"({"data":[{"id":"openclaw/Main"}])",
                                       .ending = StandInGateway::Scene::Ending::hang,
                                       .length = 4096});
    open();
    QSignalSpy checking(form.get(), &OpenClawConnectionForm::checkingChanged);
    child<QLineEdit>(u"gateway"_s)->setText(u"  "_s + gateway.address() + u" "_s);
    child<QLineEdit>(u"agent"_s)->setText(u"Main"_s);
    child<QLineEdit>(u"leadName"_s)->setText(u"  Ines "_s);
    child<QLineEdit>(u"sshProfile"_s)->setText(u"mini-ines"_s);
    child<QLineEdit>(u"token"_s)->setText(u"gateway-token-7f3a91"_s);
    child<OfficePrimaryButton>(u"save"_s)->click();

    ASSERT_TRUE(waitUntil([&] { return form->checking(); }, kGenerousWaitMs));
    EXPECT_EQ(text(u"token"_s), QString());
    EXPECT_EQ(child<OfficePrimaryButton>(u"save"_s)->text(), u"Checking connection \u2026"_s);
    EXPECT_FALSE(child<OfficePrimaryButton>(u"save"_s)->isEnabled());
    EXPECT_FALSE(child<OfficeQuietButton>(u"authorize"_s)->isEnabled());
    EXPECT_TRUE(child<OfficeQuietButton>(u"openOffice"_s)->isEnabled());
    // The entries stay as typed; the store keeps its own normalised copy.
    EXPECT_EQ(text(u"leadName"_s), u"  Ines "_s);
    const OpenClawConnection saved = *store->state().office(officeID)->openClaw;
    EXPECT_EQ(saved.leadName, u"Ines"_s);
    EXPECT_EQ(saved.sshProfile, u"mini-ines"_s);
    ASSERT_TRUE(saved.credentialID.has_value());
    EXPECT_EQ(finish(GatewaySecret::read(saved.credentialID)).value.value_or(std::nullopt), u"gateway-token-7f3a91"_s);
    EXPECT_EQ(child<QLineEdit>(u"token"_s)->placeholderText(), u"Saved \u00b7 Leave blank to keep"_s);

    // The check ends when the gateway's answer ends; the store's status shows under the form.
    ASSERT_TRUE(waitUntil([&] { return gateway.received().size() == 1; }, kGenerousWaitMs));
    gateway.dropAll();
    ASSERT_TRUE(waitForCheck());
    EXPECT_EQ(checking.size(), 2);
    EXPECT_EQ(child<OfficePrimaryButton>(u"save"_s)->text(), u"Save & check connection"_s);
    EXPECT_TRUE(child<OfficePrimaryButton>(u"save"_s)->isEnabled());
    EXPECT_TRUE(shown(u"status"_s));
    EXPECT_EQ(child<QLabel>(u"status"_s)->text(), openclaw::officeStatus(*store).status().value(officeID));
    EXPECT_NE(openclaw::officeStatus(*store).status().value(officeID), openclaw::checkingStatus());
    EXPECT_FALSE(shown(u"issue"_s));

    // A second save without a new token keeps the saved one, and this check succeeds.
    gateway.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"));
    child<OfficePrimaryButton>(u"save"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return checking.size() == 4; }, kGenerousWaitMs));
    EXPECT_EQ(store->state().office(officeID)->openClaw->credentialID, saved.credentialID);
    EXPECT_EQ(child<QLabel>(u"status"_s)->text(), openclaw::connectedStatus(u"Main"_s));
    EXPECT_EQ(gateway.received().size(), 2);
}

TEST_F(OpenClawConnectionFormTest, ABusyOfficeCanBeLeftButNotSavedOrAuthorized)
{
    connect(u"CRED-1"_s);
    open();
    QSignalSpy leave(form.get(), &OpenClawConnectionForm::openOfficeRequested);
    openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID); });
    EXPECT_FALSE(child<OfficePrimaryButton>(u"save"_s)->isEnabled());
    EXPECT_FALSE(child<OfficeQuietButton>(u"authorize"_s)->isEnabled());
    ASSERT_TRUE(child<OfficeQuietButton>(u"openOffice"_s)->isEnabled());
    form->saveAndCheck();
    spin(0);
    EXPECT_FALSE(form->checking());
    child<OfficeQuietButton>(u"openOffice"_s)->click();
    EXPECT_EQ(leave.size(), 1);

    openclaw::officeStatus(*store).busy.set({});
    EXPECT_TRUE(child<OfficePrimaryButton>(u"save"_s)->isEnabled());
    EXPECT_TRUE(child<OfficeQuietButton>(u"authorize"_s)->isEnabled());
    EXPECT_TRUE(gateway.received().isEmpty());
}

// "Allow keyring access" reads the saved credential, asking the owner where the keychain would, and
// checks the gateway only once it could be read.
TEST_F(OpenClawConnectionFormTest, AuthorizingTheKeychainChecksTheGatewayOnlyOnceTheCredentialIsRead)
{
    ASSERT_TRUE(finish(GatewaySecret::save(u"gateway-token-7f3a91"_s, u"CRED-1"_s)).value.has_value());
    struct Case {
        const char* name;
        QString credentialID;
        QString issue; // empty: read, then checked
    };
    const QList<Case> cases = {
        {"readable", u"CRED-1"_s, QString()},
        {"unreadable", u"CRED-2"_s,
         u"Gateway credentials are unavailable. Unlock the system keyring, then use Allow keyring access in "
         u"Connection."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/Main"}]})"));
        const qsizetype requestsBefore = gateway.received().size();
        connect(c.credentialID);
        open();
        child<OfficeQuietButton>(u"authorize"_s)->click();
        ASSERT_TRUE(waitForCheck());
        EXPECT_EQ(form->issue(), c.issue);
        EXPECT_EQ(gateway.received().size() - requestsBefore, c.issue.isEmpty() ? 1 : 0);
        // A problem names the button the owner sees.
        if (!c.issue.isEmpty())
            EXPECT_TRUE(c.issue.contains(u"use "_s + child<OfficeQuietButton>(u"authorize"_s)->text() + u" "_s));
    }
}

TEST_F(OpenClawConnectionFormTest, ACheckOutlivesItsForm)
{
    gateway.play(StandInGateway::agentList(R"({"data":[{"id":"openclaw/main"}]})"));
    open();
    child<QLineEdit>(u"gateway"_s)->setText(gateway.address());
    child<QCheckBox>(u"useToken"_s)->setChecked(false);
    // The gateway holds its answer, so the form is sure to be closed while its check waits.
    gateway.hold();
    child<OfficePrimaryButton>(u"save"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !gateway.received().isEmpty(); }, kGenerousWaitMs));
    ASSERT_TRUE(form->checking());
    form.reset();
    gateway.release();
    ASSERT_TRUE(waitUntil([&] { return openclaw::officeStatus(*store).status().value(officeID) == openclaw::connectedStatus(u"main"_s); },
                          kGenerousWaitMs));
}

} // namespace
