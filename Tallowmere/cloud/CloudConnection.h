#pragma once

// What the parts of the cloud office centre (signing in and out, the team's administration, the
// team mail, the outgoing handoffs, the grants and the furnishing) reach of the centre that holds
// them: the saved connection and the last team state as they stand, the one write of the
// connection, the client with the saved session, and the one way each part reports what the owner
// should read. The centre implements it for its parts alone: a part changes the centre's observed
// state only through these reports, and nothing outside the centre can.

#include "base/Failure.h"
#include "cloud/CloudOfficeAPI.h"
#include "cloud/CloudRecords.h"
#include "model/CloudAddress.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <exception>
#include <expected>
#include <functional>
#include <optional>

class QObject;

namespace lnh {

class CloudOffice;

class CloudConnection {
public:
    // Builds the client from the current preferences in place of the real one (tests); may throw
    // CloudOfficeFailure.
    using APIFactory = std::function<CloudOfficeAPI(const CloudOfficePreferences&)>;

    static inline const QString notConnectedStatus = QStringLiteral("Not connected");
    static inline const QString connectFirst = QStringLiteral("Connect a team server in Settings → Team & cloud first.");

    // The sentence for the owner of anything the centre's requests throw: the failure's own
    // sentence, never a library's text.
    static QString describe(const std::exception_ptr& failure)
    {
        return failureText(failure, CloudOfficeAPI::invalidResponse);
    }

    // ---- What a part reads ----------------------------------------------------------------------
    virtual const CloudOfficePreferences& preferences() const = 0;
    // The last team state read from the server; nothing before one was read.
    virtual const std::optional<CloudTeamSnapshot>& teamState() const = 0;
    // From the last good team state: whether this member may give work.
    virtual bool canWork() const = 0;
    // True while a sign-in or a sign-out runs.
    virtual bool busy() const = 0;
    // A connection period ends with a stop, a sign-in and a sign-out: what a request begun in an
    // earlier one brings back is not stored.
    virtual const QUuid& connectionEpoch() const = 0;
    // The client that tests put in place of the real one, if any.
    virtual const APIFactory& apiOverride() const = 0;
    // The centre as the store uses it: the hooks the store installed and the teammates the owner
    // approved for handoffs.
    virtual const CloudOffice& office() const = 0;
    // The centre as an object. A part goes with its centre, so a part's work that waits holds this
    // in a QPointer and ends once it is gone.
    virtual QObject* lifetime() = 0;

    // ---- What a part does through it ------------------------------------------------------------
    // The client for the saved server with the saved session token; throws CloudOfficeFailure.
    virtual QCoro::Task<CloudOfficeAPI> api() const = 0;
    // One state read; true when it stored the team state. Its problems go to the centre's issue.
    virtual QCoro::Task<bool> refresh() = 0;
    // Writes the connection whole, and only then makes `next` the current preferences. On failure
    // nothing changes.
    virtual std::expected<void, CloudOfficeFailure> persist(CloudOfficePreferences next) = 0;

    // ---- How a part reports ---------------------------------------------------------------------
    // The last problem worth showing to the owner, as a sentence; none: the last one is settled.
    virtual void reportIssue(std::optional<QString> issue) = 0;
    // A sign-in or a sign-out starts (true) or has ended.
    virtual void reportBusy(bool busy) = 0;
    // A sign-in saved its connection: a connection period begins with the team state it brought.
    virtual void reportSignedIn(CloudTeamSnapshot snapshot) = 0;
    // A sign-out saved its connection: a connection period begins without a team state or an issue.
    virtual void reportSignedOut() = 0;

protected:
    ~CloudConnection() = default;
};

} // namespace lnh
