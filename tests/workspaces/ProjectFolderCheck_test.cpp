// Which project folders an office may use, for reading and for editing: the office's own folder,
// the extra folders of its computer access policy, its provider project grants and, for reading
// only, its project library.

#include "support/GitSandbox.h"
#include "workspaces/ProjectWorkspaceManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

const QString activeLocalProject = QStringLiteral("Choose an active local project with an absolute folder path.");
const QString notForEditing =
    QStringLiteral("This project's folder is not approved for editing. Add it in Settings → Computer & files first.");
const QString outsideForReading =
    QStringLiteral("This project's folder is outside the selected project library and permitted folders.");
const QString unreadableFolder = QStringLiteral("The selected project folder is missing or cannot be read.");

class ProjectFolderCheck : public ::testing::Test {
protected:
    ProjectFolderCheck() : base(workspaces::canonicalPath(dir.path()))
    {
        for (const char* folder : {"office/app", "extra/app", "library/app", "officeX/app", "elsewhere/app"})
            QDir().mkpath(base + u'/' + QLatin1StringView(folder));
        test::GitSandbox::write(base + QStringLiteral("/office/notes.txt"), "notes\n");
        office.driver = Office::localDriver;
        office.folder = base + QStringLiteral("/office");
        office.macAccess = MacAccessPolicy{MacAccessMode::folders, {base + QStringLiteral("/extra")}};
        office.projectLibraryFolders = QList<QString>{base + QStringLiteral("/library")};
    }

    OfficeProject projectIn(const QString& folder) const
    {
        OfficeProject project;
        project.officeID = office.id;
        project.folder = folder;
        return project;
    }

    QString checked(const OfficeProject& project, Access access) const
    {
        const WorkspaceResult<QString> folder = ProjectWorkspaceManager::validatedFolder(project, office, access, providers);
        return folder ? QStringLiteral("accepted ") + *folder : folder.error().message;
    }

    QTemporaryDir dir;
    QString base;
    Office office;
    ProviderProjectDiscovery providers;
};

TEST_F(ProjectFolderCheck, AcceptsFoldersInsideAPermittedRootAsTheirResolvedLocation)
{
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/office/app"), base + QStringLiteral("/elsewhere/link")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/library/app"), base + QStringLiteral("/office/library-link")));

    struct Case {
        const char* name;
        QString folder;
        QString forReading;
        QString forEditing;
    };
    const QString accepted = QStringLiteral("accepted ") + base;
    const QList<Case> cases{
        {"a folder of the office's own folder", base + QStringLiteral("/office/app"), accepted + QStringLiteral("/office/app"),
         accepted + QStringLiteral("/office/app")},
        {"the office's folder itself", base + QStringLiteral("/office"), accepted + QStringLiteral("/office"),
         accepted + QStringLiteral("/office")},
        {"a folder written untidily", base + QStringLiteral("/office/./app/"), accepted + QStringLiteral("/office/app"),
         accepted + QStringLiteral("/office/app")},
        {"a folder of the policy's extra folders", base + QStringLiteral("/extra/app"),
         accepted + QStringLiteral("/extra/app"), accepted + QStringLiteral("/extra/app")},
        {"a folder of the project library", base + QStringLiteral("/library/app"),
         accepted + QStringLiteral("/library/app"), notForEditing},
        {"a folder whose name only begins like a root", base + QStringLiteral("/officeX/app"), outsideForReading,
         notForEditing},
        {"a link from outside into a root", base + QStringLiteral("/elsewhere/link"),
         accepted + QStringLiteral("/office/app"), accepted + QStringLiteral("/office/app")},
        {"a link from a root into the library", base + QStringLiteral("/office/library-link"),
         accepted + QStringLiteral("/library/app"), notForEditing},
        {"a file", base + QStringLiteral("/office/notes.txt"), unreadableFolder, unreadableFolder},
        {"a folder that does not exist", base + QStringLiteral("/office/missing"), unreadableFolder, unreadableFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checked(projectIn(c.folder), Access::review), c.forReading);
        EXPECT_EQ(checked(projectIn(c.folder), Access::edit), c.forEditing);
    }
}

TEST_F(ProjectFolderCheck, TheRootFolderPermitsEveryFolder)
{
    office.folder.reset();
    office.projectLibraryFolders.reset();
    office.macAccess = MacAccessPolicy{MacAccessMode::folders, {QStringLiteral("/")}};
    EXPECT_EQ(checked(projectIn(base + QStringLiteral("/elsewhere/app")), Access::edit),
              QStringLiteral("accepted ") + base + QStringLiteral("/elsewhere/app"));

    // In project mode the policy's folders permit nothing.
    office.macAccess->mode = MacAccessMode::project;
    EXPECT_EQ(checked(projectIn(base + QStringLiteral("/elsewhere/app")), Access::edit), notForEditing);
}

// A provider project folder counts as its grant allows, and only while the discovery the check is
// given lets it be granted.
TEST_F(ProjectFolderCheck, ProviderProjectGrantsPermitTheirFoldersForTheirAccess)
{
    const QString reading = base + QStringLiteral("/elsewhere");
    const QString editing = base + QStringLiteral("/officeX");
    office.providerProjectAccess = QList<ProviderProjectSourceAccess>{
        {ProviderProjectSource::claude, true, {{reading, reading, Access::review}, {editing, editing, Access::edit}}}};
    const QString accepted = QStringLiteral("accepted ") + base;
    EXPECT_EQ(checked(projectIn(reading + QStringLiteral("/app")), Access::review), accepted + QStringLiteral("/elsewhere/app"));
    EXPECT_EQ(checked(projectIn(reading + QStringLiteral("/app")), Access::edit), notForEditing);
    EXPECT_EQ(checked(projectIn(editing + QStringLiteral("/app")), Access::edit), accepted + QStringLiteral("/officeX/app"));

    // Account storage of the app may never be granted, whatever the office stored.
    providers.accountStorage = {editing};
    EXPECT_EQ(checked(projectIn(editing + QStringLiteral("/app")), Access::edit), notForEditing);
}

TEST_F(ProjectFolderCheck, OnlyActiveLocalProjectsWithAnAbsoluteFolderAreChecked)
{
    const QString folder = base + QStringLiteral("/office/app");
    struct Case {
        const char* name;
        std::function<void(OfficeProject&, Office&)> change;
    };
    const QList<Case> cases{
        {"an office led on a gateway", [](OfficeProject&, Office& o) { o.driver = QStringLiteral("openclaw"); }},
        {"a project of another office", [](OfficeProject& p, Office&) { p.officeID = newID(); }},
        {"a project of a remote office", [](OfficeProject& p, Office&) { p.remoteOfficeID = newID(); }},
        {"an archived project", [](OfficeProject& p, Office&) { p.archived = true; }},
        {"no folder", [](OfficeProject& p, Office&) { p.folder.reset(); }},
        {"a relative folder", [](OfficeProject& p, Office&) { p.folder = QStringLiteral("office/app"); }},
        {"a folder with a NUL", [&](OfficeProject& p, Office&) { p.folder = folder + QChar(0) + QStringLiteral("x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeProject project = projectIn(folder);
        Office changed = office;
        c.change(project, changed);
        for (const Access access : {Access::review, Access::edit}) {
            const WorkspaceResult<QString> result = ProjectWorkspaceManager::validatedFolder(project, changed, access, providers);
            EXPECT_EQ(result ? *result : result.error().message, activeLocalProject);
        }
    }
}

} // namespace
} // namespace lnh
