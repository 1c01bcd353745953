#include "ui/panels/TextLabel.h"

#include "ui/floor/OfficeColors.h"
#include "ui/floor/OfficeFonts.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lnh::panels {

QLabel* textLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    OfficeColors::setTextColour(label, colour);
    return label;
}

QLabel* textLabel(const QString& name, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    return textLabel(name, OfficeFonts::sized(parent ? parent->font() : QFont(), size, weight), colour, parent);
}

QString timeOfDay(const QLocale& locale, const Date& date)
{
    return locale.toString(date.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
}

RowsScroll rowsScroll(const QString& name, int spacing, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* host = new QWidget;
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(spacing);
    rows->addStretch(1);
    area->setWidget(host);
    // Setting the widget turns its background filling on; the rows show what lies behind them.
    host->setAutoFillBackground(false);
    return {area, rows};
}

} // namespace lnh::panels
