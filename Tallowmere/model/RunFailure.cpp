#include "model/RunFailure.h"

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

} // namespace lnh
