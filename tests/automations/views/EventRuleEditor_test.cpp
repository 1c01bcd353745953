#include "automations/views/EventRuleEditor.h"

#include "automations/EventRuleStore.h"

#include "model/PortfolioRecords.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The editor over a real store holding the fixture's office: the director "Orchestrator" and Dana.
class EventRuleEditorTest : public test::StoreTest {
protected:
    OfficeEventRule rule(const QString& title = u"Review results"_s) const
    {
        OfficeEventRule made;
        made.officeID = office;
        made.agentID = worker;
        made.title = title;
        made.kind = OfficeEventKind::resultPublished;
        made.prompt = u"Check the new version."_s;
        made.cooldownMinutes = 15;
        made.dailyLimit = 10;
        return made;
    }

    void storeRule(const OfficeEventRule& stored)
    {
        store->editState([&](OfficeState& state) {
            state.eventRules = state.eventRules.value_or(QList<OfficeEventRule>{}) << stored;
        });
    }

    void addDesk(const QString& name, bool paused, bool archived, QUuid officeID = {})
    {
        Desk desk;
        desk.officeID = officeID.isNull() ? office : officeID;
        desk.name = name;
        desk.provider = u"claude"_s;
        desk.paused = paused;
        desk.archived = archived;
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
    }

    EventRuleEditor& open(const OfficeEventRule& shown)
    {
        sheet = std::make_unique<EventRuleEditor>(shown, *store, [this] { ++closed; });
        sheet->show();
        return *sheet;
    }

    static QStringList titles(const OfficeSelect* select)
    {
        QStringList found;
        for (const OfficeSelectOption& option : select->options())
            found.append(option.title);
        return found;
    }

    // A folder where the state file belongs makes every write fail.
    void blockWrites()
    {
        ASSERT_TRUE(test::blockWrites(*store));
    }
    void allowWrites() { ASSERT_TRUE(QDir(store->file()).removeRecursively()); }

    QList<OfficeEventRule> storedRules() const { return store->state().eventRules.value_or(QList<OfficeEventRule>{}); }

    std::unique_ptr<EventRuleEditor> sheet;
    int closed = 0;
};

TEST_F(EventRuleEditorTest, TheHeadingAndDeleteFollowWhetherTheRuleIsStored)
{
    const OfficeEventRule draft = rule();
    EventRuleEditor& editor = open(draft);
    EXPECT_EQ(editor.heading()->title(), u"A new event rule"_s);
    EXPECT_EQ(editor.heading()->subtitle(), u"Choose what starts the work and who should handle it."_s);
    EXPECT_EQ(editor.heading()->symbol(), u"bolt.badge.clock"_s);
    EXPECT_TRUE(editor.deleteButton()->isHidden());

    // Stored elsewhere while the sheet is open, then deleted elsewhere again.
    storeRule(draft);
    EXPECT_EQ(editor.heading()->title(), u"Edit event rule"_s);
    EXPECT_FALSE(editor.deleteButton()->isHidden());
    store->editState([](OfficeState& state) { state.eventRules = QList<OfficeEventRule>{}; });
    EXPECT_EQ(editor.heading()->title(), u"A new event rule"_s);
    EXPECT_TRUE(editor.deleteButton()->isHidden());
}

TEST_F(EventRuleEditorTest, SavingNeedsANameAndAnAssignmentBeyondWhiteSpace)
{
    const struct {
        const char* name;
        QString title;
        QString prompt;
        bool enabled;
    } cases[] = {
        {"empty name", u""_s, u"Do it"_s, false},
        {"name of spaces", u"   "_s, u"Do it"_s, false},
        {"assignment of line breaks", u"Review"_s, u"\n\n"_s, false},
        {"assignment of tabs and spaces", u"Review"_s, u" \t "_s, false},
        {"both given", u"Review"_s, u"Do it"_s, true},
    };
    EventRuleEditor& editor = open(rule());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.nameField()->setText(c.title);
        editor.assignmentField()->setPlainText(c.prompt);
        EXPECT_EQ(editor.rule().title, c.title);
        EXPECT_EQ(editor.rule().prompt, c.prompt);
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.enabled);
    }
    // A disabled button stores nothing, even when asked directly.
    editor.nameField()->setText(u" "_s);
    editor.save();
    EXPECT_TRUE(storedRules().isEmpty());
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(editor.issue());
}

