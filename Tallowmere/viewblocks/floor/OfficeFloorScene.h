#pragma once

// One floor of an office as a small animated isometric picture: the room shell, the furniture and
// one little person per agent, who sits at its workstation, types, sleeps, or wanders off to the
// coffee bar, a bookcase or a window and comes back, as its status says. Name plates and activity
// bubbles float over the people; a click on a workstation or a person opens its agent, the one
// nearest the viewer winning; the pointer emphasises the agent under it.
//
// One widget paints everything with QPainter and does its own hit testing; its accessible children
// are the workstations, one button each. The shell is painted once into a pixmap per size, look and
// pixel ratio and only copied on each frame. Frames come from a timer of at most 15 a second,
// which runs only while motion is wanted and allowed and the floor can be seen: animation off,
// reduced motion, a hidden page, a hidden, minimised or unexposed window all stop it, and then
// nothing is repainted until an input changes. Every frame's time is Date::now(), so a test that
// sets the wall clock says which moment is drawn.
//
// The widget's size is the floor picture's at the scale its host sets; the host scales it, the
// scene never picks a scale of its own.

#include "model/Date.h"
#include "model/Desk.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"
#include "viewblocks/floor/OfficeSceneHitTesting.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace lnh {

class OfficeFloorScene : public QWidget {
    Q_OBJECT

public:
    // What the host shows. The scene reads the functions whenever it takes a new set of inputs,
    // so a host that sees a status change hands the inputs over again.
    struct Inputs {
        QString name;        // the office's name; not drawn
        QString companyName; // not drawn
        OfficeFloorPlan plan{OfficeStyle::executive, {}, std::nullopt};
        int floor = 0;      // index of the floor shown
        QList<Desk> agents; // every agent of the office, on all floors
        std::function<QString(const Desk&)> status;   // "Working", "Idle", "Ready", "Sleeping" or another word
        std::function<QColor(const Desk&)> color;     // not drawn
        std::function<QString(const Desk&)> activity; // what the agent is doing now, may be empty
        std::optional<QUuid> selected;
        bool animated = true;
        bool showWorkActivity = false; // the activity of every working agent, not only the emphasised one
        bool tracksPointer = true;     // follow the pointer to emphasise the agent under it
        std::optional<QUuid> conversationAgentID; // whose frame the scene publishes for the host's card
        std::function<void(const Desk&)> open;    // a workstation or a person was clicked
    };

    explicit OfficeFloorScene(Inputs inputs, QWidget* parent = nullptr);
    ~OfficeFloorScene() override;

    const Inputs& inputs() const;
    // Takes new inputs and follows what changed: a new status re-times only that agent's walk, a
    // new floor or new stations restart every agent's, and routes are found again only when the
    // stations, the floor's size, the furniture or the places to walk to changed.
    void setInputs(Inputs inputs);

    // Widget points per floor-picture point; the widget's fixed size follows. 1 to begin with.
    void setScale(qreal scale);
    qreal scale() const;

    // How name plates and bubbles measure their text; empty (the default): the fonts' metrics.
    void setTextMeasure(OfficeSceneTextMeasure measure);

    // The floor picture's size at scale 1: W + H + 80 by 128 + (W + H) / 2 + 72 for a world of
    // W by H.
    static QSizeF pictureSize(const OfficeFloorPlan& plan);

    // Where the conversation agent stands, the rectangle its person takes clicks in (figure and
    // name plate), in this widget's coordinates; none when there is no conversation agent or it
    // is not on this floor. conversationAnchorChanged() follows it as the person walks.
    std::optional<QRectF> conversationAnchor() const;

    // The agent under the pointer, when pointer tracking is on and the pointer is over one.
    std::optional<QUuid> hoveredAgent() const;

    // The floor's workstations as buttons, one per agent on this floor in station order: what
    // assistive technology reads and presses.
    struct Workstation {
        Desk desk;
        QString label; // "name, state, workstation"
        QString help;  // the tooltip: "name · department · state"
        QRectF rect;   // in this widget's coordinates
        bool selected = false;
    };
    QList<Workstation> workstations() const;

    // Whether frames are being produced now (the frame timer runs).
    bool isAnimating() const;

    // Paints the moving part of the floor at `date` (furniture, people, plates and bubbles, no
    // shell) in floor-picture points, with its top left corner at the painter's origin.
    void paintFrame(QPainter& painter, Date date);
    // Paints the shell the frames lie on, in floor-picture points.
    void paintShell(QPainter& painter) const;

Q_SIGNALS:
    void conversationAnchorChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct State;
    struct Frame;

    // Runs the frame timer exactly while motion is on and the floor can be seen.
    void followRest();
    // Watches the window the scene is in for minimising and exposure.
    void watchWindow();
    // Keeps a pointer tracker exactly while the inputs ask to track the pointer.
    void followPointer();
    // Finds the hovered agent and the conversation anchor for the present moment.
    void refreshFrame();
    void noteFrame(const Frame& frame, bool painting);

    std::unique_ptr<State> state_;
};

} // namespace lnh
