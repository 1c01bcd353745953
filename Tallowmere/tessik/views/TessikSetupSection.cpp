#include "tessik/views/TessikSetupSection.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr qreal kCornerRadius = 14;

QFont monospaced(qreal size, QFont::Weight weight)
{
    return OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, weight);
}

} // namespace

TessikSetupSection::TessikSetupSection(const QString& number, const QString& title, const QString& subtitle,
                                       QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(12);
    number_ = kit::textLabel(u"sectionNumber"_s, number, monospaced(11, QFont::Medium), OfficeColors::mint(), this);
    number_->setContentsMargins(0, 3, 0, 0);
    heading->addWidget(number_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    title_ = kit::textLabel(u"sectionTitle"_s, title, OfficeFonts::system(16, QFont::DemiBold), QColor(), this,
                            true);
    subtitle_ = kit::textLabel(u"sectionSubtitle"_s, subtitle, OfficeFonts::system(11), OfficeColors::muted(),
                               this, true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    heading->addLayout(titles, 1);
    column->addLayout(heading);

    content_ = new QVBoxLayout;
    content_->setSpacing(14);
    column->addLayout(content_);
}

QString TessikSetupSection::number() const
{
    return number_->text();
}

QString TessikSetupSection::title() const
{
    return title_->text();
}

QString TessikSetupSection::subtitle() const
{
    return subtitle_->text();
}

void TessikSetupSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(card, OfficeColors::panel());
    // The border lies inside the shape: half a point in from the bounds.
    QPainterPath edge;
    edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5, kCornerRadius - 0.5);
    painter.setPen(QPen(OfficeColors::line(), 1));
    painter.drawPath(edge);
}

TessikInlineNotice::TessikInlineNotice(const QString& text, const QString& symbol, const QColor& colour,
                                       QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    symbolLabel_ = new QLabel(this);
    symbolLabel_->setObjectName(u"noticeSymbol"_s);
    symbolLabel_->setContentsMargins(0, 1, 0, 0);
    row->addWidget(symbolLabel_, 0, Qt::AlignTop);
    text_ = kit::textLabel(u"noticeText"_s, QString(), OfficeFonts::system(11), QColor(), this, true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(text_, 1, Qt::AlignTop);
    setNotice(text, symbol, colour);
}

void TessikInlineNotice::setNotice(const QString& text, const QString& symbol, const QColor& colour)
{
    symbol_ = symbol;
    colour_ = colour;
    text_->setText(text);
    OfficeColors::setTextColour(text_, colour);
    symbolLabel_->setPixmap(OfficeIcons::pixmap(symbol, colour, 12, devicePixelRatioF()));
    symbolLabel_->setAccessibleName(symbol);
}

QString TessikInlineNotice::text() const
{
    return text_->text();
}

} // namespace lnh
