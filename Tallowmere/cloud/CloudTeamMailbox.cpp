#include "cloud/CloudTeamMailbox.h"

#include "cloud/CloudConnection.h"

#include "model/JsonStream.h"
#include "model/Text.h"

#include <QPointer>

#include <algorithm>

namespace lnh {

namespace {

const QString pendingState = QStringLiteral("pending");

} // namespace

QCoro::Task<std::expected<QString, CloudOfficeFailure>> CloudTeamMailbox::deliverMail(CloudTeamMail mail,
                                                                                      QUuid localOfficeID)
{
    if (const auto delivered = centre_.preferences().deliveredMail.constFind(mail.id);
        delivered != centre_.preferences().deliveredMail.cend())
        co_return *delivered;
    // A delivery by the pass and one by the owner may overlap while the job is written: whoever
    // comes second gets what the first comes to.
    if (const auto underWay = deliveringMail_.constFind(mail.id); underWay != deliveringMail_.cend()) {
        const Completion<std::expected<QString, CloudOfficeFailure>> first = *underWay;
        co_return co_await first;
    }
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    if (!snapshot || mail.targetID != snapshot->member.id || mail.state != pendingState || !localMailDelivery)
        co_return std::unexpected(CloudOfficeFailure::invalid(deliveryUnavailable));
    const Completion<std::expected<QString, CloudOfficeFailure>> delivery;
    deliveringMail_.insert(mail.id, delivery);
    // The mailbox is a part of the centre and goes with it.
    const QPointer<QObject> self(centre_.lifetime());
    QCoro::Task<Expected<QString>> making = localMailDelivery(mail, localOfficeID);
    const Expected<QString> job = co_await std::move(making);
    std::expected<QString, CloudOfficeFailure> outcome = std::unexpected(CloudOfficeFailure::invalid(deliveryUnavailable));
    if (!job) {
        outcome = std::unexpected(CloudOfficeFailure::invalid(job.error().message()));
    } else if (self) {
        // The job is written; should this write fail, the store finds the job again for the same mail.
        CloudOfficePreferences next = centre_.preferences();
        next.deliveredMail.insert(mail.id, *job);
        if (const std::expected<void, CloudOfficeFailure> saved = centre_.persist(std::move(next)); !saved)
            outcome = std::unexpected(saved.error());
        else
            outcome = *job;
    }
    if (self)
        deliveringMail_.remove(mail.id);
    delivery.complete(outcome);
    co_return outcome;
}

QCoro::Task<void> CloudTeamMailbox::answerMail(QString id, QString response)
{
    QPointer<QObject> self(centre_.lifetime());
    const CloudOfficeAPI client = co_await centre_.api();
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail"), id};
    const QJsonObject body{{QStringLiteral("response"), response}};
    co_await client.request<CloudOfficeReplies::Acknowledgement>(path, body);
    // Answered; a failed read afterwards shows in issue() and status() alone.
    if (self)
        co_await centre_.refresh();
}

QCoro::Task<void> CloudTeamMailbox::sendMail(QString targetID, QString prompt, QString requestID)
{
    QPointer<QObject> self(centre_.lifetime());
    const CloudOfficeAPI client = co_await centre_.api();
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("mail")};
    const QJsonObject body{{QStringLiteral("targetID"), targetID},
                           {QStringLiteral("prompt"), prompt},
                           {QStringLiteral("requestID"), requestID}};
    co_await client.request<CloudTeamMail>(path, body);
    // Nothing of the sent mail is kept here: the team state shows it.
    if (self)
        co_await centre_.refresh();
}

QString CloudTeamMailbox::mailResponse(const QString& outcome)
{
    text::CharacterPrefix taken = text::takeCharacters(outcome, mailResponseCharacters);
    if (taken.cut)
        taken.text += mailResponseCut;
    return taken.text;
}

QCoro::Task<void> CloudTeamMailbox::processMail()
{
    // Only a member who may give work acts on mail; a viewer or a revoked member leaves it alone.
    if (!centre_.canWork())
        co_return;
    QPointer<QObject> self(centre_.lifetime());
    const QUuid epoch = centre_.connectionEpoch();
    // The pass works through the state it began with, even when an answer's read replaces it.
    const CloudTeamSnapshot taken = *centre_.teamState();

    for (const CloudTeamMail& mail : taken.mail) {
        if (mail.targetID != taken.member.id || mail.state != pendingState)
            continue;
        // A sign-in, a sign-out or a stop meanwhile: the rest belongs to a connection that is gone.
        if (!self || centre_.connectionEpoch() != epoch)
            co_return;

        const auto delivered = centre_.preferences().deliveredMail.constFind(mail.id);
        if (delivered != centre_.preferences().deliveredMail.cend()) {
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
            if (failure && self && centre_.connectionEpoch() == epoch)
                centre_.reportIssue(CloudConnection::describe(failure));
            continue;
        }

        const bool activeSender = std::any_of(taken.members.cbegin(), taken.members.cend(),
                                              [&](const CloudTeamMember& member) {
                                                  return member.id == mail.senderID && !member.isRevoked();
                                              });
        if (!activeSender)
            continue;
        QStringList trusting;
        const QMap<QString, QStringList>& senders = centre_.preferences().automaticSenders;
        for (auto office = senders.cbegin(); office != senders.cend(); ++office)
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
            centre_.reportIssue(job.error().localizedDescription());
    }
}

} // namespace lnh
