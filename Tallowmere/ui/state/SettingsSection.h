#pragma once

// The sections of the settings page, in the order of its list. The window keeps the one shown so
// that the page reopens where the owner left it.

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

} // namespace lnh
