// Making entries usable and giving them to agents: the connection check, the browser sign-in,
// grants, read-only marks, switching on and off, removal, skill updates and the setup requests of
// agents that wait for the owner.

#include "extensions/OfficeExtensionCenter.h"
#include "extensions/SkillFiles.h"

#include "model/Text.h"

#include <QDir>
#include <QFileInfo>

namespace lnh {

namespace {

const QString notGrantable =
    QStringLiteral("Choose an active local agent in this office. Office liaisons keep their bounded office-only role.");
const QString batchRefused = QStringLiteral("A requested capability is not ready for this agent.");

// The entry is still the one an operation started from: present, at the same revision, approved
// and switched on.
bool unchangedSince(const std::optional<ManagedExtension>& current, const ManagedExtension& snapshot)
{
    return current && current->revision == snapshot.revision && current->enabled && current->approved;
}

// The read-only marks that still hold after a check: a mark stays while its tool's definition is
// the same in the old and the new list (or the tool is in neither).
QList<QString> keptMarks(const ManagedExtension& snapshot, const QList<ExtensionTool>& discovered)
{
    const auto find = [](const QList<ExtensionTool>& tools, const QString& name) -> const ExtensionTool* {
        for (const ExtensionTool& tool : tools) {
            if (tool.name == name)
                return &tool;
        }
        return nullptr;
    };
    QList<QString> kept;
    for (const QString& name : snapshot.readOnlyTools.value_or(QList<QString>{})) {
        const ExtensionTool* before = find(snapshot.tools, name);
        const ExtensionTool* after = find(discovered, name);
        if ((!before && !after) || (before && after && *before == *after))
            kept.append(name);
    }
    return kept;
}

QString passedMessage(const ManagedExtension& entry, const QList<ExtensionTool>& tools)
{
    switch (entry.kind) {
    case ManagedExtensionKind::skill:
        return QStringLiteral("Installed skill instructions are readable. No scripts executed.");
    case ManagedExtensionKind::mcp:
        return QStringLiteral("MCP handshake succeeded; ") + QString::number(tools.size())
            + QStringLiteral(" tools discovered. Tool actions were not executed.");
    case ManagedExtensionKind::rest:
        break;
    }
    return QStringLiteral("The configured read-only test endpoint responded successfully.");
}

// Adds `value` to an optional set kept as a list.
template <class T>
QList<T> including(const std::optional<QList<T>>& list, const T& value)
{
    QList<T> values = list.value_or(QList<T>{});
    if (!values.contains(value))
        values.append(value);
    return values;
}

} // namespace

ExtensionExpected<void> OfficeExtensionCenter::checkSkill(const ManagedExtension& entry) const
{
    if (ExtensionExpected<QString> read = catalog_->readSkill(entry, QStringLiteral("SKILL.md"), root_); !read)
        return std::unexpected(read.error());
    if (!entry.directory || !QFileInfo(*entry.directory).isDir())
        return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The skill folder is missing.")));
    return {};
}

QCoro::Task<void> OfficeExtensionCenter::test(QString id, QString folder, QString actor, CancellationToken cancel)
{
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || !entry->approved || !entry->enabled) {
        setIssue(QStringLiteral("Approve this extension before running its connection check."));
        co_return;
    }
    if (busy_.contains(id))
        co_return;
    const BusyMark checking(*this, id);
    const ManagedExtension snapshot = *entry;

    const QPointer<OfficeExtensionCenter> self(this);
    ExtensionExpected<QList<ExtensionTool>> outcome = QList<ExtensionTool>{};
    bool cancelled = false;
    if (ExtensionExpected<void> valid = validateConfiguration(snapshot); !valid) {
        outcome = std::unexpected(valid.error());
    } else if (snapshot.kind == ManagedExtensionKind::skill) {
        if (ExtensionExpected<void> readable = checkSkill(snapshot); !readable)
            outcome = std::unexpected(readable.error());
    } else {
        const std::shared_ptr<ExtensionRuntime> runtime = runtime_;
        try {
            outcome = co_await runtime->test(snapshot, folder, cancel);
        } catch (const Cancelled& stopped) {
            cancelled = true;
            outcome = std::unexpected(ExtensionFailure::unavailable(QString::fromUtf8(stopped.what())));
        }
    }
    if (!self)
        co_return;
    recordCheck(snapshot, outcome, cancelled, actor);
}

