#include "screens/Screens.h"

#include "ui/floor/OfficeColors.h"

#include <QCoreApplication>
#include <QDir>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <iostream>

namespace lnh::screens {

QString folder()
{
    const QString chosen = qEnvironmentVariable("LNH_SCREENS_DIR");
    return chosen.isEmpty() ? QStringLiteral(LNH_SCREENSHOTS_DIR) : chosen;
}

void settle()
{
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void paintDark(QWidget& sheet, const QColor& text)
{
    QPalette dark = sheet.palette();
    dark.setColor(QPalette::Window, OfficeColors::desk());
    dark.setColor(QPalette::WindowText, text);
    sheet.setPalette(dark);
    sheet.setAutoFillBackground(true);
}

void save(QWidget& widget, const QString& name)
{
    settle();
    const QString path = QDir(folder()).filePath(name + QStringLiteral(".png"));
    if (!QDir().mkpath(folder()) || !widget.grab().save(path)) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return;
    }
    std::cout << "wrote " << path.toStdString() << '\n';
}

} // namespace lnh::screens
