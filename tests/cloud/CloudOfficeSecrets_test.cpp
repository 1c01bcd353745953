#include "cloud/CloudOfficeSecrets.h"

#include "platform/InMemoryKeychain.h"
#include "support/FakeSecretService.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using test::finish;
using Kind = CloudSecretFailure::Kind;

const QString teamService = u"Lanternhall Team connection"_s;
const QString readSentence =
    u"The team session could not be read from the system keyring. Choose Allow keyring access in Team & cloud "
    u"settings."_s;
const QString saveSentence = u"The team session could not be saved in the system keyring."_s;
const QString updateSentence = u"The team session could not be updated in the system keyring."_s;

class CloudOfficeSecretsTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setShared(keychain); }
    void TearDown() override { Keychain::setShared(nullptr); }

    // What the keychain itself holds for this account, bypassing the store.
    std::optional<QString> stored(const QString& account)
    {
        return finish(keychain->read(teamService, account)).value.value().value();
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

TEST_F(CloudOfficeSecretsTest, OneItemPerConnectionUnderTheTeamServiceReplacedOnlyInItsSecret)
{
    EXPECT_EQ(CloudOfficeSecrets::query(u"CRED-1"_s), (CloudOfficeSecrets::Item{teamService, u"CRED-1"_s}));

    ASSERT_TRUE(finish(CloudOfficeSecrets::save(u"first"_s, u"CRED-1"_s)).value);
    EXPECT_EQ(stored(u"CRED-1"_s), u"first"_s);
    EXPECT_EQ(keychain->accessOf(teamService, u"CRED-1"_s), KeychainAccess::afterFirstUnlockThisDeviceOnly);

    ASSERT_TRUE(finish(CloudOfficeSecrets::save(u"second"_s, u"CRED-1"_s)).value);
    EXPECT_EQ(finish(CloudOfficeSecrets::read(u"CRED-1"_s, false)).value, std::optional(CloudSecretResult<QString>(u"second"_s)));
    EXPECT_EQ(keychain->accessOf(teamService, u"CRED-1"_s), KeychainAccess::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(keychain->size(), 1);

    // A second connection is an item of its own; ending the first leaves it alone.
    const QString unicode = u"tök-ñ-会话-🔑"_s;
    ASSERT_TRUE(finish(CloudOfficeSecrets::save(unicode, u"CRED-2"_s)).value);
    EXPECT_EQ(keychain->size(), 2);
    const CloudOfficeSecrets::Item first = CloudOfficeSecrets::query(u"CRED-1"_s);
    ASSERT_TRUE(finish(keychain->remove(first.service, first.account)).value);
    for (const bool allowInteraction : {false, true})
        EXPECT_EQ(finish(CloudOfficeSecrets::read(u"CRED-2"_s, allowInteraction)).value,
                  std::optional(CloudSecretResult<QString>(unicode)));
    EXPECT_EQ(finish(CloudOfficeSecrets::read(u"CRED-1"_s, true)).value,
              std::optional(CloudSecretResult<QString>(std::unexpected(CloudSecretFailure{Kind::missing, readSentence}))));
}

// Every failed read shows the owner the same sentence, changes nothing, and says whether the token
// is gone or the keychain would not hand it over: only the first lets a connection end without it.
TEST_F(CloudOfficeSecretsTest, AFailedReadTellsAMissingTokenFromAKeychainThatWouldNotAnswer)
{
    ASSERT_TRUE(finish(CloudOfficeSecrets::save(u"tok"_s, u"CRED"_s)).value);
    struct Case {
        const char* what;
        QString account;
        std::optional<KeychainError> keychainFailure;
        Kind kind;
    };
    const Case cases[] = {
        {"no item for the account", u"OTHER"_s, std::nullopt, Kind::missing},
        {"the keychain is locked", u"CRED"_s, KeychainError{KeychainError::Kind::denied, u"Locked."_s}, Kind::unreadable},
        {"no keychain answers", u"CRED"_s, KeychainError{KeychainError::Kind::unavailable, u"None."_s}, Kind::unreadable},
        {"the keychain fails", u"CRED"_s, KeychainError{KeychainError::Kind::failed, u"Broken."_s}, Kind::unreadable},
        {"no account", u""_s, std::nullopt, Kind::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keychain->setFailure(c.keychainFailure);
        for (const bool allowInteraction : {false, true}) {
            const auto read = finish(CloudOfficeSecrets::read(c.account, allowInteraction));
            ASSERT_TRUE(read.value);
            ASSERT_FALSE(read.value->has_value());
            EXPECT_EQ(read.value->error(), (CloudSecretFailure{c.kind, readSentence}));
            EXPECT_EQ(read.value->error().description(), readSentence);
        }
        keychain->setFailure(std::nullopt);
        EXPECT_EQ(stored(u"CRED"_s), u"tok"_s);
        EXPECT_EQ(keychain->size(), 1);
    }
}

// A keychain whose reads answer while its saves are refused, as one that lets the owner look but
// not change.
class SaveRefusingKeychain final : public Keychain {
public:
    std::map<std::pair<QString, QString>, QString> items;
    std::optional<KeychainError> readFailure;

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString, QString, QString, KeychainAccess) override
    {
        co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"Read only."_s});
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        if (readFailure)
            co_return std::unexpected(*readFailure);
        const auto found = items.find({service, account});
        if (found == items.end())
            co_return std::optional<QString>();
        co_return std::optional<QString>(found->second);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString, QString) override { co_return KeychainResult<void>(); }
};

