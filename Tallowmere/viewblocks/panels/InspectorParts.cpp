#include "viewblocks/panels/InspectorParts.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace lnh::inspector {

QVBoxLayout* column(QWidget* owner, int spacing, const QMargins& margins)
{
    auto* box = new QVBoxLayout(owner);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

QWidget* heading(const QString& name, const QString& symbol, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    const QFont font = OfficeFonts::system(15, QFont::DemiBold);
    layout->addWidget(new SymbolView(symbol, QColor(), 15, row));
    QLabel* text = plainLabel(name + QStringLiteral("Title"), font, QColor(), row);
    text->setText(title);
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

LinkRow::LinkRow(const QString& name, const QString& labels, const QString& symbol, const Look& look,
                 const QString& title, const QString& detail, QWidget* parent)
    : CardRowButton(look.radius, parent)
{
    setObjectName(name);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(12);
    row->addWidget(new SymbolView(symbol, OfficeColors::mint(), look.symbolPoints, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(look.lineSpacing);
    QLabel* heading = kit::textLabel(labels + QStringLiteral("Title"), look.titleFont, QColor(232, 230, 223), this);
    heading->setWordWrap(true);
    heading->setText(title);
    QLabel* line = kit::textLabel(labels + QStringLiteral("Detail"), OfficeFonts::system(11), OfficeColors::muted(), this);
    line->setText(detail);
    texts->addWidget(heading);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(OfficeIcons::pixmap(QStringLiteral("chevron.right"), OfficeColors::muted(), 11, devicePixelRatioF()));
    row->addWidget(chevron);
    finishLabel();
}

void paintSheet(QWidget* sheet, const QWidget* owner)
{
    // Every colour is set, since a window fills the colours left unset from the application's.
    const QPalette& from = owner->palette();
    QPalette palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colourGroup = QPalette::ColorGroup(group);
            const auto colourRole = QPalette::ColorRole(role);
            palette.setColor(colourGroup, colourRole, from.color(colourGroup, colourRole));
        }
    }
    palette.setColor(QPalette::Window, OfficeColors::panel());
    palette.setColor(QPalette::Base, OfficeColors::panel());
    palette.setColor(QPalette::Text, from.color(QPalette::WindowText));
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

SymbolView::SymbolView(const QString& symbol, const QColor& colour, qreal points, QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour), points_(points)
{
    setObjectName(QStringLiteral("symbol"));
    setFixedSize(sizeHint());
}

QSize SymbolView::sizeHint() const
{
    const int side = int(std::ceil(points_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = colour_.isValid() ? colour_ : palette().color(QPalette::WindowText);
    painter.drawPixmap(QPointF(0, 0), OfficeIcons::pixmap(symbol_, colour, points_, devicePixelRatioF()));
}

Card::Card(qreal radius, QWidget* parent, QColor fill) : QWidget(parent), radius_(radius), fill_(std::move(fill)) {}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill_.isValid() ? fill_ : OfficeColors::desk());
}

} // namespace lnh::inspector
