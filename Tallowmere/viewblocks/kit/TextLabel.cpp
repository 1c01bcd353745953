#include "viewblocks/kit/TextLabel.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SymbolViews.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace lnh::kit {

QLabel* textLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    OfficeColors::setTextColour(label, colour);
    return label;
}

QLabel* textLabel(const QString& name, const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                  bool wrap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    if (colour.isValid())
        OfficeColors::setTextColour(label, colour);
    return label;
}

QLabel* commandLabel(const QString& name, const QString& command, QWidget* parent)
{
    QLabel* label = textLabel(name, command, OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11),
                              QColor(), parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* textLabel(const QString& name, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    return textLabel(name, OfficeFonts::sized(parent ? parent->font() : QFont(), size, weight), colour, parent);
}

QWidget* symbolLine(const QString& name, const QString& symbol, const QColor& colour, qreal size, QLabel*& text,
                    QWidget* parent, bool selectable)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(symbolLabel(symbol, colour, size, row), 0, Qt::AlignTop);
    text = textLabel(name + QStringLiteral("Text"), QString(), OfficeFonts::system(size), colour, row, true);
    if (selectable)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(text, 1);
    return row;
}

QString timeOfDay(const QLocale& locale, const Date& date)
{
    return locale.toString(date.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
}

QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int lines, LineBreaks breaks)
{
    const bool kept = breaks == LineBreaks::kept;
    QString flowing = text;
    // The layout breaks a line only at a line separator.
    if (kept)
        flowing.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flowing, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            QString rest = flowing.mid(line.textStart());
            if (kept)
                rest = rest.replace(QChar::LineSeparator, u' ').trimmed();
            shown << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        shown << flowing.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown;
}

QString abbreviatedDate(const Date& date)
{
    static const QRegularExpression weekday(QStringLiteral("\\s*d{4}[,.]?\\s*"));
    static const QRegularExpression month(QStringLiteral("M{4}"));
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat).remove(weekday);
    format.replace(month, QStringLiteral("MMM"));
    return locale.toString(date.toDateTime().toLocalTime().date(), format.trimmed());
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

// A centred symbol, title and optional description where a list has nothing to show.
QWidget* unavailableView(const QString& name, const QString& symbol, QLabel*& title, const QString& description,
                         QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addStretch(1);
    auto* image = new QLabel(view);
    image->setPixmap(OfficeIcons::pixmap(symbol, OfficeColors::muted(), 40, view->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    column->addSpacing(4);
    title = new QLabel(view);
    title->setObjectName(name + QStringLiteral("Title"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(OfficeFonts::sized(title->font(), 15, QFont::DemiBold));
    OfficeColors::setTextColour(title, QColor(255, 255, 255, qRound(0.88 * 255)));
    column->addWidget(title);
    if (!description.isEmpty()) {
        auto* detail = new QLabel(description, view);
        detail->setObjectName(name + QStringLiteral("Description"));
        detail->setTextFormat(Qt::PlainText);
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        detail->setFont(OfficeFonts::sized(detail->font(), 12));
        OfficeColors::setTextColour(detail, OfficeColors::muted());
        column->addWidget(detail);
    }
    column->addStretch(1);
    return view;
}

} // namespace lnh::kit
