#include "accounts/views/SubscriptionNaming.h"

#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeDialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh::subscription_naming_test {
namespace {

TEST(SubscriptionName, ValidityCountsTrimmedCharactersOnOneLine)
{
    const QString accented = u"e\u0301"_s; // one character of two code units
    const QString emoji = u"\U0001F469\u200D\U0001F4BB"_s; // one character of five code units
    const struct {
        const char* name;
        QString text;
        bool valid;
    } cases[] = {
        {"80 characters", QString(80, u'n'), true},
        {"81 characters", QString(81, u'n'), false},
        {"80 after trimming spaces and line breaks", u"  \n"_s + QString(80, u'n') + u" \t\n"_s, true},
        {"80 accented letters with combining marks", accented.repeated(80), true},
        {"81 accented letters with combining marks", accented.repeated(81), false},
        {"80 joined emoji", emoji.repeated(80), true},
        {"spaces inside are kept", u"Personal  Pro"_s, true},
        {"empty", u""_s, false},
        {"spaces and line breaks only", u"  \n\t "_s, false},
        {"a tab inside", u"Even\tings"_s, false},
        {"a line break inside", u"Even\nings"_s, false},
        {"a line separator inside", u"Even\u2028ings"_s, false},
        {"a carriage return inside", u"Even\rings"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accounts::validSubscriptionName(c.text), c.valid);
    }
}

TEST(SubscriptionName, TheSubtitleNamesTheProviderFamily)
{
    const struct {
        QString id;
        std::optional<QString> family;
        QString line;
    } cases[] = {
        {u"codex"_s, std::nullopt, u"Codex"_s},
        {u"claude-2"_s, u"claude"_s, u"Claude Code"_s},
        {u"gemini"_s, std::nullopt, u"Gemini CLI"_s},
        {u"a1"_s, u"grok"_s, u"Grok Build"_s},
        {u"a2"_s, u"api-xai"_s, u"Grok \u00B7 xAI API key"_s},
        {u"a3"_s, u"api-nobody"_s, u"Connected account"_s},
    };
    for (const auto& c : cases) {
        EngineInfo info;
        info.id = c.id;
        info.providerID = c.family;
        EXPECT_EQ(accounts::subscriptionFamilyLine(info), c.line) << c.id.toStdString();
    }
}

// A store with one registered subscription "claude" of the Claude family.
class SubscriptionNamingTest : public test::StoreTest {
protected:
    SubscriptionNamingTest()
    {
        EngineInfo info;
        info.id = u"claude"_s;
        info.label = u"Claude Code"_s;
        info.providerID = u"claude"_s;
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    }
    EngineInfo claude() const { return accounts::providerInfo(*store, u"claude"_s).value(); }

    // The editor as the button presents it, in a window of its own.
    SubscriptionNameEditor* present(SubscriptionRenameButton& button)
    {
        button.click();
        EXPECT_TRUE(button.showingEditor());
        return button.editor();
    }
    void type(SubscriptionNameEditor& editor, const QString& name)
    {
        editor.nameField()->selectAll();
        QTest::keyClicks(editor.nameField(), name);
    }
    bool issueShows(const SubscriptionNameEditor& editor) const
    {
        const auto* text = editor.findChild<QLabel*>(u"issueText"_s);
        return text && text->isVisibleTo(const_cast<SubscriptionNameEditor*>(&editor));
    }
};

TEST_F(SubscriptionNamingTest, TheButtonOpensASheetThatStartsFromTheCurrentName)
{
    ASSERT_TRUE(test::awaited(accounts::renameSubscription(*store, u"claude"_s, u"Evenings"_s)));
    QWidget card;
    SubscriptionRenameButton button(claude(), *store, &card);
    card.show();
    EXPECT_EQ(button.text(), u"Rename"_s);
    EXPECT_EQ(button.symbol(), u"pencil"_s);
    EXPECT_TRUE(button.compact());
    EXPECT_EQ(button.accessibleName(), u"Rename Evenings"_s);
    EXPECT_FALSE(button.showingEditor());

    SubscriptionNameEditor* editor = present(button);
    EXPECT_EQ(editor->nameField()->text(), u"Evenings"_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_EQ(editor->counterText(), u"8 / 80"_s);
    EXPECT_FALSE(issueShows(*editor));

    // Escape closes without saving; the next sheet starts afresh.
    type(*editor, u"Mornings"_s);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(button.showingEditor());
    EXPECT_EQ(accounts::providerInfo(*store, u"claude"_s)->label, u"Evenings"_s);
    editor = present(button);
    EXPECT_EQ(editor->nameField()->text(), u"Evenings"_s);
}

TEST_F(SubscriptionNamingTest, TheHelpCallsOnlyASignedInAccountASubscription)
{
    const struct {
        QString id;
        std::optional<QString> family;
        QString help;
    } cases[] = {
        {u"claude"_s, u"claude"_s, u"Change the name shown for this subscription"_s},
        {u"codex"_s, std::nullopt, u"Change the name shown for this subscription"_s},
        {u"a1"_s, u"api-openai"_s, u"Change the name shown for this account"_s},
        {u"a2"_s, u"api-xai"_s, u"Change the name shown for this account"_s},
    };
    EngineInfo first;
    first.id = u"claude"_s;
    first.providerID = u"claude"_s;
    SubscriptionRenameButton reused(first, *store);
    for (const auto& c : cases) {
        EngineInfo info;
        info.id = c.id;
        info.label = c.id;
        info.providerID = c.family;
        EXPECT_EQ(SubscriptionRenameButton(info, *store).toolTip(), c.help) << c.id.toStdString();
        reused.setProvider(info); // a row that is rebuilt for another account follows it
        EXPECT_EQ(reused.toolTip(), c.help) << c.id.toStdString();
    }
}

TEST_F(SubscriptionNamingTest, TheSheetOfAnAPIKeyAccountRenamesAnAccount)
{
    const struct {
        QString id;
        std::optional<QString> family;
        QString title;
        QString field;
    } cases[] = {
        {u"claude"_s, u"claude"_s, u"Rename subscription"_s, u"Subscription name"_s},
        {u"codex"_s, std::nullopt, u"Rename subscription"_s, u"Subscription name"_s},
        {u"a1"_s, u"api-openai"_s, u"Rename account"_s, u"Account name"_s},
        {u"a2"_s, u"api-xai"_s, u"Rename account"_s, u"Account name"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EngineInfo info;
        info.id = c.id;
        info.label = c.id;
        info.providerID = c.family;
        QWidget card;
        SubscriptionRenameButton button(info, *store, &card);
        card.show();
        SubscriptionNameEditor* editor = present(button);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), c.title);
        const auto* heading = editor->findChild<OfficeDialogHeading*>();
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->title(), c.title);
        const auto* field = editor->findChild<OfficeDialogField*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->title(), c.field);
        EXPECT_EQ(editor->nameField()->accessibleName(), c.field);
        editor->reject();
    }
}

