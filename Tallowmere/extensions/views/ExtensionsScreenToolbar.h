#pragma once

// The controls at the top of the extensions screen: the two mode buttons, the search field, and
// the toolbar row that keeps the mode buttons and the add buttons on one line while they fit and
// stacks them otherwise.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;

namespace lnh {

class OfficeSymbolButton;

// "Installed" or "Discover": the title on a rounded fill while selected, muted on nothing
// otherwise; the whole padded rectangle takes the click.
class ExtensionModeButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ExtensionModeButton(const QString& title, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    bool selected_ = false;
};

// A plain text button: the text alone, in its colour, dimmed while pressed.
class ExtensionTextButton : public QAbstractButton {
    Q_OBJECT

public:
    ExtensionTextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The search field: a magnifying glass, the text and, while there is text, a clear button, on a
// rounded field. The text is the caller's: it passes it back in with setText().
class ExtensionSearchField : public QWidget {
    Q_OBJECT

public:
    explicit ExtensionSearchField(QWidget* parent = nullptr);

    // Keeps the cursor where it is when the text is already shown.
    void setText(const QString& text);
    QString text() const;
    void setPlaceholder(const QString& placeholder, const QString& accessibleName);
    QLineEdit* editor() const { return editor_; }
    OfficeSymbolButton* clearButton() const { return clear_; }

Q_SIGNALS:
    void edited(const QString& text);
    void submitted();
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* editor_;
    OfficeSymbolButton* clear_;
};

// The mode buttons at the leading end and the add buttons at the trailing end of one row while
// both fit at their natural widths; otherwise the add buttons below the mode buttons. No text is
// shortened to make the row fit.
class ExtensionToolbarRow : public QWidget {
    Q_OBJECT

public:
    ExtensionToolbarRow(QWidget* modes, QWidget* adds, QWidget* parent = nullptr);
    ~ExtensionToolbarRow() override;

    bool stacked() const;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QWidget* modes_;
    QWidget* adds_;
    QBoxLayout* row_;
    QSpacerItem* space_;
};

} // namespace lnh
