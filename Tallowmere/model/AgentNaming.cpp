#include "model/AgentNaming.h"

#include "model/Text.h"

#include <QSet>
#include <QString>

namespace lnh {

namespace {

// Job titles and office roles, folded; a name that holds one of them as a word names a role.
const QSet<QString>& reservedWords()
{
    static const QSet<QString> words{
        QStringLiteral("orchestrator"), QStringLiteral("coordinator"), QStringLiteral("gf"), QStringLiteral("ceo"),
        QStringLiteral("geschaftsfuhrer"), QStringLiteral("agent"), QStringLiteral("assistant"),
        QStringLiteral("assistenz"), QStringLiteral("aushilfe"), QStringLiteral("engineering"),
        QStringLiteral("engineer"), QStringLiteral("entwicklung"), QStringLiteral("entwickler"),
        QStringLiteral("developer"), QStringLiteral("backend"), QStringLiteral("frontend"), QStringLiteral("review"),
        QStringLiteral("reviewer"), QStringLiteral("qa"), QStringLiteral("quality"), QStringLiteral("research"),
        QStringLiteral("recherche"), QStringLiteral("design"), QStringLiteral("designer"),
        QStringLiteral("operations"), QStringLiteral("marketing"), QStringLiteral("sales"), QStringLiteral("manager"),
        QStringLiteral("test"), QStringLiteral("worker"),
    };
    return words;
}

bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Letters, digits and the marks that belong to them make up a word.
bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

} // namespace

bool AgentNaming::isPersonal(QStringView name)
{
    const QString folded = text::folded(text::trimmed(name));
    const qsizetype length = text::characterCount(folded);
    if (length < 2 || length > 70)
        return false;

    bool hasLetter = false;
    qsizetype words = 0;     // separated by white space: "Anna-Lena Berg" has two
    bool inWord = false;
    QString token;           // separated by anything but letters and digits: "QA-Lead" holds "qa"
    const auto reservedToken = [&] {
        const bool reserved = reservedWords().contains(token);
        token.clear();
        return reserved;
    };
    for (const char32_t c : folded.toUcs4()) {
        if (isLineBreak(c))
            return false;
        hasLetter = hasLetter || QChar::isLetter(c);
        const bool space = QChar::isSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
        if (isWordCharacter(c))
            token.append(QString::fromUcs4(&c, 1));
        else if (reservedToken())
            return false;
    }
    if (reservedToken())
        return false;
    return hasLetter && words >= 1 && words <= 4;
}

} // namespace lnh
