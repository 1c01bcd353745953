#include "portfolio/views/PortfolioDetailParts.h"

#include "model/Job.h"
#include "portfolio/views/PortfolioDetailRules.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/JobStatusLook.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WrappingRow.h"
#include "viewblocks/panels/MarkdownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

PortfolioDetailPage::PortfolioDetailPage(int spacing, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(u"detailPage"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* across = new QHBoxLayout(page);
    across->setContentsMargins(28, 28, 28, 28);
    across->setSpacing(0);
    column_ = new QWidget(page);
    column_->setObjectName(u"detailColumn"_s);
    column_->setMaximumWidth(1000);
    blocks_ = new QVBoxLayout(column_);
    blocks_->setContentsMargins(0, 0, 0, 0);
    blocks_->setSpacing(spacing);
    across->addWidget(column_, 1, Qt::AlignTop);
    across->addStretch(0);
    setWidget(page);
}

PortfolioDetailPage* PortfolioDetailPage::fill(QWidget* host, int spacing)
{
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new PortfolioDetailPage(spacing, host);
    outer->addWidget(page);
    return page;
}

PortfolioRowButton::PortfolioRowButton(QWidget* parent) : CardRowButton(9, parent, 0)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

PortfolioCard::PortfolioCard(QColor (*colour)(), qreal opacity, qreal radius, QWidget* parent)
    : QWidget(parent), colour_(colour), opacity_(opacity), radius_(radius)
{
}

void PortfolioCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, OfficeColors::withAlpha(colour_(), opacity_));
}

namespace portfolioDetail {

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins)
{
    auto* stack = new QVBoxLayout(owner);
    stack->setContentsMargins(margins);
    stack->setSpacing(spacing);
    return stack;
}

WrappingRow* buttonRow(const QString& name, std::initializer_list<QPushButton*> buttons, QWidget* parent)
{
    auto* row = new WrappingRow(parent);
    row->setObjectName(name);
    row->row()->setSpacing(8);
    for (QPushButton* button : buttons) {
        button->setParent(row);
        button->setAutoDefault(false);
        row->row()->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    row->row()->addStretch(1);
    return row;
}

SpacedLabel* rowText(const QString& name, const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new SpacedLabel(font, colour, 0, parent);
    label->setObjectName(name);
    label->setMaximumLines(2);
    label->setText(text);
    return label;
}

InlineMarkdownText* selectableText(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* text = new InlineMarkdownText(parent);
    text->setObjectName(name);
    text->setFont(font);
    text->setTextColour(colour);
    return text;
}

void showText(InlineMarkdownText* label, const QString& text, qreal lineGap)
{
    label->setSpans({JobMarkdownSpan{text}}, lineGap);
}

QLabel* titleLabel(const QString& name, QWidget* parent)
{
    QFont font = OfficeFonts::system(27, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    QLabel* title = kit::textLabel(name, QString(), font, Qt::white, parent, true);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return title;
}

OfficeActionMenu* optionsMenu(QWidget* parent)
{
    auto* menu = new OfficeActionMenu(u"Options"_s, true, parent);
    menu->setObjectName(u"options"_s);
    menu->setFixedSize(96, 30);
    return menu;
}

PortfolioRowButton* taskRow(const OfficeStore& store, const Job& job, const QColor& symbolColour, const QMargins& inset,
                            const QString& trailing, QWidget* parent)
{
    auto* row = new PortfolioRowButton(parent);
    row->setObjectName(u"taskRow"_s);
    row->setAccessibleName(job.title);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(inset);
    line->setSpacing(10);
    line->addWidget(kit::symbolLabel(kit::statusSymbol(job.status), symbolColour, 13, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(rowText(u"taskTitle"_s, job.title, OfficeFonts::system(12, QFont::Medium), Qt::white, row));
    texts->addWidget(kit::textLabel(u"taskLine"_s, taskLine(store, job), OfficeFonts::system(10.5),
                                    OfficeColors::muted(), row));
    line->addLayout(texts, 1);
    line->addWidget(kit::symbolLabel(trailing, OfficeColors::muted(), 10, row), 0, Qt::AlignVCenter);
    row->finishLabel();
    return row;
}

} // namespace portfolioDetail

} // namespace lnh
