#pragma once

// The search field of the office's panels: a magnifying glass, a plain one-line field whose
// placeholder and accessible name are the title, and, while anything is typed (a space too), a
// button that empties it, all on a dark rounded surface.

#include <QString>
#include <QWidget>

class QLineEdit;

namespace lnh {

class OfficeSymbolButton;

class WorkroomSearchField : public QWidget {
    Q_OBJECT

public:
    explicit WorkroomSearchField(const QString& title, QWidget* parent = nullptr);

    QString text() const;
    // Leaves the field and its cursor alone when the text is already this.
    void setText(const QString& text);
    QString title() const { return title_; }
    QLineEdit* lineEdit() const { return edit_; }
    // The button that empties the field; shown while the field holds any text.
    OfficeSymbolButton* clearButton() const { return clear_; }

Q_SIGNALS:
    // Every change of the text: typed, cleared or set.
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();

    QString title_;
    QLineEdit* edit_;
    OfficeSymbolButton* clear_;
};

} // namespace lnh
