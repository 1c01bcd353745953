#pragma once

// One line of text at its natural width while there is room, cut with an ellipsis at the end when
// the layout gives it less.

#include <QLabel>

namespace lnh {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    // An invalid colour keeps the palette's text colour.
    ElidedLabel(const QFont& font, const QColor& colour = QColor(), QWidget* parent = nullptr);

    // Never narrower than its text or a letter and the ellipsis, whichever is shorter.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lnh
