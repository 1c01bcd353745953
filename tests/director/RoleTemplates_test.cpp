#include "director/RoleTemplates.h"
#include "support/Fixtures.h"
#include "support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

QStringList ids(const QList<AgentRoleTemplate>& roles)
{
    QStringList out;
    for (const AgentRoleTemplate& role : roles)
        out << role.id;
    return out;
}

QStringList ids(const QJsonArray& summaries)
{
    QStringList out;
    for (const QJsonValue& summary : summaries)
        out << summary.toObject().value(u"id"_s).toString();
    return out;
}

const AgentRoleTemplate& role(const QString& id)
{
    for (const AgentRoleTemplate& candidate : AgentTemplates::all()) {
        if (candidate.id == id)
            return candidate;
    }
    throw std::runtime_error("no such template");
}

QString repeated(const QString& piece, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// A template field for comparing: a string as it is, so that gtest shows a line diff of a long
// brief, anything else as compact JSON.
std::string fieldText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toStdString();
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

const QString badInput = u"Templates accepts only string query, department and id."_s;
const QString badQuery = u"Use a query up to 500 characters."_s;
const QString badDepartment = u"Choose engineering, design, quality, operations or research."_s;
const QString unknownID = u"Unknown agent template ID."_s;

} // namespace

// The catalogue's texts are long and exact, so they are kept in a fixture: the full detail JSON of
// every template (every field but the symbol, with the assembled brief) in catalogue order. A
// difference is reported per template and field.
TEST(RoleTemplates, CatalogueIsExact)
{
    QJsonParseError error;
    const QJsonDocument fixture =
        QJsonDocument::fromJson(test::readFixture(u"director/role-catalogue.json"_s), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray expected = fixture.array();
    QJsonArray actual;
    for (const AgentRoleTemplate& role : AgentTemplates::all())
        actual.append(role.detailJSON());

    EXPECT_EQ(ids(actual), ids(expected));
    for (const QJsonValue& entry : expected) {
        const QJsonObject wanted = entry.toObject();
        const QString id = wanted.value(u"id"_s).toString();
        const auto found = std::find_if(actual.begin(), actual.end(), [&](const QJsonValue& candidate) {
            return candidate.toObject().value(u"id"_s).toString() == id;
        });
        if (found == actual.end())
            continue; // reported with the ids
        const QJsonObject got = (*found).toObject();
        QStringList keys = wanted.keys() + got.keys();
        keys.removeDuplicates();
        for (const QString& key : keys) {
            SCOPED_TRACE(QString(id + u"."_s + key).toStdString());
            EXPECT_EQ(got.value(key).type(), wanted.value(key).type());
            EXPECT_EQ(fieldText(got.value(key)), fieldText(wanted.value(key)));
        }
    }

    const QList<std::pair<QString, QString>> symbols{
        {u"implementation"_s, u"chevron.left.forwardslash.chevron.right"_s},
        {u"frontend"_s, u"macwindow"_s},
        {u"backend"_s, u"server.rack"_s},
        {u"mobile"_s, u"iphone"_s},
        {u"debugger"_s, u"ladybug"_s},
        {u"automation"_s, u"gearshape.2"_s},
        {u"design"_s, u"paintbrush.pointed"_s},
        {u"research"_s, u"magnifyingglass"_s},
        {u"market-research"_s, u"chart.bar.xaxis"_s},
        {u"data"_s, u"tablecells"_s},
        {u"quality"_s, u"checkmark.shield"_s},
        {u"security"_s, u"lock.shield"_s},
        {u"accessibility"_s, u"accessibility"_s},
        {u"technical-writing"_s, u"doc.text"_s},
        {u"project-coordination"_s, u"list.bullet.clipboard"_s},
        {u"knowledge"_s, u"books.vertical"_s},
        {u"release"_s, u"shippingbox"_s},
        {u"liaison"_s, u"building.2"_s},
    };
    ASSERT_EQ(AgentTemplates::all().size(), symbols.size());
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(AgentTemplates::all()[i].id, symbols[i].first);
        EXPECT_EQ(AgentTemplates::all()[i].symbol, symbols[i].second);
    }
}

