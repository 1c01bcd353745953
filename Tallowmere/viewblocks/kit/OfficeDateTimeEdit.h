#pragma once

// A date and time field typed as in any date field: a click into the day, the month, the year, the
// hour or the minute chooses that part whole, and so does the focus arriving by a click beside the
// text; the digits typed next replace the part and typing runs on into the parts after it. Qt's
// own field leaves the cursor inside a part instead, where every digit would make the part too
// long and is refused. Put it in an OfficeFieldSurface for the office's look.

#include <QDateTimeEdit>

namespace lnh {

class OfficeDateTimeEdit : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit OfficeDateTimeEdit(QWidget* parent = nullptr);

    // Wide enough for the whole text beside the calendar's chevron, in the font it has now.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void chooseCurrentPart();
};

} // namespace lnh
