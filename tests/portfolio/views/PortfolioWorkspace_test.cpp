#include "portfolio/views/PortfolioWorkspace.h"

#include "base/FunctionRef.h"
#include "portfolio/views/PortfolioBriefSheet.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioFolderLibraryEditor.h"
#include "portfolio/views/PortfolioLabels.h"
#include "portfolio/views/PortfolioListInput.h"
#include "portfolio/views/PortfolioProjectDetail.h"
#include "portfolio/views/PortfolioProjectEditor.h"
#include "portfolio/views/PortfolioResultDetail.h"
#include "portfolio/views/PortfolioResultEditor.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "portfolio/views/WorkspaceFixture.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/preview/FilePreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Mode = PortfolioWorkspaceMode;
using Scope = PortfolioSourceScope;

class PortfolioWorkspaceTest : public test::PortfolioWorkspaceTest {
protected:
    std::unique_ptr<PortfolioWorkspace> page(Mode mode = Mode::projects, std::optional<QUuid> viewed = std::nullopt,
                                             int width = 1100)
    {
        auto workspace = std::make_unique<PortfolioWorkspace>(*store, office, mode, viewed, openJob(), askDirector());
        workspace->resize(width, 800);
        workspace->show();
        QApplication::processEvents();
        return workspace;
    }

    static QStringList rowNames(const PortfolioWorkspace& workspace)
    {
        // As the list paints them.
        QStringList shown;
        const PortfolioWorkspaceList* list = workspace.list();
        for (int row = 0; row < list->rows()->rowCount(); ++row) {
            if (PortfolioProjectRow* project = list->projectRow(row))
                shown << project->name();
            else if (PortfolioResultRow* result = list->resultRow(row))
                shown << result->title();
            else if (PortfolioGroupHeading* heading = list->headingRow(row))
                shown << u"# "_s + heading->title();
        }
        return shown;
    }

    static QStringList texts(const QList<QLabel*>& labels)
    {
        QStringList found;
        for (const QLabel* label : labels)
            found << label->text();
        return found;
    }
};

TEST_F(PortfolioWorkspaceTest, TheHeaderNamesThePageItsCountsAndItsActions)
{
    resultOf(atlas, u"Survey"_s, 1);
    const auto projects = page(Mode::projects);
    EXPECT_EQ(projects->titleLabel()->text(), u"Projects"_s);
    EXPECT_EQ(texts(projects->countLabels()), (QStringList{u"1 active"_s, u"1 blocked"_s}));
    EXPECT_EQ(projects->createButton()->text(), u"New project"_s);
    EXPECT_EQ(projects->planButton()->text(), u"Plan with Mira"_s);
    EXPECT_TRUE(projects->planButton()->isEnabled());

    const auto results = page(Mode::results);
    EXPECT_EQ(results->titleLabel()->text(), u"Results"_s);
    EXPECT_EQ(texts(results->countLabels()), (QStringList{u"1 to review"_s, u"0 approved"_s}));
    EXPECT_EQ(results->createButton()->text(), u"Add result"_s);

    // Without a director the planning button names none and cannot be used.
    store->editState([&](OfficeState& state) { state.desk(director)->archived = true; });
    EXPECT_EQ(results->planButton()->text(), u"Plan with director"_s);
    EXPECT_FALSE(results->planButton()->isEnabled());
    results->planButton()->click();
    EXPECT_TRUE(asked.isEmpty());
}

