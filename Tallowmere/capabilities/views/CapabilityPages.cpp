#include "capabilities/views/CapabilityPages.h"

#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/IntegrationSettings.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The window's answer to the views' links to an office; it does nothing once the window is gone.
std::function<void(const QUuid&, bool)> openOfficeThrough(OfficePageContext& context)
{
    return [host = QPointer<OfficePageContext>(&context)](const QUuid& officeID, bool connect) {
        if (!host)
            return;
        host->state().showOffice(officeID, connect);
        Q_EMIT host->changed();
    };
}

QVBoxLayout* pageColumn(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

CapabilitiesPage::CapabilitiesPage(const PageMaking& making, QWidget* parent) : OfficePageView(parent)
{
    setObjectName(u"capabilitiesPage"_s);
    QVBoxLayout* column = pageColumn(this);
    OfficePageContext& context = making.context;
    const std::optional<Office> office = context.state().office();
    if (!office)
        return; // the window shows no page without an office
    auto ask = [host = QPointer<OfficePageContext>(&context)](const QString& brief) {
        if (!host)
            return;
        host->state().prepareDirectorDraft(brief);
        Q_EMIT host->changed();
    };
    view_ = new CapabilitySettings(*office, context.store(), making.showSettings, openOfficeThrough(context),
                                   std::move(ask), this);
    column->addWidget(view_);
}

IntegrationsPage::IntegrationsPage(const PageMaking& making, QWidget* parent) : OfficePageView(parent)
{
    setObjectName(u"integrationsPage"_s);
    QVBoxLayout* column = pageColumn(this);
    OfficePageContext& context = making.context;
    const std::optional<Office> office = context.state().office();
    if (!office)
        return;
    auto addOffice = [host = QPointer<OfficePageContext>(&context)] {
        if (!host)
            return;
        host->state().modal = OfficeModal{OfficeModal::Kind::newOffice};
        Q_EMIT host->changed();
    };
    view_ = new IntegrationSettings(*office, context.store(), making.showSettings, openOfficeThrough(context),
                                    std::move(addOffice), this);
    column->addWidget(view_);
}

OfficePageView* capabilities::capabilitiesPage(const PageMaking& making)
{
    return new CapabilitiesPage(making);
}

OfficePageView* capabilities::integrationsPage(const PageMaking& making)
{
    return new IntegrationsPage(making);
}

QWidget* capabilities::capabilitiesSection(const SectionMaking& making)
{
    const SettingsPageRequests& requests = making.context.requests();
    return new CapabilitySettings(making.context.current(), making.context.store(), making.configure,
                                  requests.openOffice, requests.askDirector, making.holder);
}

QWidget* capabilities::integrationsSection(const SectionMaking& making)
{
    const SettingsPageRequests& requests = making.context.requests();
    return new IntegrationSettings(making.context.current(), making.context.store(), making.configure,
                                   requests.openOffice, requests.addOffice, making.holder);
}

} // namespace lnh
