#include "tools/ManagedToolSession.h"

#include "base/Async.h"
#include "model/RunFailure.h"
#include "tools/ManagedTools.h"

namespace lnh {

namespace {

const QString kEnded = QStringLiteral("This managed-tool session has ended.");
const QString kNotAvailable = QStringLiteral("This tool is not available to this agent.");
const QString kArgumentsTooLarge = QStringLiteral("The managed tool arguments exceeded their size limit.");
const QString kTooManyCalls = QStringLiteral("Too many managed tool calls are already running.");
const QString kCancelled = QStringLiteral("The managed tool call was cancelled.");

} // namespace

// One admitted call. `finished` fires when the handler returns or the call is cancelled,
// whichever comes first; a handler that ignores cancellation runs on, but nobody reads it.
struct ManagedToolSession::Operation {
    Completion<> finished;
    bool cancelled = false;
    bool returned = false;
    QJsonObject value;
    CancellationToken token; // the handler's view of the cancellation

    void cancel()
    {
        cancelled = true;
        token.cancel();
        finished.complete();
    }
};

std::shared_ptr<ManagedToolSession> ManagedToolSession::create(const QList<QJsonObject>& tools, ManagedToolCall handler)
{
    return std::make_shared<ManagedToolSession>(PrivateTag{}, ManagedTools::definitions(tools), std::move(handler));
}

ManagedToolSession::ManagedToolSession(PrivateTag, QList<QJsonObject> tools, ManagedToolCall handler)
    : tools_(std::move(tools)), handler_(std::move(handler))
{
    for (const QJsonObject& tool : tools_)
        names_.insert(tool.value(QLatin1String("name")).toString());
}

QCoro::Task<> ManagedToolSession::runHandler(ManagedToolCall handler, QString name, QJsonObject arguments,
                                             std::shared_ptr<Operation> operation)
{
    if (operation->cancelled || !handler)
        co_return;
    QJsonObject value;
    try {
        value = co_await handler(std::move(name), std::move(arguments), operation->token);
    } catch (const RunFailure& failure) {
        // Handlers report failures as results; one that throws anyway still answers its caller.
        value = ManagedTools::error(failure.message());
    } catch (const Cancelled&) {
        value = ManagedTools::error(kCancelled);
    } catch (const std::exception& failure) {
        value = ManagedTools::error(QString::fromLocal8Bit(failure.what()));
    }
    operation->value = std::move(value);
    operation->returned = true;
    operation->finished.complete();
}

QCoro::Task<QJsonObject> ManagedToolSession::call(QString name, QJsonObject arguments, CancellationToken cancel)
{
    if (!open_ || cancel.isCancelled())
        co_return ManagedTools::error(kEnded);
    if (!names_.contains(name))
        co_return ManagedTools::error(kNotAvailable);
    if (ManagedTools::compact(arguments).size() > maxArgumentBytes)
        co_return ManagedTools::error(kArgumentsTooLarge);
    if (operations_.size() >= maxRunningCalls)
        co_return ManagedTools::error(kTooManyCalls);

    // The session stays alive while a caller waits on it, even when its owner lets go.
    const std::shared_ptr<ManagedToolSession> self = shared_from_this();
    const QUuid id = QUuid::createUuid();
    const auto operation = std::make_shared<Operation>();
    operations_.insert(id, operation);
    const std::weak_ptr<Operation> weakOperation = operation;
    CancellationRegistration forward = cancel.onCancel([weakOperation] {
        // May run on another thread: the operation is touched on the main thread only.
        postToMainThread([weakOperation] {
            if (const auto operation = weakOperation.lock())
                operation->cancel();
        });
    });
    runHandler(handler_, std::move(name), std::move(arguments), operation);

    co_await operation->finished;
    forward.reset();
    operations_.remove(id);
    if (!open_ || cancel.isCancelled() || operation->cancelled || !operation->returned)
        co_return ManagedTools::error(kCancelled);
    co_return ManagedTools::boundedResult(operation->value);
}

void ManagedToolSession::close()
{
    open_ = false;
    const auto operations = std::exchange(operations_, {});
    for (const auto& operation : operations)
        operation->cancel();
}

} // namespace lnh