// The header's buttons say why they are off, in their tooltips, and nothing once they are on.
TEST_F(PortfolioWorkspaceTest, AnOffHeaderButtonSaysWhy)
{
    const auto results = page(Mode::results);
    const auto local = [&](FunctionRef<void(OfficeProject&)> edit) {
        store->editState([&](OfficeState& state) {
            for (OfficeProject& project : *state.projects)
                if (project.officeID == office && !project.remoteOfficeID)
                    edit(project);
        });
    };
    const struct {
        const char* name;
        std::function<void()> change;
        QString why; // empty: "Add result" is on
    } steps[] = {
        {"current projects", [] {}, QString()},
        {"every project archived", [&] { local([](OfficeProject& p) { p.archived = true; }); },
         u"Every project is archived. Restore one, or add a project, to add a result."_s},
        {"one restored", [&] { local([](OfficeProject& p) { p.archived = p.name != u"Atlas"; }); }, QString()},
        {"no project at all",
         [&] {
             store->editState([&](OfficeState& state) {
                 state.projects->removeIf([&](const OfficeProject& p) { return p.officeID == office && !p.remoteOfficeID; });
             });
         },
         u"Add a project under Projects first: each result belongs to a project."_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(results->createButton()->text(), u"Add result"_s);
        EXPECT_EQ(results->createButton()->isEnabled(), step.why.isEmpty());
        EXPECT_EQ(results->createButton()->toolTip(), step.why);
    }

    const QString noDirector = u"This office has no director to plan with yet."_s;
    EXPECT_TRUE(results->planButton()->isEnabled());
    EXPECT_EQ(results->planButton()->toolTip(), QString());
    store->editState([&](OfficeState& state) { state.desk(director)->archived = true; });
    EXPECT_FALSE(results->planButton()->isEnabled());
    EXPECT_EQ(results->planButton()->toolTip(), noDirector);
    store->editState([&](OfficeState& state) { state.desk(director)->archived = false; });
    EXPECT_TRUE(results->planButton()->isEnabled());
    EXPECT_EQ(results->planButton()->toolTip(), QString());

    // A remote source without an office to put a new project in.
    store->editState([&](OfficeState& state) { state.office(tessik)->tessik.reset(); });
    const auto projects = page(Mode::projects);
    projects->scopeControl()->segment(2)->click();
    ASSERT_EQ(projects->model().state().sourceScope, Scope::tessik);
    EXPECT_FALSE(projects->createButton()->isEnabled());
    EXPECT_EQ(projects->createButton()->toolTip(), u"No Tessik office is connected yet."_s);
}

TEST_F(PortfolioWorkspaceTest, TheSourceBarSwitchesBetweenLocalAndRemoteOffices)
{
    const auto workspace = page();
    workspace->setFocus();
    EXPECT_EQ(rowNames(*workspace), (QStringList{u"Atlas"_s, u"Beacon"_s}));
    EXPECT_TRUE(workspace->foldersButton()->isVisible());
    EXPECT_FALSE(workspace->officeSelect()->isVisible());
    workspace->searchField()->setText(u"Atl"_s);
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(workspace->list()));
    ASSERT_TRUE(workspace->model().selectedProject());

    workspace->scopeControl()->segment(1)->click();
    EXPECT_EQ(workspace->model().state().sourceScope, Scope::openClaw);
    EXPECT_FALSE(workspace->model().state().selectedProjectID);
    EXPECT_TRUE(workspace->searchField()->text().isEmpty());
    EXPECT_FALSE(workspace->foldersButton()->isVisible());
    ASSERT_TRUE(workspace->officeSelect()->isVisible());
    EXPECT_EQ(workspace->officeSelect()->title(), u"OpenClaw office"_s);
    EXPECT_EQ(workspace->hintLabel()->text(),
              u"Projects stay with their office. Mira coordinates through its lead."_s);
    EXPECT_EQ(rowNames(*workspace), (QStringList{u"# Gateway · Ada"_s, u"Compass"_s, u"# harbour"_s, u"Delta"_s}));
    EXPECT_EQ(workspace->scopeLabel()->text(), u"OpenClaw offices"_s);
    EXPECT_EQ(workspace->listCount()->text(), u"2"_s);

    Q_EMIT workspace->officeSelect()->activated(2); // harbour
    EXPECT_EQ(workspace->model().state().remoteOfficeFilter, harbour);
    EXPECT_EQ(rowNames(*workspace), QStringList{u"Delta"_s});
    EXPECT_EQ(workspace->scopeLabel()->text(), u"harbour"_s);

    workspace->scopeControl()->segment(0)->click();
    EXPECT_EQ(workspace->model().state().remoteOfficeFilter, std::nullopt);
    EXPECT_EQ(rowNames(*workspace), (QStringList{u"Atlas"_s, u"Beacon"_s}));
}

TEST_F(PortfolioWorkspaceTest, AViewedRemoteOfficeFixesTheSource)
{
    const auto workspace = page(Mode::projects, gateway);
    EXPECT_EQ(workspace->scopeControl()->selection().toInt(), int(Scope::openClaw));
    EXPECT_FALSE(workspace->scopeControl()->isEnabled());
    EXPECT_FALSE(workspace->officeSelect()->isEnabled());
    EXPECT_EQ(workspace->officeSelect()->selection(), QVariant::fromValue(gateway));
    EXPECT_FALSE(workspace->foldersButton()->isVisible());
    EXPECT_EQ(rowNames(*workspace), QStringList{u"Compass"_s}); // no headings for one office
}

