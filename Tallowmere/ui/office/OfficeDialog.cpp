#include "ui/office/OfficeDialog.h"

#include "ui/floor/OfficeAppearance.h"
#include "ui/floor/OfficeColors.h"
#include "ui/floor/OfficeFonts.h"
#include "ui/icons/OfficeIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int tileSide = 46;
constexpr qreal tileRadius = 12;
constexpr qreal tileSymbolPoints = 20;
constexpr qreal subtitleLineGap = 3;

// The heading's symbol, centred on a faint accent tile of one fixed size whatever the symbol's
// proportions.
class SymbolTile : public QWidget {
public:
    SymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol)
    {
        setObjectName(u"symbolTile"_s);
        setFixedSize(tileSide, tileSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
        painter.fillPath(tile, OfficeColors::withAlpha(OfficeColors::mint(), 0.08));
        const QPointF corner = QRectF(rect()).center() - QPointF(tileSymbolPoints / 2, tileSymbolPoints / 2);
        painter.drawPixmap(corner, OfficeIcons::pixmap(symbol_, OfficeColors::mint(), tileSymbolPoints, devicePixelRatioF()));
    }

private:
    QString symbol_;
};

// Muted text that wraps to its width with extra room between its lines, which a QLabel cannot
// give. Its height follows its width.
class SpacedText : public QWidget {
public:
    SpacedText(const QString& text, const QFont& font, QWidget* parent) : QWidget(parent)
    {
        // Line breaks of the text stay line breaks of the layout.
        text_ = QString(text).replace(u'\n', QChar::LineSeparator);
        setFont(font);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        QTextLayout layout;
        return qCeil(layOut(layout, width));
    }
    QSize sizeHint() const override
    {
        // About a paragraph's width while there is room; the layout may give it more or less.
        const QFontMetricsF metrics(font());
        const qreal natural = metrics.horizontalAdvance(text_);
        const int width = qCeil(std::min(natural, 60 * metrics.averageCharWidth()));
        return QSize(width, heightForWidth(width));
    }
    QSize minimumSizeHint() const override
    {
        // Narrow enough for any sheet; the height is the one at the preferred width, as the
        // layout asks for the height at the width it gives.
        return QSize(qCeil(8 * QFontMetricsF(font()).averageCharWidth()), sizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QTextLayout layout;
        layOut(layout, width());
        QPainter painter(this);
        painter.setPen(OfficeColors::muted());
        layout.draw(&painter, QPointF(0, 0));
    }

private:
    // Lays the text out at `width`; returns its height.
    qreal layOut(QTextLayout& layout, qreal width) const
    {
        layout.setText(text_);
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        qreal top = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (line.lineNumber() > 0)
                top += subtitleLineGap;
            line.setLineWidth(std::max<qreal>(width, 1));
            line.setPosition(QPointF(0, top));
            top += line.height();
        }
        layout.endLayout();
        return top;
    }

    QString text_;
};

} // namespace

OfficeDialogHeading::OfficeDialogHeading(const QString& title, const QString& subtitle, const QString& symbol, QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle), symbol_(symbol)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* tile = new SymbolTile(symbol, this);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    column->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(u"title"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headingFont = OfficeFonts::sized(font(), 25, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    heading->setFont(headingFont);
    column->addWidget(heading);
    auto* explanation = new SpacedText(subtitle, OfficeFonts::sized(font(), 11), this);
    explanation->setObjectName(u"subtitle"_s);
    column->addWidget(explanation);
    row->addLayout(column, 1);

    // The tile and the subtitle read their colours while painting; a theme switch repaints them.
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [tile, explanation] {
        tile->update();
        explanation->update();
    });
}

OfficeDialogField::OfficeDialogField(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    caption_ = new QLabel(title, this);
    caption_->setObjectName(u"caption"_s);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(OfficeFonts::sized(font(), 11, QFont::Medium));
    OfficeColors::setTextColour(caption_, QColor(255, 255, 255, qRound(0.8 * 255)));
    column->addWidget(caption_);
    if (content)
        column->addWidget(content);
}

QString OfficeDialogField::title() const
{
    return caption_->text();
}

} // namespace lnh
