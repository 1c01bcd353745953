#include "runtime/RunInstructions.h"
#include "support/Printers.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace lnh {
namespace {

namespace ri = RunInstructions;

QByteArray digest(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The agreed wording of each tool's instruction: its length, its line feeds and its SHA-256, so
// that any change of a single character shows up here.
struct AgreedInstruction {
    const char* tool;
    qsizetype length;
    qsizetype lineFeeds;
    const char* sha256;
};

const AgreedInstruction agreedTable[] = {
    {"lnh_automations", 1006, 6, "b31f32cdea77ea1ac75f04412639313a545aa333fbff770600522cac608afb42"},
    {"lnh_projects", 4041, 9, "fa6e06b9a3c24ff1618343f9b3a9a8042c79e10c727d72e229906c03b22a9453"},
    {"lnh_results", 4041, 9, "fa6e06b9a3c24ff1618343f9b3a9a8042c79e10c727d72e229906c03b22a9453"},
    {"lnh_mac", 1756, 3, "092fbcdc772f8ba4b5849c6eaad54a6b112d8b37ea1f2b5bc50eada64cb17b8d"},
    {"lnh_knowledge", 1003, 0, "41fe7d138922b04cedb00099123415dac37c4d19267316975446259ef4c2eb49"},
    {"lnh_event_rules", 373, 0, "0f5f8e7475b620a6df860d88c66a54fc5f51ad5eaed7fb0e5ebad3869ce4132d"},
    {"lnh_work_plan", 255, 0, "7876222ba786021d126f7de8a24f5d5b03d9540f149fd02af31f201906a9b604"},
    {"lnh_conversation", 394, 0, "0fcccb763e6ba08cd01fa34dd35756647c98c50bd711d897aec8cb189ce9566d"},
    {"lnh_ask_user", 381, 0, "b598720f3bc2de8bde4a1e82a5221ab0f828474ed69e7f901c544d8b0bd20263"},
    {"lnh_cloud", 841, 0, "0d745e1049de714d1eedf7d935adcc02ca8460821060a31c12a4c148ee13de96"},
    {"lnh_team", 858, 0, "c61a56b09ab741423466387f785f163eb2fc84c7bc43feea543a11059719c709"},
    {"lnh_tessik", 896, 0, "4bb1327fa9349f4d79a12839378cba9849a3a74f0623328de804c16c18dd8a6b"},
};

TEST(RunInstructionsTest, ToolTableHoldsTheAgreedTextsInOrder)
{
    const auto& table = ri::toolTable();
    ASSERT_EQ(table.size(), qsizetype(std::size(agreedTable)));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const AgreedInstruction& expected = agreedTable[i];
        const auto& [name, text] = table.at(i);
        SCOPED_TRACE(expected.tool);
        EXPECT_EQ(name, QLatin1StringView(expected.tool));
        EXPECT_EQ(text.size(), expected.length);
        EXPECT_EQ(text.count(u'\n'), expected.lineFeeds);
        EXPECT_EQ(digest(text), QByteArray(expected.sha256));
        EXPECT_FALSE(text.endsWith(u'\n'));
        EXPECT_EQ(ri::instruction(name), text);
    }
    // The automations text carries the settings path with its arrow.
    EXPECT_TRUE(ri::instruction(QStringLiteral("lnh_automations")).contains(QStringLiteral("Settings → General")));
}

TEST(RunInstructionsTest, TheAppControlTextNamesOnlyThisSystemsWays)
{
    const QString text = ri::instruction(QStringLiteral("lnh_mac"));
    for (const char* foreign : {"Peekaboo", "AppleScript", "Shortcuts"})
        EXPECT_FALSE(text.contains(QLatin1StringView(foreign))) << foreign;
    EXPECT_TRUE(text.contains(QStringLiteral("Do not run the app control helper through Bash")));
}

TEST(RunInstructionsTest, ProjectsAndResultsShareOneText)
{
    EXPECT_EQ(ri::instruction(QStringLiteral("lnh_projects")), ri::instruction(QStringLiteral("lnh_results")));
    const QMap<QString, QString> instructions = ri::toolInstructions();
    EXPECT_EQ(instructions.size(), 12);
    EXPECT_EQ(instructions.value(QStringLiteral("lnh_projects")), instructions.value(QStringLiteral("lnh_results")));
    for (const auto& [name, text] : ri::toolTable())
        EXPECT_EQ(instructions.value(name), text);
}

TEST(RunInstructionsTest, ToolsOutsideTheTableHaveNoInstruction)
{
    for (const char* name : {"lnh_capabilities", "lnh_skill_read", "lnh_mcp_call", "lnh_integration_request",
                             "read_file", "", "LNH_PROJECTS"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ri::instruction(QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ri::toolInstructions().contains(QString::fromLatin1(name)));
    }
}

TEST(RunInstructionsTest, BlocksStartWithALineFeedAndEndWithoutOne)
{
    const QString workPlan = ri::instruction(QStringLiteral("lnh_work_plan"));
    EXPECT_EQ(ri::workPlanBlock(), u'\n' + workPlan);
    EXPECT_EQ(ri::workPlanBlock().size(), workPlan.size() + 1);

    const QSet<QString> all(ri::offeredToolNames().cbegin(), ri::offeredToolNames().cend());
    const QString collaboration = ri::collaborationBlock(all);
    EXPECT_EQ(collaboration.size(), 3375);
    EXPECT_EQ(digest(collaboration), QByteArray("ec3e7db308dcd31b0284385c23c411bf788f9b8f13ef0de012efaeae1039d2e3"));
    QList<QString> parts;
    parts << QString() << ri::instruction(QStringLiteral("lnh_conversation"))
          << ri::instruction(QStringLiteral("lnh_ask_user")) << ri::instruction(QStringLiteral("lnh_cloud"))
          << ri::instruction(QStringLiteral("lnh_team")) << ri::instruction(QStringLiteral("lnh_tessik"));
    EXPECT_EQ(collaboration, parts.join(u'\n'));
    EXPECT_FALSE(collaboration.endsWith(u'\n'));

    const QString extension = QStringLiteral("\nExtension guidance.");
    QList<QString> guidance;
    guidance << QString() << extension << ri::instruction(QStringLiteral("lnh_automations"))
             << ri::instruction(QStringLiteral("lnh_projects")) << ri::instruction(QStringLiteral("lnh_mac"))
             << ri::instruction(QStringLiteral("lnh_knowledge")) << ri::instruction(QStringLiteral("lnh_event_rules"));
    EXPECT_EQ(ri::toolGuidanceBlock(extension, all), guidance.join(u'\n'));
    EXPECT_TRUE(ri::toolGuidanceBlock(extension, all).startsWith(QStringLiteral("\n\nExtension guidance.\nUse lnh_automations")));
    EXPECT_TRUE(ri::toolGuidanceBlock(QString(), all).startsWith(QStringLiteral("\n\nUse lnh_automations")));
}

TEST(RunInstructionsTest, BlocksExplainOnlyTheOfferedTools)
{
    const QString extension = QStringLiteral("\nExtension guidance.");
    const QString projects = ri::instruction(QStringLiteral("lnh_projects"));
    const struct {
        const char* label;
        QSet<QString> offered;
        QString guidance;
        QString collaboration;
    } cases[] = {
        {"nothing offered", {}, QString(), QString()},
        {"any extension tool brings the extension text", {QStringLiteral("lnh_skill_read")}, u'\n' + extension, QString()},
        {"projects and results share one text, given once",
         {QStringLiteral("lnh_projects"), QStringLiteral("lnh_results")}, u'\n' + projects, QString()},
        {"results alone still brings it", {QStringLiteral("lnh_results")}, u'\n' + projects, QString()},
        {"collaboration keeps its order",
         {QStringLiteral("lnh_team"), QStringLiteral("lnh_conversation")}, QString(),
         u'\n' + ri::instruction(QStringLiteral("lnh_conversation")) + u'\n' + ri::instruction(QStringLiteral("lnh_team"))},
    };
    for (const auto& [label, offered, guidance, collaboration] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(ri::toolGuidanceBlock(extension, offered), guidance);
        EXPECT_EQ(ri::collaborationBlock(offered), collaboration);
    }
}

TEST(RunInstructionsTest, SetupBriefsAreTheAgreedTexts)
{
    const struct {
        QString text;
        qsizetype length;
        qsizetype lineFeeds;
        const char* sha256;
    } briefs[] = {
        {ri::setupBootstrapBrief(), 2142, 21, "7c66f1e67ed0dedd6fb0a19f3f139c0999fb64fd564ce9098dd26ba8ee6983d9"},
        {ri::setupOrientationBrief(), 1236, 13, "e5bdb83c61c8783cd0d7cc69dd3d04c40bfb4a382fca06b6671281db1042f723"},
    };
    for (const auto& brief : briefs) {
        EXPECT_TRUE(brief.text.startsWith(u'\n'));
        EXPECT_FALSE(brief.text.endsWith(u'\n'));
        EXPECT_EQ(brief.text.size(), brief.length);
        EXPECT_EQ(brief.text.count(u'\n'), brief.lineFeeds);
        EXPECT_EQ(digest(brief.text), QByteArray(brief.sha256));
    }
}

} // namespace
} // namespace lnh
