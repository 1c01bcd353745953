#include "viewblocks/kit/OfficeButtons.h"

#include "platform/MotionPreference.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The widget drawn on `background`, black unless said otherwise.
QImage rendered(QWidget& widget, const QColor& background = Qt::black)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `colour` at `alpha` over black.
QColor overBlack(const QColor& colour, qreal alpha)
{
    return QColor::fromRgbF(float(colour.redF() * alpha), float(colour.greenF() * alpha), float(colour.blueF() * alpha));
}

void expectNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

TEST(OfficeNavigationButton, TheSelectedRowHasItsMarkerAndAccentBackground)
{
    OfficeRailButton row(u"tray"_s, u"Inbox"_s);
    row.resize(230, 36);
    const int middle = 18;

    QImage image = rendered(row);
    expectNear(image.pixelColor(2, middle), Qt::black, "no marker while not selected");
    expectNear(image.pixelColor(120, 3), Qt::black, "no background while not selected");

    row.setSelected(true);
    image = rendered(row);
    expectNear(image.pixelColor(2, middle), OfficeColors::mint(), "the marker on the leading edge");
    expectNear(image.pixelColor(2, middle - 10), overBlack(OfficeColors::mint(), 0.1), "the marker is 17 tall");
    expectNear(image.pixelColor(120, 3), overBlack(OfficeColors::mint(), 0.1), "the accent background");

    // Pressing dims the whole row, also a disabled one.
    row.setEnabled(false);
    row.setDown(true);
    image = rendered(row);
    // The marker at 0.72 over the background at 0.72.
    expectNear(image.pixelColor(2, middle), overBlack(OfficeColors::mint(), 0.72 + 0.28 * 0.1 * 0.72), "a pressed row at 0.72");
}

TEST(OfficeNavigationButton, TheRowLabelFollowsSelectionAndState)
{
    OfficeRailButton row(u"tray"_s, u"Inbox"_s);
    EXPECT_EQ(row.accessibleName(), u"Inbox"_s);
    EXPECT_EQ(row.foreground().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(row.foreground().alphaF(), 0.78, 0.01);
    EXPECT_EQ(row.labelFont().weight(), QFont::Medium);
    EXPECT_GE(row.sizeHint().height(), 36);

    row.setSelected(true);
    EXPECT_EQ(row.foreground(), OfficeColors::mint());
    EXPECT_EQ(row.labelFont().weight(), QFont::DemiBold);

    row.setEnabled(false);
    EXPECT_EQ(row.foreground().rgb(), OfficeColors::muted().rgb());
    EXPECT_LT(row.foreground().alphaF(), 0.5) << "a disabled row is dimmed, selected or not";

    const int shortWidth = row.sizeHint().width();
    row.setTitle(u"Inbox · 12"_s);
    EXPECT_GT(row.sizeHint().width(), shortWidth);
    EXPECT_EQ(row.accessibleName(), u"Inbox · 12"_s);
    EXPECT_LT(row.minimumSizeHint().width(), shortWidth) << "a long title is elided, not widening the column";
}

TEST(OfficeQuietButton, ASymbolAndAColourOfTheCallers)
{
    OfficeQuietButton button(u"Pause"_s);
    const QSize plain = button.sizeHint();
    button.setSymbol(u"pause"_s);
    EXPECT_GT(button.sizeHint().width(), plain.width());
    EXPECT_EQ(button.sizeHint().height(), plain.height());

    EXPECT_EQ(button.foreground(), QColor(228, 226, 220));
    button.setForeground(OfficeColors::orange());
    EXPECT_EQ(button.foreground(), OfficeColors::orange());
    button.setEnabled(false);
    EXPECT_EQ(button.foreground().rgb(), OfficeColors::muted().rgb()) << "disabled looks the same for every caller";
    button.setEnabled(true);
    button.setForeground(QColor());
    EXPECT_EQ(button.foreground(), QColor(228, 226, 220));
}

TEST(OfficeSymbolButton, InARowItTakesItsBoxAndAllOfItClicks)
{
    struct Case {
        qreal points;
        QSize box;
    };
    // A symbol smaller than its box, as on a card's header, and one exactly its box, as beside a search.
    for (const Case c : {Case{13, QSize(26, 26)}, Case{16, QSize(16, 16)}}) {
        QWidget row;
        row.resize(300, 60);
        auto* layout = new QHBoxLayout(&row);
        auto* button = new OfficeSymbolButton(u"xmark"_s, c.points, c.box, &row);
        layout->addWidget(button);
        layout->addStretch(1);
        layout->activate();
        EXPECT_EQ(button->size(), c.box) << "neither stretched nor squeezed by the row";

        QSignalSpy clicked(button, &QAbstractButton::clicked);
        for (const QPoint corner : {QPoint(0, 0), QPoint(c.box.width() - 1, c.box.height() - 1)})
            QTest::mouseClick(button, Qt::LeftButton, {}, corner);
        EXPECT_EQ(clicked.size(), 2) << "the corners of the box are part of the button, not only the symbol";
    }
}

// ---- The primary and quiet surface ---------------------------------------------------------------

void hover(QWidget& widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &enter);
}

