#pragma once

// A row of segments, one for each choice, that picks one value: the office's own form of a
// segmented picker. The chosen segment shows in the accent; the title is only spoken by
// accessibility tools.

#include "viewblocks/kit/OfficeSelectOption.h"

#include <QList>
#include <QVariant>
#include <QWidget>

class QAbstractButton;

namespace lnh {

class OfficeSegmentedControl : public QWidget {
    Q_OBJECT

public:
    OfficeSegmentedControl(const QString& title, QWidget* parent = nullptr);

    // The choices, in order. Segments are kept by position, so an unchanged list leaves them as
    // they are.
    void setOptions(const QList<OfficeSelectOption>& options);
    QList<OfficeSelectOption> options() const { return options_; }
    // The value shown as chosen; one that no option has shows no segment chosen.
    void setSelection(const QVariant& value);
    QVariant selection() const { return selection_; }

    // The segment of the option at `index`, for tests and previews.
    QAbstractButton* segment(qsizetype index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The owner activated the segment of `value`, also when it was already the chosen one.
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Segment;

    void refreshSegments();
    void placeSegments();

    QList<OfficeSelectOption> options_;
    QVariant selection_;
    QList<Segment*> segments_;
};

} // namespace lnh
