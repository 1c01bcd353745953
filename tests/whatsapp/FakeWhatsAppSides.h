#pragma once

// Scriptable stand-ins for the coordinator's two seams. Each transport operation runs the
// function a test put in its slot (an empty slot is a fault of the test) and is noted in `calls`
// by name, so a test can tell what reached the client and in which order.

#include "whatsapp/WhatsAppContracts.h"
#include "whatsapp/WhatsAppCoordinator.h"

#include "model/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace lnh {

// Reaches the coordinator's private steps, which only the channel's own operations use.
class WhatsAppCoordinatorProbe {
public:
    using C = WhatsAppCoordinator;
    static void mutate(C& c, const std::function<void(WhatsAppLocalState&)>& change) { c.mutate(change); }
    static void changeHandoff(C& c, const QString& key, const std::function<void(WhatsAppHandoff&)>& change)
    {
        c.changeHandoff(key, change);
    }
    static void setStatus(C& c, const QString& relayID, WhatsAppRelayStatus status) { c.setStatus(relayID, std::move(status)); }
    static void setBusy(C& c, bool busy) { c.setBusy(busy); }
    static bool canDeliver(const C& c, const WhatsAppRelayConnection& connection) { return c.canDeliver(connection); }
    static QCoro::Task<void> verify(C& c, WhatsAppRelayConnection connection, WhatsAppInboundMessage message)
    {
        return c.verify(std::move(connection), std::move(message));
    }
    static QCoro::Task<void> advanceVerification(C& c, WhatsAppRelayConnection connection)
    {
        return c.advanceVerification(std::move(connection));
    }
};

namespace test {

class FakeWhatsAppTransport final : public WhatsAppRelayTransport {
public:
    template <typename Result, typename... Args>
    using Slot = std::function<QCoro::Task<Result>(Args...)>;

    Slot<WhatsAppSetupReview, WhatsAppSetupDraft> onReview;
    Slot<WhatsAppRelayConnection, WhatsAppSetupReview> onProvision;
    Slot<WhatsAppLoginQR, WhatsAppRelayConnection> onStartLogin;
    Slot<bool, WhatsAppRelayConnection, WhatsAppLoginQR> onWaitLogin;
    Slot<std::optional<WhatsAppLoginQR>, WhatsAppRelayConnection> onRefreshedQR;
    Slot<WhatsAppRelayStatus, WhatsAppRelayConnection, std::optional<QString>> onStatus;
    Slot<QList<WhatsAppInboundMessage>, WhatsAppRelayConnection, std::optional<QString>> onPull;
    Slot<void, WhatsAppRelayConnection, WhatsAppHandoff> onAcknowledge;
    Slot<void, WhatsAppRelayConnection, WhatsAppHandoff> onComplete;
    Slot<WhatsAppRelayStatus, WhatsAppRelayConnection> onFlush;
    Slot<WhatsAppRelayStatus, WhatsAppRelayConnection> onReconnect;
    Slot<void, WhatsAppRelayConnection> onUnlink;
    Slot<void, WhatsAppRelayConnection, WhatsAppBlockedMessage> onDismiss;
    std::function<void(const std::optional<QString>&)> onSuspend;

    QStringList calls;
    QList<std::optional<QString>> suspended;

