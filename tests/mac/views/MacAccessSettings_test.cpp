#include "mac/views/MacAccessSettings.h"
#include "model/Job.h"

#include "mac/views/MacPermissionSettings.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "support/PickedFolders.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/state/SettingsPageContext.h"
#include "workspaces/views/ProviderProjectSettings.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class MacAccessSettingsTest : public test::StoreTest {
protected:
    // The section for an office; "Add folder …" takes the next of `picked`, nothing when none is
    // left (a cancelled choice).
    MacAccessSettings& open(const QUuid& officeID)
    {
        view.reset();
        context = std::make_unique<SettingsPageContext>(*store, *store->state().office(officeID), SettingsPageRequests{});
        view = std::make_unique<MacAccessSettings>(*context, nullptr, test::pickFrom(picked));
        view->resize(780, 1400);
        view->show();
        return *view;
    }
    MacAccessSettings& open() { return open(office); }

    void storePolicy(MacAccessMode mode, const QList<QString>& folders)
    {
        store->editState([&](OfficeState& state) { state.office(office)->macAccess = MacAccessPolicy{mode, folders}; });
    }
    std::optional<MacAccessPolicy> stored() const { return store->state().office(office)->macAccess; }

    QUuid addRemote()
    {
        Office remote;
        remote.name = u"Harbour"_s;
        remote.driver = u"openclaw"_s;
        store->editState([&](OfficeState& state) { state.offices.append(remote); });
        return remote.id;
    }

    // The mode whose row is marked current; fails unless exactly one is.
    std::optional<MacAccessMode> currentMode() const
    {
        std::optional<MacAccessMode> current;
        for (const MacAccessModeRow* row : view->modeRows()) {
            if (row->isChecked()) {
                EXPECT_FALSE(current) << "two rows are current";
                current = row->mode();
            }
        }
        return current;
    }

    QStringList shownFolders() const
    {
        QStringList paths;
        for (const QWidget* row : view->folderCard()->findChildren<QWidget*>(u"folderRow"_s))
            paths.append(row->findChild<QLabel*>(u"folderPath"_s)->text());
        return paths;
    }

    std::deque<QString> picked;
    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<MacAccessSettings> view;
};

TEST_F(MacAccessSettingsTest, WithoutAStoredPolicyProjectOnlyIsCurrentAndTheFolderCardIsHidden)
{
    ASSERT_FALSE(stored());
    open();
    ASSERT_EQ(view->modeRows().size(), 3);
    QStringList titles;
    for (const MacAccessModeRow* row : view->modeRows())
        titles.append(row->accessibleName());
    EXPECT_EQ(titles, (QStringList{u"Project only"_s, u"Selected folders"_s, u"Computer automation"_s}));
    EXPECT_EQ(currentMode(), MacAccessMode::project);
    // The provider project card stands first, for this office.
    ASSERT_NE(view->providerProjects(), nullptr);
    EXPECT_EQ(view->providerProjects()->title(), u"Codex & Claude projects"_s);
    EXPECT_EQ(view->providerProjects()->current().id, office);
    EXPECT_FALSE(view->folderCard()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->busyNotice()->isVisibleTo(view.get()));
    // Showing the default stores nothing.
    EXPECT_FALSE(stored());

    view->modeRow(MacAccessMode::folders)->click();
    EXPECT_EQ(stored(), (MacAccessPolicy{MacAccessMode::folders, {}}));
    EXPECT_EQ(currentMode(), MacAccessMode::folders);
    EXPECT_TRUE(view->folderCard()->isVisibleTo(view.get()));
    EXPECT_TRUE(shownFolders().isEmpty());
}

