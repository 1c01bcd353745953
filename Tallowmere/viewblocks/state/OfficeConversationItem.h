#pragma once

// One thing an agent of a local office needs from the owner, or has just told the owner, as the
// office window's conversation card offers it: an approval or a question its live run waits for,
// an open question left on a finished task, or the report of a task that just finished.

#include "model/Date.h"
#include "model/Desk.h"
#include "model/EngineTypes.h"
#include "model/Job.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lnh {

class OfficeTaskIndex;

class OfficeStore;

struct OfficeConversationItem {
    enum class Kind { approval, input, question, report };

    // How long a finished task's report is offered.
    static constexpr double reportSeconds = 180;

    Job job; // as stored when the item was gathered
    Desk agent;
    Kind kind = Kind::report;
    std::optional<Approval> approval;         // for an approval
    std::optional<AgentInputRequest> request; // for a live question

    // Stable for as long as the item is pending, so the window can remember it per item.
    QString id() const;
    // The id of the report of the task `job`, and the task of a report's id (none for any other).
    static QString reportID(const QUuid& job);
    static std::optional<QUuid> reportJob(const QString& id);
    // Whether the task finished recently enough at `now` for its report to be offered.
    static bool recentlyFinished(const Job& job, Date now);
    QString message() const;
    // The agent's name and what it wants ("Mira needs approval").
    QString title() const;
    // The symbol name of the kind.
    QString symbol() const;
    // The supporting detail of an approval or a live question; empty for the others.
    QString detail() const;

    // The pending items of a local office, in the order the cards are offered: approvals and live
    // questions, then stored questions, then recent reports; newest task first within each; without
    // those put aside. `now` decides which reports are still recent.
    static QList<OfficeConversationItem> pending(const OfficeStore& store, const QUuid& officeID,
                                                 const QSet<QString>& dismissed, Date now);
    // The same from the office's task index, made from the store's document as it is now.
    static QList<OfficeConversationItem> pending(const OfficeStore& store, const QUuid& officeID, const OfficeTaskIndex& index,
                                                 const QSet<QString>& dismissed, Date now);
};

} // namespace lnh
