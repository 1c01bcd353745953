#include "viewblocks/panels/DeskSettings.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "base/FunctionRef.h"
#include "store/ProviderEngine.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

AvailableModel catalogueModel(const QString& id, bool isDefault = false, const QStringList& efforts = {},
                     std::optional<QString> defaultEffort = std::nullopt)
{
    AvailableModel entry{.id = id, .name = id.toUpper(), .isDefault = isDefault};
    for (const QString& effort : efforts)
        entry.efforts.append({effort, QString()});
    entry.defaultEffort = defaultEffort;
    return entry;
}

// Dana works on the Claude account's "steady-2" with no effort of her own; the director works on
// Codex, which is signed in, so it has a recommendation.
class DeskSettingsTest : public test::StoreTest {
protected:
    DeskSettingsTest()
    {
        for (const auto& [id, label] : {std::pair{u"codex"_s, u"Codex"_s}, std::pair{u"claude"_s, u"Claude Code"_s}})
            store->registry.engines.append(std::make_shared<test::ProviderEngine>(EngineInfo{.id = id, .label = label},
                                                                                  std::make_shared<test::ProviderScript>()));
        accounts::status(*store).modelCatalogs.set({
            {u"claude"_s,
             {catalogueModel(u"swift-1"_s), catalogueModel(u"steady-2"_s, true, {u"low"_s, u"high"_s}, u"low"_s),
              catalogueModel(u"grand-3"_s, false, {u"medium"_s, u"high"_s})}},
            {u"codex"_s, {catalogueModel(u"codex-a"_s, true, {u"low"_s, u"medium"_s}, u"medium"_s), catalogueModel(u"codex-b"_s)}},
        });
        accounts::status(*store).login.set({{u"codex"_s, AccountStatus::LoginBadge::signedIn}, {u"claude"_s, AccountStatus::LoginBadge::signedOut}});
        editDesk(worker, [](Desk& desk) { desk.model = u"steady-2"_s; });
    }

    void editDesk(const QUuid& deskID, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.desk(deskID)); });
    }

    DeskSettings& open(const QUuid& deskID, bool busy = false)
    {
        form = std::make_unique<DeskSettings>(*store, *store->desk(deskID), busy);
        return *form;
    }
    // What the desk page does after every change: the stored agent and whether it is busy.
    void pass(bool busy = false) { form->setInputs(*store->desk(form->desk().id), busy); }

    // Picks the item with the title as the list does: it becomes current, then is reported.
    static void pick(OfficeSelect* select, const QString& title)
    {
        const int row = select->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }
    bool visible(const QString& name) const
    {
        const QWidget* found = form->findChild<QWidget*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found && found->isVisibleTo(form.get());
    }
    QStringList menuTitles() const
    {
        QStringList titles;
        for (const QAction* action : form->moreActions()->menu()->actions())
            titles << action->text();
        return titles;
    }
    QAction* menuEntry(const QString& title) const
    {
        for (QAction* action : form->moreActions()->menu()->actions())
            if (action->text() == title)
                return action;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    QStringList fieldTitles() const
    {
        QStringList titles;
        for (const QLabel* title : form->findChildren<QLabel*>(u"fieldTitle"_s))
            titles << title->text();
        return titles;
    }

    std::unique_ptr<DeskSettings> form;
};

TEST_F(DeskSettingsTest, TheRoleLimitCountsUtf8BytesOfTheRoleAsTyped)
{
    const struct {
        const char* what;
        QString role;
        bool valid;
    } cases[] = {
        {"8,000 one-byte characters", QString(8000, u'a'), true},
        {"8,001 one-byte characters", QString(8001, u'a'), false},
        {"2,666 three-byte characters and two more bytes", QString(2666, u'€') + u"ab"_s, true},
        {"2,700 three-byte characters", QString(2700, u'€'), false},
        {"8,000 bytes and a surrounding space", QString(8000, u'a') + u" "_s, false},
    };
    DeskSettings& shown = open(worker);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.roleField()->setPlainText(c.role);
        EXPECT_EQ(shown.role(), c.role);
        EXPECT_EQ(shown.valid(), c.valid);
        EXPECT_EQ(shown.saveButton()->isEnabled(), c.valid);
        EXPECT_EQ(visible(u"roleTooLong"_s), !c.valid);
    }
    EXPECT_EQ(form->findChild<QLabel*>(u"roleTooLong"_s)->text(), u"The role description is too long (8 KB maximum)."_s);
}

