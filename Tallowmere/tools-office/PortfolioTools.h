#pragma once

// lnh_projects and lnh_results: the agents' doors to the office's projects and their versioned
// results. One handler serves both tools: it checks that the calling run is still live, checks the
// arguments against the tool's own keys and hands the call to the tool's operations, which leave
// every rule of the records to the portfolio's store operations. The tools own only the wire
// format: the definitions, the argument readers and their messages, paging, the origin labels and
// the shapes of the replies.

#include "base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

namespace lnh {

class OfficeStore;
struct Desk;

namespace PortfolioTools {

// The two tool definitions, lnh_projects then lnh_results; built once.
const QList<QJsonObject>& definitions();

// Answers one call of either tool: the tool name, the arguments object, the store, the calling
// agent's desk as the run knows it, the job the run executes and the run's working folder. Never
// throws: every failure is an error result with its sentence. A change answers once it is written.
QCoro::Task<QJsonObject> handle(QString name, QJsonObject arguments, OfficeStore& store, Desk agent, QUuid jobID,
                                QString folder, CancellationToken cancel = {});

} // namespace PortfolioTools

} // namespace lnh
