#pragma once

// What the owner changes about an agent: adding one, its configuration, archiving, pausing,
// waking, its provider session, goal and department. Each writes the document at once; an id
// that names no agent changes nothing.

#include "model/OfficeState.h"

#include <QCoro/QCoroTask>

namespace lnh {

class OfficeStore;

namespace runtime {

std::optional<QUuid> addDesk(OfficeStore& store, const QUuid& officeID, const QString& name, const QString& provider,
                             const QString& model, const QString& role, Access access);
// Changes an idle agent's name, account, model, effort and role; false when a check refuses it or
// the write fails (then the change is taken back), once the write has ended.
QCoro::Task<bool> configureDesk(OfficeStore& store, QUuid deskID, QString name, QString provider, QString model,
                                QString role, std::optional<QString> reasoningEffort);
bool archiveDesk(OfficeStore& store, const QUuid& deskID, bool archived);
void setDeskPaused(OfficeStore& store, const QUuid& deskID, bool paused);
bool isAgentSleeping(const OfficeStore& store, const Desk& desk);
void wakeAgent(OfficeStore& store, const QUuid& deskID);
void resetSession(OfficeStore& store, const QUuid& deskID);
void setGoal(OfficeStore& store, const QString& goal, const QUuid& deskID);
void setDepartment(OfficeStore& store, const std::optional<Department>& department, const QUuid& deskID);

} // namespace runtime

} // namespace lnh
