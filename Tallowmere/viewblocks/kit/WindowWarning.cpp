#include "viewblocks/kit/WindowWarning.h"

#include <QApplication>
#include <QMessageBox>

namespace lnh {

void showWindowWarning(QWidget* near, const QString& name, const QString& title, const QString& text,
                       const QString& detail)
{
    QWidget* window = near ? near->window() : QApplication::activeWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, window);
    box->setObjectName(name);
    box->setInformativeText(detail);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace lnh
