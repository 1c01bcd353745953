#include "model/SecretMasking.h"

#include "model/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <utility>

namespace lnh::text {

namespace {

// Names that hold a secret. Words before the last one, joined by "_" or "-" or by a lower-case
// letter or digit before a capital, are allowed ("GITHUB_TOKEN", "client_secret", "x-api-key",
// "DB_PASS", "accessToken", "clientSecret"); a longer last word is another name ("max_tokens",
// "token_count", "password_hash", "maxTokens"). Capitals in a row are one word ("OAuth"). A last
// word may run into "password" ("PGPASSWORD", "newPassword"), and a name holds a secret wherever
// "secret" stands after its first word ("STRIPE_SECRET_KEY", "appSecretSalt"). "pwd" given a path
// is the shell's working folder, not a password.
#define LNH_NAME_WORDS(least) "(?:[A-Za-z0-9]{1,40}[_-]|(?-i:[A-Z]?[a-z0-9]{1,40}+(?=[A-Z]))){" least ",6}"
#define LNH_SECRET_WORD                                                                                               \
    "(?:api[_-]?key|token|secret|secret[_-]?key|passwd|passphrase|authorization|access[_-]?key|private[_-]?key"      \
    "|cookie|[A-Za-z0-9]{0,40}password|pwd(?![A-Za-z0-9])(?![\"']?[ \\t]*[:=][ \\t]*[\"']?[~/]))"
#define LNH_INNER_SECRET                                                                                              \
    LNH_NAME_WORDS("1") "secret(?:[_-][A-Za-z0-9]{1,40}|(?-i:(?<=[a-z0-9])[A-Z][a-z0-9]{0,40}+)){1,6}"
// Any name that holds a secret, for values given with "=", in quotes or after an option ("auth"
// is the credential of a registry's configuration, "_auth=…" or "\"auth\": \"…\"").
#define LNH_SECRET_NAME                                                                                               \
    "(?:" LNH_NAME_WORDS("0") "(?:" LNH_SECRET_WORD "|pass|auth)|" LNH_INNER_SECRET ")(?![A-Za-z0-9])"
// The same for a value after a colon, except that a bare "pass" counts only in lower case, as a
// setting writes it: "PASS:" and "Pass:" are how test runners report a test that passed. Nor does
// a bare "auth": "auth: …" heads a line of prose or a commit's subject as often as a setting.
#define LNH_HEADER_NAME                                                                                               \
    "(?:" LNH_NAME_WORDS("0") LNH_SECRET_WORD "|" LNH_NAME_WORDS("1") "(?:pass|auth)|(?-i:pass)|" LNH_INNER_SECRET   \
    ")(?![A-Za-z0-9])"
// Where a command's name starts, and what it is given up to the end of the command: up to a line
// break, ";", "|" or "&&" (a single "&" belongs to an address).
#define LNH_COMMAND_START "(?<![^\\s/;|&(\"'])"
#define LNH_COMMAND_REST "(?=[ \\t])(?:[^\\r\\n;|&]|&(?!&))*?[ \\t]"
// A value of a command line: quoted, or up to the next space, quote or backslash.
#define LNH_ARGUMENT "\"[^\"\\r\\n]*\"|'[^'\\r\\n]*'|[^\\s\"'\\\\]+"

constexpr qsizetype patternCount = 15;

// Each pattern marks the part it hides as the group "secret"; they run in this order over the
// text as the earlier ones left it. None of them backtracks further than a name or a line, so
// that a text of megabytes is masked in time proportional to its length.
const std::array<QRegularExpression, patternCount>& credentialPatterns()
{
    using Options = QRegularExpression::PatternOptions;
    constexpr Options insensitive = QRegularExpression::CaseInsensitiveOption;
    static const std::array<QRegularExpression, patternCount> all{
        // A private key block, also one cut short or with its line breaks escaped.
        QRegularExpression(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----(?<secret>.*?)"
                                          "(?=-----END [A-Z0-9 ]*PRIVATE KEY-----|\\z)"),
                           QRegularExpression::DotMatchesEverythingOption),
        // Keys whose prefix tells what they are. An OpenAI or Anthropic key has digits among its
        // characters, which words joined by hyphens ("sk-learn-…") lack. A JSON web token is three
        // base64url parts, the first an encoded JSON object ("eyJ…"). A prefix that no word holds
        // ("ghp_", "glpat-", "xoxb-"…) tells a key even run into the letters before it
        // ("tokenghp_…"); the shorter ones ("sk-" as in "task-", "sk_test_" as in "disk_test_")
        // only at the start of a word. An access key id is its prefix and sixteen capitals or
        // digits, whatever lower-case letters follow.
        QRegularExpression(QStringLiteral("(?<secret>"
                                          "(?<![A-Za-z0-9])(?:"
                                          "sk-(?=[A-Za-z0-9_-]*[0-9])[A-Za-z0-9_-]{20,}"
                                          "|[sr]k_(?:live|test)_[A-Za-z0-9]{10,}"
                                          "|AIza[A-Za-z0-9_-]{35,}"
                                          "|eyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{2,}\\.[A-Za-z0-9_-]*"
                                          "|(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Z0-9]))"
                                          "|gh[pousr]_[A-Za-z0-9]{20,}"
                                          "|github_pat_[A-Za-z0-9_]{20,}"
                                          "|glpat-[A-Za-z0-9_-]{20,}"
                                          "|xox[abeprs]-[A-Za-z0-9-]{10,}"
                                          "|hf_[A-Za-z0-9]{30,}"
                                          "|npm_[A-Za-z0-9]{30,})")),
        // The password of an address of any scheme, also one without a user ("redis://:pw@host").
        QRegularExpression(QStringLiteral("\\b[a-z][a-z0-9+.-]*://[^\\s/?#@:]*:(?<secret>[^\\s/?#@]+)@"), insensitive),
        // The credential of an authorization scheme, also in an address ("Bearer%20…"): one with a
        // digit, or one too long for a word.
        QRegularExpression(QStringLiteral("(?:\\b|(?<=%20))(?:bearer|basic)(?:[ \\t]+|%20)(?<secret>"
                                          "(?=[A-Za-z._~+/=-]*[0-9])[A-Za-z0-9._~+/=-]{8,}"
                                          "|[A-Za-z0-9._~+/=-]{24,})"),
                           insensitive),
        // A quoted name with a quoted value, as JSON and scripts write them, also escaped inside
        // another JSON text.
        QRegularExpression(QStringLiteral("(?<quote>\\\\?[\"'])" LNH_SECRET_NAME "\\k<quote>\\s*[:=]\\s*\\\\?[\"']"
                                          "(?<secret>(?:[^\"'\\\\\\r\\n]|\\\\(?![\"']).)+)"),
                           insensitive),
        // An assignment: a variable of the environment, an option, a query parameter. The scheme
        // of an encoded authorization ("auth=Bearer%20…") is no secret.
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])" LNH_SECRET_NAME "[ \\t]*=(?!=)[ \\t]*(?:(?:bearer|basic)%20)?"
                                          "(?<secret>\"[^\"\\r\\n]*\"|'[^'\\r\\n]*'|[^\\s\"'&;,<>()]+)"),
                           insensitive),
        // An option with its value after a space ("--password …", "--token …"); a value that
        // starts with "-" is the next option.
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9-])--" LNH_SECRET_NAME "[ \\t]+"
                                          "(?<secret>\"[^\"\\r\\n]*\"|'[^'\\r\\n]*'|[^\\s\"'\\\\-][^\\s\"'\\\\]*)"),
                           insensitive),
        // The password of a MySQL client, which only "-p" with the password attached gives: after
        // a space, "-p" asks for it and the next word is the database.
        QRegularExpression(QStringLiteral(LNH_COMMAND_START
                                          "(?:mysql(?:dump|admin|import|check|show|slap|pump|sh)?"
                                          "|mariadb(?:-dump|-admin|-import|-check|-show)?)" LNH_COMMAND_REST
                                          "-p(?<secret>" LNH_ARGUMENT ")")),
        // The password that sshpass passes on.
        QRegularExpression(QStringLiteral(LNH_COMMAND_START "sshpass" LNH_COMMAND_REST "-p[ \\t]*(?<secret>" LNH_ARGUMENT ")")),
        // The password of curl's user ("-u user:password", "--user user:password").
        QRegularExpression(QStringLiteral(LNH_COMMAND_START "curl" LNH_COMMAND_REST
                                          "(?:-u[ \\t]*|--user(?:[ \\t]+|=))[\"']?[^\\s:\"'\\\\]*:"
                                          "(?<secret>[^\\s\"'\\\\]+)")),
        // A header or a setting on a line of its own: the rest of the line. Lines may be quoted or
        // marked as sent ("> ") or received ("< ").
        QRegularExpression(QStringLiteral("^[ \\t<>*#-]*" LNH_HEADER_NAME "[ \\t]*:[ \\t]*(?<secret>\\S[^\\r\\n]*)"),
                           insensitive | QRegularExpression::MultilineOption),
        // A name written without quotes before a quoted value, as in a script's object
        // ("{ authToken: '…' }", "{ auth: 'user:password' }").
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9\"'])" LNH_SECRET_NAME "[ \\t]*:[ \\t]*[\"']"
                                          "(?<secret>(?:[^\"'\\\\\\r\\n]|\\\\[^\\r\\n])+)"),
                           insensitive),
        // The password of a machine in a .netrc file, whose words may stand on one line or on
        // several: "machine host login ada password …", also inside the quotes of a command that
        // writes it (without its closing quote). The login is a name, like the user of an
        // address, and stays.
        QRegularExpression(QStringLiteral("(?:^[ \\t]*|(?<=[\"']))(?:machine[ \\t]+\\S+|default(?=\\s+login[ \\t]))"
                                          "(?:\\s+(?:login|account|port)[ \\t]+\\S+)*\\s+password[ \\t]+(?<secret>\\S+?)(?=[\"']?(?!\\S))"),
                           QRegularExpression::MultilineOption),
        // A header inside quotes, as a command line passes it: up to the closing quote.
        QRegularExpression(QStringLiteral("(?<=[\"'])" LNH_HEADER_NAME "[ \\t]*:[ \\t]*(?<secret>[^\"'\\s][^\"'\\r\\n]*)"),
                           insensitive),
        // A header encoded in an address ("Authorization%3A%20…"): up to the end of its parameter.
        QRegularExpression(QStringLiteral("(?<![A-Za-z0-9])" LNH_HEADER_NAME "%3A(?:%20)*(?<secret>[^\\s&\"'<>#\\\\]+)"),
                           insensitive),
    };
    return all;
}

