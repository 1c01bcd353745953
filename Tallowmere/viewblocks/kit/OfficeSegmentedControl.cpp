#include "viewblocks/kit/OfficeSegmentedControl.h"

#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace lnh {

namespace {

// Lengths are device-independent pixels.
constexpr qreal rowInset = 3;
constexpr qreal segmentGap = 3;
constexpr qreal rowRadius = 10;
constexpr qreal segmentRadius = 7;
constexpr int segmentMinimumHeight = 31;
// Room beside a title, so that the chosen segment's outline keeps clear of its text.
constexpr qreal titleInset = 8;

QPainterPath rounded(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// One option's segment: its title, in the accent on a faint accent body while it is the chosen
// one. It is checked exactly while chosen, so accessibility tools read it as selected; the
// control, not a click, decides that.
class OfficeSegmentedControl::Segment : public QAbstractButton {
public:
    explicit Segment(QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
    }

    QFont labelFont() const
    {
        QFont label = QApplication::font();
        label.setPointSizeF(OfficeFonts::pointSize(12));
        label.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
        return label;
    }

    QSize sizeHint() const override
    {
        // The chosen weight is the wider one; measuring with it keeps the row still on a change.
        QFont widest = labelFont();
        widest.setWeight(QFont::DemiBold);
        const QFontMetricsF metrics(widest);
        return QSize(qCeil(metrics.horizontalAdvance(text()) + 2 * titleInset),
                     std::max(segmentMinimumHeight, qCeil(metrics.height())));
    }

    QSize minimumSizeHint() const override { return QSize(qCeil(2 * titleInset), segmentMinimumHeight); }

protected:
    void nextCheckState() override {}

    bool hitButton(const QPoint& position) const override
    {
        return rounded(QRectF(rect()), segmentRadius).contains(QPointF(position));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body(rect());
        const bool selected = isChecked();
        if (selected) {
            painter.fillPath(rounded(body, segmentRadius), OfficeColors::withAlpha(OfficeColors::mint(), 0.12));
            painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::mint(), 0.18), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(rounded(body.adjusted(0.5, 0.5, -0.5, -0.5), segmentRadius - 0.5));
        }
        QColor colour = selected ? OfficeColors::mint() : OfficeColors::muted();
        if (!isEnabled())
            colour = OfficeColors::withAlpha(colour, 0.48);
        const QFont label = labelFont();
        const QRectF titleRect = body.adjusted(titleInset, 0, -titleInset, 0);
        painter.setFont(label);
        painter.setPen(colour);
        painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine,
                         QFontMetricsF(label).elidedText(text(), Qt::ElideRight, titleRect.width()));
    }
};

OfficeSegmentedControl::OfficeSegmentedControl(const QString& title, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&OfficeAppearance::shared(), &OfficeAppearance::themeChanged, this, [this] {
        update();
        for (Segment* segment : std::as_const(segments_))
            segment->update();
    });
}

void OfficeSegmentedControl::setOptions(const QList<OfficeSelectOption>& options)
{
    if (options == options_)
        return;
    options_ = options;
    while (segments_.size() > options_.size())
        delete segments_.takeLast();
    while (segments_.size() < options_.size()) {
        auto* segment = new Segment(this);
        const qsizetype index = segments_.size();
        connect(segment, &QAbstractButton::clicked, this, [this, index] {
            if (index >= options_.size() || !options_[index].enabled)
                return;
            const QVariant value = options_[index].value;
            setSelection(value);
            Q_EMIT chosen(value);
        });
        segments_.append(segment);
        segment->show();
    }
    for (qsizetype index = 0; index < options_.size(); ++index) {
        const OfficeSelectOption& option = options_[index];
        Segment* segment = segments_[index];
        segment->setText(option.title);
        segment->setEnabled(option.enabled);
        segment->setToolTip(option.detail.value_or(QString()));
    }
    refreshSegments();
    updateGeometry();
    placeSegments();
}

void OfficeSegmentedControl::setSelection(const QVariant& value)
{
    selection_ = value;
    refreshSegments();
}

QAbstractButton* OfficeSegmentedControl::segment(qsizetype index) const
{
    return index >= 0 && index < segments_.size() ? segments_[index] : nullptr;
}

void OfficeSegmentedControl::refreshSegments()
{
    for (qsizetype index = 0; index < segments_.size(); ++index) {
        const bool selected = options_[index].value == selection_;
        if (segments_[index]->isChecked() != selected) {
            segments_[index]->setChecked(selected);
            segments_[index]->update();
        }
    }
}

QSize OfficeSegmentedControl::sizeHint() const
{
    // Every segment is as wide as the widest title needs.
    int widest = 0;
    int tallest = segmentMinimumHeight;
    for (const Segment* segment : segments_) {
        widest = std::max(widest, segment->sizeHint().width());
        tallest = std::max(tallest, segment->sizeHint().height());
    }
    const qsizetype count = segments_.size();
    const qreal width = count * widest + std::max<qsizetype>(0, count - 1) * segmentGap + 2 * rowInset;
    return QSize(qCeil(width), qCeil(tallest + 2 * rowInset));
}

QSize OfficeSegmentedControl::minimumSizeHint() const
{
    const qsizetype count = segments_.size();
    const qreal width =
        count * 2 * titleInset + std::max<qsizetype>(0, count - 1) * segmentGap + 2 * rowInset;
    return QSize(qCeil(width), sizeHint().height());
}

void OfficeSegmentedControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSegments();
}

void OfficeSegmentedControl::placeSegments()
{
    const qsizetype count = segments_.size();
    if (count == 0)
        return;
    // All segments share the row equally; rounding is spread so that the last one ends flush.
    const QRectF inner = QRectF(rect()).adjusted(rowInset, rowInset, -rowInset, -rowInset);
    const qreal share = (inner.width() - (count - 1) * segmentGap) / count;
    const int height = segmentMinimumHeight > inner.height() ? int(inner.height()) : segmentMinimumHeight;
    const int top = qRound(inner.center().y() - height / 2.0);
    for (qsizetype index = 0; index < count; ++index) {
        const int left = qRound(inner.left() + index * (share + segmentGap));
        const int right = qRound(inner.left() + index * (share + segmentGap) + share);
        segments_[index]->setGeometry(left, top, std::max(0, right - left), height);
    }
}

void OfficeSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(rect());
    painter.fillPath(rounded(body, rowRadius), OfficeColors::withAlpha(OfficeColors::desk(), 0.8));
    painter.setPen(QPen(OfficeColors::withAlpha(OfficeColors::line(), 0.7), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rounded(body.adjusted(0.5, 0.5, -0.5, -0.5), rowRadius - 0.5));
}

} // namespace lnh
