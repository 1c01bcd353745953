#include "viewblocks/icons/OfficeIcons.h"

#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/APIEngine.h"
#include "engines/ClaudeEngine.h"
#include "engines/CodexEngine.h"
#include "engines/EngineRegistry.h"
#include "support/EngineFactories.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(OfficeIcons, ASymbolIsDrawnInTheCallersColour)
{
    EXPECT_TRUE(OfficeIcons::names().contains(u"hand.raised"_s));
    EXPECT_TRUE(OfficeIcons::has(u"bubble.left"_s));
    EXPECT_FALSE(OfficeIcons::has(u"no.such.symbol"_s));
    EXPECT_TRUE(OfficeIcons::pixmap(u"no.such.symbol"_s, Qt::red, 16).isNull());

    const QPixmap drawn = OfficeIcons::pixmap(u"checkmark.bubble"_s, QColor(174, 254, 1), 16, 2);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.size(), QSize(32, 32));
    EXPECT_EQ(drawn.devicePixelRatio(), 2);
    const QImage image = drawn.toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                ++painted;
                EXPECT_EQ(pixel.rgb(), QColor(174, 254, 1).rgb());
            }
        }
    EXPECT_GT(painted, 20) << "the outline is drawn";
    EXPECT_LT(painted, 32 * 32 / 2) << "as an outline, not a filled square";
}

// An account card shows its provider's symbol: every engine the application can run, the primary
// ones and those of account profiles, names a symbol that has its file, and each family its own,
// so that the cards of two providers never look alike.
TEST(OfficeIcons, EveryProviderHasASymbolOfItsOwn)
{
    const test::EngineFactoriesRemoved removed;
    engines::registerCodexEngine();
    engines::registerClaudeEngine();
    engines::registerACPEngine();
    engines::registerAPIEngine();
    EngineRegistry registry = EngineRegistry::standard();
    registry.registerProfile({.id = u"gemini-work"_s, .provider = u"gemini"_s, .name = u"Work"_s});
    registry.registerProfile({.id = u"api-openai-1"_s, .provider = u"api-openai"_s, .name = u"Key"_s});

    QSet<QString> families;
    QMap<QString, QString> familyOfSymbol;
    for (const EngineInfo& info : registry.providers()) {
        SCOPED_TRACE(info.id.toStdString());
        EXPECT_TRUE(OfficeIcons::has(info.symbol)) << info.symbol.toStdString();
        const QString family = info.providerID.value_or(info.id);
        families.insert(family);
        // API keys of every provider share the key.
        if (family.startsWith(u"api-"_s))
            continue;
        const QString owner = familyOfSymbol.value(info.symbol, family);
        EXPECT_EQ(owner, family) << info.symbol.toStdString() << " is also the symbol of " << owner.toStdString();
        familyOfSymbol.insert(info.symbol, family);
    }
    for (const QString& family : {u"codex"_s, u"claude"_s, u"antigravity"_s, u"gemini"_s, u"grok"_s, u"api-openai"_s})
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
}

} // namespace
} // namespace lnh
