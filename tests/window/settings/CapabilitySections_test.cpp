#include "window/settings/SettingsView.h"

#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/CapabilityTemplateDetail.h"
#include "capabilities/views/IntegrationSettings.h"
#include "store/StoreFixture.h"

#include <QAbstractButton>
#include <QApplication>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The capabilities and integrations sections of the settings page, whose links go through the page.
class CapabilitySectionsTest : public test::StoreTest {
protected:
    std::unique_ptr<SettingsView> make(const QUuid& officeID)
    {
        SettingsPageRequests requests;
        requests.askDirector = [this](const QString& brief) { asked.append(brief); };
        requests.openOffice = [this](const QUuid& id, bool connect) { opened.append({id, connect}); };
        requests.addOffice = [] {};
        auto view = std::make_unique<SettingsView>(*store, *store->state().office(officeID), std::move(requests));
        view->resize(1200, 800);
        view->show();
        return view;
    }

    QList<QString> asked;
    QList<std::pair<QUuid, bool>> opened;
};

TEST_F(CapabilitySectionsTest, OpenIntegrationsSelectsTheIntegrationsSection)
{
    const auto view = make(office);
    QList<SettingsSection> chosen;
    QObject::connect(view.get(), &SettingsView::sectionChosen, [&](SettingsSection section) { chosen.append(section); });
    view->setSection(SettingsSection::capabilities);
    auto* capabilities = view->content()->findChild<CapabilitySettings*>();
    ASSERT_NE(capabilities, nullptr);
    EXPECT_EQ(capabilities->office().id, office);

    capabilities->openIntegrationsButton()->click();
    EXPECT_EQ(view->section(), SettingsSection::integrations);
    EXPECT_EQ(chosen, QList<SettingsSection>{SettingsSection::integrations});
    ASSERT_NE(view->content()->findChild<IntegrationSettings*>(), nullptr);
    // The section that asked has left the page.
    QApplication::processEvents();
    EXPECT_EQ(view->findChild<CapabilitySettings*>(), nullptr);
}

TEST_F(CapabilitySectionsTest, TheDirectorAndTheConnectionFormAreThePagesOwn)
{
    auto view = make(office);
    view->setSection(SettingsSection::capabilities);
    auto* capabilities = view->content()->findChild<CapabilitySettings*>();
    capabilities->selectTemplate(u"data"_s);
    capabilities->detail()->askButton()->click();
    EXPECT_EQ(asked, QList<QString>{capabilities->selectedTemplate()->prompt()});

    Office gateway;
    gateway.name = u"Harbour"_s;
    gateway.driver = u"openclaw"_s;
    store->editState([&](OfficeState& document) { document.offices.append(gateway); });
    view = make(gateway.id);
    view->setSection(SettingsSection::integrations);
    auto* integrations = view->content()->findChild<IntegrationSettings*>();
    ASSERT_NE(integrations, nullptr);
    ASSERT_NE(integrations->openConnectionButton(), nullptr);
    integrations->openConnectionButton()->click();
    EXPECT_EQ(opened, (QList<std::pair<QUuid, bool>>{{gateway.id, true}}));
}

} // namespace
} // namespace lnh
