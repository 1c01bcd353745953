#include "viewblocks/kit/OfficeFieldSurface.h"

#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// `over` at `alpha` painted on `under`.
QColor over(const QColor& under, const QColor& over, qreal alpha)
{
    const auto mix = [alpha](int below, int above) { return qRound(below * (1 - alpha) + above * alpha); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

void expectNear(const QColor& actual, const QColor& expected, const char* what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 3) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 3) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 3) << what;
}

// A window with the field under test and a button that can hold the focus instead.
class FieldSurfaceTest : public ::testing::Test {
protected:
    FieldSurfaceTest()
    {
        auto* column = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        column->addWidget(other);
        edit = new QLineEdit;
        edit->setPlaceholderText(u"Task title"_s);
        surface = new OfficeFieldSurface(edit, &window);
        column->addWidget(surface);
        window.resize(320, 120);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        other->setFocus();
        QApplication::processEvents();
    }

    // The surface drawn on black.
    QImage drawn()
    {
        QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        surface->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // A point of the padding left of the text, inside the body.
    QPoint padding() const { return QPoint(OfficeFieldSurface::haloMargin + 5, surface->height() / 2); }

    QWidget window;
    QLineEdit* other = nullptr;
    QLineEdit* edit = nullptr;
    OfficeFieldSurface* surface = nullptr;
};

TEST_F(FieldSurfaceTest, AClickOnThePaddingFocusesAnEnabledFieldOnly)
{
    ASSERT_FALSE(edit->hasFocus());
    ASSERT_GE(surface->bodyRect().height(), 38);

    surface->setEnabled(false);
    QTest::mouseClick(surface, Qt::LeftButton, {}, padding());
    QApplication::processEvents();
    EXPECT_FALSE(edit->hasFocus()) << "a disabled field stays unfocused";
    EXPECT_FALSE(surface->isActive());

    surface->setEnabled(true);
    QTest::mouseClick(surface, Qt::LeftButton, {}, padding());
    QApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(surface->isActive());

    other->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(surface->isActive()) << "the look follows the focus away";
}

TEST_F(FieldSurfaceTest, TheLookFollowsFocusHoverAndForcedFocus)
{
    const QColor restFill(32, 32, 33);
    const QColor activeFill(36, 36, 34);
    const QColor mint = OfficeColors::mint();
    const int middle = surface->height() / 2;
    const int left = OfficeFieldSurface::haloMargin; // the body's first column, its border

    // At rest: grey body, a faint white border, no halo.
    QImage image = drawn();
    expectNear(image.pixelColor(left + 4, middle), restFill, "the resting fill");
    expectNear(image.pixelColor(left, middle), over(restFill, Qt::white, 0.085), "the resting border");
    expectNear(image.pixelColor(0, middle), Qt::black, "no halo at rest");

    // Under the pointer the border brightens.
    QEnterEvent enter(padding(), padding(), surface->mapToGlobal(padding()));
    QApplication::sendEvent(surface, &enter);
    ASSERT_TRUE(surface->hovered());
    expectNear(drawn().pixelColor(left, middle), over(restFill, Qt::white, 0.16), "the hovered border");

    // Forced from outside while another field holds the keyboard focus: the accent border with
    // the halo over it, and the halo outside the body.
    ASSERT_TRUE(other->hasFocus());
    surface->setForcedFocus(true);
    image = drawn();
    expectNear(image.pixelColor(left + 4, middle), activeFill, "the active fill");
    expectNear(image.pixelColor(left, middle), over(over(activeFill, mint, 0.78), mint, 0.1), "the accent border");
    expectNear(image.pixelColor(0, middle), over(Qt::black, mint, 0.1), "the halo beyond the body");

    surface->setForcedFocus(false);
    expectNear(drawn().pixelColor(0, middle), Qt::black, "no halo once no longer forced");
}

TEST_F(FieldSurfaceTest, ADisabledFieldIsDimmedWithMutedText)
{
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(232, 230, 224));
    EXPECT_EQ(edit->font().pointSizeF(), OfficeFonts::pointSize(13));
    surface->setEnabled(false);
    EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text), OfficeColors::muted());
    // The whole field at 0.55: its body over black.
    expectNear(drawn().pixelColor(OfficeFieldSurface::haloMargin + 4, surface->height() / 2),
               over(Qt::black, QColor(32, 32, 33), 0.55), "the dimmed body");
    surface->setEnabled(true);
    expectNear(drawn().pixelColor(OfficeFieldSurface::haloMargin + 4, surface->height() / 2), QColor(32, 32, 33),
               "full strength again");
}

TEST(FieldSurfaceComposer, AComposerFieldKeepsItsOwnFontAndColours)
{
    auto* field = new MessageComposerField;
    field->setFontSize(14);
    field->setTextColor(Qt::white);
    const QFont font = field->font();
    OfficeFieldSurface surface(field);
    EXPECT_EQ(field->font(), font);
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(surface.content(), field);
    EXPECT_EQ(field->parentWidget(), &surface);
}

} // namespace
} // namespace lnh
