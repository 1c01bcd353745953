#pragma once

// The sections of the settings page, in the order of its list. The window keeps the one shown so
// that the page reopens where the owner left it.

#include <QList>
#include <QString>

#include <optional>

namespace lnh {

enum class SettingsSection {
    general,
    appearance,
    capabilities,
    integrations,
    models,
    accounts,
    cloud,
    autonomy,
    macAccess,
    memory,
    system,
    maintenance,
    voice,
    dictation,
};

// One row of the section list.
struct SettingsSectionInfo {
    SettingsSection section;
    // The section's identity, also where other views name it.
    QString id;
    QString title;
    QString symbol;
    QString subtitle;
};

namespace office {

const SettingsSectionInfo& sectionInfo(SettingsSection section);
// Every section, in the list's order.
const QList<SettingsSectionInfo>& settingsSections();
// The section of an identity; none for one that is not a section.
std::optional<SettingsSection> settingsSection(const QString& id);

} // namespace office

} // namespace lnh
