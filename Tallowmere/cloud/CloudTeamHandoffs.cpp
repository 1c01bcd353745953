// The centre's outgoing team handoffs: the saved records in cloud-office.json, their submission as
// team mail, the server's answers and the one consolidation per director job.
//
// The saved record is the handoff's durable intent: it is written before anything is sent, and the
// server only ever sees it under its one receipt. Every write after a wait starts again from the
// current preferences and finds its record by receipt, and a result that began in an older
// connection period is dropped.

#include "cloud/CloudTeamHandoffs.h"

#include "cloud/CloudConnection.h"
#include "cloud/CloudOffice.h"

#include "model/Text.h"

#include <QPointer>

#include <algorithm>

namespace lnh {

namespace {

constexpr qsizetype referenceBytes = 100;
constexpr qsizetype promptBytes = 16000;
constexpr qsizetype handoffsPerJob = 12;
constexpr qsizetype unresolvedHandoffs = 100;
constexpr qsizetype deliveryNoteCharacters = 500;

const QString handoffReused =
    QStringLiteral("This requestID already refers to a different team handoff. Reuse the original request unchanged.");
const QString handoffLimit = QStringLiteral("This office has reached its pending team handoff limit.");
const QString deliveryNotConfirmed =
    QStringLiteral("Delivery not confirmed; only this same receipt will be retried. ");
const QString replyMismatch = QStringLiteral("The team reply does not match this saved handoff.");
const QString revokedBeforeCompletion = QStringLiteral("This handoff was revoked before completion.");

bool isMailState(const QString& state)
{
    return state == QLatin1StringView("pending") || state == QLatin1StringView("done")
        || state == QLatin1StringView("revoked");
}

// The first record with the receipt in a list, for writing.
TeamOfficeDispatch* handoffIn(QList<TeamOfficeDispatch>& list, const QString& receiptID)
{
    const auto found = std::ranges::find(list, receiptID, &TeamOfficeDispatch::id);
    return found == list.end() ? nullptr : &*found;
}

} // namespace

bool CloudTeamHandoffs::hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const
{
    if (!centre_.preferences().outgoingTeam)
        return false;
    for (const TeamOfficeDispatch& handoff : *centre_.preferences().outgoingTeam)
        if (jobIDs.contains(handoff.localJobID) && (!handoff.isFinal() || !handoff.reportJobID))
            return true;
    return false;
}

Expected<TeamOfficeDispatch> CloudTeamHandoffs::prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID,
                                                                   const QString& reference,
                                                                   const QString& recipientID, const QString& prompt)
{
    const QString assignment = text::trimmed(prompt);
    const qsizetype referenceLength = text::utf8Length(reference);
    const qsizetype promptLength = text::utf8Length(assignment);
    if (referenceLength < 1 || referenceLength > referenceBytes || promptLength < 1 || promptLength > promptBytes)
        return std::unexpected(RunFailure::blocked(handoffRefused));
    if (!centre_.teamState())
        return std::unexpected(RunFailure::blocked(handoffRefused));
    const QList<CloudTeamMember> approved = centre_.office().approvedTeamRecipients(localOfficeID);
    const auto recipient = std::ranges::find(approved, recipientID, &CloudTeamMember::id);
    if (recipient == approved.end())
        return std::unexpected(RunFailure::blocked(handoffRefused));

    const QString receiptID = TeamOfficeDispatch::receiptID(jobID, reference);
    // The same request again answers what was saved for it, whatever became of it since.
    if (const std::optional<TeamOfficeDispatch> earlier = teamDispatch(receiptID)) {
        if (earlier->endpoint == centre_.preferences().endpoint && earlier->memberID == centre_.teamState()->member.id
            && earlier->localOfficeID == localOfficeID && earlier->recipientID == recipientID
            && earlier->prompt == assignment)
            return *earlier;
        return std::unexpected(RunFailure::blocked(handoffReused));
    }

    const QList<TeamOfficeDispatch> saved = centre_.preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{});
    // A job's handoffs count whatever became of them; the whole list counts only the open ones.
    const auto ofJob = std::ranges::count(saved, jobID, &TeamOfficeDispatch::localJobID);
    const auto unresolved =
        std::ranges::count_if(saved, [](const TeamOfficeDispatch& handoff) { return !handoff.isFinal(); });
    if (ofJob >= handoffsPerJob || unresolved >= unresolvedHandoffs)
        return std::unexpected(RunFailure::blocked(handoffLimit));

    TeamOfficeDispatch handoff;
    handoff.id = receiptID;
    handoff.endpoint = centre_.preferences().endpoint;
    handoff.memberID = centre_.teamState()->member.id;
    handoff.localOfficeID = localOfficeID;
    handoff.localJobID = jobID;
    handoff.recipientID = recipientID;
    handoff.recipientName = recipient->name;
    handoff.prompt = assignment;
    handoff.state = QStringLiteral("submitting");

    CloudOfficePreferences next = centre_.preferences();
    QList<TeamOfficeDispatch> list = saved;
    list.append(handoff);
    next.outgoingTeam = std::move(list);
    if (const std::expected<void, CloudOfficeFailure> written = centre_.persist(std::move(next)); !written)
        return std::unexpected(RunFailure::blocked(written.error().localizedDescription()));
    return handoff;
}

