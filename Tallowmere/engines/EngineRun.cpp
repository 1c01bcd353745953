#include "engines/EngineRun.h"

#include "base/Async.h"
#include "platform/BootTimer.h"

#include <QMap>

#include <exception>
#include <utility>

namespace lnh {

namespace {

const QString kRunEnded = QStringLiteral("The run ended.");
const QString kCorrectionUnacknowledged =
    QStringLiteral("The run ended before the correction was acknowledged.");
const QString kRequestUnacknowledged =
    QStringLiteral("The provider did not acknowledge this request. Refresh before retrying.");
const QString kCorrectionNotAcknowledged =
    QStringLiteral("The provider did not acknowledge the correction. Check the task before sending it again.");
const QString kProviderRequestFailed = QStringLiteral("Provider request failed.");

template <class Map, class Key>
std::optional<typename Map::mapped_type> take(Map& map, const Key& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    std::optional<typename Map::mapped_type> value(std::move(it.value()));
    map.erase(it);
    return value;
}

} // namespace

// Each waiting caller is a Completion in one of these tables. The table decides who ends it:
// whoever takes the entry out settles it, so only the first result counts. However the result
// arrives, the caller continues from the event loop, after the code that delivered it has
// returned: the delivering operation finishes its bookkeeping and events before anyone reacts.
struct EngineRun::Waits {
    template <class T>
    using Table = QMap<qint64, Completion<T>>;

    Table<QJsonObject> rpcReplies;
    Table<void> controlReplies;
    QHash<QUuid, Completion<bool>> managedApprovalWaiters;
    QHash<QUuid, Completion<std::optional<QString>>> inputWaiters; // at most one entry

