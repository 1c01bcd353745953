#include "portfolio/views/PortfolioProjectEditor.h"

#include "PortfolioEditorFixture.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString fixedByResults =
    u"The location is fixed once results exist. Create a separate project for work in another office."_s;
const QString localHint = u"Work on this computer. OpenClaw and Tessik projects are listed separately."_s;
const QString localFolderHint =
    u"This records a location. It does not change the office workspace or grant file access."_s;
const QString remoteFolderHint =
    u"Remote project folders stay with their connected office. They are not mapped to this computer."_s;

class PortfolioProjectEditorTest : public test::PortfolioEditorTest {
protected:
    // The sheet as the workspace opens it for the project.
    PortfolioProjectEditor& open(const OfficeProject& project)
    {
        const bool isNew = !store->state().project(project.id);
        sheet = std::make_unique<PortfolioProjectEditor>(
            *store, project, isNew, project.dueDate.has_value(), project.dueDate.value_or(clock.date()),
            [this](const OfficeProject& stored) { heard.append(stored); }, [this] { ++closed; });
        sheet->setChooseFolder(test::pickFrom(picked));
        sheet->show();
        return *sheet;
    }

    static QStringList officeRowNames(const PortfolioProjectEditor& editor)
    {
        QStringList names;
        for (const QAbstractButton* row : editor.officeRows())
            names.append(row->accessibleName());
        return names;
    }

    std::unique_ptr<PortfolioProjectEditor> sheet;
    std::deque<QString> picked;
    QList<OfficeProject> heard;
    int closed = 0;
};

TEST_F(PortfolioProjectEditorTest, ANewProjectIsCreatedAndAStoredOneSavedAtTheRevisionItWasOpenedWith)
{
    const OfficeProject stored = saved([](OfficeProject&) {});
    const struct {
        const char* mode;
        OfficeProject project;
        QString title;
        QString note;
        QString button;
        qint64 revision;
    } cases[] = {
        {"new", draft(), u"New project"_s, u"Saved in Projects for this office."_s, u"Create project"_s, 1},
        {"stored", stored, u"Edit project"_s, u"Changes are shared with your director."_s, u"Save changes"_s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        heard.clear();
        clock.advance(60);
        PortfolioProjectEditor& editor = open(c.project);
        EXPECT_EQ(editor.shell()->title(), c.title);
        EXPECT_EQ(editor.windowTitle(), c.title);
        EXPECT_EQ(editor.shell()->subtitle(), u"Set the direction. Your director can keep the details current."_s);
        EXPECT_EQ(editor.footerNote()->text(), c.note);
        EXPECT_EQ(editor.saveButton()->text(), c.button);
        EXPECT_EQ(editor.width(), 650);

        type(editor.nameField(), u"  Atlas II "_s);
        QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
        test::settleSaves(*store);

        ASSERT_EQ(heard.size(), 1);
        EXPECT_EQ(heard.first(), storedProject(c.project.id));
        EXPECT_EQ(heard.first().revision, c.revision);
        EXPECT_EQ(heard.first().name, u"Atlas II"_s) << "the portfolio trims";
        EXPECT_EQ(heard.first().updatedAt, clock.date());
        EXPECT_EQ(heard.first().createdAt, c.revision == 1 ? clock.date() : stored.createdAt);
        EXPECT_FALSE(editor.issue());
        EXPECT_EQ(closed, 0) << "the opener closes the sheet";
    }
}

TEST_F(PortfolioProjectEditorTest, AProjectSavedElsewhereMeanwhileIsRefusedAndTheEditsStay)
{
    const OfficeProject stored = saved([](OfficeProject&) {});
    PortfolioProjectEditor& editor = open(stored);
    // The director saves the project while the owner edits it.
    OfficeProject moved = stored;
    moved.nextStep = u"Call the printer"_s;
    ASSERT_TRUE(test::awaited(portfolio::saveProject(*store, moved, PortfolioActor::agent(director))));

    type(editor.nameField(), u"Atlas renamed"_s);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"This project changed. Reload it before saving your changes."_s);
    EXPECT_TRUE(editor.issueLine()->isVisible());
    EXPECT_EQ(editor.issueLine()->message(), *editor.issue());
    EXPECT_EQ(editor.draft().name, u"Atlas renamed"_s);
    EXPECT_EQ(editor.draft().revision, 1) << "the copy keeps the revision it was opened with";
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(storedProject(stored.id).name, u"Atlas"_s);
}

