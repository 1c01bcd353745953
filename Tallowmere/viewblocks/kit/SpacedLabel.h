#pragma once

// A plain-text label whose wrapped lines stand a few points apart, which a QLabel cannot do, with
// an optional limit on the number of lines (the last shown line ends in an ellipsis when the
// text goes on). Its height follows its width.

#include <QColor>
#include <QWidget>

class QTextLayout;

namespace lnh {

class SpacedLabel : public QWidget {
    Q_OBJECT

public:
    SpacedLabel(const QFont& font, const QColor& colour, qreal lineGap, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    // 0 for no limit.
    void setMaximumLines(int lines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width` and returns its height; `cut` tells whether lines were left out.
    qreal layOut(QTextLayout& layout, qreal width, bool* cut = nullptr) const;

    QString text_;
    QColor colour_;
    qreal lineGap_;
    int maximumLines_ = 0;
};

namespace kit {

// A note in the muted colour at `size` points, its lines `lineGap` apart, named `name`.
SpacedLabel* mutedNote(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent);

} // namespace kit

} // namespace lnh
