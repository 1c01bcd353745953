#pragma once

// The views' road to the owner's browser. A link is handed to the opener the application installs;
// where no browser took it, the owner is told so over the window, with its address to open by
// hand. A sign-in page, whose flow waits for the browser's return, is not told over the window: the
// flow's own view shows why the page did not open and its one-time address to copy
// (UnopenedPageNote), as long as the flow waits.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QColor;
class QFont;
class QLabel;
class QLineEdit;

namespace lnh {

class OfficeQuietButton;

// Opens `url` in the browser; where none opened it, a message over `near`'s window (the active
// window when there is none) says so and names the address. A view that went meanwhile takes the
// message with it. Answers whether the link was opened.
QCoro::Task<bool> tryOpenInBrowser(QUrl url, QPointer<QWidget> near);
// The same without waiting, for a control's click.
void openInBrowser(const QUrl& url, QWidget* near);

namespace kit {

// The rich text of a link to `url` that reads `text`, in `colour` and not underlined.
QString linkMarkup(const QString& text, const QUrl& url, const QColor& colour);
// A label of rich text whose links the owner follows by mouse or keyboard, under a pointing hand:
// each is handed to `open`, or without one opened as openInBrowser does, near the label.
QLabel* linkLabel(const QString& name, const QFont& font, QWidget* parent, std::function<void(const QUrl&)> open = {});

} // namespace kit

// Why a sign-in page could not be opened in a browser and, where one could be made, its one-time
// address in a read-only field with a button that copies it. Only the owner's account gets an
// answer from that address, and only once, so it may be shown and copied; it is never logged.
class UnopenedPageNote : public QWidget {
    Q_OBJECT

public:
    // Whether the flow offers "Try again" beside the note, which the sentence then names.
    enum class Retry { offered, none };

    // The sentence in `font` and `colour`; an invalid colour keeps the one it inherits.
    UnopenedPageNote(Retry retry, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    // The one-time address; an empty one when none could be made, which leaves only the sentence.
    void setAddress(const QUrl& address);

    QLabel* note() const { return note_; }
    QLineEdit* addressField() const { return field_; }
    OfficeQuietButton* copyButton() const { return copy_; }

private:
    Retry retry_;
    QLabel* note_;
    QWidget* addressRow_;
    QLineEdit* field_;
    OfficeQuietButton* copy_;
};

} // namespace lnh
