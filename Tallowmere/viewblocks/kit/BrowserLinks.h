#pragma once

// The views' road to the owner's browser. A link is handed to the opener the application installs;
// where no browser took it, the owner is told so over the window, with its address to open by
// hand. A sign-in page, whose flow waits for the browser's return, is not told over the window: the
// flow's own view shows its address to copy from the start, and why the page did not open where
// none took it (SignInPageAddress), as long as the flow waits.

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

// The address of a sign-in page while its flow waits, in a read-only field with a button that
// copies it, under a line that tells what to do with it: shown from the moment the page goes to
// the browser, since an opener may take a page that no browser then shows, and saying so once no
// browser took it. The address is the page's own, so that a browser elsewhere may finish the
// sign-in too; it stays in this window and on the clipboard, and is never logged.
class SignInPageAddress : public QWidget {
    Q_OBJECT

public:
    // Whether the flow offers "Try again" beside the address, which the line then names.
    enum class Retry { offered, none };
    // Where the sign-in can be finished: only in a browser on this computer (its page returns to
    // an address here), or in any browser, the owner then bringing back a code or nothing at all.
    enum class Reach { thisComputer, anyBrowser };

    // The line in `font` and `colour`; an invalid colour keeps the one it inherits.
    SignInPageAddress(Retry retry, Reach reach, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    // The page's address, and whether no browser took it; an empty address leaves only the line
    // that says why the page did not open.
    void setPage(const QUrl& address, bool refused);
    void setReach(Reach reach);

    QLabel* note() const { return note_; }
    QLineEdit* addressField() const { return field_; }
    OfficeQuietButton* copyButton() const { return copy_; }

private:
    void showLine();

    Retry retry_;
    Reach reach_;
    bool refused_ = false;
    QLabel* note_;
    QWidget* addressRow_;
    QLineEdit* field_;
    OfficeQuietButton* copy_;
};

} // namespace lnh
