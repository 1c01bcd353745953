#include "viewblocks/floor-art/IsoPersonArt.h"

#include <QColor>
#include <QPainter>
#include <QVarLengthArray>

#include <array>
#include <cmath>
#include <span>

namespace lnh {

namespace {

// Art coordinates: whole art pixels, x to the right (the way the authored figure faces), y down,
// the origin on the floor between the feet.
struct Pt {
    int x;
    int y;
};

// A vertex of a limb that bends: `end` marks the ones that travel with the hand or the foot.
struct Joint {
    int x;
    int y;
    bool end;
};

using Points = std::span<const Pt>;

constexpr quint32 ink = 0x2D3039; // outlines, closed lids, glasses

// One layer's drawing target: the painter (already moved to the feet and scaled to art pixels)
// and an offset in art pixels added to everything the layer draws.
class Pixels {
public:
    Pixels(QPainter& painter, int dx, int dy) : painter_(painter), dx_(dx), dy_(dy) {}

    void poly(Points points, quint32 colour, qreal alpha = 1) const
    {
        if (points.empty())
            return;
        QVarLengthArray<QPointF, 24> corners;
        for (const Pt& point : points)
            corners.append(QPointF(point.x + dx_, point.y + dy_));
        QColor fill = QColor::fromRgb(colour);
        fill.setAlphaF(float(alpha));
        painter_.setBrush(fill);
        painter_.drawPolygon(corners.constData(), int(corners.size()));
    }

    // Runs and single pixels go through the polygon filler too, so that their edges fall on
    // the same device pixels as the polygons beside them.
    void rect(int x, int y, int width, int height, quint32 colour) const
    {
        const Pt corners[] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
        poly(corners, colour);
    }