TEST_F(PortfolioWorkspaceTest, RowsShowTheirRecords)
{
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects) {
            if (project.id == atlas) {
                project.goal.clear();
                project.priority = ProjectPriority::urgent;
            }
            if (project.id == beacon)
                project.goal = u"Light the harbour entrance with a beacon for the whole bay."_s;
        }
    });
    const auto projects = page();
    PortfolioWorkspaceList* list = projects->list();
    ASSERT_EQ(projects->projectRows().size(), 2);
    // A long goal wraps within the list, and its row grows by the lines it takes.
    list->doItemsLayout();
    QList<int> heights;
    for (int row = 0; row < 2; ++row) {
        const PortfolioProjectRow* shown = list->projectRow(row);
        EXPECT_EQ(shown->width(), list->viewport()->width());
        EXPECT_EQ(shown->height(), shown->heightForWidth(shown->width()));
        EXPECT_EQ(list->rowRect(row).height(), shown->height());
        heights << shown->height();
    }
    EXPECT_GT(heights.at(1), heights.at(0));
    EXPECT_EQ(list->rowRect(1).top(), list->rowRect(0).bottom() + 1 + PortfolioRowDelegate::rowGap);
    const auto accessible = [&](int row) { return list->rows()->index(row).data(Qt::AccessibleTextRole).toString(); };
    EXPECT_EQ(list->projectRow(0)->goal(), u"Add a goal to give the team direction."_s);
    EXPECT_EQ(list->projectRow(0)->statusText(), u"Active"_s);
    EXPECT_EQ(list->projectRow(0)->priorityText(), u"· Urgent"_s);
    EXPECT_EQ(list->projectRow(0)->accessibleName(), u"Atlas, Active, Urgent priority"_s);
    EXPECT_EQ(accessible(0), u"Atlas, Active, Urgent priority"_s);
    EXPECT_EQ(list->projectRow(1)->priorityText(), QString()); // normal
    EXPECT_EQ(accessible(1), u"Beacon, Blocked, Normal priority"_s);
    EXPECT_EQ(list->projectRow(1)->origin()->text(), u"Local · Studio"_s);

    resultOf(compass, u"Remote notes"_s, 2, [](ProjectResult& r) { r.versions.clear(); });
    resultOf(atlas, u"Survey"_s, 1, [&](ProjectResult& r) {
        r.status = ResultStatus::changesRequested;
        ResultVersion second = r.versions.first();
        second.number = 2;
        second.remoteOfficeID = tessik;
        r.versions.append(second);
    });
    const auto results = page(Mode::results);
    ASSERT_EQ(results->resultRows().size(), 1);
    const PortfolioResultRow* survey = results->list()->resultRow(0);
    EXPECT_EQ(survey->projectName(), u"Atlas"_s);
    EXPECT_EQ(survey->versionText(), u"v2"_s);
    EXPECT_EQ(survey->tag()->title(), u"Changes requested"_s);
    EXPECT_EQ(survey->origin()->text(), u"Tessik · Tessik HQ"_s);
    EXPECT_EQ(survey->accessibleName(), u"Survey, Changes requested"_s);
    EXPECT_EQ(results->list()->rows()->index(0).data(Qt::AccessibleTextRole).toString(), u"Survey, Changes requested"_s);
    results->scopeControl()->segment(1)->click();
    ASSERT_EQ(results->resultRows().size(), 1);
    const int remote = test::firstListRow(*results->list());
    EXPECT_EQ(results->list()->resultRow(remote)->versionText(), u"v1"_s);
    EXPECT_EQ(results->list()->resultRow(remote)->origin()->text(), u"OpenClaw · Gateway · Ada"_s);
}

TEST_F(PortfolioWorkspaceTest, AnEmptyListSaysSoAndTheArchiveSwitchTurnsToArchivedItems)
{
    const auto workspace = page(Mode::results);
    EXPECT_TRUE(workspace->emptyMessage()->isVisible());
    EXPECT_EQ(workspace->emptyMessage()->text(), u"No results in Local · Studio yet."_s);
    EXPECT_EQ(workspace->archiveSwitch()->toolTip(), u"Show archived items"_s);
    EXPECT_EQ(workspace->archiveSwitch()->symbol(), u"archivebox"_s);
    workspace->archiveSwitch()->click();
    EXPECT_EQ(workspace->archiveSwitch()->accessibleName(), u"Show current items"_s);
    EXPECT_EQ(workspace->archiveSwitch()->symbol(), u"archivebox.fill"_s);
    EXPECT_EQ(workspace->scopeLabel()->text(), u"Archived · Local · Studio"_s);
    EXPECT_EQ(workspace->emptyMessage()->text(), u"No archived items in Local · Studio."_s);
    resultOf(fjord, u"Old report"_s, 1);
    EXPECT_FALSE(workspace->emptyMessage()->isVisible());
    EXPECT_EQ(workspace->listCount()->text(), u"1"_s);
}

// From 760 wide the list and the detail stand side by side; narrower, a selection replaces the
// list with the detail and its way back.
TEST_F(PortfolioWorkspaceTest, ANarrowPageShowsTheListOrTheDetail)
{
    EXPECT_EQ(PortfolioWorkspace::masterWidth(760), 258);
    EXPECT_EQ(PortfolioWorkspace::masterWidth(900), 306);
    EXPECT_EQ(PortfolioWorkspace::masterWidth(941), 320);
    EXPECT_EQ(PortfolioWorkspace::masterWidth(1400), 320);

    const auto workspace = page(Mode::projects, std::nullopt, 1100);
    const auto areaWidth = [&] { return workspace->masterColumn()->parentWidget()->width(); };
    workspace->resize(workspace->width() - areaWidth() + 760, 800);
    QApplication::processEvents();
    ASSERT_EQ(areaWidth(), 760);
    EXPECT_TRUE(workspace->isWide());
    EXPECT_EQ(workspace->masterColumn()->width(), 258);
    EXPECT_TRUE(workspace->masterColumn()->isVisible() && workspace->detailPane()->isVisible());
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(workspace->list()));
    EXPECT_FALSE(workspace->backButton()->isVisible());

    workspace->resize(workspace->width() - 1, 800);
    QApplication::processEvents();
    EXPECT_FALSE(workspace->isWide());
    EXPECT_FALSE(workspace->masterColumn()->isVisible());
    EXPECT_TRUE(workspace->detailPane()->isVisible());
    ASSERT_TRUE(workspace->backButton()->isVisible());
    EXPECT_EQ(workspace->backButton()->text(), u"All projects"_s);
    workspace->model().setIssue(u"Something failed."_s);
    workspace->refresh();
    EXPECT_TRUE(workspace->issueLine()->isVisible());
    workspace->backButton()->click();
    EXPECT_FALSE(workspace->model().hasSelection());
    EXPECT_FALSE(workspace->issueLine()->isVisible());
    EXPECT_TRUE(workspace->masterColumn()->isVisible());
    EXPECT_FALSE(workspace->detailPane()->isVisible());
}

