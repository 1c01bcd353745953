#pragma once

// The application's own selection of a screen region on an X11 display, where the desktop offers
// no screenshot portal: a grab of the whole screen shown full-screen above everything, on which
// the owner drags a rectangle. Escape, or a click without a drag, selects nothing.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace lnh {

class RegionOverlay : public QWidget {
    Q_OBJECT
public:
    // Whether this display allows the overlay: an X11 display with a screen.
    static bool available();

    // Shows the overlay over the primary screen and waits for the owner; writes the chosen region
    // as a PNG file at `target`. False when nothing was chosen (no file is written).
    static QCoro::Task<bool> select(QString target);

Q_SIGNALS:
    void finished(bool chosen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    RegionOverlay(QImage screen, QRect geometry, QString target);
    QRect selection() const
    {
        return QRect(QPoint(std::min(origin_.x(), current_.x()), std::min(origin_.y(), current_.y())),
                     QSize(std::abs(current_.x() - origin_.x()), std::abs(current_.y() - origin_.y())));
    }
    void finish(bool chosen);

    QImage screen_;
    QString target_;
    QPoint origin_;
    QPoint current_;
    bool dragging_ = false;
    bool done_ = false;
};

} // namespace lnh
