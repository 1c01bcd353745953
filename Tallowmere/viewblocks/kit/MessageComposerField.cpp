#include "viewblocks/kit/MessageComposerField.h"

#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QDropEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lnh {

namespace {

// The vertical margin above and below the text.
constexpr int verticalInset = 2;

} // namespace

MessageComposerField::MessageComposerField(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setViewportMargins(0, verticalInset, 0, verticalInset);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
        if (!showing_)
            Q_EMIT edited(toPlainText());
    });
}

void MessageComposerField::setFontSize(qreal points)
{
    QFont changed = font();
    changed.setPointSizeF(OfficeFonts::pointSize(points));
    setFont(changed);
    updateGeometry();
}

void MessageComposerField::setLineRange(int minLines, int maxLines)
{
    minLines_ = minLines;
    maxLines_ = maxLines;
    updateGeometry();
}

void MessageComposerField::setTextColor(const QColor& color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text, color);
    setPalette(colours); // the caret takes the text colour too
}

void MessageComposerField::setPlaceholderColor(const QColor& color)
{
    placeholderColor_ = color;
    viewport()->update();
}

void MessageComposerField::setPlaceholder(const QString& placeholder)
{
    placeholder_ = placeholder;
    setAccessibleName(placeholder);
    viewport()->update();
}

void MessageComposerField::showText(const QString& text)
{
    if (composing_ || toPlainText() == text)
        return;
    const int caret = textCursor().position();
    showing_ = true;
    setPlainText(text);
    showing_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min<int>(caret, text.size()));
    setTextCursor(cursor);
    viewport()->update();
}

void MessageComposerField::requestFocus()
{
    QTimer::singleShot(0, this, [field = QPointer<MessageComposerField>(this)] {
        if (field && field->window() && field->window()->isVisible() && !field->hasFocus())
            field->setFocus(Qt::OtherFocusReason);
    });
}

qreal MessageComposerField::lineHeight() const
{
    // The editor gives every line a whole number of pixels.
    return std::ceil(QFontMetricsF(font()).lineSpacing());
}

int MessageComposerField::heightForWidth(int width) const
{
    const qreal measuredWidth = std::max(1, width > 0 ? width : unproposedWidth);
    QTextDocument measure;
    measure.setDocumentMargin(0);
    measure.setDefaultFont(font());
    const QString text = toPlainText();
    // An empty text is one line high; a final line feed adds its empty line.
    measure.setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    measure.setTextWidth(measuredWidth);
    measure.size(); // lays the text out
    // Counted in the editor's whole-pixel lines.
    int lines = 0;
    for (QTextBlock block = measure.firstBlock(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout()->lineCount());
    const qreal line = lineHeight();
    const qreal measured = lines * line;
    const qreal bounded = std::min(std::max(measured, line * minLines_), line * maxLines_);
    // The editor shows its scroll bar unless a pixel is to spare below the lines.
    return int(std::ceil(bounded)) + 1 + 2 * verticalInset;
}

QSize MessageComposerField::sizeHint() const
{
    const int width = this->width() > 0 && isVisible() ? this->width() : unproposedWidth;
    return {width, heightForWidth(width)};
}

void MessageComposerField::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey || composing_) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The command key (Control here) is not looked at; with Meta or Alt, Return keeps the text
    // field's own meaning.
    const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ShiftModifier | Qt::MetaModifier | Qt::AltModifier);
    if (held == Qt::ShiftModifier) {
        if (!isReadOnly())
            insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    if (held == Qt::NoModifier) {
        if (canSend() && !event->isAutoRepeat())
            Q_EMIT submitted();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageComposerField::inputMethodEvent(QInputMethodEvent* event)
{
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    viewport()->update();
}

void MessageComposerField::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void MessageComposerField::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void MessageComposerField::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!toPlainText().isEmpty() || composing_ || placeholder_.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(placeholderColor_);
    painter.drawText(viewport()->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
}

bool MessageComposerField::passesOn(const QDropEvent* event) const
{
    if (!passesFileDrops_ || !event->mimeData() || !event->mimeData()->hasUrls())
        return false;
    const QList<QUrl> urls = event->mimeData()->urls();
    return std::ranges::any_of(urls, &QUrl::isLocalFile);
}

void MessageComposerField::dragEnterEvent(QDragEnterEvent* event)
{
    if (passesOn(event))
        event->ignore();
    else
        QPlainTextEdit::dragEnterEvent(event);
}

void MessageComposerField::dragMoveEvent(QDragMoveEvent* event)
{
    if (passesOn(event))
        event->ignore();
    else
        QPlainTextEdit::dragMoveEvent(event);
}

void MessageComposerField::dropEvent(QDropEvent* event)
{
    if (passesOn(event))
        event->ignore();
    else
        QPlainTextEdit::dropEvent(event);
}

} // namespace lnh