TEST_F(PortfolioWorkspaceTest, WithNothingChosenTheDetailOffersToPlanWithTheDirector)
{
    const auto workspace = page(Mode::results, tessik);
    PortfolioEmptyState* empty = workspace->emptyState();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), u"Results from Tessik HQ"_s);
    EXPECT_EQ(empty->button()->text(), u"Plan with Mira"_s);
    empty->button()->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().startsWith(u"Current workspace: Tessik HQ. "_s));
}

TEST_F(PortfolioWorkspaceTest, ARowSelectsItsRecordAndKeepsTheSearch)
{
    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    const auto workspace = page(Mode::results);
    workspace->searchField()->setText(u"Sur"_s);
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(workspace->list()));
    EXPECT_EQ(workspace->model().state().selectedResultID, survey.id);
    EXPECT_EQ(workspace->model().state().selectedProjectID, atlas);
    EXPECT_TRUE(workspace->list()->resultRow(0)->isSelected());
    EXPECT_TRUE(workspace->list()->rows()->index(0).data(PortfolioListModel::selectedRole).toBool());
    EXPECT_EQ(workspace->searchField()->text(), u"Sur"_s);
    // A search that hides the record leaves it selected.
    workspace->searchField()->setText(u"zzz"_s);
    EXPECT_TRUE(workspace->resultRows().isEmpty());
    EXPECT_TRUE(workspace->model().hasSelection());
    EXPECT_EQ(workspace->emptyState(), nullptr);
}

// A result opened from its project's detail stands in the project's place until its way back.
TEST_F(PortfolioWorkspaceTest, TheDetailShowsTheSelectedRecordAndLeadsBackToItsProject)
{
    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    const auto projects = page(Mode::projects);
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(projects->list()));
    PortfolioProjectDetail* project = projects->projectDetail();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->project().id, atlas);
    EXPECT_EQ(project->askButton()->text(), u"Ask Mira"_s);
    ASSERT_EQ(project->resultRows().size(), 1);
    project->resultRows().first()->click();
    PortfolioResultDetail* result = projects->resultDetail();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->result().id, survey.id);
    EXPECT_TRUE(projects->model().hasSelection());
    ASSERT_NE(result->backButton(), nullptr);
    result->backButton()->click();
    ASSERT_NE(projects->projectDetail(), nullptr);
    EXPECT_EQ(projects->projectDetail()->project().id, atlas);

    // Its actions open the page's sheets.
    projects->projectDetail()->editButton()->click();
    EXPECT_EQ(projects->model().state().sheet, PortfolioSheet::project(*store->state().project(atlas)));
    projects->model().closeSheet();
    projects->refresh();

    const auto results = page(Mode::results);
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(results->list()));
    ASSERT_NE(results->resultDetail(), nullptr);
    EXPECT_TRUE(results->resultDetail()->backButton() == nullptr || results->resultDetail()->backButton()->isHidden());
    results->resultDetail()->requestChangesButton()->click();
    EXPECT_EQ(results->model().state().sheet, PortfolioSheet::revision(*store->state().result(survey.id)));
}

// The project detail reports a failed archive on the page, which a new selection clears.
TEST_F(PortfolioWorkspaceTest, AFailedArchiveShowsOnThePage)
{
    const auto workspace = page();
    ASSERT_NO_FATAL_FAILURE(test::clickFirstListRow(workspace->list()));
    ASSERT_NE(workspace->projectDetail(), nullptr);
    breakTheStateFile();
    workspace->projectDetail()->archiveOrRestore();
    test::settleSaves(*store);
    ASSERT_TRUE(workspace->model().state().issue);
    EXPECT_TRUE(workspace->issueLine()->isVisible());
    EXPECT_EQ(workspace->issueLine()->message(), *workspace->model().state().issue);
    workspace->archiveSwitch()->click();
    EXPECT_FALSE(workspace->issueLine()->isVisible());
}

