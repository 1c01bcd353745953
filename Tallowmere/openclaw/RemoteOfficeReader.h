#pragma once

// The team of an OpenClaw office's gateway, read over SSH: the host's own OpenClaw command-line
// tool lists the agents and their sessions, and a short read-only program sends back one line of
// per-agent counters. Only the office floor uses it; a failure affects nothing else.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/Json.h"
#include "model/Office.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace lnh {

// One agent of a gateway's team as the remote program reports it.
struct RemoteOfficeAgent {
    QString id;
    QString name;
    QString role;  // the agent's identity theme on the gateway
    QString model; // its primary model, may be empty
    qint64 activeSessions = 0;
    qint64 observedSessions = 0;
    qint64 unknownSessions = 0;
    std::optional<double> lastActive; // seconds since 1970
    bool operator==(const RemoteOfficeAgent&) const = default;

    // The desk that shows this agent on the floor of `office`; the same office and agent always
    // give the same desk id. Built for display only, never one of the office's own desks.
    Desk desk(const Office& office) const;
};
LNH_RECORD(RemoteOfficeAgent, id, name, role, model, activeSessions, observedSessions, unknownSessions, lastActive)

struct RemoteOfficeSnapshot {
    QList<RemoteOfficeAgent> agents; // in the gateway's order
    bool complete = false;           // the session list was read to its end
    Date fetchedAt;
    bool operator==(const RemoteOfficeSnapshot&) const = default;

    static constexpr qsizetype maxAgents = 1000;

    // The snapshot in the remote program's output, stamped `now`. Throws json::DecodeError when the
    // output is not the program's record at all, RunFailure (execution) when it breaks a limit.
    static RemoteOfficeSnapshot decode(QByteArrayView output, Date now);
};
LNH_RECORD(RemoteOfficeSnapshot, agents, complete, fetchedAt)

} // namespace lnh

namespace lnh::openclaw {

class RemoteOfficeReader {
public:
    static constexpr std::chrono::milliseconds watchdog = std::chrono::seconds(55);
    static constexpr qsizetype maxOutputBytes = 1'500'000;

    // `ssh` is the SSH client to run; tests put a stand-in in place of the system's.
    explicit RemoteOfficeReader(QString ssh = QStringLiteral("/usr/bin/ssh")) : ssh_(std::move(ssh)) {}

    // The SSH profile name as the SSH client gets it: trimmed, 1 to 100 characters, an ASCII
    // letter or digit first, then only ASCII letters, digits, hyphens, dots and underscores, so it
    // can only be a host alias or a host name, never an option, a user or a port. Fails blocked.
    static Expected<QString> validateProfile(const QString& profile);

    // The SSH client's arguments for reading the team of the host `profile` (already validated).
    static QStringList sshArguments(const QString& profile);

    // The fixed program that runs on the remote host, ending with a line break.
    static QString program();

    // Reads the team of the gateway on the host of `profile` (the office's SSH profile as stored).
    // Throws RunFailure, json::DecodeError, ProcessStartFailure, std::system_error (the program
    // could not be written) or Cancelled; the SSH client is stopped on every way out.
    QCoro::Task<RemoteOfficeSnapshot> fetch(QString profile, CancellationToken cancellation = {}) const;

private:
    QString ssh_;
};

} // namespace lnh::openclaw
