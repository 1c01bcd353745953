#include "model/Desk.h"
#include "model/MacRecords.h"

#include <gtest/gtest.h>

namespace lnh::mac_records_test {

namespace {
MacAppGrant grant(const char* id, std::set<MacGrantAction> actions, const char* name = "App")
{
    return MacAppGrant{QString::fromUtf8(id), QString::fromUtf8(name), std::move(actions)};
}
constexpr auto observe = MacGrantAction::observe;
constexpr auto capture = MacGrantAction::capture;
constexpr auto control = MacGrantAction::control;
} // namespace

TEST(MacPermissions, AppIdentifiers)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("COM.Example.Editor"), QStringLiteral("com.example.editor")},
        {QStringLiteral("editor"), std::nullopt},
        {QStringLiteral("com.example_editor"), std::nullopt},
        {QStringLiteral("com..example"), std::nullopt},
        {QStringLiteral(".com.example"), std::nullopt},
        {QStringLiteral("com.example."), std::nullopt},
        {QStringLiteral("com.example\n"), std::nullopt},
        {QStringLiteral("a.") + QString(253, u'b'), QStringLiteral("a.") + QString(253, u'b')}, // 255 bytes
        {QStringLiteral("a.") + QString(254, u'b'), std::nullopt},                              // 256 bytes
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(MacPermissionPolicy::canonicalAppID(id), expected) << id.toStdString();
}

TEST(MacPermissions, OfficeGrantsAreNormalisedAndNarrowedByDuplicates)
{
    const QUuid agent = newID();
    MacPermissionPolicy policy;
    policy.officeGrants = {grant("COM.Example.Editor", {observe}, "Editor"), grant("editor", {observe}),
                           grant("com.example.empty", {})};
    EXPECT_TRUE(policy.allows(agent, QStringLiteral("com.example.editor"), observe));
    EXPECT_TRUE(policy.allows(agent, QStringLiteral("Com.Example.Editor"), observe));
    EXPECT_FALSE(policy.allows(agent, QStringLiteral("com.example.editor"), capture));
    EXPECT_EQ(policy.effectiveGrants(agent), (QList<MacAppGrant>{grant("com.example.editor", {observe}, "Editor")}));

    policy.officeGrants = {grant("com.example.editor", {observe, control}, "First"),
                           grant("COM.EXAMPLE.EDITOR", {control, capture}, "Second")};
    EXPECT_EQ(policy.effectiveGrants(agent), (QList<MacAppGrant>{grant("com.example.editor", {control}, "First")}));
}

TEST(MacPermissions, OverridesAreMatchedByIdentifierValue)
{
    const QUuid agent = newID();
    MacPermissionPolicy policy;
    policy.agentOverrides.insert(agent.toString(QUuid::WithoutBraces).toLower(),
                                 {MacAgentPermissionMode::custom, {grant("com.example.mail", {control})}});
    EXPECT_TRUE(policy.allows(agent, QStringLiteral("com.example.mail"), control));

    policy.setOverride({MacAgentPermissionMode::alwaysAsk, {}}, agent);
    EXPECT_EQ(policy.agentOverrides.keys(), QList<QString>{json::uuidText(agent)});
    EXPECT_FALSE(policy.allows(agent, QStringLiteral("com.example.mail"), control));

    policy.setOverride({MacAgentPermissionMode::inheritOffice, {}}, agent);
    EXPECT_TRUE(policy.agentOverrides.isEmpty());

    // The same agent under two spellings is ambiguous: nothing applies until one goes.
    policy.officeGrants = {grant("com.example.mail", {control})};
    policy.agentOverrides.insert(json::uuidText(agent), {MacAgentPermissionMode::inheritOffice, {}});
    policy.agentOverrides.insert(json::uuidText(agent).toLower(), {MacAgentPermissionMode::inheritOffice, {}});
    EXPECT_TRUE(policy.effectiveGrants(agent).isEmpty());
    policy.grant(observe, QStringLiteral("com.example.notes"), QStringLiteral("Notes"), agent);
    ASSERT_EQ(policy.agentOverrides.size(), 1);
    EXPECT_EQ(policy.override(agent),
              (MacAgentPermissionOverride{MacAgentPermissionMode::custom, {grant("com.example.notes", {observe}, "Notes")}}));
}

TEST(MacPermissions, GrantingCopiesTheOfficeDefaultsForTheAgent)
{
    const QUuid agent = newID();
    MacPermissionPolicy policy;
    policy.officeGrants = {grant("com.example.viewer", {observe}, "Viewer")};
    policy.grant(capture, QStringLiteral("Com.Example.Viewer"), QStringLiteral("Other name"), agent);
    EXPECT_EQ(policy.override(agent),
              (MacAgentPermissionOverride{MacAgentPermissionMode::custom, {grant("com.example.viewer", {observe, capture}, "Viewer")}}));

    policy.officeGrants.append(grant("com.example.later", {observe}));
    EXPECT_FALSE(policy.allows(agent, QStringLiteral("com.example.later"), observe)); // a custom copy no longer follows

    const MacPermissionPolicy before = policy;
    policy.grant(control, QStringLiteral("not an id"), QStringLiteral("X"), agent);
    EXPECT_EQ(policy, before);
}

TEST(MacPermissions, ExecutionAccess)
{
    Desk lead;
    lead.kind = DeskKind::coordinator;
    lead.access = Access::review;
    Desk worker;
    worker.access = Access::review;
    for (MacAccessMode mode : allCases<MacAccessMode>()) {
        const MacAccessPolicy policy{mode, {}};
        EXPECT_EQ(policy.executionAccess(lead), mode == MacAccessMode::project ? Access::review : Access::edit);
        EXPECT_EQ(policy.executionAccess(worker), Access::review);
    }
}

} // namespace lnh::mac_records_test
