#pragma once

// A small round dot of a fixed size whose colour tells the state of what stands beside it.

#include <QColor>
#include <QWidget>

namespace lnh {

class StatusDot : public QWidget {
public:
    StatusDot(int size, QWidget* parent);

    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

} // namespace lnh
