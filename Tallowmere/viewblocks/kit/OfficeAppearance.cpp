#include "viewblocks/kit/OfficeAppearance.h"

namespace lnh {

OfficeAppearance& OfficeAppearance::shared()
{
    static OfficeAppearance appearance;
    return appearance;
}

void OfficeAppearance::setTheme(InterfaceTheme theme)
{
    if (theme_ == theme)
        return;
    theme_ = theme;
    Q_EMIT themeChanged(theme);
}

InterfaceTheme OfficeAppearance::preferredTheme(const std::optional<OfficePreferences>& preferences)
{
    return preferences.value_or(OfficePreferences{}).interfaceTheme.value_or(InterfaceTheme::voq);
}

} // namespace lnh