void OfficeExtensionCenter::recordCheck(const ManagedExtension& snapshot,
                                        const ExtensionExpected<QList<ExtensionTool>>& outcome, bool cancelled,
                                        const QString& actor)
{
    const QString& id = snapshot.id;
    ExtensionFailure failure = outcome ? ExtensionFailure::invalid(QString()) : outcome.error();
    if (outcome) {
        if (!unchangedSince(item(id), snapshot)) {
            // The client started for the check serves settings that are no longer the entry's.
            runtime_->stop(id);
            return;
        }
        const QList<ExtensionTool> tools = *outcome;
        const ExtensionExpected<void> written =
            change(id, actor, QStringLiteral("Connection check passed"), [&](ManagedExtension& stored) {
                stored.readOnlyTools = keptMarks(snapshot, tools);
                stored.tools = tools;
                stored.testedAt = Date::now();
                stored.status = ExtensionStatus::ready;
                stored.authenticationRequired = false;
                stored.testMessage = passedMessage(stored, tools);
                return ExtensionExpected<void>{};
            });
        if (written) {
            if (onReady)
                onReady();
            return;
        }
        failure = written.error();
    }

    if (!unchangedSince(item(id), snapshot))
        return;
    const bool refused = !cancelled && failure.kind() == ExtensionFailure::Kind::authentication;
    const ExtensionStatus status = cancelled ? ExtensionStatus::installed
        : refused                            ? ExtensionStatus::configurationRequired
                                             : ExtensionStatus::failed;
    // A failure to record the failed check is not reported; the check's own failure is.
    (void)change(id, actor, QStringLiteral("Check needs attention"), [&](ManagedExtension& stored) {
        stored.status = status;
        stored.testedAt = Date::now();
        stored.testMessage = failure.message();
        if (refused)
            stored.authenticationRequired = true;
        return ExtensionExpected<void>{};
    });
    setIssue(failure.message());
}

QCoro::Task<bool> OfficeExtensionCenter::signIn(QString id)
{
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || !entry->approved || !entry->enabled || busy_.contains(id)) {
        setIssue(QStringLiteral("Approve and enable the connection before signing in."));
        co_return false;
    }
    setIssue(std::nullopt);
    const BusyMark signingIn(*this, id);
    const ManagedExtension snapshot = *entry;

    const QPointer<OfficeExtensionCenter> self(this);
    const std::shared_ptr<ExtensionRuntime> runtime = runtime_;
    const platform::SignInPageShown shown = [self, id](const platform::SignInPage& page) {
        if (!self)
            return;
        self->signInPages_.insert(id, page);
        Q_EMIT self->changed();
    };
    const ExtensionExpected<QMap<QString, QString>> stored = co_await runtime->signIn(snapshot, shown);
    if (!self)
        co_return false;
    // The wait is over: the address leads nowhere now. The end of the busy mark tells the screens.
    signInPages_.remove(id);

    ExtensionExpected<void> recorded;
    if (!stored) {
        recorded = std::unexpected(stored.error());
    } else if (!unchangedSince(item(id), snapshot)) {
        recorded = std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("The connection changed or was disabled during sign-in. Please retry.")));
    } else {
        recorded = change(id, owner, QStringLiteral("Sign-in completed"), [&](ManagedExtension& current) {
            for (auto reference = stored->cbegin(); reference != stored->cend(); ++reference)
                current.secretReferences.insert(reference.key(), reference.value());
            current.authenticationRequired = false;
            current.status = ExtensionStatus::installed;
            current.testMessage = QStringLiteral("Signed in. Run a connection check to verify the tools.");
            current.revision += 1;
            return ExtensionExpected<void>{};
        });
    }
    if (!recorded)
        setIssue(recorded.error().message());
    co_return recorded.has_value();
}

std::optional<platform::SignInPage> OfficeExtensionCenter::signInPage(const QString& id) const
{
    const auto found = signInPages_.constFind(id);
    return found == signInPages_.cend() ? std::nullopt : std::optional<platform::SignInPage>(*found);
}

