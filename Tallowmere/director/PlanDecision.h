#pragma once

// Whether a routing desk's plan may be carried out, and what carrying it out changes, decided from
// the office document and the account facts the store holds beside it. Nothing here changes the
// document: PlanApplication writes what the decision describes.

#include "director/RoutingDecision.h"
#include "director/StaffingPolicy.h"
#include "extensions/ExtensionRecords.h"
#include "model/Date.h"
#include "model/Job.h"
#include "model/ModelCatalogue.h"
#include "model/OfficeState.h"
#include "model/RunFailure.h"

#include <QMap>
#include <QSet>

#include <expected>
#include <optional>
#include <variant>

namespace lnh {

// Why a plan was not carried out. The run task treats the two families differently:
// - RunFailure: `blocked` when the plan is not allowed now (opening orientation, round limit,
//   hiring paused): the routing job ends blocked; `execution` when the plan is invalid: it ends
//   failed. Errors of model resolution pass through in their own family.
// - StaffingFailure: an assignment went to an unsuitable recipient or lacks its classification;
//   the routing desk is sent back to repair its plan with the message.
//
// A refusal of one hire, assignment or change of a colleague also names that step as the owner
// knows it ("hiring Mara") and why it was refused ("the name Mara is already taken in this
// office"); the owner is told both, the routing desk keeps its own text.
struct PlanRefusal {
    std::variant<RunFailure, StaffingFailure> reason;
    QString step; // empty when the plan was refused as a whole
    QString why;  // continues "because"; may run on into further sentences

    bool isStaffing() const { return std::holds_alternative<StaffingFailure>(reason); }
    // The text for the routing desk, and for the owner when the plan was refused as a whole.
    const QString& message() const;
    // What the owner is told: "The plan was not carried out: " and the refused step with its
    // reason, or `message()` when no single step was refused.
    QString ownerMessage() const;
    // The refused step and its reason as a sentence of its own, for a text that has already said
    // that nothing of the plan was carried out; `message()` when no single step was refused.
    QString refusedStep() const;
};

// What a plan is decided against.
struct PlanGrounds {
    const OfficeState& state;
    QSet<QString> signedIn;                                // accounts signed in now
    QMap<QString, QString> accountLabels;                  // every account an engine serves: its name for the owner
    QMap<QString, QList<AvailableModel>> modelCatalogs;    // by account
    Date now;                                              // when the new jobs are created
    QSet<QString> toolDefaultModels;                       // accounts whose tool lists no models: a hire
                                                           // without one runs on the tool's default
    QList<ManagedExtension> extensions;                    // the installed extensions of every office
};

// One existing colleague as the plan leaves it. Only the members that are set change.
struct ColleagueChange {
    QUuid deskID;
    std::optional<QString> name;
    std::optional<bool> paused;   // pause, resume and archive set both
    std::optional<bool> archived;
    std::optional<AgentModelConfiguration> configuration;
    // Set when the colleague moves to another account: its sessions there cannot be continued.
    std::optional<QString> provider;
    bool operator==(const ColleagueChange&) const = default;
};

// One entry of the feed, in the routing job's office.
struct PlanFeedEntry {
    OfficeActivity::Kind kind;
    QString title;
    QString detail;
    QUuid jobID;
    bool operator==(const PlanFeedEntry&) const = default;
};

// Everything an accepted plan changes, in the order it is written.
struct PlanEffects {
    QUuid officeID;
    QUuid routingJobID;
    QString message;                   // the routing job's text
    QString question;                  // the routing job's question; blank clears an unanswered one
    std::optional<QString> memory;     // the office memory, replaced
    QList<ColleagueChange> changes;    // in the plan's order
    QList<Desk> hires;
    QList<Job> jobs;                   // the assignments, as queued child jobs of the routing job
    QList<PlanFeedEntry> feed;
    // The extensions each new colleague receives, granted all at once by `grantedBy` (the routing
    // desk's name) before anything else is written.
    QList<std::pair<QString, Desk>> capabilityGrants;
    QString grantedBy;
};

namespace director {

// Decides `plan`, returned by the run of `routingJob`. Every check runs here, so a refusal leaves
// nothing to undo. Nothing (and no refusal) when the routing job's office no longer exists.
std::expected<std::optional<PlanEffects>, PlanRefusal> decidePlan(const PlanGrounds& grounds, const RoutingDecision& plan,
                                                                  const Job& routingJob);

} // namespace director

} // namespace lnh
