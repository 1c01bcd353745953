#include "capabilities/views/CapabilityPages.h"
#include "window/pages/OfficePageTable.h"

#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/CapabilityTemplateDetail.h"
#include "capabilities/views/IntegrationSettings.h"
#include "store/StoreFixture.h"

#include <QAbstractButton>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = OfficePage::Kind;

// The capabilities and integrations pages of the window over the fixture's local office and an
// OpenClaw office "Gateway".
class CapabilityPagesTest : public test::StoreTest {
protected:
    CapabilityPagesTest()
    {
        store->hooks.schedule = [] {};
        store->editState([&](OfficeState& document) {
            document.onboardingRequired.reset();
            Office gateway;
            gateway.name = u"Gateway"_s;
            gateway.driver = u"openclaw"_s;
            gatewayID = gateway.id;
            document.offices << gateway;
        });
    }

    OfficePageView* show(const QUuid& shown, Kind kind)
    {
        state.selectedOffice = shown;
        state.page = OfficePage{kind};
        made.reset(office::makePage(context, state.page, office::pageRoute(state)));
        return made.get();
    }

    OfficeWindowState state{*store};
    QWidget window;
    OfficePageContext context{*store, state, &window};
    std::unique_ptr<OfficePageView> made;
    QUuid gatewayID;
};

TEST_F(CapabilityPagesTest, BothPagesShowTheirViewsForEveryOffice)
{
    for (const QUuid& shown : {office, gatewayID}) {
        SCOPED_TRACE(shown == office ? "local" : "remote");
        auto* capabilities = qobject_cast<CapabilitiesPage*>(show(shown, Kind::capabilities));
        ASSERT_NE(capabilities, nullptr);
        ASSERT_NE(capabilities->view(), nullptr);
        EXPECT_EQ(capabilities->view()->office().id, shown);

        auto* integrations = qobject_cast<IntegrationsPage*>(show(shown, Kind::integrations));
        ASSERT_NE(integrations, nullptr);
        ASSERT_NE(integrations->view(), nullptr);
        EXPECT_EQ(integrations->view()->office().id, shown);
    }
}

TEST_F(CapabilityPagesTest, TheLinksGoThroughTheWindow)
{
    QSignalSpy changed(&context, &OfficePageContext::changed);
    auto* capabilities = qobject_cast<CapabilitiesPage*>(show(office, Kind::capabilities));
    capabilities->view()->openIntegrationsButton()->click();
    EXPECT_EQ(state.page, OfficePage{Kind::integrations}) << "integrations is a page of its own";
    EXPECT_EQ(changed.size(), 1);

    capabilities = qobject_cast<CapabilitiesPage*>(show(office, Kind::capabilities));
    capabilities->view()->selectTemplate(u"frontend"_s);
    ASSERT_NE(capabilities->view()->detail(), nullptr);
    capabilities->view()->detail()->askButton()->click();
    EXPECT_EQ(state.page, OfficePage::agent(director));
    EXPECT_EQ(state.drafts.value(director), capabilities->view()->selectedTemplate()->prompt());
    EXPECT_EQ(changed.size(), 2);

    auto* remote = qobject_cast<IntegrationsPage*>(show(gatewayID, Kind::integrations));
    ASSERT_NE(remote->view()->openConnectionButton(), nullptr);
    remote->view()->openConnectionButton()->click();
    EXPECT_EQ(state.selectedOffice, gatewayID);
    EXPECT_EQ(state.connectionOffice, gatewayID);
    EXPECT_EQ(state.page, OfficePage{});
    EXPECT_EQ(changed.size(), 3);
}

} // namespace
} // namespace lnh
