#pragma once

// One run's set of managed tools and the handler that carries them out: the single gate through
// which an agent's tool call reaches the app. It admits only the run's own tools, caps the size of
// arguments and the number of calls at once, stops calls when the run ends and bounds every
// result. A call never throws: every refusal is an error result.

#include "base/Cancellation.h"
#include "model/EngineTypes.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>

namespace lnh {

class ManagedToolSession : public std::enable_shared_from_this<ManagedToolSession> {
    struct PrivateTag {
        explicit PrivateTag() = default;
    };

public:
    static constexpr qsizetype maxArgumentBytes = 1048576;
    static constexpr qsizetype maxRunningCalls = 16;

    // Validates the definitions (ManagedTools::definitions); its RunFailure passes on unchanged.
    static std::shared_ptr<ManagedToolSession> create(const QList<QJsonObject>& tools, ManagedToolCall handler);
    ManagedToolSession(PrivateTag, QList<QJsonObject> tools, ManagedToolCall handler);

    const QList<QJsonObject>& tools() const { return tools_; }
    bool isOpen() const { return open_; }
    qsizetype runningCalls() const { return operations_.size(); }

    // Runs one call on the main thread. `cancel` is the caller's cancellation: once it fires the
    // caller gets the cancelled result at once, and whatever the handler returns later is dropped.
    QCoro::Task<QJsonObject> call(QString name, QJsonObject arguments, CancellationToken cancel = {});

    // Ends the session for good; every waiting caller gets the cancelled result.
    void close();

private:
    struct Operation;
    static QCoro::Task<> runHandler(ManagedToolCall handler, QString name, QJsonObject arguments,
                                    std::shared_ptr<Operation> operation);

    const QList<QJsonObject> tools_;
    QSet<QString> names_;
    const ManagedToolCall handler_;
    bool open_ = true;
    QHash<QUuid, std::shared_ptr<Operation>> operations_;
};

} // namespace lnh
