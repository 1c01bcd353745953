#include "runtime/RunInstructions.h"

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
struct Expected {
    const char* tool;
    qsizetype length;
    qsizetype lineFeeds;
    const char* sha256;
};

const Expected agreedTable[] = {
    {"lnh_automations", 990, 6, "41012fe872f6b5d7bed69b773c807db15374a3bada9ba851402407c3d51b4fe6"},
    {"lnh_projects", 4036, 9, "e9dfcea562ec5e4fac87589457cf2d1b4fb8526b05c32fb3f74f8fa3bb207e2e"},
    {"lnh_results", 4036, 9, "e9dfcea562ec5e4fac87589457cf2d1b4fb8526b05c32fb3f74f8fa3bb207e2e"},
    {"lnh_mac", 1726, 3, "9ea73711029881df893c33d1ef98f2f6f76d9904a5d3826dba732b20c5bf9f64"},
    {"lnh_knowledge", 998, 0, "dbf6564b122048166eee91c491087897680a020046bb0b11adc1046adfa39466"},
    {"lnh_event_rules", 373, 0, "0f5f8e7475b620a6df860d88c66a54fc5f51ad5eaed7fb0e5ebad3869ce4132d"},
    {"lnh_work_plan", 255, 0, "7876222ba786021d126f7de8a24f5d5b03d9540f149fd02af31f201906a9b604"},
    {"lnh_conversation", 394, 0, "0fcccb763e6ba08cd01fa34dd35756647c98c50bd711d897aec8cb189ce9566d"},
    {"lnh_ask_user", 381, 0, "b598720f3bc2de8bde4a1e82a5221ab0f828474ed69e7f901c544d8b0bd20263"},
    {"lnh_cloud", 836, 0, "dabe86ba0b4363c4435f4cbc683870d37cb5163caa5df772a7761b927e20afa9"},
    {"lnh_team", 853, 0, "5bfb6d8008e84831045eee1b89df5d8ca47e1920e1befadbb1ba811dd711329c"},
    {"lnh_tessik", 896, 0, "4bb1327fa9349f4d79a12839378cba9849a3a74f0623328de804c16c18dd8a6b"},
};

TEST(RunInstructionsTest, ToolTableHoldsTheAgreedTextsInOrder)
{
    const auto& table = ri::toolTable();
    ASSERT_EQ(table.size(), qsizetype(std::size(agreedTable)));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Expected& expected = agreedTable[i];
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

    const QString collaboration = ri::collaborationBlock();
    EXPECT_EQ(collaboration.size(), 3365);
    EXPECT_EQ(digest(collaboration), QByteArray("21c98a477735d771038fcfde23024cd71e8db0c30fcb23e499d50582330332eb"));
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
    EXPECT_EQ(ri::toolGuidanceBlock(extension), guidance.join(u'\n'));
    EXPECT_TRUE(ri::toolGuidanceBlock(extension).startsWith(QStringLiteral("\n\nExtension guidance.\nUse lnh_automations")));
    EXPECT_TRUE(ri::toolGuidanceBlock(QString()).startsWith(QStringLiteral("\n\nUse lnh_automations")));
}

TEST(RunInstructionsTest, SetupBriefsAreTheAgreedTexts)
{
    const struct {
        QString text;
        qsizetype length;
        qsizetype lineFeeds;
        const char* sha256;
    } briefs[] = {
        {ri::setupBootstrapBrief(), 2137, 21, "6f57d3b0fa1b14c1ce16eb816a82a3213d43a7a8712acb6bdaab66e9dbbe7786"},
        {ri::setupOrientationBrief(), 1231, 13, "1e6ade3868a559a3121dcd6c6c0e66de2d05baf4657cf7e55a539cc67b28f076"},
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
