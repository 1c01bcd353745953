#pragma once

// A paint device that keeps what is drawn on it instead of pixels: each polygon and line with the
// brush, pen and smoothing it was drawn with, so that art tests can compare drawing calls
// exactly rather than guess them back from pixels.

#include <QList>
#include <QPaintDevice>
#include <QPointF>
#include <QString>

#include <memory>
#include <optional>
#include <ostream>

namespace lnh {

struct PaintedShape {
    enum class Kind { polygon, line, text, other };
    Kind kind = Kind::other;
    QList<QPointF> points;        // a polygon's corners, a line's two ends, or where a text's baseline starts
    std::optional<quint32> fill;  // the brush as 0xRRGGBB; none without a brush
    std::optional<quint32> pen;   // the pen as 0xRRGGBB; none without a pen
    qreal penWidth = 0;
    bool antialiased = false;
    bool windingFill = false;     // polygons: filled by the non-zero rule
    QString text;                 // texts: what was drawn
    qreal textPointSize = 0;      // texts: the font's size in points

    bool operator==(const PaintedShape&) const = default;
};

void PrintTo(const PaintedShape& shape, std::ostream* out);

class PaintRecorder : public QPaintDevice {
public:
    PaintRecorder();
    ~PaintRecorder() override;

    QPaintEngine* paintEngine() const override;
    const QList<PaintedShape>& shapes() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace lnh