TEST(RoleTemplates, BriefIsAssembledInOrder)
{
    EXPECT_EQ(
        role(u"design"_s).prompt(),
        u"Assess whether this office needs a product designer. Reuse a suitable existing teammate; otherwise, if hiring "
        u"is enabled and the role gap warrants it, hire and personally name a specialist. Keep existing teammates' "
        u"roles, departments and fixed models unchanged.\nDepartment for a new hire: design. Use when: A product needs "
        u"an interface concept, interaction review or design refinement.\nResponsibilities: Shape clear interfaces, "
        u"user flows and a coherent visual direction.\nExpected outputs: User-flow proposal; Concrete design "
        u"references; Acceptance criteria for implementation.\nChoose a connected account and a fixed model once for "
        u"the role from its verified model catalogue; do not change models per task. Model guidance: Choose a model "
        u"with strong visual understanding and product reasoning; verify image support before assigning image-based "
        u"work.\nSuggested project access: Read only. Respect the office's allowed access and grant only what the role "
        u"needs. Suggested capabilities to assess: Design references, Screenshots, Approved design tools. These are "
        u"suggestions, not installed tools or grants. Check available capabilities, use only approved tools, and use "
        u"the app's normal setup and authorization flow if anything is missing. Do not expand permissions or install "
        u"integrations just because this template mentions them.\n\nExplain whether you reused a colleague or hired "
        u"someone, their responsibilities, department, fixed account/model and any missing setup. This is a staffing "
        u"brief, not permission to start unrelated work, contact third parties, publish, deploy or change projects."_s);

    // Where the boundary is empty, the blank line stands in its place; elsewhere the boundary
    // sits between the two line feeds.
    const QStringList withoutBoundary{u"implementation"_s, u"frontend"_s, u"design"_s, u"research"_s};
    for (const AgentRoleTemplate& role : AgentTemplates::all()) {
        SCOPED_TRACE(role.id.toStdString());
        const QString brief = role.prompt();
        EXPECT_EQ(brief.contains(u"\n\nExplain whether"_s), withoutBoundary.contains(role.id));
        EXPECT_TRUE(brief.contains(u"them.\n"_s + role.boundary + u"\nExplain whether"_s));
        const QString access = role.suggestedAccess == Access::edit ? u"Edit"_s : u"Read only"_s;
        EXPECT_TRUE(brief.contains(u"Suggested project access: "_s + access + u". "_s));
    }
}

TEST(RoleTemplates, TheBriefTakesTheArticleOfTheTitlesSound)
{
    const std::pair<QString, QString> cases[] = {
        {u"liaison"_s, u"needs an office liaison."_s},
        {u"implementation"_s, u"needs an implementation engineer."_s},
        {u"accessibility"_s, u"needs an accessibility reviewer."_s},
        {u"design"_s, u"needs a product designer."_s},
        {u"release"_s, u"needs a release coordinator."_s},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(role(id).prompt().startsWith(u"Assess whether this office "_s + expected)) << role(id).prompt().toStdString();
    }
}

TEST(RoleTemplates, FilterSearchesTheVisibleTextOnly)
{
    struct Case {
        QString query;
        std::optional<Department> department;
        QStringList expected;
    };
    const QStringList all = ids(AgentTemplates::all());
    const QList<Case> cases{
        {u""_s, std::nullopt, all},
        {u" \t\n "_s, std::nullopt, all},
        {u""_s, Department::research, {u"research"_s, u"market-research"_s, u"data"_s}},
        {u"review"_s, Department::quality, {u"quality"_s, u"security"_s, u"accessibility"_s}},
        {u"review"_s, std::nullopt,
         {u"design"_s, u"quality"_s, u"security"_s, u"accessibility"_s, u"technical-writing"_s}},
        {u"REVIEW"_s, Department::quality, {u"quality"_s, u"security"_s, u"accessibility"_s}},
        // Capability hints are searched; the frontend's model guidance, which names screenshots, is not.
        {u"screenshots"_s, std::nullopt, {u"design"_s, u"accessibility"_s}},
        // Through the department's display name "Design & Brand".
        {u"design brand"_s, std::nullopt, {u"design"_s}},
        {u"  brand\n design "_s, std::nullopt, {u"design"_s}},
        // Deliverables are searched ("Reproduction ..."); the backend's boundary ("Production
        // database access ...") is not.
        {u"production"_s, std::nullopt, {u"debugger"_s, u"quality"_s}},
        {u"fixed"_s, std::nullopt, {}},            // only in model guidance
        {u"forwardslash"_s, std::nullopt, {}},     // only in a symbol
        {u"market-research"_s, std::nullopt, {}}, // only an id
        {u"lnh"_s, std::nullopt, {u"automation"_s, u"project-coordination"_s, u"knowledge"_s}},
        {u"lnh"_s, Department::engineering, {u"automation"_s}},
        {u"review"_s, Department::engineering, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(ids(AgentTemplates::filtered(c.query, c.department)), c.expected);
    }
}

TEST(RoleTemplates, DiscoveryRefusesMalformedInput)
{
    const QList<std::pair<QJsonObject, QString>> cases{
        {QJsonObject{{u"operation"_s, u"templates"_s}}, badInput},
        {QJsonObject{{u"id"_s, 5}}, badInput},
        {QJsonObject{{u"query"_s, QJsonValue::Null}}, badInput},
        {QJsonObject{{u"department"_s, true}}, badInput},
        {QJsonObject{{u"query"_s, QJsonArray{u"review"_s}}}, badInput},
        {QJsonObject{{u"query"_s, repeated(u"a"_s, 501)}}, badQuery},
        {QJsonObject{{u"query"_s, u"review\u0000"_s}}, badQuery},
        {QJsonObject{{u"department"_s, u"Engineering"_s}}, badDepartment},
        {QJsonObject{{u"department"_s, u""_s}}, badDepartment},
        {QJsonObject{{u"department"_s, u" design"_s}}, badDepartment},
        {QJsonObject{{u"id"_s, u"Implementation"_s}}, unknownID},
        {QJsonObject{{u"id"_s, u""_s}}, unknownID},
        // Query and department are checked even when an id is given.
        {QJsonObject{{u"id"_s, u"data"_s}, {u"department"_s, u"Research"_s}}, badDepartment},
        {QJsonObject{{u"id"_s, u"data"_s}, {u"query"_s, repeated(u"x"_s, 501)}}, badQuery},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(QJsonDocument(input).toJson(QJsonDocument::Compact).toStdString());
        const auto answer = AgentTemplates::discovery(input);
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error(), message);
    }
}

