#include "ui/inspector/InspectorText.h"

#include "ui/floor/OfficeFonts.h"
#include "ui/panels/TextLabel.h"

#include <QFontDatabase>
#include <QLabel>

namespace lnh::inspector {

QLabel* plainLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = panels::textLabel(name, font, colour, parent);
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

} // namespace lnh::inspector
