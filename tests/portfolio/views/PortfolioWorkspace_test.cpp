#include "portfolio/views/PortfolioWorkspace.h"

#include "portfolio/views/PortfolioBriefSheet.h"
#include "portfolio/views/PortfolioDetailParts.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioFolderLibraryEditor.h"
#include "portfolio/views/PortfolioLabels.h"
#include "portfolio/views/PortfolioProjectDetail.h"
#include "portfolio/views/PortfolioProjectEditor.h"
#include "portfolio/views/PortfolioResultDetail.h"
#include "portfolio/views/PortfolioResultEditor.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "portfolio/views/WorkspaceFixture.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeSegmentedControl.h"
#include "ui/kit/OfficeSelect.h"
#include "ui/preview/FilePreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>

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
        QStringList shown;
        for (QWidget* entry : workspace.listEntries()) {
            if (auto* row = qobject_cast<PortfolioProjectRow*>(entry))
                shown << row->name();
            else if (auto* result = qobject_cast<PortfolioResultRow*>(entry))
                shown << result->title();
            else if (auto* heading = qobject_cast<PortfolioGroupHeading*>(entry))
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

TEST_F(PortfolioWorkspaceTest, TheSourceBarSwitchesBetweenLocalAndRemoteOffices)
{
    const auto workspace = page();
    workspace->setFocus();
    EXPECT_EQ(rowNames(*workspace), (QStringList{u"Atlas"_s, u"Beacon"_s}));
    EXPECT_TRUE(workspace->foldersButton()->isVisible());
    EXPECT_FALSE(workspace->officeSelect()->isVisible());
    workspace->searchField()->setText(u"Atl"_s);
    workspace->projectRows().first()->click();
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
    const QList<PortfolioProjectRow*> rows = projects->projectRows();
    ASSERT_EQ(rows.size(), 2);
    // A long goal wraps within the list, and its row grows by the lines it takes.
    for (const PortfolioProjectRow* row : projects->projectRows()) {
        EXPECT_LE(row->width(), projects->list()->viewport()->width());
        EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    }
    EXPECT_GT(rows.at(1)->height(), rows.at(0)->height());
    EXPECT_EQ(rows.at(0)->goal(), u"Add a goal to give the team direction."_s);
    EXPECT_EQ(rows.at(0)->statusText(), u"Active"_s);
    EXPECT_EQ(rows.at(0)->priorityText(), u"· Urgent"_s);
    EXPECT_EQ(rows.at(0)->accessibleName(), u"Atlas, Active, Urgent priority"_s);
    EXPECT_EQ(rows.at(1)->priorityText(), QString()); // normal
    EXPECT_EQ(rows.at(1)->accessibleName(), u"Beacon, Blocked, Normal priority"_s);
    EXPECT_EQ(rows.at(1)->origin()->text(), u"Local · Studio"_s);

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
    const PortfolioResultRow* survey = results->resultRows().first();
    EXPECT_EQ(survey->projectName(), u"Atlas"_s);
    EXPECT_EQ(survey->versionText(), u"v2"_s);
    EXPECT_EQ(survey->tag()->title(), u"Changes requested"_s);
    EXPECT_EQ(survey->origin()->text(), u"Tessik · Tessik HQ"_s);
    EXPECT_EQ(survey->accessibleName(), u"Survey, Changes requested"_s);
    results->scopeControl()->segment(1)->click();
    ASSERT_EQ(results->resultRows().size(), 1);
    EXPECT_EQ(results->resultRows().first()->versionText(), u"v1"_s);
    EXPECT_EQ(results->resultRows().first()->origin()->text(), u"OpenClaw · Gateway · Ada"_s);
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
    workspace->projectRows().first()->click();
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
    workspace->resultRows().first()->click();
    EXPECT_EQ(workspace->model().state().selectedResultID, survey.id);
    EXPECT_EQ(workspace->model().state().selectedProjectID, atlas);
    EXPECT_TRUE(workspace->resultRows().first()->isSelected());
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
    projects->projectRows().first()->click();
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
    results->resultRows().first()->click();
    ASSERT_NE(results->resultDetail(), nullptr);
    EXPECT_TRUE(results->resultDetail()->backButton() == nullptr || results->resultDetail()->backButton()->isHidden());
    results->resultDetail()->requestChangesButton()->click();
    EXPECT_EQ(results->model().state().sheet, PortfolioSheet::revision(*store->state().result(survey.id)));
}

// The project detail reports a failed archive on the page, which a new selection clears.
TEST_F(PortfolioWorkspaceTest, AFailedArchiveShowsOnThePage)
{
    const auto workspace = page();
    workspace->projectRows().first()->click();
    ASSERT_NE(workspace->projectDetail(), nullptr);
    breakTheStateFile();
    workspace->projectDetail()->archiveOrRestore();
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
    const auto open = [&](const std::function<void(PortfolioWorkspaceModel&)>& event) {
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
    auto* editor = qobject_cast<PortfolioProjectEditor*>(workspace->sheet());
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(u"Lighthouse"_s);
    editor->goalEditor()->editor()->setPlainText(u"Keep the light on."_s);
    editor->chooseLocation(tessik);
    editor->commit();
    ASSERT_FALSE(editor->issue()) << editor->issue()->toStdString();
    EXPECT_EQ(workspace->sheet(), nullptr);
    EXPECT_EQ(workspace->model().effectiveSourceScope(), Scope::tessik);
    EXPECT_EQ(workspace->officeSelect()->selection(), QVariant::fromValue(tessik));
    ASSERT_NE(workspace->projectDetail(), nullptr);
    EXPECT_EQ(workspace->projectDetail()->name(), u"Lighthouse"_s);
    EXPECT_TRUE(workspace->projectRows().first()->isSelected());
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

} // namespace
} // namespace lnh