// Each choice stores the chosen mode with the folders as they were; the folder card shows outside
// project mode only, and the rows follow the document.
TEST_F(MacAccessSettingsTest, ChoosingAModeKeepsTheFolders)
{
    const QList<QString> folders{u"/srv/assets"_s, u"/srv/notes"_s};
    storePolicy(MacAccessMode::folders, folders);
    open();
    EXPECT_EQ(shownFolders(), folders);

    struct Step {
        MacAccessMode chosen;
        bool folderCard;
    };
    for (const Step& step : {Step{MacAccessMode::automation, true}, Step{MacAccessMode::project, false},
                             Step{MacAccessMode::folders, true}}) {
        SCOPED_TRACE(rawValue(step.chosen).toString().toStdString());
        view->modeRow(step.chosen)->click();
        EXPECT_EQ(stored(), (MacAccessPolicy{step.chosen, folders}));
        EXPECT_EQ(currentMode(), step.chosen);
        EXPECT_EQ(view->folderCard()->isVisibleTo(view.get()), step.folderCard);
    }

    // A change made elsewhere shows at once.
    storePolicy(MacAccessMode::automation, {u"/srv/assets"_s});
    EXPECT_EQ(currentMode(), MacAccessMode::automation);
    EXPECT_EQ(shownFolders(), QStringList{u"/srv/assets"_s});
}

// A folder is stored as it resolves, links and all, and only once; a cancelled choice stores
// nothing.
TEST_F(MacAccessSettingsTest, AddingAFolderStoresItsResolvedPathOnce)
{
    QTemporaryDir place;
    ASSERT_TRUE(QDir(place.path()).mkpath(u"real/assets"_s));
    const QString real = QDir(place.path()).canonicalPath() + u"/real/assets"_s;
    const QString link = place.path() + u"/shortcut"_s;
    ASSERT_TRUE(QFile::link(place.path() + u"/real"_s, link));

    storePolicy(MacAccessMode::folders, {u"/srv/notes"_s});
    open();
    picked = {link + u"/assets/"_s, real, link + u"/./assets"_s};
    for (int round = 0; round < 3; ++round)
        view->addFolderButton()->click();
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(stored(), (MacAccessPolicy{MacAccessMode::folders, {u"/srv/notes"_s, real}}));
    EXPECT_EQ(shownFolders(), (QStringList{u"/srv/notes"_s, real}));

    view->addFolderButton()->click();
    EXPECT_EQ(stored(), (MacAccessPolicy{MacAccessMode::folders, {u"/srv/notes"_s, real}}));
}

TEST_F(MacAccessSettingsTest, RemovingAFolderRemovesEveryEqualEntry)
{
    storePolicy(MacAccessMode::automation, {u"/srv/assets"_s, u"/srv/notes"_s, u"/srv/assets"_s});
    open();
    const QList<QAbstractButton*> removes = view->removeButtons();
    ASSERT_EQ(removes.size(), 3);
    EXPECT_EQ(removes.at(2)->accessibleName(), u"Remove /srv/assets"_s);
    EXPECT_EQ(removes.at(2)->toolTip(), u"Remove folder"_s);
    removes.at(2)->click();
    EXPECT_EQ(stored(), (MacAccessPolicy{MacAccessMode::automation, {u"/srv/notes"_s}}));
    EXPECT_EQ(shownFolders(), QStringList{u"/srv/notes"_s});
}

// While the office has work that is not over, nothing that changes its access can be used and
// the orange notice says why; once the work is over everything is usable again.
TEST_F(MacAccessSettingsTest, WorkInProgressLocksTheAccess)
{
    storePolicy(MacAccessMode::folders, {u"/srv/assets"_s});
    for (const JobStatus status : {JobStatus::queued, JobStatus::running, JobStatus::approval}) {
        SCOPED_TRACE(rawValue(status).toString().toStdString());
        const QUuid job = addJob(status);
        open();
        EXPECT_TRUE(view->busyNotice()->isVisibleTo(view.get()));
        EXPECT_EQ(view->busyNotice()->text(), u"Finish or stop queued and running tasks before changing access."_s);
        for (const MacAccessModeRow* row : view->modeRows())
            EXPECT_FALSE(row->isEnabled()) << rawValue(row->mode()).toString().toStdString();
        EXPECT_FALSE(view->addFolderButton()->isEnabled());
        ASSERT_EQ(view->removeButtons().size(), 1);
        EXPECT_FALSE(view->removeButtons().first()->isEnabled());
        // Nothing the owner might still reach changes the document.
        view->chooseMode(MacAccessMode::project);
        view->removeFolder(u"/srv/assets"_s);
        EXPECT_EQ(stored(), (MacAccessPolicy{MacAccessMode::folders, {u"/srv/assets"_s}}));
        EXPECT_EQ(currentMode(), MacAccessMode::folders);

        store->editState([&](OfficeState& state) { state.job(job)->status = JobStatus::done; });
        EXPECT_FALSE(view->busyNotice()->isVisibleTo(view.get()));
        for (const MacAccessModeRow* row : view->modeRows())
            EXPECT_TRUE(row->isEnabled());
        EXPECT_TRUE(view->addFolderButton()->isEnabled());
        EXPECT_TRUE(view->removeButtons().first()->isEnabled());
    }
}

