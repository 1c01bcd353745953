#pragma once

// One run's session of the lnh_mac tool. The store decides through three functions whether the
// run may touch apps at all (context), whether one action may happen (authorize) and what is
// recorded of it (audit). This computer has no app control that the tool could drive, so every
// call that passes the session's own check is answered with the tool's unavailable error.

#include "model/MacRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

// What a run may touch of this computer right now.
struct MacToolContext {
    QUuid officeID;
    QUuid agentID;
    QList<QString> writableFolders;
    QString permissionRevision; // the office's saved-permission revision as decimal text
    bool operator==(const MacToolContext&) const = default;
};

class MacToolSession {
public:
    using ContextProvider = std::function<std::optional<MacToolContext>()>;
    using Authorizer = std::function<QCoro::Task<bool>(QString appID, QString displayName, MacGrantAction action)>;
    using Auditor = std::function<void(QString text)>;

    MacToolSession(std::shared_ptr<QString> folder, ContextProvider context, Authorizer authorize, Auditor audit);

    // Answers one lnh_mac call with a tool result.
    QCoro::Task<QJsonObject> handle(QJsonObject input);

    static const QString& noContextText();
    static const QString& unavailableText();

    const ContextProvider& context() const { return context_; }
    const Authorizer& authorize() const { return authorize_; }
    const Auditor& audit() const { return audit_; }

private:
    std::shared_ptr<QString> folder_;
    ContextProvider context_;
    Authorizer authorize_;
    Auditor audit_;
};

} // namespace lnh
