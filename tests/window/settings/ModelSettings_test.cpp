#include "model/Job.h"
#include "window/settings/ModelSettings.h"

#include "support/SettingsSectionTest.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/panels/DeskSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// The section for the fixture's office, whose director is its coordinator, in a pinned US English
// locale.
class ModelSettingsTest : public test::SettingsSectionTest<ModelSettings> {
protected:
    ModelSettingsTest() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerAccounts();
    }
    ~ModelSettingsTest() override { QLocale::setDefault(previousLocale); }

    ModelDefaultRow* row(const QString& accountID) const
    {
        for (ModelDefaultRow* row : section->defaultRows())
            if (row->provider().id == accountID)
                return row;
        ADD_FAILURE() << accountID.toStdString();
        return nullptr;
    }
    // Types into a default-model field as the owner does.
    static void typeModel(ModelDefaultRow* row, const QString& text)
    {
        row->field()->selectAll();
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTest::keyClicks(row->field(), text);
    }
    void typeStyle(const QString& text) { section->styleField()->setPlainText(text); }
    QString firstAccount() const { return store->registry.providers().first().id; }

    QLocale previousLocale;
};

TEST_F(ModelSettingsTest, StacksItsCardsTwentyEightPointsApart)
{
    ModelSettings& view = open();
    auto* column = qobject_cast<QVBoxLayout*>(view.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->spacing(), 28);
    QStringList shown;
    for (SettingCard* card : view.findChildren<SettingCard*>())
        if (card->isVisibleTo(&view))
            shown << card->title();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Fixed agent models"), QStringLiteral("Hiring defaults"),
                                  QStringLiteral("Shared response style"), QStringLiteral("Your orchestrator")}));
    EXPECT_EQ(view.orchestratorForm()->desk().id, director);
    // The page scrolls, so the director's form does not scroll in itself.
    EXPECT_EQ(view.orchestratorForm()->findChild<QScrollArea*>(), nullptr);
}

// Each control writes its one field and nothing else of the preferences, offices or agents.
TEST_F(ModelSettingsTest, EachControlWritesOnlyItsField)
{
    struct Case {
        const char* name;
        std::function<void(OfficeState&)> stored;
        std::function<void()> act;
        std::function<void(OfficeState&)> expected;
    };
    const auto withPreferences = [](const std::function<void(OfficePreferences&)>& edit) {
        return [edit](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            edit(preferences);
            state.preferences = preferences;
        };
    };
    const QString account = firstAccount();
    const QList<Case> cases{
        {"response style without stored preferences", {},
         [this] {
             typeStyle(QStringLiteral("  Be brief.\n"));
             section->styleSaveButton()->click();
         },
         withPreferences([](OfficePreferences& preferences) { preferences.responseStyle = QStringLiteral("  Be brief.\n"); })},
        {"default model trimmed", withPreferences([](OfficePreferences& p) { p.displayName = QStringLiteral("Ada"); }),
         [this, account] {
             typeModel(row(account), QStringLiteral(" gpt-5 "));
             row(account)->saveButton()->click();
         },
         withPreferences([account](OfficePreferences& preferences) {
             preferences.defaultModels.insert(account, QStringLiteral("gpt-5"));
         })},
        {"cleared default model stays as an empty entry",
         withPreferences([account](OfficePreferences& p) { p.defaultModels.insert(account, QStringLiteral("gpt-5")); }),
         [this, account] {
             typeModel(row(account), QString());
             row(account)->saveButton()->click();
         },
         withPreferences([account](OfficePreferences& preferences) { preferences.defaultModels.insert(account, QString()); })},
    };
    const OfficeState initial = store->state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setState(initial);
        store->editState([](OfficeState& state) { state.preferences.reset(); });
        if (c.stored)
            store->editState(c.stored);
        OfficeState expected = store->state();
        c.expected(expected);

        open();
        c.act();

        EXPECT_EQ(store->state().preferences, expected.preferences);
        EXPECT_EQ(store->state().offices, expected.offices);
        EXPECT_EQ(store->state().desks, expected.desks);
    }
}

TEST_F(ModelSettingsTest, AResponseStyleOfTwoThousandCharactersSavesAndOneMoreDoesNot)
{
    // Each "é" is two code units but one character, so the limit must count characters.
    const QString accent = QStringLiteral("e\u0301");
    ModelSettings& view = open();

    typeStyle(accent.repeated(2001));
    EXPECT_EQ(view.styleCount()->text(), QStringLiteral("2,001 / 2,000 characters"));
    EXPECT_FALSE(view.styleSaveButton()->isEnabled());
    view.saveStyle();
    EXPECT_NE(store->state().preferences.value_or(OfficePreferences{}).responseStyle, accent.repeated(2001));

    typeStyle(accent.repeated(2000));
    EXPECT_EQ(view.styleCount()->text(), QStringLiteral("2,000 / 2,000 characters"));
    ASSERT_TRUE(view.styleSaveButton()->isEnabled());
    view.styleSaveButton()->click();
    EXPECT_EQ(store->state().preferences->responseStyle, accent.repeated(2000));
    // Now unchanged, it cannot be saved again.
    EXPECT_FALSE(view.styleSaveButton()->isEnabled());
}

