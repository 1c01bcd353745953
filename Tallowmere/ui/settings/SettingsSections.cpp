#include "ui/settings/SettingsSections.h"

#include "accounts/views/AccountsSettings.h"
#include "accounts/views/SystemSettings.h"
#include "capabilities/views/CapabilityPageParts.h"
#include "capabilities/views/CapabilitySettings.h"
#include "capabilities/views/IntegrationSettings.h"
#include "capture/views/CaptureSettings.h"
#include "cloud/CloudDelegations.h"
#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsView.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "mac/views/MacAccessSettings.h"
#include "runtime/views/AutonomySettings.h"
#include "store/OfficeStore.h"
#include "ui/kit/LaterPlaceholder.h"
#include "ui/settings/AppearanceSettings.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/ModelSettings.h"
#include "ui/settings/VoiceSettings.h"
#include "ui/state/OfficeWindowState.h"
#include "ui/state/SettingsPageContext.h"

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A quiet line naming a part of the settings that is not built yet.
QWidget* later(const QString& what, QWidget* parent)
{
    return kit::laterPlaceholder(what, parent);
}

template <class View>
QWidget* plainSection(const SectionMaking& making)
{
    return new View(making.context, making.holder);
}

QWidget* capabilitiesSection(const SectionMaking& making)
{
    const SettingsPageRequests& requests = making.context.requests();
    return new CapabilitySettings(making.context.current(), making.context.store(), making.configure,
                                  requests.openOffice, requests.askDirector, making.holder);
}

QWidget* integrationsSection(const SectionMaking& making)
{
    const SettingsPageRequests& requests = making.context.requests();
    return new IntegrationSettings(making.context.current(), making.context.store(), making.configure,
                                   requests.openOffice, requests.addOffice, making.holder);
}

QWidget* cloudSection(const SectionMaking& making)
{
    // Local and remote offices alike: the team connection is this computer's, and the
    // delegation switches speak of the office whose settings are open.
    CloudOfficeCenter* center = cloud::cloudCenter(making.context.store());
    if (!center)
        return later(u"The team and cloud section"_s, making.holder);
    const Office current = making.context.current();
    auto* team = new CloudTeamSettingsView(*center, current.id, current.name, making.holder);
    if (const auto& reveal = making.context.store().hooks.revealFolder)
        team->setPanels({.revealFolder = reveal});
    return team;
}

QWidget* memorySection(const SectionMaking& making)
{
    // A remote office's memory is its own (remoteCard); a local office's is its knowledge centre,
    // in the page that scrolls.
    return new KnowledgeCenterView(making.context.current(), making.context.store(), making.holder,
                                   KnowledgeCenterView::Placement::scrollingPage);
}

QWidget* maintenanceSection(const SectionMaking& making)
{
    if (AppLifecycle* lifecycle = lifecycle::controller(making.context.store()))
        return new LifecycleSettingsView(making.context.store(), *lifecycle, making.holder);
    return later(u"The updates and backups section"_s, making.holder);
}

QWidget* dictationSection(const SectionMaking& making)
{
    return new CaptureSettings(making.context.store(), making.context.current().id, making.holder);
}


