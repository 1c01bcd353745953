#include "viewblocks/kit/TextLabel.h"

#include "viewblocks/kit/OfficeFonts.h"

#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

QColor textColourOf(const QWidget& widget)
{
    return widget.palette().color(QPalette::WindowText);
}

TEST(TextLabel, WithoutAColourALabelFollowsTheTextColourAroundIt)
{
    // A view that colours its labels itself (a dark card, a theme switch) sets the colour on the
    // parent; a label that took a colour of its own would stay behind.
    QWidget card;
    QPalette dark = card.palette();
    dark.setColor(QPalette::WindowText, QColor(232, 230, 224));
    card.setPalette(dark);
    QLabel* inherited = kit::textLabel(u"inherited"_s, u"Apply to"_s, OfficeFonts::system(13), QColor(), &card);
    QLabel* own = kit::textLabel(u"own"_s, u"Saved"_s, OfficeFonts::system(10), Qt::green, &card);
    EXPECT_EQ(textColourOf(*inherited), QColor(232, 230, 224));
    EXPECT_EQ(textColourOf(*own), QColor(Qt::green));

    dark.setColor(QPalette::WindowText, Qt::red);
    card.setPalette(dark);
    EXPECT_EQ(textColourOf(*inherited), QColor(Qt::red));
    EXPECT_EQ(textColourOf(*own), QColor(Qt::green));
}

TEST(TextLabel, TextThatLooksLikeMarkupShowsAsWritten)
{
    // Names and messages come from agents and the owner.
    std::unique_ptr<QLabel> label(
        kit::textLabel(u"name"_s, u"<b>R&D</b>"_s, OfficeFonts::system(12), Qt::white, nullptr, true));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), u"<b>R&D</b>"_s);
}


TEST(TextLabel, WrappedLinesCanKeepTheTextsLineBreaks)
{
    // Wide enough that only the breaks end a line.
    struct Case {
        const char* name;
        QString text;
        int lines;
        QStringList shown;
    };
    const Case cases[] = {
        {"each break starts a line", u"First\nSecond\nThird"_s, 5, {u"First"_s, u"Second"_s, u"Third"_s}},
        {"the last line takes the rest with spaces", u"First\nSecond\nThird"_s, 2, {u"First"_s, u"Second Third"_s}},
        {"a break at the end adds nothing", u"Only\n"_s, 1, {u"Only"_s}},
    };
    const QFont font = OfficeFonts::system(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kit::wrappedLines(c.text, font, 1000, c.lines, kit::LineBreaks::kept), c.shown);
    }
}

TEST(TextLabel, WrappedLinesCutTheLastLineWithAnEllipsis)
{
    const QFont font = OfficeFonts::system(12);
    const QString text = u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda"_s;
    const qreal width = QFontMetricsF(font).horizontalAdvance(u"alpha beta gamma"_s) + 2;
    for (const kit::LineBreaks breaks : {kit::LineBreaks::asWritten, kit::LineBreaks::kept}) {
        const QStringList shown = kit::wrappedLines(text, font, width, 2, breaks);
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown.first(), u"alpha beta gamma"_s);
        EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.last().toStdString();
    }
}

} // namespace
} // namespace lnh