TEST_F(PortfolioProjectEditorTest, ChoosingAConnectedOfficeClearsTheFolderAndThatLinkAndThisComputerBringsNeitherBack)
{
    const OfficeProject stored = saved([&](OfficeProject& p) {
        p.folder = u"/work/atlas"_s;
        p.linkedOfficeIDs = {gateway, annex};
    });
    PortfolioProjectEditor& editor = open(stored);
    EXPECT_EQ(editor.locationSelect()->currentText(), u"Local · Studio"_s);
    EXPECT_EQ(editor.locationHint()->text(), localHint);
    EXPECT_EQ(editor.agentField()->title(), u"Responsible agent"_s);
    EXPECT_EQ(editor.folderField()->text(), u"/work/atlas"_s);
    EXPECT_TRUE(editor.folderRow()->isEnabled());
    EXPECT_EQ(editor.folderHint()->text(), localFolderHint);

    choose(editor.locationSelect(), u"OpenClaw · Harbour"_s);
    EXPECT_EQ(editor.draft().remoteOfficeID, gateway);
    EXPECT_EQ(editor.draft().folder, std::nullopt);
    EXPECT_EQ(editor.draft().linkedOfficeIDs, QList<QUuid>{annex});
    EXPECT_EQ(editor.folderField()->text(), QString());
    EXPECT_FALSE(editor.folderRow()->isEnabled());
    EXPECT_EQ(editor.folderHint()->text(), remoteFolderHint);
    EXPECT_EQ(editor.agentField()->title(), u"Local coordinating agent"_s);
    EXPECT_EQ(editor.agentSelect()->title(), u"Responsible agent"_s);
    EXPECT_EQ(editor.locationHint()->text(),
              u"Work managed by Harbour. Your director coordinates through the office connection."_s);
    EXPECT_FALSE(officeRowNames(editor).contains(u"Harbour"_s)) << "the location is no collaborator";

    choose(editor.locationSelect(), u"Local · Studio"_s);
    EXPECT_EQ(editor.draft().remoteOfficeID, std::nullopt);
    EXPECT_EQ(editor.draft().folder, std::nullopt);
    EXPECT_EQ(editor.draft().linkedOfficeIDs, QList<QUuid>{annex});
    EXPECT_TRUE(editor.folderRow()->isEnabled());
    EXPECT_EQ(editor.folderHint()->text(), localFolderHint);
    EXPECT_EQ(editor.agentField()->title(), u"Responsible agent"_s);

    // Saved at the Tessik office, the project is stored there without a folder.
    choose(editor.locationSelect(), u"Tessik · Relay"_s);
    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(storedProject(stored.id).remoteOfficeID, tessik);
    EXPECT_EQ(storedProject(stored.id).folder, std::nullopt);
    EXPECT_EQ(storedProject(stored.id).linkedOfficeIDs, QList<QUuid>{annex});
}

TEST_F(PortfolioProjectEditorTest, ARemoteDraftLosesItsFolderOnSaveEvenWhenOpenedWithOne)
{
    // A draft can arrive with both, for instance a project stored before the rule: saving drops the
    // folder rather than being refused for it. A refused save keeps what the save applied.
    OfficeProject project = draft([&](OfficeProject& p) {
        p.remoteOfficeID = gateway;
        p.folder = u"/work/harbour"_s;
        p.goal.clear();
    });
    PortfolioProjectEditor& editor = open(project);
    editor.setDueDateShown(true);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Project goal is required."_s);
    EXPECT_EQ(editor.draft().folder, std::nullopt);
    EXPECT_EQ(editor.draft().dueDate, clock.date());

    editor.goalEditor()->editor()->setPlainText(u"Chart the harbour"_s);
    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().remoteOfficeID, gateway);
    EXPECT_EQ(heard.first().folder, std::nullopt);
    EXPECT_EQ(editor.issue(), u"Project goal is required."_s) << "the last refusal stays until the sheet closes";
}

