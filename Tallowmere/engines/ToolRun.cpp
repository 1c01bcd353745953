#include "engines/ToolRun.h"

#include "engines/FailureText.h"
#include "engines/Logging.h"
#include "model/SecretMasking.h"
#include "model/Text.h"
#include "platform/BootTimer.h"

#include <exception>

namespace lnh {

ToolRun::ToolRun(std::shared_ptr<EngineRun> run, std::shared_ptr<LineTransport> transport, QString tool,
                 QString provider)
    : run_(std::move(run)), transport_(std::move(transport)), tool_(std::move(tool)), provider_(std::move(provider))
{
}

ToolRun::~ToolRun() = default;

QCoro::Task<void> ToolRun::drive()
{
    std::exception_ptr failure;
    try {
        start();
        co_await readEvents();
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ToolRun::readEvents()
{
    while (true) {
        const std::optional<LineTransport::Event> event = co_await transport_->next();
        if (!event) {
            if (const std::exception_ptr ending = stopped())
                std::rethrow_exception(ending);
            throw endedWithoutExit();
        }
        if (run_->cancelled() && endsAtStop())
            throw Cancelled();
        switch (event->kind) {
        case LineTransport::Event::Kind::diagnostic:
            appendOutput(event->text);
            break;
        case LineTransport::Event::Kind::line:
            if (handleLine(event->text))
                co_return;
            break;
        case LineTransport::Event::Kind::exit:
            qCInfo(lcEngines, "%s (process %lld) exited with status %d.", qUtf8Printable(tool_),
                   transport_->processID(), int(event->status));
            if (const std::exception_ptr ending = stopped())
                std::rethrow_exception(ending);
            exited(event->status);
            co_return;
        }
    }
}

std::exception_ptr ToolRun::stopped() const
{
    if (run_->cancelled())
        return std::make_exception_ptr(Cancelled());
    if (deadlineFailure_)
        return std::make_exception_ptr(RunFailure::execution(*deadlineFailure_));
    return nullptr;
}

void ToolRun::emitEvent(EngineEvent::Payload payload)
{
    run_->report(EngineEvent{std::move(payload)});
}

void ToolRun::send(const QJsonObject& message)
{
    if (!transport_->send(message))
        throw RunFailure::execution(tool_ + QStringLiteral(" closed the connection before completing the task."));
}

void ToolRun::appendOutput(const QString& text)
{
    // Each line is masked before the tail cuts it, so that no end of a credential stays readable.
    text::appendTail(outputTail_, text::masked(text), outputTailCharacters);
}

void ToolRun::armDeadline(std::chrono::milliseconds span, std::optional<QString> failure)
{
    if (!deadline_) {
        // Owned by the run, so it never fires once the run is gone.
        deadline_ = std::make_unique<BootTimer>([this] {
            deadlineFailure_ = armedFailure_;
            transport_->stop();
        });
    }
    deadline_->stop();
    deadlineFailure_.reset();
    armedFailure_ = std::move(failure);
    deadline_->start(span);
}

void ToolRun::disarmDeadline()
{
    if (deadline_)
        deadline_->stop();
}

void ToolRun::raiseApproval(Approval approval, std::optional<QString> key,
                            std::function<QJsonObject(bool accept)> decision)
{
    // The run owns its handlers, so a handler holds the run weakly.
    run_->requestProviderApproval(
        std::move(approval), std::move(key),
        [weakRun = std::weak_ptr<EngineRun>(run_), transport = transport_, decision = std::move(decision),
         tool = tool_](bool allow) -> Expected<void> {
            const auto run = weakRun.lock();
            const bool accept = allow && run && !run->cancelled();
            if (const auto sent = transport->send(decision(accept)); !sent)
                return std::unexpected(RunFailure::execution(engines::unreachableText(tool, sent.error())));
            return {};
        });
}

void ToolRun::cleanUp()
{
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    disarmDeadline();
    release();
    run_->setInterruptHook(nullptr);
    transport_->stop();
}

} // namespace lnh
