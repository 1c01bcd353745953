#pragma once

// A cloud office centre held in memory: a connection the test sets up field by field, a list of
// saved handoffs, and submissions that do what the test says.

#include "cloud/CloudOffice.h"

#include <QMap>

#include <algorithm>

namespace lnh::test {

struct FakeCloudOffice : CloudOffice {
    bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const override
    {
        return std::any_of(outgoing.cbegin(), outgoing.cend(), [&](const TeamOfficeDispatch& handoff) {
            return jobIDs.contains(handoff.localJobID) && (!handoff.isFinal() || !handoff.reportJobID);
        });
    }

    QString teamEndpoint() const override { return endpoint; }
    std::optional<QString> teamMemberID() const override { return memberID; }
    QString status() const override { return statusText; }
    QCoro::Task<bool> refresh() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
        co_return true;
    }
    std::optional<CloudTeamSnapshot> snapshot() const override { return team; }

    QList<CloudTeamMember> approvedTeamRecipients(const QUuid& localOfficeID) const override
    {
        return approved.value(localOfficeID);
    }
    QStringList allowedTeamRecipients(const QUuid& localOfficeID) const override
    {
        QStringList ids;
        for (const CloudTeamMember& member : approved.value(localOfficeID))
            ids.append(member.id);
        return ids;
    }

    // Keeps a new handoff first in the list, or gives back the one saved under the same receipt;
    // `refusal` refuses instead. The centre's own checks are its business, not the fake's.
    Expected<TeamOfficeDispatch> prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID, const QString& reference,
                                                    const QString& recipientID, const QString& prompt) override
    {
        prepared.append({localOfficeID, jobID, reference, recipientID, prompt});
        if (refusal)
            return std::unexpected(*refusal);
        const QString id = TeamOfficeDispatch::receiptID(jobID, reference);
        if (const std::optional<TeamOfficeDispatch> saved = teamDispatch(id))
            return *saved;
        TeamOfficeDispatch handoff;
        handoff.id = id;
        handoff.endpoint = endpoint;
        handoff.memberID = memberID.value_or(QString());
        handoff.localOfficeID = localOfficeID;
        handoff.localJobID = jobID;
        handoff.recipientID = recipientID;
        for (const CloudTeamMember& member : approved.value(localOfficeID))
            if (member.id == recipientID)
                handoff.recipientName = member.name;
        handoff.prompt = prompt.trimmed();
        handoff.state = QStringLiteral("submitting");
        outgoing.prepend(handoff);
        return handoff;
    }

    QCoro::Task<void> submitTeamHandoff(QString id) override
    {
        submitted.append(id);
        if (onSubmit)
            onSubmit(*this, id);
        co_return;
    }

    std::optional<TeamOfficeDispatch> teamDispatch(const QString& id) const override
    {
        for (const TeamOfficeDispatch& handoff : outgoing)
            if (handoff.id == id)
                return handoff;
        return std::nullopt;
    }

    // The saved handoff with this receipt, to change in place.
    TeamOfficeDispatch* saved(const QString& id)
    {
        for (TeamOfficeDispatch& handoff : outgoing)
            if (handoff.id == id)
                return &handoff;
        return nullptr;
    }

    // A handoff as the centre keeps it once the teammate answered.
    TeamOfficeDispatch answered(const QUuid& officeID, const QUuid& jobID, const CloudTeamMember& recipient,
                                const QString& response, const QString& state = QStringLiteral("done")) const
    {
        TeamOfficeDispatch handoff;
        handoff.id = TeamOfficeDispatch::receiptID(jobID, recipient.id);
        handoff.endpoint = endpoint;
        handoff.memberID = memberID.value_or(QString());
        handoff.localOfficeID = officeID;
        handoff.localJobID = jobID;
        handoff.recipientID = recipient.id;
        handoff.recipientName = recipient.name;
        handoff.prompt = QStringLiteral("Check the figures.");
        handoff.mailID = QStringLiteral("mail-") + recipient.id;
        handoff.state = state;
        handoff.response = response;
        return handoff;
    }

    struct Preparation {
        QUuid officeID;
        QUuid jobID;
        QString reference;
        QString recipientID;
        QString prompt;
        bool operator==(const Preparation&) const = default;
    };

    QString endpoint = QStringLiteral("https://team.example/");
    std::optional<QString> memberID = QStringLiteral("member-me");
    QString statusText = QStringLiteral("Connected");
    QMap<QUuid, QList<CloudTeamMember>> approved;
    // The offices and agents of the last team state; none read yet by default.
    std::optional<CloudTeamSnapshot> team;
    QList<TeamOfficeDispatch> outgoing;
    std::optional<RunFailure> refusal;
    std::function<void()> onRefresh;
    // What a submission does beyond being counted.
    std::function<void(FakeCloudOffice& cloud, const QString& id)> onSubmit;
    int refreshes = 0;
    QList<Preparation> prepared;
    QStringList submitted;
};

} // namespace lnh::test
