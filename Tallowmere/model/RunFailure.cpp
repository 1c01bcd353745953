#include "model/RunFailure.h"

#include <QDir>

#include <cerrno>
#include <initializer_list>

namespace lnh {

const char* RunFailure::what() const noexcept
{
    what_ = message_.toUtf8();
    return what_.constData();
}

RunFailure RunFailure::providerMessage(const QString& text, const QString& provider)
{
    const QString lower = text.toLower();
    const auto containsAny = [&](std::initializer_list<const char*> patterns) {
        for (const char* pattern : patterns) {
            if (lower.contains(QLatin1StringView(pattern)))
                return true;
        }
        return false;
    };
    if (containsAny({"not logged in", "please run /login", "authentication required", "unauthorized",
                     "401 unauthorized", "authentication_failed"}))
        return blocked(QStringLiteral("Sign in to ") + provider + QStringLiteral(". ") + text);
    if (containsAny({"usage limit", "rate limit", "rate_limit", "hit your limit", "quota exceeded", "http 429"}))
        return blocked(QStringLiteral("Usage limit at ") + provider + QStringLiteral(". ") + text);
    return execution(text);
}

QString fileFailureText(const QString& what, const QString& path, const std::error_code& error)
{
    QString reason;
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        switch (error.value()) {
        case ENOENT:
        case ELOOP:
            reason = QStringLiteral("it cannot be found");
            break;
        case ENOTDIR:
            reason = QStringLiteral("a file stands where a folder is expected");
            break;
        case EACCES:
        case EPERM:
            reason = QStringLiteral("permission was denied");
            break;
        case ENOSPC:
        case EDQUOT:
            reason = QStringLiteral("the disk is full");
            break;
        case EROFS:
            reason = QStringLiteral("the disk is read-only");
            break;
        case EEXIST:
        case EISDIR:
            reason = QStringLiteral("something else already has that name");
            break;
        default:
            break;
        }
    }
    const QString subject = QStringLiteral("%1 “%2”").arg(what, QDir::toNativeSeparators(path));
    if (reason.isEmpty())
        return subject + QStringLiteral(". Try again.");
    return subject + QStringLiteral(": ") + reason + u'.';
}

} // namespace lnh
