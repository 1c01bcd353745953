#pragma once

// A row of controls that stacks them, one under the other, when it is too narrow to hold them
// side by side: a narrow panel then shows every control whole instead of cutting the last off.

#include <QWidget>

class QBoxLayout;

namespace lnh {

class WrappingRow : public QWidget {
public:
    explicit WrappingRow(QWidget* parent = nullptr);

    // The row's layout: add the controls and stretches to it as to any row.
    QBoxLayout* row() const { return row_; }
    bool stacked() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the controls need side by side.
    int sideBySideWidth() const;
    void arrange(int width);

    QBoxLayout* row_ = nullptr;
};

} // namespace lnh
