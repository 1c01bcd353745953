#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/IntegrationSettings.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DarkPalette.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The capabilities and integrations pages of the gallery's office "Studio" and of the connected
// gateway "Harbour gateway".
class CapabilityPageScreens : public ::testing::Test {
protected:
    CapabilityPageScreens()
    {
        store = screens::galleryOffice(dir.path());
        const Office harbour = screens::harbourGateway();
        harbourID = harbour.id;
        store->editState([&](OfficeState& state) { state.offices.append(harbour); });
    }

    template <class View>
    View& dressed(std::unique_ptr<View>& view)
    {
        view->setPalette(office::darkPalette(view->palette()));
        view->resize(1180, 780);
        view->show();
        return *view;
    }

    CapabilitySettings& capabilities(const QUuid& officeID)
    {
        capabilities_ = std::make_unique<CapabilitySettings>(*store->state().office(officeID), *store,
                                                             [](SettingsSection) {}, [](const QUuid&, bool) {},
                                                             [](const QString&) {});
        return dressed(capabilities_);
    }

    // The tools always read as below, whatever this computer has.
    IntegrationSettings& integrations(const QUuid& officeID)
    {
        integrations_ = std::make_unique<IntegrationSettings>(*store->state().office(officeID), *store,
                                                              [](SettingsSection) {}, [](const QUuid&, bool) {}, [] {});
        integrations_->setInventoryRead([](QPointer<OfficeStore>) { return galleryTools(); });
        return dressed(integrations_);
    }

    static QCoro::Task<QList<LocalTool>> galleryTools()
    {
        co_return QList<LocalTool>{
            {u"Claude Code"_s, u"claude"_s, u"/home/nora/.local/bin/claude"_s, u"2.1.4 (Claude Code)"_s},
            {u"Codex"_s, u"codex"_s, u"/usr/local/bin/codex"_s, u"codex-cli 0.58.0"_s},
            {u"Gemini CLI"_s, u"gemini"_s, std::nullopt, std::nullopt},
            {u"node"_s, u"node"_s, u"/usr/bin/node"_s, u"v22.11.0"_s},
            {u"npx"_s, u"npx"_s, u"/usr/bin/npx"_s, u"10.9.0"_s},
            {u"uvx"_s, u"uvx"_s, std::nullopt, std::nullopt},
        };
    }

    const QUuid studio{u"C9341A7A-1C8F-4495-AE6F-96A44292F377"_s};
    QUuid harbourID;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<CapabilitySettings> capabilities_;
    std::unique_ptr<IntegrationSettings> integrations_;
};

TEST_F(CapabilityPageScreens, Templates)
{
    CapabilitySettings& view = capabilities(studio);
    screens::save(view, u"capabilities-templates"_s);

    view.setDepartment(u"quality"_s);
    view.setQuery(u"zebra"_s);
    screens::save(view, u"capabilities-templates-no-match"_s);
}

TEST_F(CapabilityPageScreens, TemplateDetail)
{
    CapabilitySettings& view = capabilities(studio);
    view.setDepartment(u"engineering"_s);
    view.selectTemplate(u"frontend"_s);
    screens::save(view, u"capabilities-template-detail"_s);

    // The end of the brief and the action that hands it to the director.
    auto* scroll = view.findChild<QScrollArea*>(u"templateDetailScroll"_s);
    ASSERT_NE(scroll, nullptr);
    screens::settle();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    screens::save(view, u"capabilities-template-detail-ask"_s);
}

TEST_F(CapabilityPageScreens, LocalTools)
{
    IntegrationSettings& view = integrations(studio);
    view.setTab(IntegrationSettings::Tab::localTools);
    screens::save(view, u"integrations-local-tools"_s);

    view.setTab(IntegrationSettings::Tab::messaging);
    screens::save(view, u"integrations-messaging"_s);
}

TEST_F(CapabilityPageScreens, RemoteOffice)
{
    CapabilitySettings& templates = capabilities(harbourID);
    templates.selectTemplate(u"research"_s);
    screens::save(templates, u"capabilities-remote-office"_s);
    templates.setTab(CapabilitySettings::Tab::extensions);
    screens::save(templates, u"capabilities-remote-office-extensions"_s);

    IntegrationSettings& services = integrations(harbourID);
    screens::save(services, u"integrations-remote-office"_s);
}

} // namespace
} // namespace lnh
