#include "openclaw/OpenClawConversation.h"

#include "model/Job.h"
#include "openclaw/OpenClawClient.h"
#include "openclaw/OpenClawOfficeStatus.h"
#include "openclaw/RemoteOfficeReader.h"
#include "openclaw/RemoteRunIdentity.h"

#include "model/Text.h"

#include <QPointer>

#include <algorithm>

namespace lnh::openclaw {

using namespace Qt::StringLiterals;

namespace {

const QString conversationBusyText = u"Wait for the current reply to finish first."_s;
const QString conversationStoppedText = u"Stopped receiving. The task may still be running in OpenClaw."_s;

RemoteMessage* findReply(OfficeState& state, const QUuid& officeID, const QUuid& replyID)
{
    Office* office = state.office(officeID);
    if (!office || !office->remoteMessages)
        return nullptr;
    for (RemoteMessage& message : *office->remoteMessages) {
        if (message.id == replyID)
            return &message;
    }
    return nullptr;
}

bool hasReply(const OfficeStore& store, const QUuid& officeID, const QUuid& replyID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->remoteMessages)
        return false;
    return std::any_of(office->remoteMessages->cbegin(), office->remoteMessages->cend(),
                       [&](const RemoteMessage& message) { return message.id == replyID; });
}

// The sentence the owner reads for a reply that ended early or a check that failed.
QString replyFailureText(const std::exception_ptr& failure)
{
    if (isCancellation(failure))
        return conversationStoppedText;
    return OpenClawClient::callFailureText(failure);
}

bool agentListed(const QStringList& agents, const QString& agent)
{
    return agents.contains(u"openclaw/"_s + agent) || agents.contains(u"openclaw:"_s + agent)
        || (agent == u"default"_s && agents.contains(u"openclaw"_s));
}

// Records the run identity of the reply and saves it; nothing when the identity is not the reply's.
std::optional<Completion<bool>> captureRemoteRun(OfficeStore& store, const RemoteRunCorrelation& correlation,
                                                 const QUuid& officeID, const QUuid& replyID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->openClaw || !matches(correlation, *office->openClaw) || !hasReply(store, officeID, replyID))
        return std::nullopt;
    store.editOutsideTasks([&](OfficeState& state) { findReply(state, officeID, replyID)->remoteRun = correlation; });
    return store.saveNow();
}

void appendRemote(OfficeStore& store, const QString& piece, const QUuid& officeID, const QUuid& replyID)
{
    if (!hasReply(store, officeID, replyID))
        return;
    store.editOutsideTasks([&](OfficeState& state) { findReply(state, officeID, replyID)->text += piece; });
    store.queueSave();
}

void finishRemote(OfficeStore& store, const QUuid& officeID, const QUuid& replyID, const std::optional<QString>& error)
{
    if (!hasReply(store, officeID, replyID))
        return;
    store.editOutsideTasks([&](OfficeState& state) {
        RemoteMessage* reply = findReply(state, officeID, replyID);
        reply->pending = false;
        if (error) {
            reply->failed = true;
            reply->text += u"\n\n"_s + *error;
        }
    });
}

// The stream goes on once the identity is on disk (or could not be written), so that no text of
// the reply is there before the identity that finds the run again.
QCoro::Task<> captureStep(QPointer<OfficeStore> store, RemoteRunCorrelation correlation, QUuid officeID, QUuid replyID)
{
    if (!store)
        co_return;
    if (const std::optional<Completion<bool>> written = captureRemoteRun(*store, correlation, officeID, replyID))
        co_await *written;
}

QCoro::Task<> appendStep(QPointer<OfficeStore> store, QString piece, QUuid officeID, QUuid replyID)
{
    if (store)
        appendRemote(*store, piece, officeID, replyID);
    co_return;
}

