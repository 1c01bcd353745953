#include "extensions/views/ExtensionControls.h"

#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(ExtensionLooks, EveryKindAndStatusHasItsSymbolLabelAndColour)
{
    const QList<std::tuple<ManagedExtensionKind, QString, QString>> kinds = {
        {ManagedExtensionKind::skill, u"book.closed"_s, u"Skill"_s},
        {ManagedExtensionKind::mcp, u"puzzlepiece.extension"_s, u"MCP server"_s},
        {ManagedExtensionKind::rest, u"link"_s, u"API connection"_s}};
    for (const auto& [kind, symbol, label] : kinds) {
        EXPECT_EQ(extensionKindSymbol(kind), symbol);
        EXPECT_EQ(extensionKindLabel(kind), label);
    }
    const QList<std::tuple<ExtensionStatus, QString, QColor>> statuses = {
        {ExtensionStatus::installing, u"Installing"_s, OfficeColors::muted()},
        {ExtensionStatus::approvalRequired, u"Approval needed"_s, OfficeColors::mint()},
        {ExtensionStatus::configurationRequired, u"Setup required"_s, OfficeColors::mint()},
        {ExtensionStatus::installed, u"Installed \u00b7 not tested"_s, OfficeColors::muted()},
        {ExtensionStatus::ready, u"Ready"_s, OfficeColors::green()},
        {ExtensionStatus::failed, u"Check failed"_s, OfficeColors::orange()},
        {ExtensionStatus::disabled, u"Disabled"_s, OfficeColors::muted()}};
    for (const auto& [status, label, colour] : statuses) {
        EXPECT_EQ(extensionStatusLabel(status), label);
        EXPECT_EQ(extensionStatusColour(status), colour) << label.toStdString();
    }
}

TEST(ExtensionMessage, ErrorAndInformationDifferOnlyInSymbolAndColour)
{
    ExtensionMessage information(u"The catalogue lists verified servers."_s, false);
    ExtensionMessage problem(u"The catalogue lists verified servers."_s, true);
    EXPECT_EQ(information.symbol(), u"info.circle"_s);
    EXPECT_EQ(problem.symbol(), u"exclamationmark.circle"_s);
    EXPECT_EQ(information.colour(), OfficeColors::muted());
    EXPECT_EQ(problem.colour(), OfficeColors::orange());
    EXPECT_EQ(information.message(), problem.message());
    EXPECT_EQ(information.layout()->contentsMargins(), problem.layout()->contentsMargins());
    EXPECT_EQ(information.layout()->contentsMargins(), QMargins(11, 11, 11, 11));

    information.setMessage(u"Removal failed."_s, true);
    EXPECT_TRUE(information.isError());
    EXPECT_EQ(information.colour(), OfficeColors::orange());
    EXPECT_EQ(information.findChild<SpacedLabel*>()->colour(), OfficeColors::orange());
}

TEST(ExtensionFact, ALongValueWrapsOverSeveralLinesInsteadOfBeingCut)
{
    const QString command = u"npx -y @modelcontextprotocol/server-filesystem /home/owner/Documents/Projects "
                            u"/home/owner/Documents/Notes --read-only --verbose"_s;
    ExtensionFact fact(u"Command"_s, command);
    fact.resize(220, fact.heightForWidth(220));
    fact.show();
    QLabel* value = fact.valueLabel();
    EXPECT_EQ(fact.value(), command);
    EXPECT_TRUE(value->wordWrap());
    EXPECT_TRUE(value->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_GT(value->heightForWidth(220), 2 * value->fontMetrics().height()) << "three lines or more";
    EXPECT_LE(fact.minimumSizeHint().width(), 220) << "the value does not widen the pane";
}

TEST(ExtensionBadge, ALongTextWrapsOntoASecondLineAndIsCutAfterIt)
{
    ExtensionBadge badge(u"Approval needed before any agent may use this very long named extension server"_s,
                         OfficeColors::mint());
    SpacedLabel* text = badge.label();
    const int oneLine = text->heightForWidth(10000);
    const int narrow = text->heightForWidth(80);
    EXPECT_GT(narrow, oneLine);
    EXPECT_LT(narrow, 3 * oneLine) << "never more than two lines";
    EXPECT_EQ(badge.colour(), OfficeColors::mint());
    EXPECT_EQ(badge.layout()->contentsMargins(), QMargins(7, 4, 7, 4));
}

TEST(ExtensionEmpty, ALongDetailWrapsIntoCentredLinesAtMost400Wide)
{
    ExtensionEmpty empty(u"puzzlepiece.extension"_s, u"No managed skills or MCP servers yet"_s,
                         QString(u"Add a skill or server from a source address or the catalogue. "_s).repeated(4));
    EXPECT_EQ(empty.title(), u"No managed skills or MCP servers yet"_s);
    QLabel* detail = empty.detailLabel();
    EXPECT_TRUE(detail->wordWrap());
    EXPECT_EQ(detail->maximumWidth(), 400);
    EXPECT_TRUE(detail->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(empty.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(empty.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST(ExtensionTile, HoverLightensAndPressingDimsTheWholeCard)
{
    struct Case {
        bool hovered;
        bool pressed;
        QColor fill;
        QColor border;
        qreal opacity;
    };
    const QList<Case> cases = {
        {false, false, OfficeColors::panel(), OfficeColors::line(), 1.0},
        {true, false, OfficeColors::withAlpha(OfficeColors::line(), 0.5), OfficeColors::withAlpha(OfficeColors::muted(), 0.5),
         1.0},
        {true, true, OfficeColors::withAlpha(OfficeColors::line(), 0.5), OfficeColors::withAlpha(OfficeColors::muted(), 0.5),
         0.7},
        {false, true, OfficeColors::panel(), OfficeColors::line(), 0.7},
    };
    for (const Case& c : cases) {
        const ExtensionTileLook look = ExtensionTileLook::of(c.hovered, c.pressed);
        EXPECT_EQ(look.fill, c.fill) << c.hovered << c.pressed;
        EXPECT_EQ(look.border, c.border) << c.hovered << c.pressed;
        EXPECT_EQ(look.opacity, c.opacity) << c.hovered << c.pressed;
    }
}

TEST(ExtensionTile, ThePointerAndThePressDriveTheLook)
{
    ExtensionTile tile;
    auto* box = new QHBoxLayout(&tile);
    auto* title = new QLabel(u"Files"_s, &tile);
    box->addWidget(title);
    tile.finishLabel();
    tile.resize(270, 142);
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    EXPECT_TRUE(title->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the whole card takes the clicks";
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Where the offscreen pointer stands is up to the platform: the test moves it itself.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.hovered());

    const QPointF inside(20, 20);
    QEnterEvent enter(inside, inside, tile.mapToGlobal(inside));
    QApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.hovered());

    int clicks = 0;
    QObject::connect(&tile, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mousePress(&tile, Qt::LeftButton, {}, inside.toPoint());
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(tile.graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->isEnabled());
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.7);
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, inside.toPoint());
    EXPECT_FALSE(dim->isEnabled());
    EXPECT_EQ(clicks, 1);

    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.hovered());
    EXPECT_EQ(tile.look().fill, OfficeColors::panel());
}

} // namespace
} // namespace lnh
