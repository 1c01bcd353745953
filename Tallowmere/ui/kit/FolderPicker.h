#pragma once

// The modal chooser of one folder, or of one command-line tool, that sheets and settings open.

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

namespace lnh::FolderPicker {

// Sets a dialog up to pick one folder (hidden files not shown, "Choose folder") or, for
// `executable`, one file (hidden files shown, "Choose CLI"); no title of its own. Always Qt's own
// dialog, which follows the application's dark style and palette.
void configure(QFileDialog& dialog, bool executable);
// Runs that dialog modally over `parent`; the chosen path, or none when the owner cancels.
std::optional<QString> choose(bool executable, QWidget* parent = nullptr);

} // namespace lnh::FolderPicker
