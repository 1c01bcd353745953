#include "ui/kit/TextLabel.h"

#include "ui/kit/OfficeFonts.h"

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
    QLabel* inherited = panels::textLabel(u"inherited"_s, u"Apply to"_s, OfficeFonts::system(13), QColor(), &card);
    QLabel* own = panels::textLabel(u"own"_s, u"Saved"_s, OfficeFonts::system(10), Qt::green, &card);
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
        panels::textLabel(u"name"_s, u"<b>R&D</b>"_s, OfficeFonts::system(12), Qt::white, nullptr, true));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), u"<b>R&D</b>"_s);
}

} // namespace
} // namespace lnh
