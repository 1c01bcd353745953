#include "knowledge/views/KnowledgeCenterModel.h"

#include "knowledge/KnowledgeBase.h"
#include "knowledge/KnowledgeSearch.h"
#include "model/JsonStream.h"
#include "model/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::knowledge {

namespace {

bool passesFilters(const KnowledgeRecord& record, const KnowledgeFilters& filters)
{
    if (record.archived != filters.archived)
        return false;
    if (filters.project == u"shared"_s) {
        if (record.projectID)
            return false;
    } else if (filters.project != u"all"_s) {
        if (!record.projectID || json::uuidText(*record.projectID) != filters.project)
            return false;
    }
    if (filters.origin == u"local"_s)
        return !record.remoteOfficeID;
    if (filters.origin == u"remote"_s)
        return record.remoteOfficeID.has_value();
    return true;
}

} // namespace

QList<KnowledgeRecord> listedRecords(const OfficeState& state, const KnowledgeBase& base, const QUuid& officeID,
                                     const KnowledgeFilters& filters)
{
    if (!state.knowledge)
        return {};
    const PortfolioActor owner = PortfolioActor::user();
    QList<KnowledgeRecord> kept;
    for (const KnowledgeRecord& record : *state.knowledge) {
        if (record.officeID == officeID && (filters.archived || !record.archived)
            && base.canReadKnowledge(record, owner))
            kept.append(record);
    }
    QList<KnowledgeRecord> listed = KnowledgeSearch::ranked(kept, filters.query, KnowledgeSearch::maxRanked);
    listed.removeIf([&](const KnowledgeRecord& record) { return !passesFilters(record, filters); });
    return listed;
}

QList<OfficeProject> filterProjects(const OfficeState& state, const QUuid& officeID)
{
    QList<OfficeProject> projects;
    for (const OfficeProject& project : state.projects.value_or(QList<OfficeProject>{})) {
        if (project.officeID == officeID && !project.archived)
            projects.append(project);
    }
    // Code points, not the locale's collation: the order must not change with the desktop's language.
    std::ranges::stable_sort(projects, [](const OfficeProject& a, const OfficeProject& b) {
        return KnowledgeSearch::tokenLess(a.name, b.name);
    });
    return projects;
}

QString originName(const OfficeState& state, const KnowledgeRecord& record)
{
    const Office* origin = record.remoteOfficeID ? state.office(*record.remoteOfficeID) : nullptr;
    return origin ? origin->name : u"Local computer"_s;
}

QString sourceTitle(const OfficeState& state, const KnowledgeRecord& record)
{
    const OfficeProject* project = record.projectID ? state.project(*record.projectID) : nullptr;
    return originName(state, record) + u" \u00B7 "_s + (project ? project->name : u"Office knowledge"_s);
}

QString kindLabel(KnowledgeKind kind)
{
    return text::capitalized(QString(rawValue(kind)));
}

QString kindSymbol(KnowledgeKind kind)
{
    switch (kind) {
    case KnowledgeKind::fact:
        return u"doc.text"_s;
    case KnowledgeKind::decision:
        return u"checkmark.seal"_s;
    case KnowledgeKind::convention:
        return u"list.bullet.rectangle"_s;
    case KnowledgeKind::question:
        return u"questionmark.bubble"_s;
    case KnowledgeKind::handoff:
        return u"arrow.triangle.branch"_s;
    }
    Q_UNREACHABLE();
}

QString emptyTitle(const QString& query)
{
    return query.isEmpty() ? u"A memory worth keeping"_s : u"No matching records"_s;
}

QString emptyText(const QString& query)
{
    return query.isEmpty() ? u"Ask your director to record useful decisions and project knowledge. Completed project "
                             u"tasks also retain a dated handoff excerpt."_s
                           : u"Try a project name, decision or word from the source."_s;
}

KnowledgeRecord newRecord(const QUuid& officeID)
{
    KnowledgeRecord record;
    record.officeID = officeID;
    record.kind = KnowledgeKind::fact;
    record.createdAt = Date::now();
    record.updatedAt = record.createdAt;
    record.archived = false;
    record.revision = 0;
    return record;
}

QString rulesCounter(const QString& rules)
{
    return QString::number(text::characterCount(rules)) + u" / 6,000 characters"_s;
}

bool rulesFit(const QString& rules)
{
    return !text::exceedsCharacters(rules, rulesLimit);
}

} // namespace lnh::knowledge
