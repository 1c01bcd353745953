#pragma once

// The hairline that separates the parts of a view.

#include <QWidget>

namespace lnh {

// A one-pixel line across the widget's width in the line colour. It paints the colour each time,
// so it follows a theme switch without its view refreshing it.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lnh