TEST_F(EventRuleEditorTest, TheControlsShowAndChangeTheWorkingCopy)
{
    OfficeEventRule shown = rule();
    shown.enabled = true;
    shown.cooldownMinutes = 45;
    shown.dailyLimit = 3;
    EventRuleEditor& editor = open(shown);
    EXPECT_EQ(editor.nameField()->text(), shown.title);
    EXPECT_EQ(editor.nameField()->placeholderText(), u"For example: Review new project results"_s);
    EXPECT_EQ(editor.assignmentField()->toPlainText(), shown.prompt);
    EXPECT_EQ(editor.assignmentField()->accessibleName(), u"Event assignment"_s);
    EXPECT_TRUE(editor.enableSwitch()->isChecked());
    EXPECT_EQ(editor.cooldownField()->placeholderText(), u"Cooldown in minutes"_s);
    EXPECT_EQ(editor.dailyLimitField()->placeholderText(), u"Daily run limit"_s);

    // The kinds in their declared order, under their owner's names.
    EXPECT_EQ(titles(editor.kindSelect()),
              (QStringList{label(OfficeEventKind::resultPublished), label(OfficeEventKind::taskCompleted),
                           label(OfficeEventKind::taskFailed), label(OfficeEventKind::projectChanged),
                           label(OfficeEventKind::deadlineApproaching)}));
    EXPECT_EQ(editor.kindSelect()->selection(), QVariant(u"resultPublished"_s));
    Q_EMIT editor.kindSelect()->chosen(QVariant(u"deadlineApproaching"_s));
    EXPECT_EQ(editor.rule().kind, OfficeEventKind::deadlineApproaching);

    Q_EMIT editor.agentSelect()->chosen(optionalIDValue(director));
    EXPECT_EQ(editor.rule().agentID, director);
    editor.enableSwitch()->setChecked(false);
    EXPECT_FALSE(editor.rule().enabled);

    // Nothing of it reaches the store.
    EXPECT_TRUE(storedRules().isEmpty());
}

TEST_F(EventRuleEditorTest, NumberFieldsTakeOnlyWholeNumbers)
{
    const struct {
        const char* name;
        QString typed;
        qint64 expected;
    } cases[] = {
        {"a number", u"45"_s, 45},
        {"zero, refused only when saving", u"0"_s, 0},
        {"letters", u"soon"_s, 15},
        {"a fraction", u"2.5"_s, 15},
        {"nothing", u""_s, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventRuleEditor& editor = open(rule());
        QLineEdit* field = editor.cooldownField();
        EXPECT_EQ(field->text(), u"15"_s);
        // As pasted over the whole field.
        field->selectAll();
        if (c.typed.isEmpty())
            field->del();
        else
            field->insert(c.typed);
        EXPECT_EQ(editor.rule().cooldownMinutes, c.expected);
        Q_EMIT field->editingFinished();
        EXPECT_EQ(field->text(), QLocale().toString(c.expected));
    }
    EventRuleEditor& editor = open(rule());
    editor.dailyLimitField()->selectAll();
    QTest::keyClicks(editor.dailyLimitField(), u"4"_s);
    EXPECT_EQ(editor.rule().dailyLimit, 4);
}

TEST_F(EventRuleEditorTest, AnInvalidRuleIsRefusedUnderTheFormAndNothingIsStored)
{
    EventRuleEditor& editor = open(rule());
    editor.cooldownField()->selectAll();
    QTest::keyClicks(editor.cooldownField(), u"0"_s);
    ASSERT_TRUE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(editor.issueLine()->isHidden());

    editor.saveButton()->click();
    ASSERT_TRUE(editor.issue());
    EXPECT_EQ(*editor.issue(), editor.rule().validated().error().message());
    EXPECT_FALSE(editor.issueLine()->isHidden());
    EXPECT_EQ(editor.issueText()->text(), *editor.issue());
    EXPECT_TRUE(editor.issueText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(storedRules().isEmpty());
    // The working copy stays as typed.
    EXPECT_EQ(editor.rule().cooldownMinutes, 0);
    EXPECT_EQ(editor.cooldownField()->text(), u"0"_s);
}

TEST_F(EventRuleEditorTest, OnlyTheOfficesActiveProjectsAreOfferedInPlainNameOrder)
{
    const QUuid elsewhere = newID();
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"beta"_s; });
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Zeta"_s; });
    test::addProjectTo(*store, office, [](OfficeProject& p) {
        p.name = u"Alpha"_s;
        p.archived = true;
    });
    test::addProjectTo(*store, office, [&](OfficeProject& p) {
        p.name = u"Orbit"_s;
        p.remoteOfficeID = elsewhere;
    });
    test::addProjectTo(*store, elsewhere, [](OfficeProject& p) { p.name = u"Abroad"_s; });

    EventRuleEditor& editor = open(rule());
    EXPECT_EQ(titles(editor.projectSelect()),
              (QStringList{u"All projects in this office"_s, u"Orbit · OpenClaw"_s, u"Zeta · Local"_s, u"beta · Local"_s}));
    EXPECT_EQ(editor.projectSelect()->selection(), optionalIDValue(std::nullopt));

    const QUuid zeta = editor.projects().at(1).id;
    Q_EMIT editor.projectSelect()->chosen(optionalIDValue(zeta));
    EXPECT_EQ(editor.rule().projectID, zeta);
    Q_EMIT editor.projectSelect()->chosen(optionalIDValue(std::nullopt));
    EXPECT_EQ(editor.rule().projectID, std::nullopt);

    // A project added while the sheet is open is offered at once.
    test::addProjectTo(*store, office, [](OfficeProject& p) { p.name = u"Atlas"_s; });
    EXPECT_EQ(titles(editor.projectSelect()).at(1), u"Atlas · Local"_s);
}

