#pragma once

// The small pixel-art person that stands for an agent: on the office floor and as the figure in
// lists and cards. One agent always looks the same: its looks come from a hash of its desk's
// identifier and whether it leads the office, never from anything random. The drawing keeps no
// state; the same desk, pose, facing, time and scale always give the same picture.

#include "model/Desk.h"

#include <QPointF>
#include <QtGlobal>

class QPainter;

namespace lnh {

// What the person is doing.
enum class IsoPersonPose { idle, walking, seated, typing, sleeping, coffee, reading, stretching, waving };

// Which way the person faces. The front directions show the face, the back ones the back of the
// head; the left-facing ones are the mirror images of the right-facing ones.
enum class IsoPersonDirection { frontLeft, frontRight, backLeft, backRight };

class IsoPersonArt {
public:
    IsoPersonArt() = delete;

    // The looks of one agent. Colours are 0xRRGGBB.
    struct Appearance {
        quint32 seed = 0;
        bool isCoordinator = false;
        quint32 skinBase = 0, skinLight = 0, skinShadow = 0, skinBlush = 0;
        quint32 hairBase = 0, hairLight = 0, hairDark = 0; // the dark tone also draws brows and beard
        quint32 clothesBase = 0, clothesLight = 0, clothesShadow = 0, clothesAccent = 0;
        quint32 trousersBase = 0, trousersLight = 0;
        int hairStyle = 0; // 0 cap with fringe, 1 curls, 2 long straight, 3 bun, 4 crop, 5 long wavy, 6 receding
        int outfit = 0;    // 0 jacket and tie, 1 zipped top, 2 collared shirt with badge, 3 crew neck
        bool glasses = false;
        bool beard = false;
        bool earring = false;

        // Worn on the near wrist, seen when that arm is bent.
        bool wristwatch() const { return isCoordinator || seed % 3 == 1; }
    };

    // The 32-bit FNV-1a hash of the desk identifier's upper-case hyphenated text: the one number
    // all of an agent's variety on the floor comes from.
    static quint32 seed(const Desk& desk);
    static Appearance appearance(const Desk& desk);

    // Draws the person with its feet at `at`. `phase` is the animation time in seconds (blinks,
    // breathing, steps, typing, the coffee sip); a negative or unusable phase stands still.
    // `scale` is points per half art pixel, so one art pixel covers 2 × scale points; a scale
    // that is not positive and finite, or a position that is not finite, draws nothing. Leaves
    // the painter's state as it found it.
    static void draw(QPainter& painter, QPointF at, const Desk& desk, IsoPersonPose pose,
                     IsoPersonDirection direction, double phase, qreal scale);
};

} // namespace lnh