// Receives the reply to `text`. It holds the store weakly: when the store is gone, it does nothing.
QCoro::Task<> receiveReply(QPointer<OfficeStore> store, QString text, OpenClawConnection connection, QUuid officeID,
                           QUuid replyID, CancellationToken cancel)
{
    std::optional<QString> failure;
    try {
        const std::optional<QString> token = co_await GatewaySecret::read(connection.credentialID);
        cancel.throwIfCancelled();
        const OpenClawClient::OnCorrelation onCorrelation = [store, officeID, replyID](RemoteRunCorrelation found) {
            return captureStep(store, std::move(found), officeID, replyID);
        };
        const OpenClawClient::OnText onText = [store, officeID, replyID](QString piece) {
            return appendStep(store, std::move(piece), officeID, replyID);
        };
        const OpenClawClient client;
        co_await client.send(text, connection, token, onCorrelation, onText, cancel);
    } catch (...) {
        failure = replyFailureText(std::current_exception());
    }
    if (!store)
        co_return;
    finishRemote(*store, officeID, replyID, failure);
    if (failure) {
        // A run the gateway named may still be working: its result is looked up later, and the
        // message is never sent again. After a quit nothing is looked up by itself.
        if (!store->quitting) {
            store->editOutsideTasks([&](OfficeState& state) {
                if (RemoteMessage* reply = findReply(state, officeID, replyID); reply && reply->remoteRun)
                    reply->recoveryPending = true;
            });
        }
    } else {
        openclaw::officeStatus(*store).status.edit(
            [&](QMap<QUuid, QString>& status) { status[officeID] = connectedStatus(connection.agent); });
    }
    conversationRuns(*store).remoteRuns.remove(officeID);
    openclaw::officeStatus(*store).busy.edit([&](QSet<QUuid>& busy) { busy.remove(officeID); });
    store->updateAwakeActivity();
    store->saveNow();
    // Work that waited for this office's remote results may start now.
    store->schedule();
}

void setStatus(OfficeStore& store, const QUuid& officeID, const QString& text)
{
    openclaw::officeStatus(store).status.edit([&](QMap<QUuid, QString>& status) { status[officeID] = text; });
}

} // namespace

ConversationRuns& conversationRuns(OfficeStore& store)
{
    return store.live<ConversationRuns>();
}

QString notCheckedStatus()
{
    return u"Not checked yet"_s;
}

QString checkingStatus()
{
    return u"Checking connection \u2026"_s;
}

QString connectedStatus(const QString& agent)
{
    return u"Connected \u00B7 "_s + agent;
}

QString agentMissingStatus()
{
    return u"Gateway connected \u00B7 Agent ID not found in the list"_s;
}

QCoro::Task<> configureOpenClaw(OfficeStore& store, QUuid officeID, QString gateway, QString agent, QString token,
                                bool useToken, std::optional<QString> leadName, std::optional<QString> sshProfile)
{
    const auto remoteOffice = [&]() -> const Office* {
        const Office* office = store.state().office(officeID);
        if (!office || office->isLocal() || openclaw::officeStatus(store).busy().contains(officeID))
            return nullptr;
        return office;
    };
    if (!remoteOffice())
        throw RunFailure::blocked(conversationBusyText);

    std::optional<QString> profile;
    if (sshProfile) {
        const QString trimmedProfile = text::trimmed(*sshProfile);
        if (!trimmedProfile.isEmpty()) {
            const Expected<QString> valid = RemoteOfficeReader::validateProfile(trimmedProfile);
            if (!valid)
                throw valid.error();
            profile = *valid;
        }
    }
    const Expected<QUrl> address = OpenClawClient::baseURL(gateway);
    if (!address)
        throw address.error();
    const QString addressText = address->toString();
    const Expected<QString> agentID = OpenClawClient::validateAgent(agent);
    if (!agentID)
        throw agentID.error();

    const std::optional<OpenClawConnection> old = remoteOffice()->openClaw;
    const bool sameTarget = old && old->gateway == addressText && old->agent == *agentID;

    std::optional<QString> credentialID;
    if (useToken) {
        if (token.isEmpty() && old && old->gateway == addressText && old->credentialID) {
            credentialID = old->credentialID;
        } else {
            const QString trimmedToken = text::trimmed(token);
            if (trimmedToken.isEmpty())
                throw RunFailure::blocked(u"Enter the gateway token."_s);
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            co_await GatewaySecret::save(trimmedToken, id);
            credentialID = id;
            // The keychain took its time: the office may have gone or become busy meanwhile.
            if (!remoteOffice())
                throw RunFailure::blocked(conversationBusyText);
        }
    }

    OpenClawConnection connection;
    connection.gateway = addressText;
    connection.agent = *agentID;
    connection.credentialID = credentialID;
    connection.conversationID = sameTarget ? old->conversationID : QUuid::createUuid();
    connection.leadName = leadName ? std::optional(text::prefixCharacters(text::trimmed(*leadName), 100))
                                   : (old ? old->leadName : std::nullopt);
    connection.sshProfile = sshProfile ? profile : (old ? old->sshProfile : std::nullopt);
    store.editOutsideTasks([&](OfficeState& state) {
        Office* office = state.office(officeID);
        office->openClaw = connection;
        if (!sameTarget)
            office->remoteMessages = QList<RemoteMessage>{};
    });
    setStatus(store, officeID, notCheckedStatus());
    const QPointer<OfficeStore> alive(&store);
    const Completion<bool> saved = store.saveNow();
    if (!co_await saved)
        throw RunFailure::execution((alive ? alive->saveIssue() : std::nullopt).value_or(u"Could not save the connection."_s));
}

