#include "portfolio/Portfolio.h"
#include "portfolio/Results.h"
#include "portfolio/views/PortfolioBriefSheet.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioFolderLibraryEditor.h"
#include "portfolio/views/PortfolioProjectEditor.h"
#include "portfolio/views/PortfolioResultEditor.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/ManualClock.h"
#include "support/Tasks.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The editor sheets over the gallery's office "Studio" (tests/fixtures/ui/office.json) and its
// projects "Spring catalogue" and "Shop tools", with the connected OpenClaw office "Harbour
// gateway" and the Tessik office "Relay" beside its second local office "Lab".
class PortfolioEditorScreens : public ::testing::Test {
protected:
    PortfolioEditorScreens() : clock(Date::fromDateTime(QDateTime(QDate(2026, 5, 14), QTime(9, 30), Qt::UTC)))
    {
        store = screens::galleryOffice(dir.path());
        const Office harbour = screens::harbourGateway();
        Office relay;
        relay.id = QUuid(u"0D7E4B19-6A2C-4F83-B5E1-7C9A3D2F6B48"_s);
        relay.name = u"Relay"_s;
        relay.driver = u"tessik"_s;
        relay.tessik = TessikConnection{};
        store->editState([&](OfficeState& state) {
            state.offices.append(harbour);
            state.offices.append(relay);
        });
        gateway = harbour.id;
        studio = store->state().offices.first().id;
        // The office window the sheets open over, which their height follows.
        window.resize(1280, 820);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    const OfficeProject& project(const QString& name) const
    {
        for (const OfficeProject& each : *store->state().projects) {
            if (each.name == name)
                return each;
        }
        ADD_FAILURE() << name.toStdString();
        return store->state().projects->first();
    }

    QList<OfficeProject> activeProjects() const
    {
        QList<OfficeProject> projects;
        for (const OfficeProject& each : *store->state().projects) {
            if (!each.archived)
                projects.append(each);
        }
        return projects;
    }

    std::unique_ptr<PortfolioProjectEditor> projectEditor(const OfficeProject& project)
    {
        auto editor = std::make_unique<PortfolioProjectEditor>(
            *store, project, !store->state().project(project.id), project.dueDate.has_value(),
            project.dueDate.value_or(clock.date()), [](const OfficeProject&) {}, [] {}, &window);
        editor->show();
        return editor;
    }

    static void scrollToEnd(PortfolioEditorShell& shell)
    {
        screens::settle();
        shell.scrollArea()->verticalScrollBar()->setValue(shell.scrollArea()->verticalScrollBar()->maximum());
    }

    QString folder(const QString& path) const
    {
        const QString made = dir.filePath(path);
        EXPECT_TRUE(QDir().mkpath(made));
        return made;
    }

    test::ManualClock clock;
    QMainWindow window;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    QUuid studio;
    QUuid gateway;
};

TEST_F(PortfolioEditorScreens, ProjectEditor)
{
    // A new project of Studio, as the page's create action prepares it, with its name typed.
    OfficeProject fresh;
    fresh.officeID = studio;
    fresh.name = u"Autumn lookbook"_s;
    auto created = projectEditor(fresh);
    screens::save(*created, u"portfolio-project-editor-new"_s);
    created.reset();

    // A stored project worked on at the gateway, with a collaborating office and a due date; then
    // the lower half, and the refusal of its save.
    OfficeProject remote = fresh;
    remote.id = newID();
    remote.name = u"Harbour pop-up shop"_s;
    remote.goal = u"Open a two-week pop-up shop at the harbour with the gateway's events team."_s;
    remote.status = ProjectStatus::active;
    remote.priority = ProjectPriority::high;
    remote.remoteOfficeID = gateway;
    remote.linkedOfficeIDs = {store->state().offices.at(1).id};
    remote.nextStep = u"Confirm the stand's location with Ines."_s;
    remote.dueDate = Date::fromDateTime(QDateTime(QDate(2026, 6, 30), QTime(12, 0), Qt::UTC));
    const PortfolioExpected<OfficeProject> stored = test::awaited(portfolio::saveProject(*store, remote, PortfolioActor::user()));
    ASSERT_TRUE(stored);
    auto edited = projectEditor(*stored);
    screens::save(*edited, u"portfolio-project-editor-remote"_s);
    edited->goalEditor()->editor()->setPlainText(u" "_s);
    edited->commit();
    scrollToEnd(*edited->shell());
    screens::save(*edited, u"portfolio-project-editor-remote-lower"_s);
}

TEST_F(PortfolioEditorScreens, ResultEditor)
{
    const OfficeProject& catalogue = project(u"Spring catalogue"_s);
    auto fresh = std::make_unique<PortfolioResultEditor>(*store, std::nullopt, activeProjects(), catalogue.id,
                                                         [](const ProjectResult&) {}, [] {}, &window);
    fresh->show();
    fresh->setChooseFiles([this] { return QStringList{dir.filePath(u"cover-final.jpg"_s)}; });
    fresh->titleField()->setText(u"Cover photo"_s);
    fresh->summaryEditor()->editor()->setPlainText(u"Three candidates for the cover, one recommended."_s);
    fresh->chooseFiles();
    fresh->linkField()->setText(u"https://photos.example.com/spring/cover-shortlist"_s);
    fresh->addLink();
    screens::save(*fresh, u"portfolio-result-editor-new"_s);
    scrollToEnd(*fresh->shell());
    screens::save(*fresh, u"portfolio-result-editor-new-lower"_s);
    fresh.reset();

    portfolio::ResultSubmission submission;
    submission.projectID = catalogue.id;
    submission.title = u"Price list"_s;
    submission.summary = u"Prices for the spring range, checked against the supplier sheet."_s;
    submission.body = u"## Changes\n\n- Twelve prices rose by **3 %**.\n- Two items are discontinued."_s;
    submission.attachments = {ResultAttachment{newID(), u"Supplier sheet"_s, dir.filePath(u"supplier-prices.xlsx"_s)},
                              ResultAttachment{newID(), QString(), u"https://shop.example.com/spring"_s}};
    const PortfolioExpected<ProjectResult> stored = test::awaited(portfolio::saveResult(*store, submission, PortfolioActor::user()));
    ASSERT_TRUE(stored);
    auto version = std::make_unique<PortfolioResultEditor>(*store, *stored, activeProjects(), catalogue.id,
                                                           [](const ProjectResult&) {}, [] {}, &window);
    version->show();
    screens::save(*version, u"portfolio-result-editor-version"_s);
    // A link with a password in it is refused where it was typed.
    version->linkField()->setText(u"https://ines:secret@photos.example.com/"_s);
    version->addLink();
    scrollToEnd(*version->shell());
    screens::save(*version, u"portfolio-result-editor-version-refused-link"_s);
}

TEST_F(PortfolioEditorScreens, BriefSheets)
{
    const OfficeProject& catalogue = project(u"Spring catalogue"_s);
    PortfolioBriefSheet assignment(u"Ask Mira"_s, catalogue.name, u"What should the team deliver?"_s,
                                   u"Send assignment"_s,
                                   [](const QString&) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                                   [] {}, &window);
    assignment.show();
    assignment.promptEditor()->editor()->setPlainText(
        u"Put together the print-ready catalogue: final photos, the new prices and a two-page spread for the "
        "harbour pop-up shop."_s);
    screens::save(assignment, u"portfolio-brief-assignment"_s);
    assignment.hide();

    PortfolioBriefSheet revision(
        u"Request changes"_s, u"Price list"_s, u"What needs to change?"_s, u"Send to Mira"_s,
        [](const QString&) -> QCoro::Task<std::optional<QString>> {
            co_return u"Provide revision instructions for an active result. The office needs an available Managing "
                      "Director."_s;
        },
        [] {}, &window);
    revision.show();
    screens::save(revision, u"portfolio-brief-revision"_s);
    revision.promptEditor()->editor()->setPlainText(u"Use the supplier's May sheet for the garden tools."_s);
    revision.send();
    screens::save(revision, u"portfolio-brief-revision-refused"_s);
}

TEST_F(PortfolioEditorScreens, FolderLibraryEditor)
{
    PortfolioFolderLibraryEditor empty(studio, *store, [] {}, &window);
    empty.show();
    screens::save(empty, u"portfolio-folders-empty"_s);
    empty.hide();

    const QString catalogue = folder(u"Projects/Spring catalogue"_s);
    const QString archive = folder(u"Shared/Design archive/2025/Clients and suppliers/Photography/Raw exports"_s);
    ASSERT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, studio, {catalogue, archive})));
    PortfolioFolderLibraryEditor listed(studio, *store, [] {}, &window);
    listed.show();
    screens::save(listed, u"portfolio-folders"_s);
    QDir(catalogue).removeRecursively();
    listed.save();
    screens::save(listed, u"portfolio-folders-refused"_s);
}

} // namespace
} // namespace lnh
