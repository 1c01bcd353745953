#pragma once

// The owner's conversation with the agent that leads an OpenClaw office: saving the office's gateway
// connection, checking the gateway, starting over, and sending a message whose reply streams into
// the stored conversation. A message reaches the gateway once: the message and its empty reply are
// stored before the request goes out, the run identity the gateway reports is stored before any
// text of the reply, and a reply that is lost on the way is left for the result checks, which look
// it up on the gateway's host instead of asking again.

#include "base/Cancellation.h"
#include "model/RemoteRecords.h"
#include "store/OfficeStore.h"

#include <QCoro/QCoroTask>

#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace lnh::openclaw {

// The reply being received for each office, by office id; at most one per office. Cancelling a
// token ends its reply, which then removes its own entry.
struct ConversationRuns : LiveState {
    QMap<QUuid, CancellationToken> remoteRuns;
    bool holdsWork() const override { return !remoteRuns.isEmpty(); }
};

ConversationRuns& conversationRuns(OfficeStore& store);

// The longest message the owner may send, in characters.
inline constexpr qsizetype maximumMessageCharacters = 32'000;

// Status lines of a remote office, as the store's remoteStatus holds them.
QString notCheckedStatus();
QString checkingStatus();
QString connectedStatus(const QString& agent);
QString agentMissingStatus();

// Saves the office's gateway connection (and its token in the keychain). `leadName` and
// `sshProfile` keep the stored ones when not given; an empty profile clears it. Throws RunFailure and
// the errors of the address, agent id and profile rules and of the keychain.
QCoro::Task<> configureOpenClaw(OfficeStore& store, QUuid officeID, QString gateway, QString agent, QString token,
                                bool useToken, std::optional<QString> leadName, std::optional<QString> sshProfile);

// Checks the office's gateway and leaves the outcome in its status line, unless the connection was
// changed meanwhile. Never throws.
QCoro::Task<> probeOpenClaw(OfficeStore& store, QUuid officeID);

// A new conversation with the office's lead; nothing while a reply is being received.
void newOpenClawConversation(OfficeStore& store, const QUuid& officeID);

// Sends the owner's message to the office's lead; the reply streams into the conversation. True
// once the message and its reply are stored and the request is on its way, so that the caller
// may clear its draft; false, with nothing sent and nothing changed, for a message that is empty or
// too long, an office that is busy, awaits a remote result, is unknown or has no connection, or
// when the message could not be saved (the store's saveIssue tells why); the answer comes once the
// message is written.
QCoro::Task<bool> sendOpenClaw(OfficeStore& store, QString text, QUuid officeID);

// Whether a remote result of the office (a delegated job or a reply) still awaits a check.
bool remoteResultPending(const OfficeStore& store, const QUuid& officeID);

// Ends every reply being received, as before the computer sleeps or the app quits; each ends as
// failed and, when its run identity is known and the app is not quitting, awaits a result check.
void cancelOpenClawReplies(OfficeStore& store);

} // namespace lnh::openclaw
