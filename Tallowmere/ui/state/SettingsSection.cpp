#include "ui/state/SettingsSection.h"

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The row of each section, none for a value past the last. A section left out of the switch does
// not compile, and the list is the walk through it, so a new section cannot go without its row.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<SettingsSectionInfo> describe(SettingsSection section)
{
    using enum SettingsSection;
    using Row = SettingsSectionInfo;
    switch (section) {
    case general:
        return Row{section, u"general"_s, u"General"_s, u"slider.horizontal.3"_s,
                   u"Your workspace, your team and the setup on this computer."_s};
    case appearance:
        return Row{section, u"appearance"_s, u"Appearance & rooms"_s, u"paintpalette"_s,
                   u"A living office, as quiet or active as you like."_s};
    case capabilities:
        return Row{section, u"capabilities"_s, u"Capabilities"_s, u"square.stack.3d.up"_s,
                   u"What your team can do, where it runs and which permissions apply."_s,
                   OfficePage::Kind::capabilities};
    case integrations:
        return Row{section, u"integrations"_s, u"Integrations"_s, u"link"_s,
                   u"Office connections, AI subscriptions and the tools behind your team."_s,
                   OfficePage::Kind::integrations};
    case models:
        return Row{section, u"models"_s, u"Agents & models"_s, u"person.2"_s,
                   u"Set the models, roles and shared response style for your team."_s};
    case accounts:
        return Row{section, u"accounts"_s, u"Accounts & subscriptions"_s, u"person.crop.rectangle.stack"_s,
                   u"Connect your subscriptions or API accounts and choose which account each agent uses."_s};
    case cloud:
        return Row{section, u"cloud"_s, u"Team & cloud"_s, u"cloud"_s,
                   u"Shared work, your teammates and an independent cloud office."_s};
    case autonomy:
        return Row{section, u"autonomy"_s, u"Autonomy & budgets"_s, u"dial.low"_s,
                   u"Choose how independently your orchestrator runs the office."_s};
    case macAccess:
        return Row{section, u"macAccess"_s, u"Computer & files"_s, u"desktopcomputer"_s,
                   u"Choose what your local team can access and control."_s};
    case memory:
        return Row{section, u"memory"_s, u"Memory & knowledge"_s, u"text.book.closed"_s,
                   u"Shared context for every agent in this office."_s};
    case system:
        return Row{section, u"system"_s, u"Prerequisites"_s, u"checkmark.seal"_s, u"Check the tools installed on this computer."_s};
    case maintenance:
        return Row{section, u"maintenance"_s, u"Updates & backups"_s, u"arrow.triangle.2.circlepath"_s,
                   u"Keep the app available, current and recoverable."_s};
    case voice:
        return Row{section, u"voice"_s, u"Director\u2019s voice"_s, u"waveform"_s,
                   u"Give completed reports a voice, using local speech on this computer."_s};
    case dictation:
        return Row{section, u"dictation"_s, u"Capture & dictation"_s, u"mic"_s,
                   u"Send thoughts, files, screenshots and voice messages to your team."_s};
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

} // namespace lnh
