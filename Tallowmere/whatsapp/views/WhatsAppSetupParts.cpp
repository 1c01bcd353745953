#include "whatsapp/views/WhatsAppSetupParts.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/RoundedFill.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace lnh::whatsappviews {

namespace {

// The step's number on a faint accent disc.
class StepNumber : public RoundedFill {
public:
    explicit StepNumber(const QString& number, QWidget* parent)
        : RoundedFill(&OfficeColors::mint, 12, parent, 0.1)
    {
        setFixedSize(24, 24);
        auto* centre = new QVBoxLayout(this);
        centre->setContentsMargins(0, 0, 0, 0);
        QLabel* label = kit::textLabel(u"stepNumber"_s, number, OfficeFonts::system(11, QFont::DemiBold),
                                       OfficeColors::mint(), this);
        label->setAlignment(Qt::AlignCenter);
        centre->addWidget(label);
    }
};

} // namespace

QWidget* stepHeading(const QString& number, const QString& title, QWidget* parent)
{
    auto* heading = new QWidget(parent);
    heading->setObjectName(u"stepHeading"_s);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new StepNumber(number, heading), 0, Qt::AlignVCenter);
    row->addWidget(kit::textLabel(u"stepTitle"_s, title, OfficeFonts::system(15, QFont::DemiBold), QColor(), heading),
                   1, Qt::AlignVCenter);
    return heading;
}

QWidget* fact(const QString& label, const QString& value, QWidget* parent)
{
    auto* fact = new QWidget(parent);
    fact->setObjectName(u"fact"_s);
    auto* row = new QHBoxLayout(fact);
    row->setContentsMargins(0, 11, 0, 11);
    row->addWidget(kit::textLabel(u"factLabel"_s, label, OfficeFonts::system(12), OfficeColors::muted(), fact), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    QLabel* shown = kit::textLabel(u"factValue"_s, value, OfficeFonts::system(12), QColor(), fact);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shown, 0, Qt::AlignVCenter);
    return fact;
}

QWidget* metric(const QString& title, int count, QLabel*& value, QWidget* parent)
{
    auto* metric = new QWidget(parent);
    metric->setObjectName(u"metric"_s);
    auto* column = new QVBoxLayout(metric);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    value = kit::textLabel(u"metricValue"_s, QString::number(count), OfficeFonts::system(23, QFont::DemiBold),
                           QColor(), metric);
    column->addWidget(value);
    column->addWidget(kit::textLabel(u"metricTitle"_s, title, OfficeFonts::system(11), OfficeColors::muted(), metric));
    return metric;
}

SpacedLabel* note(const QString& name, const QString& text, qreal size, qreal lineGap, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(size), OfficeColors::muted(), lineGap, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

void showSymbol(QLabel* label, const QString& symbol, const QColor& colour, qreal points)
{
    label->setPixmap(OfficeIcons::pixmap(symbol, colour, points, label->devicePixelRatioF()));
    label->setAccessibleName(symbol);
}

QWidget* symbolText(const QString& name, const QString& symbol, const QColor& colour, qreal size, qreal lineGap,
                    SpacedLabel*& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* mark = new QLabel(line);
    mark->setObjectName(name + u"Symbol"_s);
    mark->setAlignment(Qt::AlignCenter);
    const int side = int(std::ceil(size + 2));
    mark->setFixedSize(side, side);
    showSymbol(mark, symbol, colour, size + 1);
    row->addWidget(mark, 0, Qt::AlignTop);
    text = new SpacedLabel(OfficeFonts::system(size), colour, lineGap, line);
    text->setObjectName(name + u"Text"_s);
    row->addWidget(text, 1);
    return line;
}

QWidget* roundedBox(QColor (*colour)(), qreal radius, qreal opacity, QWidget* parent)
{
    return new RoundedFill(colour, radius, parent, opacity);
}

} // namespace lnh::whatsappviews
