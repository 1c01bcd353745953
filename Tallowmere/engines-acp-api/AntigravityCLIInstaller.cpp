#include "engines-acp-api/AntigravityCLIInstaller.h"

#include "model/RunFailure.h"

#include <QStringList>

#include <algorithm>

namespace lnh {

namespace {

// Digits only: no sign, space or letter, and not empty.
bool isInteger(QStringView piece)
{
    return !piece.isEmpty() && std::all_of(piece.cbegin(), piece.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Compares two digit strings by value, however long they are.
int compareIntegers(QStringView a, QStringView b)
{
    const auto significant = [](QStringView digits) {
        qsizetype start = 0;
        while (start + 1 < digits.size() && digits[start] == u'0')
            ++start;
        return digits.mid(start);
    };
    const QStringView x = significant(a);
    const QStringView y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

} // namespace

QCoro::Task<QString> AntigravityCLIInstaller::install(QString toolsFolder, std::function<void(const QString&)> progress)
{
    Q_UNUSED(toolsFolder);
    Q_UNUSED(progress);
    throw RunFailure::execution(QStringLiteral("Could not verify Google's Antigravity release manifest."));
    co_return QString();
}

bool AntigravityCLIInstaller::Manifest::supportsProfileDirectories(const QString& version)
{
    const QStringList pieces = version.split(QLatin1Char('.'));
    if (pieces.size() != 3 || !std::all_of(pieces.cbegin(), pieces.cend(), [](const QString& p) { return isInteger(p); }))
        return false;
    const QStringView minimum[] = {u"1", u"5", u"3"};
    for (qsizetype i = 0; i < 3; ++i) {
        if (const int order = compareIntegers(pieces[i], minimum[i]); order != 0)
            return order > 0;
    }
    return true;
}

} // namespace lnh