    Pixels shifted(int x, int y) const { return Pixels(painter_, dx_ + x, dy_ + y); }

private:
    QPainter& painter_;
    int dx_;
    int dy_;
};

// The limb with its end moved by (x, y), built fresh for the frame that needs it.
template <std::size_t N>
std::array<Pt, N> bent(const Joint (&joints)[N], int x, int y)
{
    std::array<Pt, N> points{};
    for (std::size_t i = 0; i < N; ++i)
        points[i] = joints[i].end ? Pt{joints[i].x + x, joints[i].y + y} : Pt{joints[i].x, joints[i].y};
    return points;
}

// ---- Palettes ----------------------------------------------------------------------------------

struct Skin {
    quint32 base, light, shadow, blush;
};
constexpr Skin skins[] = {
    {0xE9BA94, 0xFFD6B1, 0xBB8566, 0xD4967C}, {0xD3A17C, 0xEBBD94, 0xA87555, 0xBF8165},
    {0xB67E59, 0xD49A6C, 0x86543E, 0xA9634E}, {0x8E5E47, 0xAD7958, 0x603E33, 0x9C5C4D},
    {0x684638, 0x8B6047, 0x453029, 0x7F4B3C}, {0xC2A07B, 0xDEC19A, 0x967455, 0xB77D62},
};

struct Hair {
    quint32 base, light, dark;
};
constexpr Hair hairs[] = {
    {0x47342E, 0x705344, 0x302A29}, {0x302E32, 0x57505A, 0x25252B}, {0x936A42, 0xC09559, 0x684A35},
    {0xBA8B4F, 0xE1B879, 0x815F3D}, {0x79504A, 0xA66E59, 0x513932}, {0xAAA6A0, 0xD5D0C2, 0x777B7E},
    {0x5A4144, 0x846268, 0x3D3037},
};

struct Clothes {
    quint32 base, light, shadow, accent;
};
constexpr Clothes clothes[] = {
    {0x769C99, 0xA0C0B4, 0x4C6D70, 0xF1D3A0}, {0x7B8DA9, 0xA9B8CE, 0x525F7C, 0xD2AB76},
    {0xB78469, 0xD5AA87, 0x875C51, 0xE3DBBE}, {0x99926B, 0xC3B78C, 0x6B7156, 0xE6D5B3},
    {0xA07D97, 0xC5A1B5, 0x705B77, 0xE6CDAB}, {0x65758C, 0x91A3B8, 0x424E65, 0xCFA572},
    {0xC2BDA7, 0xE3DDC7, 0x898E85, 0x688F8C}, {0x7699AE, 0xA6BFCA, 0x4D6A83, 0xF2DBA9},
};
constexpr Clothes coordinatorClothes{0x54677E, 0x8090A1, 0x364358, 0xB98966};

// ---- Legs --------------------------------------------------------------------------------------

// Standing legs; the `end` vertices are the shin and foot, which step while walking.
constexpr Joint backLegOutline[] = {{-6, -11, false}, {0, -11, false}, {0, -3, true},  {-1, -1, true},
                                    {-7, -1, true},   {-7, -4, true},  {-6, -5, true}};
constexpr Joint backLegFill[] = {{-5, -10, false}, {-1, -10, false}, {-1, -3, true}, {-5, -3, true}};
constexpr Joint frontLegOutline[] = {{0, -12, false}, {6, -12, false}, {6, -3, true},
                                     {7, -2, true},   {7, 0, true},    {0, 0, true}};
constexpr Joint frontLegFill[] = {{1, -10, false}, {5, -10, false}, {5, -2, true}, {1, -2, true}};
constexpr Joint frontLegLight[] = {{1, -10, false}, {3, -10, false}, {3, -2, true}, {1, -2, true}};
constexpr Pt backShoe[] = {{-6, -4}, {-1, -4}, {1, -2}, {1, 0}, {-7, 0}, {-7, -3}};
constexpr Pt frontShoe[] = {{1, -3}, {5, -3}, {8, -1}, {8, 1}, {0, 1}, {0, -2}};

// Seated: the thighs run forward, the shins drop to the feet.
constexpr Pt backThighOutline[] = {{-5, -11}, {3, -11}, {4, -10}, {4, -3},
                                   {0, -3},   {0, -5},  {-6, -5}, {-6, -10}};
constexpr Pt backThighFill[] = {{-4, -9}, {2, -9}, {2, -5}, {-4, -5}};
constexpr Pt frontThighOutline[] = {{3, -10}, {9, -10}, {10, -9}, {10, -1}, {5, -1}, {5, -4}, {2, -4}, {2, -9}};
constexpr Pt frontThighFill[] = {{3, -8}, {8, -8}, {8, -3}, {6, -3}, {6, -5}, {3, -5}};
constexpr Pt seatedBackShoe[] = {{-1, -5}, {2, -5}, {3, -3}, {5, -3}, {6, -2}, {6, 0}, {-2, 0}, {-2, -4}};
constexpr Pt seatedFrontShoe[] = {{5, -4}, {8, -4}, {9, -3}, {11, -2}, {12, -1}, {12, 1}, {4, 1}, {4, -3}};

void legs(const Pixels& px, const IsoPersonArt::Appearance& look, bool seated, bool walking, int frame, bool back)
{
    if (seated) {
        px.poly(backThighOutline, ink);
        px.poly(backThighFill, look.trousersBase);
        px.poly(frontThighOutline, ink);
        px.poly(frontThighFill, look.trousersLight);
        px.poly(seatedBackShoe, ink);
        px.poly(seatedFrontShoe, ink);
        px.rect(0, -3, 3, 1, 0x74777A);
        px.rect(7, -2, 3, 1, 0x84898A);
        px.rect(0, -1, 4, 1, 0x484C53);
        px.rect(7, 0, 3, 1, 0x484C53);
        return;
    }
    // The step: the feet part along x, and the one that swings back lifts off the floor.
    static constexpr int steps[] = {0, 2, 0, -2};
    const int step = walking ? steps[frame & 3] : 0;
    const Pt backFoot{-step, step > 0 ? -1 : 0};
    const Pt frontFoot{step, step < 0 ? -1 : 0};

    px.poly(bent(backLegOutline, backFoot.x, backFoot.y), ink);
    px.poly(bent(backLegFill, backFoot.x, backFoot.y), look.trousersBase);
    px.rect(-5 + backFoot.x, -6 + backFoot.y, 1, 3, look.trousersLight);
    px.poly(bent(frontLegOutline, frontFoot.x, frontFoot.y), ink);
    px.poly(bent(frontLegFill, frontFoot.x, frontFoot.y), look.trousersBase);
    px.poly(bent(frontLegLight, frontFoot.x, frontFoot.y), look.trousersLight);

    const Pixels backShoePx = px.shifted(backFoot.x, backFoot.y);
    const Pixels frontShoePx = px.shifted(frontFoot.x, frontFoot.y);
    backShoePx.poly(backShoe, ink);
    frontShoePx.poly(frontShoe, ink);
    backShoePx.rect(-5, -3, 3, 1, 0x6E747B);
    frontShoePx.rect(2, -2, 3, 1, 0x939899);
    backShoePx.rect(-5, -1, 4, 1, 0x484D55);
    frontShoePx.rect(2, 0, 4, 1, 0x4E545D);
    if (look.outfit == 3 && !back)
        frontShoePx.rect(2, -3, 3, 1, 0xE8DECB);
}

// ---- Arms --------------------------------------------------------------------------------------

// Far arm, hanging beside the body; the `end` vertices swing while walking.
constexpr Joint farHangingOutline[] = {{-8, -18, false}, {-4, -18, false}, {-3, -17, false}, {-3, -11, true},
                                       {-4, -8, true},   {-8, -8, true},   {-9, -10, true},  {-9, -17, false}};
constexpr Joint farHangingSleeve[] = {{-7, -17, false}, {-4, -17, false}, {-4, -10, true},
                                      {-8, -10, true},  {-8, -16, false}};
constexpr Pt farHangingHand[] = {{-8, -10}, {-5, -10}, {-5, -8}, {-6, -7}, {-8, -7}};

// Far arm on the lap: down the far side, the forearm forward along the thigh.
constexpr Joint farLapOutline[] = {{-7, -18, false}, {-4, -18, false}, {-3, -17, false}, {-3, -14, true},
                                   {3, -14, true},   {4, -13, true},   {4, -9, true},    {-7, -9, false},
                                   {-8, -10, false}, {-8, -17, false}};
constexpr Joint farLapSleeve[] = {{-7, -17, false}, {-4, -17, false}, {-4, -13, true},
                                  {1, -13, true},   {1, -10, true},   {-7, -10, false}};
constexpr Pt farLapHand[] = {{0, -13}, {4, -13}, {5, -12}, {5, -10}, {0, -10}};

// Far arm reaching up and forward to a keyboard, seen from behind.
constexpr Joint farReachOutline[] = {{-5, -18, false}, {-3, -19, false}, {10, -24, true}, {16, -24, true},
                                     {16, -20, true},  {11, -19, true},  {-2, -12, false}, {-6, -13, false},
                                     {-6, -17, false}};
constexpr Joint farReachSleeve[] = {{-4, -17, false}, {-2, -18, false}, {10, -22, true},
                                    {11, -20, true},  {-2, -13, false}, {-5, -14, false}};
constexpr Pt farReachHand[] = {{11, -24}, {15, -24}, {16, -23}, {16, -21}, {11, -21}};

// Far arm bent to hold the paper's far edge.
constexpr Pt farPaperOutline[] = {{-6, -18}, {-3, -18}, {-2, -16}, {2, -13}, {2, -9}, {-1, -8}, {-7, -8}, {-7, -17}};
constexpr Pt farPaperSleeve[] = {{-5, -17}, {-3, -17}, {0, -14}, {0, -10}, {-5, -10}};

// Far arm raised up and back.
constexpr Pt farStretchOutline[] = {{-12, -27}, {-9, -27}, {-3, -21}, {-3, -18}, {-6, -18}, {-13, -24}, {-13, -26}};
constexpr Pt farStretchSleeve[] = {{-11, -26}, {-9, -26}, {-4, -21}, {-4, -19}, {-6, -19}, {-12, -24}, {-12, -25}};

// The arm shapes that several poses share.
enum class ArmShape { hanging, lap, keyboard, reach, paper, raised, waving, mug };

// The shape of one arm in a pose. The two arms type in turns (the far hand is on the keys while the
// tap is even, the near one while it is odd), and only the near arm waves or holds a mug.
ArmShape armShape(bool nearArm, IsoPersonPose pose, int frame, int tap, bool back, bool coffee)
{
    switch (pose) {
    case IsoPersonPose::seated:
    case IsoPersonPose::sleeping:
        return ArmShape::lap;
    case IsoPersonPose::typing:
        if (back)
            return ArmShape::reach;
        return (tap % 2 == 1) == nearArm ? ArmShape::keyboard : ArmShape::lap;
    case IsoPersonPose::reading:
        return ArmShape::paper;
    case IsoPersonPose::stretching:
        return ArmShape::raised;
    case IsoPersonPose::waving:
        if (nearArm)
            return frame % 2 == 1 ? ArmShape::raised : ArmShape::waving;
        return ArmShape::hanging;
    default:
        return nearArm && coffee ? ArmShape::mug : ArmShape::hanging;
    }
}

void farArm(const Pixels& px, const IsoPersonArt::Appearance& look, IsoPersonPose pose, int frame, int tap, bool back)
{
    switch (armShape(false, pose, 0, tap, back, false)) {
    case ArmShape::hanging: {
        // While walking the far arm swings against the near one: shorter, then longer.
        int swing = 0;
        if (pose == IsoPersonPose::walking)
            swing = frame == 1 ? -2 : frame == 3 ? 2 : 0;
        px.poly(bent(farHangingOutline, 0, swing), ink);
        px.poly(bent(farHangingSleeve, 0, swing), look.clothesShadow);
        const Pixels hand = px.shifted(0, swing);
        hand.poly(farHangingHand, look.skinShadow);
        if (!back)
            hand.rect(-7, -9, 1, 1, look.skinBase);
        return;
    }
    case ArmShape::lap:
    case ArmShape::keyboard: {
        const int lift = armShape(false, pose, 0, tap, back, false) == ArmShape::keyboard ? -1 : 0;
        px.poly(bent(farLapOutline, 0, lift), ink);
        px.poly(bent(farLapSleeve, 0, lift), look.clothesShadow);
        const Pixels hand = px.shifted(0, lift);
        hand.poly(farLapHand, look.skinShadow);
        hand.rect(2, -12, 2, 1, look.skinBase);
        return;
    }
    case ArmShape::reach: {
        const int drop = tap % 2 == 1 ? 1 : 0;
        px.poly(bent(farReachOutline, 0, drop), ink);
        px.poly(bent(farReachSleeve, 0, drop), look.clothesShadow);
        const Pixels hand = px.shifted(0, drop);
        hand.poly(farReachHand, look.skinShadow);
        hand.rect(13, -23, 2, 1, look.skinLight);
        return;
    }
    case ArmShape::paper:
        px.poly(farPaperOutline, ink);
        px.poly(farPaperSleeve, look.clothesShadow);
        px.rect(-1, -12, 3, 2, look.skinBase);
        return;
    case ArmShape::raised:
        px.poly(farStretchOutline, ink);
        px.poly(farStretchSleeve, look.clothesBase);
        px.rect(-13, -28, 3, 3, look.skinBase);
        px.rect(-13, -28, 2, 1, look.skinLight);
        return;
    default:
        return;
    }
}

// Near arm, hanging; the `end` vertices swing while walking.
constexpr Joint nearHangingOutline[] = {{5, -18, false}, {8, -18, false}, {9, -17, false},
                                        {9, -8, true},   {8, -7, true},   {5, -7, true}};
constexpr Joint nearHangingSleeve[] = {{6, -17, false}, {8, -17, false}, {8, -9, true}, {6, -9, true}};
constexpr Pt nearHangingHand[] = {{5, -9}, {8, -9}, {8, -7}, {7, -6}, {5, -6}};

// Near arm with the forearm bent up, holding a mug before the chest.
constexpr Pt mugArmOutline[] = {{5, -18}, {8, -18}, {9, -17}, {9, -11}, {8, -10}, {4, -10}, {3, -11}, {3, -13}, {5, -14}};
constexpr Pt mugArmSleeve[] = {{6, -17}, {8, -17}, {8, -12}, {4, -12}, {4, -13}, {6, -14}};
constexpr Pt mugOutline[] = {{4, -16}, {8, -16}, {8, -14}, {7, -14}, {7, -11}, {4, -11}};

// Near arm on the lap or at the keyboard, front view; the forearm's `end` vertices rise with the
// hand.
constexpr Joint nearLapOutline[] = {{5, -18, false}, {8, -18, false}, {9, -16, false}, {9, -13, true},
                                    {11, -13, true}, {12, -12, true}, {12, -7, true},  {5, -7, false},
                                    {4, -8, false},  {4, -17, false}};
constexpr Joint nearLapSleeve[] = {{5, -17, false}, {8, -17, false}, {8, -12, true},
                                   {10, -12, true}, {10, -8, true},  {5, -8, false}};
constexpr Pt nearLapHand[] = {{8, -12}, {11, -12}, {12, -11}, {12, -8}, {8, -8}};
constexpr Pt nearLapHandLight[] = {{9, -11}, {11, -11}, {12, -10}, {12, -9}, {9, -9}};

// Near arm reaching up and forward to a keyboard, seen from behind.
constexpr Joint nearReachOutline[] = {{5, -18, false}, {8, -18, false}, {14, -21, true}, {19, -21, true},
                                      {19, -18, true}, {14, -17, true}, {9, -12, false}, {5, -12, false},
                                      {4, -13, false}, {4, -17, false}};
constexpr Joint nearReachSleeve[] = {{5, -17, false}, {8, -17, false}, {14, -20, true}, {17, -20, true},
                                     {17, -18, true}, {13, -17, true}, {8, -13, false}, {5, -13, false}};
constexpr Pt nearReachHand[] = {{14, -21}, {18, -21}, {19, -20}, {19, -18}, {14, -18}};

// Near arm holding an open paper.
constexpr Pt paperArmOutline[] = {{5, -18}, {8, -18}, {9, -17}, {9, -10}, {8, -9}, {2, -9}, {2, -11}, {5, -12}};
constexpr Pt paperArmSleeve[] = {{5, -17}, {8, -17}, {8, -10}, {4, -10}, {4, -11}, {6, -12}};
constexpr Pt paperOutline[] = {{-3, -15}, {5, -16}, {10, -15}, {10, -8}, {5, -7}, {-3, -8}};
constexpr Pt paperLeft[] = {{-2, -14}, {5, -15}, {5, -8}, {-2, -8}};
constexpr Pt paperRight[] = {{5, -14}, {9, -14}, {9, -8}, {5, -8}};

// Near arm raised overhead.
constexpr Pt raisedOutline[] = {{5, -21}, {9, -29}, {12, -29}, {12, -26}, {9, -20}, {8, -17}, {5, -17}};
constexpr Pt raisedSleeve[] = {{6, -20}, {9, -26}, {10, -26}, {10, -24}, {8, -20}, {8, -18}, {6, -18}};


void nearArm(const Pixels& px, const IsoPersonArt::Appearance& look, IsoPersonPose pose, int frame, int tap, bool back,
             bool coffee)
{
    const quint32 bentCuff = look.outfit == 2 ? 0xEBE2CB : look.clothesShadow;
    constexpr quint32 watch = 0xD2B87E;
    const ArmShape shape = armShape(true, pose, frame, tap, back, coffee);
    switch (shape) {
    case ArmShape::hanging: {
        int swing = 0;
        if (pose == IsoPersonPose::walking)
            swing = frame == 1 ? 2 : frame == 3 ? -2 : 0;
        px.poly(bent(nearHangingOutline, 0, swing), ink);
        px.poly(bent(nearHangingSleeve, 0, swing), look.clothesBase);
        px.rect(6, -15, 1, 4, look.clothesLight);
        const Pixels hand = px.shifted(0, swing);
        hand.poly(nearHangingHand, look.skinShadow);
        hand.rect(6, -8, 1, 2, look.skinLight);
        if (look.outfit == 2)
            hand.rect(6, -10, 2, 1, 0xE9DDC5);
        return;
    }
    case ArmShape::mug:
        px.poly(mugArmOutline, ink);
        px.poly(mugArmSleeve, look.clothesBase);
        px.rect(6, -14, 2, 2, look.skinBase);
        px.poly(mugOutline, ink);
        px.rect(5, -15, 2, 3, 0xF3E5C6);
        px.rect(5, -16, 2, 1, 0x756051);
        px.rect(8, -15, 1, 2, 0xE0D2B6);
        return;
    case ArmShape::lap:
    case ArmShape::keyboard: {
        // The hand rests on the lap; at the keyboard it is a pixel higher, and seen from behind
        // the lap lies further up the picture.
        const int lift = back ? -3 : shape == ArmShape::keyboard ? -1 : 0;
        px.poly(bent(nearLapOutline, 0, lift), ink);
        px.poly(bent(nearLapSleeve, 0, lift), look.clothesBase);
        px.rect(5, -15, 1, 4, look.clothesLight);
        const Pixels hand = px.shifted(0, lift);
        hand.poly(nearLapHand, look.skinShadow);
        hand.poly(nearLapHandLight, look.skinLight);
        hand.rect(7, -11, 2, 1, bentCuff);
        if (look.wristwatch())
            hand.rect(7, -10, 2, 1, watch);
        return;
    }
    case ArmShape::reach: {
        const int lift = tap % 2 == 1 ? -1 : 0;
        px.poly(bent(nearReachOutline, 0, lift), ink);
        px.poly(bent(nearReachSleeve, 0, lift), look.clothesBase);
        px.rect(6, -17, 1, 3, look.clothesLight);
        px.rect(9, -14, 2, 1, look.clothesLight);
        const Pixels hand = px.shifted(0, lift);
        hand.poly(nearReachHand, look.skinShadow);
        hand.rect(15, -20, 3, 1, look.skinLight);
        hand.rect(13, -18, 2, 1, bentCuff);
        if (look.wristwatch())
            hand.rect(13, -17, 2, 1, watch);
        return;
    }
    case ArmShape::paper:
        px.poly(paperArmOutline, ink);
        px.poly(paperArmSleeve, look.clothesBase);
        px.poly(paperOutline, ink);
        px.poly(paperLeft, 0xE9D7AD);
        px.poly(paperRight, 0xF4E7C9);
        px.rect(1, -13, 2, 1, 0xB29E7D);
        px.rect(6, -12, 2, 1, 0xB29E7D);
        px.rect(8, -10, 2, 2, look.skinLight);
        return;
    case ArmShape::raised:
    case ArmShape::waving: {
        px.poly(raisedOutline, ink);
        px.poly(raisedSleeve, look.clothesBase);
        const Pixels hand = px.shifted(shape == ArmShape::waving ? 1 : 0, 0);
        hand.rect(9, -30, 3, 4, look.skinBase);
        hand.rect(10, -31, 1, 2, look.skinLight);
        hand.rect(12, -29, 1, 2, look.skinShadow);
        return;
    }
    }
}

// ---- Torso -------------------------------------------------------------------------------------

constexpr Pt torsoOutline[] = {{-5, -21}, {5, -21}, {7, -19}, {7, -8}, {-7, -8}, {-7, -19}};
constexpr Pt torsoFill[] = {{-5, -20}, {4, -20}, {5, -19}, {5, -9}, {-6, -9}, {-6, -19}};
constexpr Pt torsoShade[] = {{2, -18}, {5, -18}, {6, -17}, {6, -9}, {2, -9}};
constexpr Pt torsoLight[] = {{-4, -19}, {-1, -19}, {-1, -11}, {-5, -11}, {-5, -18}};

constexpr Pt jacketShirt[] = {{-1, -20}, {3, -20}, {3, -16}, {2, -10}, {1, -10}, {-1, -16}};
constexpr Pt jacketLapelFar[] = {{-3, -20}, {-1, -20}, {0, -13}, {-3, -17}};
constexpr Pt jacketLapelNear[] = {{3, -19}, {5, -19}, {5, -16}, {2, -14}};
constexpr Pt tieBlade[] = {{0, -16}, {2, -16}, {2, -12}, {1, -11}, {0, -12}};

constexpr Pt zipPanel[] = {{-1, -20}, {2, -20}, {3, -18}, {3, -10}, {-2, -10}, {-2, -18}};

constexpr Pt collarFar[] = {{-2, -20}, {1, -20}, {1, -17}, {-2, -19}};
constexpr Pt collarNear[] = {{1, -19}, {4, -19}, {2, -16}, {1, -16}};

constexpr Pt crewNeck[] = {{-3, -20}, {3, -20}, {2, -17}, {1, -16}, {-1, -16}, {-2, -17}};

constexpr Pt backCollar[] = {{-3, -20}, {4, -20}, {3, -18}, {1, -17}, {-1, -17}, {-2, -18}};

void torso(const Pixels& px, const IsoPersonArt::Appearance& look, bool back, bool sleeping)
{
    px.poly(torsoOutline, ink);
    px.poly(torsoFill, look.clothesBase);
    px.poly(torsoShade, look.clothesShadow);
    px.poly(torsoLight, look.clothesLight);
    px.rect(-3, -11, 3, 1, look.clothesLight);

    if (back) {
        px.poly(backCollar, look.clothesShadow);
        px.rect(-2, -18, 3, 1, look.clothesLight);
        px.rect(0, -15, 1, 4, look.clothesShadow);
        if (look.outfit == 2)
            px.rect(-3, -14, 5, 1, look.clothesShadow);
        return;
    }

    switch (look.outfit) {
    case 0: // open jacket over a shirt and tie
        px.poly(jacketShirt, 0xEEE8D9);
        px.poly(jacketLapelFar, look.clothesShadow);
        px.poly(jacketLapelNear, look.clothesLight);
        px.rect(1, -18, 1, 2, look.clothesAccent);
        px.poly(tieBlade, look.clothesAccent);
        px.rect(-4, -15, 2, 1, 0xE6DFCD);
        px.rect(3, -12, 1, 1, 0xE1C58F);
        break;
    case 1: // zipped top with drawstrings
        px.poly(zipPanel, 0xE7DDC3);
        px.rect(-2, -16, 1, 5, look.clothesShadow);
        px.rect(3, -16, 1, 5, look.clothesShadow);
        px.rect(-4, -12, 2, 1, look.clothesShadow);
        px.rect(3, -13, 1, 1, look.clothesAccent);
        break;
    case 2: // collared shirt with a badge on a lanyard
        px.poly(collarFar, 0xE6E0CC);
        px.poly(collarNear, 0xD9D5C5);
        px.rect(1, -16, 1, 5, look.clothesShadow);
        px.rect(1, -15, 1, 1, 0xE6E0CC);
        px.rect(1, -12, 1, 1, 0xE6E0CC);
        px.rect(-3, -16, 1, 4, look.clothesAccent);
        px.rect(-4, -12, 3, 2, 0xE2E5DF);
        px.rect(-3, -12, 1, 1, look.clothesShadow);
        break;
    default: // crew neck with a stripe
        px.poly(crewNeck, look.clothesShadow);
        px.rect(-3, -14, 5, 1, look.clothesAccent);
        px.rect(3, -13, 2, 1, look.clothesAccent);
        px.rect(-3, -11, 5, 1, look.clothesShadow);
        break;
    }
    if (sleeping)
        px.rect(-1, -19, 3, 1, look.skinShadow);
}

// ---- Heads -------------------------------------------------------------------------------------

constexpr Pt neckShadow[] = {{-1, -22}, {4, -22}, {4, -17}, {1, -15}, {-2, -18}};

constexpr Pt frontHeadOutline[] = {{-3, -35}, {5, -35},  {8, -34},  {10, -32}, {10, -25}, {11, -25},
                                   {11, -22}, {10, -22}, {10, -20}, {8, -18},  {-3, -18}, {-6, -20},
                                   {-7, -23}, {-7, -31}, {-5, -34}};
constexpr Pt face[] = {{-3, -33}, {5, -33},  {8, -32},  {9, -31}, {9, -25},  {10, -25}, {10, -23}, {9, -22},
                       {9, -21},  {7, -19},  {-3, -19}, {-5, -20}, {-6, -23}, {-6, -30}, {-5, -32}};
constexpr Pt faceBackShadow[] = {{-5, -30}, {-4, -30}, {-2, -27}, {0, -25}, {1, -22}, {0, -20}, {-4, -20}, {-5, -22}};
constexpr Pt forehead[] = {{2, -31}, {7, -31}, {8, -30}, {8, -26}, {1, -26}, {1, -30}};
constexpr Pt ear[] = {{-6, -27}, {-4, -27}, {-3, -26}, {-3, -23}, {-4, -22}, {-6, -22}, {-7, -23}, {-7, -26}};
constexpr Pt beardShape[] = {{-1, -22}, {8, -22}, {8, -21}, {6, -19}, {1, -19}, {-1, -21}};

// Front hair: for each style a dark mass (the hair's own edge) and a lighter cap.
constexpr Pt capMass[] = {{-4, -35}, {5, -35}, {7, -34}, {8, -32}, {8, -29}, {6, -30}, {3, -30},
                          {1, -29},  {0, -27}, {-2, -26}, {-4, -24}, {-6, -24}, {-6, -33}};
constexpr Pt capTop[] = {{-3, -34}, {4, -34}, {6, -33}, {6, -31}, {3, -31}, {0, -30}, {-2, -29}, {-4, -30}, {-4, -33}};

constexpr Pt curlsMass[] = {{-4, -35}, {4, -35},  {4, -34},  {7, -34},  {7, -32},  {8, -32},  {8, -29},
                            {4, -29},  {4, -28},  {0, -28},  {0, -27},  {-2, -27}, {-2, -25}, {-4, -25},
                            {-4, -24}, {-7, -24}, {-7, -31}, {-6, -31}, {-6, -33}, {-4, -33}};
constexpr Pt frontCurls[] = {{-5, -32}, {-2, -33}, {1, -33}, {4, -32}, {-4, -29}, {0, -30}, {4, -30}};

constexpr Pt longMass[] = {{-4, -35}, {5, -35},  {7, -34},  {8, -32},  {8, -29},  {5, -30},  {2, -30},
                           {0, -29},  {-2, -27}, {-4, -26}, {-4, -22}, {-5, -18}, {-9, -18}, {-9, -30},
                           {-7, -33}};
constexpr Pt longCap[] = {{-3, -34}, {4, -34}, {5, -33}, {5, -31}, {2, -31}, {0, -30}, {-2, -29},
                          {-5, -27}, {-5, -22}, {-6, -20}, {-7, -20}, {-7, -31}, {-5, -33}};

constexpr Pt bunMass[] = {{-7, -36}, {-3, -36}, {-1, -34}, {-1, -31}, {-3, -30}, {-7, -30}, {-9, -32}, {-9, -34}};
constexpr Pt tiedMass[] = {{-4, -35}, {5, -35}, {7, -34}, {8, -32}, {8, -30}, {5, -31},
                           {1, -30},  {-1, -28}, {-3, -25}, {-6, -25}, {-6, -33}};
constexpr Pt tiedCap[] = {{-3, -34}, {4, -34}, {5, -33}, {5, -32}, {0, -31}, {-4, -31}, {-4, -33}};

constexpr Pt cropMass[] = {{-4, -34}, {5, -34}, {7, -33}, {8, -31}, {8, -30}, {4, -30},
                           {0, -29},  {-2, -27}, {-4, -26}, {-6, -26}, {-6, -32}};
constexpr Pt cropCap[] = {{-3, -33}, {5, -33}, {6, -32}, {6, -31}, {2, -30}, {-4, -30}, {-4, -32}};

constexpr Pt wavyMass[] = {{-4, -35}, {5, -35},  {7, -34},  {8, -32},  {8, -29},  {5, -30},  {2, -30},
                           {0, -29},  {-2, -27}, {-4, -26}, {-4, -21}, {-5, -18}, {-8, -18}, {-9, -20},
                           {-8, -22}, {-10, -25}, {-9, -28}, {-10, -30}, {-8, -33}};
constexpr Pt wavyCap[] = {{-3, -34}, {4, -34}, {5, -33}, {5, -31}, {2, -31}, {0, -30}, {-2, -29}, {-5, -27},
                          {-5, -21}, {-6, -20}, {-7, -20}, {-7, -23}, {-8, -25}, {-7, -28}, {-8, -30}, {-6, -33}};

constexpr Pt recedingMass[] = {{-4, -34}, {-2, -33}, {-1, -30}, {1, -27}, {0, -25}, {-5, -25}, {-6, -27}, {-6, -32}};
constexpr Pt frontTuft[] = {{5, -33}, {7, -33}, {8, -31}, {8, -28}, {6, -29}, {4, -30}};

void frontHair(const Pixels& px, const IsoPersonArt::Appearance& look)
{
    switch (look.hairStyle) {
    case 0:
        px.poly(capMass, look.hairDark);
        px.poly(capTop, look.hairBase);
        px.rect(-2, -33, 4, 1, look.hairLight);
        px.rect(2, -32, 3, 1, look.hairLight);
        px.rect(7, -30, 1, 2, look.hairDark);
        break;
    case 1:
        px.poly(curlsMass, look.hairDark);
        for (const Pt& curl : frontCurls) {
            px.rect(curl.x, curl.y, 2, 2, look.hairBase);
            px.rect(curl.x, curl.y, 1, 1, look.hairLight);
        }
        break;
    case 2:
        px.poly(longMass, look.hairDark);
        px.poly(longCap, look.hairBase);
        px.rect(-4, -32, 2, 1, look.hairLight);
        px.rect(-6, -29, 1, 6, look.hairLight);
        break;
    case 3:
        px.poly(bunMass, look.hairDark);
        px.rect(-6, -35, 3, 3, look.hairBase);
        px.rect(-6, -35, 2, 1, look.hairLight);
        px.poly(tiedMass, look.hairDark);
        px.poly(tiedCap, look.hairBase);
        px.rect(-3, -32, 2, 1, look.hairLight);
        break;
    case 4:
        px.poly(cropMass, look.hairDark);
        px.poly(cropCap, look.hairBase);
        px.rect(-2, -32, 1, 1, look.hairLight);
        px.rect(1, -32, 1, 1, look.hairLight);
        px.rect(4, -31, 1, 1, look.hairLight);
        break;
    case 5:
        px.poly(wavyMass, look.hairDark);
        px.poly(wavyCap, look.hairBase);
        px.rect(-4, -32, 2, 1, look.hairLight);
        px.rect(-6, -29, 1, 3, look.hairLight);
        px.rect(-8, -24, 1, 3, look.hairLight);
        break;
    default:
        px.poly(recedingMass, look.hairDark);
        px.rect(-4, -31, 1, 5, look.hairBase);
        px.rect(-4, -31, 1, 2, look.hairLight);
        px.poly(frontTuft, look.hairBase);
        px.rect(6, -31, 1, 1, look.hairLight);
        break;
    }
}

void frontHead(const Pixels& px, const IsoPersonArt::Appearance& look, bool blink, bool sleeping)
{
    px.poly(frontHeadOutline, ink);
    px.poly(face, look.skinBase);

    px.poly(faceBackShadow, look.skinShadow);
    px.poly(forehead, look.skinLight);
    px.rect(2, -22, 3, 2, look.skinLight);
    px.rect(8, -25, 1, 2, look.skinShadow);
    px.rect(9, -24, 1, 1, look.skinLight);

    px.poly(ear, look.skinShadow);
    px.rect(-5, -25, 1, 2, look.skinLight);
    px.rect(-4, -24, 1, 1, look.skinBlush);
    px.rect(6, -22, 2, 1, look.skinBlush);

    frontHair(px, look);

    px.rect(0, -27, 2, 1, look.hairDark);
    px.rect(5, -27, 3, 1, look.hairDark);

    if (blink) {
        px.rect(0, -25, 2, 1, ink);
        px.rect(5, -25, 3, 1, ink);
        if (sleeping)
            px.rect(7, -26, 1, 1, ink);
    } else {
        px.rect(0, -26, 2, 2, 0xFFF1D8);
        px.rect(5, -26, 3, 2, 0xFFF1D8);
        px.rect(1, -26, 1, 2, 0x34333B);
        px.rect(7, -26, 1, 2, 0x34333B);
        px.rect(7, -26, 1, 1, 0x171F29);
    }

    if (look.glasses) {
        px.rect(-1, -27, 4, 1, ink);
        px.rect(4, -27, 5, 1, ink);
        px.rect(-1, -26, 1, 3, ink);
        px.rect(2, -26, 1, 3, ink);
        px.rect(4, -26, 1, 3, ink);
        px.rect(8, -26, 1, 3, ink);
        px.rect(-1, -23, 4, 1, ink);
        px.rect(4, -23, 5, 1, ink);
        px.rect(3, -26, 1, 1, ink);
        px.rect(-3, -26, 2, 1, ink);
        px.rect(5, -26, 1, 1, 0xC2D6D0);
    }

    if (look.beard) {
        px.poly(beardShape, look.hairDark);
        px.rect(2, -21, 3, 1, look.skinBlush);
        px.rect(2, -20, 2, 1, look.hairBase);
    } else if (sleeping) {
        px.rect(4, -21, 2, 1, look.skinShadow);
    } else {
        px.rect(3, -21, 3, 1, look.skinShadow);
        px.rect(4, -20, 2, 1, look.skinBlush);
    }

    if (look.earring) {
        px.rect(-5, -22, 1, 2, 0xE4C885);
        px.rect(-5, -22, 1, 1, 0xFFE7AA);
    }
}

constexpr Pt backHeadOutline[] = {{-3, -35}, {5, -35}, {8, -34}, {10, -32}, {10, -22}, {8, -19},
                                  {-3, -19}, {-6, -21}, {-7, -24}, {-7, -31}, {-5, -34}};
constexpr Pt backHairDark[] = {{-3, -34}, {5, -34}, {7, -33}, {8, -31}, {8, -23}, {6, -20},
                               {-3, -20}, {-5, -22}, {-6, -25}, {-6, -31}, {-5, -33}};
constexpr Pt backHairBase[] = {{-3, -33}, {4, -33}, {6, -31}, {6, -25}, {4, -23}, {-3, -23}, {-5, -26}, {-5, -31}};
constexpr Pt backCrown[] = {{-2, -32}, {4, -32}, {5, -31}, {4, -30}, {-3, -30}, {-3, -31}};
constexpr Pt cheekOutline[] = {{8, -30}, {10, -30}, {12, -27}, {12, -22}, {10, -20}, {6, -20}, {5, -21}, {5, -26}};
constexpr Pt cheekShadow[] = {{8, -29}, {10, -29}, {11, -27}, {11, -22}, {10, -21}, {6, -21}, {6, -26}};
constexpr Pt cheek[] = {{8, -27}, {10, -27}, {10, -22}, {7, -22}, {7, -26}};
constexpr Pt backEar[] = {{5, -27}, {7, -27}, {7, -22}, {5, -22}, {4, -23}, {4, -26}};
constexpr Pt backCurls[] = {{-5, -32}, {-2, -34}, {1, -34}, {4, -32}, {-5, -28}, {-2, -27}, {2, -28}, {5, -29}};
constexpr Pt backLongHair[] = {{-6, -27}, {3, -27}, {3, -22}, {5, -20}, {7, -19}, {7, -17}, {-7, -17}, {-7, -26}};
constexpr Pt backBunOutline[] = {{-4, -37}, {-1, -37}, {1, -35}, {1, -32}, {-1, -30}, {-4, -30}, {-6, -32}, {-6, -35}};
constexpr Pt backBun[] = {{-4, -36}, {-1, -36}, {0, -35}, {0, -32}, {-1, -31}, {-4, -31}, {-5, -32}, {-5, -35}};
constexpr Pt backWavyHair[] = {{-6, -27}, {1, -27}, {2, -24}, {1, -20}, {2, -16},
                               {0, -14},  {-5, -14}, {-7, -16}, {-6, -20}, {-7, -24}};
constexpr Pt bareCrownShadow[] = {{-2, -33}, {4, -33}, {6, -31}, {6, -27}, {4, -25}, {-2, -25}, {-3, -27}, {-3, -31}};
constexpr Pt bareCrown[] = {{-1, -32}, {3, -32}, {4, -31}, {4, -27}, {3, -26}, {-1, -26}, {-2, -27}, {-2, -31}};

void backHead(const Pixels& px, const IsoPersonArt::Appearance& look, bool blink)
{
    px.poly(backHeadOutline, ink);
    px.poly(backHairDark, look.hairDark);
    px.poly(backHairBase, look.hairBase);
    px.poly(backCrown, look.hairLight);
    px.rect(-4, -29, 1, 4, look.hairLight);

    px.poly(cheekOutline, ink);
    px.poly(cheekShadow, look.skinShadow);
    px.poly(cheek, look.skinBase);
    px.rect(10, -25, 1, 1, look.skinLight);

    px.rect(8, -28, 1, 1, look.hairDark);
    if (blink) {
        px.rect(8, -26, 2, 1, ink);
    } else {
        px.rect(8, -27, 2, 1, 0xFFEED5);
        px.rect(9, -27, 1, 1, ink);
    }
    px.rect(8, -22, 1, 1, look.beard ? look.hairDark : look.skinBlush);

    px.poly(backEar, look.skinShadow);
    px.rect(5, -25, 1, 2, look.skinBase);
    px.rect(5, -25, 1, 1, look.skinLight);

    if (look.glasses) {
        px.rect(6, -28, 4, 1, ink);
        px.rect(9, -27, 1, 2, ink);
        px.rect(8, -25, 2, 1, ink);
    }
    if (look.earring)
        px.rect(6, -23, 1, 2, 0xE4C885);

    switch (look.hairStyle) {
    case 1:
        for (const Pt& curl : backCurls) {
            px.rect(curl.x, curl.y, 2, 2, look.hairBase);
            px.rect(curl.x, curl.y, 1, 1, look.hairLight);
        }
        px.rect(-6, -31, 1, 3, look.hairDark);
        break;
    case 2:
        px.poly(backLongHair, look.hairDark);
        px.rect(-4, -23, 1, 4, look.hairLight);
        px.rect(0, -21, 1, 3, look.hairBase);
        break;
    case 3:
        px.poly(backBunOutline, ink);
        px.poly(backBun, look.hairBase);
        px.rect(-4, -35, 2, 1, look.hairLight);
        px.rect(-3, -31, 3, 1, 0xCFAE75);
        break;
    case 5:
        px.poly(backWavyHair, look.hairDark);
        px.rect(-4, -22, 2, 5, look.hairBase);
        px.rect(-4, -21, 1, 5, look.hairLight);
        break;
    case 6:
        px.poly(bareCrownShadow, look.skinShadow);
        px.poly(bareCrown, look.skinBase);
        px.rect(0, -31, 2, 1, look.skinLight);
        break;
    default:
        break;
    }
}

// ---- The whole person --------------------------------------------------------------------------

constexpr Pt shadowOuter[] = {{-9, 0}, {-4, -3}, {4, -3}, {10, 0}, {5, 3}, {-4, 3}};
constexpr Pt shadowInner[] = {{-6, 0}, {-2, -2}, {4, -1}, {7, 1}, {2, 2}, {-3, 2}};
constexpr quint32 shadowInk = 0x273339;

constexpr Pt longHairBehind[] = {{-7, -28}, {-2, -29}, {0, -18}, {-4, -13}, {-9, -16}, {-10, -22}};

// What a pose does with the legs, the body and the eyes at one moment.
struct PoseValues {
    bool seated = false;
    bool walking = false;
    int lift = 0; // art pixels, negative is up
    bool blink = false;
    bool sleeping = false;
    bool coffee = false;
};

PoseValues poseValues(IsoPersonPose pose, double t, quint32 seed, int frame)
{
    // The body rises a pixel for 1.3 s of every 6 s, and the eyes close for the last quarter
    // second of every 5.6 s, each shifted per agent so that a room does not breathe in step.
    const int breath = t > 0 && std::fmod(t + seed % 11, 6.0) > 4.7 ? -1 : 0;
    const bool blink = t > 0 && std::fmod(t + seed % 19, 5.6) > 5.35;

    PoseValues values;
    values.blink = blink;
    values.lift = breath;
    switch (pose) {
    case IsoPersonPose::idle:
        // A sip of 3.5 s every 13 s, for one agent in four.
        values.coffee = t > 0 && seed % 4 == 0 && std::fmod(t + seed % 13, 13.0) > 9.5;
        break;
    case IsoPersonPose::walking:
        values.walking = true;
        values.lift = frame % 2 == 1 ? -1 : 0;
        break;
    case IsoPersonPose::seated:
    case IsoPersonPose::typing:
        values.seated = true;
        values.lift = 1;
        break;
    case IsoPersonPose::sleeping:
        values.seated = true;
        values.lift = 1;
        values.blink = true;
        values.sleeping = true;
        break;
    case IsoPersonPose::coffee:
        values.coffee = true;
        break;
    case IsoPersonPose::reading:
    case IsoPersonPose::stretching:
    case IsoPersonPose::waving:
        break;
    }
    return values;
}

} // namespace

quint32 IsoPersonArt::seed(const Desk& desk)
{
    quint32 hash = 0x811C9DC5u;
    const QByteArray text = desk.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    for (const char byte : text) {
        hash ^= quint32(quint8(byte));
        hash *= 0x01000193u;
    }
    return hash;
}

IsoPersonArt::Appearance IsoPersonArt::appearance(const Desk& desk)
{
    Appearance look;
    const quint32 s = seed(desk);
    look.seed = s;
    look.isCoordinator = desk.isCoordinator();

    const Skin& skin = skins[(s >> 4) % 6];
    look.skinBase = skin.base;
    look.skinLight = skin.light;
    look.skinShadow = skin.shadow;
    look.skinBlush = skin.blush;

    const Hair& hair = hairs[(s >> 9) % 7];
    look.hairBase = hair.base;
    look.hairLight = hair.light;
    look.hairDark = hair.dark;

    const Clothes& top = look.isCoordinator ? coordinatorClothes : clothes[(s >> 13) % 8];
    look.clothesBase = top.base;
    look.clothesLight = top.light;
    look.clothesShadow = top.shadow;
    look.clothesAccent = top.accent;

    const bool even = s % 2 == 0;
    look.trousersBase = even ? 0x46505C : 0x514E51;
    look.trousersLight = even ? 0x667381 : 0x747071;

    look.hairStyle = int((s >> 17) % 7);
    look.outfit = look.isCoordinator ? 0 : int((s >> 21) % 4);
    look.glasses = ((s >> 25) & 3) == 0;
    look.beard = look.hairStyle != 2 && look.hairStyle != 5 && ((s >> 27) & 3) == 0;
    look.earring = !look.beard && (s >> 29) % 3 == 1;
    return look;
}

void IsoPersonArt::draw(QPainter& painter, QPointF at, const Desk& desk, IsoPersonPose pose,
                        IsoPersonDirection direction, double phase, qreal scale)
{
    if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(at.x()) || !std::isfinite(at.y()))
        return;
    const Appearance look = appearance(desk);
    const double t = std::isfinite(phase) && phase >= 0 ? phase : 0;
    // Six frames a second in a cycle of four; the typing taps run at their own pace per agent.
    const int frame = int(std::fmod(t * 6, 4.0));
    const int tap = int(std::fmod(t * 5 + look.seed % 7, 4.0));
    const PoseValues values = poseValues(pose, t, look.seed, frame);