#undef LNH_ARGUMENT
#undef LNH_COMMAND_REST
#undef LNH_COMMAND_START
#undef LNH_HEADER_NAME
#undef LNH_SECRET_NAME
#undef LNH_INNER_SECRET
#undef LNH_SECRET_WORD
#undef LNH_NAME_WORDS

// `text` with the "secret" group of every match of `pattern` replaced by the mask. The text is
// written anew in one pass: replacing in place would move its rest once for every credential.
void maskCredentials(QString& text, const QRegularExpression& pattern)
{
    QString result;
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(u"secret");
        const qsizetype length = match.capturedLength(u"secret");
        if (start < 0 || length <= 0 || QStringView(text).sliced(start, length) == secretMask)
            continue;
        if (copied == 0)
            result.reserve(text.size());
        result.append(QStringView(text).sliced(copied, start - copied));
        result.append(secretMask);
        copied = start + length;
    }
    if (copied == 0)
        return;
    result.append(QStringView(text).sliced(copied));
    text = std::move(result);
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

QString maskedPrefix(QStringView text, qsizetype characters)
{
    return prefixCharacters(masked(text.toString()), characters);
}

QString maskedSuffix(QStringView text, qsizetype characters)
{
    return suffixCharacters(masked(text.toString()), characters);
}

} // namespace lnh::text
