#pragma once

// The sections of the settings page, in the order of its list. The window keeps the one shown so
// that the page reopens where the owner left it.

#include "ui/state/OfficePage.h"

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
    // The office page that shows the section on its own, none for most. Such a section fills the
    // settings page's whole area without a title, and asking the window for it opens its page.
    std::optional<OfficePage::Kind> page;
};

namespace office {

const SettingsSectionInfo& sectionInfo(SettingsSection section);
// Every section, in the list's order, which is that of the enumeration.
const QList<SettingsSectionInfo>& settingsSections();
// The section of an identity; none for one that is not a section.
std::optional<SettingsSection> settingsSection(const QString& id);

} // namespace office

} // namespace lnh
