#pragma once

// The team mail addressed to this member, for the cloud office centre whose session it uses: the
// mail pass of the refresh loop, the delivery of one mail to a local office's director, its answer,
// and the owner's own mail to a teammate.

#include "base/Async.h"
#include "cloud/CloudRecords.h"
#include "model/CloudAddress.h"
#include "model/RunFailure.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

namespace lnh {

class CloudConnection;

class CloudTeamMailbox {
public:
    explicit CloudTeamMailbox(CloudConnection& centre) : centre_(centre) {}

    static inline const QString deliveryUnavailable = QStringLiteral("Local office delivery is unavailable.");
    // An answer carries at most this many characters of the outcome, then the note that the rest
    // stayed with the local job.
    static constexpr qsizetype mailResponseCharacters = 20000;
    static inline const QString mailResponseCut = QStringLiteral("\n\n[Full result is saved in the recipient\u2019s local office.]");
    static QString mailResponse(const QString& outcome);
    // What the store installs: hands a pending mail to the managing director of a local office and
    // answers its job's id text (a new job, or the one made for this mail before), or the store's
    // refusal, once the job is written; and, for a job id text, the outcome text once that job and
    // its work have finished.
    std::function<QCoro::Task<Expected<QString>>(const CloudTeamMail& mail, const QUuid& localOfficeID)> localMailDelivery;
    std::function<std::optional<QString>(const QString& jobID)> localMailResult;
    // Hands one pending mail addressed to this member to a local office's director, once: a mail
    // delivered before answers its saved job id and nothing else happens, and one whose delivery is
    // under way answers what that delivery comes to.
    QCoro::Task<std::expected<QString, CloudOfficeFailure>> deliverMail(CloudTeamMail mail, QUuid localOfficeID);
    // Each sends one request with the saved session, then reads the team state again; throws
    // CloudOfficeFailure or APITransportError before that read.
    QCoro::Task<void> answerMail(QString id, QString response);
    QCoro::Task<void> sendMail(QString targetID, QString prompt, QString requestID);
    // The mail pass of the refresh loop, after each good state read and before the handoff pass.
    QCoro::Task<void> processMail();

private:
    CloudConnection& centre_;
    // The deliveries of team mail under way, by mail id.
    QHash<QString, Completion<std::expected<QString, CloudOfficeFailure>>> deliveringMail_;
};

} // namespace lnh
