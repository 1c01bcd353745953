#pragma once

// The modal choosers of folders and files that sheets and settings open. Each is the desktop's own
// file dialog where the platform offers one (the desktop portal's, or the platform theme's), else
// Qt's, in the office's dark palette and at a size where its places and columns show whole. Each
// kind of pick starts in the folder the owner last chose from for that kind in this session, while
// that folder exists, else in the kind's own folder where the pick names one, else in the owner's
// home folder; nothing of it is stored.

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace lnh::FolderPicker {

// What a pick is for; each kind remembers its own last folder.
enum class Kind {
    folder,  // a folder the office uses: a project's, an office's, one granted to agents
    program, // a command-line tool
    files,   // files to attach, share or import
    saving,  // where to save a file
    backups, // where a company backup goes, or the backup to restore
    release, // a release archive to install
    app,     // an app's desktop entry
};

// What the owner chooses in it.
enum class Choice {
    folder,   // one folder
    file,     // one existing file
    files,    // one or more existing files
    saveFile, // a file to write, existing or not
};

// One pick, as the dialog words it; empty texts leave the platform's own.
struct Pick {
    Kind kind = Kind::folder;
    Choice choice = Choice::folder;
    QString title;
    QString accept;
    // Which files it lists, as "Company backups (*.json)".
    QString nameFilter;
    // The file name a save proposes.
    QString proposedName;
    // Where this kind starts until the owner chose from somewhere: none for the home folder.
    QString start;
    // Hidden files and folders are listed too.
    bool showHidden = false;
    // Modal to the window it opens over only, as a sheet is, rather than to the whole application.
    bool windowModal = false;
};

// The folder a pick of `kind` starts in now, or `start` (the home folder when empty) before the
// owner chose from one that still exists.
QString startFolder(Kind kind, const QString& start = {});

// Sets `dialog` up for `pick`, with no title of its own unless the pick gives one.
void prepare(QFileDialog& dialog, const Pick& pick);
// Runs `dialog`, made on the heap and set up for `kind`, modally and deletes it: the chosen paths,
// none when the owner cancels or the window it opened over closed meanwhile. The folder it showed
// when the owner chose becomes where `kind` starts next.
QStringList run(QFileDialog* dialog, Kind kind);
// Makes, sets up and runs the dialog of `pick` over `parent`.
QStringList choose(const Pick& pick, QWidget* parent = nullptr);

// Sets a dialog up to pick one folder (hidden files not shown, "Choose folder") or, for
// `executable`, one command-line tool (hidden files shown, "Choose CLI").
void configure(QFileDialog& dialog, bool executable);
// Runs that dialog modally over `parent`; the chosen path, or none when the owner cancels.
std::optional<QString> choose(bool executable, QWidget* parent = nullptr);

} // namespace lnh::FolderPicker
