#pragma once

// The multi-line field in which the owner writes to an agent: it grows with its text between a
// least and a most number of lines and scrolls beyond; Return sends, Shift-Return starts a new
// line; it draws its placeholder while empty. Used by the composer and the answer fields of the
// conversation cards.

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

namespace lnh {

class MessageComposerField : public QPlainTextEdit {
    Q_OBJECT

public:
    // The width measured when the layout proposes none.
    static constexpr int unproposedWidth = 320;

    explicit MessageComposerField(QWidget* parent = nullptr);

    // Whether Return may send now; the caller decides (for example a message that is not blank).
    void setCanSend(bool canSend) { canSend_ = canSend; }
    bool canSend() const { return canSend_ && isEnabled(); }
    void setFontSize(qreal points);
    void setLineRange(int minLines, int maxLines);
    void setTextColor(const QColor& color);
    void setPlaceholderColor(const QColor& color);
    // Also the field's accessible name.
    void setPlaceholder(const QString& placeholder);
    QString placeholder() const { return placeholder_; }

    // Shows the caller's text. While the owner composes with an input method, or when the text is
    // the same, nothing changes, so typing never moves the caret; otherwise the caret stays where it
    // was, or at the end of a shorter text.
    void showText(const QString& text);
    // Whether an input method is composing text in the field.
    bool isComposing() const { return composing_; }
    // Asks for keyboard focus from the event loop, once the field is in a window.
    void requestFocus();
    // Leaves drags that carry local files to the widgets around the field, which attach them,
    // instead of writing their addresses into the text.
    void setPassesFileDrops(bool passes) { passesFileDrops_ = passes; }

    // The height for a width: the text's lines, at least minLines and at most maxLines, plus the
    // field's margins.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // Return was pressed while sending is allowed.
    void submitted();
    // The owner changed the text.
    void edited(const QString& text);
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    qreal lineHeight() const;
    bool passesOn(const QDropEvent* event) const;

    bool canSend_ = false;
    bool composing_ = false;
    bool showing_ = false; // the caller's text is being shown, not typed
    bool passesFileDrops_ = false;
    int minLines_ = 1;
    int maxLines_ = 5;
    QString placeholder_;
    QColor placeholderColor_ = QColor(255, 255, 255, 140);
};

} // namespace lnh
