#pragma once

// One line of text at its natural width while there is room, cut with an ellipsis at the end (or
// where its caller asks) when the layout gives it less.

#include <QLabel>

namespace lnh {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    // An invalid colour keeps the palette's text colour.
    ElidedLabel(const QFont& font, const QColor& colour = QColor(), QWidget* parent = nullptr);

    // Where the ellipsis goes: the end by default, the middle for paths, whose both ends say most.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return elideMode_; }

    // Never narrower than its text or a letter and the ellipsis, whichever is shorter.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

} // namespace lnh
