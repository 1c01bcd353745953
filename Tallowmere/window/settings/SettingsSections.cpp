#include "window/settings/SettingsSections.h"

#include "accounts/views/AccountsSettings.h"
#include "accounts/views/SystemSettings.h"
#include "capabilities/views/CapabilityPageParts.h"
#include "capabilities/views/CapabilityPages.h"
#include "capture/views/CaptureSettings.h"
#include "cloud/views/CloudPage.h"
#include "knowledge/views/KnowledgeCenterView.h"
#include "lifecycle/views/LifecycleSettingsView.h"
#include "mac/views/MacAccessSettings.h"
#include "runtime/views/AutonomySettings.h"
#include "viewblocks/state/OfficeWindowState.h"
#include "viewblocks/state/SettingsPageContext.h"
#include "window/settings/AppearanceSettings.h"
#include "window/settings/GeneralSettings.h"
#include "window/settings/ModelSettings.h"
#include "window/settings/VoiceSettings.h"

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// A section that is a view made from the page's context alone.
template <class View>
QWidget* plainSection(const SectionMaking& making)
{
    return new View(making.context, making.holder);
}

// The row of each section, none for the end of the list. A section left out of the switch does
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
        return Row{.section = section, .id = id, .title = heading.title, .symbol = heading.symbol,
                   .subtitle = heading.subtitle, .page = page, .make = make};
    };
    switch (section) {
    case general:
        return Row{.section = section, .id = u"general"_s, .title = u"General"_s, .symbol = u"slider.horizontal.3"_s,
                   .subtitle = u"Your workspace, your team and the setup on this computer."_s,
                   .make = plainSection<GeneralSettings>};
    case appearance:
        return Row{.section = section, .id = u"appearance"_s, .title = u"Appearance & rooms"_s, .symbol = u"paintpalette"_s,
                   .subtitle = u"A living office, as quiet or active as you like."_s,
                   .make = plainSection<AppearanceSettings>};
    case capabilities:
        return ownPage(u"capabilities"_s, capabilities::capabilitiesHeading(), OfficePage::Kind::capabilities,
                       capabilities::capabilitiesSection);
    case integrations:
        return ownPage(u"integrations"_s, capabilities::integrationsHeading(), OfficePage::Kind::integrations,
                       capabilities::integrationsSection);
    case models:
        return Row{.section = section, .id = u"models"_s, .title = u"Agents & models"_s, .symbol = u"person.2"_s,
                   .subtitle = u"Set the models, roles and shared response style for your team."_s,
                   .make = plainSection<ModelSettings>};
    case accounts:
        return Row{.section = section, .id = u"accounts"_s, .title = u"Accounts & subscriptions"_s,
                   .symbol = u"person.crop.rectangle.stack"_s,
                   .subtitle = u"Connect your subscriptions or API accounts and choose which account each agent uses."_s,
                   .make = plainSection<AccountsSettings>};
    case cloud:
        return Row{.section = section, .id = u"cloud"_s, .title = u"Team & cloud"_s, .symbol = u"cloud"_s,
                   .subtitle = u"Shared work, your teammates and an independent cloud office."_s,
                   .make = cloud::teamSection};
    case autonomy:
        return Row{.section = section, .id = u"autonomy"_s, .title = u"Autonomy & budgets"_s, .symbol = u"dial.low"_s,
                   .subtitle = u"Choose how independently your orchestrator runs the office."_s,
                   .make = plainSection<AutonomySettings>, .remote = AutonomySettings::remoteOffice};
    case macAccess:
        // Local and remote alike: the section itself shows what a remote office keeps.
        return Row{.section = section, .id = u"macAccess"_s, .title = u"Computer & files"_s, .symbol = u"desktopcomputer"_s,
                   .subtitle = u"Choose what your local team can access and control."_s,
                   .make = plainSection<MacAccessSettings>};
    case memory:
        return Row{.section = section, .id = u"memory"_s, .title = u"Memory & knowledge"_s, .symbol = u"text.book.closed"_s,
                   .subtitle = u"Shared context for every agent in this office."_s,
                   .make = KnowledgeCenterView::section, .remote = KnowledgeCenterView::remoteOffice};
    case system:
        return Row{.section = section, .id = u"system"_s, .title = u"Prerequisites"_s, .symbol = u"checkmark.seal"_s,
                   .subtitle = u"Check the tools installed on this computer."_s, .make = plainSection<SystemSettings>};
    case maintenance:
        return Row{.section = section, .id = u"maintenance"_s, .title = u"Updates & backups"_s,
                   .symbol = u"arrow.triangle.2.circlepath"_s,
                   .subtitle = u"Keep the app available, current and recoverable."_s,
                   .make = lifecycle::maintenanceSection};
    case voice:
        return Row{.section = section, .id = u"voice"_s, .title = u"Director\u2019s voice"_s, .symbol = u"waveform"_s,
                   .subtitle = u"Give completed reports a voice, using local speech on this computer."_s,
                   .make = plainSection<VoiceSettings>};
    case dictation:
        return Row{.section = section, .id = u"dictation"_s, .title = u"Capture & dictation"_s, .symbol = u"mic"_s,
                   .subtitle = u"Send thoughts, files, screenshots and voice messages to your team."_s,
                   .make = capture::dictationSection};
    case count:
        break;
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
