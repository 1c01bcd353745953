#pragma once

// The office's part in team mail: a teammate's pending mail becomes one queued job of a local
// office's managing director, made once per mail and server.

#include "cloud/CloudRecords.h"
#include "model/RunFailure.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace lnh {

class CloudOffice;
class OfficeStore;

namespace cloud {

inline const QString teamMailUnavailable =
    QStringLiteral("This team handoff is no longer available for the local director.");
inline const QString teamMailTakenElsewhere = QStringLiteral("This handoff already belongs to a different local office.");
inline const QString localOfficeUnavailable = QStringLiteral("This local office is unavailable.");

// The largest prompt a mail may carry, in UTF-8 bytes; the part of the sender's name a job title
// keeps, in characters.
constexpr qsizetype teamMailPromptBytes = 50000;
constexpr qsizetype teamMailTitleNameCharacters = 70;

// What identifies the one job made for a mail: the server's address and the mail's id.
QString teamMailKey(const QString& endpoint, const QString& mailID);

// Makes the queued job of the office's managing director that carries the mail, or returns the one
// made for the same mail before. Refuses, changing nothing, while the company is not set up, when
// the office is no local one with a director, when the centre's team state does not show the mail
// as pending for this member from an active sender, when its prompt is empty or too long, or when
// another office took the mail already; a failed save passes its own failure on. The job's id
// comes once it is written.
QCoro::Task<Expected<QUuid>> receiveTeamMail(OfficeStore& store, const CloudOffice& cloud, CloudTeamMail mail,
                                             QUuid officeID);

} // namespace cloud

} // namespace lnh
