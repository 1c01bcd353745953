#include "engines/EngineRegistry.h"

#include "model/APIProvider.h"

#include <array>

namespace lnh {

namespace {

std::array<EngineRegistry::Factory, 4>& factories()
{
    static std::array<EngineRegistry::Factory, 4> table;
    return table;
}

std::shared_ptr<const AgentEngine> build(EngineRegistry::Kind kind, const QString& family,
                                         const std::optional<AccountProfile>& profile)
{
    const EngineRegistry::Factory& factory = factories()[std::size_t(kind)];
    return factory ? factory(family, profile) : nullptr;
}

// The engine for a profile, by its provider; null for a provider that maps to none.
std::shared_ptr<const AgentEngine> engineFor(const AccountProfile& profile)
{
    using Kind = EngineRegistry::Kind;
    const QString& provider = profile.provider;
    if (provider == u"codex")
        return build(Kind::codex, provider, profile);
    if (provider == u"claude")
        return build(Kind::claude, provider, profile);
    if (provider == u"gemini" || provider == u"grok")
        return build(Kind::acp, provider, profile);
    // Antigravity accounts exist only as restored ones.
    if (provider == u"antigravity") {
        if (!profile.id.startsWith(u"antigravity-restored-"))
            return nullptr;
        return build(Kind::acp, provider, profile);
    }
    if (const std::optional<APIProvider> api = apiProviderOfFamily(provider))
        return build(Kind::api, QString(rawValue(*api)), profile);
    return nullptr;
}

} // namespace

void EngineRegistry::setFactory(Kind kind, Factory factory)
{
    factories()[std::size_t(kind)] = std::move(factory);
}

EngineRegistry EngineRegistry::standard()
{
    EngineRegistry registry;
    const std::pair<Kind, QString> primaries[] = {{Kind::codex, QStringLiteral("codex")},
                                                  {Kind::claude, QStringLiteral("claude")},
                                                  {Kind::acp, QStringLiteral("antigravity")},
                                                  {Kind::acp, QStringLiteral("gemini")},
                                                  {Kind::acp, QStringLiteral("grok")}};
    for (const auto& [kind, family] : primaries) {
        if (auto engine = build(kind, family, std::nullopt))
            registry.engines.append(std::move(engine));
    }
    return registry;
}

void EngineRegistry::registerProfile(const AccountProfile& profile)
{
    if ((*this)[profile.id])
        return;
    if (auto engine = engineFor(profile))
        engines.append(std::move(engine));
}

void EngineRegistry::replaceProfile(const AccountProfile& profile)
{
    engines.removeIf([&](const auto& engine) { return engine->info().id == profile.id; });
    registerProfile(profile);
}

void EngineRegistry::removeProfile(const QString& id)
{
    engines.removeIf([&](const auto& engine) {
        const EngineInfo info = engine->info();
        return info.id == id && info.family() != id;
    });
}

QList<EngineInfo> EngineRegistry::providers() const
{
    QList<EngineInfo> infos;
    infos.reserve(engines.size());
    for (const auto& engine : engines)
        infos.append(engine->info());
    return infos;
}

std::shared_ptr<const AgentEngine> EngineRegistry::operator[](const QString& id) const
{
    for (const auto& engine : engines) {
        if (engine->info().id == id)
            return engine;
    }
    return nullptr;
}

} // namespace lnh