ExtensionExpected<void> OfficeExtensionCenter::grant(const QString& given, const Desk& desk, bool enabled,
                                                     const QString& actor)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || desk.officeID != entry->officeID || desk.archived == true || desk.isOfficeLiaison())
        return std::unexpected(ExtensionFailure::invalid(notGrantable));
    if (enabled && !entry->isUsable())
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Approve, configure and test this extension before granting it.")));
    const QString action = (enabled ? QStringLiteral("Granted to ") : QStringLiteral("Revoked from ")) + desk.name;
    const ExtensionExpected<void> written = change(id, actor, action, [&](ManagedExtension& stored) {
        stored.grants.removeAll(desk.id);
        if (enabled)
            stored.grants.append(desk.id);
        return ExtensionExpected<void>{};
    });
    if (written && !enabled)
        runtime_->stop(id);
    return written;
}

ExtensionExpected<void> OfficeExtensionCenter::grantBatch(const QList<std::pair<QString, Desk>>& pairs,
                                                          const QString& actor)
{
    return mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
        for (const auto& [id, desk] : pairs) {
            const auto entry = std::find_if(state.items.begin(), state.items.end(),
                                            [&](const ManagedExtension& stored) { return stored.id == id; });
            if (entry == state.items.end() || entry->officeID != desk.officeID || !entry->isUsable()
                || desk.isOfficeLiaison() || desk.archived == true)
                return std::unexpected(ExtensionFailure::invalid(batchRefused));
            if (!entry->grants.contains(desk.id))
                entry->grants.append(desk.id);
            ExtensionEvent event;
            event.officeID = desk.officeID;
            event.extensionID = entry->id;
            event.actor = actor;
            event.action = QStringLiteral("Granted to ") + desk.name;
            event.detail = entry->name;
            state.events.append(event);
        }
        return {};
    });
}

ExtensionExpected<void> OfficeExtensionCenter::setReadOnlyTool(const QString& given, const QString& tool, bool trusted)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const std::optional<ManagedExtension> entry = item(id);
    const bool listed = entry && std::any_of(entry->tools.cbegin(), entry->tools.cend(),
                                             [&](const ExtensionTool& known) { return known.name == tool; });
    if (!listed || !entry->approved || busy_.contains(id))
        return std::unexpected(
            ExtensionFailure::invalid(QStringLiteral("Check this approved connection before reviewing its tools.")));
    const QString action = (trusted ? QStringLiteral("Tool approved for read-only use · ")
                                    : QStringLiteral("Read-only tool approval revoked · "))
        + tool;
    const ExtensionExpected<void> written = change(id, owner, action, [&](ManagedExtension& stored) {
        QList<QString> marks = stored.readOnlyTools.value_or(QList<QString>{});
        marks.removeAll(tool);
        if (trusted)
            marks.append(tool);
        stored.readOnlyTools = marks;
        stored.revision += 1;
        return ExtensionExpected<void>{};
    });
    if (written) {
        runtime_->stop(id);
        if (onReady)
            onReady();
    }
    return written;
}

ExtensionExpected<void> OfficeExtensionCenter::setEnabled(const QString& given, bool enabled, const QString& actor,
                                                          ExtensionSwitcher by)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const ExtensionExpected<void> written =
        change(id, actor, enabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"), [&](ManagedExtension& stored) {
            if (!enabled) {
                stored.enabled = false;
                stored.status = ExtensionStatus::disabled;
                return ExtensionExpected<void>{};
            }
            // An entry that is off stays the owner's to switch back on: an agent's switch only puts
            // it before the owner for approval again.
            if (by == ExtensionSwitcher::agent && !stored.enabled)
                stored.approved = false;
            stored.enabled = true;
            if (!stored.approved)
                stored.status = ExtensionStatus::approvalRequired;
            else
                stored.status =
                    stored.kind == ManagedExtensionKind::skill ? ExtensionStatus::ready : ExtensionStatus::installed;
            return ExtensionExpected<void>{};
        });
    if (written)
        runtime_->stop(id);
    return written;
}

