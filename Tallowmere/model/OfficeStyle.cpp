#include "model/OfficeStyle.h"

#include <QStringList>

namespace lnh::officeStyle {

namespace {

// Words are runs of letters and numbers; everything else separates them, so "Toy-Box HQ" holds
// toy, box and hq, and "voq2" is one word.
QStringList words(const QString& text)
{
    QStringList found;
    QString word;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            word.append(QString::fromUcs4(&c, 1));
        } else if (!word.isEmpty()) {
            found.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        found.append(word);
    return found;
}

} // namespace

OfficeStyle resolved(const std::optional<OfficeStyle>& style, const QString& officeName, const QString& companyName)
{
    if (style && *style != OfficeStyle::automatic)
        return *style;
    const QString text = (officeName + QLatin1Char(' ') + companyName).toLower();
    const QStringList found = words(text);
    const auto has = [&](QLatin1StringView word) { return found.contains(word); };
    if (has(QLatin1StringView("toy")) || has(QLatin1StringView("osgar")))
        return OfficeStyle::atelier;
    // This name is matched anywhere in the text, also inside a longer word.
    if (text.contains(QLatin1StringView("quillmarsh")))
        return OfficeStyle::garden;
    if (has(QLatin1StringView("orrin")) || has(QLatin1StringView("voq")))
        return OfficeStyle::garden;
    return OfficeStyle::executive;
}

} // namespace lnh::officeStyle
