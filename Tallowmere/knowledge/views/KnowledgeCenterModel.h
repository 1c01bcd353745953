#pragma once

// What the knowledge centre shows, derived from the document and the owner's filters without
// widgets: the listed records, the choices of its filters, the one-line origin of a record and the
// texts that stand where nothing is listed.

#include "model/OfficeState.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace lnh {

class KnowledgeBase;

// How the owner narrows the centre's list.
struct KnowledgeFilters {
    // Search words, ranked against titles, bodies and sources.
    QString query;
    // "all", "shared" (records of no project) or the upper-case id text of one project.
    QString project = QStringLiteral("all");
    // "all", "local" (records of no origin office) or "remote" (records with one).
    QString origin = QStringLiteral("all");
    // Lists archived records instead of active ones.
    bool archived = false;

    bool operator==(const KnowledgeFilters&) const = default;
};

namespace knowledge {

// The longest shared office rules the owner can save, in characters as the owner sees them.
inline constexpr qsizetype rulesLimit = 6'000;

// The records the centre lists for an office, best first. The office's records that the owner may
// read (and, unless archived ones are asked for, only active ones) are ranked against the query,
// at most 200 of them; the project, origin and archive filters then apply to that ranking, so a
// filter can show fewer records than it would match among all of them.
QList<KnowledgeRecord> listedRecords(const OfficeState& state, const KnowledgeBase& base, const QUuid& officeID,
                                     const KnowledgeFilters& filters);

// The office's active projects, the choices of the project filter: by name in code-point order,
// equal names in stored order.
QList<OfficeProject> filterProjects(const OfficeState& state, const QUuid& officeID);

// The name of the office a record came from; "Local computer" for a record of no origin office, or
// of one the document no longer holds.
QString originName(const OfficeState& state, const KnowledgeRecord& record);
// Where a record came from and what it belongs to: "Local computer · Office knowledge",
// "Harbour gateway · Atlas". A project the document no longer holds reads as office knowledge.
QString sourceTitle(const OfficeState& state, const KnowledgeRecord& record);

// A kind as rows and headers show it: its name capitalised, and its symbol.
QString kindLabel(KnowledgeKind kind);
QString kindSymbol(KnowledgeKind kind);

// What stands in the list while it has nothing to show: one wording for an office without records
// (no search text at all), another for a search.
QString emptyTitle(const QString& query);
QString emptyText(const QString& query);

// A record that is stored nowhere yet: a fact of the office, made now, with nothing else set.
KnowledgeRecord newRecord(const QUuid& officeID);

// The counter under the shared rules ("5 / 6,000 characters") and whether the rules fit.
QString rulesCounter(const QString& rules);
bool rulesFit(const QString& rules);

} // namespace knowledge

} // namespace lnh
