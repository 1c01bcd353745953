#pragma once

// The plan that every run of a routing desk (the managing director, or an office liaison) ends
// with: the answer to the owner, the colleagues to hire, the assignments to dispatch, an optional
// new office memory, changes to existing colleagues, an optional question and, for some Codex runs,
// a continuity note.
//
// Decoding checks only the shape and the enumerated values; whether the plan may be carried out
// (limits, names, targets, accounts, models, rounds) is decided when it is applied.

#include "model/Access.h"
#include "model/Desk.h"
#include "model/Json.h"
#include "model/RunFailure.h"
#include "model/WorkRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace lnh {

struct RoutingDecision {
    // A colleague to hire. Assignments of the same plan address it as "hire:" plus `key`.
    struct Hire {
        QString key;
        QString name;
        QString provider; // account id
        QString role;
        Access access = Access::review;
        bool temporary = false;
        std::optional<Department> department;
        std::optional<QStringList> officeTargets; // "office:" targets, for an office liaison
        std::optional<QStringList> capabilities;  // installed extension ids
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        std::optional<QString> modelReason;
        bool operator==(const Hire&) const = default;
    };

    // A task to dispatch, as a child job of the routing job.
    struct Assignment {
        QString key;
        QString target; // a colleague's id, "hire:" + key, or "office:" + office id
        QString title;
        QString prompt;
        QString after; // key of a predecessor assignment, or empty
        std::optional<QUuid> projectID;
        std::optional<QUuid> resultID;
        std::optional<StaffingWorkKind> workKind;
        std::optional<QString> staffingReason;
        bool operator==(const Assignment&) const = default;
    };

    // A change of an existing colleague. Any action text decodes; an unknown one is refused when
    // the plan is applied.
    struct Management {
        QString target;
        QString action;
        std::optional<QString> name;
        std::optional<QString> provider;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        std::optional<QString> modelReason;
        bool operator==(const Management&) const = default;

        // "pause", "resume", "archive", "rename", "set_model", "set_account", in this order.
        static const QStringList& actions();
    };

    QString message;
    QList<Hire> hires;
    QList<Assignment> assignments;
    QString memory; // empty keeps the office memory; otherwise replaces it
    QList<Management> management;
    QString question; // empty, or one question for the owner
    std::optional<QString> continuity;
    bool operator==(const RoutingDecision&) const = default;

    static inline const QString invalidPlanMessage =
        QStringLiteral("The orchestrator did not return a valid plan. Send the message again.");

    // The strict JSON Schema handed to providers so that the final answer has exactly the plan's
    // shape: every object closed, every property required (optional values admit null). Built
    // once, on first use.
    static const QJsonObject& schema();
    // `schema` with a required, non-empty "continuity" note, for runs whose context is read on demand.
    static QJsonObject schemaWithContinuity();

    // The plan in a routing run's final reply. The whole text, apart from white space at its ends,
    // must be the plan object: nothing is searched for or extracted. Every failure is the same
    // execution failure with `invalidPlanMessage`.
    static Expected<RoutingDecision> decode(QStringView text);
};

LNH_RECORD(RoutingDecision::Hire, key, name, provider, role, access, temporary, department, officeTargets, capabilities,
           model, reasoningEffort, modelReason)
LNH_RECORD(RoutingDecision::Assignment, key, target, title, prompt, after, projectID, resultID, workKind,
           staffingReason)
LNH_RECORD(RoutingDecision::Management, target, action, name, provider, model, reasoningEffort, modelReason)
LNH_RECORD(RoutingDecision, message, hires, assignments, memory, management, question, continuity)

} // namespace lnh
