#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/ScopedEnvironment.h"
#include "viewblocks/kit/OfficeColors.h"
#include "workspaces/views/ProviderProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

void writeGalleryState(const QString& path, const QJsonObject& object)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// The fixture's office over a home folder of its own.
class ProviderProjectSettingsScreens : public test::StoreTest {
protected:
    ProviderProjectSettingsScreens()
        : root(QFileInfo(homeDir.path()).canonicalFilePath()), home("HOME", QFile::encodeName(root + u"/home"_s))
    {
    }

    QTemporaryDir homeDir;
    QString root;
    test::ScopedEnvironment home;
};

// Both sources switched on and scanned over a home folder whose tools remember a few projects:
// granted folders read only and read & edit, one granted folder the scan does not list and one
// whose folder has gone, on the settings page's panel.
TEST_F(ProviderProjectSettingsScreens, ProviderCardScanned)
{
    const auto project = [&](const QString& name) {
        const QString path = root + u"/home/Projects/"_s + name;
        QDir().mkpath(path);
        return path;
    };
    const QString launch = project(u"launch-site"_s);
    const QString brand = project(u"brand-assets"_s);
    const QString gateway = project(u"api-gateway"_s);
    const QString notes = project(u"field-notes"_s);
    const QString manual = project(u"quarterly-report"_s);
    QDir().mkpath(root + u"/home/.codex/worktrees/a1b2/launch-site/.git"_s);
    writeGalleryState(root + u"/home/.codex/.codex-global-state.json"_s,
                      {{u"electron-saved-workspace-roots"_s, QJsonArray{launch, gateway, u"~/old-project"_s}},
                       {u"local-projects"_s, QJsonArray{QJsonObject{{u"name"_s, u"Brand assets"_s},
                                                                    {u"rootPaths"_s, QJsonArray{brand}}}}}});
    writeGalleryState(root + u"/home/.claude.json"_s,
                      {{u"projects"_s, QJsonObject{{launch, QJsonObject{}}, {notes, QJsonObject{}}}}});

    store->editState([&](OfficeState& state) {
        state.office(office)->providerProjectAccess = QList<ProviderProjectSourceAccess>{
            {ProviderProjectSource::codex, true, {{launch, launch, Access::edit}, {brand, brand, Access::review}}},
            {ProviderProjectSource::claude, true,
             {{notes, notes, Access::review}, {manual, manual, Access::edit},
              {root + u"/home/Projects/archived-site"_s, root + u"/home/Projects/archived-site"_s, Access::review}}},
        };
    });

    QWidget page;
    auto* column = screens::settingsPage(page);
    // The page takes the height its width needs, not the larger minimum of narrower widths.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    auto* card = new ProviderProjectSettings(*store->state().office(office), *store, &page);
    column->addWidget(card);
    page.resize(840, 400);
    page.show();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return card->shownScan(ProviderProjectSource::codex) && card->shownScan(ProviderProjectSource::claude)
                && !card->isScanning(ProviderProjectSource::claude);
        },
        120'000));
    screens::settle();
    page.resize(840, page.heightForWidth(840));
    screens::save(page, u"provider-card-scanned"_s);
}

} // namespace
} // namespace lnh