    // A numbered request of the kind that `table` holds; `silence` is the failure text when no
    // reply comes in time.
    template <class T>
    static QCoro::Task<T> numbered(std::shared_ptr<EngineRun> run, Table<T> Waits::*table, SendRequest send,
                                   QString silence);
};

template <class T>
QCoro::Task<T> EngineRun::Waits::numbered(std::shared_ptr<EngineRun> run, Table<T> Waits::*table,
                                          SendRequest send, QString silence)
{
    co_await MainThread{};
    if (run->cancelled_)
        throw Cancelled();
    // Both kinds draw from one counter, so a reply's id names exactly one waiting request.
    const qint64 id = run->controlID_++;
    const Completion<T> waiter;
    (run->waits_.get()->*table).insert(id, waiter);

    std::exception_ptr failure;
    try {
        if (const Expected<void> sent = send(id); !sent)
            failure = std::make_exception_ptr(sent.error());
    } catch (...) {
        failure = std::current_exception();
    }
    // Sending may already have settled the request (a reply, closing, cancelling); then the
    // failure has no one to go to.
    if (failure) {
        if (const auto pending = take(run->waits_.get()->*table, id))
            pending->fail(failure);
    }

    // Lives exactly as long as this caller waits; fired after the reply it finds no entry.
    BootTimer limit(
        [weak = std::weak_ptr<EngineRun>(run), table, id, silence] {
            const auto run = weak.lock();
            if (!run)
                return;
            if (const auto pending = take(run->waits_.get()->*table, id))
                pending->fail(RunFailure::execution(silence));
        },
        BootTimer::Clock::monotonic);
    limit.start(run->replyLimit_);

    co_return co_await waiter;
}

std::shared_ptr<EngineRun> EngineRun::create(EventSink onEvent, std::chrono::milliseconds replyLimit)
{
    return std::make_shared<EngineRun>(PrivateTag(), std::move(onEvent), replyLimit);
}

EngineRun::EngineRun(PrivateTag, EventSink onEvent, std::chrono::milliseconds replyLimit)
    : onEvent_(std::move(onEvent)), waits_(std::make_unique<Waits>()), replyLimit_(replyLimit)
{
}

EngineRun::~EngineRun() = default;

void EngineRun::report(const EngineEvent& event)
{
    if (!onEvent_)
        return;
    // The sink may replace itself while it runs.
    const EventSink sink = onEvent_;
    sink(event);
}

void EngineRun::emitEvent(EngineEvent::Payload payload)
{
    report(EngineEvent{std::move(payload)});
}

QCoro::Task<bool> EngineRun::requestManagedApproval(QString title, QString detail,
                                                    std::optional<MacPermissionApproval> macPermission,
                                                    CancellationToken token)
{
    const auto self = shared_from_this();
    co_await MainThread{};
    const QUuid id = QUuid::createUuid();
    const std::weak_ptr<EngineRun> weak = self;
    // The token may be cancelled on any thread; the withdrawal itself happens on the main thread.
    const CancellationRegistration onCancel = token.onCancel([weak, id] {
        postToMainThread([weak, id] {
            if (const auto run = weak.lock())
                run->withdrawApproval(id);
        });
    });
    if (cancelled_ || token.isCancelled())
        co_return false;

    const Completion<bool> waiter;
    waits_->managedApprovalWaiters.insert(id, waiter);
    responses_.insert(id, [weak, id](bool allow) -> Expected<void> {
        if (const auto run = weak.lock()) {
            if (const auto pending = take(run->waits_->managedApprovalWaiters, id))
                pending->complete(allow && !run->cancelled_);
        }
        return {};
    });
    emitEvent(EngineEvent::ApprovalRequest{
        Approval{.id = id, .title = std::move(title), .detail = std::move(detail),
                 .macPermission = std::move(macPermission)}});
    co_return co_await waiter;
}

void EngineRun::requestProviderApproval(Approval approval, std::optional<QString> key, DecisionHandler handler)
{
    if (key)
        serverApprovals_.insert(*key, approval.id);
    responses_.insert(approval.id, std::move(handler));
    emitEvent(EngineEvent::ApprovalRequest{std::move(approval)});
}

std::optional<bool> EngineRun::providerDecision(const QString& key) const
{
    if (!serverApprovals_.contains(key))
        return std::nullopt;
    const auto decided = serverDecisions_.constFind(key);
    if (decided == serverDecisions_.cend())
        return std::nullopt;
    return decided.value();
}

bool EngineRun::providerApprovalPending(const QString& key) const
{
    const auto shown = serverApprovals_.constFind(key);
    return shown != serverApprovals_.cend() && responses_.contains(shown.value());
}

Expected<void> EngineRun::respond(const QUuid& id, bool allow)
{
    const auto it = responses_.constFind(id);
    if (it == responses_.cend())
        return {};
    // A copy: the handler may change the table while it runs.
    const DecisionHandler handler = it.value();
    if (Expected<void> decided = handler(allow); !decided)
        return decided;
    // A handler that ended the approval itself has already reported its end.
    if (!responses_.remove(id))
        return {};
    for (auto entry = serverApprovals_.cbegin(); entry != serverApprovals_.cend(); ++entry) {
        if (entry.value() == id)
            serverDecisions_.insert(entry.key(), allow);
    }
    emitEvent(EngineEvent::ApprovalEnded{id});
    return {};
}

bool EngineRun::endApproval(const QUuid& id)
{
    if (!responses_.remove(id))
        return false;
    if (const auto pending = take(waits_->managedApprovalWaiters, id))
        pending->complete(false);
    emitEvent(EngineEvent::ApprovalEnded{id});
    return true;
}

void EngineRun::withdrawApproval(const QUuid& id)
{
    endApproval(id);
}

void EngineRun::resolveServerRequest(const QString& key)
{
    endProviderRequest(key);
}

void EngineRun::endProviderRequest(const QString& key)
{
    serverDecisions_.remove(key);
    if (const auto id = take(serverApprovals_, key))
        endApproval(*id);
}

QCoro::Task<std::optional<QString>> EngineRun::requestInput(AgentInputRequest request, CancellationToken token)
{
    const auto self = shared_from_this();
    co_await MainThread{};
    const QUuid id = request.id;
    const std::weak_ptr<EngineRun> weak = self;
    const CancellationRegistration onCancel = token.onCancel([weak, id] {
        postToMainThread([weak, id] {
            if (const auto run = weak.lock())
                run->respondToInput(id, std::nullopt);
        });
    });
    if (cancelled_ || token.isCancelled() || !waits_->inputWaiters.isEmpty())
        co_return std::nullopt;

    const Completion<std::optional<QString>> waiter;
    waits_->inputWaiters.insert(id, waiter);
    emitEvent(EngineEvent::InputRequest{std::move(request)});
    co_return co_await waiter;
}

bool EngineRun::respondToInput(const QUuid& id, std::optional<QString> answer)
{
    const auto pending = take(waits_->inputWaiters, id);
    if (!pending)
        return false;
    emitEvent(EngineEvent::InputEnded{id});
    pending->complete(cancelled_ ? std::nullopt : std::move(answer));
    return true;
}

void EngineRun::endQuestions()
{
    for (const QUuid& id : waits_->inputWaiters.keys()) {
        if (const auto pending = take(waits_->inputWaiters, id)) {
            emitEvent(EngineEvent::InputEnded{id});
            pending->complete(std::nullopt);
        }
    }
}

QCoro::Task<QJsonObject> EngineRun::requestJSON(SendRequest send)
{
    return Waits::numbered<QJsonObject>(shared_from_this(), &Waits::rpcReplies, std::move(send),
                                        kRequestUnacknowledged);
}

QCoro::Task<void> EngineRun::controlRequest(SendRequest send)
{
    return Waits::numbered<void>(shared_from_this(), &Waits::controlReplies, std::move(send),
                                 kCorrectionNotAcknowledged);
}

void EngineRun::completeRPC(qint64 id, const QJsonObject& message)
{
    const QJsonValue error = message.value(QLatin1StringView("error"));
    const QJsonValue errorMessage = error.toObject().value(QLatin1StringView("message"));
    const auto pending = take(waits_->rpcReplies, id);
    if (!pending) {
        // An error reply refuses the correction even when it gives no reason; taking it for an
        // acknowledgement would tell the owner that a refused correction was delivered.
        std::optional<QString> failure;
        if (error.isObject())
            failure = errorMessage.isString() ? errorMessage.toString() : kProviderRequestFailed;
        completeControl(id, failure);
        return;
    }
    if (error.isObject()) {
        pending->fail(RunFailure::execution(errorMessage.isString() ? errorMessage.toString() : kProviderRequestFailed));
        return;
    }
    // A missing or malformed result still acknowledges the request.
    pending->complete(message.value(QLatin1StringView("result")).toObject());
}

bool EngineRun::completeControl(qint64 id, std::optional<QString> failure)
{
    const auto pending = take(waits_->controlReplies, id);
    if (!pending)
        return false;
    if (failure)
        pending->fail(RunFailure::execution(*failure));
    else
        pending->complete();
    return true;
}

void EngineRun::closeControls()
{
    endQuestions();

    steer_ = nullptr;
    listProcesses_ = nullptr;
    stopProcess_ = nullptr;

    for (const auto& pending : std::exchange(waits_->rpcReplies, {}))
        pending.fail(RunFailure::blocked(kRunEnded));

    // The approval of a keyed provider request cannot be answered once the provider's turn is gone.
    for (const QString& key : serverApprovals_.keys())
        endProviderRequest(key);

    for (const auto& pending : std::exchange(waits_->controlReplies, {}))
        pending.fail(RunFailure::blocked(kCorrectionUnacknowledged));
}

void EngineRun::cancel()
{
    cancelled_ = true;
    closeControls();
    for (const QUuid& id : responses_.keys())
        endApproval(id);
    endQuestions();
    if (interrupt_) {
        const auto stop = interrupt_;
        stop();
    }
}

} // namespace lnh