void unhover(QWidget& widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// The shared motion preference as a test sets it, restored afterwards.
class ButtonMotion : public ::testing::Test {
protected:
    void SetUp() override { MotionPreference::shared().setReduceMotion(false); }
    void TearDown() override { MotionPreference::shared().setReduceMotion(false); }
};

std::unique_ptr<OfficeButtonSurface> makeButton(bool primary, bool compact = false)
{
    if (primary)
        return std::make_unique<OfficePrimaryButton>(u"Save"_s);
    return std::make_unique<OfficeQuietButton>(u"Save"_s, compact);
}

TEST_F(ButtonMotion, ADisabledPrimaryButtonLooksExactlyLikeADisabledQuietOne)
{
    // Hover and press jump at once here, so a look that followed them would show.
    MotionPreference::shared().setReduceMotion(true);
    const std::unique_ptr<OfficeButtonSurface> primary = makeButton(true);
    const std::unique_ptr<OfficeButtonSurface> quiet = makeButton(false);
    const QSize size = primary->sizeHint().expandedTo(quiet->sizeHint());
    for (OfficeButtonSurface* button : {primary.get(), quiet.get()}) {
        button->resize(size);
        button->setEnabled(false);
    }

    const struct {
        const char* state;
        void (*apply)(OfficeButtonSurface&) = nullptr;
    } states[] = {
        {"at rest", [](OfficeButtonSurface&) {}},
        {"hovered", [](OfficeButtonSurface& button) { hover(button); }},
        {"pressed", [](OfficeButtonSurface& button) { button.setDown(true); }},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        state.apply(*primary);
        state.apply(*quiet);
        const QImage primaryImage = rendered(*primary, Qt::white);
        EXPECT_EQ(primaryImage, rendered(*quiet, Qt::white));
        // The grey body, not dimmed by a press, and no shadow under it.
        expectNear(primaryImage.pixelColor(size.width() / 2, 4), QColor(41, 41, 42), "the grey body");
        expectNear(primaryImage.pixelColor(size.width() / 2, size.height() - 1), Qt::white, "no shadow");
    }
    EXPECT_EQ(primary->foreground().rgb(), OfficeColors::muted().rgb());
    EXPECT_NEAR(primary->foreground().alphaF(), 0.48, 0.01);
}

TEST_F(ButtonMotion, ACompactQuietButtonIsThirtyTallButHitsWithTheRegularRadius)
{
    OfficeQuietButton button(u"Retry"_s, true);
    button.resize(button.sizeHint());
    const int middle = button.width() / 2;
    // On white the body is dark and the shadow below it a faint grey.
    const QImage image = rendered(button, Qt::white);
    EXPECT_LT(image.pixelColor(middle, 0).red(), 80) << "the body starts at the top";
    EXPECT_LT(image.pixelColor(middle, 29).red(), 80) << "the body ends at row 29";
    EXPECT_GT(image.pixelColor(middle, 30).red(), 180) << "only the shadow lies below";

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Inside a radius-7 corner but outside a radius-9 one.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 3));
    EXPECT_EQ(clicked.count(), 0) << "the corner is rounded by 9";
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 15));
    EXPECT_EQ(clicked.count(), 1) << "the straight edge is clickable";
}

