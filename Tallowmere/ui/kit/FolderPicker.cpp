#include "ui/kit/FolderPicker.h"

#include "ui/kit/DarkPalette.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace lnh::FolderPicker {

void configure(QFileDialog& dialog, bool executable)
{
    // A desktop's own file chooser follows the desktop's theme, often a light one; Qt's follows the
    // office's dark palette.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A dialog is a window of its own and takes the application's palette, which is made once at
    // start; the colours of the theme chosen since come from the office's palette, made now.
    dialog.setPalette(office::darkPalette(dialog.palette()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(executable ? QFileDialog::ExistingFile : QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !executable);
    QDir::Filters filter = executable ? QDir::AllEntries | QDir::Hidden : QDir::Dirs;
    dialog.setFilter(filter | QDir::NoDotAndDotDot | QDir::AllDirs);
    dialog.setLabelText(QFileDialog::Accept, executable ? QCoreApplication::translate("FolderPicker", "Choose CLI")
                                                          : QCoreApplication::translate("FolderPicker", "Choose folder"));
}

std::optional<QString> choose(bool executable, QWidget* parent)
{
    QFileDialog dialog(parent);
    configure(dialog, executable);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace lnh::FolderPicker
