#include "knowledge/views/KnowledgeParts.h"

#include "knowledge/views/KnowledgeCenterModel.h"
#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace lnh {

namespace {

constexpr qreal symbolGap = 5;
constexpr QColor lightText(232, 230, 224);

// The symbol stands a little smaller than the name's line.
qreal symbolPoints(const QFont& font)
{
    return std::round(QFontMetricsF(font).height() * 0.85);
}

} // namespace

KnowledgeSurface::KnowledgeSurface(QColor (*colour)(), qreal radius, bool bordered, QWidget* parent)
    : QWidget(parent), colour_(colour), radius_(radius), bordered_(bordered)
{
}

void KnowledgeSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, colour_());
    if (bordered_) {
        painter.setPen(QPen(OfficeColors::line(), 1));
        painter.drawPath(path);
    }
}

KnowledgeTextArea::KnowledgeTextArea(qreal fontSize, int inset, qreal radius, QWidget* parent)
    : KnowledgeSurface(&OfficeColors::desk, radius, true, parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    editor_ = new QPlainTextEdit(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(OfficeFonts::system(fontSize));
    // The surface shows through: the editor draws no background of its own, and light text.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Active, QPalette::Text, lightText);
    palette.setColor(QPalette::Inactive, QPalette::Text, lightText);
    palette.setColor(QPalette::Disabled, QPalette::Text, OfficeColors::muted());
    editor_->setPalette(palette);
    editor_->document()->setDocumentMargin(0);
    column->addWidget(editor_);
    setFocusProxy(editor_);
}

KnowledgeKindTag::KnowledgeKindTag(qreal size, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kindTag"));
    setFont(OfficeFonts::system(size, QFont::DemiBold));
    setAccessibleName(text());
}

void KnowledgeKindTag::setKind(KnowledgeKind kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString KnowledgeKindTag::text() const
{
    return knowledge::kindLabel(kind_);
}

QSize KnowledgeKindTag::sizeHint() const
{
    return QSize(int(std::ceil(knowledge::kindWidth(font(), kind_))), int(std::ceil(QFontMetricsF(font()).height())));
}

void KnowledgeKindTag::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    knowledge::paintKind(painter, QRectF(rect()), font(), kind_, devicePixelRatioF());
}

qreal knowledge::paintKind(QPainter& painter, const QRectF& line, const QFont& font, KnowledgeKind kind,
                           qreal devicePixelRatio)
{
    const QFontMetricsF metrics(font);
    const qreal points = symbolPoints(font);
    const qreal middle = line.center().y();
    painter.save();
    painter.drawPixmap(QPointF(line.left(), middle - points / 2),
                       OfficeIcons::pixmap(kindSymbol(kind), OfficeColors::mint(), points, devicePixelRatio));
    painter.setFont(font);
    painter.setPen(OfficeColors::mint());
    painter.drawText(QPointF(line.left() + points + symbolGap, middle - metrics.height() / 2 + metrics.ascent()),
                     kindLabel(kind));
    painter.restore();
    return kindWidth(font, kind);
}

qreal knowledge::kindWidth(const QFont& font, KnowledgeKind kind)
{
    return symbolPoints(font) + symbolGap + QFontMetricsF(font).horizontalAdvance(kindLabel(kind));
}

} // namespace lnh
