#include "model/SecretMasking.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace lnh::text {

namespace {

// The last word of a name that holds a secret. Words before it, joined by "_" or "-", are allowed
// ("GITHUB_TOKEN", "client_secret", "x-api-key", "AWS_SECRET_ACCESS_KEY"); a longer word is
// another name ("max_tokens", "token_count").
#define LNH_SECRET_NAME                                                                                               \
    "(?:[A-Za-z0-9]{1,40}[_-]){0,6}"                                                                                  \
    "(?:api[_-]?key|token|secret|password|passwd|passphrase|authorization|access[_-]?key|private[_-]?key)"            \
    "(?![A-Za-z0-9])"

// Each pattern marks the part it hides as the group "secret"; they run in this order over the
// text as the earlier ones left it.
const std::array<QRegularExpression, 8>& credentialPatterns()
{
    using Options = QRegularExpression::PatternOptions;
    constexpr Options insensitive = QRegularExpression::CaseInsensitiveOption;
    static const std::array<QRegularExpression, 8> all{
        // A private key block, also one cut short or with its line breaks escaped.
        QRegularExpression(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----(?<secret>.*?)"
                                          "(?=-----END [A-Z0-9 ]*PRIVATE KEY-----|\\z)"),
                           QRegularExpression::DotMatchesEverythingOption),
        // Keys whose prefix tells what they are. An OpenAI or Anthropic key has digits among its
        // characters, which words joined by hyphens ("sk-learn-…") lack.
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])(?<secret>"
                                          "sk-(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{20,}"
                                          "|gh[pousr]_[A-Za-z0-9]{20,}"
                                          "|github_pat_[A-Za-z0-9_]{20,}"
                                          "|xox[abeprs]-[A-Za-z0-9-]{10,}"
                                          "|(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Za-z0-9]))")),
        // The password of an address.
        QRegularExpression(QStringLiteral("\\b[a-z][a-z0-9+.-]*://[^\\s/?#@:]+:(?<secret>[^\\s/?#@]+)@"), insensitive),
        // The credential of an authorization scheme: one with a digit, or one too long for a word.
        QRegularExpression(QStringLiteral("\\b(?:bearer|basic)[ \\t]+(?<secret>"
                                          "(?=[A-Za-z._~+/=-]*[0-9])[A-Za-z0-9._~+/=-]{8,}"
                                          "|[A-Za-z0-9._~+/=-]{24,})"),
                           insensitive),
        // A quoted name with a quoted value, as JSON and scripts write them, also escaped inside
        // another JSON text.
        QRegularExpression(QStringLiteral("(?<quote>\\\\?[\"'])" LNH_SECRET_NAME "\\k<quote>\\s*[:=]\\s*\\\\?[\"']"
                                          "(?<secret>(?:[^\"'\\\\\\r\\n]|\\\\(?![\"']).)+)"),
                           insensitive),
        // An assignment: a variable of the environment, an option, a query parameter.
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])" LNH_SECRET_NAME "[ \\t]*=(?!=)[ \\t]*"
                                          "(?<secret>\"[^\"\\r\\n]*\"|'[^'\\r\\n]*'|[^\\s\"'&;,<>()]+)"),
                           insensitive),
        // A header or a setting on a line of its own: the rest of the line.
        QRegularExpression(QStringLiteral("^[ \\t>*#-]*" LNH_SECRET_NAME "[ \\t]*:[ \\t]*(?<secret>\\S[^\\r\\n]*)"),
                           insensitive | QRegularExpression::MultilineOption),
        // A header inside quotes, as a command line passes it: up to the closing quote.
        QRegularExpression(QStringLiteral("(?<=[\"'])" LNH_SECRET_NAME "[ \\t]*:[ \\t]*(?<secret>[^\"'\\s][^\"'\\r\\n]*)"),
                           insensitive),
    };
    return all;
}

#undef LNH_SECRET_NAME

// `text` with the "secret" group of every match of `pattern` replaced by the mask.
void maskCredentials(QString& text, const QRegularExpression& pattern)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(u"secret");
        const qsizetype length = match.capturedLength(u"secret");
        if (start >= 0 && length > 0 && QStringView(text).sliced(start, length) != secretMask)
            spans.append({start, length});
    }
    for (auto span = spans.crbegin(); span != spans.crend(); ++span)
        text.replace(span->first, span->second, secretMask.toString());
}

} // namespace

QString masked(QString text, QStringList secrets)
{
    secrets.removeAll(QString());
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : std::as_const(secrets))
        text.replace(secret, secretMask.toString());
    for (const QRegularExpression& pattern : credentialPatterns())
        maskCredentials(text, pattern);
    return text;
}

} // namespace lnh::text