// A refused save names whether a first token could not be added or an earlier one not replaced,
// and whatever was saved before stays.
TEST(CloudOfficeSecretsSave, ARefusedSaveSaysWhetherItAddedOrReplacedAndKeepsTheEarlierToken)
{
    struct Case {
        const char* what;
        std::optional<QString> before;
        std::optional<KeychainError> readFailure;
        CloudSecretFailure failure;
    };
    const Case cases[] = {
        {"nothing saved before", std::nullopt, std::nullopt, {Kind::notSaved, saveSentence}},
        {"a token saved before", u"old"_s, std::nullopt, {Kind::notUpdated, updateSentence}},
        {"the keychain would not say", u"old"_s, KeychainError{KeychainError::Kind::denied, u"Locked."_s},
         {Kind::notUpdated, updateSentence}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto keychain = std::make_shared<SaveRefusingKeychain>();
        if (c.before)
            keychain->items[{teamService, u"CRED"_s}] = *c.before;
        keychain->readFailure = c.readFailure;
        Keychain::setShared(keychain);
        const auto saved = finish(CloudOfficeSecrets::save(u"new"_s, u"CRED"_s));
        Keychain::setShared(nullptr);
        ASSERT_TRUE(saved.value);
        ASSERT_FALSE(saved.value->has_value());
        EXPECT_EQ(saved.value->error(), c.failure);
        EXPECT_FALSE(saved.value->error().message.contains(u"new"_s));
        if (c.before)
            EXPECT_EQ(keychain->items.at({teamService, u"CRED"_s}), *c.before);
        else
            EXPECT_TRUE(keychain->items.empty());
    }
}

// Through the user's Secret Service: a locked keyring is unreadable, not missing, and a read the
// owner did not ask for shows no prompt; the owner's own read asks to unlock, and a dismissed
// prompt leaves the token unreadable.
TEST(CloudOfficeSecretsLockedKeyring, ALockedKeyringIsUnreadableAndOnlyTheOwnersReadAsksToUnlock)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    const test::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    Keychain::setShared(nullptr);
    bus.service.locked = QVariant(true);
    bus.service.promptAnswer = test::FakeSecretService::PromptAnswer::dismiss;

    const auto quiet = finish(CloudOfficeSecrets::read(u"CRED"_s, false));
    ASSERT_TRUE(quiet.value);
    ASSERT_FALSE(quiet.value->has_value());
    EXPECT_EQ(quiet.value->error(), (CloudSecretFailure{Kind::unreadable, readSentence}));
    EXPECT_TRUE(bus.service.unlocks.isEmpty());
    EXPECT_EQ(bus.service.calls, QStringList{u"org.freedesktop.DBus.Properties.Get /org/freedesktop/secrets/aliases/default"_s});

    const auto asked = finish(CloudOfficeSecrets::read(u"CRED"_s, true));
    ASSERT_TRUE(asked.value);
    ASSERT_FALSE(asked.value->has_value());
    EXPECT_EQ(asked.value->error(), (CloudSecretFailure{Kind::unreadable, readSentence}));
    EXPECT_EQ(bus.service.unlocks.size(), 1);
}

} // namespace
} // namespace lnh
