#pragma once

#include "model/AccountRecords.h"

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
        url_ = std::move(url);
        Q_EMIT changed();
    }
    bool isInProgress() const { return phase_ == Phase::starting || phase_ == Phase::waiting; }

    // The interactive sign-in of one provider family: drives the flow's phase, message and link,
    // and yields the identity it confirmed, or nothing.
    using Road = std::function<QCoro::Task<std::optional<AccountIdentity>>(
        QPointer<AccountLoginFlow> flow, std::shared_ptr<const AgentEngine> engine, QString executable)>;
    // Installs the road of a family for every flow of this process; an empty one removes it.
    static void setRoad(const QString& family, Road road);

    // Starts the family's sign-in and returns at once. `completed` is called once, when the
    // sign-in ends: with the identity it confirmed, or with nothing when it failed, was not
    // confirmed or was cancelled. A family without a road confirms nothing.
    void begin(std::shared_ptr<const AgentEngine> engine, QString executable,
               std::function<void(std::optional<AccountIdentity>)> completed);

    // Ends the sign-in's task, child process and protocol connection, whichever it holds; set by
    // the sign-in when it starts them.
    std::function<void()> stopWork;

Q_SIGNALS:
    void changed();

private:
    Phase phase_ = Phase::starting;
    QString message_ = QStringLiteral("Preparing sign-in …");
    std::optional<QUrl> url_;
};

} // namespace lnh
