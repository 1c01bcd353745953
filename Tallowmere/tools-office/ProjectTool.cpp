// The operations of lnh_projects: every agent lists and reads the projects it may read; only the
// Managing Director creates, changes, archives and restores them.

#include "store/OfficeStore.h"
#include "tools-office/PortfolioToolWire.h"
#include "workspaces/Folders.h"

#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::PortfolioTools {

namespace {

const QString listNote =
    u"remoteOfficeID identifies origin; linked offices are collaborators. libraryFolders permit read-only discovery "
    "and references. providerProjectEditFolders are separately user-approved project roots for editing tasks, "
    "subject to agent permissions. Register relevant local projects and use projectID for project-scoped "
    "assignments; discovery alone grants no edits."_s;

// The stored project the input's `id` names, when the agent may read it.
PortfolioExpected<OfficeProject> namedProject(const OfficeStore& store, const QJsonObject& input,
                                              const PortfolioActor& actor)
{
    const PortfolioExpected<QUuid> id = uuid(input, "id"_L1);
    if (!id)
        return std::unexpected(id.error());
    return readableProject(store, *id, actor);
}

Reply list(const QList<OfficeProject>& accessible, const QJsonObject& input, const OfficeStore& store,
           const Desk& agent)
{
    const PortfolioExpected<ListFilter<ProjectStatus>> filter = listFilter<ProjectStatus>(input);
    if (!filter)
        return std::unexpected(filter.error());
    QList<OfficeProject> matching;
    for (const OfficeProject& project : accessible)
        if (filter->passes(project.archived, project.status, project.remoteOfficeID))
            matching.append(project);
    std::ranges::stable_sort(matching, std::ranges::greater(), &OfficeProject::updatedAt);
    PortfolioExpected<QJsonObject> reply = pageReply(
        matching, input, u"projects"_s, [&](const OfficeProject& project) { return projectRecord(project, store); });
    if (!reply)
        return reply;

    const OfficeState& state = store.state();
    const bool director = agent.isCoordinator();
    QJsonArray owners;
    for (const Desk& desk : state.desks) {
        if (desk.officeID == agent.officeID && !desk.archived.value_or(false) && (director || desk.id == agent.id))
            owners.append(QJsonObject{{u"id"_s, json::uuidText(desk.id)}, {u"name"_s, desk.name}, {u"role"_s, desk.role}});
    }
    QJsonArray offices;
    for (const Office& office : state.offices) {
        if (director || office.id == agent.officeID)
            offices.append(QJsonObject{{u"id"_s, json::uuidText(office.id)},
                                       {u"name"_s, office.name},
                                       {u"local"_s, office.isLocal()},
                                       {u"driver"_s, office.driver}});
    }
    QList<QString> libraryFolders;
    QList<QString> editFolders;
    if (const Office* office = state.office(agent.officeID)) {
        libraryFolders = office->projectLibraryFolders.value_or(QList<QString>{});
        libraryFolders += workspaces::providerProjectRoots(store, *office, Access::review);
        editFolders = workspaces::providerProjectRoots(store, *office, Access::edit);
    }
    reply->insert(u"owners"_s, owners);
    reply->insert(u"offices"_s, offices);
    reply->insert(u"libraryFolders"_s, QJsonArray::fromStringList(libraryFolders));
    reply->insert(u"providerProjectEditFolders"_s, QJsonArray::fromStringList(editFolders));
    reply->insert(u"note"_s, listNote);
    return reply;
}

Reply get(const QJsonObject& input, const OfficeStore& store, const PortfolioActor& actor)
{
    const PortfolioExpected<OfficeProject> project = namedProject(store, input, actor);
    if (!project)
        return std::unexpected(project.error());
    return QJsonObject{{u"project"_s, projectRecord(*project, store)},
                       {u"resultCount"_s, qint64(portfolio::projectResults(store, project->id).size())}};
}

// Sets the field to the value read, or passes the reader's failure on.
template <class T, class Field>
PortfolioExpected<void> assign(PortfolioExpected<T> value, Field& field)
{
    if (!value)
        return std::unexpected(value.error());
    // A reader of an optional value gives one whenever its key is present.
    if constexpr (std::is_same_v<T, Field>)
        field = std::move(*value);
    else
        field = **value;
    return {};
}

PortfolioExpected<QList<QUuid>> linkedOffices(const QJsonValue& value)
{
    const QString notUUIDs = u"linkedOfficeIDs must contain office UUIDs."_s;
    if (!value.isArray() || value.toArray().size() > portfolio::linkedOfficesPerProject)
        return failure(notUUIDs);
    const QJsonArray entries = value.toArray();
    for (const QJsonValue& entry : entries)
        if (!entry.isString())
            return failure(notUUIDs);
    QList<QUuid> linked;
    for (const QJsonValue& entry : entries) {
        const std::optional<QUuid> id = readUUID(entry.toString());
        if (!id)
            return failure(u"Choose an office UUID from list."_s);
        linked.append(*id);
    }
    return linked;
}

// Applies the supplied fields to the project, in a fixed order; absent keys leave fields alone.
PortfolioExpected<void> applyFields(const QJsonObject& input, OfficeProject& project)
{
    const auto has = [&](const char* key) { return input.contains(QLatin1StringView(key)); };
    PortfolioExpected<void> step;
    if (has("name") && !(step = assign(string(input, "name"_L1), project.name)))
        return step;
    if (has("goal") && !(step = assign(string(input, "goal"_L1), project.goal)))
        return step;
    if (has("status") && !(step = assign(optionalEnum<ProjectStatus>(input, "status"_L1), project.status)))
        return step;
    if (has("priority") && !(step = assign(optionalEnum<ProjectPriority>(input, "priority"_L1), project.priority)))
        return step;
    if (has("ownerAgentID") && !(step = assign(nullableUUID(input, "ownerAgentID"_L1), project.ownerAgentID)))
        return step;
    if (has("remoteOfficeID") && !(step = assign(nullableUUID(input, "remoteOfficeID"_L1), project.remoteOfficeID)))
        return step;
    if (has("linkedOfficeIDs")
        && !(step = assign(linkedOffices(input.value("linkedOfficeIDs"_L1)), project.linkedOfficeIDs)))
        return step;
    if (has("folder") && !(step = assign(nullableString(input, "folder"_L1), project.folder)))
        return step;
    if (has("nextStep") && !(step = assign(string(input, "nextStep"_L1), project.nextStep)))
        return step;
    if (has("dueDate") && !(step = assign(date(input, "dueDate"_L1), project.dueDate)))
        return step;
    return {};
}

QCoro::Task<Reply> save(const QJsonObject& input, OfficeStore& store, const Desk& agent, const PortfolioActor& actor)
{
    const PortfolioExpected<std::optional<QUuid>> id = nullableUUID(input, "id"_L1);
    if (!id)
        co_return std::unexpected(id.error());
    OfficeProject project;
    if (!*id) {
        const PortfolioExpected<QString> name = string(input, "name"_L1);
        if (!name)
            co_return std::unexpected(name.error());
        const PortfolioExpected<QString> goal = string(input, "goal"_L1);
        if (!goal)
            co_return std::unexpected(goal.error());
        project.officeID = agent.officeID;
        project.name = *name;
        project.goal = *goal;
        project.createdAt = Date::now();
        project.updatedAt = project.createdAt;
        if (input.contains("expectedRevision"_L1))
            co_return failure(u"Do not supply expectedRevision when creating a project."_s);
    } else {
        const PortfolioExpected<OfficeProject> stored = readableProject(store, **id, actor);
        if (!stored)
            co_return std::unexpected(stored.error());
        if (auto current = checkRevision(input, stored->revision); !current)
            co_return std::unexpected(current.error());
        project = *stored;
    }
    if (auto applied = applyFields(input, project); !applied)
        co_return std::unexpected(applied.error());
    const PortfolioExpected<OfficeProject> saved = co_await portfolio::saveProject(store, project, actor);
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return QJsonObject{{u"project"_s, projectRecord(*saved, store)}};
}

QCoro::Task<Reply> setArchived(const QJsonObject& input, OfficeStore& store, const PortfolioActor& actor, bool archived)
{
    const PortfolioExpected<OfficeProject> named = namedProject(store, input, actor);
    if (!named)
        co_return std::unexpected(named.error());
    if (auto current = checkRevision(input, named->revision); !current)
        co_return std::unexpected(current.error());
    if (auto saved = co_await portfolio::setProjectArchived(store, named->id, archived, actor); !saved)
        co_return std::unexpected(saved.error());
    const PortfolioExpected<OfficeProject> now = readableProject(store, named->id, actor);
    if (!now)
        co_return std::unexpected(now.error());
    co_return QJsonObject{{u"project"_s, projectRecord(*now, store)}};
}

} // namespace

QCoro::Task<Reply> projects(const QString& operation, const QJsonObject& input, OfficeStore& store, const Desk& agent,
                            const PortfolioActor& actor)
{
    if (operation == "list"_L1) {
        QList<OfficeProject> accessible;
        for (const OfficeProject& project : store.state().projects.value_or(QList<OfficeProject>{}))
            if (readable(store, project, actor))
                accessible.append(project);
        co_return list(accessible, input, store, agent);
    }
    if (operation == "get"_L1)
        co_return get(input, store, actor);
    if (!agent.isCoordinator())
        co_return failure(u"Only the Managing Director can manage Projects."_s);
    if (operation == "archive"_L1 || operation == "restore"_L1)
        co_return co_await setArchived(input, store, actor, operation == "archive"_L1);
    if (operation == "save"_L1)
        co_return co_await save(input, store, agent, actor);
    co_return failure(u"Unknown Projects operation."_s);
}

} // namespace lnh::PortfolioTools