    painter.save();
    painter.translate(at);
    painter.scale(2 * scale, 2 * scale);
    // Smoothed edges: in lists an art pixel is often smaller than a device pixel, and a
    // smoothed figure keeps its eyes and outlines there where a hard-edged one drops them. At
    // whole device pixels per art pixel the square parts come out sharp all the same.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    // The shadow lies on the floor: it is neither mirrored nor lifted.
    const Pixels floor(painter, 0, 0);
    floor.poly(shadowOuter, shadowInk, 0.14);
    floor.poly(shadowInner, shadowInk, 0.13);

    if (direction == IsoPersonDirection::frontLeft || direction == IsoPersonDirection::backLeft)
        painter.scale(-1, 1);
    const bool back = direction == IsoPersonDirection::backLeft || direction == IsoPersonDirection::backRight;

    const Pixels base(painter, 0, 0);
    const Pixels body = base.shifted(0, values.lift);
    legs(base, look, values.seated, values.walking, frame, back);

    if (look.hairStyle == 2 || look.hairStyle == 5) {
        body.poly(longHairBehind, look.hairDark);
        body.rect(-8, -24, 2, 9, look.hairBase);
        body.rect(-7, -21, 1, 7, look.hairLight);
    }

    farArm(body, look, pose, frame, tap, back);
    torso(body, look, back, values.sleeping);

    body.poly(neckShadow, look.skinShadow);
    body.rect(0, -21, 3, 4, look.skinBase);

    const int drop = values.sleeping ? 2 : 0;
    if (back)
        backHead(base.shifted(values.sleeping ? 1 : 0, values.lift + drop), look, values.blink);
    else
        frontHead(base.shifted(drop, values.lift + drop), look, values.blink, values.sleeping);

    nearArm(body, look, pose, frame, tap, back, values.coffee);
    painter.restore();
}

} // namespace lnh
