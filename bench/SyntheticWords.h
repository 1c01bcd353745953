#pragma once

// Deterministic texts of an office's everyday words for the search benchmarks, a few with accents
// and one emoji, so that folding does real work now and then.

#include <QString>
#include <QStringList>

namespace lnh::bench {

inline const QStringList& vocabulary()
{
    using namespace Qt::StringLiterals;
    static const QStringList words{
        u"deploy"_s,   u"release"_s,   u"customer"_s,  u"invoice"_s,  u"report"_s,   u"review"_s,  u"draft"_s,
        u"meeting"_s,  u"budget"_s,    u"quarter"_s,   u"vault"_s,    u"key"_s,      u"rotate"_s,  u"server"_s,
        u"database"_s, u"migration"_s, u"the"_s,       u"and"_s,      u"with"_s,     u"for"_s,     u"a"_s,
        u"of"_s,       u"to"_s,        u"in"_s,        u"Café"_s,     u"Résumé"_s,   u"naïve"_s,   u"Zürich"_s,
        u"API"_s,      u"v2"_s,        u"2025-03-01"_s, u"e-mail"_s,  u"✅"_s,        u"checklist"_s, u"notes"_s,
        u"followed"_s, u"up"_s,        u"decision"_s,  u"owner"_s,    u"approved"_s, u"pending"_s, u"tests"_s};
    return words;
}

// A text of `count` words drawn with `seed`, sentences ending every dozen words.
inline QString words(quint32& seed, int count)
{
    QString text;
    text.reserve(count * 8);
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += vocabulary()[int((seed >> 8) % quint32(vocabulary().size()))];
        text += (i % 12 == 11) ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

} // namespace lnh::bench
