#include "viewblocks/floor-art/PaintRecorder.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

namespace lnh {

// Claims every feature, so that the painter hands it each call as made instead of breaking it
// into paths or images first.
class PaintRecorder::Engine : public QPaintEngine {
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<PaintedShape> shapes;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & DirtyPen)
            pen_ = state.pen();
        if (state.state() & DirtyBrush)
            brush_ = state.brush();
        if (state.state() & DirtyTransform)
            transform_ = state.transform();
        if (state.state() & DirtyHints)
            antialiased_ = state.renderHints().testFlag(QPainter::Antialiasing);
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        PaintedShape shape = current(PaintedShape::Kind::polygon);
        shape.points = QList<QPointF>(points, points + count);
        shape.windingFill = mode == WindingMode;
        if (mode == PolylineMode)
            shape.fill.reset();
        shapes.append(shape);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QList<QPointF> corners;
        for (int i = 0; i < count; ++i)
            corners.append(points[i]);
        drawPolygon(corners.constData(), count, mode);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            PaintedShape shape = current(PaintedShape::Kind::line);
            shape.points = {lines[i].p1(), lines[i].p2()};
            shape.fill.reset();
            shapes.append(shape);
        }
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }
    void drawPath(const QPainterPath&) override { shapes.append(current(PaintedShape::Kind::other)); }
    void drawRects(const QRectF*, int count) override
    {
        for (int i = 0; i < count; ++i)
            shapes.append(current(PaintedShape::Kind::other));
    }
    void drawEllipse(const QRectF&) override { shapes.append(current(PaintedShape::Kind::other)); }
    // A text's start is kept where it lands on the device, through the painter's transform, so
    // that tests see the slope and placement that a transform gives it.
    void drawTextItem(const QPointF& point, const QTextItem& item) override
    {
        PaintedShape shape = current(PaintedShape::Kind::text);
        shape.points = {transform_.map(point)};
        shape.text = item.text();
        shape.textPointSize = item.font().pointSizeF();
        shapes.append(shape);
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override
    {
        shapes.append(current(PaintedShape::Kind::other));
    }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        shapes.append(current(PaintedShape::Kind::other));
    }

private:
    PaintedShape current(PaintedShape::Kind kind) const
    {
        PaintedShape shape;
        shape.kind = kind;
        if (brush_.style() != Qt::NoBrush)
            shape.fill = brush_.color().rgb() & 0xFFFFFF;
        if (pen_.style() != Qt::NoPen) {
            shape.pen = pen_.color().rgb() & 0xFFFFFF;
            shape.penWidth = pen_.widthF();
        }
        shape.antialiased = antialiased_;
        return shape;
    }

    QPen pen_;
    QBrush brush_;
    QTransform transform_;
    bool antialiased_ = false;
};

void PrintTo(const PaintedShape& shape, std::ostream* out)
{
    static const char* const kinds[] = {"polygon", "line", "text", "other"};
    *out << kinds[int(shape.kind)] << " [";
    for (const QPointF& point : shape.points)
        *out << " (" << point.x() << ", " << point.y() << ")";
    *out << " ]";
    if (shape.kind == PaintedShape::Kind::text)
        *out << " \"" << shape.text.toStdString() << "\" at " << shape.textPointSize << "pt";
    if (shape.fill)
        *out << " fill #" << QString::number(*shape.fill, 16).rightJustified(6, u'0').toUpper().toStdString();
    if (shape.pen)
        *out << " pen #" << QString::number(*shape.pen, 16).rightJustified(6, u'0').toUpper().toStdString()
             << " width " << shape.penWidth;
    *out << (shape.antialiased ? " smoothed" : " hard") << (shape.windingFill ? " winding" : "");
}

PaintRecorder::PaintRecorder() : engine_(std::make_unique<Engine>()) {}

PaintRecorder::~PaintRecorder() = default;

QPaintEngine* PaintRecorder::paintEngine() const
{
    return engine_.get();
}

const QList<PaintedShape>& PaintRecorder::shapes() const
{
    return engine_->shapes;
}

int PaintRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
    case PdmHeight:
        return 2000;
    case PdmWidthMM:
    case PdmHeightMM:
        return 700;
    case PdmNumColors:
        return 0x7FFFFFFF;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 72;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

} // namespace lnh
