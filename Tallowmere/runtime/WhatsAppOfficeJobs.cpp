#include "runtime/WhatsAppOfficeJobs.h"

#include "model/Job.h"
#include "runtime/Enqueue.h"
#include "store/OfficeStore.h"
#include "whatsapp/ExternalWorkflow.h"

namespace lnh::runtime {

namespace {

const QString holderName = QStringLiteral("whatsAppOfficeJobs");

// Keeps the office side alive exactly as long as the store: a child of it.
class OfficeJobsHolder final : public QObject {
public:
    OfficeJobsHolder(OfficeStore& store) : QObject(&store), jobs(std::make_shared<OfficeWhatsAppJobs>(store))
    {
        setObjectName(holderName);
    }
    const std::shared_ptr<OfficeWhatsAppJobs> jobs;
};

[[noreturn]] void raise(const RunFailure& failure)
{
    throw WhatsAppSetupError::unavailable(failure.message());
}

} // namespace

OfficeWhatsAppJobs::OfficeWhatsAppJobs(OfficeStore& store) : store_(&store) {}

bool OfficeWhatsAppJobs::isCurrentDirector(const QUuid& officeID, const QUuid& directorID)
{
    return store_ && runtime::isCurrentDirector(*store_, officeID, directorID);
}

QCoro::Task<QUuid> OfficeWhatsAppJobs::prepareHeldExternalJob(QString key, QUuid agentID, QString title, QString prompt)
{
    if (!store_)
        throw WhatsAppSetupError::unavailable(
            QStringLiteral("This messaging connection no longer has a configured local managing director."));
    const Expected<QUuid> job = co_await runtime::prepareHeldExternalJob(*store_, key, agentID, title, prompt);
    if (!job)
        raise(job.error());
    co_return *job;
}

QCoro::Task<void> OfficeWhatsAppJobs::releaseHeldExternalJob(QUuid jobID)
{
    if (!store_)
        throw WhatsAppSetupError::unavailable(QStringLiteral("The incoming message’s task is no longer available."));
    if (const Expected<void> released = co_await runtime::releaseHeldExternalJob(*store_, jobID); !released)
        raise(released.error());
}

std::optional<WhatsAppExternalResult> OfficeWhatsAppJobs::externalWorkflowResult(const QUuid& jobID)
{
    if (!store_)
        return std::nullopt;
    return whatsapp::externalWorkflowResult(*store_, jobID);
}

std::weak_ptr<WhatsAppOfficeJobs> whatsAppOfficeJobs(OfficeStore& store)
{
    auto* holder = dynamic_cast<OfficeJobsHolder*>(store.findChild<QObject*>(holderName, Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new OfficeJobsHolder(store);
    return holder->jobs;
}

} // namespace lnh::runtime
