#pragma once

// The sheet of one task, which belongs to the window and which a feature's view opens over itself
// (an event rule's view, for a task a rule started). The window installs how the sheet is made
// when it is made itself; until then no sheet opens.

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace lnh {

class OfficeStore;
struct Desk;
struct Job;

namespace taskSheet {

// Makes the sheet of `job` (the store's record, else the copy given) and its agent `desk`. The
// sheet follows the store and shows nothing once the store drops the task; `close` is what its
// close button and Escape do.
using Maker = QDialog* (*)(OfficeStore& store, const Job& job, const std::optional<Desk>& desk,
                           std::function<void()> close, QWidget* parent);

void install(Maker maker);
// The sheet as the installed maker makes it; none before one is installed.
QDialog* make(OfficeStore& store, const Job& job, const std::optional<Desk>& desk, std::function<void()> close,
              QWidget* parent);

} // namespace taskSheet

} // namespace lnh
