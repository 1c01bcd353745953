#include "model/ModelCatalogue.h"
#include "model/RunFailure.h"
#include "model/Text.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace lnh {

// Failure output for the values here that are not records.
static void PrintTo(const RunFailure& f, std::ostream* out)
{
    *out << (f.isBlocked() ? "blocked(\"" : "execution(\"") << f.message().toStdString() << "\")";
}

static void PrintTo(const AgentModelConfiguration& c, std::ostream* out)
{
    *out << "{model: \"" << c.model.toStdString() << "\", effort: "
         << (c.reasoningEffort ? '"' + c.reasoningEffort->toStdString() + '"' : "absent") << ", reason: \""
         << c.reason.toStdString() << "\"}";
}

} // namespace lnh

namespace {

using lnh::AgentModelConfiguration;
using lnh::AvailableModel;
using lnh::DirectorModelRecommendation;
using lnh::RunFailure;
using lnh::TaskModelSelection;

using OptText = std::optional<QString>;

QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

QList<AvailableModel::Effort> efforts(std::initializer_list<const char*> values)
{
    QList<AvailableModel::Effort> result;
    for (const char* value : values)
        result.append({QString::fromUtf8(value), QString()});
    return result;
}

AvailableModel entry(QString id, QString description = {}, QList<AvailableModel::Effort> supported = {},
                     OptText defaultEffort = std::nullopt, bool isDefault = false)
{
    return {.id = id,
            .name = id,
            .description = description,
            .efforts = supported,
            .defaultEffort = defaultEffort,
            .isDefault = isDefault};
}

QString repeated(const QString& piece, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

const QString noFixedModel = QStringLiteral(
    "This agent has no fixed model yet. Refresh the subscription’s catalogue or choose a model in the agent’s "
    "configuration.");
const QString notInCatalogue = QStringLiteral(
    "The selected model is not in this subscription’s verified catalogue. Refresh accounts and choose a listed "
    "model.");
const QString noLongerListed = QStringLiteral(
    "This agent’s fixed model is no longer listed for its subscription. Edit the agent’s model explicitly to "
    "continue.");
const QString effortUnsupported = QStringLiteral("The selected reasoning effort is not supported by this model.");
const QString tooLong = QStringLiteral("The agent model explanation is too long.");
const QString defaultReason = QStringLiteral("Fixed model for this agent’s role.");
const QString catalogueUnavailable =
    QStringLiteral("Catalogue unavailable; retaining the explicitly configured agent model.");
const QString rankedExplanation = QStringLiteral(
    "Recommended for leadership using the provider’s capability description in this subscription’s verified "
    "catalogue.");
const QString unrankedExplanation = QStringLiteral(
    "Provider-recommended model from this subscription’s verified catalogue; no flagship ranking was supplied.");

// gpt-5: default effort among its efforts; gpt-5-mini: the provider's default model, whose default effort is not
// one of its efforts; plain: no efforts at all.
const QList<AvailableModel> catalogue = {
    entry("gpt-5", {}, efforts({"low", "medium", "high"}), "medium"),
    entry("gpt-5-mini", {}, efforts({"low"}), "high", true),
    entry("plain"),
};

// ---------------------------------------------------------------------------------------------
// Reading the Codex tool's model list

TEST(ModelCatalogue, CodexEntryHiddenOrWithoutUsableModelGivesNothing)
{
    const char* cases[] = {
        R"({"model": "gpt-5", "hidden": true})",
        R"({"displayName": "No model key"})",
        R"({"model": ""})",
        R"({"model": 5})",
        R"({"model": null})",
        R"({"model": ["gpt-5"]})",
    };
    for (const char* text : cases)
        EXPECT_EQ(AvailableModel::codex(json(text)), std::nullopt) << text;
}

TEST(ModelCatalogue, CodexEntryOnlyBooleanTrueHides)
{
    for (const char* text : {R"({"model": "gpt-5", "hidden": false})", R"({"model": "gpt-5", "hidden": "true"})",
                             R"({"model": "gpt-5", "hidden": 1})", R"({"model": "gpt-5", "hidden": null})"}) {
        const auto model = AvailableModel::codex(json(text));
        ASSERT_TRUE(model.has_value()) << text;
        EXPECT_EQ(model->id, "gpt-5") << text;
    }
}

TEST(ModelCatalogue, CodexEntryReadsFieldsAndFallsBackPerField)
{
    struct Case {
        const char* name;
        const char* json;
        AvailableModel expected;
    };
    const Case cases[] = {
        {"every field",
         R"({"model": "gpt-5.1-codex", "displayName": "GPT-5.1 Codex", "description": "Most capable coding model.",
             "supportedReasoningEfforts": [{"reasoningEffort": "low", "description": "Fast"},
                                           {"reasoningEffort": "high", "description": "Thorough"}],
             "defaultReasoningEffort": "high", "isDefault": true, "hidden": false, "upgrade": "ignored"})",
         {.id = "gpt-5.1-codex",
          .name = "GPT-5.1 Codex",
          .description = "Most capable coding model.",
          .efforts = {{"low", "Fast"}, {"high", "Thorough"}},
          .defaultEffort = "high",
          .isDefault = true}},
        {"only the model", R"({"model": "m"})", {.id = "m", .name = "m"}},
        {"empty display name is kept", R"({"model": "m", "displayName": ""})", {.id = "m", .name = ""}},
        {"values of the wrong type",
         R"({"model": "m", "displayName": 7, "description": ["x"], "defaultReasoningEffort": 3, "isDefault": "true"})",
         {.id = "m", .name = "m"}},
        {"null values", R"({"model": "m", "displayName": null, "defaultReasoningEffort": null, "isDefault": null})",
         {.id = "m", .name = "m"}},
        {"efforts without a string effort are skipped in place",
         R"({"model": "m", "supportedReasoningEfforts": [
                {"reasoningEffort": "low"}, {"description": "no effort"}, {"reasoningEffort": 2},
                {"reasoningEffort": "high", "description": 9}, {"reasoningEffort": "", "description": "empty"}]})",
         {.id = "m", .name = "m", .efforts = {{"low", ""}, {"high", ""}, {"", "empty"}}}},
        {"efforts list with a non-object", R"({"model": "m", "supportedReasoningEfforts": [{"reasoningEffort": "low"}, "high"]})",
         {.id = "m", .name = "m"}},
        {"efforts not a list", R"({"model": "m", "supportedReasoningEfforts": {"reasoningEffort": "low"}})",
         {.id = "m", .name = "m"}},
        {"default effort outside the efforts is kept",
         R"({"model": "m", "supportedReasoningEfforts": [{"reasoningEffort": "low"}], "defaultReasoningEffort": "xhigh"})",
         {.id = "m", .name = "m", .efforts = {{"low", ""}}, .defaultEffort = "xhigh"}},
    };
    for (const Case& c : cases) {
        const auto model = AvailableModel::codex(json(c.json));
        ASSERT_TRUE(model.has_value()) << c.name;
        EXPECT_EQ(*model, c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Task selection label

TEST(ModelCatalogue, TaskSelectionLabel)
{
    struct Case {
        QString model;
        OptText effort;
        QString expected;
    };
    const Case cases[] = {
        {"", "high", "Provider default · high"},
        {"gpt-5", std::nullopt, "gpt-5"},
        {"gpt-5", "low", "gpt-5 · low"},
        {"", std::nullopt, "Provider default"},
        {"gpt-5", "", "gpt-5 · "},
    };
    for (const Case& c : cases) {
        const TaskModelSelection selection{c.model, c.effort, "why", false};
        EXPECT_EQ(selection.label(), c.expected) << c.model.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Resolving an agent's fixed model

struct ResolveInput {
    const char* name;
    OptText model;
    OptText effort;
    OptText reason;
    QString configured;
    QList<AvailableModel> available;
};

TEST(ModelCatalogue, ResolveChoosesModelEffortAndReason)
{
    struct Case {
        ResolveInput in;
        AgentModelConfiguration expected;
    };
    const Case cases[] = {
        {{"requested model takes its listed default effort", "gpt-5", {}, {}, "", catalogue},
         {"gpt-5", "medium", defaultReason}},
        {{"requested values are trimmed", " \n gpt-5\t ", "  high\n", "\t Strong reasoning.\r\n", "", catalogue},
         {"gpt-5", "high", "Strong reasoning."}},
        {{"blank reason falls back", "gpt-5", "low", " \n ", "", catalogue}, {"gpt-5", "low", defaultReason}},
        {{"requested model beats configured", "plain", {}, {}, "gpt-5", catalogue}, {"plain", {}, defaultReason}},
        {{"configured beats the catalogue default", {}, {}, {}, "gpt-5", catalogue}, {"gpt-5", "medium", defaultReason}},
        {{"blank requested model counts as absent", "   ", {}, {}, "plain", catalogue}, {"plain", {}, defaultReason}},
        {{"catalogue default entry found past the first", {}, {}, "Picked.", "",
          {entry("a", {}, efforts({"low"}), "low"), entry("b", {}, efforts({"high"}), "high", true),
           entry("c", {}, {}, {}, true)}},
         {"b", "high", "Picked."}},
        {{"default effort not among the efforts gives none", {}, {}, {}, "", catalogue}, {"gpt-5-mini", {}, defaultReason}},
        {{"blank effort counts as absent", "gpt-5", " ", {}, "", catalogue}, {"gpt-5", "medium", defaultReason}},
        {{"first entry with the chosen id decides", "dup", {}, {}, "",
          {entry("dup", {}, efforts({"low"}), "low"), entry("dup", {}, efforts({"high"}), "high")}},
         {"dup", "low", defaultReason}},
        {{"empty catalogue keeps the configured model", {}, {}, "Given reason.", "gpt-5", {}},
         {"gpt-5", {}, catalogueUnavailable}},
        {{"empty catalogue keeps the configured model as given", {}, {}, {}, " gpt-5 ", {}},
         {" gpt-5 ", {}, catalogueUnavailable}},
    };
    for (const Case& c : cases) {
        const auto result = AgentModelConfiguration::resolve(c.in.model, c.in.effort, c.in.reason, c.in.configured,
                                                             c.in.available);
        ASSERT_TRUE(result.has_value()) << c.in.name << ": " << result.error().message().toStdString();
        EXPECT_EQ(*result, c.expected) << c.in.name;
    }
}

TEST(ModelCatalogue, ResolveFailures)
{
    struct Case {
        ResolveInput in;
        QString message;
    };
    const Case cases[] = {
        {{"nothing to choose from", {}, {}, {}, "", {entry("a"), entry("b")}}, noFixedModel},
        {{"nothing to choose from, empty catalogue", {}, {}, {}, "", {}}, noFixedModel},
        {{"requested model with empty catalogue", "gpt-5", {}, {}, "gpt-5", {}}, notInCatalogue},
        {{"requested model not listed", "gpt-6", {}, {}, "gpt-5", catalogue}, notInCatalogue},
        {{"requested model differs in case", "GPT-5", {}, {}, "", catalogue}, notInCatalogue},
        {{"requested model unlisted wins over bad effort", "gpt-6", "nonsense", {}, "", catalogue}, notInCatalogue},
        {{"configured model no longer listed", {}, {}, {}, "gpt-4", catalogue}, noLongerListed},
        {{"configured model is not trimmed", {}, {}, {}, " gpt-5", catalogue}, noLongerListed},
        {{"requested effort with empty catalogue", {}, "high", {}, "gpt-5", {}}, effortUnsupported},
        {{"requested effort differs in case", "gpt-5", "High", {}, "", catalogue}, effortUnsupported},
        {{"requested effort not offered", "gpt-5", "xhigh", {}, "", catalogue}, effortUnsupported},
        {{"requested effort for a model without efforts", "plain", "low", {}, "", catalogue}, effortUnsupported},
        {{"default effort is not a requestable effort", "gpt-5-mini", "high", {}, "", catalogue}, effortUnsupported},
    };
    for (const Case& c : cases) {
        const auto result = AgentModelConfiguration::resolve(c.in.model, c.in.effort, c.in.reason, c.in.configured,
                                                             c.in.available);
        ASSERT_FALSE(result.has_value()) << c.in.name;
        EXPECT_EQ(result.error(), RunFailure::blocked(c.message)) << c.in.name;
    }
}

TEST(ModelCatalogue, ResolveReasonLimitCountsVisibleCharacters)
{
    const QString combiningE = QStringLiteral("e\u0301");       // two code units, one character
    const QString thumbsUp = QStringLiteral("\U0001F44D\U0001F3FD"); // four code units, one character
    struct Case {
        const char* name;
        QString reason;
        bool accepted;
    };
    const Case cases[] = {
        {"800 letters", repeated("a", 800), true},
        {"801 letters", repeated("a", 801), false},
        {"800 letters inside white space", " \n\t" + repeated("a", 800) + "\r\n ", true},
        {"800 combined letters", repeated(combiningE, 800), true},
        {"801 combined letters", repeated(combiningE, 801), false},
        {"800 emoji with modifier", repeated(thumbsUp, 800), true},
        {"801 emoji with modifier", repeated(thumbsUp, 801), false},
    };
    for (const Case& c : cases) {
        const auto result = AgentModelConfiguration::resolve("gpt-5", {}, c.reason, "", catalogue);
        if (c.accepted) {
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(result->reason, lnh::text::trimmed(c.reason)) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error(), RunFailure::execution(tooLong)) << c.name;
        }
    }

    // The length is checked before anything about the model.
    const auto unusable = AgentModelConfiguration::resolve("gpt-6", "bad", repeated("a", 801), "", {});
    ASSERT_FALSE(unusable.has_value());
    EXPECT_EQ(unusable.error(), RunFailure::execution(tooLong));
}

TEST(ModelCatalogue, SnapshotOfDesk)
{
    struct Case {
        OptText effort;
        OptText modelReason;
        QString expectedReason;
    };
    const Case cases[] = {
        {"high", "Leads the team.", "Fixed agent configuration. Leads the team."},
        {std::nullopt, std::nullopt, "Fixed agent configuration."},
        {std::nullopt, "", "Fixed agent configuration. "},
    };
    for (const Case& c : cases) {
        lnh::Desk desk;
        desk.model = "gpt-5";
        desk.reasoningEffort = c.effort;
        desk.modelReason = c.modelReason;
        EXPECT_EQ(AgentModelConfiguration::snapshot(desk), (TaskModelSelection{"gpt-5", c.effort, c.expectedReason, false}));
    }
}

// ---------------------------------------------------------------------------------------------
// Director model recommendation

TEST(ModelCatalogue, LeadershipRank)
{
    struct Case {
        QString id;
        QString description;
        int expected;
    };
    const Case cases[] = {
        {"m", "Our most capable model.", 100},
        {"m", "The MOST INTELLIGENT model yet", 100},
        {"m", "most powerful", 100},
        {"m", "Most advanced reasoning", 100},
        {"m", "Legacy model, once our most capable.", 0},
        {"m", "Previous generation flagship", 0},
        {"m", "Most powerful, but DEPRECATED", 0},
        {"m", "Our flagship model", 90},
        {"m", "Flagship and most capable", 100},
        {"claude-opus-4", "", 70},
        {"Astra_2", "", 70},
        {"opus", "", 70},
        {"vendor/opus", "A model", 70},
        {"magnum-opusx", "", 0},
        {"opus4", "", 0},
        {"astral", "", 0},
        {"opus", "Legacy", 0},
        {"opus", "Flagship", 90},
        {"m", "", 0},
        {"m", "capable and powerful", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectorModelRecommendation::leadershipRank(entry(c.id, c.description)), c.expected)
            << c.id.toStdString() << " / " << c.description.toStdString();
    }
}

TEST(ModelCatalogue, RecommendedEffort)
{
    struct Case {
        QList<AvailableModel::Effort> supported;
        OptText defaultEffort;
        OptText expected;
    };
    const Case cases[] = {
        {efforts({"low", "high"}), "low", "high"},
        {efforts({"minimal", "xhigh"}), std::nullopt, "xhigh"},
        {efforts({"low", "max", "medium"}), std::nullopt, "medium"},
        {efforts({"low", "max"}), "low", "max"},
        {efforts({"minimal", "low"}), "minimal", "low"},
        {efforts({"minimal", "turbo"}), "turbo", "turbo"},
        {efforts({"minimal", "turbo"}), "low", std::nullopt},
        {efforts({"minimal"}), std::nullopt, std::nullopt},
        {efforts({"HIGH"}), std::nullopt, std::nullopt},
        {{}, "high", std::nullopt},
    };
    for (const Case& c : cases) {
        const AvailableModel model = entry("m", {}, c.supported, c.defaultEffort);
        EXPECT_EQ(DirectorModelRecommendation::recommendedEffort(model), c.expected) << ::testing::PrintToString(model);
    }
}

TEST(ModelCatalogue, SelectDirectorModel)
{
    struct Case {
        const char* name;
        QList<AvailableModel> catalogue;
        qsizetype picked; // index into the catalogue
        bool ranked;
    };
    const Case cases[] = {
        {"rank 100 beats a rank 90 default", {entry("f", "Flagship", {}, {}, true), entry("c", "Most capable")}, 1, true},
        {"equal rank: default before a greater id", {entry("b", "Most capable"), entry("a", "most advanced", {}, {}, true)}, 1, true},
        {"equal rank and default: numerically greater id",
         {entry("model-9", "Most capable"), entry("model-10", "Most capable"), entry("model-2", "Most capable")},
         1,
         true},
        {"numeric order compares text before the digits", {entry("a-10", "flagship"), entry("b-2", "flagship")}, 1, true},
        {"rank 90 beats rank 70", {entry("opus", ""), entry("x", "flagship")}, 1, true},
        {"any rank beats an unranked default", {entry("gpt", "", {}, {}, true), entry("astra", "")}, 1, true},
        {"empty ids are not candidates", {entry("", "Most capable"), entry("x", "flagship")}, 1, true},
        {"unranked: the default entry",
         {entry("a", "Legacy, most capable"), entry("b", "", {}, {}, true), entry("c", "", {}, {}, true)},
         1,
         false},
        {"unranked and no default: the first candidate", {entry("", "", {}, {}, true), entry("a"), entry("b")}, 1, false},
    };
    for (const Case& c : cases) {
        const auto result = DirectorModelRecommendation::select(c.catalogue);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->model, c.catalogue[c.picked]) << c.name;
        EXPECT_EQ(result->explanation, c.ranked ? rankedExplanation : unrankedExplanation) << c.name;
    }
}

TEST(ModelCatalogue, SelectDirectorModelEffortAndEmptyCatalogues)
{
    const auto result = DirectorModelRecommendation::select(
        {entry("small", "", efforts({"high"}), "high", true), entry("big", "Most capable", efforts({"low", "xhigh"}), "low")});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->model.id, "big");
    EXPECT_EQ(result->reasoningEffort, OptText("xhigh"));

    const auto withoutEfforts = DirectorModelRecommendation::select({entry("only", "", {}, "high")});
    ASSERT_TRUE(withoutEfforts.has_value());
    EXPECT_EQ(withoutEfforts->reasoningEffort, std::nullopt);

    EXPECT_EQ(DirectorModelRecommendation::select({}), std::nullopt);
    EXPECT_EQ(DirectorModelRecommendation::select({entry("", "Most capable", {}, {}, true), entry("")}), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Run failure

TEST(RunFailure, ProviderMessageSortsProviderErrors)
{
    enum Outcome { signIn, usageLimit, failure };
    struct Case {
        QString text;
        Outcome outcome;
    };
    const Case cases[] = {
        {"Error: Not logged in", signIn},
        {"Please run /login to continue", signIn},
        {"Authentication required", signIn},
        {"Request failed: 401 Unauthorized", signIn},
        {"UNAUTHORIZED", signIn},
        {"authentication_failed: token expired", signIn},
        {"You've hit your limit · resets 3pm", usageLimit},
        {"HTTP 429 Too Many Requests", usageLimit},
        {"Rate limit reached for requests", usageLimit},
        {"error type rate_limit_error", usageLimit},
        {"Quota exceeded for this month", usageLimit},
        {"Usage Limit reached", usageLimit},
        {"Rate limit reached; also not logged in", signIn},
        {"Segmentation fault", failure},
        {"Rate-limited", failure},
        {"", failure},
    };
    for (const Case& c : cases) {
        const RunFailure expected = c.outcome == signIn ? RunFailure::blocked("Sign in to Codex. " + c.text)
            : c.outcome == usageLimit                  ? RunFailure::blocked("Usage limit at Codex. " + c.text)
                                                       : RunFailure::execution(c.text);
        EXPECT_EQ(RunFailure::providerMessage(c.text, "Codex"), expected) << c.text.toStdString();
    }

    EXPECT_EQ(RunFailure::providerMessage("not logged in", "Claude Code"),
              RunFailure::blocked("Sign in to Claude Code. not logged in"));
}

TEST(RunFailure, LocalizedDescriptionIsTheCarriedText)
{
    const QString text = QStringLiteral("The subscription’s limit was reached.");
    for (const RunFailure& failure : {RunFailure::blocked(text), RunFailure::execution(text)}) {
        EXPECT_EQ(failure.localizedDescription(), text);
        EXPECT_EQ(QString::fromUtf8(failure.what()), text);
    }
}

} // namespace