TEST_F(DeskSettingsTest, TheNameIsRequiredAndSavedTrimmed)
{
    DeskSettings& shown = open(worker);
    EXPECT_FALSE(shown.saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(shown.discardButton()->isEnabled());

    shown.nameField()->setText(u" \t  "_s);
    EXPECT_TRUE(shown.changed());
    EXPECT_FALSE(shown.valid());
    EXPECT_FALSE(shown.saveButton()->isEnabled());
    EXPECT_TRUE(shown.discardButton()->isEnabled());
    EXPECT_FALSE(visible(u"roleTooLong"_s));
    EXPECT_FALSE(visible(u"configurationIssue"_s)) << "a blank name shows no message";

    shown.nameField()->setText(u"  Dana R.  "_s);
    shown.roleField()->setPlainText(u"\n Research and reports \n"_s);
    ASSERT_TRUE(shown.saveButton()->isEnabled());
    shown.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(store->desk(worker)->name, u"Dana R."_s);
    EXPECT_EQ(store->desk(worker)->role, u"Research and reports"_s);
    EXPECT_EQ(shown.nameField()->text(), u"Dana R."_s);
    EXPECT_EQ(shown.roleField()->toPlainText(), u"Research and reports"_s);
    EXPECT_FALSE(shown.changed());
    EXPECT_FALSE(shown.saveButton()->isEnabled());
}

TEST_F(DeskSettingsTest, TheDirectorGetsAReducedFormWithItsRecommendation)
{
    DeskSettings& shown = open(director);
    EXPECT_EQ(shown.departmentSelect(), nullptr);
    EXPECT_FALSE(fieldTitles().contains(u"Department"_s));
    EXPECT_EQ(menuTitles(), QStringList{u"Start a new session"_s});

    // Codex is signed in; Claude is not, so it has no recommendation and the owner's default applies.
    const std::optional<DirectorModelRecommendation> recommendation =
        accounts::directorModelRecommendation(*store, u"codex"_s);
    ASSERT_TRUE(recommendation);
    pick(shown.accountSelect(), u"Claude Code"_s);
    EXPECT_EQ(shown.model(), QString());
    EXPECT_FALSE(visible(u"directorRecommendation"_s));

    pick(shown.accountSelect(), u"Codex"_s);
    EXPECT_EQ(shown.model(), recommendation->model.id);
    EXPECT_EQ(shown.reasoningEffort(), recommendation->reasoningEffort.value_or(QString()));
    EXPECT_TRUE(visible(u"directorRecommendation"_s));
    EXPECT_FALSE(shown.recommendationButton()->isEnabled()) << "model and effort already equal the recommendation";

    pick(shown.modelPicker()->select(), u"CODEX-B"_s);
    EXPECT_EQ(shown.model(), u"codex-b"_s);
    ASSERT_TRUE(shown.recommendationButton()->isEnabled());
    shown.recommendationButton()->click();
    EXPECT_EQ(shown.model(), recommendation->model.id);
    EXPECT_EQ(shown.reasoningEffort(), recommendation->reasoningEffort.value_or(QString()));
    EXPECT_EQ(store->desk(director)->model, QString()) << "nothing is saved";
}

TEST_F(DeskSettingsTest, AnotherAccountOrModelResetsTheEffort)
{
    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.defaultModels.insert(u"codex"_s, u"codex-b"_s);
        state.preferences = preferences;
    });
    DeskSettings& shown = open(worker);
    ASSERT_TRUE(shown.departmentSelect());
    EXPECT_TRUE(fieldTitles().contains(u"Department"_s));

    pick(shown.reasoningPicker()->select(), u"High"_s);
    ASSERT_EQ(shown.reasoningEffort(), u"high"_s);
    pick(shown.accountSelect(), u"Codex"_s);
    EXPECT_EQ(shown.model(), u"codex-b"_s) << "the owner's default model for the account";
    EXPECT_EQ(shown.reasoningEffort(), QString());

    pick(shown.modelPicker()->select(), u"CODEX-A"_s);
    pick(shown.reasoningPicker()->select(), u"Low"_s);
    pick(shown.accountSelect(), u"Claude Code"_s);
    EXPECT_EQ(shown.model(), QString()) << "no default model for the account";
    EXPECT_EQ(shown.reasoningEffort(), QString());

    pick(shown.modelPicker()->select(), u"GRAND-3"_s);
    pick(shown.reasoningPicker()->select(), u"High"_s);
    pick(shown.modelPicker()->select(), u"STEADY-2"_s);
    EXPECT_EQ(shown.reasoningEffort(), QString());
}

