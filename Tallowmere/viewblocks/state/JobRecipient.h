#pragma once

// Who answers a task, as the owner reads it on the task's row, card and question.

#include <QString>

namespace lnh {

class OfficeStore;
struct Job;

namespace workroom {

// The name that answers a task: the other office it was handed to, else its agent, else "Agent".
QString recipientName(const OfficeStore& store, const Job& job);

} // namespace workroom

} // namespace lnh
