#pragma once

// The two small building blocks of the Tessik pages: the numbered card of one setup step (a step
// number, a title, one explanatory line and the step's own controls), and the coloured
// symbol-and-text line the pages and cards use for problems, hints and warnings. Neither holds
// state or acts; both only lay out what they are given.

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lnh {

class TessikSetupSection : public QWidget {
    Q_OBJECT

public:
    TessikSetupSection(const QString& number, const QString& title, const QString& subtitle,
                       QWidget* parent = nullptr);

    // The column below the heading that holds the step's controls.
    QVBoxLayout* content() const { return content_; }
    QString number() const;
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* number_;
    QLabel* title_;
    QLabel* subtitle_;
    QVBoxLayout* content_;
};

class TessikInlineNotice : public QWidget {
    Q_OBJECT

public:
    TessikInlineNotice(const QString& text, const QString& symbol, const QColor& colour, QWidget* parent = nullptr);

    void setNotice(const QString& text, const QString& symbol, const QColor& colour);
    QString text() const;
    QString symbol() const { return symbol_; }
    QColor colour() const { return colour_; }

private:
    QLabel* symbolLabel_;
    QLabel* text_;
    QString symbol_;
    QColor colour_;
};

} // namespace lnh
