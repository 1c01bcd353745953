#pragma once

// The common form of the office window's sheets: a heading with a symbol tile, a large title and a
// short explanation, and field rows that put a small caption above any input control.

#include <QString>
#include <QWidget>

class QLabel;

namespace lnh {

// The block at the top of a sheet: the symbol on a faint accent tile, 46 square, beside the title
// over the subtitle. The sheet places it and gives it its width; a long subtitle wraps with a
// little extra room between its lines. Accent and muted colours follow the interface theme.
class OfficeDialogHeading : public QWidget {
    Q_OBJECT

public:
    OfficeDialogHeading(const QString& title, const QString& subtitle, const QString& symbol, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString symbol() const { return symbol_; }

private:
    QString title_;
    QString subtitle_;
    QString symbol_;
};

// One labelled input row of a sheet: the caption, then the input control below it, which keeps its
// own look.
class OfficeDialogField : public QWidget {
    Q_OBJECT

public:
    // The row takes `content` as its child.
    OfficeDialogField(const QString& title, QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    QWidget* content() const { return content_; }

private:
    QLabel* caption_;
    QWidget* content_;
};

} // namespace lnh
