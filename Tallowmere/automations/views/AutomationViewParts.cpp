#include "automations/views/AutomationViewParts.h"

#include "viewblocks/icons/OfficeIcons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLabel>
#include <QLocale>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace lnh::automationviews {

QFont spaced(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QLabel* symbol(const QString& name, const QString& objectName, const QColor& colour, qreal points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setPixmap(OfficeIcons::pixmap(name, colour, points, parent->devicePixelRatioF()));
    label->setProperty("symbolName", name);
    label->setProperty("symbolColour", colour);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

SpacedLabel* spacedText(const QString& name, const QString& text, const QFont& font, const QColor& colour, qreal gap,
                        QWidget* parent)
{
    auto* label = new SpacedLabel(font, colour, gap, parent);
    label->setObjectName(name);
    label->setText(text);
    return label;
}

OfficeSelect* select(const QString& title, const QString& name, QWidget* parent)
{
    auto* made = new OfficeSelect(title, false, parent);
    made->setObjectName(name);
    made->setPlaceholder(u"Choose an option"_s);
    return made;
}

QList<OfficeSelectOption> numberOptions(int count)
{
    QList<OfficeSelectOption> options;
    for (int value = 0; value < count; ++value)
        options.append({QVariant(qint64(value)), QString::asprintf("%02d", value)});
    return options;
}

std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

QScrollArea* formScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(u"form"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget* issueLine(const QString& text, QWidget* parent)
{
    QLabel* label = nullptr;
    QWidget* line = kit::symbolLine(u"issueLine"_s, u"exclamationmark.circle"_s, OfficeColors::orange(), 12, label, parent,
                                    true);
    label->setObjectName(u"issue"_s);
    label->setText(text);
    return line;
}

} // namespace lnh::automationviews
