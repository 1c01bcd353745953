#pragma once

// Work of the portfolio that another part of the app provides, kept with the store. Tests replace
// single services with their own.

#include "model/ResultAttachment.h"
#include "portfolio/Portfolio.h"
#include "store/OfficeStore.h"

#include <QList>
#include <QUuid>

#include <functional>

namespace lnh::portfolio {

struct PortfolioServices : LiveState {
    PortfolioServices();

    // The attachments of a version about to be saved, with every file that lies in a task workspace
    // of the project replaced by its preserved copy; same length and order. A failure ends the
    // save. The default keeps every attachment where it is.
    std::function<PortfolioExpected<QList<ResultAttachment>>(const OfficeStore& store,
                                                              const QList<ResultAttachment>& attachments,
                                                              const QUuid& projectID)>
        snapshotWorkspaceAttachments;
};

inline PortfolioServices& portfolioServices(OfficeStore& store)
{
    return store.live<PortfolioServices>();
}

} // namespace lnh::portfolio