TEST_F(PortfolioProjectEditorTest, ResultsOfAnyKindFixTheLocation)
{
    const struct {
        const char* results;
        bool archived;
        std::optional<QUuid> location;
    } cases[] = {
        {"an archived result of a local project", true, std::nullopt},
        {"a result of a remote project", false, std::optional(gateway)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.results);
        const OfficeProject project = saved([&](OfficeProject& p) { p.remoteOfficeID = c.location; });
        placeResult(project.id, [&](ProjectResult& r) { r.archived = c.archived; });
        PortfolioProjectEditor& editor = open(project);
        EXPECT_FALSE(editor.locationSelect()->isEnabled());
        EXPECT_EQ(editor.locationHint()->text(), fixedByResults);
    }
    // A project without results may move.
    PortfolioProjectEditor& free = open(saved([](OfficeProject&) {}));
    EXPECT_TRUE(free.locationSelect()->isEnabled());
    // A result appearing while the sheet is open fixes it at once.
    placeResult(free.draft().id);
    EXPECT_FALSE(free.locationSelect()->isEnabled());
    EXPECT_EQ(free.locationHint()->text(), fixedByResults);
}

TEST_F(PortfolioProjectEditorTest, LocationsAreConnectedOfficesInCodePointOrderAndEveryOtherOfficeMayCollaborate)
{
    QUuid lostConnection;
    store->editState([&](OfficeState& state) {
        for (Office& each : state.offices) {
            if (each.id == gateway)
                each.name = u"Zeta"_s;
            if (each.id == tessik)
                each.name = u"alpha"_s;
        }
        addOffice(state, u"openclaw"_s, [](Office& o) { o.name = u"Loft"_s; });
        addOffice(state, u"openclaw"_s, [](Office& o) {
            o.name = u"Atelier"_s;
            o.openClaw = OpenClawConnection{};
        });
        lostConnection = addOffice(state, u"tessik"_s, [](Office& o) {
            o.name = u"Depot"_s;
            o.tessik = TessikConnection{};
        });
    });
    PortfolioProjectEditor& editor = open(draft([&](OfficeProject& p) { p.remoteOfficeID = lostConnection; }));
    EXPECT_EQ(titles(editor.locationSelect()),
              (QStringList{u"Local · Studio"_s, u"OpenClaw · Atelier"_s, u"Tessik · Depot"_s, u"OpenClaw · Zeta"_s,
                           u"Tessik · alpha"_s}));
    EXPECT_EQ(officeRowNames(editor), (QStringList{u"Annex"_s, u"Zeta"_s, u"alpha"_s, u"Loft"_s, u"Atelier"_s}));
    EXPECT_EQ(editor.locationSelect()->currentText(), u"Tessik · Depot"_s);

    // The location's connection goes while the sheet is open: no option matches, and the save says why.
    store->editState([&](OfficeState& state) {
        for (Office& each : state.offices) {
            if (each.id == lostConnection)
                each.tessik.reset();
        }
    });
    EXPECT_EQ(editor.locationSelect()->currentText(), u"Choose an option"_s);
    EXPECT_EQ(editor.draft().remoteOfficeID, lostConnection);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Choose an existing OpenClaw or Tessik office with a saved connection."_s);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(titles(editor.locationSelect()).contains(u"OpenClaw · Loft"_s));
}