TEST(RoleTemplates, DiscoveryListsSummariesWithTheNote)
{
    const QString note = u"Read a template by id for its full brief. Discovery grants no access and hires nobody; the "
                         u"director uses the existing validated hiring flow."_s;

    const auto everything = AgentTemplates::discovery(QJsonObject{});
    ASSERT_TRUE(everything.has_value());
    EXPECT_EQ(everything->keys(), (QStringList{u"note"_s, u"templates"_s}));
    EXPECT_EQ(everything->value(u"note"_s).toString(), note);
    EXPECT_EQ(ids(everything->value(u"templates"_s).toArray()), ids(AgentTemplates::all()));
    EXPECT_EQ(everything->value(u"templates"_s).toArray().first().toObject(),
              (QJsonObject{{u"id"_s, u"implementation"_s},
                           {u"title"_s, u"Implementation engineer"_s},
                           {u"summary"_s, u"Turn scoped requirements into working code and verify the result."_s},
                           {u"department"_s, u"engineering"_s},
                           {u"suggestedAccess"_s, u"edit"_s},
                           {u"useWhen"_s, u"A concrete feature needs implementation across the selected project."_s}}));

    const auto reviewers =
        AgentTemplates::discovery(QJsonObject{{u"query"_s, u"review"_s}, {u"department"_s, u"quality"_s}});
    ASSERT_TRUE(reviewers.has_value());
    EXPECT_EQ(ids(reviewers->value(u"templates"_s).toArray()),
              (QStringList{u"quality"_s, u"security"_s, u"accessibility"_s}));

    // Nothing matching is an answer, not a failure.
    const auto none = AgentTemplates::discovery(QJsonObject{{u"query"_s, u"astronaut"_s}});
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->value(u"templates"_s).toArray().isEmpty());
    EXPECT_EQ(none->value(u"note"_s).toString(), note);

    // The limit counts characters as the owner sees them, not code units.
    EXPECT_TRUE(AgentTemplates::discovery(QJsonObject{{u"query"_s, repeated(u"a"_s, 500)}}).has_value());
    EXPECT_TRUE(AgentTemplates::discovery(QJsonObject{{u"query"_s, repeated(u"👩‍💻"_s, 500)}}).has_value());
    EXPECT_FALSE(AgentTemplates::discovery(QJsonObject{{u"query"_s, repeated(u"👩‍💻"_s, 501)}}).has_value());
}

TEST(RoleTemplates, DiscoveryByIDAnswersTheFullTemplate)
{
    // The query would match nothing and the department is another one: with an id neither applies.
    const auto answer = AgentTemplates::discovery(QJsonObject{
        {u"id"_s, u"implementation"_s}, {u"query"_s, u"astronaut"_s}, {u"department"_s, u"research"_s}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->keys(), QStringList{u"template"_s});
    const QJsonObject detail = answer->value(u"template"_s).toObject();
    const AgentRoleTemplate& implementation = role(u"implementation"_s);
    EXPECT_EQ(detail.keys(), (QStringList{u"brief"_s, u"capabilitySuggestions"_s, u"deliverables"_s, u"department"_s,
                                          u"grantsAccess"_s, u"id"_s, u"modelGuidance"_s, u"startsWork"_s,
                                          u"suggestedAccess"_s, u"summary"_s, u"title"_s, u"useWhen"_s}));
    EXPECT_EQ(detail.value(u"brief"_s).toString(), implementation.prompt());
    EXPECT_EQ(detail.value(u"grantsAccess"_s), QJsonValue(false));
    EXPECT_EQ(detail.value(u"startsWork"_s), QJsonValue(false));
    EXPECT_EQ(detail.value(u"capabilitySuggestions"_s).toArray(),
              (QJsonArray{u"Project files"_s, u"Git"_s, u"Project test tools"_s}));
    EXPECT_EQ(detail.value(u"deliverables"_s).toArray(),
              (QJsonArray{u"Working changes"_s, u"Relevant test results"_s, u"Remaining limitations"_s}));
}

} // namespace lnh