// Each case of the sheet opens its own view with its starting values, and its close button closes
// it in the page's state.
TEST_F(PortfolioWorkspaceTest, EachSheetOpensWithItsStartingValues)
{
    const Date due{900'000'000};
    store->editState([&](OfficeState& state) {
        for (OfficeProject& project : *state.projects)
            if (project.id == beacon)
                project.dueDate = due;
    });
    const ProjectResult survey = resultOf(atlas, u"Survey"_s, 1);
    const OfficeProject stored = *store->state().project(beacon);
    const auto workspace = page();
    const auto open = [&](FunctionRef<void(PortfolioWorkspaceModel&)> event) {
        event(workspace->model());
        workspace->refresh();
        EXPECT_TRUE(workspace->sheet() && workspace->sheet()->isVisible());
        return workspace->sheet();
    };
    const auto closes = [&](QDialog* sheet) {
        sheet->reject();
        EXPECT_FALSE(workspace->model().state().sheet);
        EXPECT_EQ(workspace->sheet(), nullptr);
    };

    auto* made = qobject_cast<PortfolioProjectEditor*>(open([](PortfolioWorkspaceModel& m) { m.create(); }));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isNew());
    EXPECT_FALSE(made->hasDueDate());
    EXPECT_EQ(made->dueDate(), clock.date());
    closes(made);

    auto* edited = qobject_cast<PortfolioProjectEditor*>(
        open([&](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::project(stored)); }));
    ASSERT_NE(edited, nullptr);
    EXPECT_FALSE(edited->isNew());
    EXPECT_TRUE(edited->hasDueDate());
    EXPECT_EQ(edited->dueDate(), due);
    closes(edited);

    auto* version = qobject_cast<PortfolioResultEditor*>(
        open([&](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::result(survey.projectID, survey)); }));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isNewVersion());
    EXPECT_EQ(version->projectID(), atlas);
    closes(version);

    auto* assignment = qobject_cast<PortfolioBriefSheet*>(
        open([&](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::assignment(stored)); }));
    ASSERT_NE(assignment, nullptr);
    EXPECT_EQ(assignment->title(), u"Ask Mira"_s);
    EXPECT_EQ(assignment->subtitle(), u"Beacon"_s);
    EXPECT_EQ(assignment->sendButton()->text(), u"Send assignment"_s);
    closes(assignment);

    auto* revision = qobject_cast<PortfolioBriefSheet*>(
        open([&](PortfolioWorkspaceModel& m) { m.setSheet(PortfolioSheet::revision(survey)); }));
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->title(), u"Request changes"_s);
    EXPECT_EQ(revision->sendButton()->text(), u"Send to Mira"_s);
    closes(revision);

    workspace->foldersButton()->click();
    auto* folders = qobject_cast<PortfolioFolderLibraryEditor*>(workspace->sheet());
    ASSERT_NE(folders, nullptr);
    EXPECT_TRUE(folders->isVisible());
    closes(folders);
}

// Another case replaces the open sheet; the same case keeps it.
TEST_F(PortfolioWorkspaceTest, ANewSheetReplacesTheOpenOne)
{
    const auto workspace = page();
    workspace->createButton()->click();
    QPointer<QDialog> first = workspace->sheet();
    ASSERT_TRUE(first);
    workspace->refresh();
    EXPECT_EQ(workspace->sheet(), first);
    workspace->model().setSheet(PortfolioSheet::folders());
    workspace->refresh();
    EXPECT_NE(workspace->sheet(), first);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
}

// A saved project of a Tessik office, made while this computer's projects are listed, is shown in
// the Tessik scope and selected.
TEST_F(PortfolioWorkspaceTest, ASavedProjectIsListedWhereItBelongsAndSelected)
{
    const auto workspace = page();
    workspace->createButton()->click();
    const QPointer<PortfolioProjectEditor> editor = qobject_cast<PortfolioProjectEditor*>(workspace->sheet());
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(u"Lighthouse"_s);
    editor->goalEditor()->editor()->setPlainText(u"Keep the light on."_s);
    editor->chooseLocation(tessik);
    editor->commit();
    test::settleSaves(*store);
    // Once the project is written the sheet closes and goes.
    ASSERT_TRUE(!editor || !editor->issue()) << editor->issue()->toStdString();
    EXPECT_EQ(workspace->sheet(), nullptr);
    EXPECT_EQ(workspace->model().effectiveSourceScope(), Scope::tessik);
    EXPECT_EQ(workspace->officeSelect()->selection(), QVariant::fromValue(tessik));
    ASSERT_NE(workspace->projectDetail(), nullptr);
    EXPECT_EQ(workspace->projectDetail()->name(), u"Lighthouse"_s);
    EXPECT_TRUE(workspace->list()->projectRow(test::firstListRow(*workspace->list()))->isSelected());
}

// A brief that the store refuses keeps its sheet and its text; one it takes closes the sheet.
TEST_F(PortfolioWorkspaceTest, ABriefStaysOpenUntilTheDirectorTakesIt)
{
    const OfficeProject atlasProject = *store->state().project(atlas);
    const auto workspace = page();
    workspace->model().setSheet(PortfolioSheet::assignment(atlasProject));
    workspace->refresh();
    auto* brief = qobject_cast<PortfolioBriefSheet*>(workspace->sheet());
    ASSERT_NE(brief, nullptr);
    brief->promptEditor()->editor()->setPlainText(u"Chart the bay"_s);
    brief->send(); // the company's first setup is not done: no director takes project work
    EXPECT_EQ(workspace->sheet(), brief);
    ASSERT_TRUE(brief->issue());
    EXPECT_EQ(brief->prompt(), u"Chart the bay"_s);

    store->editState([](OfficeState& state) {
        state.onboardingRequired.reset();
        OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
        preferences.companyName = u"Harbour"_s;
        state.preferences = preferences;
    });
    brief->send();
    test::settleSaves(*store); // the sheet closes once the brief is written
    EXPECT_EQ(workspace->sheet(), nullptr);
    EXPECT_FALSE(workspace->model().state().sheet);
    EXPECT_EQ(store->state().jobs.last().title, u"Atlas"_s);
}

