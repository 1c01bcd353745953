#pragma once

#include "model/AccountRecords.h"

#include <QObject>

namespace lnh {

// The application-wide interface theme that every view draws with.
class OfficeAppearance : public QObject {
    Q_OBJECT

public:
    static OfficeAppearance& shared();

    InterfaceTheme theme() const { return theme_; }
    void setTheme(InterfaceTheme theme);

    // The theme the owner's preferences ask for: the saved one, else the standard theme.
    static InterfaceTheme preferredTheme(const std::optional<OfficePreferences>& preferences);

Q_SIGNALS:
    void themeChanged(lnh::InterfaceTheme theme);

private:
    InterfaceTheme theme_ = InterfaceTheme::voq;
};

} // namespace lnh
