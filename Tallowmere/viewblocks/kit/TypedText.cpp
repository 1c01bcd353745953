#include "viewblocks/kit/TypedText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace lnh::kit {

QString typedText(const QPlainTextEdit& editor)
{
    return editor.document()
        ->toRawText()
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
}

} // namespace lnh::kit
