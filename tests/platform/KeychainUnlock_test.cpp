#include "platform/InMemoryKeychain.h"
#include "platform/SecretServiceKeychain.h"
#include "support/FakeSecretService.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QDBusObjectPath>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

namespace lnh::keychain_unlock_test {
namespace {

using ::testing::EndsWith;
using ::testing::Not;
using ::testing::HasSubstr;
using PromptAnswer = test::FakeSecretService::PromptAnswer;

template<typename T>
T finish(QCoro::Task<T> task)
{
    test::TaskResult<T> result = test::finish(std::move(task));
    if (!result.value) {
        std::cerr << (result.done ? "the keychain threw\n" : "the keychain did not answer in time\n");
        std::abort();
    }
    return std::move(*result.value);
}

const std::string unlockCall = "org.freedesktop.Secret.Service.Unlock /org/freedesktop/secrets";
const std::string promptCall = "org.freedesktop.Secret.Prompt.Prompt /org/freedesktop/secrets/prompt/u1";

std::vector<std::string> callsOf(const test::FakeSecretService& service)
{
    std::vector<std::string> calls;
    for (const QString& call : service.calls)
        calls.push_back(call.toStdString());
    return calls;
}

} // namespace

// The default collection is what gets unlocked; a prompt is shown only for a locked one, and the
// owner's answer to it decides.
TEST(KeychainUnlock, UnlocksTheDefaultCollectionAskingTheOwnerOnlyWhenItIsLocked)
{
    struct Case {
        const char* name;
        bool locked;
        PromptAnswer answer;
        std::optional<KeychainError::Kind> failure;
        std::vector<std::string> calls;
        bool lockedAfter;
    };
    const Case cases[] = {
        {"already unlocked", false, PromptAnswer::dismiss, std::nullopt, {unlockCall}, false},
        {"prompt approved", true, PromptAnswer::approve, std::nullopt, {unlockCall, promptCall}, false},
        {"prompt dismissed", true, PromptAnswer::dismiss, KeychainError::Kind::denied, {unlockCall, promptCall}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSecretServiceBus bus;
        if (const QString problem = bus.start(); !problem.isEmpty())
            GTEST_SKIP() << "no private bus: " << problem.toStdString();
        bus.service.locked = QVariant(c.locked);
        bus.service.promptAnswer = c.answer;

        const KeychainResult<void> unlocked = finish(SecretServiceKeychain::unlockDefaultCollection(bus.address()));
        if (c.failure) {
            ASSERT_FALSE(unlocked.has_value());
            EXPECT_EQ(unlocked.error().kind, *c.failure);
            EXPECT_THAT(unlocked.error().message.toStdString(), EndsWith("."));
        } else {
            EXPECT_TRUE(unlocked.has_value()) << unlocked.error().message.toStdString();
        }
        EXPECT_EQ(callsOf(bus.service), c.calls);
        ASSERT_EQ(bus.service.unlocks.size(), 1);
        EXPECT_EQ(bus.service.unlocks[0],
                  QList<QDBusObjectPath>{QDBusObjectPath(test::FakeSecretService::defaultAliasPath)});
        EXPECT_EQ(bus.service.locked, QVariant(c.lockedAfter));
    }
}

TEST(KeychainUnlock, WithoutASecretServiceTheUnlockFailsAsUnavailable)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    bus.withdraw();
    const KeychainResult<void> noService = finish(SecretServiceKeychain::unlockDefaultCollection(bus.address()));
    ASSERT_FALSE(noService.has_value());
    EXPECT_EQ(noService.error().kind, KeychainError::Kind::unavailable);

    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const KeychainResult<void> noBus =
        finish(SecretServiceKeychain::unlockDefaultCollection(QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none"))));
    ASSERT_FALSE(noBus.has_value());
    EXPECT_EQ(noBus.error().kind, KeychainError::Kind::unavailable);
}

// The read the owner asked for unlocks first and then reads as usual; a dismissed prompt ends it
// before anything is searched. An ordinary read of the same locked keyring never unlocks.
TEST(KeychainUnlock, OnlyAReadTheOwnerAskedForMayPrompt)
{
    test::FakeSecretServiceBus bus;
    if (const QString problem = bus.start(); !problem.isEmpty())
        GTEST_SKIP() << "no private bus: " << problem.toStdString();
    const test::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    bus.service.locked = QVariant(true);
    bus.service.promptAnswer = PromptAnswer::approve;
    SecretServiceKeychain keychain;

    const auto ordinary = finish(keychain.read(QStringLiteral("svc"), QStringLiteral("api-key")));
    ASSERT_FALSE(ordinary.has_value());
    EXPECT_EQ(ordinary.error().kind, KeychainError::Kind::denied);
    EXPECT_TRUE(bus.service.unlocks.isEmpty());

    bus.service.promptAnswer = PromptAnswer::dismiss;
    bus.service.calls.clear();
    const auto dismissed = finish(keychain.readAskingOwner(QStringLiteral("svc"), QStringLiteral("api-key")));
    ASSERT_FALSE(dismissed.has_value());
    EXPECT_EQ(dismissed.error().kind, KeychainError::Kind::denied);
    EXPECT_THAT(dismissed.error().message.toStdString(), Not(HasSubstr("svc")));
    EXPECT_EQ(callsOf(bus.service), (std::vector<std::string>{unlockCall, promptCall}));

    // Approved: the read goes on to its own questions, now of an unlocked keyring. The item it
    // finds lies in another collection that stays locked, which the read still refuses without
    // prompting again.
    bus.service.promptAnswer = PromptAnswer::approve;
    bus.service.found = test::FakeSecretService::Found{
        {}, {QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/other/1"))}};
    bus.service.calls.clear();
    const auto approved = finish(keychain.readAskingOwner(QStringLiteral("svc"), QStringLiteral("api-key")));
    ASSERT_FALSE(approved.has_value());
    EXPECT_EQ(approved.error().kind, KeychainError::Kind::denied);
    EXPECT_EQ(callsOf(bus.service),
              (std::vector<std::string>{unlockCall, promptCall,
                                        "org.freedesktop.DBus.Properties.Get /org/freedesktop/secrets/aliases/default",
                                        "org.freedesktop.Secret.Service.SearchItems /org/freedesktop/secrets"}));
    EXPECT_EQ(bus.service.locked, QVariant(false));
}

TEST(KeychainUnlock, AKeychainThatNeverLocksReadsAtOnceAndNamesAreStillRequired)
{
    InMemoryKeychain keychain;
    ASSERT_TRUE(finish(keychain.save(QStringLiteral("svc"), QStringLiteral("acct"), QStringLiteral("s"))).has_value());
    EXPECT_EQ(finish(keychain.readAskingOwner(QStringLiteral("svc"), QStringLiteral("acct"))).value(),
              std::optional(QStringLiteral("s")));
    const auto unnamed = finish(keychain.readAskingOwner(QStringLiteral("svc"), QStringLiteral(" ")));
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error().kind, KeychainError::Kind::invalidRequest);
}

} // namespace lnh::keychain_unlock_test
