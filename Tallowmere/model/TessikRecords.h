#pragma once

// What the office document keeps about an office on a Tessik server: the saved connection, the
// tasks and handoffs sent or waiting to be sent with the approvals the server waits for, the
// identity "/me" answers (never stored), and the failure of the Tessik client.
//
// The records are read strictly: a missing required key, or a value of the wrong JSON type under
// any key the record knows (null included, also for an optional field), makes the record
// unreadable. Reading trims nothing and checks no length: the server's values are cut when the
// client takes them over, and the operations that create records check what they create.

#include "base/Failure.h"
#include "model/Date.h"
#include "model/Json.h"
#include "model/TessikWorkspace.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <exception>
#include <optional>

namespace lnh {

struct TessikConnection;

// One approval a Tessik run waits for; identified by `requestID`.
struct TessikApproval {
    QString requestID;
    QString summary;
    QString reason;
    QString command;
    // "approval" when the server names none; "input" for an input request.
    QString kind = QStringLiteral("approval");
    bool operator==(const TessikApproval& other) const;
};

// One message or handoff of a Tessik office; identified by `id`. An office keeps its tasks newest
// first. The account fields are the connection's when the task was made, so a task never follows
// a connection to another account.
struct TessikTask {
    QUuid id = newID();
    QString prompt;
    QString output;
    // "awaitingReview", "sending", "uncertain", "dismissed", "running", "approval", "done",
    // "stopped", "refused" or "failed".
    QString status = QStringLiteral("awaitingReview");
    QString error;
    std::optional<QString> runID;
    std::optional<QUuid> sourceJobID;
    QString requestID;
    Date created = Date::now();
    QList<TessikApproval> pendingApprovals;
    QString endpoint;
    QString credentialID;
    QString principal;
    QString organization;
    QString threadRef;
    std::optional<QUuid> reportJobID;
    std::optional<bool> reportWithoutRemoteOutput;
    bool approvedByUser = false;
    std::optional<QString> approvalRequestID;
    std::optional<bool> approvalDecision;
    std::optional<QString> approvalSendKey;

    // Whether the task belongs to the account `connection` is signed in to: the same endpoint,
    // credential, principal and organization, compared exactly.
    bool matchesIdentity(const TessikConnection& connection) const;

    bool operator==(const TessikTask& other) const;
};

// The saved connection of one Tessik office. The store compares it whole to notice that it
// changed while a request was out.
struct TessikConnection {
    QString endpoint;
    QString credentialID = json::uuidText(newID());
    QString principal;
    QString displayName;
    QString organization;
    std::optional<QString> workspaceID;
    bool connected = false;
    QUuid conversationID = newID();
    QList<QUuid> allowedLocalOfficeIDs;
    // The last workspace snapshot the workspace refresh stored, with the problem of that refresh.
    std::optional<TessikWorkspaceSnapshot> workspace;
    std::optional<QString> workspaceIssue;

    bool operator==(const TessikConnection& other) const;
};

// The signed-in account as "/me" describes it; held in memory only.
struct TessikIdentity {
    std::optional<QString> workspaceID;
    QString principal;
    QString displayName;
    QString organization;
    bool operator==(const TessikIdentity& other) const;
};

// The failure of the Tessik client and of the store operations built on it; its description is a
// complete sentence for the owner.
class TessikFailure : public std::exception, public Failure {
public:
    enum class Kind { invalid, http, signedOut };

    static TessikFailure invalid(QString message) { return TessikFailure(Kind::invalid, std::move(message), 0); }
    static TessikFailure http(int status) { return TessikFailure(Kind::http, {}, status); }
    static TessikFailure signedOut() { return TessikFailure(Kind::signedOut, {}, 0); }

    Kind kind() const { return kind_; }
    // The carried sentence of `invalid`; empty for the other kinds.
    const QString& message() const { return message_; }
    // The HTTP status of `http`; 0 for the other kinds.
    int status() const { return status_; }

    // What the app shows wherever the failure is shown.
    QString errorDescription() const;
    QString localizedDescription() const override { return errorDescription(); }
    const char* what() const noexcept override;

    bool operator==(const TessikFailure& other) const
    {
        return kind_ == other.kind_ && message_ == other.message_ && status_ == other.status_;
    }

private:
    TessikFailure(Kind kind, QString message, int status) : kind_(kind), message_(std::move(message)), status_(status) {}

    Kind kind_;
    QString message_;
    int status_;
    mutable QByteArray what_;
};

namespace tessik {

// The latest date a record may hold, in either direction from the reference date.
inline constexpr double latestDateSeconds = 8.64e15;

// Removes white space and line breaks at both ends: characters of the Unicode separator
// categories (space, line, paragraph), the controls tab to carriage return, and U+0085.
QString trimmed(QStringView text);
bool isTrimmable(QChar c);

// Texts that are the same text: equal code units, or the same characters in another canonically
// equivalent form.
bool sameText(const QString& a, const QString& b);

} // namespace tessik

namespace json {

template <>
struct Coder<TessikApproval> {
    static void write(Writer& w, const TessikApproval& v);
    static TessikApproval read(Reader& r);
};

template <>
struct Coder<TessikTask> {
    static void write(Writer& w, const TessikTask& v);
    static TessikTask read(Reader& r);
};

template <>
struct Coder<TessikConnection> {
    static void write(Writer& w, const TessikConnection& v);
    static TessikConnection read(Reader& r);
};

} // namespace json

} // namespace lnh
