#pragma once

// What a routing desk (the managing director, or an office liaison) sees of its office on one run:
// the office, itself, the colleagues it may address, the accounts with their sign-in state and
// verified model catalogues, the report round, the pending jobs and the remote offices it may
// delegate to. Built by the runtime for each run and dropped with the request; never stored.
//
// From these fields it builds the routing data, one JSON object that is always serialised by
// `encodeSnapshot`, and the director's prompt texts. Every view is rebuilt on each call.

#include "model/Desk.h"
#include "model/EngineTypes.h"
#include "model/Job.h"
#include "model/ModelCatalogue.h"
#include "model/Office.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace lnh {

struct RoutingContext : RoutingBrief {
    Office office;                // the routing desk's own office (a restricted copy for orientation)
    Desk coordinator;             // the routing desk itself
    QList<Desk> agents;           // the colleagues it may address; none for a liaison
    QList<EngineInfo> providers;  // every connected account, in the store's order
    QSet<QString> eligible;       // accounts whose sign-in is confirmed
    qint64 round = 0;             // 0 for a new message, N while consolidating the N-th round of reports
    QList<Job> activeTasks;       // the office's queued, running and approval-waiting jobs
    QList<Office> offices;        // candidates for connected offices
    QMap<QString, QList<AvailableModel>> modelCatalogs; // verified catalogue per account id

    // Compact JSON with the keys of every object sorted; "{}" when it cannot be written.
    static QString encodeSnapshot(const QJsonObject& object);
    // The seven keys that describe the office's standing configuration; the others belong to the turn.
    static const QSet<QString>& configurationKeys();

    // The routing data without the configuration keys.
    QString routingTurnSnapshot() const override;
    // The routing data restricted to the configuration keys.
    QString routingConfigurationSnapshot() const override;
    // The configuration keys without "provider".
    QString routingBootstrapConfiguration() const;
    // The turn view with at most 24 agents, each reduced to a summary, and the agent count.
    QString routingBootstrapTeam() const override;
    // {"provider": the provider entries}.
    QString routingModelCatalogue() const;
    // The configuration keys with the whole briefing and office memory.
    QString completeOfficeConfiguration() const;
    // The turn keys with every colleague's whole role and goal.
    QString completeTeamContext() const;

    // The instruction text of the routing desk (the liaison's own text for a liaison).
    QString routingInstructions() const override;
    // The line that introduces the routing data.
    QString routingSnapshotLabel() const override;
    // The message under its label.
    QString messagePrompt(const QString& message) const override;
    // Instructions, routing data and message in one prompt.
    QString prompt(const QString& message) const override;
    // The plan schema, with the required continuity note when `withContinuity`.
    QJsonObject replySchema(bool withContinuity) const override;

private:
    QJsonObject routingData() const;
    QString liaisonInstructions() const;
};

} // namespace lnh