ExtensionExpected<void> OfficeExtensionCenter::remove(const QString& given, const QString& actor)
{
    // A copy: the caller's id may live in the list of entries that the write below replaces.
    const QString id = given;
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || busy_.contains(id))
        return std::unexpected(ExtensionFailure::invalid(QStringLiteral("Wait for the current extension operation to finish.")));
    const ExtensionExpected<void> written = mutate([&](ExtensionState& state) -> ExtensionExpected<void> {
        state.items.removeIf([&](const ManagedExtension& stored) { return stored.id == id; });
        ExtensionEvent event;
        event.officeID = entry->officeID;
        event.extensionID = id;
        event.actor = actor;
        event.action = QStringLiteral("Removed from office");
        event.detail = entry->name + QStringLiteral(". Installed files and credentials retained for recovery.");
        state.events.append(event);
        return {};
    });
    if (written) {
        runtime_->stop(id);
        // The server's own copy of its package is no file of the owner's: the pinned version
        // installs again when the entry is added back.
        extensions::removeServerFolder(root_, id);
    }
    return written;
}

QCoro::Task<ExtensionExpected<void>> OfficeExtensionCenter::update(QString id, QString actor)
{
    const std::optional<ManagedExtension> entry = item(id);
    if (!entry || !entry->updateSource || entry->kind != ManagedExtensionKind::skill || busy_.contains(id))
        co_return std::unexpected(ExtensionFailure::invalid(
            QStringLiteral("This extension has no updatable skill source. Discover the desired MCP version and install it "
                           "alongside the existing version.")));
    const BusyMark updating(*this, id);
    const QPointer<OfficeExtensionCenter> self(this);
    const std::shared_ptr<ExtensionCatalogAccess> catalog = catalog_;
    const auto gone = [] {
        return std::unexpected(ExtensionFailure::unavailable(QStringLiteral("The extension database is unavailable.")));
    };

    const ExtensionExpected<ExtensionCandidate> inspected = co_await catalog->inspectSource(*entry->updateSource);
    if (!self)
        co_return gone();
    if (!inspected)
        co_return std::unexpected(inspected.error());
    if (inspected->version == entry->version)
        co_return {};

    const QString skills = root_ + QStringLiteral("/Skills");
    if (ExtensionExpected<void> made = makeFolders(skills); !made)
        co_return made;
    const QString folder =
        skills + u'/' + id + u'-' + newID().toString(QUuid::WithoutBraces).toUpper();
    const ExtensionExpected<VerifiedSkill> verified = co_await catalog->installSkill(*inspected, folder, {});
    // The new version's folder goes again unless the entry comes to name it, also when the centre
    // went away during the download.
    extensions::UnrecordedSkillFolder unrecorded;
    if (verified)
        unrecorded.hold(folder);
    if (!self)
        co_return gone();
    if (!verified)
        co_return std::unexpected(verified.error());

    const ExtensionExpected<void> written = change(id, actor, QStringLiteral("Skill updated"), [&](ManagedExtension& stored) {
        stored.directory = folder;
        stored.version = verified->candidate.version;
        stored.source = verified->candidate.source;
        stored.approved = verified->curated;
        stored.status = verified->curated ? ExtensionStatus::ready : ExtensionStatus::approvalRequired;
        stored.revision += 1;
        stored.testedAt = Date::now();
        stored.testMessage = QStringLiteral("Updated source hashes verified. No scripts executed.");
        return ExtensionExpected<void>{};
    });
    if (written)
        unrecorded.keep();
    co_return written;
}

ExtensionExpected<void> OfficeExtensionCenter::awaitSetup(const QString& id, const ExtensionAgentContext& context,
                                                          const std::optional<QUuid>& requestedAgent,
                                                          const std::optional<QString>& requestedTool)
{
    return change(id, context.agentName, QStringLiteral("Setup requested"), [&](ManagedExtension& stored) {
        stored.waitingJobID = context.jobID;
        stored.waitingAgentID = context.agentID;
        stored.requestedGrants = including(stored.requestedGrants, requestedAgent.value_or(context.agentID));
        if (requestedTool)
            stored.waitingTools = including(stored.waitingTools, *requestedTool);
        return ExtensionExpected<void>{};
    });
}

ExtensionExpected<void> OfficeExtensionCenter::acknowledgeReady(const QString& id, const QString& actor)
{
    return change(id, actor, QStringLiteral("Continued requesting agent"), [](ManagedExtension& stored) {
        stored.waitingJobID.reset();
        stored.waitingAgentID.reset();
        stored.requestedGrants.reset();
        stored.waitingTools.reset();
        return ExtensionExpected<void>{};
    });
}

} // namespace lnh
