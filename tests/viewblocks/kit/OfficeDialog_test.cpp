#include "viewblocks/kit/OfficeDialog.h"

#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Puts the standard theme back whatever a test switched to.
struct ThemeGuard {
    ~ThemeGuard() { OfficeAppearance::shared().setTheme(InterfaceTheme::voq); }
};

TEST(OfficeDialogHeading, TheTileIsAlwaysSquareAndLevelWithTheTitle)
{
    for (const QString& symbol : {u"rectangle.split.3x1"_s, u"person.badge.plus"_s, u"building.2"_s}) {
        OfficeDialogHeading heading(u"New office"_s,
                                    u"Offices keep their own agents, tasks and projects. Name it after the work it does, "
                                    "so that tasks reach the right team without a second thought."_s,
                                    symbol);
        heading.resize(360, std::max(heading.heightForWidth(360), 100));
        heading.show();
        test::settle();
        const QWidget* tile = heading.findChild<QWidget*>(u"symbolTile"_s);
        const QWidget* title = heading.findChild<QLabel*>(u"title"_s);
        const QWidget* subtitle = heading.findChild<QWidget*>(u"subtitle"_s);
        ASSERT_TRUE(tile && title && subtitle);
        EXPECT_EQ(tile->size(), QSize(46, 46)) << symbol.toStdString();
        EXPECT_EQ(tile->y(), title->y()) << symbol.toStdString();
        EXPECT_EQ(title->x() - tile->geometry().right() - 1, 14);
        EXPECT_EQ(subtitle->y() - title->geometry().bottom() - 1, 7);
        EXPECT_GT(subtitle->height(), 2 * subtitle->fontMetrics().height()) << "the long subtitle wraps";
    }
}

TEST(OfficeDialogHeading, SubtitleLinesHaveThreeMorePointsBetweenThem)
{
    OfficeDialogHeading heading(u"Title"_s, u"one\ntwo\nthree"_s, u"sparkle"_s);
    OfficeDialogHeading single(u"Title"_s, u"one"_s, u"sparkle"_s);
    const QWidget* three = heading.findChild<QWidget*>(u"subtitle"_s);
    const QWidget* one = single.findChild<QWidget*>(u"subtitle"_s);
    ASSERT_TRUE(three && one);
    EXPECT_TRUE(three->hasHeightForWidth());
    EXPECT_NEAR(three->heightForWidth(300) - 3 * one->heightForWidth(300), 2 * 3, 1);

    const QFont font = three->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), OfficeFonts::pointSize(11));

    // Narrower, a long subtitle takes more lines.
    OfficeDialogHeading wrapped(u"Title"_s, QString(40, u'w').replace(u"w"_s, u"word "_s), u"sparkle"_s);
    const QWidget* wrapping = wrapped.findChild<QWidget*>(u"subtitle"_s);
    EXPECT_GT(wrapping->heightForWidth(150), wrapping->heightForWidth(1200));
}

TEST(OfficeDialogHeading, TheTitleIsLargeAndTight)
{
    OfficeDialogHeading heading(u"New task"_s, u"Give an agent an assignment."_s, u"plus"_s);
    const QFont font = heading.findChild<QLabel*>(u"title"_s)->font();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), OfficeFonts::pointSize(25));
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), -0.5);
}

TEST(OfficeDialogHeading, AThemeSwitchRecoloursTheTile)
{
    ThemeGuard guard;
    OfficeDialogHeading heading(u"New agent"_s, u"Hire an agent."_s, u"person.badge.plus"_s);
    heading.resize(360, 80);
    heading.show();
    test::settle();
    for (const InterfaceTheme theme : {InterfaceTheme::voq, InterfaceTheme::classicGold}) {
        OfficeAppearance::shared().setTheme(theme);
        // A corner of the tile, away from the symbol: the accent at 0.08 over black.
        const QColor tile = rendered(heading).pixelColor(6, 23);
        const QColor mint = OfficeColors::mint();
        EXPECT_NEAR(tile.red(), mint.red() * 0.08, 2) << int(theme);
        EXPECT_NEAR(tile.green(), mint.green() * 0.08, 2) << int(theme);
        EXPECT_NEAR(tile.blue(), mint.blue() * 0.08, 2) << int(theme);
    }
}

TEST(OfficeDialogField, TheCaptionStandsNinePointsAboveAnyInput)
{
    for (QWidget* input : std::initializer_list<QWidget*>{new QLineEdit, new QPushButton(u"Choose"_s)}) {
        const QPalette own = input->palette();
        OfficeDialogField field(u"Agent"_s, input);
        field.resize(300, field.sizeHint().height());
        field.show();
        test::settle();
        const QLabel* caption = field.findChild<QLabel*>(u"caption"_s);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), u"Agent"_s);
        EXPECT_DOUBLE_EQ(caption->font().pointSizeF(), OfficeFonts::pointSize(11));
        EXPECT_EQ(caption->font().weight(), QFont::Medium);
        const QColor text = caption->palette().color(QPalette::WindowText);
        EXPECT_EQ(text.rgb(), QColor(Qt::white).rgb());
        EXPECT_NEAR(text.alphaF(), 0.8, 0.01);

        EXPECT_EQ(field.content(), input);
        EXPECT_EQ(input->parentWidget(), &field);
        EXPECT_EQ(input->y() - caption->geometry().bottom() - 1, 9);
        EXPECT_EQ(input->palette().color(QPalette::WindowText), own.color(QPalette::WindowText)) << "the input keeps its look";
    }
}

} // namespace
} // namespace lnh