TEST_F(PortfolioProjectEditorTest, AgentsAreTheHomeOfficesDesksThatAreNotArchived)
{
    PortfolioProjectEditor& editor = open(draft([&](OfficeProject& p) { p.ownerAgentID = retired; }));
    QStringList expected{u"Not assigned"_s};
    for (const Desk& desk : store->state().desks) {
        if (desk.officeID == office && !desk.archived.value_or(false))
            expected.append(desk.id == director ? u"Mira · Managing Director"_s : desk.name);
    }
    EXPECT_EQ(titles(editor.agentSelect()), expected);
    EXPECT_TRUE(expected.contains(u"Casey"_s));
    EXPECT_FALSE(expected.contains(u"Remy"_s));
    EXPECT_FALSE(expected.contains(u"Avery · Managing Director"_s));
    // An owner that is not offered shows the placeholder and stays until another is chosen.
    EXPECT_EQ(editor.agentSelect()->currentText(), u"Choose an option"_s);
    EXPECT_EQ(editor.draft().ownerAgentID, retired);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Choose an agent from this project's home office."_s);

    choose(editor.agentSelect(), u"Casey"_s);
    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().ownerAgentID, colleague);
}

TEST_F(PortfolioProjectEditorTest, CollaboratingOfficesToggleAndAreStoredOnceInOrder)
{
    PortfolioProjectEditor& editor = open(draft([&](OfficeProject& p) { p.linkedOfficeIDs = {tessik, tessik}; }));
    EXPECT_EQ(officeRowNames(editor), (QStringList{u"Annex"_s, u"Harbour"_s, u"Relay"_s}));
    EXPECT_FALSE(editor.noOfficesNote()->isVisible());
    const auto row = [&](const QString& name) {
        for (QAbstractButton* each : editor.officeRows()) {
            if (each->accessibleName() == name)
                return static_cast<OfficeNavigationButton*>(each);
        }
        return static_cast<OfficeNavigationButton*>(nullptr);
    };
    EXPECT_TRUE(row(u"Relay"_s)->isSelected());
    EXPECT_FALSE(row(u"Annex"_s)->isSelected());

    // One click removes an office listed twice.
    QTest::mouseClick(row(u"Relay"_s), Qt::LeftButton);
    EXPECT_TRUE(editor.draft().linkedOfficeIDs.isEmpty());
    EXPECT_FALSE(row(u"Relay"_s)->isSelected());
    // Twice leaves it as it was.
    QTest::mouseClick(row(u"Annex"_s), Qt::LeftButton);
    QTest::mouseClick(row(u"Annex"_s), Qt::LeftButton);
    EXPECT_TRUE(editor.draft().linkedOfficeIDs.isEmpty());
    QTest::mouseClick(row(u"Relay"_s), Qt::LeftButton);
    QTest::mouseClick(row(u"Annex"_s), Qt::LeftButton);
    EXPECT_EQ(editor.draft().linkedOfficeIDs, (QList<QUuid>{tessik, annex}));

    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    QList<QUuid> sorted{tessik, annex};
    std::ranges::sort(sorted, {}, [](const QUuid& id) { return id.toString(); });
    EXPECT_EQ(heard.first().linkedOfficeIDs, sorted) << "the portfolio orders them";
}

TEST_F(PortfolioProjectEditorTest, WithoutOtherOfficesTheCollaboratorsSayHowToGetOne)
{
    store->editState([&](OfficeState& state) {
        state.offices.removeIf([&](const Office& o) { return o.id == annex || o.id == tessik; });
    });
    PortfolioProjectEditor& editor = open(draft([&](OfficeProject& p) { p.remoteOfficeID = gateway; }));
    EXPECT_TRUE(editor.officeRows().isEmpty());
    EXPECT_TRUE(editor.noOfficesNote()->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(editor.noOfficesNote())->text(),
              u"Add another office to coordinate work across teams."_s);
}

