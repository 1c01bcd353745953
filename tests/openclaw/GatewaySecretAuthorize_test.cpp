#include "openclaw/OpenClawClient.h"
#include "model/RunFailure.h"
#include "platform/Keychain.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

#include <map>

using namespace lnh;
using namespace Qt::StringLiterals;

namespace {

const QString credentialsUnavailable =
    u"Gateway credentials are unavailable. Unlock the system keyring, then use Allow keyring access in "
    u"Connection."_s;

// A keychain that may be locked, and whose owner answers an unlock as the test says. Reads of a
// locked keychain fail as denied, as the system's do.
class LockableKeychain final : public Keychain {
public:
    bool locked = false;
    bool ownerApproves = false;
    int unlocks = 0;
    std::map<std::pair<QString, QString>, QString> items;

protected:
    QCoro::Task<KeychainResult<void>> unlock() override
    {
        ++unlocks;
        if (locked && !ownerApproves)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"Refused."_s});
        locked = false;
        co_return {};
    }
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess) override
    {
        if (locked)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
        items[{service, account}] = secret;
        co_return {};
    }
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override
    {
        if (locked)
            co_return std::unexpected(KeychainError{KeychainError::Kind::denied, u"Locked."_s});
        const auto found = items.find({service, account});
        if (found == items.end())
            co_return std::optional<QString>();
        co_return std::optional<QString>(found->second);
    }
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override
    {
        items.erase({service, account});
        co_return {};
    }
};

} // namespace

// Only the owner's own "Allow keyring access" may make the keychain ask them; the store's reads of a
// locked keychain leave the run blocked without asking, and a refused prompt does too.
TEST(GatewaySecretAuthorize, OnlyAReadWithInteractionAllowedMayAskTheOwnerToUnlock)
{
    struct Case {
        const char* name;
        bool locked;
        bool allowInteraction;
        bool ownerApproves;
        bool legacy;
        std::optional<QString> token;
        int unlocks;
    };
    const Case cases[] = {
        {"unlocked store read", false, false, false, false, u"tok"_s, 0},
        {"locked store read", true, false, true, false, std::nullopt, 0},
        {"authorised and approved", true, true, true, false, u"tok"_s, 1},
        {"authorised and dismissed", true, true, false, false, std::nullopt, 1},
        {"authorised, unlocked already", false, true, false, false, u"tok"_s, 1},
        {"authorised legacy item", true, true, true, true, u"tok"_s, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keychain = std::make_shared<LockableKeychain>();
        keychain->items[{c.legacy ? GatewaySecret::legacyService : GatewaySecret::service, u"ID"_s}] = u"tok"_s;
        keychain->locked = c.locked;
        keychain->ownerApproves = c.ownerApproves;
        Keychain::setShared(keychain);

        const auto read = test::finish(GatewaySecret::read(u"ID"_s, c.allowInteraction));
        if (c.token) {
            EXPECT_EQ(read.value, std::optional(c.token));
        } else {
            ASSERT_TRUE(read.thrown<RunFailure>());
            EXPECT_EQ(*read.thrown<RunFailure>(), RunFailure::blocked(credentialsUnavailable));
        }
        EXPECT_EQ(keychain->unlocks, c.unlocks);
        if (c.legacy && c.token) {
            // Copied to the current service once readable, the legacy item kept.
            EXPECT_EQ(keychain->items[std::pair(GatewaySecret::service, u"ID"_s)], u"tok"_s);
            EXPECT_EQ(keychain->items[std::pair(GatewaySecret::legacyService, u"ID"_s)], u"tok"_s);
        }
        Keychain::setShared(nullptr);
    }
}