TEST_F(MacAccessSettingsTest, TheOfficeFolderRowNamesTheFolderAndShowsItInTheFileManager)
{
    QStringList revealed;
    store->hooks.revealFolder = [&](const QString& folder) { revealed.append(folder); };
    QTemporaryDir project;
    store->editState([&](OfficeState& state) { state.office(office)->folder = project.path(); });
    storePolicy(MacAccessMode::folders, {});
    open();
    EXPECT_EQ(view->folderCard()->findChild<QLabel*>(u"officeFolder"_s)->text(), project.path());
    view->folderCard()->findChild<QAbstractButton*>(u"revealOfficeFolder"_s)->click();
    EXPECT_EQ(revealed, QStringList{project.path()});

    store->editState([&](OfficeState& state) { state.office(office)->folder.reset(); });
    EXPECT_EQ(view->folderCard()->findChild<QLabel*>(u"officeFolder"_s)->text(), u"Office workspace"_s);
}

// A remote office's own computer decides: one card says so, and the section offers no control.
TEST_F(MacAccessSettingsTest, ARemoteOfficeShowsOnlyTheRemoteCard)
{
    const QUuid remote = addRemote();
    open(remote);
    ASSERT_NE(view->remoteCard(), nullptr);
    EXPECT_EQ(view->remoteCard()->title(), u"Managed on the remote computer"_s);
    EXPECT_EQ(view->remoteCard()->detail(), u"Harbour uses its OpenClaw instance's tools and permissions. These controls "
                                             u"cannot change permissions on that computer."_s);
    EXPECT_EQ(view->remoteCard()->findChild<QLabel*>(u"localChecks"_s)->text(),
              u"Local permission checks below refer to this computer only."_s);
    // Then only the status cards of this computer.
    QList<SettingCard*> cards = view->findChildren<SettingCard*>();
    cards.removeOne(view->remoteCard());
    ASSERT_NE(view->toolCard(), nullptr);
    ASSERT_NE(view->permissionCard(), nullptr);
    cards.removeOne(view->toolCard()->card());
    cards.removeOne(view->permissionCard()->card());
    EXPECT_TRUE(cards.isEmpty());
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
        EXPECT_TRUE(view->permissionCard()->isAncestorOf(button)) << button->objectName().toStdString();
    EXPECT_TRUE(view->modeRows().isEmpty());
    EXPECT_EQ(view->folderCard(), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(u"savedMacPermissions"_s), nullptr);
    EXPECT_EQ(view->providerProjects(), nullptr);
}

TEST_F(MacAccessSettingsTest, ALocalOfficeShowsItsSavedPermissionsForTheAgentItWasOpenedFor)
{
    context = std::make_unique<SettingsPageContext>(*store, *store->state().office(office), SettingsPageRequests{});
    context->setMacPermissionAgentID(worker);
    view = std::make_unique<MacAccessSettings>(*context);
    ASSERT_NE(view->savedPermissions(), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(u"savedMacPermissions"_s), view->savedPermissions());
    EXPECT_EQ(view->savedPermissions()->selectedScope(), worker.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_NE(view->toolCard(), nullptr);
    EXPECT_NE(view->permissionCard(), nullptr);
}

} // namespace
} // namespace lnh
