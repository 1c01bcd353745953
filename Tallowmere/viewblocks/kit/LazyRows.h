#pragma once

// The rows of a scrolled column (see rowsScroll) kept as widgets only in and near the view. A row
// scrolled far away is let go and a spacer of the height it had stands in its place, so that the
// column keeps its length and the scroll position stays where it was; it is made again as it comes
// back near. A row that must stay (the focus, input not yet sent) is never let go.

#include <QObject>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace lnh {

class LazyRows : public QObject {
public:
    // What a row stands as in the column: its widget, or the height it had when let go.
    struct Row {
        QWidget* widget = nullptr;
        int height = 0;
    };

    struct Hooks {
        // Makes the widget of a row that was let go; the column places it.
        std::function<QWidget*(int row)> make;
        // Whether a widget must stay although it is far from the view.
        std::function<bool(const QWidget*)> keep;
        // Tells of a row let go, with the height it had: its widget is out of the column already, and
        // is deleted once the event loop comes round.
        std::function<void(int row, int height)> release;
    };

    // `rows` is the layout of `area`'s widget: one item per row, then its closing stretch.
    LazyRows(QScrollArea* area, QVBoxLayout* rows, Hooks hooks, QObject* parent);

    // Puts the rows into the column in this order; widgets not listed are taken out of it.
    void setRows(const QList<Row>& rows);
    // Lets go of the rows far from the view and makes the ones near it; the column updates itself
    // as the owner scrolls, as the view changes size and as it is shown again. Nothing is let go
    // while the column is hidden. The column has its new length and the rows their places when it
    // returns, so that the scroll bar's range is current for the next scroll.
    void update();
    // Moves the focus as the tab key does, in the order the rows are shown: from inside a row to its
    // next (or previous) part, then on to the next row, making a row let go as it is reached; from
    // before the rows into the first, from after them into the last; past the last row out to
    // what follows the column. Rows are made in the order the owner scrolls to them, not the order
    // shown, so the window's own order serves only within a row. False when the focus is neither
    // in the rows nor about to enter them: the window's own order then serves.
    bool focusNext(bool next);

    // How far above and below the view rows are kept at least, so that a short scroll and a tab to
    // the next row find theirs made.
    static constexpr int minimumMargin = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOnce();
    int columnWidth() const;
    // Gives the column its length for its rows now, and the rows their places in it.
    void fitColumn();
    int rowHolding(const QWidget* widget) const;
    // Makes the row if it was let go, bringing it into view first; its widget, or null.
    QWidget* madeRow(int row, bool fromTop);
    bool focusPart(QWidget* part, bool next);

    QScrollArea* area_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    Hooks hooks_;
    bool updating_ = false;
    // Asked to update while updating: the range changed under it.
    bool again_ = false;
};

} // namespace lnh
