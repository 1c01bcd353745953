#include "extensions/views/ExtensionSecretInput.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class ExtensionSecretInputTest : public test::ExtensionCenterTest {
protected:
    ExtensionSecretInputTest()
    {
        // Keychain writes wait until the test lets them finish.
        Keychain::setShared(gated);
        ManagedExtension entry = test::readyEntry(office, ManagedExtensionKind::rest, u"Weather API"_s);
        entry.id = u"weather"_s;
        entry.connection.auth = ExtensionAuth::bearer;
        entry.connection.secretName = u"weather_key"_s;
        openWith({entry});
    }

    // Lets the running keychain write finish and waits until the row heard the outcome.
    void finishWrite(const ExtensionSecretInput& row)
    {
        gated->gate.complete();
        ASSERT_TRUE(test::waitUntil([&] { return !row.saving(); }));
    }

    std::shared_ptr<test::GatedKeychain> gated = std::make_shared<test::GatedKeychain>();
    const QString account = u"extension:weather:weather_key"_s;
};

TEST_F(ExtensionSecretInputTest, AnEmptyRowAsksForTheCredentialAndCannotSave)
{
    ExtensionSecretInput row(u"weather"_s, u"weather_key"_s, false, *center);
    EXPECT_EQ(row.statusLabel()->text(), u"Required"_s);
    EXPECT_EQ(row.field()->placeholderText(), u"Enter credential"_s);
    EXPECT_EQ(row.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(row.field()->accessibleName(), u"Credential weather_key"_s);
    EXPECT_FALSE(row.saveButton()->isEnabled());

    ExtensionSecretInput kept(u"weather"_s, u"weather_key"_s, true, *center);
    EXPECT_EQ(kept.statusLabel()->text(), u"Saved in the system keyring"_s);
    EXPECT_EQ(kept.field()->placeholderText(), u"Replace saved value"_s);
}

TEST_F(ExtensionSecretInputTest, SavingHandsTheValueAsTypedToTheKeychainAndEmptiesTheRow)
{
    ExtensionSecretInput row(u"weather"_s, u"weather_key"_s, false, *center);
    row.field()->setText(u"  spaced value "_s);
    ASSERT_TRUE(row.saveButton()->isEnabled());
    row.saveButton()->click();

    // While the keychain writes, nothing can be typed or sent again.
    EXPECT_TRUE(row.saving());
    EXPECT_FALSE(row.field()->isEnabled());
    EXPECT_FALSE(row.saveButton()->isEnabled());

    finishWrite(row);
    EXPECT_EQ(gated->saved.value(account), u"  spaced value "_s);
    EXPECT_TRUE(row.field()->text().isEmpty());
    EXPECT_TRUE(row.field()->isEnabled());
    EXPECT_FALSE(row.issue());
    // The row follows the entry's stored reference.
    EXPECT_EQ(entry(u"weather"_s).secretReferences.value(u"weather_key"_s), account);
    EXPECT_EQ(row.statusLabel()->text(), u"Saved in the system keyring"_s);
    EXPECT_EQ(row.field()->placeholderText(), u"Replace saved value"_s);
}

TEST_F(ExtensionSecretInputTest, ARefusedValueStaysWithTheMessageUntilASaveSucceeds)
{
    gated->gate.complete(); // writes finish at once here
    // A name the connection does not ask for, then the one it does.
    ExtensionSecretInput wrong(u"weather"_s, u"other_key"_s, false, *center);
    wrong.field()->setText(u"secret"_s);
    wrong.save();
    ASSERT_TRUE(test::waitUntil([&] { return !wrong.saving(); }));
    EXPECT_EQ(wrong.issue(), u"This secret is not requested by the connection configuration."_s);
    EXPECT_EQ(wrong.field()->text(), u"secret"_s);
    auto* message = wrong.findChild<ExtensionMessage*>(u"secretIssue"_s);
    EXPECT_TRUE(message->isVisibleTo(&wrong));
    EXPECT_EQ(message->message(), *wrong.issue());
    // Typing does not clear the message.
    wrong.field()->setText(u"secret2"_s);
    EXPECT_TRUE(message->isVisibleTo(&wrong));

    ExtensionSecretInput right(u"weather"_s, u"weather_key"_s, false, *center);
    right.field()->setText(u"a"_s.repeated(16385));
    right.save();
    ASSERT_TRUE(test::waitUntil([&] { return !right.saving(); }));
    EXPECT_EQ(right.issue(), u"Enter a valid secret name and value."_s);
    right.field()->setText(u"fine"_s);
    right.save();
    ASSERT_TRUE(test::waitUntil([&] { return !right.saving(); }));
    EXPECT_FALSE(right.issue());
    EXPECT_FALSE(right.findChild<ExtensionMessage*>(u"secretIssue"_s)->isVisibleTo(&right));
}

TEST_F(ExtensionSecretInputTest, TheTypedValueIsForgottenWhenTheRowIsHiddenAndReturnSavesNothing)
{
    ExtensionSecretInput row(u"weather"_s, u"weather_key"_s, false, *center);
    row.show();
    row.field()->setText(u"secret"_s);
    QTest::keyClick(row.field(), Qt::Key_Return);
    EXPECT_FALSE(row.saving());
    EXPECT_TRUE(gated->saved.isEmpty());

    row.hide();
    EXPECT_TRUE(row.field()->text().isEmpty());
    EXPECT_FALSE(row.field()->isUndoAvailable());
}

// The detail may close while the keychain writes: the write belongs to the centre and ends there.
TEST_F(ExtensionSecretInputTest, AWriteOutlivesItsRow)
{
    auto* row = new ExtensionSecretInput(u"weather"_s, u"weather_key"_s, false, *center);
    row->field()->setText(u"secret"_s);
    row->save();
    delete row;
    gated->gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return entry(u"weather"_s).secretReferences.contains(u"weather_key"_s); }));
    EXPECT_EQ(gated->saved.value(account), u"secret"_s);
}

} // namespace
} // namespace lnh
