#include "viewblocks/kit/OfficeDateTimeEdit.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleOptionComboBox>

namespace lnh {

namespace {

// The room a line edit keeps on each side of its text, and the cursor's width after it.
constexpr int textMargin = 2;
constexpr int cursorWidth = 2;

} // namespace

OfficeDateTimeEdit::OfficeDateTimeEdit(QWidget* parent) : QDateTimeEdit(parent)
{
    lineEdit()->installEventFilter(this);
}

QSize OfficeDateTimeEdit::sizeHint() const
{
    QSize hint = QDateTimeEdit::sizeHint();
    // The text's own field is what the style leaves of the whole beside the chevron.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_ComboBoxEditField;
    constexpr int probe = 400;
    option.rect = QRect(0, 0, probe, hint.height());
    const int around = probe - style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    int text = 0;
    for (const QDateTime& value : {minimumDateTime(), maximumDateTime(), dateTime()})
        text = std::max(text, fontMetrics().horizontalAdvance(textFromDateTime(value)));
    hint.setWidth(std::max(hint.width(), text + 2 * textMargin + cursorWidth + around));
    return hint;
}

QSize OfficeDateTimeEdit::minimumSizeHint() const
{
    return sizeHint();
}

void OfficeDateTimeEdit::chooseCurrentPart()
{
    if (!lineEdit()->hasSelectedText() && currentSection() != NoSection)
        setSelectedSection(currentSection());
}

bool OfficeDateTimeEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The press has placed the cursor, and the field's current part follows it; a selection the
    // owner dragged stays as it is.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        chooseCurrentPart();
    return QDateTimeEdit::eventFilter(watched, event);
}

void OfficeDateTimeEdit::focusInEvent(QFocusEvent* event)
{
    QDateTimeEdit::focusInEvent(event);
    // Tab and Shift-Tab choose the first or the last part already; a click into the text chooses
    // its own part once released.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        chooseCurrentPart();
}

void OfficeDateTimeEdit::changeEvent(QEvent* event)
{
    QDateTimeEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace lnh
