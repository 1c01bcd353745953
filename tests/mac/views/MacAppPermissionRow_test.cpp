#include "mac/DesktopApps.h"
#include "mac/views/MacAppPermissionRow.h"

#include "viewblocks/kit/SpacedLabel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString protectedNote = u"This app manages permissions, authentication or secrets. Its controls remain "
                              "user-operated; agents cannot approve or broaden their own access."_s;

struct RowPresses {
    QList<MacGrantAction> changed;
    int removed = 0;
};

std::unique_ptr<MacAppPermissionRow> makeRow(const MacAppGrant& grant, bool editable, RowPresses& presses,
                                             bool installed = false)
{
    auto row = std::make_unique<MacAppPermissionRow>(
        grant, editable, [&presses](MacGrantAction action) { presses.changed.append(action); },
        [&presses] { ++presses.removed; }, nullptr,
        [installed](const QString&) {
            if (!installed)
                return QIcon();
            QPixmap picture(32, 32);
            picture.fill(Qt::blue);
            return QIcon(picture);
        });
    row->resize(520, row->sizeHint().height());
    row->show();
    return row;
}

// What one action button shows and allows.
struct ButtonCase {
    const char* name;
    QString appID;
    std::set<MacGrantAction> actions;
    bool editable;
    MacGrantAction action;
    bool enabled;
    QString status;
    QString tooltip;
    QString hint;
};

TEST(MacPermissionActionButton, ShowsStatusTooltipAndWhetherItCanBePressed)
{
    const QString editor = u"org.example.editor"_s;
    const QString settings = u"org.gnome.settings"_s;
    const ButtonCase cases[] = {
        {"ordinary, not allowed", editor, {}, true, MacGrantAction::observe, true, u"Ask first"_s,
         u"Read this app\u2019s windows and interface. Click to allow without asking again."_s,
         u"Allow without asking again"_s},
        {"ordinary, allowed", editor, {MacGrantAction::capture}, true, MacGrantAction::capture, true, u"Allowed"_s,
         u"Take screenshots of this app\u2019s windows. Click to revoke."_s, u"Revoke saved permission"_s},
        {"read-only, allowed", editor, {MacGrantAction::control}, false, MacGrantAction::control, false, u"Allowed"_s,
         u"Click, type and operate this app within an assigned task. Inherited from office defaults."_s,
         u"Inherited from office defaults"_s},
        {"read-only, not allowed", editor, {}, false, MacGrantAction::observe, false, u"Ask first"_s,
         u"Read this app\u2019s windows and interface. Inherited from office defaults."_s,
         u"Inherited from office defaults"_s},
        {"protected control, not allowed", settings, {}, true, MacGrantAction::control, false, u"Unavailable"_s,
         protectedNote, protectedNote},
        {"protected control, allowed", settings, {MacGrantAction::control}, true, MacGrantAction::control, true,
         u"Unavailable"_s, protectedNote + u" Click to revoke."_s, protectedNote},
        {"protected observe works as usual", settings, {}, true, MacGrantAction::observe, true, u"Ask first"_s,
         u"Read this app\u2019s windows and interface. Click to allow without asking again."_s,
         u"Allow without asking again"_s},
        {"protected in capitals", u"COM.Apple.KeychainAccess"_s, {}, true, MacGrantAction::control, false,
         u"Unavailable"_s, protectedNote, protectedNote},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowPresses presses;
        auto row = makeRow({c.appID, u"Editor"_s, c.actions}, c.editable, presses);
        MacPermissionActionButton* button = row->actionButton(c.action);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->statusText(), c.status);
        EXPECT_EQ(button->toolTip(), c.tooltip);
        EXPECT_EQ(button->hint(), c.hint);
        EXPECT_EQ(button->accessibleName(), mac::actionTitle(c.action) + u" Editor"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(presses.changed, c.enabled ? QList<MacGrantAction>{c.action} : QList<MacGrantAction>{});
    }
}

