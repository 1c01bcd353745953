#pragma once

// What a restore asks of the office runtime: files that a backup brought back are attached to
// their tasks again through the runtime's own attachment import, and files it left out are
// checked like any attachment; the status lines of remote offices, which told of the connections
// of the company replaced, are cleared. The runtime installs them when it is put into a store.

#include "model/RunFailure.h"
#include "model/RunRecords.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <functional>

namespace lnh {

struct RestoreServices : LiveState {
    std::function<QCoro::Task<Expected<QList<JobAttachment>>>(QList<QUrl> urls)> importJobAttachments;
    std::function<Expected<void>(const QList<JobAttachment>& attachments)> validateJobAttachments;
    std::function<void()> clearRemoteOfficeStatus;
};

namespace lifecycle {

inline RestoreServices& restoreServices(OfficeStore& store)
{
    return store.live<RestoreServices>();
}

} // namespace lifecycle

} // namespace lnh