QCoro::Task<> probeOpenClaw(OfficeStore& store, QUuid officeID)
{
    const Office* office = store.state().office(officeID);
    if (!office || !office->openClaw)
        co_return;
    const OpenClawConnection connection = *office->openClaw;
    setStatus(store, officeID, checkingStatus());
    const QPointer<OfficeStore> alive(&store);
    QString outcome;
    try {
        const std::optional<QString> token = co_await GatewaySecret::read(connection.credentialID);
        const OpenClawClient client;
        const QStringList agents = co_await client.probe(connection, token);
        outcome = agentListed(agents, connection.agent) ? connectedStatus(connection.agent) : agentMissingStatus();
    } catch (...) {
        outcome = replyFailureText(std::current_exception());
    }
    if (!alive)
        co_return;
    // A connection saved while the check ran has its own status already.
    const Office* now = store.state().office(officeID);
    if (!now || now->openClaw != connection)
        co_return;
    setStatus(store, officeID, outcome);
}

void newOpenClawConversation(OfficeStore& store, const QUuid& officeID)
{
    if (openclaw::officeStatus(store).busy().contains(officeID))
        return;
    const Office* office = store.state().office(officeID);
    if (!office || !office->openClaw)
        return;
    store.editOutsideTasks([&](OfficeState& state) {
        Office* changed = state.office(officeID);
        changed->openClaw->conversationID = QUuid::createUuid();
        changed->remoteMessages = QList<RemoteMessage>{};
    });
    store.saveNow();
}

QCoro::Task<bool> sendOpenClaw(OfficeStore& store, QString text, QUuid officeID)
{
    const QString message = text::trimmed(text);
    if (message.isEmpty() || text::exceedsCharacters(message, maximumMessageCharacters))
        co_return false;
    if (openclaw::officeStatus(store).busy().contains(officeID) || remoteResultPending(store, officeID))
        co_return false;
    const Office* office = store.state().office(officeID);
    if (!office || !office->openClaw)
        co_return false;
    const OpenClawConnection connection = *office->openClaw;

    RemoteMessage question;
    question.role = u"user"_s;
    question.text = message;
    RemoteMessage reply;
    reply.role = u"assistant"_s;
    reply.pending = true;
    const QUuid replyID = reply.id;
    // The office is busy from here on, so that no second message starts while this one is written.
    openclaw::officeStatus(store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID); });
    // The pair is on disk before the request leaves, so that no reply is ever lost without a trace;
    // a failed write takes it out again.
    const QPointer<OfficeStore> alive(&store);
    const Completion<bool> saved = store.saveEditOrUndo([&](OfficeState& state) {
        Office* changed = state.office(officeID);
        QList<RemoteMessage> messages = changed->remoteMessages.value_or(QList<RemoteMessage>{});
        messages.append(question);
        messages.append(reply);
        changed->remoteMessages = messages;
    });
    const bool written = co_await saved;
    if (!alive)
        co_return false;
    OfficeStore& sending = *alive;
    if (!written || sending.quitting || sending.runtimeSleeping()) {
        openclaw::officeStatus(sending).busy.edit([&](QSet<QUuid>& busy) { busy.remove(officeID); });
        co_return false;
    }

    const CancellationToken cancel;
    conversationRuns(sending).remoteRuns.insert(officeID, cancel);
    sending.updateAwakeActivity();
    receiveReply(alive, message, connection, officeID, replyID, cancel);
    co_return true;
}

bool remoteResultPending(const OfficeStore& store, const QUuid& officeID)
{
    for (const Job& job : store.state().jobs) {
        if (job.targetOfficeID == officeID && job.remoteRecoveryPending == true)
            return true;
    }
    const Office* office = store.state().office(officeID);
    if (!office || !office->remoteMessages)
        return false;
    return std::any_of(office->remoteMessages->cbegin(), office->remoteMessages->cend(),
                       [](const RemoteMessage& message) { return message.recoveryPending == true; });
}

void cancelOpenClawReplies(OfficeStore& store)
{
    // A copy: each reply that ends removes its own entry.
    const QList<CancellationToken> running = conversationRuns(store).remoteRuns.values();
    for (const CancellationToken& task : running)
        task.cancel();
}

} // namespace lnh::openclaw