TEST_F(SubscriptionNamingTest, SavingEnablesOnlyForAValidChangedName)
{
    QWidget card;
    SubscriptionRenameButton button(claude(), *store, &card);
    card.show();
    SubscriptionNameEditor* editor = present(button);
    const QString current = editor->currentName();

    const struct {
        const char* name;
        QString typed;
        bool enabled;
        QString counter;
        bool warns;
    } cases[] = {
        {"80 characters", QString(80, u'n'), true, u"80 / 80"_s, false},
        {"81 characters", QString(81, u'n'), false, u"81 / 80"_s, true},
        {"spaces only", u"   "_s, false, u"0 / 80"_s, false},
        {"the current name with spaces around", u"  "_s + current + u" "_s, false, {}, false},
        {"a tab inside", u"Even\tings"_s, false, u"9 / 80"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->nameField()->setText(c.typed);
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.enabled);
        if (!c.counter.isEmpty()) {
            EXPECT_EQ(editor->counterText(), c.counter);
        }
        EXPECT_EQ(editor->counterWarns(), c.warns);
        // Return does what the button would: nothing while disabled.
        if (!c.enabled) {
            QTest::keyClick(editor->nameField(), Qt::Key_Return);
            EXPECT_TRUE(button.showingEditor());
            EXPECT_FALSE(store->state().subscriptionNames);
        }
    }
}

TEST_F(SubscriptionNamingTest, ReturnSavesTheTrimmedNameAndCloses)
{
    QWidget card;
    SubscriptionRenameButton button(claude(), *store, &card);
    card.show();
    SubscriptionNameEditor* editor = present(button);
    editor->nameField()->setText(u"  Personal  Pro \n"_s);
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    test::settleSaves(*store); // the editor closes once the name is written

    EXPECT_FALSE(button.showingEditor());
    EXPECT_EQ(store->state().subscriptionNames, (QMap<QString, QString>{{u"claude"_s, u"Personal  Pro"_s}}));
    EXPECT_EQ(accounts::providerInfo(*store, u"claude"_s)->label, u"Personal  Pro"_s);
}

TEST_F(SubscriptionNamingTest, AFailedSaveShowsTheStoresReasonUntilTheNameChanges)
{
    QWidget card;
    SubscriptionRenameButton button(claude(), *store, &card);
    card.show();
    SubscriptionNameEditor* editor = present(button);

    // A folder where the document should be: the write fails.
    ASSERT_TRUE(test::blockWrites(*store));
    type(*editor, u"Evenings"_s);
    editor->saveButton()->click();
    test::settleSaves(*store);

    EXPECT_TRUE(button.showingEditor());
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(editor->issue(), store->saveIssue());
    EXPECT_TRUE(issueShows(*editor));
    EXPECT_EQ(editor->nameField()->text(), u"Evenings"_s) << "the typed name stays";

    QTest::keyClicks(editor->nameField(), u"!"_s);
    EXPECT_FALSE(editor->issue());
    EXPECT_FALSE(issueShows(*editor));
}

TEST_F(SubscriptionNamingTest, AnAccountThatIsGoneFailsWithTheStoresText)
{
    EngineInfo gone;
    gone.id = u"claude-gone"_s;
    gone.label = u"Old Claude"_s;
    gone.providerID = u"claude"_s;
    QWidget card;
    SubscriptionRenameButton button(gone, *store, &card);
    card.show();
    SubscriptionNameEditor* editor = present(button);
    EXPECT_EQ(editor->currentName(), u"Old Claude"_s) << "the card's label without an engine";
    type(*editor, u"Evenings"_s);
    editor->save();
    EXPECT_EQ(editor->issue(), u"This subscription is no longer available."_s);
}

} // namespace
} // namespace lnh::subscription_naming_test