TEST_F(PortfolioWorkspaceTest, APreviewSheetOpensForItsAttachmentAndClosesInTheState)
{
    const auto workspace = page();
    ResultAttachment attachment;
    attachment.title = u"Notes"_s;
    attachment.location = dir.path() + u"/notes.txt"_s;
    workspace->model().setSheet(PortfolioSheet::preview(attachment));
    workspace->refresh();
    auto* preview = qobject_cast<FilePreview*>(workspace->sheet());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->attachment(), attachment);
    EXPECT_TRUE(preview->isVisible());

    // The same sheet stays while its case does; closing it closes it in the state.
    workspace->refresh();
    EXPECT_EQ(workspace->sheet(), preview);
    preview->reject();
    EXPECT_FALSE(workspace->model().state().sheet);
    EXPECT_EQ(workspace->sheet(), nullptr);
}

// The list paints each row where it stands exactly as its row widget draws itself there, also when
// the page is taken as a picture.
TEST_F(PortfolioWorkspaceTest, EachRowLooksAsItsWidget)
{
    const auto workspace = page();
    workspace->list()->doItemsLayout();
    const QImage page = workspace->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PortfolioWorkspaceList* list = workspace->list();
    ASSERT_EQ(list->rows()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QRect rect = list->rowRect(row).translated(list->viewport()->mapTo(workspace.get(), QPoint()));
        // The surface behind the rows shows in the room below each.
        const QRgb behind = page.pixel(rect.center().x(), rect.bottom() + 3);
        QImage drawn(rect.size(), QImage::Format_RGB32);
        drawn.fill(behind);
        QPainter painter(&drawn);
        list->projectRow(row)->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        EXPECT_EQ(page.copy(rect), drawn) << "row " << row;
        QImage bare(rect.size(), QImage::Format_RGB32);
        bare.fill(behind);
        EXPECT_NE(page.copy(rect), bare) << "row " << row << " shows nothing";
    }
}

// A row takes the height its own widget asks at the list's width, though the list lays out only
// the first row of each kind alike and measures the others' wrapped texts alone: titles of every
// length about where they wrap, long and short goals, an origin that wraps, no project, a heading.
TEST_F(PortfolioWorkspaceTest, EachRowIsAsHighAsItsWidget)
{
    store->editState([&](OfficeState& state) {
        state.office(harbour)->name = u"harbour of the northern coast and its long-standing archive"_s;
    });
    QList<PortfolioListRow> rows;
    const auto addResult = [&](const QString& title, const QString& projectName, std::optional<QUuid> origin,
                               ResultStatus status = ResultStatus::inReview) {
        ProjectResult result;
        result.projectID = atlas;
        result.title = title;
        result.status = status;
        PortfolioListRow row{u"result-"_s + result.id.toString(), {}, {}, result, projectName, origin, office};
        rows.append(row);
    };
    const auto addProject = [&](const QString& name, const QString& goal, std::optional<QUuid> remote,
                                ProjectPriority priority = ProjectPriority::normal) {
        OfficeProject project;
        project.officeID = office;
        project.name = name;
        project.goal = goal;
        project.remoteOfficeID = remote;
        project.priority = priority;
        rows.append({u"project-"_s + project.id.toString(), {}, project, {}, {}, {}, office});
    };
    const QString words = u"The spring catalogue's pages, prices and pictures, checked again "_s.repeated(3);
    const QString word = u"Catalogue"_s.repeated(12);
    addResult(u"Survey"_s, u"Atlas"_s, std::nullopt);
    // Titles that wrap at a word or, for one long word, anywhere, a letter longer each time.
    for (qsizetype length = 12; length <= words.size(); length += 3)
        addResult(words.left(length), u"Atlas"_s, std::nullopt, length % 2 ? ResultStatus::approved : ResultStatus::draft);
    for (qsizetype length = 20; length <= word.size(); ++length)
        addResult(word.left(length), u"Atlas"_s, std::nullopt);
    addResult(u"Survey"_s, QString(), std::nullopt);
    addResult(u"Notes\nfor the printer"_s, u"Atlas"_s, std::nullopt);
    addResult(u"Survey"_s, u"Compass"_s, harbour);
    addResult(words.left(60), u"Compass"_s, gateway);
    rows.append({u"group-"_s + harbour.toString(), u"harbour of the northern coast and its long-standing archive"_s});
    addProject(u"Atlas"_s, u"Map the coast."_s, std::nullopt);
    addProject(u"Atlas"_s, QString(), std::nullopt, ProjectPriority::urgent);
    for (qsizetype length = 12; length <= words.size(); length += 7)
        addProject(words.left(length), words.left(words.size() - length), std::nullopt);
    addProject(u"Delta"_s, u"Map the coast."_s, harbour, ProjectPriority::high);

    // The height the entry's own widget asks, made afresh for it.
    const auto ownHeight = [&](const PortfolioWorkspaceList& list, const PortfolioListRow& entry, int width) {
        std::unique_ptr<QWidget> row;
        if (entry.heading) {
            auto heading = std::make_unique<PortfolioGroupHeading>();
            heading->setTitle(*entry.heading);
            row = std::move(heading);
        } else if (entry.project) {
            auto project = std::make_unique<PortfolioProjectRow>(*store);
            project->setProject(*entry.project);
            row = std::move(project);
        } else {
            auto result = std::make_unique<PortfolioResultRow>(*store);
            result->setResult(*entry.result, entry.projectName, entry.origin, entry.homeOfficeID);
            row = std::move(result);
        }
        row->setFont(list.font());
        return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    };
    for (const int width : {260, 430, 700}) {
        // In either order, so that each row is once laid out and once measured by another's layout.
        for (const bool backwards : {false, true}) {
            PortfolioWorkspaceList list(*store);
            list.rows()->setRows(rows);
            QSet<int> heights;
            for (int step = 0; step < rows.size(); ++step) {
                const int row = backwards ? int(rows.size()) - 1 - step : step;
                const int height = list.delegate()->rowHeight(*list.rows(), row, width, &list);
                heights.insert(height);
                EXPECT_EQ(height, ownHeight(list, rows.at(row), width))
                    << "row " << row << " at " << width << (backwards ? " backwards" : "");
            }
            // The table holds rows of several heights at every width.
            EXPECT_GE(heights.size(), 4) << width;
        }
    }
}