TEST_F(ButtonMotion, WithLessMotionHoverAndPressApplyAtOnce)
{
    MotionPreference::shared().setReduceMotion(true);
    for (const bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary" : "quiet");
        const std::unique_ptr<OfficeButtonSurface> button = makeButton(primary);
        button->resize(button->sizeHint());

        hover(*button);
        EXPECT_EQ(button->hoverProgress(), 1.0);
        EXPECT_NE(button->hoverAnimation()->state(), QAbstractAnimation::Running);
        if (!primary)
            expectNear(rendered(*button).pixelColor(button->width() / 2, 4), QColor(53, 53, 51),
                       "hovered grey at once");

        QTest::mousePress(button.get(), Qt::LeftButton, {}, QPoint(20, 15));
        EXPECT_EQ(button->pressProgress(), 1.0);
        EXPECT_NE(button->pressAnimation()->state(), QAbstractAnimation::Running);
        QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(20, 15));
        EXPECT_EQ(button->pressProgress(), 0.0);

        unhover(*button);
        EXPECT_EQ(button->hoverProgress(), 0.0);
    }
}

TEST_F(ButtonMotion, HoverAndPressEaseOutOverTheirOwnDurations)
{
    OfficeQuietButton button(u"Save"_s);
    button.resize(button.sizeHint());
    const int middle = button.width() / 2;
    const QEasingCurve easeOut(QEasingCurve::OutCubic);

    hover(button);
    QVariantAnimation* hovering = button.hoverAnimation();
    ASSERT_EQ(hovering->state(), QAbstractAnimation::Running);
    EXPECT_EQ(hovering->duration(), 130);
    EXPECT_EQ(hovering->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(hovering->endValue().toReal(), 1.0);
    EXPECT_EQ(button.hoverProgress(), 0.0) << "nothing has moved yet";

    hovering->setCurrentTime(65);
    const qreal half = easeOut.valueForProgress(0.5);
    EXPECT_NEAR(button.hoverProgress(), half, 1e-6);
    // The fill lies that far between the resting and the hovered grey.
    const QColor between(qRound(41 + 12 * half), qRound(41 + 12 * half), qRound(42 + 9 * half));
    expectNear(rendered(button).pixelColor(middle, 4), between, "the fill half way");

    // Leaving half way turns back from where the look is.
    unhover(button);
    ASSERT_EQ(hovering->state(), QAbstractAnimation::Running);
    EXPECT_NEAR(hovering->startValue().toReal(), half, 1e-6);
    EXPECT_EQ(hovering->endValue().toReal(), 0.0);
    hovering->setCurrentTime(130);
    EXPECT_EQ(button.hoverProgress(), 0.0);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 15));
    QVariantAnimation* pressing = button.pressAnimation();
    ASSERT_EQ(pressing->state(), QAbstractAnimation::Running);
    EXPECT_EQ(pressing->duration(), 80);
    EXPECT_EQ(pressing->easingCurve().type(), QEasingCurve::OutCubic);
    pressing->setCurrentTime(80);
    EXPECT_EQ(button.pressProgress(), 1.0);
    // Pressed: the whole button at 0.82, so the grey body is dimmed over black.
    expectNear(rendered(button).pixelColor(middle, 4), overBlack(QColor(41, 41, 42), 0.82), "pressed at 0.82");

    // Less motion asked for while a change runs ends it at once.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 15));
    ASSERT_EQ(pressing->state(), QAbstractAnimation::Running);
    MotionPreference::shared().setReduceMotion(true);
    EXPECT_EQ(button.pressProgress(), 0.0);
}

} // namespace
} // namespace lnh
