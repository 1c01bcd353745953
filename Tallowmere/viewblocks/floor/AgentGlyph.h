#pragma once

// The agent's figure outside the office floor: the same pixel person that walks about the floor,
// standing and facing right, so that an agent is recognisable in every list and card. Both views
// are decoration beside the agent's name and are hidden from assistive technology.

#include "model/Desk.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QPainter;

namespace lnh {

// One agent's person filling the widget. While the agent works the figure blinks, breathes and,
// for some agents, sips a coffee; it stands still when it does not work or the desktop asks for
// less motion. Every moving figure is redrawn by one shared half-second timer, which runs only
// while some shown figure moves.
class PixelPerson : public QWidget {
    Q_OBJECT

public:
    explicit PixelPerson(QWidget* parent = nullptr);
    ~PixelPerson() override;

    void setDesk(const Desk& desk);
    void setWorking(bool working);
    const Desk& desk() const { return desk_; }
    bool isWorking() const { return working_; }

    // The animation time drawn: seconds since 2001 on the wall clock while the figure works and
    // motion is allowed, else 0 (still).
    double phase() const;

    // The person standing in `frame`, fitted by its height or width, feet near the bottom.
    static void paintFigure(QPainter& painter, const QRectF& frame, const Desk& desk, double phase);

    // The shared timer: whether it runs, and one of its ticks delivered now.
    static bool tickerRunning();
    static void tickNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followMotion(bool shown);

    Desk desk_;
    bool working_ = false;
};

// The agent's figure in a square of `size` points, the person in the middle 72 % of its width;
// optionally on a faint rounded plate in the plate's tint or the agent's colour. The colour
// tints nothing of the figure itself.
class AgentGlyph : public QWidget {
    Q_OBJECT

public:
    struct Plate {
        int padding = 0;
        qreal radius = 0;
        std::optional<QColor> tint; // unset: the agent's colour
    };

    explicit AgentGlyph(qreal size, std::optional<Plate> plate = std::nullopt, QWidget* parent = nullptr);

    void setAgent(const Desk& desk, const QColor& colour);
    const Desk& desk() const { return desk_; }
    QColor colour() const { return colour_; }
    qreal glyphSize() const { return size_; }
    // Where the person is drawn, in the widget's coordinates.
    QRectF figureFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    std::optional<Plate> plate_;
    Desk desk_;
    QColor colour_;
};

} // namespace lnh
