#pragma once

// The office store's ordered list of engines: the primary engine of each command-line provider
// family, without an account profile, and one engine per connected account profile.

#include "engines/AgentEngine.h"
#include "model/AccountRecords.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class EngineRegistry {
public:
    // The four kinds of engine. Each kind adds its factory once it exists (setFactory); a profile
    // whose kind has no factory gets no engine.
    enum class Kind { codex, claude, acp, api };

    // Builds one engine. `profile` is absent for a primary engine. `family` is the provider family
    // ("codex", "claude", "antigravity", "gemini", "grok"), or for an `api` engine the API provider
    // ("openai", "anthropic", "gemini", "xai").
    using Factory = std::function<std::shared_ptr<const AgentEngine>(const QString& family,
                                                                     const std::optional<AccountProfile>& profile)>;

    // Installs the factory of `kind` for every registry of this process; an empty one removes it.
    // Main thread only.
    static void setFactory(Kind kind, Factory factory);

    // The primary engines, in order: Codex, Claude, then the ACP engines for antigravity, gemini
    // and grok; those whose kind has no factory are left out.
    static EngineRegistry standard();

    // Appends the profile's engine, or does nothing: when an engine with the profile's id is
    // already there, or when its provider maps to no engine.
    void registerProfile(const AccountProfile& profile);
    // Removes every engine of the profile's id, then registers the profile again; its engine, if
    // any, is then the last one.
    void replaceProfile(const AccountProfile& profile);
    // Removes every engine of this id except a primary engine.
    void removeProfile(const QString& id);

    // The descriptor of every engine, in list order.
    QList<EngineInfo> providers() const;
    // The first engine whose id is `id`; null when none.
    std::shared_ptr<const AgentEngine> operator[](const QString& id) const;

    // In insertion order. Engines are immutable, so copies of the registry share them and still
    // change independently.
    QList<std::shared_ptr<const AgentEngine>> engines;
};

} // namespace lnh