// Notes the rows that the list's own delegate paints.
class PaintedRows : public QStyledItemDelegate {
public:
    explicit PaintedRows(QAbstractItemDelegate* painter) : painter_(painter) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted.insert(index.row());
        painter_->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return painter_->sizeHint(option, index);
    }

    mutable QSet<int> painted;

private:
    QAbstractItemDelegate* painter_;
};

// A long list makes no widget per record and paints only the rows in view, wherever it is scrolled.
TEST_F(PortfolioWorkspaceTest, ALongListPaintsOnlyTheRowsInView)
{
    resultOf(atlas, u"Survey"_s, 1);
    const qsizetype widgetsForOne = page(Mode::results)->findChildren<QWidget*>().size();
    for (int index = 0; index < 300; ++index)
        resultOf(index % 2 ? atlas : beacon, u"Report "_s + QString::number(index), 2 + index);
    const auto workspace = page(Mode::results);
    EXPECT_EQ(workspace->findChildren<QWidget*>().size(), widgetsForOne);
    PortfolioWorkspaceList* list = workspace->list();
    ASSERT_EQ(list->rows()->rowCount(), 301);

    PaintedRows painted(list->delegate());
    list->setItemDelegate(&painted);
    const auto paintedInView = [&] {
        painted.painted.clear();
        list->viewport()->repaint();
        EXPECT_FALSE(painted.painted.isEmpty());
        EXPECT_LT(painted.painted.size(), 40);
        for (const int row : std::as_const(painted.painted))
            EXPECT_TRUE(list->visualRect(list->rows()->index(row)).intersects(list->viewport()->rect())) << row;
    };
    paintedInView();
    EXPECT_TRUE(painted.painted.contains(0));
    test::settle(); // the rest of the rows are measured
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    paintedInView();
    EXPECT_TRUE(painted.painted.contains(300));
    list->setItemDelegate(list->delegate());
}

// A long list measures the entries of its first screen before it is painted and the rest after:
// the entries in view stand at once where their heights put them, and the list, once measured,
// places every entry by its own height. A fresh start of entries that must all be measured again
// goes back to where the owner scrolled, far down the list, and stays where the owner scrolls it
// while it is measured.
TEST_F(PortfolioWorkspaceTest, ALongListMeasuresItsFirstScreenFirstAndKeepsItsPlace)
{
    for (int index = 0; index < 3 * PortfolioWorkspaceList::measuredAtOnce; ++index)
        resultOf(atlas, (index % 3 ? u"Report "_s : u"The long report on the spring catalogue's pages, number "_s)
                            + QString::number(index), 1000 - index);
    const auto workspace = page(Mode::results);
    PortfolioWorkspaceList* list = workspace->list();
    PortfolioListModel* rows = list->rows();
    constexpr int gap = PortfolioRowDelegate::rowGap;
    // Each entry of the range as high as its own row and the next right below it.
    const auto placedByHeights = [&](int first, int last) {
        for (int row = first; row < last; ++row) {
            ASSERT_EQ(list->visualRect(rows->index(row)).height(), list->rowRect(row).height() + gap) << row;
            ASSERT_EQ(list->rowRect(row + 1).top(), list->rowRect(row).bottom() + 1 + gap) << row;
        }
    };
    list->doItemsLayout(); // as when it is shown
    const int inView = list->indexAt(list->viewport()->rect().bottomLeft()).row();
    ASSERT_GT(inView, 0);
    EXPECT_FALSE(list->isLaidOut());
    placedByHeights(0, inView + 1);

    test::settle();
    ASSERT_TRUE(list->isLaidOut());
    placedByHeights(0, rows->rowCount() - 1);

    QScrollBar* scroll = list->verticalScrollBar();
    const int far = scroll->maximum() / 3;
    scroll->setValue(far);
    QList<PortfolioListRow> revised = rows->rows();
    std::ranges::reverse(revised);
    for (PortfolioListRow& entry : revised)
        entry.result->title += u", revised"_s;
    rows->setRows(revised);
    EXPECT_FALSE(list->isLaidOut());
    EXPECT_EQ(scroll->value(), far);
    const int top = list->indexAt(QPoint()).row();
    ASSERT_GT(top, 0);
    placedByHeights(top, list->indexAt(list->viewport()->rect().bottomLeft()).row());
    test::settle();
    EXPECT_EQ(scroll->value(), far);
    EXPECT_EQ(list->indexAt(QPoint()).row(), top);
    placedByHeights(0, rows->rowCount() - 1);

    // The owner scrolls while the list is still being measured: the last layout keeps that place.
    std::ranges::reverse(revised);
    for (PortfolioListRow& entry : revised)
        entry.result->title += u" again"_s;
    rows->setRows(revised);
    ASSERT_FALSE(list->isLaidOut());
    const int moved = far - scroll->pageStep();
    scroll->setValue(moved);
    const int movedTop = list->indexAt(QPoint()).row();
    test::settle();
    ASSERT_TRUE(list->isLaidOut());
    EXPECT_EQ(scroll->value(), moved);
    EXPECT_EQ(list->indexAt(QPoint()).row(), movedTop);
}

