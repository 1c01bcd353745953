#include "viewblocks/kit/FolderPicker.h"

#include "viewblocks/kit/DarkPalette.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::FolderPicker {

namespace {

// The folder each kind of pick was last made from in this session.
QHash<Kind, QString>& lastFolders()
{
    static QHash<Kind, QString> folders;
    return folders;
}

// Qt's own dialog opens small, with the places cut to their first letters and the dates of the
// file list cut in the middle: it opens larger, within the screen, with the places as wide as
// their names, every column but the name as wide as its contents and the name taking the rest.
void fitOwnDialog(QFileDialog& dialog, QWidget* over)
{
    auto* files = dialog.findChild<QTreeView*>(u"treeView"_s);
    if (!files)
        return; // the desktop's own dialog, which sizes itself
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);

    const QScreen* screen = over && over->screen() ? over->screen() : QGuiApplication::primaryScreen();
    QSize size(880, 540);
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));

    auto* places = dialog.findChild<QListView*>(u"sidebar"_s);
    auto* splitter = dialog.findChild<QSplitter*>(u"splitter"_s);
    if (places && splitter && splitter->count() == 2) {
        const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 12;
        const int width = std::clamp(wanted, 120, size.width() / 3);
        splitter->setSizes({width, std::max(1, size.width() - width)});
    }
}

// One folder, hidden ones not listed, or one command-line tool, hidden files listed.
Pick folderOrTool(bool executable)
{
    Pick pick;
    pick.kind = executable ? Kind::program : Kind::folder;
    pick.choice = executable ? Choice::file : Choice::folder;
    pick.accept = executable ? QCoreApplication::translate("FolderPicker", "Choose CLI")
                             : QCoreApplication::translate("FolderPicker", "Choose folder");
    pick.showHidden = executable;
    return pick;
}

QFileDialog::FileMode fileMode(Choice choice)
{
    switch (choice) {
    case Choice::folder:
        return QFileDialog::Directory;
    case Choice::file:
        return QFileDialog::ExistingFile;
    case Choice::files:
        return QFileDialog::ExistingFiles;
    case Choice::saveFile:
        break;
    }
    return QFileDialog::AnyFile;
}

} // namespace

QString startFolder(Kind kind, const QString& start)
{
    const QString last = lastFolders().value(kind);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    if (!start.isEmpty() && QFileInfo(start).isDir())
        return start;
    return QDir::homePath();
}

void prepare(QFileDialog& dialog, const Pick& pick)
{
    // A dialog is a window of its own and takes the application's palette, which is made once at
    // start; the colours of the theme chosen since come from the office's palette, made now. The
    // desktop's own dialog keeps the desktop's colours.
    dialog.setPalette(office::darkPalette(dialog.palette()));
    if (!pick.title.isEmpty())
        dialog.setWindowTitle(pick.title);
    dialog.setAcceptMode(pick.choice == Choice::saveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(fileMode(pick.choice));
    const bool folders = pick.choice == Choice::folder;
    dialog.setOption(QFileDialog::ShowDirsOnly, folders);
    QDir::Filters filter = folders ? QDir::Dirs : QDir::AllEntries;
    if (pick.showHidden)
        filter |= QDir::Hidden;
    dialog.setFilter(filter | QDir::NoDotAndDotDot | QDir::AllDirs);
    if (!pick.nameFilter.isEmpty())
        dialog.setNameFilter(pick.nameFilter);
    if (!pick.accept.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, pick.accept);
    dialog.setDirectory(startFolder(pick.kind, pick.start));
    if (!pick.proposedName.isEmpty())
        dialog.selectFile(pick.proposedName);
    if (pick.windowModal)
        dialog.setWindowModality(Qt::WindowModal);
    fitOwnDialog(dialog, dialog.parentWidget());
}

QStringList run(QFileDialog* dialog, Kind kind)
{
    // The window the dialog opened over may close while it is open, and take the dialog with it.
    const QPointer<QFileDialog> shown = dialog;
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!shown)
        return {};
    QStringList chosen;
    if (accepted) {
        chosen = shown->selectedFiles();
        const QString folder = shown->directory().absolutePath();
        if (!chosen.isEmpty() && QFileInfo(folder).isDir())
            lastFolders().insert(kind, folder);
    }
    delete shown.data();
    return chosen;
}

QStringList choose(const Pick& pick, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    prepare(*dialog, pick);
    return run(dialog, pick.kind);
}

void configure(QFileDialog& dialog, bool executable)
{
    prepare(dialog, folderOrTool(executable));
}

std::optional<QString> choose(bool executable, QWidget* parent)
{
    const QStringList chosen = choose(folderOrTool(executable), parent);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

} // namespace lnh::FolderPicker