QCoro::Task<void> CloudTeamHandoffs::submitTeamHandoff(QString id)
{
    const std::optional<TeamOfficeDispatch> handoff = teamDispatch(id);
    if (!handoff || handoff->mailID || handoff->isFinal() || !ownsTeamDispatch(*handoff))
        co_return;
    const CloudOffice& office = centre_.office();
    if (!office.teamOriginMaySend || !office.teamOriginMaySend(handoff->localJobID))
        co_return;
    const QList<CloudTeamMember> approved = office.approvedTeamRecipients(handoff->localOfficeID);
    if (std::ranges::find(approved, handoff->recipientID, &CloudTeamMember::id) == approved.end())
        co_return;

    QPointer<QObject> self(centre_.lifetime());
    const QUuid epoch = centre_.connectionEpoch();
    const QJsonObject body{{QStringLiteral("targetID"), handoff->recipientID},
                           {QStringLiteral("prompt"), handoff->prompt},
                           {QStringLiteral("requestID"), handoff->id}};
    std::optional<CloudTeamMail> mail;
    std::optional<QString> failure;
    try {
        const CloudOfficeAPI client = co_await centre_.api();
        const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail")};
        mail = co_await client.request<CloudTeamMail>(path, body);
    } catch (...) {
        failure = CloudConnection::describe(std::current_exception());
    }
    if (!self || centre_.connectionEpoch() != epoch)
        co_return; // a connection that is gone learns nothing of this post

    if (mail) {
        const std::expected<void, CloudOfficeFailure> accepted = acceptTeamReply(*mail, id);
        if (accepted)
            co_return;
        failure = accepted.error().localizedDescription();
    }
    // Not confirmed: the record stays to be posted again, under this same receipt only.
    CloudOfficePreferences next = centre_.preferences();
    if (!next.outgoingTeam)
        co_return;
    TeamOfficeDispatch* record = handoffIn(*next.outgoingTeam, id);
    if (!record)
        co_return;
    record->error = deliveryNotConfirmed + text::prefixCharacters(*failure, deliveryNoteCharacters);
    // The note is only a note: the next pass posts the same receipt whether it was saved or not.
    (void)centre_.persist(std::move(next));
}

std::optional<TeamOfficeDispatch> CloudTeamHandoffs::teamDispatch(const QString& id) const
{
    if (centre_.preferences().outgoingTeam)
        for (const TeamOfficeDispatch& handoff : *centre_.preferences().outgoingTeam)
            if (handoff.id == id)
                return handoff;
    return std::nullopt;
}

std::expected<void, CloudOfficeFailure> CloudTeamHandoffs::acceptTeamReply(const CloudTeamMail& mail,
                                                                           const QString& receiptID)
{
    const std::optional<TeamOfficeDispatch> handoff = teamDispatch(receiptID);
    const bool matches = handoff && ownsTeamDispatch(*handoff) && mail.senderID == handoff->memberID
        && mail.targetID == handoff->recipientID && text::trimmed(mail.prompt) == handoff->prompt
        && (!handoff->mailID || *handoff->mailID == mail.id) && isMailState(mail.state);
    if (!matches)
        return std::unexpected(CloudOfficeFailure::invalid(replyMismatch));
    // A teammate's answer, or the revocation, is final: a copy that arrives later (a second post of
    // the same receipt answered before the first) never takes it back.
    if (handoff->isFinal())
        return {};

    CloudOfficePreferences next = centre_.preferences();
    if (!next.outgoingTeam)
        return {};
    TeamOfficeDispatch* record = handoffIn(*next.outgoingTeam, receiptID);
    if (!record)
        return {};
    record->mailID = mail.id;
    record->state = mail.state;
    record->response = mail.response;
    record->error = mail.state == QLatin1StringView("revoked") ? revokedBeforeCompletion : QString();
    return centre_.persist(std::move(next));
}