// A change of one record tells the list about its row alone; a change of anything the list does
// not show tells it nothing, and a change of the list's records keeps where the owner scrolled.
TEST_F(PortfolioWorkspaceTest, AChangedRecordUpdatesItsRowAlone)
{
    for (int index = 0; index < 60; ++index)
        resultOf(atlas, u"Report "_s + QString::number(index), 100 - index);
    const auto workspace = page(Mode::results);
    PortfolioWorkspaceList* list = workspace->list();
    PortfolioListModel* rows = list->rows();
    test::settle(); // every row is measured
    list->verticalScrollBar()->setValue(300);
    ASSERT_EQ(list->verticalScrollBar()->value(), 300);
    const QUuid changed = rows->row(5).result->id;

    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy updated(rows, &QAbstractItemModel::dataChanged);
    store->editState([&](OfficeState& state) {
        for (ProjectResult& result : *state.results)
            if (result.id == changed)
                result.title = u"Report five, revised"_s;
    });
    EXPECT_EQ(resets.size() + inserted.size() + removed.size(), 0);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.first().at(0).toModelIndex().row(), 5);
    EXPECT_EQ(updated.first().at(1).toModelIndex().row(), 5);
    EXPECT_EQ(list->resultRow(5)->title(), u"Report five, revised"_s);
    EXPECT_EQ(list->verticalScrollBar()->value(), 300);

    // A streamed piece of a task's text, and a task that the page shows nowhere.
    updated.clear();
    const QUuid running = taskOf(director);
    store->editTaskStampingCompletion(running, [](Job& job) { job.text = u"A streamed piece"_s; });
    EXPECT_EQ(resets.size() + inserted.size() + removed.size() + updated.size(), 0);

    // Selecting marks the row alone.
    const int inView = list->indexAt(list->viewport()->rect().center()).row();
    ASSERT_GT(inView, 0);
    ASSERT_NO_FATAL_FAILURE(test::clickListRow(list, inView));
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.first().at(0).toModelIndex().row(), inView);
    EXPECT_TRUE(list->resultRow(inView)->isSelected());

    // A new result starts the list afresh where it was.
    resultOf(beacon, u"Newest"_s, 1000);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(rows->row(0).result->title, u"Newest"_s);
    EXPECT_EQ(list->verticalScrollBar()->value(), 300);
}

// A renamed office is named anew by the rows that show it as their origin, and their heights
// follow: a name long enough to wrap makes them taller.
TEST_F(PortfolioWorkspaceTest, ARenamedOriginMeasuresItsRowsAgain)
{
    resultOf(atlas, u"Survey"_s, 1);
    const QString longName = u"Studio of the northern coast and its long-standing archive of catalogues"_s;
    for (const Mode mode : {Mode::projects, Mode::results}) {
        store->editState([&](OfficeState& state) { state.office(office)->name = u"Studio"_s; });
        const auto workspace = page(mode);
        PortfolioWorkspaceList* list = workspace->list();
        test::settle();
        const int before = list->rowRect(0).height();

        store->editState([&](OfficeState& state) { state.office(office)->name = longName; });
        test::settle();
        QWidget* shown = mode == Mode::projects ? static_cast<QWidget*>(list->projectRow(0)) : list->resultRow(0);
        const PortfolioSourceLabel* origin =
            mode == Mode::projects ? list->projectRow(0)->origin() : list->resultRow(0)->origin();
        EXPECT_EQ(origin->text(), u"Local · "_s + longName);
        EXPECT_GT(list->rowRect(0).height(), before) << int(mode);
        EXPECT_EQ(list->rowRect(0).height(), shown->heightForWidth(list->viewport()->width())) << int(mode);
        const int gap = list->rows()->rowCount() == 1 ? PortfolioRowDelegate::endGap : PortfolioRowDelegate::rowGap;
        EXPECT_EQ(list->visualRect(list->rows()->index(0)).height(), list->rowRect(0).height() + gap) << int(mode);
    }
}

// The arrow keys and Tab go from row to row past the headings; Enter and Space open the row.
TEST_F(PortfolioWorkspaceTest, TheKeysGoThroughTheRowsAndOpenOne)
{
    const auto workspace = page();
    workspace->scopeControl()->segment(1)->click(); // # Gateway · Ada, Compass, # harbour, Delta
    PortfolioWorkspaceList* list = workspace->list();
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 3);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(workspace->model().state().selectedProjectID, delta);
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(workspace->model().state().selectedProjectID, compass);
    // Past the last row Tab leaves the list.
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus());
}

} // namespace
} // namespace lnh
