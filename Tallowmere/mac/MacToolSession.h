#pragma once

// One run's session of the lnh_mac tool. The store decides through three functions whether the
// run may touch apps at all (context), whether one action may happen (authorize) and what is
// recorded of it (audit). Every action runs the app-control helper once; what the agent saw of a
// window (an observation) authorises one input action on it, briefly, under unchanged permissions.

#include "base/Cancellation.h"
#include "mac/MacTools.h"
#include "model/Date.h"
#include "model/MacRecords.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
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

// How long one helper run may take, and which program runs (the installed helper when unset).
struct MacToolRunLimits {
    std::optional<QString> executable;
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
};

// Sessions live in shared pointers: the activity check of a running action holds its session weakly.
class MacToolSession : public std::enable_shared_from_this<MacToolSession> {
public:
    // What one observe or capture handed the agent, good for one input action.
    struct Observation {
        QString id;
        QString appID;
        qint64 windowID = 0;
        QString snapshotID;
        QSet<QString> elements;
        Date createdAt;
        QString revision;
    };

    // The metadata of a capture and, when it fits a tool result, its image item.
    struct Evidence {
        QJsonObject metadata;
        std::optional<QJsonObject> image;
    };

    using RunLimits = MacToolRunLimits;

    using ContextProvider = std::function<std::optional<MacToolContext>()>;
    using Authorizer = std::function<QCoro::Task<bool>(QString appID, QString displayName, MacGrantAction action)>;
    using Auditor = std::function<void(QString text)>;
    using ActivityCheck = std::function<bool()>;
    using Runner = std::function<QCoro::Task<QJsonObject>(QStringList arguments, ActivityCheck isActive,
                                                          CancellationToken cancel)>;
    using WindowOwner = std::function<QCoro::Task<bool>(QString appID, qint64 windowID)>;
    using AppNamer = std::function<QString(QString appID)>;
    using Clock = std::function<Date()>;

    // Unset runner, window owner, app namer and clock are the real ones: the installed helper, the
    // app names of the desktop entries, Date::now().
    MacToolSession(std::shared_ptr<QString> folder, ContextProvider context, Authorizer authorize, Auditor audit,
                   Runner runner = {}, WindowOwner windowOwner = {}, AppNamer appName = {}, Clock now = {});

    // Answers one lnh_mac call with a tool result; never throws. A second call while one is
    // handled is refused at once. Cancelling `cancel` stops the helper.
    QCoro::Task<QJsonObject> handle(QJsonObject input, CancellationToken cancel = {});

    // The fresh context when `before` still holds unchanged; otherwise drops every observation and
    // throws.
    MacToolContext live(const MacToolContext& before, const CancellationToken& cancel = {});
    bool isLive(const MacToolContext& before, const CancellationToken& cancel = {}) const;

    // Runs the helper once with `arguments` in `folder` and returns the one JSON object it printed;
    // a failed run without a "success" key comes back as {"success":false,"data":...}. Throws
    // MacToolFailure, Cancelled, or the start failure of the process.
    static QCoro::Task<QJsonObject> run(QStringList arguments, QString folder, ActivityCheck isActive,
                                        CancellationToken cancel = {}, RunLimits limits = {});

    // Whether the window belongs to the app, as the helper sees it; false when it cannot tell.
    static QCoro::Task<bool> isWindowOwned(QString appID, qint64 windowID, QString folder);

    // The helper's arguments of an input action (click, type, press, scroll), or throws.
    QStringList actionArguments(const QString& operation, const QJsonObject& input, const QStringList& target,
                                const Observation& observation) const;

    // The first non-empty string under one of `keys`, searched depth first (keys sorted).
    static std::optional<QString> firstString(const QJsonValue& value, const QStringList& keys);
    // The element ids of an observation: id-like fields of objects inside element containers and
    // the "element_" keys of element maps.
    static QSet<QString> elementIDs(const QJsonValue& value);
    // The capture's metadata and image item; throws when the file is no single-image PNG.
    static Evidence imageEvidence(const QString& file);
    // The bounded tool result: the payload as compact JSON, then the image item if any.
    static QJsonObject result(const QJsonObject& payload, const std::optional<QJsonObject>& image, bool isError);

    static const QString& noContextText();
    static const QString& unavailableText();

    const ContextProvider& context() const { return context_; }
    const Authorizer& authorize() const { return authorize_; }
    const Auditor& audit() const { return audit_; }
    const QMap<QString, Observation>& observations() const { return observations_; }
    bool busy() const { return busy_; }

private:
    struct Call;
    struct Action;

    // Checks the call, settles what its action needs, and hands it to the action's member.
    QCoro::Task<QJsonObject> perform(QJsonObject input, CancellationToken cancel);
    // The action named `name`, or none.
    static const Action* action(const QString& name);
    // Asks the owner for `grant` on the app and returns the context that still belongs to the same
    // office and agent; drops the observations that have expired or outlived their permissions.
    QCoro::Task<MacToolContext> approvedContext(MacGrantAction grant, MacToolContext before, QString appID,
                                                QString displayName, CancellationToken cancel);
    // The call with the window it names, once that window is found to belong to the app.
    QCoro::Task<Call> withOwnedWindow(Call call);
    QCoro::Task<QJsonObject> reportStatus(Call call);
    QCoro::Task<QJsonObject> launchApp(Call call);
    QCoro::Task<QJsonObject> listWindows(Call call);
    QCoro::Task<QJsonObject> observeWindow(Call call);
    QCoro::Task<QJsonObject> actInWindow(Call call);
    ActivityCheck activity(const MacToolContext& context, const CancellationToken& cancel);
    QString folder() const { return folder_ ? *folder_ : QString(); }

    std::shared_ptr<QString> folder_;
    ContextProvider context_;
    Authorizer authorize_;
    Auditor audit_;
    Runner runner_;
    WindowOwner windowOwner_;
    AppNamer appName_;
    Clock now_;
    QMap<QString, Observation> observations_;
    bool busy_ = false;
};

} // namespace lnh
