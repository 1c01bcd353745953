#pragma once

// What the owner typed into a plain-text editor, for limits that count what was typed and for
// texts that are stored: line breaks become "\n", everything else stays as it was typed.

#include <QString>

class QPlainTextEdit;

namespace lnh::kit {

// The editor's text with its paragraph breaks (Return) and line breaks (Shift-Return) as "\n".
// Unlike QPlainTextEdit::toPlainText, non-breaking spaces stay.
QString typedText(const QPlainTextEdit& editor);

} // namespace lnh::kit