TEST(MacAppPermissionRow, ShowsTheProtectedNoteWhateverTheAppHolds)
{
    RowPresses presses;
    for (const std::set<MacGrantAction>& actions :
         {std::set<MacGrantAction>{}, std::set<MacGrantAction>{MacGrantAction::control}}) {
        auto row = makeRow({u"Org.KDE.KWalletManager5"_s, u"Wallet"_s, actions}, true, presses);
        ASSERT_NE(row->note(), nullptr);
        EXPECT_EQ(row->note()->text(), protectedNote);
    }
    auto ordinary = makeRow({u"org.example.editor"_s, u"Editor"_s, {}}, true, presses);
    EXPECT_EQ(ordinary->note(), nullptr);
    EXPECT_EQ(ordinary->actionButton(MacGrantAction::control)->restriction(), std::nullopt);
}

TEST(MacAppPermissionRow, RemovesOnlyWhileEditable)
{
    RowPresses presses;
    auto row = makeRow({u"org.example.editor"_s, u"Editor"_s, {MacGrantAction::observe}}, true, presses);
    ASSERT_NE(row->removeButton(), nullptr);
    EXPECT_EQ(row->removeButton()->toolTip(), u"Remove app and revoke its saved permissions"_s);
    EXPECT_EQ(row->removeButton()->accessibleName(), u"Remove permissions for Editor"_s);
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    EXPECT_EQ(presses.removed, 1);
    EXPECT_TRUE(presses.changed.isEmpty());

    auto readOnly = makeRow({u"org.example.editor"_s, u"Editor"_s, {MacGrantAction::observe}}, false, presses);
    EXPECT_EQ(readOnly->removeButton(), nullptr);
}

TEST(MacAppPermissionRow, ShowsTheAppsIconOnlyWhenInstalled)
{
    RowPresses presses;
    EXPECT_TRUE(makeRow({u"org.example.editor"_s, u"Editor"_s, {}}, true, presses, true)->showsAppIcon());
    auto gone = makeRow({u"org.example.gone"_s, u"Gone"_s, {}}, true, presses, false);
    EXPECT_FALSE(gone->showsAppIcon());
    QTest::mouseClick(gone->actionButton(MacGrantAction::observe), Qt::LeftButton);
    EXPECT_EQ(presses.changed, QList<MacGrantAction>{MacGrantAction::observe});
}

// ---- Desktop entries --------------------------------------------------------------------------------

void writeEntry(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DesktopApps, ReadsNameIconAndTheIdOfItsFolder)
{
    QTemporaryDir folder;
    const QString applications = folder.path() + u"/applications"_s;
    writeEntry(applications + u"/kde/org.example.Editor.desktop"_s,
               "# comment\n[Desktop Entry]\nName[de]=Bearbeiter\nName=Editor\nIcon=accessories-text-editor\n"
               "[Desktop Action new]\nName=New window\nIcon=other\n");
    writeEntry(folder.path() + u"/elsewhere/org.example.Viewer.desktop"_s, "[Desktop Entry]\nName=Viewer\n");
    writeEntry(applications + u"/broken.desktop"_s, "Name=No group\n");

    const std::optional<mac::DesktopApp> editor =
        mac::readDesktopApp(applications + u"/kde/org.example.Editor.desktop"_s, {applications});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->id, u"kde-org.example.Editor"_s);
    EXPECT_EQ(editor->name, u"Editor"_s);
    EXPECT_EQ(editor->icon, u"accessories-text-editor"_s);

    // Outside the applications folders the file's name is the id.
    const std::optional<mac::DesktopApp> viewer =
        mac::readDesktopApp(folder.path() + u"/elsewhere/org.example.Viewer.desktop"_s, {applications});
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->id, u"org.example.Viewer"_s);
    EXPECT_EQ(viewer->icon, QString());

    EXPECT_FALSE(mac::readDesktopApp(applications + u"/broken.desktop"_s, {applications}));
    EXPECT_FALSE(mac::readDesktopApp(applications + u"/missing.desktop"_s, {applications}));

    // Stored ids are lower case; the entry is found whatever the case.
    const std::optional<mac::DesktopApp> found = mac::findDesktopApp(u"kde-org.example.editor"_s, {applications});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, u"Editor"_s);
    EXPECT_FALSE(mac::findDesktopApp(u"org.example.viewer"_s, {applications}));
}

} // namespace
} // namespace lnh
