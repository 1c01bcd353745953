#include "APITestSupport.h"
#include "engines-acp-api/APIKeySecret.h"
#include "platform/InMemoryKeychain.h"
#include "support/FakeSecretService.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;
using test::finish;

const QString reconnect = u"Reconnect this API account in Settings → Accounts & subscriptions."_s;
const QString unavailable = u"The API key is unavailable. Unlock this computer and reconnect the account in Settings."_s;

class APIKeySecretTest : public ::testing::Test {
protected:
    void SetUp() override { Keychain::setShared(keychain); }
    void TearDown() override { Keychain::setShared(nullptr); }

    // The key under `id` straight from the keychain, bypassing APIKeySecret.
    std::optional<QString> stored(const QString& id)
    {
        const auto read = finish(keychain->read(APIKeySecret::service, id));
        return read.value && read.value->has_value() ? **read.value : std::nullopt;
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

TEST_F(APIKeySecretTest, SavesReadsAndDeletesOneItemPerCredential)
{
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-first"_s, u"cred-1"_s)).value);
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-second"_s, u"cred-2"_s)).value);
    EXPECT_EQ(stored(u"cred-1"_s), u"sk-first"_s);
    EXPECT_EQ(keychain->accessOf(APIKeySecret::service, u"cred-1"_s), KeychainAccess::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(APIKeySecret::service, u"local.tallowmere.model-api.apple"_s);

    EXPECT_EQ(finish(APIKeySecret::read(u"cred-2"_s)).value, u"sk-second"_s);

    ASSERT_TRUE(finish(APIKeySecret::remove(u"cred-1"_s)).value);
    EXPECT_FALSE(stored(u"cred-1"_s));
    EXPECT_EQ(stored(u"cred-2"_s), u"sk-second"_s);
    const auto failure = finish(APIKeySecret::read(u"cred-1"_s)).thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(failure->message(), unavailable);
}

TEST_F(APIKeySecretTest, ReadFailsBlockedWithoutAKeyToRead)
{
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-saved"_s, u"cred-1"_s)).value);
    struct Case {
        std::optional<QString> id;
        std::optional<KeychainError> keychainFailure;
        QString message;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, reconnect},
        {u""_s, std::nullopt, reconnect},
        {u"cred-unknown"_s, std::nullopt, unavailable},
        {u"cred-1"_s, KeychainError{KeychainError::Kind::denied, u"The keyring is locked."_s}, unavailable},
        {u"cred-1"_s, KeychainError{KeychainError::Kind::unavailable, u"No keychain."_s}, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or(u"(none)"_s).toStdString());
        keychain->setFailure(c.keychainFailure);
        const auto failure = finish(APIKeySecret::read(c.id)).thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
        EXPECT_EQ(failure->message(), c.message);
    }
}

// Each kind of refusal has its own fixed number, and the key never shows in the text.
TEST_F(APIKeySecretTest, ARefusedSaveNamesTheKindOfRefusal)
{
    const std::pair<KeychainError::Kind, QString> cases[] = {
        {KeychainError::Kind::invalidRequest, u"Could not save the API key in the system keyring (1)."_s},
        {KeychainError::Kind::unavailable, u"Could not save the API key in the system keyring (2)."_s},
        {KeychainError::Kind::denied, u"Could not save the API key in the system keyring (3)."_s},
        {KeychainError::Kind::failed, u"Could not save the API key in the system keyring (4)."_s},
    };
    for (const auto& [kind, message] : cases) {
        keychain->setFailure(KeychainError{kind, u"Refused."_s});
        const auto failure = finish(APIKeySecret::save(u"sk-secret"_s, u"cred-1"_s)).thrown<RunFailure>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), RunFailure::Kind::execution);
        EXPECT_EQ(failure->message(), message);
    }
    keychain->setFailure(std::nullopt);
    EXPECT_EQ(keychain->size(), 0);

    // An empty credential id cannot name an item: the keychain's own check refuses it.
    const auto failure = finish(APIKeySecret::save(u"sk-secret"_s, u""_s)).thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Could not save the API key in the system keyring (1)."_s);
}

TEST_F(APIKeySecretTest, DeleteNeverFails)
{
    ASSERT_TRUE(finish(APIKeySecret::save(u"sk-saved"_s, u"cred-1"_s)).value);
    // Without an id nothing is touched, not even a failing keychain.
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(u""_s)})
        EXPECT_TRUE(finish(APIKeySecret::remove(id)).value);
    EXPECT_TRUE(finish(APIKeySecret::remove(u"cred-unknown"_s)).value);
    keychain->setFailure(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
    EXPECT_TRUE(finish(APIKeySecret::remove(u"cred-1"_s)).value);
    keychain->setFailure(std::nullopt);
    EXPECT_EQ(stored(u"cred-1"_s), u"sk-saved"_s);
}

// Through the system keychain: a locked keyring makes the key unavailable at once. Asked for
// nothing but whether it is locked, the keyring never had cause to show an unlock prompt.
TEST(APIKeySecretLockedKeyringTest, ReadIsUnavailableWithoutAPrompt)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    bus.service.locked = QVariant(true);
    const test::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    Keychain::setShared(nullptr);

    const auto failure = finish(APIKeySecret::read(u"cred-1"_s)).thrown<RunFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), RunFailure::Kind::blocked);
    EXPECT_EQ(failure->message(), unavailable);
    EXPECT_EQ(bus.service.calls.join(u'\n'),
              u"org.freedesktop.DBus.Properties.Get /org/freedesktop/secrets/aliases/default"_s);
}

TEST(KeychainSharedTest, AnInstalledKeychainServesUntilRemoved)
{
    const auto installed = std::make_shared<InMemoryKeychain>();
    Keychain::setShared(installed);
    EXPECT_EQ(Keychain::shared(), installed);
    Keychain::setShared(nullptr);
    const std::shared_ptr<Keychain> standard = Keychain::shared();
    ASSERT_TRUE(standard);
    EXPECT_NE(standard, installed);
    EXPECT_EQ(Keychain::shared(), standard);
}

} // namespace
} // namespace lnh
