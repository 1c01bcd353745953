#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace lnh {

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