// The row of each section, none for a value past the last. A section left out of the switch does
// not compile, and the list is the walk through it, so a new section cannot go without its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<SettingsSectionInfo> describe(SettingsSection section)
{
    using enum SettingsSection;
    using Row = SettingsSectionInfo;
    // A section with a page of its own is called as its page is.
    const auto ownPage = [section](const QString& id, const capabilities::PageHeading& heading, OfficePage::Kind page,
                                   QWidget* (*make)(const SectionMaking&)) {
        return Row{section, id, heading.title, heading.symbol, heading.subtitle, page, make};
    };
    switch (section) {
    case general:
        return Row{section, u"general"_s, u"General"_s, u"slider.horizontal.3"_s,
                   u"Your workspace, your team and the setup on this computer."_s, {}, plainSection<GeneralSettings>};
    case appearance:
        return Row{section, u"appearance"_s, u"Appearance & rooms"_s, u"paintpalette"_s,
                   u"A living office, as quiet or active as you like."_s, {}, plainSection<AppearanceSettings>};
    case capabilities:
        return ownPage(u"capabilities"_s, capabilities::capabilitiesHeading(), OfficePage::Kind::capabilities,
                       capabilitiesSection);
    case integrations:
        return ownPage(u"integrations"_s, capabilities::integrationsHeading(), OfficePage::Kind::integrations,
                       integrationsSection);
    case models:
        return Row{section, u"models"_s, u"Agents & models"_s, u"person.2"_s,
                   u"Set the models, roles and shared response style for your team."_s, {}, plainSection<ModelSettings>};
    case accounts:
        return Row{section, u"accounts"_s, u"Accounts & subscriptions"_s, u"person.crop.rectangle.stack"_s,
                   u"Connect your subscriptions or API accounts and choose which account each agent uses."_s, {},
                   plainSection<AccountsSettings>};
    case cloud:
        return Row{section, u"cloud"_s, u"Team & cloud"_s, u"cloud"_s,
                   u"Shared work, your teammates and an independent cloud office."_s, {}, cloudSection};
    case autonomy:
        return Row{section, u"autonomy"_s, u"Autonomy & budgets"_s, u"dial.low"_s,
                   u"Choose how independently your orchestrator runs the office."_s, {}, plainSection<AutonomySettings>};
    case macAccess:
        // Local and remote alike: the section itself shows what a remote office keeps.
        return Row{section, u"macAccess"_s, u"Computer & files"_s, u"desktopcomputer"_s,
                   u"Choose what your local team can access and control."_s, {}, plainSection<MacAccessSettings>};
    case memory:
        return Row{section, u"memory"_s, u"Memory & knowledge"_s, u"text.book.closed"_s,
                   u"Shared context for every agent in this office."_s, {}, memorySection};
    case system:
        return Row{section, u"system"_s, u"Prerequisites"_s, u"checkmark.seal"_s,
                   u"Check the tools installed on this computer."_s, {}, plainSection<SystemSettings>};
    case maintenance:
        return Row{section, u"maintenance"_s, u"Updates & backups"_s, u"arrow.triangle.2.circlepath"_s,
                   u"Keep the app available, current and recoverable."_s, {}, maintenanceSection};
    case voice:
        return Row{section, u"voice"_s, u"Director\u2019s voice"_s, u"waveform"_s,
                   u"Give completed reports a voice, using local speech on this computer."_s, {},
                   plainSection<VoiceSettings>};
    case dictation:
        return Row{section, u"dictation"_s, u"Capture & dictation"_s, u"mic"_s,
                   u"Send thoughts, files, screenshots and voice messages to your team."_s, {}, dictationSection};
    }
    return std::nullopt;
}
#pragma GCC diagnostic pop

} // namespace

const QList<SettingsSectionInfo>& office::settingsSections()
{
    static const QList<SettingsSectionInfo> sections = [] {
        QList<SettingsSectionInfo> made;
        for (int i = 0; const std::optional<SettingsSectionInfo> row = describe(SettingsSection(i)); ++i)
            made.append(*row);
        return made;
    }();
    return sections;
}

const SettingsSectionInfo& office::sectionInfo(SettingsSection section)
{
    // The list holds every section at its value.
    return settingsSections()[int(section)];
}

std::optional<SettingsSection> office::settingsSection(const QString& id)
{
    for (const SettingsSectionInfo& info : settingsSections()) {
        if (info.id == id)
            return info.section;
    }
    return std::nullopt;
}

void office::showSettings(OfficeWindowState& state, SettingsSection section)
{
    state.macPermissionAgentID.reset();
    if (const std::optional<OfficePage::Kind> own = sectionInfo(section).page)
        state.showPage(OfficePage{*own});
    else
        state.openSettings(section);
}

} // namespace lnh
