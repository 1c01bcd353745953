#pragma once

// The office knowledge base as the rest of the office uses it: dated, sourced records of facts,
// decisions, conventions, open questions and handoffs (`KnowledgeRecord`), each belonging to one
// office and optionally to a project, a single agent and the remote office it came from.
//
// The records live in the office document (`OfficeState::knowledge`). Who may see or write which
// record is decided by the knowledge owner, a controller that the store makes on first use through
// the factory the knowledge subsystem installs (`store.controller<KnowledgeBase>()`). A store
// without that factory has no knowledge base, and nothing that needs one is offered to agents.

#include "model/OfficeState.h"
#include "model/PortfolioFacts.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class OfficeStore;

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
    virtual bool canReadKnowledge(const KnowledgeRecord& record, const PortfolioActor& actor) const = 0;
    // Validates the record (texts trimmed and bounded, scope, authorship, the office's record limit,
    // the revision it was based on), advances its revision, stamps its update time and saves the
    // document; the record as stored.
    virtual QCoro::Task<std::expected<KnowledgeRecord, KnowledgeFailure>> saveKnowledge(KnowledgeRecord record,
                                                                                        PortfolioActor actor) = 0;
    // Removes an archived record for good, when `expectedRevision` is still its revision. Only the
    // owner's interface removes records.
    virtual QCoro::Task<std::expected<void, KnowledgeFailure>> deleteKnowledge(QUuid id, qint64 expectedRevision) = 0;
    // Keyword relevance: the records that match the query best, at most `limit` of them; every
    // record, newest first, when the query has no words.
    virtual QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, const QString& query,
                                          qsizetype limit) const = 0;
    // The retrieved-knowledge block of an agent's run: the unarchived records of the office (of
    // the task's project or office-wide) that the agent may read and that match the query best,
    // as dated, sourced notes; empty when none qualifies.
    virtual QString knowledgeContext(const QUuid& officeID, const QUuid& agentID, const std::optional<QUuid>& projectID,
                                     const QString& query, const std::optional<QUuid>& jobID) const = 0;
};

namespace knowledge {

// The records of the document, in stored order.
QList<KnowledgeRecord> records(const OfficeState& state);
// The first record of the document with this id; nothing when there is none.
std::optional<KnowledgeRecord> record(const OfficeState& state, const QUuid& id);

// Whether an actor may use a project for its knowledge: the project's access rule, which the
// projects subsystem owns. Answers false for a project the document does not hold.
using ProjectAccess = std::function<bool(const OfficeState& state, const QUuid& projectID, const PortfolioActor& actor)>;

// The knowledge owner of `store`, checking projects with `mayUseProject`.
std::unique_ptr<KnowledgeBase> makeKnowledgeBase(OfficeStore& store, ProjectAccess mayUseProject);

// Installs the factory of the store's knowledge owner. The application does it before the office
// tools are installed, which offer the knowledge tool only to a store that has one.
void install(OfficeStore& store);

} // namespace knowledge

} // namespace lnh
