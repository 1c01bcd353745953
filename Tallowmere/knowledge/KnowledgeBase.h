#pragma once

// The office knowledge base as the rest of the office uses it: dated, sourced records of facts,
// decisions, conventions, open questions and handoffs, each belonging to one office and optionally
// to a project, a single agent and the remote office it came from.
//
// The records live in the office document (`OfficeState::knowledge`). Who may see or write which
// record is decided by the knowledge owner, a controller that the store makes on first use through
// the factory the knowledge subsystem installs (`store.controller<KnowledgeBase>()`). A store
// without that factory has no knowledge base, and nothing that needs one is offered to agents.

#include "model/Date.h"
#include "model/Json.h"
#include "model/OfficeState.h"
#include "model/PortfolioFacts.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace lnh {

LNH_ENUM(KnowledgeKind, fact, decision, convention, question, handoff)

// One knowledge record with its fields, as the document stores it (`KnowledgeRecord` keeps the
// stored object whole).
struct KnowledgeFacts {
    QUuid id = newID();
    QUuid officeID;
    std::optional<QUuid> projectID;
    std::optional<QUuid> agentID; // the one agent a private record belongs to; none means shared
    KnowledgeKind kind = KnowledgeKind::fact;
    QString title;
    QString body;
    QString source; // may be empty
    std::optional<QUuid> sourceJobID;
    std::optional<QUuid> remoteOfficeID; // the remote office the knowledge came from
    std::optional<QUuid> createdByAgentID;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> reviewedAt;
    bool archived = false;
    qint64 revision = 0; // 1 once stored, one more with every save

    bool operator==(const KnowledgeFacts&) const = default;

    // Nothing when the stored object lacks a field or holds one of the wrong kind.
    static std::optional<KnowledgeFacts> from(const KnowledgeRecord& record);
    // The object the document stores.
    KnowledgeRecord stored() const;
};
LNH_RECORD(KnowledgeFacts, id, officeID, projectID, agentID, kind, title, body, source, sourceJobID, remoteOfficeID,
           createdByAgentID, createdAt, updatedAt, reviewedAt, archived, revision)

// Why the knowledge base refused a change: a complete sentence for the owner and the agents.
struct KnowledgeFailure {
    QString message;
    bool operator==(const KnowledgeFailure&) const = default;
};

// The knowledge owner of one store. It enforces scope, limits, authorship and revisions; callers
// add only their own argument checks.
class KnowledgeBase {
public:
    virtual ~KnowledgeBase() = default;

    // Whether the actor may see the record. The owner sees every record; an agent only records of
    // its own office within its scope (private records of its own, projects it may use).
    virtual bool canReadKnowledge(const KnowledgeFacts& record, const PortfolioActor& actor) const = 0;
    // Validates the record (texts trimmed and bounded, scope, authorship, the office's record limit,
    // the revision it was based on), advances its revision, stamps its update time and saves the
    // document; the record as stored.
    virtual std::expected<KnowledgeFacts, KnowledgeFailure> saveKnowledge(const KnowledgeFacts& record,
                                                                          const PortfolioActor& actor) = 0;
    // Keyword relevance: the records that match the query best, at most `limit` of them; every
    // record, newest first, when the query has no words.
    virtual QList<KnowledgeFacts> ranked(const QList<KnowledgeFacts>& records, const QString& query,
                                         qsizetype limit) const = 0;
};

namespace knowledge {

// The records of the document that can be read, in stored order.
QList<KnowledgeFacts> records(const OfficeState& state);
// The first record of the document with this id; nothing when there is none or it cannot be read.
std::optional<KnowledgeFacts> record(const OfficeState& state, const QUuid& id);

} // namespace knowledge

} // namespace lnh