TEST_F(DeskSettingsTest, TheEffortIsSentOnlyWhenEffortAccountOrModelChanged)
{
    Desk desk;
    desk.provider = u"claude"_s;
    desk.model = u"steady-2"_s;
    const struct {
        const char* what;
        QString provider;
        QString model;
        QString effort;
        std::optional<QString> sent;
    } cases[] = {
        {"another account", u"codex"_s, u"steady-2"_s, QString(), QString()},
        {"another model", u"claude"_s, u"grand-3"_s, QString(), QString()},
        {"another effort", u"claude"_s, u"steady-2"_s, u"high"_s, u"high"_s},
        {"only the goal", u"claude"_s, u"steady-2"_s, QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeskSettings::effortToSend(desk, c.provider, c.model, c.effort), c.sent) << c.what;

    // Through the store: the agent keeps having no effort of its own instead of the model's default.
    DeskSettings& shown = open(worker);
    shown.goalField()->setPlainText(u"Ship the report"_s);
    pick(shown.departmentSelect(), u"Research & Development"_s);
    shown.saveButton()->click();
    test::settleSaves(*store);
    const Desk& saved = *store->desk(worker);
    EXPECT_EQ(saved.goal, u"Ship the report"_s);
    EXPECT_EQ(saved.department, Department::research);
    EXPECT_EQ(saved.reasoningEffort, std::nullopt);
    EXPECT_FALSE(shown.changed());
}

TEST_F(DeskSettingsTest, TheGoalStopsAtTheCharactersTheStoreKeeps)
{
    DeskSettings& shown = open(worker);
    // Characters, not code units: an e with a combining accent is one.
    const QString accented = u"e\u0301"_s.repeated(2000);
    shown.goalField()->setPlainText(accented);
    EXPECT_EQ(shown.goal(), accented);

    shown.goalField()->setPlainText(QString(2001, u'g'));
    EXPECT_EQ(shown.goal(), QString(2000, u'g'));
    EXPECT_EQ(shown.goalField()->toPlainText(), shown.goal());

    // Typing or pasting in the middle keeps what was there and as much of the new text as fits.
    shown.goalField()->setPlainText(QString(1998, u'g'));
    QTextCursor caret = shown.goalField()->textCursor();
    caret.setPosition(5);
    caret.insertText(u"XYZ"_s);
    const QString expected = QString(5, u'g') + u"XY"_s + QString(1993, u'g');
    EXPECT_EQ(shown.goal(), expected);
    EXPECT_EQ(shown.goalField()->toPlainText(), expected);
    EXPECT_EQ(shown.goalField()->textCursor().position(), 7);

    shown.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(store->desk(worker)->goal, expected);
    EXPECT_FALSE(shown.changed()) << "the store kept the whole goal";
}

TEST_F(DeskSettingsTest, WhileBusyEverythingIsReadOnlyAndTheEditsStay)
{
    DeskSettings& shown = open(worker);
    shown.nameField()->setText(u"Dana R."_s);
    pass(true);
    for (QWidget* control :
         {static_cast<QWidget*>(shown.nameField()), static_cast<QWidget*>(shown.accountSelect()),
          static_cast<QWidget*>(shown.departmentSelect()), static_cast<QWidget*>(shown.modelPicker()->select()),
          static_cast<QWidget*>(shown.reasoningPicker()->select()), static_cast<QWidget*>(shown.goalField()),
          static_cast<QWidget*>(shown.roleField()), static_cast<QWidget*>(shown.saveButton()),
          static_cast<QWidget*>(shown.discardButton()), static_cast<QWidget*>(shown.moreActions())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(visible(u"busyNote"_s));
    EXPECT_EQ(form->findChild<QLabel*>(u"busyNote"_s)->text(),
              u"Configuration is available once pending tasks have finished."_s);

    pass(false);
    EXPECT_FALSE(visible(u"busyNote"_s));
    EXPECT_EQ(shown.nameField()->text(), u"Dana R."_s);
    EXPECT_TRUE(shown.saveButton()->isEnabled());
    EXPECT_TRUE(shown.moreActions()->isEnabled());
}

TEST_F(DeskSettingsTest, AFailedSaveKeepsTheValuesAndSaysWhy)
{
    const struct {
        const char* what;
        std::optional<QString> saveIssue;
        QString shown;
    } cases[] = {
        {"without a reason from the store", std::nullopt,
         u"These settings could not be saved. Check the account, model and reasoning effort, then try again."_s},
        {"with the store's reason", u"The office file could not be written."_s, u"The office file could not be written."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store->saveIssue.set(c.saveIssue);
        const Desk before = *store->desk(worker);
        DeskSettings& shown = open(worker);
        shown.nameField()->setText(u" Dana R. "_s);
        shown.goalField()->setPlainText(u"Ship the report"_s);
        pick(shown.modelPicker()->select(), u"GRAND-3"_s);
        // The account's catalogue no longer lists the chosen model: the store refuses it.
        accounts::status(*store).modelCatalogs.edit([](auto& catalogues) { catalogues[u"claude"_s].removeLast(); });
        shown.saveButton()->click();
        test::settleSaves(*store);

        EXPECT_EQ(*store->desk(worker), before) << "neither the agent nor its goal changed";
        EXPECT_EQ(shown.configurationIssue(), c.shown);
        EXPECT_TRUE(visible(u"configurationIssue"_s));
        EXPECT_EQ(form->findChild<QLabel*>(u"configurationIssueText"_s)->text(), c.shown);
        EXPECT_EQ(shown.name(), u"Dana R."_s);
        EXPECT_EQ(shown.model(), u"grand-3"_s);
        EXPECT_EQ(shown.goal(), u"Ship the report"_s);

        shown.discardButton()->click();
        EXPECT_FALSE(shown.configurationIssue());
        EXPECT_FALSE(visible(u"configurationIssue"_s));
        EXPECT_EQ(shown.name(), u"Dana"_s);
        EXPECT_EQ(shown.goalField()->toPlainText(), QString());
        EXPECT_FALSE(shown.changed());
        accounts::status(*store).modelCatalogs.edit([](auto& catalogues) { catalogues[u"claude"_s].append(catalogueModel(u"grand-3"_s)); });
    }
}

TEST_F(DeskSettingsTest, MoreActionsActOnTheStoredAgent)
{
    DeskSettings& shown = open(worker);
    EXPECT_EQ(menuTitles(), (QStringList{u"Start a new session"_s, u"Archive agent"_s}));
    EXPECT_FALSE(menuEntry(u"Start a new session"_s)->isEnabled()) << "no provider session";

    editDesk(worker, [](Desk& desk) {
        desk.sessionID = u"thread-1"_s;
        desk.archived = true;
    });
    shown.nameField()->setText(u"Dana R."_s);
    pass();
    EXPECT_EQ(menuTitles(), (QStringList{u"Start a new session"_s, u"Restore agent"_s}));
    menuEntry(u"Start a new session"_s)->trigger();
    EXPECT_FALSE(store->desk(worker)->sessionID);
    menuEntry(u"Restore agent"_s)->trigger();
    EXPECT_NE(store->desk(worker)->archived, true);
    EXPECT_EQ(shown.name(), u"Dana R."_s) << "unsaved edits stay";
    EXPECT_EQ(store->desk(worker)->name, u"Dana"_s);
}

} // namespace
} // namespace lnh
