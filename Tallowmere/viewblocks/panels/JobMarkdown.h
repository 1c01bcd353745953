#pragma once

// Agents answer in markdown. An answer is read with a small line grammar of our own into blocks
// (paragraphs, headings, list items, quotes, code, local-file rows, dividers); the inline markup of
// one block's text is read by md4c. Nothing here draws: `JobMarkdownView` shows the result.

#include <QList>
#include <QString>

#include <optional>

class QDebug;
class QUrl;

namespace lnh {

struct JobMarkdownBlock {
    enum class Kind { paragraph, heading, listItem, quote, code, localFile, divider };

    Kind kind = Kind::paragraph;
    // The text of a paragraph, heading, list item or quote; the code of a code block; the title of
    // a local file.
    QString text;
    // A heading's level, 1 to 6.
    int level = 0;
    // A list item's marker: "•" for bullets, the number and "." for numbered items.
    QString marker;
    // A code block's language, empty when its fence named none.
    QString language;
    // A local file's absolute path.
    QString path;

    static JobMarkdownBlock paragraph(const QString& text);
    static JobMarkdownBlock heading(const QString& text, int level);
    static JobMarkdownBlock listItem(const QString& marker, const QString& text);
    static JobMarkdownBlock quote(const QString& text);
    static JobMarkdownBlock code(const QString& code, const QString& language);
    static JobMarkdownBlock localFile(const QString& title, const QString& path);
    static JobMarkdownBlock divider();

    bool operator==(const JobMarkdownBlock&) const = default;
};

// A stretch of inline text with one set of markup.
struct JobMarkdownSpan {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    // The link's target as written; empty outside links.
    QString link;

    bool operator==(const JobMarkdownSpan&) const = default;
};

QDebug operator<<(QDebug debug, const JobMarkdownBlock& block);
QDebug operator<<(QDebug debug, const JobMarkdownSpan& span);

namespace JobMarkdown {

// The blocks of an answer, in text order. Never fails: what no rule recognises is a paragraph.
QList<JobMarkdownBlock> blocks(const QString& text);
// One block's text with its inline markup (emphasis, strong, code, strikethrough, links), adjacent
// stretches of the same markup joined; line breaks stay. Text the parser cannot read as inline
// text alone (a heading, list, quote or definition hiding inside it) is one plain stretch.
QList<JobMarkdownSpan> inlineSpans(const QString& text);
// The absolute path a link names when it is a local file: a file URL on this computer or a bare
// absolute path; never for a link carrying a user or a password.
std::optional<QString> localPath(const QUrl& url);
// An http or https link with a host and no user or password.
bool isWebLink(const QUrl& url);

} // namespace JobMarkdown

} // namespace lnh