TEST_F(EventRuleEditorTest, AgentsOfTheOfficeAreOfferedInStoredOrderWithPausedOnesMarked)
{
    addDesk(u"Pia"_s, true, false);
    addDesk(u"Gone"_s, false, true);
    addDesk(u"Visitor"_s, false, false, newID());
    EventRuleEditor& editor = open(rule());
    EXPECT_EQ(titles(editor.agentSelect()), (QStringList{u"Orchestrator"_s, u"Dana"_s, u"Pia · Paused"_s}));
    EXPECT_EQ(editor.agentSelect()->currentText(), u"Dana"_s);
}

TEST_F(EventRuleEditorTest, AnArchivedRecipientOrProjectShowsThePlaceholder)
{
    const QUuid archivedProject = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks) {
            if (desk.id == worker)
                desk.archived = true;
        }
    });
    OfficeEventRule shown = rule();
    shown.projectID = archivedProject;
    EventRuleEditor& editor = open(shown);
    for (OfficeSelect* select : {editor.agentSelect(), editor.projectSelect()}) {
        SCOPED_TRACE(select->title().toStdString());
        EXPECT_EQ(select->currentText(), u"Choose an option"_s);
        EXPECT_EQ(select->currentIndex(), 0);
    }
    // The working copy keeps what it names until the owner chooses otherwise.
    EXPECT_EQ(editor.rule().agentID, worker);
    EXPECT_EQ(editor.rule().projectID, archivedProject);
}

TEST_F(EventRuleEditorTest, SavingStoresTheWorkingCopyEnabledAsChosenAndCloses)
{
    const QUuid project = test::addProjectTo(*store, office);
    EventRuleEditor& editor = open(rule());
    editor.nameField()->setText(u"Review Atlas results"_s);
    Q_EMIT editor.projectSelect()->chosen(optionalIDValue(project));
    editor.enableSwitch()->setChecked(true);
    // Return saves, as "Save rule" does.
    editor.nameField()->setFocus();
    QTest::keyClick(editor.nameField(), Qt::Key_Return);
    test::settleSaves(*store); // the sheet closes once the rule is written
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(editor.issue());
    ASSERT_EQ(storedRules().size(), 1);
    OfficeEventRule stored = storedRules().first();
    // The owner is asked nothing: the rule is enabled at once.
    EXPECT_TRUE(stored.enabled);
    stored.createdAt = editor.rule().createdAt;
    EXPECT_EQ(stored, editor.rule());
}

TEST_F(EventRuleEditorTest, AStoreRefusalKeepsTheSheetOpenWithTheStoresMessage)
{
    const OfficeEventRule stored = rule();
    ASSERT_TRUE(test::awaited(automations::saveEventRule(*store, stored)));
    const QList<OfficeEventRule> before = storedRules();
    EventRuleEditor& editor = open(before.first());
    ASSERT_FALSE(editor.deleteButton()->isHidden());

    blockWrites();
    editor.deleteButton()->click();
    test::settleSaves(*store);
    ASSERT_TRUE(editor.issue());
    ASSERT_TRUE(store->saveIssue());
    EXPECT_EQ(*editor.issue(), *store->saveIssue());
    EXPECT_EQ(editor.issueText()->text(), *editor.issue());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(storedRules(), before);

    // A rule for a project that is no longer active is refused with the store's words.
    allowWrites();
    const QUuid archivedProject = test::addProjectTo(*store, office, [](OfficeProject& p) { p.archived = true; });
    OfficeEventRule scoped = before.first();
    scoped.projectID = archivedProject;
    const Expected<void> refusal = test::awaited(automations::saveEventRule(*store, scoped));
    ASSERT_FALSE(refusal);
    EventRuleEditor& again = open(scoped);
    again.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(again.issue(), refusal.error().message());
    EXPECT_EQ(closed, 0);

    again.deleteButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(storedRules().isEmpty());
}

TEST_F(EventRuleEditorTest, CancelAndEscapeCloseWithoutStoring)
{
    EventRuleEditor& editor = open(rule());
    editor.nameField()->setText(u"Changed"_s);
    editor.cancelButton()->click();
    EXPECT_EQ(closed, 1);
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(storedRules().isEmpty());
}

} // namespace
} // namespace lnh
