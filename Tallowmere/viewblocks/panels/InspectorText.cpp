#include "viewblocks/panels/InspectorText.h"

#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/TextLabel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

namespace lnh::inspector {

QLabel* plainLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = kit::textLabel(name, font, colour, parent);
    // A palette without roles of its own takes the sheet's.
    if (!colour.isValid())
        label->setPalette(QPalette());
    return label;
}

QLabel* wrappingLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = plainLabel(name, font, colour, parent);
    label->setWordWrap(true);
    label->setMinimumWidth(1);
    return label;
}

QLabel* selectableLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = wrappingLabel(name, font, colour, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QFont monospaced(qreal size)
{
    QFont font = OfficeFonts::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QString shortDayAndTime(const Date& date)
{
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    static const QRegularExpression month(QStringLiteral("M{4}"));
    const QLocale locale;
    QString day = locale.dateFormat(QLocale::LongFormat);
    day.remove(weekday).replace(month, QStringLiteral("MMM"));
    const QDateTime local = date.toDateTime().toLocalTime();
    return locale.toString(local.date(), day.trimmed()) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace lnh::inspector
