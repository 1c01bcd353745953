#pragma once

// Keyword matching of the office's saved texts: the knowledge base's search and the agents'
// conversation archive both match words through these tokens, so that a word found in one is
// found the same way in the other.

#include "model/WorkRecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lnh::KnowledgeSearch {

// The keywords of a text: folded for case and diacritics ("Déjà" and "DEJA" both give "deja"),
// split at every character that is not a letter, mark or digit of any script, pieces of fewer than
// two characters dropped; each once, in ascending order of code points ("The API-key, the api KEY
// & mp3!" gives api, key, mp3, the).
QStringList tokens(QStringView text);

// The order of `tokens`: by Unicode code points, which for texts with characters beyond U+FFFF is
// not the order of their UTF-16 units.
bool tokenLess(QStringView a, QStringView b);

// Whether the sorted `tokens` hold `word`.
bool containsToken(const QStringList& tokens, QStringView word);

// Keyword relevance of knowledge records: every word of the query scores 5 when it is a word of
// the title, else 1 when it is one of the body or the source. The records that score, best first,
// then the most recently updated, then by the text of their id; when the query has no words,
// every record in that order. At most `limit` of them, which is held to 1...200. Scope, archive
// and office are the caller's: pass only the records the reader may see and wants considered.
QList<KnowledgeRecord> ranked(const QList<KnowledgeRecord>& records, QStringView query, qsizetype limit);

inline constexpr qsizetype maxRanked = 200;

} // namespace lnh::KnowledgeSearch
