// The centre's incoming team mail: the mail pass of the refresh loop, the delivery of one mail to a
// local office's director, its answer, and the owner's own mail to a teammate.

#include "cloud/CloudOfficeCenter.h"

#include "model/JsonStream.h"
#include "model/Text.h"

#include <QPointer>

#include <algorithm>

namespace lnh {

namespace {

const QString pendingState = QStringLiteral("pending");

} // namespace

QCoro::Task<std::expected<QString, CloudOfficeFailure>> CloudOfficeCenter::deliverMail(CloudTeamMail mail,
                                                                                       QUuid localOfficeID)
{
    if (const auto delivered = preferences_.deliveredMail.constFind(mail.id);
        delivered != preferences_.deliveredMail.cend())
        co_return *delivered;
    // A delivery by the pass and one by the owner may overlap while the job is written: whoever
    // comes second gets what the first comes to.
    if (const auto underWay = deliveringMail_.constFind(mail.id); underWay != deliveringMail_.cend()) {
        const Completion<std::expected<QString, CloudOfficeFailure>> first = *underWay;
        co_return co_await first;
    }
    if (!snapshot_ || mail.targetID != snapshot_->member.id || mail.state != pendingState || !localMailDelivery)
        co_return std::unexpected(CloudOfficeFailure::invalid(deliveryUnavailable));
    const Completion<std::expected<QString, CloudOfficeFailure>> delivery;
    deliveringMail_.insert(mail.id, delivery);
    const QPointer<CloudOfficeCenter> self(this);
    QCoro::Task<Expected<QString>> making = localMailDelivery(mail, localOfficeID);
    const Expected<QString> job = co_await std::move(making);
    std::expected<QString, CloudOfficeFailure> outcome = std::unexpected(CloudOfficeFailure::invalid(deliveryUnavailable));
    if (!job) {
        outcome = std::unexpected(CloudOfficeFailure::invalid(job.error().message()));
    } else if (self) {
        // The job is written; should this write fail, the store finds the job again for the same mail.
        CloudOfficePreferences next = preferences_;
        next.deliveredMail.insert(mail.id, *job);
        if (const std::expected<void, CloudOfficeFailure> saved = persist(std::move(next)); !saved)
            outcome = std::unexpected(saved.error());
        else
            outcome = *job;
    }
    if (self)
        deliveringMail_.remove(mail.id);
    delivery.complete(outcome);
    co_return outcome;
}

QCoro::Task<void> CloudOfficeCenter::answerMail(QString id, QString response)
{
    QPointer<CloudOfficeCenter> self(this);
    const CloudOfficeAPI client = co_await api();
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail"), id};
    const QJsonObject body{{QStringLiteral("response"), response}};
    co_await client.request<CloudOfficeReplies::Acknowledgement>(path, body);
    // Answered; a failed read afterwards shows in issue() and status() alone.
    if (self)
        co_await refresh();
}

QCoro::Task<void> CloudOfficeCenter::sendMail(QString targetID, QString prompt, QString requestID)
{
    QPointer<CloudOfficeCenter> self(this);
    const CloudOfficeAPI client = co_await api();
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail")};
    const QJsonObject body{{QStringLiteral("targetID"), targetID},
                           {QStringLiteral("prompt"), prompt},
                           {QStringLiteral("requestID"), requestID}};
    co_await client.request<CloudTeamMail>(path, body);
    // Nothing of the sent mail is kept here: the team state shows it.
    if (self)
        co_await refresh();
}

QString CloudOfficeCenter::mailResponse(const QString& outcome)
{
    text::CharacterPrefix taken = text::takeCharacters(outcome, mailResponseCharacters);
    if (taken.cut)
        taken.text += mailResponseCut;
    return taken.text;
}

QCoro::Task<void> CloudOfficeCenter::processMail()
{
    // Only a member who may give work acts on mail; a viewer or a revoked member leaves it alone.
    if (!canWork())
        co_return;
    QPointer<CloudOfficeCenter> self(this);
    const QUuid epoch = connectionEpoch_;
    // The pass works through the state it began with, even when an answer's read replaces it.
    const CloudTeamSnapshot taken = *snapshot_;

    for (const CloudTeamMail& mail : taken.mail) {
        if (mail.targetID != taken.member.id || mail.state != pendingState)
            continue;
        // A sign-in, a sign-out or a stop meanwhile: the rest belongs to a connection that is gone.
        if (!self || connectionEpoch_ != epoch)
            co_return;

        const auto delivered = preferences_.deliveredMail.constFind(mail.id);
        if (delivered != preferences_.deliveredMail.cend()) {
            const std::optional<QString> outcome = localMailResult ? localMailResult(*delivered) : std::nullopt;
            if (!outcome)
                continue; // its job is still working
            std::exception_ptr failure;
            try {
                co_await answerMail(mail.id, mailResponse(*outcome));
            } catch (...) {
                failure = std::current_exception();
            }
            // Still pending on the server, so the next pass answers it again; a failure of a
            // connection that ended meanwhile is not this one's problem.
            if (failure && self && connectionEpoch_ == epoch)
                setIssue(describe(failure));
            continue;
        }

        const bool activeSender = std::any_of(taken.members.cbegin(), taken.members.cend(),
                                              [&](const CloudTeamMember& member) {
                                                  return member.id == mail.senderID && !member.isRevoked();
                                              });
        if (!activeSender)
            continue;
        QStringList trusting;
        for (auto office = preferences_.automaticSenders.cbegin(); office != preferences_.automaticSenders.cend();
             ++office)
            if (office->contains(mail.senderID))
                trusting.append(office.key());
        // Exactly one office may take it without the owner; with none or several the owner chooses.
        if (trusting.size() != 1)
            continue;
        const QUuid office = QUuid::fromString(trusting.first());
        if (office.isNull())
            continue;
        const std::expected<QString, CloudOfficeFailure> job = co_await deliverMail(mail, office);
        if (!self)
            co_return;
        if (!job)
            setIssue(job.error().localizedDescription());
    }
}

} // namespace lnh
