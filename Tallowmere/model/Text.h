#pragma once

// Text rules used all over the app. Limits count user-perceived characters (grapheme clusters),
// as the owner sees them, unless a limit is named in UTF-8 bytes.

#include <QString>
#include <QStringView>

namespace lnh::text {

// Removes white space and line breaks at both ends.
QString trimmed(QStringView text);
bool isBlank(QStringView text);

qsizetype characterCount(QStringView text);
// True when the text has more than `limit` characters; reads no further than needed to tell.
bool exceedsCharacters(QStringView text, qsizetype limit);
// The first / last `count` characters (the whole text when it is shorter).
QString prefixCharacters(QStringView text, qsizetype count);
QString suffixCharacters(QStringView text, qsizetype count);
// The first `count` characters, how many characters they are and whether the text goes on after
// them, from one pass over at most `count + 1` characters.
struct CharacterPrefix {
    QString text;
    qsizetype characters = 0;
    bool cut = false;
};
CharacterPrefix takeCharacters(QStringView text, qsizetype count);
// Appends `line` and a line feed to `tail` and keeps only its last `characters` characters: what
// a tool last printed, for a failure message, in bounded memory however much it prints.
void appendTail(QString& tail, QStringView line, qsizetype characters);

qsizetype utf8Length(QStringView text);
// A letter, mark or digit: Unicode general categories L, M and N.
bool isAlphanumeric(char32_t scalar);
// Whether the text holds a Unicode control or format character (Cc, Cf); with `allowLayout`, tab,
// line feed and carriage return do not count.
bool holdsControlCharacter(QStringView text, bool allowLayout);
// The longest prefix whose UTF-8 form fits in `maxBytes`, never cutting a character in two.
QString prefixUtf8Bytes(QStringView text, qsizetype maxBytes);

// Each word with its first letter upper case and the rest lower case ("xhigh" -> "Xhigh",
// "team plan" -> "Team Plan"); any character that is no letter or digit ends a word.
QString capitalized(QStringView text);

// The noun that follows a count: `singular` for exactly one ("1 agent"), else `plural`.
QStringView noun(qint64 count, QStringView singular, QStringView plural);

// Case- and diacritic-insensitive form for comparisons ("Geschäftsführer" -> "geschaftsfuhrer").
QString folded(QStringView text);

// Orders texts with digit runs compared by value ("model-9" < "model-10"), other characters by
// code unit. Returns <0, 0 or >0.
int compareNumeric(QStringView a, QStringView b);

// Counts the characters of a text that only grows at its end, in time linear in what is appended,
// so that a capped field fed by a stream does not recount the whole text on every piece.
class CharacterCounter {
public:
    CharacterCounter() = default;
    explicit CharacterCounter(QStringView initial) { append(initial); }

    void append(QStringView piece);
    void reset(QStringView text = {});
    qsizetype count() const { return complete_ + (tail_.isEmpty() ? 0 : 1); }

private:
    qsizetype complete_ = 0;
    // The last, possibly unfinished character: a later piece may still extend it.
    QString tail_;
};

} // namespace lnh::text
