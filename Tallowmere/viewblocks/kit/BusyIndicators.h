#pragma once

// The two small signs of work under way that have no amount: a turning arc and a thin busy bar.

#include <QColor>
#include <QWidget>

class QProgressBar;
class QVariantAnimation;

namespace lnh {

// A three-quarter arc of `diameter` in `colour` that turns once a second, only while shown.
class TurningArc : public QWidget {
    Q_OBJECT

public:
    TurningArc(qreal diameter, const QColor& colour, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal diameter_;
    QColor colour_;
    qreal angle_ = 0;
    QVariantAnimation* turn_;
};

// A short thin bar that shows only that something is busy, named `name` for tests.
QProgressBar* smallBusyBar(const QString& name, QWidget* parent);

} // namespace lnh
