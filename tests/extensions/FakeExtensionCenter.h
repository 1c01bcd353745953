#pragma once

#include "extensions/ExtensionCenter.h"
#include "store/OfficeStore.h"

#include <QMap>
#include <QSet>

#include <functional>
#include <memory>

namespace lnh::test {

// An extension centre that keeps its database in memory and records what it is asked to do.
class FakeExtensionCenter : public ExtensionCenter {
public:
    struct Grant {
        QString extensionID;
        QUuid deskID;
        bool enabled;
        QString actor;
        bool operator==(const Grant&) const = default;
    };

    const ExtensionState& state() const override { return database; }

    ExtensionExpected<void> grant(const QString& id, const Desk& desk, bool enabled, const QString& actor) override
    {
        grants.append(Grant{id, desk.id, enabled, actor});
        if (refuseGrant.contains(id))
            return std::unexpected(ExtensionFailure::invalid(refuseGrant.value(id)));
        if (ManagedExtension* entry = find(id)) {
            entry->grants.removeAll(desk.id);
            entry->grants.append(desk.id);
        }
        return {};
    }

    ExtensionExpected<void> acknowledgeReady(const QString& id, const QString& actor) override
    {
        acknowledged.append({id, actor});
        if (refuseAcknowledgement.contains(id))
            return std::unexpected(ExtensionFailure::invalid(refuseAcknowledgement.value(id)));
        if (ManagedExtension* entry = find(id)) {
            entry->waitingJobID.reset();
            entry->waitingAgentID.reset();
            entry->requestedGrants.reset();
            entry->waitingTools.reset();
        }
        if (afterAcknowledgement)
            afterAcknowledgement();
        return {};
    }

    // Nothing else of the centre is asked for here.
    const QSet<QString>& busy() const override { return nobody; }
    bool searching() const override { return false; }
    const std::optional<QString>& issue() const override { return noIssue; }
    std::optional<ManagedExtension> item(const QString& id) const override
    {
        for (const ManagedExtension& entry : database.items) {
            if (entry.id == id)
                return entry;
        }
        return std::nullopt;
    }
    QString root() const override { return {}; }
    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString, std::optional<ManagedExtensionKind>) override
    {
        co_return std::unexpected(unused());
    }
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString) override { co_return std::unexpected(unused()); }
    QCoro::Task<ExtensionExpected<QString>> install(ExtensionCandidate, QUuid, QString, CancellationToken) override
    {
        co_return std::unexpected(unused());
    }
    ExtensionExpected<ExtensionAddition> addConnection(const QString&, const QString&, const QUuid&, const QString&) override
    {
        return std::unexpected(unused());
    }
    ExtensionExpected<QString> addMCP(const QString&, const MCPConfiguration&, const ExtensionConnection&, const QUuid&,
                                      const QString&) override
    {
        return std::unexpected(unused());
    }
    ExtensionExpected<void> approve(const QString&, bool) override { return std::unexpected(unused()); }
    ExtensionExpected<void> configure(const QString&, const std::optional<MCPConfiguration>&, const ExtensionConnection&,
                                      const QString&) override
    {
        return std::unexpected(unused());
    }
    QCoro::Task<ExtensionExpected<void>> saveSecret(QString, QString, QString) override { co_return std::unexpected(unused()); }
    QCoro::Task<void> test(QString, QString, QString, CancellationToken) override { co_return; }
    QCoro::Task<bool> signIn(QString) override { co_return false; }
    std::optional<platform::SignInPage> signInPage(const QString&) const override { return std::nullopt; }
    ExtensionExpected<void> grantBatch(const QList<std::pair<QString, Desk>>&, const QString&) override
    {
        return std::unexpected(unused());
    }
    ExtensionExpected<void> setReadOnlyTool(const QString&, const QString&, bool) override { return std::unexpected(unused()); }
    ExtensionExpected<void> setEnabled(const QString&, bool, const QString&, ExtensionSwitcher) override
    {
        return std::unexpected(unused());
    }
    ExtensionExpected<void> remove(const QString&, const QString&) override { return std::unexpected(unused()); }
    QCoro::Task<ExtensionExpected<void>> update(QString, QString) override { co_return std::unexpected(unused()); }
    ExtensionExpected<void> awaitSetup(const QString&, const ExtensionAgentContext&, const std::optional<QUuid>&,
                                       const std::optional<QString>&) override
    {
        return std::unexpected(unused());
    }
    void shutdown() override {}
    ExtensionExpected<ManagedExtension> authorized(const QString&, const ExtensionAgentContext&) const override
    {
        return std::unexpected(unused());
    }
    QCoro::Task<ExtensionExpected<QJsonObject>> useTool(QString, QString, QJsonObject, ExtensionAgentContext,
                                                        CancellationToken) override
    {
        co_return std::unexpected(unused());
    }
    QCoro::Task<ExtensionExpected<QJsonObject>> requestAPI(QString, QString, QString, std::optional<QJsonObject>,
                                                           ExtensionAgentContext, CancellationToken) override
    {
        co_return std::unexpected(unused());
    }
    void recordAuthenticationFailure(const ExtensionFailure&, const ManagedExtension&, const QString&) override {}
    QString instructions(const ExtensionAgentContext&) const override { return {}; }
    QCoro::Task<QJsonObject> handle(QString, QJsonObject, ExtensionAgentContext, CancellationToken) override
    {
        co_return QJsonObject{};
    }
    QCoro::Task<QJsonObject> manage(QString, QJsonObject, ExtensionAgentContext) override { co_return QJsonObject{}; }
    QJsonObject summary(const ManagedExtension&, bool) const override { return {}; }
    static ExtensionFailure unused() { return ExtensionFailure::invalid(QStringLiteral("Not used by these tests.")); }

    ManagedExtension* find(const QString& id)
    {
        for (ManagedExtension& entry : database.items) {
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }

    ExtensionState database;
    QSet<QString> nobody;
    std::optional<QString> noIssue;
    QList<Grant> grants;
    QList<std::pair<QString, QString>> acknowledged;
    QMap<QString, QString> refuseGrant;            // extension id → refusal text
    QMap<QString, QString> refuseAcknowledgement;  // extension id → refusal text
    std::function<void()> afterAcknowledgement;
};

// Hands a fake centre to `store`, which makes it on first use and owns it; the centre.
inline FakeExtensionCenter* installFakeExtensionCenter(OfficeStore& store)
{
    auto made = std::make_shared<std::unique_ptr<FakeExtensionCenter>>(std::make_unique<FakeExtensionCenter>());
    FakeExtensionCenter* center = made->get();
    store.setControllerFactory<ExtensionCenter>(
        [made](OfficeStore&, const QString&) { return std::unique_ptr<ExtensionCenter>(std::move(*made)); });
    return center;
}

// A usable extension of the office with a waiting request of `agentID`, whose assignment `jobID`
// waits for it.
inline ManagedExtension readyExtension(const QUuid& officeID, const QUuid& agentID, const QUuid& jobID)
{
    ManagedExtension entry;
    entry.officeID = officeID;
    entry.kind = ManagedExtensionKind::rest;
    entry.name = QStringLiteral("Weather");
    entry.status = ExtensionStatus::ready;
    entry.approved = true;
    entry.enabled = true;
    entry.revision = 3;
    entry.waitingJobID = jobID;
    entry.waitingAgentID = agentID;
    return entry;
}

} // namespace lnh::test
