#pragma once

// The extension centre of the application: the database in memory and in `extensions.json`, its
// one write road, and the operations that install, configure, check, grant and remove entries.
// The file is read and written as the store's state file is: bounded in size when read, and
// compared before each write, so that a version another program wrote meanwhile is kept beside it
// as `extensions.json.external-<time>` (the newest few of those stay) rather than replaced.
// Only the centre's own sources include this; everybody else uses ExtensionCenter.

#include "extensions/ExtensionCatalogAccess.h"
#include "extensions/ExtensionCenter.h"
#include "extensions/ExtensionRuntime.h"
#include "store/StateFile.h"

#include <QHash>
#include <QPointer>

namespace lnh {

class OfficeExtensionCenter final : public ExtensionCenter {
public:
    OfficeExtensionCenter(QString root, std::shared_ptr<ExtensionCatalogAccess> catalog,
                          std::shared_ptr<ExtensionRuntime> runtime);

    const ExtensionState& state() const override { return state_; }
    const QSet<QString>& busy() const override { return busy_; }
    bool searching() const override { return searching_; }
    const std::optional<QString>& issue() const override { return issue_; }
    std::optional<ManagedExtension> item(const QString& id) const override;
    QString root() const override { return root_; }

    QCoro::Task<ExtensionExpected<QList<ExtensionCandidate>>> search(QString query,
                                                                     std::optional<ManagedExtensionKind> kind) override;
    QCoro::Task<ExtensionExpected<ExtensionCandidate>> inspectSource(QString source) override;
    QCoro::Task<ExtensionExpected<QString>> install(ExtensionCandidate candidate, QUuid officeID, QString requestedBy,
                                                    CancellationToken cancel) override;
    ExtensionExpected<ExtensionAddition> addConnection(const QString& name, const QString& url, const QUuid& officeID,
                                                       const QString& requestedBy) override;
    ExtensionExpected<QString> addMCP(const QString& name, const MCPConfiguration& configuration,
                                      const ExtensionConnection& connection, const QUuid& officeID,
                                      const QString& requestedBy) override;
    ExtensionExpected<void> approve(const QString& id, bool allow) override;
    ExtensionExpected<void> configure(const QString& id, const std::optional<MCPConfiguration>& mcp,
                                      const ExtensionConnection& connection, const QString& actor) override;
    QCoro::Task<ExtensionExpected<void>> saveSecret(QString id, QString name, QString value) override;

    QCoro::Task<void> test(QString id, QString folder, QString actor, CancellationToken cancel) override;
    QCoro::Task<bool> signIn(QString id) override;
    std::optional<platform::SignInPage> signInPage(const QString& id) const override;
    ExtensionExpected<void> grant(const QString& id, const Desk& desk, bool enabled, const QString& actor) override;
    ExtensionExpected<void> grantBatch(const QList<std::pair<QString, Desk>>& pairs, const QString& actor) override;
    ExtensionExpected<void> setReadOnlyTool(const QString& id, const QString& tool, bool trusted) override;
    ExtensionExpected<void> setEnabled(const QString& id, bool enabled, const QString& actor,
                                       ExtensionSwitcher by) override;
    ExtensionExpected<void> remove(const QString& id, const QString& actor) override;
    QCoro::Task<ExtensionExpected<void>> update(QString id, QString actor) override;
    ExtensionExpected<void> awaitSetup(const QString& id, const ExtensionAgentContext& context,
                                       const std::optional<QUuid>& requestedAgent,
                                       const std::optional<QString>& requestedTool) override;
    ExtensionExpected<void> acknowledgeReady(const QString& id, const QString& actor) override;
    void shutdown() override;

    ExtensionExpected<ManagedExtension> authorized(const QString& id, const ExtensionAgentContext& context) const override;
    QCoro::Task<ExtensionExpected<QJsonObject>> useTool(QString id, QString tool, QJsonObject arguments,
                                                        ExtensionAgentContext context, CancellationToken cancel) override;
    QCoro::Task<ExtensionExpected<QJsonObject>> requestAPI(QString id, QString path, QString method,
                                                           std::optional<QJsonObject> body, ExtensionAgentContext context,
                                                           CancellationToken cancel) override;
    void recordAuthenticationFailure(const ExtensionFailure& failure, const ManagedExtension& entry,
                                     const QString& actor) override;

    QString instructions(const ExtensionAgentContext& context) const override;
    QCoro::Task<QJsonObject> handle(QString name, QJsonObject arguments, ExtensionAgentContext context,
                                    CancellationToken cancel) override;

    QCoro::Task<QJsonObject> manage(QString operation, QJsonObject input, ExtensionAgentContext context) override;
    QJsonObject summary(const ManagedExtension& entry, bool includeTools) const override;

private:
    using StateChange = std::function<ExtensionExpected<void>(ExtensionState&)>;
    using EntryChange = std::function<ExtensionExpected<void>(ManagedExtension&)>;

