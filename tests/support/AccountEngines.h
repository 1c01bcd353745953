#pragma once

// A store whose accounts are engines of the test's own, made the way the registry makes them, and
// none of which finds its tool unless the test gives it one; for the owner's account pages.

#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "store/StoreFixture.h"
#include "support/ToolFile.h"

#include <QCoro/QCoroTimer>

#include <memory>
#include <optional>

namespace lnh::test {

class AccountEnginesTest : public StoreTest {
protected:
    using Badge = AccountStatus::LoginBadge;
    using Kind = EngineRegistry::Kind;

    AccountEnginesTest()
    {
        for (const Kind kind : {Kind::codex, Kind::claude, Kind::acp, Kind::api}) {
            EngineRegistry::setFactory(kind, [kind](const QString& family, const std::optional<AccountProfile>& profile)
                                                 -> std::shared_ptr<const AgentEngine> {
                return std::make_shared<ProviderEngine>(
                    engineInfo(profile ? profile->id : family, kind == Kind::api ? QStringLiteral("api-") + family : family),
                    std::make_shared<ProviderScript>());
            });
        }
        store->registry.engines.clear();
        tool = writeToolFile(dir.path() + QStringLiteral("/tool"));
    }
    ~AccountEnginesTest() override
    {
        for (const Kind kind : {Kind::codex, Kind::claude, Kind::acp, Kind::api})
            EngineRegistry::setFactory(kind, {});
        for (const char* family : {"codex", "claude"})
            AccountLoginFlow::setRoad(QString::fromLatin1(family), {});
        *gateOpen = true;
    }

    static EngineInfo engineInfo(const QString& id, const QString& family)
    {
        EngineInfo info;
        info.id = id;
        info.label = id;
        info.symbol = QStringLiteral("sparkle");
        info.executable = QStringLiteral("lnh-absent-") + id;
        info.setupURL = QUrl(QStringLiteral("https://docs.example.test/") + family);
        if (id != family)
            info.providerID = family;
        return info;
    }
    void add(const QString& id, const QString& family, std::optional<Badge> badge = std::nullopt)
    {
        store->registry.engines.append(std::make_shared<ProviderEngine>(engineInfo(id, family), std::make_shared<ProviderScript>()));
        if (badge)
            accounts::status(*store).login.edit([&](auto& login) { login.insert(id, *badge); });
    }
    void giveTool(const QString& id)
    {
        store->editState([&](OfficeState& state) { state.executableOverrides.insert(id, tool); });
    }
    // Sign-ins of the family wait in the browser until the test ends.
    void holdSignIns(const QString& family)
    {
        AccountLoginFlow::setRoad(family, [gate = gateOpen](QPointer<AccountLoginFlow> flow,
                                                            std::shared_ptr<const AgentEngine>, QString) {
            return waitingSignIn(flow, gate);
        });
    }

    QString tool;
    // Holds a sign-in open; shared, since the sign-in outlives the test.
    std::shared_ptr<bool> gateOpen = std::make_shared<bool>(false);

private:
    // A sign-in that waits in the browser until the gate opens, and then confirms nothing.
    static QCoro::Task<std::optional<AccountIdentity>> waitingSignIn(QPointer<AccountLoginFlow> flow, std::shared_ptr<bool> gate)
    {
        if (flow)
            flow->setPhase(AccountLoginFlow::Phase::waiting);
        while (!*gate)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        co_return std::nullopt;
    }
};

} // namespace lnh::test
