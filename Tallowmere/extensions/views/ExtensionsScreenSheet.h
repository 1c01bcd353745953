#pragma once

// The one sheet window of the extensions screen. It shows one content at a time under a key: a new
// key replaces the content in the same window (the source sheet by the candidate it found, an
// adding sheet by the detail of what it added). Closing the window by any means is reported once
// through `dismissed`; the screen's own close is not.

#include <QDialog>
#include <QPointer>
#include <QString>

class QVBoxLayout;

namespace lnh {

class ExtensionSheetWindow : public QDialog {
    Q_OBJECT

public:
    // How the window sizes itself around the content.
    enum class Frame {
        content, // the content's own size
        detail,  // an extension's detail: 720 to 980 wide, 560 to 800 high, 860 by 680 at first
    };

    explicit ExtensionSheetWindow(QWidget* parent = nullptr);
    ~ExtensionSheetWindow() override;

    // Shows `content` under `key`, replacing what the window showed, and opens the window when it
    // is closed. The window takes the content.
    void present(const QString& key, QWidget* content, Frame frame);
    // Closes the window and lets its content go; reports nothing.
    void dismiss();

    const QString& key() const { return key_; }
    QWidget* content() const { return content_; }
    bool presenting() const { return !key_.isEmpty(); }

Q_SIGNALS:
    // The owner closed the window (Escape, the window's close).
    void dismissed();

private:
    void letGo();

    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    QString key_;
    bool closing_ = false;
};

} // namespace lnh
