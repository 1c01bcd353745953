#pragma once

// The pieces the project and result details are built from: the scrolling page of one column, a
// list row that is a button over child widgets of its own, a rounded card, selectable text with
// room between its lines, and the row of a task.

#include "viewblocks/kit/CardRowButton.h"

#include <QColor>
#include <QList>
#include <QMargins>
#include <QScrollArea>
#include <QString>

#include <initializer_list>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lnh {

class InlineMarkdownText;
class OfficeActionMenu;
class OfficeStore;
class SpacedLabel;
class WrappingRow;
struct Job;

// A vertically scrolling page whose one column, at most 1,000 wide, stands at the leading edge of
// the full width, inset 28 on every side.
class PortfolioDetailPage : public QScrollArea {
    Q_OBJECT

public:
    PortfolioDetailPage(int spacing, QWidget* parent = nullptr);

    // A page that fills `host` whole, `spacing` between its blocks.
    static PortfolioDetailPage* fill(QWidget* host, int spacing);

    // The column's blocks, top to bottom.
    QVBoxLayout* blocks() const { return blocks_; }
    QWidget* column() const { return column_; }

private:
    QWidget* column_;
    QVBoxLayout* blocks_;
};

// A navigation row whose child widgets are its label, on no card: the caller lays them out in the
// row's layout, then calls finishLabel() so that the whole rectangle takes the clicks.
class PortfolioRowButton : public CardRowButton {
    Q_OBJECT

public:
    explicit PortfolioRowButton(QWidget* parent = nullptr);

    using CardRowButton::finishLabel;
};

// A rounded surface of a theme colour at an opacity, read each time it paints.
class PortfolioCard : public QWidget {
    Q_OBJECT

public:
    PortfolioCard(QColor (*colour)(), qreal opacity, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor (*colour_)();
    qreal opacity_;
    qreal radius_;
};

namespace portfolioDetail {

// A column of `owner`'s children, `spacing` apart, inside `margins`.
QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins = {});
// Takes widgets out of their layout; they go once the event that may have come from one of them is
// over.
template <class Widget>
void dropWidgets(QList<Widget*>& widgets)
{
    for (Widget* widget : widgets) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    widgets.clear();
}
// Buttons side by side, 8 apart at the leading edge, or one under the other when the row is too
// narrow for them.
WrappingRow* buttonRow(const QString& name, std::initializer_list<QPushButton*> buttons, QWidget* parent);
// A text of a row on at most two lines.
SpacedLabel* rowText(const QString& name, const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// Text that wraps and can be selected; show it with showText.
InlineMarkdownText* selectableText(const QString& name, const QFont& font, const QColor& colour, QWidget* parent);
// Shows `text` as written, without reading any markup.
void showText(InlineMarkdownText* label, const QString& text, qreal lineGap);
// A heading of a detail: 27 semibold, tightly tracked, selectable, wrapping.
QLabel* titleLabel(const QString& name, QWidget* parent);
// The detail's "Options" menu, compact, 96 × 30.
OfficeActionMenu* optionsMenu(QWidget* parent);
// The row of a task: its status symbol in `symbolColour`, its title over its agent and status, and
// `trailing` at the end, muted.
PortfolioRowButton* taskRow(const OfficeStore& store, const Job& job, const QColor& symbolColour, const QMargins& inset,
                            const QString& trailing, QWidget* parent);

} // namespace portfolioDetail

} // namespace lnh
