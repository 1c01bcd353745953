#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionsScreenServices.h"
#include "extensions/views/ManagedExtensionsView.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The extensions of the gallery's offices (tests/fixtures/ui/Extensions/extensions.json): in
// "Studio" two skills (one ready and granted to Dana and Theo, one awaiting approval), three MCP
// servers (a ready local one with tools, a failed one, one a task of Mira's waits on) and three API
// connections in various states; in "Lab" one API connection; four catalogue candidates. The
// catalogue and the runtime are the tests' scripted ones: no search leaves the machine.
class ExtensionsScreens : public ::testing::Test {
protected:
    ExtensionsScreens()
    {
        store = screens::galleryOffice(dir.path());
        store->setControllerFactory<ExtensionCenter>([this](OfficeStore&, const QString& root) {
            return extensions::makeExtensionCenter(root + u"/Extensions"_s, catalog, runtime);
        });
        store->editState([](OfficeState& state) { state.offices.append(screens::harbourGateway()); });
    }

    ManagedExtensionsView& open(const QUuid& officeID, ManagedExtensionScreen screen, QSize size = {1100, 720})
    {
        view = std::make_unique<ManagedExtensionsView>(*store, *store->state().office(officeID), screen);
        view->setPalette(office::darkPalette(view->palette()));
        OfficeColors::fillBackground(view.get(), OfficeColors::panel());
        view->resize(size);
        view->show();
        screens::settle();
        return *view;
    }

    template <class T>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    void selectService(const QString& name)
    {
        QListView* list = view->servicesLayout()->list();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            if (index.data().toString() == name)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        }
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    const QUuid lab{u"9FBF9A9E-7255-4927-95E7-DC8E742E324A"_s};
    QTemporaryDir dir;
    std::shared_ptr<test::ScriptedCatalog> catalog = std::make_shared<test::ScriptedCatalog>();
    std::shared_ptr<test::ScriptedRuntime> runtime = std::make_shared<test::ScriptedRuntime>();
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<ManagedExtensionsView> view;
};

TEST_F(ExtensionsScreens, CapabilityCards)
{
    open(studio, ManagedExtensionScreen::capabilities);
    screens::save(*view, u"extensions-capabilities"_s);

    // Narrow, with the attention filter on: the toolbar stacks.
    open(studio, ManagedExtensionScreen::capabilities, {560, 720});
    child<QAbstractButton>(u"attentionButton"_s)->click();
    screens::save(*view, u"extensions-capabilities-attention-narrow"_s);
}

TEST_F(ExtensionsScreens, EmptyAndNoMatches)
{
    // Lab has only an API connection: nothing for the capabilities screen.
    open(lab, ManagedExtensionScreen::capabilities, {900, 560});
    screens::save(*view, u"extensions-capabilities-empty"_s);

    open(studio, ManagedExtensionScreen::capabilities, {900, 560});
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"zebra"_s);
    screens::save(*view, u"extensions-capabilities-no-match"_s);
}

TEST_F(ExtensionsScreens, Discovery)
{
    open(studio, ManagedExtensionScreen::capabilities);
    child<QAbstractButton>(u"discoverMode"_s)->click();
    screens::save(*view, u"extensions-discovery"_s);

    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"spreadsheet"_s);
    child<QAbstractButton>(u"searchCatalogue"_s)->click();
    screens::save(*view, u"extensions-discovery-searching"_s);

    // A failed search keeps the previous candidates and shows its problem above them.
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(
        u"The catalogue could not be reached. Check this computer\u2019s internet connection and try again."_s)));
    screens::settle();
    screens::save(*view, u"extensions-discovery-failed"_s);
}

TEST_F(ExtensionsScreens, Services)
{
    open(studio, ManagedExtensionScreen::services);
    selectService(u"Billing API"_s);
    screens::save(*view, u"extensions-services-wide"_s);

    open(studio, ManagedExtensionScreen::services, {620, 760});
    selectService(u"Project files"_s);
    screens::save(*view, u"extensions-services-stacked"_s);

    open(lab, ManagedExtensionScreen::services, {900, 560});
    child<QLineEdit>(u"extensionSearch"_s)->setFocus();
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"zebra"_s);
    screens::save(*view, u"extensions-services-no-match"_s);
}

TEST_F(ExtensionsScreens, RemoteOffice)
{
    open(screens::harbourGateway().id, ManagedExtensionScreen::capabilities, {900, 560});
    screens::save(*view, u"extensions-remote-office"_s);
}

} // namespace
} // namespace lnh
