#pragma once

// The sections of the settings page, in the order of its list. The window keeps the one shown so
// that the page reopens where the owner left it. Each section's row (its title, its view, the page
// that shows it on its own) is in window/settings/SettingsSections.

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
    // Ends the list: the number of sections, no section itself.
    count,
};

} // namespace lnh