TEST_F(PortfolioProjectEditorTest, TheDueDateIsSavedOnlyWhileTheSwitchIsOn)
{
    const QDate chosen(2031, 3, 14);
    const struct {
        const char* steps;
        bool startOn;
        std::vector<bool> switches;
        bool stored;
    } cases[] = {
        {"switched on and a day chosen", false, {true}, true},
        {"a day chosen, then switched off", true, {false}, false},
        {"switched off and on again", true, {false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        heard.clear();
        OfficeProject project = draft();
        if (c.startOn)
            project.dueDate = clock.date();
        PortfolioProjectEditor& editor = open(project);
        EXPECT_EQ(editor.dueDateSwitch()->isChecked(), c.startOn);
        EXPECT_EQ(editor.dueDateSwitch()->text(), u"Set a due date"_s);
        EXPECT_EQ(editor.dueDateField()->isVisible(), c.startOn);
        editor.dueDateSwitch()->setChecked(true);
        editor.dueDateField()->setDate(chosen);
        for (const bool on : c.switches) {
            editor.dueDateSwitch()->setChecked(on);
            EXPECT_EQ(editor.dueDateField()->isVisible(), on);
            EXPECT_EQ(editor.dueDateField()->date(), chosen) << "the day stays while the switch is off";
        }
        editor.commit();
        test::settleSaves(*store);
        ASSERT_EQ(heard.size(), 1);
        EXPECT_EQ(heard.first().dueDate.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(heard.first().dueDate->toDateTime().toLocalTime().date(), chosen);
        }
    }
}

TEST_F(PortfolioProjectEditorTest, OnlyANameWithTextLetsTheProjectBeSaved)
{
    const struct {
        QString name;
        bool enabled;
    } cases[] = {
        {QString(), false},
        {u"  \n\t "_s, false},
        {u" Atlas "_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        heard.clear();
        PortfolioProjectEditor& editor = open(draft([&](OfficeProject& p) { p.name = c.name; }));
        EXPECT_EQ(editor.saveButton()->isEnabled(), c.enabled);
        // Return presses the main button only while it is enabled.
        editor.nameField()->setFocus();
        QTest::keyClick(editor.nameField(), Qt::Key_Return);
        test::settleSaves(*store);
        EXPECT_EQ(heard.size(), c.enabled ? 1 : 0);
    }
    // An empty goal does not hold the button back; the portfolio refuses it.
    PortfolioProjectEditor& editor = open(draft([](OfficeProject& p) { p.goal = u"   "_s; }));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Project goal is required."_s);
    EXPECT_EQ(editor.draft().goal, u"   "_s);
    EXPECT_EQ(editor.goalEditor()->text(), u"   "_s);
}

TEST_F(PortfolioProjectEditorTest, TheFolderIsTypedOrChosenAndTheRefusalOfARelativeOneShows)
{
    picked = {u"/work/chosen"_s};
    PortfolioProjectEditor& editor = open(draft());
    EXPECT_EQ(editor.chooseFolderButton()->text(), u"Choose\u2026"_s);

    type(editor.folderField(), u"drafts/atlas"_s);
    EXPECT_EQ(editor.draft().folder, u"drafts/atlas"_s);
    editor.commit();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), u"Use an absolute local folder path. A reference does not change agent access."_s);

    // The chosen folder replaces what was typed; a cancelled choice changes nothing.
    editor.chooseFolderButton()->click();
    EXPECT_EQ(editor.folderField()->text(), u"/work/chosen"_s);
    editor.chooseFolderButton()->click();
    EXPECT_EQ(editor.draft().folder, u"/work/chosen"_s);

    // Emptied, the field means no folder.
    type(editor.folderField(), QString());
    EXPECT_EQ(editor.draft().folder, std::nullopt);
    type(editor.folderField(), u" /work/atlas/ "_s);
    editor.commit();
    test::settleSaves(*store);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().folder, u"/work/atlas"_s) << "the portfolio trims and standardises";
}

TEST_F(PortfolioProjectEditorTest, CancelCloseAndEscapeAskTheOpenerToCloseWithoutSaving)
{
    PortfolioProjectEditor& editor = open(draft());
    type(editor.nameField(), u"Unsaved"_s);
    editor.cancelButton()->click();
    QTest::mouseClick(editor.shell()->closeButton(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_FALSE(store->state().project(editor.draft().id));
    EXPECT_TRUE(editor.isVisible()) << "the opener dismisses the sheet";
    EXPECT_EQ(editor.shell()->closeButton()->accessibleName(), u"Close"_s);
    EXPECT_EQ(editor.shell()->closeButton()->size(), QSize(28, 28));
}

} // namespace
} // namespace lnh