    QCoro::Task<WhatsAppSetupReview> review(WhatsAppSetupDraft draft) override
    {
        return slot(onReview, "review")(std::move(draft));
    }
    QCoro::Task<WhatsAppRelayConnection> provision(WhatsAppSetupReview review) override
    {
        return slot(onProvision, "provision")(std::move(review));
    }
    QCoro::Task<WhatsAppLoginQR> startLogin(WhatsAppRelayConnection connection) override
    {
        return slot(onStartLogin, "startLogin")(std::move(connection));
    }
    QCoro::Task<bool> waitLogin(WhatsAppRelayConnection connection, WhatsAppLoginQR qr) override
    {
        return slot(onWaitLogin, "waitLogin")(std::move(connection), std::move(qr));
    }
    QCoro::Task<std::optional<WhatsAppLoginQR>> refreshedQR(WhatsAppRelayConnection connection) override
    {
        return slot(onRefreshedQR, "refreshedQR")(std::move(connection));
    }
    QCoro::Task<WhatsAppRelayStatus> status(WhatsAppRelayConnection connection,
                                           std::optional<QString> resultID) override
    {
        return slot(onStatus, "status")(std::move(connection), std::move(resultID));
    }
    QCoro::Task<QList<WhatsAppInboundMessage>> pull(WhatsAppRelayConnection connection,
                                                    std::optional<QString> verificationText) override
    {
        return slot(onPull, "pull")(std::move(connection), std::move(verificationText));
    }
    QCoro::Task<void> acknowledge(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) override
    {
        return slot(onAcknowledge, "acknowledge")(std::move(connection), std::move(handoff));
    }
    QCoro::Task<void> complete(WhatsAppRelayConnection connection, WhatsAppHandoff handoff) override
    {
        return slot(onComplete, "complete")(std::move(connection), std::move(handoff));
    }
    QCoro::Task<WhatsAppRelayStatus> flush(WhatsAppRelayConnection connection) override
    {
        return slot(onFlush, "flush")(std::move(connection));
    }
    QCoro::Task<WhatsAppRelayStatus> reconnect(WhatsAppRelayConnection connection) override
    {
        return slot(onReconnect, "reconnect")(std::move(connection));
    }
    QCoro::Task<void> unlink(WhatsAppRelayConnection connection) override
    {
        return slot(onUnlink, "unlink")(std::move(connection));
    }
    QCoro::Task<void> dismiss(WhatsAppRelayConnection connection, WhatsAppBlockedMessage blocked) override
    {
        return slot(onDismiss, "dismiss")(std::move(connection), std::move(blocked));
    }
    void suspend(const std::optional<QString>& relayID) override
    {
        calls << QStringLiteral("suspend");
        suspended << relayID;
        if (onSuspend)
            onSuspend(relayID);
    }

private:
    template <typename F>
    const F& slot(const F& f, const char* name)
    {
        calls << QString::fromLatin1(name);
        if (!f)
            throw std::logic_error(std::string("the test gave no ") + name);
        return f;
    }
};

// The office side: jobs are held, released and finished in memory.
class FakeWhatsAppOfficeJobs final : public WhatsAppOfficeJobs {
public:
    struct Job {
        QString key;
        QUuid agentID;
        QString title;
        QString prompt;
        bool released = false;
    };

    // Who is the director of each office; an office not named here has none.
    QMap<QUuid, QUuid> directors;
    QMap<QUuid, Job> jobs;
    QMap<QUuid, WhatsAppExternalResult> results;
    // When set, preparing (or releasing) throws this sentence instead.
    std::optional<QString> prepareFailure;
    std::optional<QString> releaseFailure;
    int prepares = 0;

    bool isCurrentDirector(const QUuid& officeID, const QUuid& directorID) override
    {
        return directors.value(officeID) == directorID && !directorID.isNull();
    }
    // Each answers at once: the coroutine ends before the call returns.
    QCoro::Task<QUuid> prepareHeldExternalJob(QString key, QUuid agentID, QString title, QString prompt) override
    {
        ++prepares;
        if (prepareFailure)
            throw WhatsAppSetupError::unavailable(*prepareFailure);
        // The office hands back the job it already holds under the same key.
        for (auto it = jobs.cbegin(); it != jobs.cend(); ++it)
            if (it->key == key)
                co_return it.key();
        const QUuid id = QUuid::createUuid();
        jobs.insert(id, Job{key, agentID, title, prompt});
        co_return id;
    }
    QCoro::Task<void> releaseHeldExternalJob(QUuid jobID) override
    {
        if (releaseFailure)
            throw WhatsAppSetupError::unavailable(*releaseFailure);
        if (jobs.contains(jobID))
            jobs[jobID].released = true;
        co_return;
    }
    std::optional<WhatsAppExternalResult> externalWorkflowResult(const QUuid& jobID) override
    {
        if (const auto it = results.constFind(jobID); it != results.cend())
            return *it;
        return std::nullopt;
    }
};

} // namespace test

namespace test {

// The channel's state file in a test's folder: written before a coordinator starts, read back
// after it wrote, and blocked so that its writes fail.
struct WhatsAppStateFile {
    QString path;

    void write(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
        EXPECT_TRUE(written) << path.toStdString();
    }
    void write(const WhatsAppLocalState& state) const { write(encodeDocument(state)); }

    QByteArray bytes() const
    {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    WhatsAppLocalState saved() const
    {
        const auto state = decodeDocument<WhatsAppLocalState>(bytes());
        EXPECT_TRUE(state);
        return state.value_or(WhatsAppLocalState{});
    }

    // Puts a folder where the file is, so that writing it fails.
    void blockWrites() const
    {
        QFile::remove(path);
        QDir().mkpath(path + QStringLiteral("/held"));
    }
};

} // namespace test

} // namespace lnh