    void load();
    // Leaves the database as it is on disk and shut for this run, and says why in the log.
    void refuseLoad(const QString& detail);
    // The single write road: runs `body` on a copy of the database, keeps the newest 800 events,
    // writes the file and only then makes the copy the database. Nothing changes when it fails.
    ExtensionExpected<void> mutate(const StateChange& body);
    // One entry's change with its audit event, as one `mutate`.
    ExtensionExpected<void> change(const QString& id, const QString& actor, const QString& action,
                                   const EntryChange& body);
    // Moves aside a version of the file that another program wrote since this centre read or
    // wrote it, then replaces the file.
    ExtensionExpected<void> write(const ExtensionState& state);
    // A new entry and its audit event, as one `mutate`.
    ExtensionExpected<void> addEntry(const ManagedExtension& entry, const QString& actor, const QString& action,
                                     const QString& detail);
    // Makes `path` and its missing parents; only the folders made here get 0700.
    static ExtensionExpected<void> makeFolders(const QString& path);

    // The entries of the caller's office that it may see: all of them for the director, the ones
    // granted to it for any other agent.
    static QList<ManagedExtension> visibleEntries(const ExtensionState& state, const ExtensionAgentContext& context);
    // One of the four agent tools, its failures as values; `handle` turns them into results.
    QCoro::Task<ExtensionExpected<QJsonObject>> dispatchTool(QString name, QJsonObject arguments,
                                                             ExtensionAgentContext context, CancellationToken cancel);
    // The owner's answer to an agent's use through the run; `refusal` when nobody can be asked or
    // the owner declines.
    QCoro::Task<ExtensionExpected<void>> ownerApproval(ExtensionAgentContext context, QString title, QString detail,
                                                       QString refusal);
    // One tool call or request through the runtime, given the entry as it is now.
    using RuntimeUse =
        std::function<QCoro::Task<ExtensionExpected<QJsonObject>>(ExtensionRuntime& runtime, const ManagedExtension& fresh)>;
    // After the owner's approval, or where none was needed: authorises again and refuses an entry
    // whose revision moved since `entry` was read, sends, marks a refused sign-in, and records
    // the use as `action`. Throws Cancelled when `cancel` is cancelled before sending.
    QCoro::Task<ExtensionExpected<QJsonObject>> sendUse(ManagedExtension entry, ExtensionAgentContext context,
                                                        CancellationToken cancel, QString action, RuntimeUse send);

    void setIssue(std::optional<QString> issue);
    void setSearching(bool searching);

    // Keeps a key in `busy` for as long as it lives, also when a cancelled wait throws; does
    // nothing once the centre is gone.
    class BusyMark {
    public:
        BusyMark(OfficeExtensionCenter& center, QString key);
        ~BusyMark();
        BusyMark(const BusyMark&) = delete;
        BusyMark& operator=(const BusyMark&) = delete;

    private:
        QPointer<OfficeExtensionCenter> center_;
        QString key_;
    };

    // An enabled connection of the office to one of the hosted research preset's endpoints that an
    // installation of the preset answers: a usable one first, else one to the same address.
    std::optional<QString> presetConnection(const ExtensionCandidate& candidate, const QUuid& officeID) const;
    // A skill's check: its SKILL.md reads and its folder exists.
    ExtensionExpected<void> checkSkill(const ManagedExtension& entry) const;
    // Records a check's result on the entry, when the entry is still the one that was checked.
    void recordCheck(const ManagedExtension& snapshot, const ExtensionExpected<QList<ExtensionTool>>& outcome,
                     bool cancelled, const QString& actor);

    // The capability tool's operation, its refusals as failures.
    QCoro::Task<ExtensionExpected<QJsonObject>> carryOut(QString operation, QJsonObject input,
                                                         ExtensionAgentContext context);
    // The operations on one entry of the caller's office, for the director.
    QCoro::Task<ExtensionExpected<QJsonObject>> carryOutOnEntry(QString operation, QString id, QJsonObject input,
                                                                ExtensionAgentContext context);
    // The entry's summary with its tools, as it is now; refused when the entry is gone.
    ExtensionExpected<QJsonObject> currentSummary(const QString& id) const;

    ExtensionState state_;
    QSet<QString> busy_;
    bool searching_ = false;
    std::optional<QString> issue_;
    // Entry id → the page of its waiting sign-in.
    QHash<QString, platform::SignInPage> signInPages_;
    bool readable_ = true;
    QString root_;
    StateFile database_; // `extensions.json`
    std::shared_ptr<ExtensionCatalogAccess> catalog_;
    std::shared_ptr<ExtensionRuntime> runtime_;
    QUuid searchGeneration_;
};

} // namespace lnh
