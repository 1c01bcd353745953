#include "runtime/Reports.h"

#include "model/JsonStream.h"
#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "store/JobChanges.h"
#include "store/OfficeStore.h"

#include <QSet>

#include <algorithm>

namespace lnh::runtime {

namespace {

constexpr qsizetype rootPromptLimit = 8000;
constexpr qsizetype latestAssignmentLimit = 3000;
constexpr qsizetype officeExcerptLimit = 12000;
constexpr qsizetype liaisonExcerptLimit = 24000;
constexpr qsizetype agentExcerptLimit = 3000;

const QString setupPrefix = QStringLiteral(
    "The initial office assessment has already run. Review the delegated reports and consolidate this "
    "assignment's results; do not restart setup, repeat the assessment, duplicate completed actions or "
    "recreate pending work.\n\n");

// The child's own workspace, or the one of the job whose workspace it used.
std::optional<WorkspaceFacts> childWorkspace(const OfficeStore& store, const Job& child)
{
    if (child.workspace)
        return WorkspaceFacts::from(*child.workspace);
    if (child.workspaceSourceJobID) {
        const Job* source = store.job(*child.workspaceSourceJobID);
        if (source && source->workspace)
            return WorkspaceFacts::from(*source->workspace);
    }
    return std::nullopt;
}

QString summaryBlock(const OfficeStore& store, const Job& child)
{
    const Desk* desk = store.desk(child.deskID);
    QString label = QStringLiteral("Agent");
    if (child.targetOfficeName)
        label = *child.targetOfficeName;
    else if (desk)
        label = desk->name;

    // Another office's answer and a liaison's consolidated answer carry more than one agent's reply.
    qsizetype limit = agentExcerptLimit;
    if (child.targetOfficeID)
        limit = officeExcerptLimit;
    else if (desk && desk->isOfficeLiaison())
        limit = liaisonExcerptLimit;

    QString excerpt = child.text;
    if (text::exceedsCharacters(child.text, limit))
        excerpt = QStringLiteral("[Result shortened; partial excerpt follows]\n") + text::suffixCharacters(child.text, limit);

    QString decision;
    if (!child.questionAnsweredAt && child.question)
        decision = QStringLiteral("\nDecision needed: ") + *child.question;

    const QString saved = QStringLiteral("Saved task ID: ") + json::uuidText(child.id)
        + QStringLiteral(". Read the full saved response using lnh_results operation tasks with this id (and "
                         "bodyOffset for further chunks) before making completeness claims or importing it.");

    QString workspaceLine;
    if (const std::optional<WorkspaceFacts> workspace = childWorkspace(store, child)) {
        const bool integrated = workspace->state == u"integrated";
        workspaceLine = QStringLiteral("\nGit workspace: ") + workspace->path + QStringLiteral(" · branch ")
            + workspace->branch + QStringLiteral(" · ") + workspace->state + QStringLiteral(". ")
            + (integrated ? QStringLiteral("Integrated into the original project.")
                          : QStringLiteral("Changes remain separate; do not claim the original project has been "
                                           "updated until integration."));
    }

    return label + QStringLiteral(" · ") + child.title + QStringLiteral(" · ") + statusLabel(child.status)
        + u'\n' + saved + u'\n' + child.activity + u'\n' + excerpt + decision + workspaceLine;
}

// The one value every element has, or nothing when one lacks it, they differ or there are none.
template <class Read>
std::optional<QUuid> commonValue(const QList<Job>& children, Read read)
{
    std::optional<QUuid> common;
    for (const Job& child : children) {
        const std::optional<QUuid> value = read(child);
        if (!value || (common && *common != *value))
            return std::nullopt;
        common = value;
    }
    return common;
}

} // namespace

const Job* rootTask(const OfficeStore& store, const Job& delegating)
{
    const Job* current = &delegating;
    QSet<QUuid> visited{delegating.id};
    while (current->reportRound) {
        if (!current->parentID)
            break;
        const Job* parent = store.job(*current->parentID);
        if (!parent || visited.contains(parent->id))
            break;
        visited.insert(parent->id);
        current = parent;
    }
    return current;
}

void reportIfReady(OfficeStore& store, const Job& job)
{
    if (job.routed != true || !job.parentID)
        return;
    const QUuid parentID = *job.parentID;
    const Job* delegatingStored = store.job(parentID);
    if (!delegatingStored)
        return;
    const Desk* deskStored = store.desk(delegatingStored->deskID);
    if (!deskStored || !deskStored->canRoute())
        return;
    // Copies: the document changes below.
    const Job delegating = *delegatingStored;
    const Desk desk = *deskStored;

    const QList<Job>& jobs = store.state().jobs;
    // A delegating job gets one report, however many of its children end later.
    if (std::any_of(jobs.begin(), jobs.end(),
                    [&](const Job& other) { return other.parentID == parentID && other.reportRound; }))
        return;

    // A liaison reports only while its root still waits for the offices.
    std::optional<Job> liaisonRoot;
    if (desk.isOfficeLiaison()) {
        const Job* root = delegating.liaisonRootID ? store.job(*delegating.liaisonRootID) : &delegating;
        if (!root || root->waitingForOffices != true)
            return;
        liaisonRoot = *root;
    }

    QList<Job> children;
    for (const Job& other : jobs) {
        if (other.parentID == parentID && other.routed == true)
            children.append(other);
    }
    if (std::any_of(children.begin(), children.end(),
                    [](const Job& child) { return child.status == JobStatus::queued || isActive(child.status); }))
        return;

    QStringList blocks;
    for (const Job& child : children)
        blocks.append(summaryBlock(store, child));

    const qint64 round = delegating.reportRound.value_or(0) + 1;
    const Job root = *rootTask(store, delegating);

    const bool setupAssessmentDone = root.setupBootstrap == true && root.setupOrientation != true;
    Job report;
    report.deskID = delegating.deskID;
    report.officeID = job.officeID;
    report.parentID = parentID;
    report.title = QStringLiteral("Report ") + QString::number(round) + QStringLiteral(" · ") + root.title;
    report.prompt = (setupAssessmentDone ? setupPrefix : QString()) + QStringLiteral("Original task: ")
        + text::prefixCharacters(root.prompt, rootPromptLimit) + QStringLiteral("\n\nLatest assignment: ")
        + text::prefixCharacters(delegating.text, latestAssignmentLimit) + QStringLiteral("\n\n")
        + blocks.join(QStringLiteral("\n\n"));
    report.status = JobStatus::queued;
    report.reportRound = round;

    report.projectID = root.projectID;
    report.resultID = root.resultID;
    if (!root.projectID) {
        if (const auto project = commonValue(children, [](const Job& child) { return child.projectID; })) {
            report.projectID = project;
            if (const auto result = commonValue(children, [](const Job& child) { return child.resultID; }))
                report.resultID = result;
        }
    }

    if (liaisonRoot) {
        report.liaisonRootID = liaisonRoot->id;
        report.modelSelection = liaisonRoot->modelSelection;
    }

    // The report may read the children's work, never change it.
    report.workspaceReadOnly = true;
    if (report.projectID) {
        QSet<QUuid> owners;
        for (const Job& child : children) {
            const std::optional<WorkspaceFacts> workspace = childWorkspace(store, child);
            if (workspace && workspace->state == u"active" && workspace->projectID == *report.projectID)
                owners.insert(workspace->jobID);
        }
        if (owners.size() == 1)
            report.workspaceSourceJobID = *owners.begin();
    }

    store.addTask(report);
}

void completeLiaisonIfReady(OfficeStore& store, const Job& finished)
{
    // A copy: the caller may hand in the stored job itself, which the writes below may move.
    const Job job = finished;
    if (job.targetOfficeID)
        return;
    if (!job.liaisonRootID || *job.liaisonRootID == job.id)
        return;
    const QUuid rootID = *job.liaisonRootID;
    const Job* waiting = store.job(rootID);
    if (!waiting || waiting->waitingForOffices != true)
        return;
    if (job.status == JobStatus::queued || isActive(job.status))
        return;
    // A job that delegated further leaves the root waiting for that work's report.
    if (job.status == JobStatus::done) {
        const QList<Job>& jobs = store.state().jobs;
        if (std::any_of(jobs.begin(), jobs.end(),
                        [&](const Job& other) { return other.parentID == job.id && other.routed == true; }))
            return;
    }

    const bool needsDecision = job.question && !text::isBlank(*job.question);
    store.editTaskStampingCompletion(rootID, [&](Job& root) { jobs::liaisonCompleted(root, job, needsDecision); });

    const Job* stored = store.job(rootID);
    if (!stored)
        return;
    const Job root = *stored;
    QString label = QStringLiteral("Agent");
    if (root.targetOfficeName)
        label = *root.targetOfficeName;
    else if (const Desk* desk = store.desk(root.deskID))
        label = desk->name;
    store.record(root.officeID,
                 root.status == JobStatus::done ? OfficeActivity::Kind::result : OfficeActivity::Kind::attention,
                 root.title, label + QStringLiteral(" · ") + statusLabel(root.status), root.id);

    // The director's report for the liaison assignment follows once its other work has ended too.
    reportIfReady(store, root);
}

} // namespace lnh::runtime