QCoro::Task<void> CloudTeamHandoffs::reconcileTeamHandoffs()
{
    if (processingTeam_ || !centre_.preferences().connected || !centre_.teamState())
        co_return;
    QPointer<QObject> self(centre_.lifetime());
    processingTeam_ = true;
    const QUuid epoch = centre_.connectionEpoch();
    // Handoffs prepared while the pass runs wait for the next one.
    const QList<TeamOfficeDispatch> handoffs = centre_.preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{});

    for (const TeamOfficeDispatch& handoff : handoffs) {
        if (handoff.isFinal() || !ownsTeamDispatch(handoff))
            continue;
        if (centre_.connectionEpoch() != epoch) {
            processingTeam_ = false;
            co_return;
        }
        if (!handoff.mailID) {
            co_await submitTeamHandoff(handoff.id);
            if (!self)
                co_return;
            continue;
        }
        std::optional<CloudTeamMail> mail;
        std::optional<QString> failure;
        try {
            const CloudOfficeAPI client = co_await centre_.api();
            const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail"), *handoff.mailID};
            mail = co_await client.request<CloudTeamMail>(path);
        } catch (...) {
            failure = CloudConnection::describe(std::current_exception());
        }
        if (!self)
            co_return;
        if (centre_.connectionEpoch() != epoch) {
            processingTeam_ = false;
            co_return;
        }
        if (failure) {
            centre_.reportIssue(*failure);
            continue;
        }
        if (const std::expected<void, CloudOfficeFailure> accepted = acceptTeamReply(*mail, handoff.id); !accepted)
            centre_.reportIssue(accepted.error().localizedDescription());
    }
    if (centre_.connectionEpoch() != epoch) {
        processingTeam_ = false;
        co_return;
    }

    // Consolidation reads the list as it is now, in groups of one director job each, taken in the
    // order their first handoff stands in the list.
    const QList<TeamOfficeDispatch> current = centre_.preferences().outgoingTeam.value_or(QList<TeamOfficeDispatch>{});
    QList<QUuid> jobs;
    for (const TeamOfficeDispatch& handoff : current)
        if (!jobs.contains(handoff.localJobID))
            jobs.append(handoff.localJobID);
    for (const QUuid& job : jobs) {
        QList<TeamOfficeDispatch> group;
        for (const TeamOfficeDispatch& handoff : current)
            if (handoff.localJobID == job)
                group.append(handoff);
        const bool resolved = std::ranges::all_of(group, &TeamOfficeDispatch::isFinal);
        const bool unreported =
            std::ranges::any_of(group, [](const TeamOfficeDispatch& handoff) { return !handoff.reportJobID; });
        const bool owned =
            std::ranges::all_of(group, [this](const TeamOfficeDispatch& handoff) { return ownsTeamDispatch(handoff); });
        if (!resolved || !unreported || !owned || !centre_.office().teamReplyDelivery)
            continue;
        const Expected<std::optional<QUuid>> delivered = co_await centre_.office().teamReplyDelivery(group);
        if (!self)
            co_return;
        if (centre_.connectionEpoch() != epoch)
            break;
        if (!delivered) {
            centre_.reportIssue(delivered.error().message());
            continue;
        }
        if (!*delivered)
            continue; // not yet: offered again on the next pass
        CloudOfficePreferences next = centre_.preferences();
        if (next.outgoingTeam)
            for (TeamOfficeDispatch& handoff : *next.outgoingTeam)
                if (handoff.localJobID == job)
                    handoff.reportJobID = **delivered;
        if (const std::expected<void, CloudOfficeFailure> written = centre_.persist(std::move(next)); !written)
            centre_.reportIssue(written.error().localizedDescription());
    }
    processingTeam_ = false;
}

bool CloudTeamHandoffs::ownsTeamDispatch(const TeamOfficeDispatch& handoff) const
{
    return centre_.preferences().connected && centre_.teamState() && centre_.teamState()->member.id == handoff.memberID
        && centre_.preferences().endpoint == handoff.endpoint
        && centre_.office().allowedTeamRecipients(handoff.localOfficeID).contains(handoff.recipientID);
}

} // namespace lnh
