#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lnh {

// A failure of the app's lifecycle work (backups, restore, updates): one complete sentence for the
// owner, which is also what it describes itself as.
class LifecycleFailure : public std::exception {
public:
    static LifecycleFailure invalid(QString message) { return LifecycleFailure(std::move(message)); }

    const QString& message() const { return message_; }
    const QString& localizedDescription() const { return message_; }
    const char* what() const noexcept override
    {
        if (what_.isEmpty())
            what_ = message_.toUtf8();
        return what_.constData();
    }

    bool operator==(const LifecycleFailure& other) const { return message_ == other.message_; }

private:
    explicit LifecycleFailure(QString message) : message_(std::move(message)) {}

    QString message_;
    mutable QByteArray what_;
};

// Sentences that more than one step of the update road gives.
inline QString updateFeedAddressText()
{
    return QStringLiteral("Enter an HTTPS update manifest URL without credentials.");
}
inline QString cannotRestartForUpdateText()
{
    return QStringLiteral("The office cannot restart for this update right now. Finish running work, sign-ins or an open "
                          "quit decision, then try again.");
}

} // namespace lnh