TEST_F(ModelSettingsTest, TheStyleEditorWorksOnThePagesBuffer)
{
    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.responseStyle = QStringLiteral("Plain words.");
        state.preferences = preferences;
    });
    ModelSettings& view = open();
    EXPECT_EQ(view.styleField()->toPlainText(), QStringLiteral("Plain words."));
    EXPECT_EQ(view.styleCount()->text(), QStringLiteral("12 / 2,000 characters"));
    EXPECT_FALSE(view.styleSaveButton()->isEnabled());
    EXPECT_EQ(view.styleField()->accessibleName(), QStringLiteral("Shared response style"));

    typeStyle(QStringLiteral("Plain words!"));
    EXPECT_EQ(context->state().style, QStringLiteral("Plain words!"));
    EXPECT_TRUE(view.styleSaveButton()->isEnabled());
}

TEST_F(ModelSettingsTest, ADefaultModelRowShowsTheSavedEntryAndKeepsWhatWasTypedAfterSaving)
{
    const QString account = firstAccount();
    ModelSettings& view = open();
    EXPECT_EQ(view.defaultRows().size(), store->registry.providers().size());
    ModelDefaultRow* shown = row(account);
    EXPECT_EQ(shown->field()->text(), QString());
    EXPECT_EQ(shown->field()->placeholderText(), QStringLiteral("Provider default"));
    EXPECT_EQ(shown->field()->accessibleName(), QStringLiteral("Default model for ") + shown->provider().label);
    EXPECT_FALSE(shown->saveButton()->isEnabled()); // an absent entry counts as the empty text

    typeModel(shown, QStringLiteral(" gpt-5 "));
    ASSERT_TRUE(shown->saveButton()->isEnabled());
    shown->saveButton()->click();
    EXPECT_EQ(shown->field()->text(), QStringLiteral(" gpt-5 "));
    EXPECT_TRUE(shown->saveButton()->isEnabled());

    // Shown again, the row starts from the saved entry and drops the edit.
    typeModel(shown, QStringLiteral("draft"));
    view.hide();
    view.show();
    EXPECT_EQ(shown->field()->text(), QStringLiteral("gpt-5"));
    EXPECT_FALSE(shown->saveButton()->isEnabled());
}

TEST_F(ModelSettingsTest, AnAccountAddedLaterGetsItsRow)
{
    ModelSettings& view = open();
    const qsizetype before = view.defaultRows().size();
    addCodexAgent(); // registers an account and changes the document
    ASSERT_EQ(view.defaultRows().size(), before + 1);
    EXPECT_EQ(view.defaultRows().last()->provider().id, QStringLiteral("codex-work"));
}

TEST_F(ModelSettingsTest, TheOrchestratorCardFollowsTheCoordinatorAndItsWork)
{
    ModelSettings& view = open();
    DeskSettings* form = view.orchestratorForm();
    EXPECT_FALSE(form->busy());

    const QUuid job = test::addJobTo(*store, director, office, JobStatus::approval);
    EXPECT_EQ(view.orchestratorForm(), form);
    EXPECT_TRUE(form->busy());
    store->editState([&](OfficeState& state) { state.jobs.clear(); });
    EXPECT_FALSE(form->busy());
    (void)job;

    // Another coordinator gets a fresh form.
    store->editState([&](OfficeState& state) {
        Desk replacement = *state.desk(director);
        replacement.id = newID();
        replacement.name = QStringLiteral("Quinn");
        state.desks.removeIf([&](const Desk& desk) { return desk.id == director; });
        state.desks.prepend(replacement);
    });
    ASSERT_NE(view.orchestratorForm(), nullptr);
    EXPECT_EQ(view.orchestratorForm()->desk().name, QStringLiteral("Quinn"));
    EXPECT_NE(view.orchestratorForm(), form);

    // Without a coordinator there are three cards.
    store->editState([&](OfficeState& state) {
        state.desks.removeIf([](const Desk& desk) { return desk.isCoordinator(); });
    });
    EXPECT_FALSE(view.orchestratorCard()->isVisibleTo(&view));
}

} // namespace
} // namespace lnh
