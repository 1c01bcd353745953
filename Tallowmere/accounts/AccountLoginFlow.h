#pragma once

#include "model/AccountRecords.h"
#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class AgentEngine;
class ProcessTransport;

// Thrown by a sign-in that cannot take place on this computer as it is (no desktop with a browser,
// say): the flow shows its sentence, which tells the owner what to do instead, in place of the
// family's one failure line.
class SignInUnavailable : public RunFailure {
public:
    explicit SignInUnavailable(QString message) : RunFailure(Kind::blocked, std::move(message)) {}
};

// One interactive sign-in of an account, observed by the settings while it runs.
class AccountLoginFlow : public QObject {
    Q_OBJECT

public:
    enum class Phase { starting, waiting, succeeded, unavailable, failed, cancelled };
    Q_ENUM(Phase)

    explicit AccountLoginFlow(QObject* parent = nullptr) : QObject(parent) {}

    Phase phase() const { return phase_; }
    void setPhase(Phase phase)
    {
        if (phase_ == phase)
            return;
        phase_ = phase;
        Q_EMIT changed();
    }
    const QString& message() const { return message_; }
    void setMessage(const QString& message)
    {
        if (message_ == message)
            return;
        message_ = message;
        Q_EMIT changed();
    }
    const std::optional<QUrl>& url() const { return url_; }
    void setURL(std::optional<QUrl> url)
    {
        if (url_ == url)
            return;
        url_ = std::move(url);
        Q_EMIT changed();
    }
    bool isInProgress() const { return phase_ == Phase::starting || phase_ == Phase::waiting; }

    // Opens the sign-in page in the owner's browser. The card offers the flow's link to copy from
    // the start, whatever the opener answers; where no browser could be given the page, the flow
    // says so until an opening succeeds.
    void openPage(const QUrl& url);
    // Whether the sign-in page last handed to the browser was taken by none.
    bool pageRefused() const { return pageRefused_; }

    // The interactive sign-in of one provider family: drives the flow's phase, message and link,
    // and yields the identity it confirmed, or nothing.
    using Road = std::function<QCoro::Task<std::optional<AccountIdentity>>(
        QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine, QString executable)>;
    // Puts a road in place of the family's built-in one for every flow of this process; an empty
    // one brings the built-in road back.
    static void setRoad(const QString& family, Road road);

    // Starts the family's sign-in and returns at once. `completed` is called once, when the
    // sign-in ends: with the identity it confirmed, or with nothing when it failed, was not
    // confirmed or was cancelled. A family without a road confirms nothing.
    void begin(std::shared_ptr<const AgentEngine> engine, QString executable,
               std::function<void(std::optional<AccountIdentity>)> completed);

    // Ends the sign-in whatever its phase: the flow shows it cancelled from now on, and stops the
    // sign-in's child process and its other work. The sign-in then completes with nothing.
    void cancel();

    // Hands a code the owner pasted to the running tool, as one line. Input that cannot be a code
    // (empty, several lines, 4,096 characters or more), a finished sign-in and a sign-in without a
    // child process are ignored; only a failed write shows.
    void submitCode(const QString& text);

    // The first link in one line of a tool's output that may be offered for this family's sign-in.
    static std::optional<QUrl> authenticationURL(const QString& text, const QString& family);
    // Whether a link may be shown or opened for this family's sign-in: https, no user or password,
    // and a host that is exactly one of the family's sign-in hosts.
    static bool validAuthenticationURL(const QUrl& url, const QString& family);

    // The provider tool's child process while the sign-in runs one; pasted codes go to it.
    std::shared_ptr<ProcessTransport> process;

    // Ends the sign-in's other work, its task and protocol connection, whichever it holds; set by
    // the sign-in when it starts them. cancel() stops `process` itself.
    std::function<void()> stopWork;

Q_SIGNALS:
    void changed();

private:
    Phase phase_ = Phase::starting;
    QString message_ = QStringLiteral("Preparing sign-in …");
    std::optional<QUrl> url_;
    bool pageRefused_ = false;
};

} // namespace lnh
