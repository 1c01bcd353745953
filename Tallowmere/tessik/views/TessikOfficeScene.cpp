#include "tessik/views/TessikOfficeScene.h"

#include "model/JsonStream.h"
#include "model/OfficeDrivers.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString notReported = u"Not reported by Tessik"_s;

// Which task speaks for the office: one waiting for a decision first, then running work, then a
// prepared handoff, then anything unusual, and finished work last.
int priority(const QString& status)
{
    if (status == "approval"_L1)
        return 0;
    if (status == "running"_L1 || status == "sending"_L1)
        return 1;
    if (status == "awaitingReview"_L1)
        return 2;
    if (status == "done"_L1 || status == "failed"_L1 || status == "refused"_L1 || status == "stopped"_L1
        || status == "dismissed"_L1)
        return 4;
    return 3;
}

// The office's status label and line for the task that decided them.
std::pair<QString, QString> describe(const TessikTask& task)
{
    const QString prompt = tessik::trimmed(task.prompt);
    const QString& status = task.status;
    if (status == "approval"_L1)
        return {u"Approval required"_s, prompt};
    if (status == "running"_L1)
        return {u"Working"_s, prompt};
    if (status == "sending"_L1)
        return {u"Sending"_s, prompt};
    if (status == "awaitingReview"_L1)
        return {u"Ready for review"_s, u"Prepared handoff · Not sent to Tessik"_s};
    if (status == "done"_L1)
        return {u"Done"_s, prompt};
    if (status == "failed"_L1 || status == "refused"_L1)
        return {u"Needs attention"_s, prompt};
    if (status == "stopped"_L1)
        return {u"Stopped"_s, prompt};
    if (status == "dismissed"_L1)
        return {u"Idle"_s, prompt};
    return {u"Check delivery"_s, prompt};
}

// What a conversation asks for first: input, then running work, then a failure.
int urgency(const TessikWorkspaceSession& session)
{
    if (session.awaitingInput)
        return 0;
    if (session.working)
        return 1;
    if (session.failed)
        return 2;
    return 3;
}

QString sessionStatus(const TessikWorkspaceSession& session)
{
    if (session.awaitingInput)
        return u"Needs input"_s;
    if (session.working)
        return u"Working"_s;
    if (session.failed)
        return u"Failed"_s;
    return u"Idle"_s;
}

// What a conversation works on: its purpose, else its goal, else its title.
QString sessionActivity(const TessikWorkspaceSession& session)
{
    return session.purpose.value_or(session.objective.value_or(session.title));
}

// Appends `text` as a compact JSON string: quotes, backslashes and control characters escaped,
// everything else as UTF-8.
void appendJsonString(QByteArray& out, QStringView text)
{
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            out.append("\\u00");
            out.append(QByteArray::number(byte, 16).rightJustified(2, '0'));
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

// The seats of one office's agents: each the same on every draw for the same office, account and
// agent. The seat is the digest of a compact JSON array of the office, the account and the agent's
// key; the credential is left out, so a new sign-in to the same account keeps every seat.
class Seats {
public:
    Seats(const Office& office, const TessikConnection& connection)
    {
        prefix_.append('[');
        for (const QString& part : {u"lnh-tessik"_s, json::uuidText(office.id), connection.endpoint,
                                    connection.principal, connection.organization,
                                    connection.workspaceID.value_or(QString())}) {
            appendJsonString(prefix_, part);
            prefix_.append(',');
        }
    }

    // `key` is "persona:" or "session:" and the agent's id on the server.
    QUuid of(const QString& key) const
    {
        QByteArray text = prefix_;
        appendJsonString(text, key);
        text.append(']');
        const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
        return QUuid::fromRfc4122(QByteArrayView(digest).first(16));
    }

private:
    QByteArray prefix_;
};

// The read-only desks of one office's agents, made from one template so that no desk draws a
// random id it would only replace.
class DeskMaker {
public:
    explicit DeskMaker(const Office& office)
    {
        template_.officeID = office.id;
        template_.provider = officeDriver::tessik; // the agents of a Tessik office are Tessik's
        template_.access = Access::review;
    }

    Desk operator()(QUuid id, const QString& name, const QString& model, const QString& role) const
    {
        Desk desk = template_;
        desk.id = id;
        desk.name = name;
        desk.model = model;
        desk.role = role;
        return desk;
    }

private:
    Desk template_;
};

} // namespace

