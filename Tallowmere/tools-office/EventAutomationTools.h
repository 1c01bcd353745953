#pragma once

// lnh_event_rules: the agents' door to the office's event rules. Every agent lists the rules of its
// own office (an agent other than the director only those that give work to itself); only the
// managing director saves and removes them. A save that leaves a rule switched on first asks the
// owner; after that wait the director and the stored rule are read again, and any change made
// meanwhile (the owner's editor, a firing of the rule) refuses the save.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace lnh {

class OfficeStore;
struct Desk;

namespace EventAutomationTools {

// Asks the owner with a title and a detail; true only when the owner allows.
using Approval = std::function<QCoro::Task<bool>(QString title, QString detail)>;

// The tool's definition: name, description and input schema.
const QJsonObject& definition();

// Answers one call: the arguments object, the store, the calling agent's desk as the run knows it
// and the owner's approval through the run. Never throws; every failure is an error result with
// its sentence, and no failure changes the document.
QCoro::Task<QJsonObject> handle(QJsonObject arguments, OfficeStore& store, Desk agent, Approval approval);

} // namespace EventAutomationTools

} // namespace lnh
