#pragma once

// Where a file preview will open, a small sheet names the file and says that its preview comes
// later, so that a file link in an answer answers the click honestly meanwhile.

#include "model/ResultAttachment.h"

class QDialog;
class QWidget;

namespace lnh::panels {

// The text of the sheet's note.
QString filePreviewLaterText();
// Opens the sheet over `parent`'s window; it deletes itself when closed.
QDialog* showFilePreviewPlaceholder(const ResultAttachment& file, QWidget* parent);

} // namespace lnh::panels
