#include "viewblocks/kit/SpacedLabel.h"

#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lnh {

SpacedLabel::SpacedLabel(const QFont& font, const QColor& colour, qreal lineGap, QWidget* parent)
    : QWidget(parent), colour_(colour), lineGap_(lineGap)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpacedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void SpacedLabel::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void SpacedLabel::setMaximumLines(int lines)
{
    maximumLines_ = std::max(lines, 0);
    updateGeometry();
    update();
}

int SpacedLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    return qCeil(layOut(layout, width));
}

QSize SpacedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int width = qCeil(std::min(metrics.horizontalAdvance(text_), 60 * metrics.averageCharWidth()));
    return QSize(width, heightForWidth(width));
}

QSize SpacedLabel::minimumSizeHint() const
{
    return QSize(qCeil(8 * QFontMetricsF(font()).averageCharWidth()), sizeHint().height());
}

void SpacedLabel::paintEvent(QPaintEvent*)
{
    QTextLayout layout;
    bool cut = false;
    layOut(layout, width(), &cut);
    QPainter painter(this);
    painter.setPen(colour_);
    const int shown = maximumLines_ > 0 ? std::min(layout.lineCount(), maximumLines_) : layout.lineCount();
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (cut && i == shown - 1) {
            // The last line shown carries the rest of the text, cut with an ellipsis.
            // The text's own line breaks become spaces, so the next line does not run onto this one.
            const QString rest = text_.mid(line.textStart()).replace(u'\n', u' ').replace(QChar::LineSeparator, u' ');
            const QString elided = QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width());
            painter.drawText(QPointF(0, line.y() + line.ascent()), elided);
        } else {
            line.draw(&painter, QPointF(0, 0));
        }
    }
}

qreal SpacedLabel::layOut(QTextLayout& layout, qreal width, bool* cut) const
{
    // Line breaks of the text stay line breaks of the layout.
    layout.setText(QString(text_).replace(u'\n', QChar::LineSeparator));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal top = 0;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (line.lineNumber() > 0)
            top += lineGap_;
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, top));
        top += line.height();
        if (maximumLines_ == 0 || line.lineNumber() < maximumLines_)
            height = top;
    }
    layout.endLayout();
    if (cut)
        *cut = maximumLines_ > 0 && layout.lineCount() > maximumLines_;
    return height;
}

namespace kit {

SpacedLabel* mutedNote(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), lineGap, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

} // namespace kit

} // namespace lnh