TessikOfficeScene::Snapshot TessikOfficeScene::snapshot(const Office& office, const std::optional<QString>& issue)
{
    Snapshot result;
    if (!office.tessik || office.driver != officeDriver::tessik) {
        result.status = u"Not connected"_s;
        result.activity = u"Connect your Tessik workspace to see its agents and projects."_s;
        return result;
    }
    const TessikConnection& connection = *office.tessik;

    // Tasks made for another account are that account's business; they count nowhere here.
    QList<TessikTask> tasks;
    for (const TessikTask& task : office.tessikTasks.value_or(QList<TessikTask>{})) {
        if (task.matchesIdentity(connection))
            tasks.append(task);
    }
    for (const TessikTask& task : std::as_const(tasks)) {
        if (task.status == "awaitingReview"_L1 || task.status == "approval"_L1)
            ++result.reviewCount;
        else if (task.status == "running"_L1 || task.status == "sending"_L1)
            ++result.runningCount;
        else if (task.status == "done"_L1)
            ++result.completedCount;
    }

    // Without a live session nothing is known to be running now.
    if (!connection.connected) {
        result.status = u"Sign-in required"_s;
        result.activity = u"Sign in to see current Tessik activity. Saved conversations are still available."_s;
        result.runningCount = 0;
        return result;
    }
    if (issue) {
        result.status = u"Unavailable"_s;
        result.activity = u"Live Tessik activity is unavailable. Check the connection before continuing."_s;
        result.runningCount = 0;
        return result;
    }

    result.available = true;
    std::stable_sort(tasks.begin(), tasks.end(), [](const TessikTask& a, const TessikTask& b) {
        const int left = priority(a.status);
        const int right = priority(b.status);
        if (left != right)
            return left < right;
        return a.created > b.created;
    });
    if (tasks.isEmpty()) {
        if (office.paused) {
            result.status = u"Paused"_s;
            result.activity = u"New requests are paused in LNH."_s;
        } else {
            result.status = u"Idle"_s;
            result.activity = u"Ready for your next request."_s;
        }
        return result;
    }
    result.task = tasks.first();
    std::tie(result.status, result.activity) = describe(*result.task);
    return result;
}

QList<TessikOfficeScene::Agent> TessikOfficeScene::agents(const Office& office)
{
    return agents(office, Date::now());
}

QList<TessikOfficeScene::Agent> TessikOfficeScene::agents(const Office& office, Date now)
{
    QList<Agent> agents;
    if (office.driver != officeDriver::tessik || !office.tessik || !office.tessik->workspace)
        return agents;
    const TessikConnection& connection = *office.tessik;
    const TessikWorkspaceSnapshot& workspace = *connection.workspace;
    // A snapshot read for another server, account or workspace says nothing about this one.
    if (workspace.binding != TessikWorkspaceBinding::of(connection))
        return agents;
    const bool current = workspace.isCurrent(connection, now);
    const QString unknown = u"Unknown"_s;
    const Seats seats(office, connection);
    const DeskMaker desk(office);

    // The top-level conversations of each persona, in stored order, gathered in one pass.
    QHash<QString, QList<qsizetype>> conversations;
    qsizetype subagents = 0;
    for (qsizetype index = 0; index < workspace.sessions.size(); ++index) {
        const TessikWorkspaceSession& session = workspace.sessions.at(index);
        if (session.parentID)
            ++subagents;
        else if (session.personaID)
            conversations[*session.personaID].append(index);
    }
    agents.reserve(workspace.personas.size() + subagents);

    for (const TessikWorkspacePersona& persona : workspace.personas) {
        const auto found = conversations.constFind(persona.id);
        const QList<qsizetype> own = found == conversations.cend() ? QList<qsizetype>{} : *found;
        // The most urgent conversation leads; among equals the first stored.
        const TessikWorkspaceSession* lead = nullptr;
        for (const qsizetype index : own) {
            const TessikWorkspaceSession& session = workspace.sessions.at(index);
            if (!lead || urgency(session) < urgency(*lead))
                lead = &session;
        }

        Agent agent;
        if (!current || !workspace.sessionsAvailable)
            agent.status = unknown;
        else
            agent.status = lead ? sessionStatus(*lead) : u"Idle"_s;
        agent.activity = lead ? sessionActivity(*lead) : u"No active conversation reported."_s;
        agent.desk = desk(seats.of(u"persona:"_s + persona.id), persona.name,
                               persona.model.value_or(notReported), persona.description);
        agent.remoteID = persona.id;
        agent.kind = u"Persona"_s;
        agent.modelSource = u"Tessik default model"_s;
        agent.modelIssue = persona.modelIssue;
        agent.sessions.reserve(own.size());
        for (const qsizetype index : own)
            agent.sessions.append(workspace.sessions.at(index).id);
        agents.append(std::move(agent));
    }

    for (const TessikWorkspaceSession& session : workspace.sessions) {
        if (!session.parentID)
            continue;
        Agent agent;
        agent.status = current ? sessionStatus(session) : unknown;
        agent.activity = sessionActivity(session);
        // The role prefers the goal over the purpose, the reverse of the activity.
        const QString role = session.objective.value_or(session.purpose.value_or(u"Subagent created in Tessik"_s));
        agent.desk = desk(seats.of(u"session:"_s + session.id), session.title,
                               session.model.value_or(notReported), role);
        agent.remoteID = session.id;
        agent.kind = u"Subagent"_s;
        agent.modelSource = u"Tessik session model"_s;
        agent.sessions = {session.id};
        agents.append(std::move(agent));
    }
    return agents;
}

QColor TessikOfficeScene::color(const QString& label)
{
    if (label == "Working"_L1 || label == "Sending"_L1)
        return OfficeColors::mint();
    if (label == "Done"_L1 || label == "Idle"_L1)
        return OfficeColors::green();
    if (label == "Approval required"_L1 || label == "Ready for review"_L1 || label == "Needs attention"_L1
        || label == "Check delivery"_L1 || label == "Needs input"_L1 || label == "Failed"_L1)
        return OfficeColors::orange();
    return OfficeColors::muted();
}

} // namespace lnh
