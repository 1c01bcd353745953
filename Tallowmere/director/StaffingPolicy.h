#pragma once

// Whether an assignment's recipient fits the kind of work it asks for: an office liaison only
// coordinates, and a specialist only receives work of a discipline its home department covers.
// A refusal is not an ordinary failure: the routing desk is sent back to repair its plan with the
// refusal's message as the instruction.

#include "base/Failure.h"
#include "model/Desk.h"
#include "model/WorkRecords.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace lnh {

// The refusal of an assignment for its staffing; `message` is addressed to the routing desk,
// `because` tells the owner why, as a clause that continues "refused because" ("Dana belongs to
// Design & Brand and is not suited to Engineering work").
struct StaffingFailure : std::exception, Failure {
    QString message;
    QString because;

    explicit StaffingFailure(QString text, QString why = {}) : message(std::move(text)), because(std::move(why)) {}

    QString localizedDescription() const override { return message; }
    const char* what() const noexcept override;
    bool operator==(const StaffingFailure& other) const
    {
        return message == other.message && because == other.because;
    }

private:
    mutable QByteArray what_;
};

namespace StaffingPolicy {

// Checks one assignment: its work kind, its staffing reason and the recipient desk (none when the
// work goes to a remote office). Nothing when the assignment may go ahead, else the failure.
// Reads nothing but its arguments.
std::optional<StaffingFailure> validate(std::optional<StaffingWorkKind> workKind, const std::optional<QString>& reason,
                                        const Desk* target);

} // namespace StaffingPolicy

} // namespace lnh
