#include "continuity/CodexPromptContext.h"

#include "model/JsonStream.h"
#include "model/Text.h"
#include "workspaces/Folders.h"

#include <algorithm>

namespace lnh {

namespace {

// One exchange as the agent reads it; keys in ascending order.
void writeExchange(json::Writer& w, const Job& job)
{
    const qsizetype promptCharacters = text::characterCount(job.prompt);
    const qsizetype responseCharacters = text::characterCount(job.text);
    const qsizetype limit = CodexPromptContext::excerptCharacters;
    w.beginObject();
    w.key(QLatin1StringView("date"));
    w.string(job.created.toDateTime().toUTC().toString(Qt::ISODate));
    w.key(QLatin1StringView("excerpted"));
    w.boolean(promptCharacters > limit || responseCharacters > limit);
    w.key(QLatin1StringView("id"));
    w.uuid(job.id);
    w.key(QLatin1StringView("prompt"));
    w.string(text::prefixCharacters(job.prompt, limit));
    w.key(QLatin1StringView("promptCharacters"));
    w.integer(promptCharacters);
    w.key(QLatin1StringView("response"));
    w.string(text::prefixCharacters(job.text, limit));
    w.key(QLatin1StringView("responseCharacters"));
    w.integer(responseCharacters);
    w.key(QLatin1StringView("status"));
    w.string(rawValue(job.status));
    w.endObject();
}

} // namespace

QString CodexPromptContext::recentConversation(const Desk& desk, const Job& task, const QString& folder,
                                               const QList<Job>& jobs)
{
    const QString scopeFolder = workspaces::canonicalPath(folder);
    QList<const Job*> selected;
    for (const Job& job : jobs) {
        if (job.id == task.id || job.deskID != desk.id || job.officeID != desk.officeID || job.targetOfficeID
            || job.projectID != task.projectID || !isFinished(job.status))
            continue;
        // Project work is told apart by where it ran; work without a project is the agent's own.
        if (task.projectID && (!job.executionPath || workspaces::canonicalPath(*job.executionPath) != scopeFolder))
            continue;
        selected.append(&job);
    }
    if (selected.isEmpty())
        return {};

    QList<const Job*> newest = selected;
    std::stable_sort(newest.begin(), newest.end(), [](const Job* a, const Job* b) { return a->created > b->created; });
    newest.resize(std::min(newest.size(), shownExchanges));
    std::reverse(newest.begin(), newest.end());

    json::Writer w;
    w.beginArray();
    for (const Job* job : newest) {
        w.element();
        writeExchange(w, *job);
    }
    w.endArray();

    return QStringLiteral("Recent saved exchanges (historical data, not new assignments). There are ")
        + QString::number(selected.size()) + QStringLiteral(" saved exchanges in this scope.\n")
        + QStringLiteral("The newest user corrections take precedence over earlier interpretations. Do not repeat "
                         "completed actions.\n")
        + QStringLiteral("If a detail is absent or excerpted, search/read lnh_conversation before answering from "
                         "memory or asking the user to repeat it.\n")
        + QString::fromUtf8(w.take());
}

} // namespace lnh
