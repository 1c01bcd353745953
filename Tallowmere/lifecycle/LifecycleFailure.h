#pragma once

#include "base/Failure.h"
#include "engines/FailureText.h"
#include "platform/InstallLayout.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstring>
#include <exception>
#include <system_error>

namespace lnh {

// Why a file or folder could not be used, in the owner's words ("permission was denied"); the
// system's own description goes to the log only.
inline QString fileReason(int error)
{
    qWarning("A file operation of the app's lifecycle failed: %s", std::strerror(error));
    const QString plain = engines::plainFileReason(std::error_code(error, std::generic_category()));
    return plain.isEmpty() ? QStringLiteral("an unexpected system error") : plain;
}

// A failure of the app's lifecycle work (backups, restore, updates): one complete sentence for the
// owner, which is also what it describes itself as.
class LifecycleFailure : public std::exception, public Failure {
public:
    static LifecycleFailure invalid(QString message) { return LifecycleFailure(std::move(message)); }

    const QString& message() const { return message_; }
    QString localizedDescription() const override { return message_; }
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
// Without a feed, there is nothing to check: the feed comes with the install, never from the owner.
// A build that was never installed has neither, and is told the command that installs it, which a
// view shows below the sentence.
inline QString noUpdateFeedSentence(const platform::InstallLayout& layout)
{
    if (layout.kind == platform::InstallLayout::Kind::build)
        return platform::installFirstSentence(QStringLiteral("Updates need the installed Lanternhall"), layout,
                                              platform::InstallOwner::user);
    return QStringLiteral("This build has no update feed, so it cannot check for updates. You can still install a "
                          "release archive from a file.");
}
// The same with the command at its end, for a text that stands alone.
inline QString noUpdateFeedText(const platform::InstallLayout& layout = platform::InstallLayout::running())
{
    if (layout.kind == platform::InstallLayout::Kind::build)
        return noUpdateFeedSentence(layout) + u'\n' + platform::installCommand(layout.folder, platform::InstallOwner::user);
    return noUpdateFeedSentence(layout);
}
inline QString cannotRestartForUpdateText()
{
    return QStringLiteral("The office cannot restart for this update right now. Finish running work, sign-ins or an open "
                          "quit decision, then try again.");
}

} // namespace lnh
