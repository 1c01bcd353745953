#include "extensions/ExtensionCredential.h"
#include "platform/InMemoryKeychain.h"
#include "support/Tasks.h"

#include <gtest/gtest.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

class ExtensionCredentialReadTest : public ::testing::Test {
protected:
    ExtensionCredentialReadTest() { Keychain::setShared(keychain); }
    ~ExtensionCredentialReadTest() override { Keychain::setShared(nullptr); }

    ExtensionExpected<QString> readBack(const QString& reference)
    {
        auto result = test::finish(ExtensionCredential::read(reference));
        EXPECT_TRUE(result.value) << "the read threw or did not end";
        return result.value ? *result.value : std::unexpected(ExtensionFailure::invalid(u"no answer"_s));
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};

} // namespace

TEST_F(ExtensionCredentialReadTest, ReadsWhatSaveStoredUnderItsReference)
{
    const auto saved = test::finish(ExtensionCredential::save(u"tok-3141"_s, u"credential"_s, u"weather-1"_s));
    ASSERT_TRUE(saved.value && *saved.value);
    const ExtensionExpected<QString> read = readBack(**saved.value);
    ASSERT_TRUE(read) << read.error().message().toStdString();
    EXPECT_EQ(*read, u"tok-3141"_s);
}

TEST_F(ExtensionCredentialReadTest, ASecretNameIsOneLineOfVisibleText)
{
    const QString controls = u"Enter a secret name without line breaks or other control characters."_s;
    struct Case {
        const char* what;
        QString name;
        std::optional<QString> refusal; // none: saved
    };
    const Case cases[] = {
        {"line feed", u"api\nkey"_s, controls},
        {"carriage return", u"api\rkey"_s, controls},
        {"NUL", u"api"_s + QChar(0) + u"key"_s, controls},
        {"tab", u"api\tkey"_s, controls},
        {"escape", u"api\x1b[2Jkey"_s, controls},
        {"delete", u"api\x7fkey"_s, controls},
        {"next line", u"api"_s + QChar(0x85) + u"key"_s, controls},
        {"line separator", u"api"_s + QChar(0x2028) + u"key"_s, controls},
        {"a colon", u"api:key"_s, u"Invalid secret name or value."_s},
        {"spaces and accents", u"Clé de l’API"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto saved = test::finish(ExtensionCredential::save(u"tok-3141"_s, c.name, u"weather-1"_s));
        ASSERT_TRUE(saved.value);
        if (c.refusal) {
            ASSERT_FALSE(*saved.value);
            EXPECT_EQ(saved.value->error(), ExtensionFailure::invalid(*c.refusal));
        } else {
            ASSERT_TRUE(*saved.value);
            EXPECT_EQ(**saved.value, u"extension:weather-1:"_s + c.name);
        }
    }
    EXPECT_EQ(keychain->size(), 1) << "only the visible name was saved";
}

TEST_F(ExtensionCredentialReadTest, EachFailureHasItsSentenceAndNoneHoldsTheSecret)
{
    const QString stored = u"extension:weather-1:credential"_s;
    ASSERT_TRUE(test::finish(keychain->save(ExtensionCredential::service, stored, u"tok-3141"_s)).value);
    // Another service's item under the same account name is not this credential.
    ASSERT_TRUE(test::finish(keychain->save(u"another.service"_s, u"extension:weather-1:other"_s, u"tok-9"_s)).value);

    struct Case {
        const char* what;
        QString reference;
        std::optional<KeychainError> failure;
        ExtensionFailure expected;
    };
    const Case cases[] = {
        {"nothing stored", u"extension:weather-1:other"_s, std::nullopt,
         ExtensionFailure::authentication(
             u"A credential of this connection is missing from the system keyring. Enter it again in its "
             u"settings."_s)},
        {"locked keyring", stored, KeychainError{KeychainError::Kind::denied, u"The keyring is locked."_s},
         ExtensionFailure::authentication(u"Could not read the credential from the system keyring (3)."_s)},
        {"no keychain", stored, KeychainError{KeychainError::Kind::unavailable, u"No keychain."_s},
         ExtensionFailure::authentication(u"Could not read the credential from the system keyring (2)."_s)},
        {"not an extension's reference", u"provider:openai"_s, std::nullopt,
         ExtensionFailure::invalid(u"This credential reference is not valid."_s)},
        {"empty reference", QString(), std::nullopt, ExtensionFailure::invalid(u"This credential reference is not valid."_s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keychain->setFailure(c.failure);
        const ExtensionExpected<QString> read = readBack(c.reference);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.expected);
        EXPECT_FALSE(read.error().message().contains(u"tok-"_s));
    }
}

} // namespace lnh
