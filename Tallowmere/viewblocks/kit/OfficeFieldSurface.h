#pragma once

// The office's field chrome around a text input: a dark rounded body with a border that lights up
// under the pointer and turns to the accent, with a soft halo around it, while the field is
// focused. The whole padded body focuses the field on a click. Nothing of it is animated.

#include <QWidget>

namespace lnh {

class OfficeFieldSurface : public QWidget {
    Q_OBJECT

public:
    // The room on every side of the body that the focus halo is painted into; the body itself is
    // the surface's rectangle less this margin.
    static constexpr int haloMargin = 2;

    // Puts `content` inside the surface, which becomes its parent: a line edit, a plain text editor,
    // a date field, a composer field, or a row that holds one (give such a row the input as its
    // focus proxy). A line edit, plain text editor or date field takes the field's font and text
    // colours and loses its own frame and background; a composer field keeps the font and colours
    // its caller gives it.
    explicit OfficeFieldSurface(QWidget* content, QWidget* parent = nullptr);
    // Stops following the focus before the children go: the field's own input losing the focus as
    // it is deleted must not reach a surface that is already half gone.
    ~OfficeFieldSurface() override;

    QWidget* content() const { return content_; }

    // Shows the focused look whatever has the keyboard focus, for a view that keeps the focus of
    // several fields itself; false leaves the look to the field's own focus.
    void setForcedFocus(bool focused);
    bool forcedFocus() const { return forcedFocus_; }

    // Whether the focused look shows: forced, or the keyboard focus is in the content.
    bool isActive() const;
    bool hovered() const { return hovered_; }
    // Both the surface and its content are enabled.
    bool isFieldEnabled() const;
    // The field's body inside the halo margin.
    QRectF bodyRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool inBody(const QPointF& position) const;
    void setHovered(bool hovered);
    // The whole field at 0.55 while disabled.
    void followEnabled();
    bool holdsFocus(const QWidget* widget) const;

    QWidget* content_;
    QMetaObject::Connection focusFollower_;
    bool forcedFocus_ = false;
    bool hovered_ = false;
};

} // namespace lnh
