#include "app/QuitDecision.h"

#include "app/Logging.h"
#include "model/Job.h"
#include "store/OfficeStore.h"

#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QtDebug>

#include <exception>

namespace lnh {

namespace {

// Statuses after which a Tessik task needs nothing more from this app.
bool isFinalTessikStatus(const QString& status)
{
    static const QSet<QString> final{QStringLiteral("done"), QStringLiteral("failed"), QStringLiteral("refused"),
                                     QStringLiteral("stopped"), QStringLiteral("dismissed")};
    return final.contains(status);
}

} // namespace

QuitWorkSummary QuitWorkSummary::of(const OfficeState& state, Date now, const NextOccurrence& nextOccurrence)
{
    QuitWorkSummary summary;

    QSet<QUuid> localDesks;
    for (const Job& job : state.jobs) {
        if (job.status == JobStatus::queued)
            ++summary.queuedCount;
        if (!isActive(job.status) && job.remoteRecoveryPending != true)
            continue;
        if (job.targetOfficeID || job.remoteRun)
            ++summary.remoteRunCount;
        else if (job.waitingForOffices != true)
            localDesks.insert(job.deskID);
    }
    summary.localAgentCount = localDesks.size();

    for (const Office& office : state.offices) {
        for (const RemoteMessage& message : office.remoteMessages.value_or(QList<RemoteMessage>{})) {
            if (message.pending || message.recoveryPending == true)
                ++summary.remoteRunCount;
        }
        for (const TessikTask& task : office.tessikTasks.value_or(QList<TessikTask>{})) {
            if (task.approvedByUser && !isFinalTessikStatus(task.status))
                ++summary.remoteRunCount;
            if (task.status == QLatin1StringView("awaitingReview"))
                ++summary.queuedCount;
        }
    }

    const QList<OfficeAutomation> automations = state.automations.value_or(QList<OfficeAutomation>{});
    const OfficeAutomation* next = nullptr;
    std::optional<Date> nextDue;
    for (const OfficeAutomation& automation : automations) {
        if (!automation.enabled)
            continue;
        ++summary.automationCount;
        if (!nextOccurrence)
            continue;
        const std::optional<Date> due = nextOccurrence(automation, now);
        // Of equal times the first in list order stays.
        if (due && (!nextDue || *due < *nextDue)) {
            next = &automation;
            nextDue = due;
        }
    }
    if (next) {
        const QString separator = QStringLiteral(" · ");
        summary.nextAutomation = next->title + separator + next->formatted(*nextDue) + separator + next->timeZoneID;
    }

    for (const OfficeEventRule& rule : state.eventRules.value_or(QList<OfficeEventRule>{})) {
        if (rule.enabled)
            ++summary.eventRuleCount;
    }
    return summary;
}

QuitWorkSummary QuitWorkSummary::of(const OfficeStore& store, Date now, const NextOccurrence& nextOccurrence)
{
    return of(store.state(), now, nextOccurrence);
}

QString QuitWorkSummary::headline() const
{
    if (localAgentCount >= 1) {
        return QString::number(localAgentCount) + QStringLiteral(" local ")
            + (localAgentCount == 1 ? QStringLiteral("agent is") : QStringLiteral("agents are"))
            + QStringLiteral(" still working");
    }
    if (remoteRunCount >= 1) {
        return QStringLiteral("Waiting for ") + QString::number(remoteRunCount) + QStringLiteral(" connected-office ")
            + (remoteRunCount == 1 ? QStringLiteral("reply") : QStringLiteral("replies"));
    }
    if (queuedCount >= 1) {
        return QString::number(queuedCount) + QStringLiteral(" ")
            + (queuedCount == 1 ? QStringLiteral("assignment is") : QStringLiteral("assignments are"))
            + QStringLiteral(" waiting");
    }
    return QStringLiteral("Your office will go offline");
}

QuitDecisionController::QuitDecisionController(Present present, Shutdown shutdown, Reply reply, QObject* parent)
    : QObject(parent), present_(std::move(present)), shutdown_(std::move(shutdown)), reply_(std::move(reply))
{
}

void QuitDecisionController::request(bool alreadyConfirmed)
{
    // A quit that needs no answer overrides the question still waiting for one.
    if (alreadyConfirmed && phase_ == Phase::awaitingChoice) {
        decide(true);
        return;
    }
    if (phase_ != Phase::idle)
        return;
    // Before present: an answer given at once from inside it must find the question open.
    phase_ = Phase::awaitingChoice;
    if (alreadyConfirmed) {
        decide(true);
        return;
    }
    // The panel may outlive the controller; an answer then has nobody to go to.
    present_([controller = QPointer<QuitDecisionController>(this)](bool quit) {
        if (controller)
            controller->decide(quit);
    });
}

void QuitDecisionController::decide(bool confirmed)
{
    if (phase_ != Phase::awaitingChoice)
        return;
    if (!confirmed) {
        phase_ = Phase::idle;
        if (reply_)
            reply_(false);
        return;
    }
    // Never leaves this phase: the application ends after the reply.
    phase_ = Phase::shuttingDown;
    shutDown(shutdown_, reply_);
}

QCoro::Task<void> QuitDecisionController::shutDown(Shutdown shutdown, Reply reply)
{
    try {
        if (shutdown)
            co_await shutdown();
    } catch (const std::exception& error) {
        // The owner asked to quit; a process left without its office and without a way out
        // would be worse than ending after a partial shutdown.
        qCWarning(lcApp, "The orderly shutdown failed: %s", error.what());
    } catch (...) {
        qCWarning(lcApp, "The orderly shutdown failed.");
    }
    if (reply)
        reply(true);
}

} // namespace lnh
