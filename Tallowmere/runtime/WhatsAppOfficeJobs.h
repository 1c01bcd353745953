#pragma once

// The office side of the WhatsApp channel: whether a setup's managing director still leads its
// local office, jobs held until the channel has recorded them, their release, and the final result
// of the work a message started. Failures carry the office's sentence for the owner unchanged.

#include "whatsapp/WhatsAppContracts.h"

#include <QPointer>

#include <memory>

namespace lnh {

class OfficeStore;

namespace runtime {

class OfficeWhatsAppJobs final : public WhatsAppOfficeJobs {
public:
    // Holds the store weakly: once it is gone no director is current and no job is made.
    explicit OfficeWhatsAppJobs(OfficeStore& store);

    bool isCurrentDirector(const QUuid& officeID, const QUuid& directorID) override;
    QCoro::Task<QUuid> prepareHeldExternalJob(QString key, QUuid agentID, QString title, QString prompt) override;
    QCoro::Task<void> releaseHeldExternalJob(QUuid jobID) override;
    std::optional<WhatsAppExternalResult> externalWorkflowResult(const QUuid& jobID) override;

private:
    QPointer<OfficeStore> store_;
};

// The store's one office side for its WhatsApp channel, made on first use and kept as long as the
// store lives; the channel holds it weakly.
std::weak_ptr<WhatsAppOfficeJobs> whatsAppOfficeJobs(OfficeStore& store);

} // namespace runtime

} // namespace lnh
