#include "viewblocks/panels/JobMarkdown.h"

#include "base/FunctionRef.h"

#include <QDebug>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace lnh {

void PrintTo(const JobMarkdownBlock& block, std::ostream* out)
{
    QString text;
    QDebug(&text) << block;
    *out << text.toStdString();
}

void PrintTo(const JobMarkdownSpan& span, std::ostream* out)
{
    QString text;
    QDebug(&text) << span;
    *out << text.toStdString();
}

namespace {

using Block = JobMarkdownBlock;
using Blocks = QList<JobMarkdownBlock>;

TEST(JobMarkdown, BlockGrammar)
{
    const QString withNul = u"[x](/tmp/a"_s + QChar(0) + u"b)"_s;
    const struct {
        const char* name;
        QString text;
        Blocks blocks;
    } cases[] = {
        {"empty text", u""_s, {}},
        {"only blank lines", u"\n  \n\t\n\u00a0"_s, {}},

        // Fences.
        {"fence with a language",
         u"```swift\nlet a = 1\nlet b = 2\n```"_s,
         {Block::code(u"let a = 1\nlet b = 2"_s, u"swift"_s)}},
        {"closing line with trailing spaces", u"```\nx\n```   "_s, {Block::code(u"x"_s, u""_s)}},
        {"closing line with more backticks", u"```\nx\n`````"_s, {Block::code(u"x"_s, u""_s)}},
        {"closing line with other text is code",
         u"```\nx\n``` done\n```"_s,
         {Block::code(u"x\n``` done"_s, u""_s)}},
        {"tildes never close backticks", u"```\nx\n~~~\n```"_s, {Block::code(u"x\n~~~"_s, u""_s)}},
        {"tildes open and close their own fence", u"~~~ sh \nls\n~~~~"_s, {Block::code(u"ls"_s, u"sh"_s)}},
        {"four backticks are closed only by four or more",
         u"````md\n```\ninside\n```\n````"_s,
         {Block::code(u"```\ninside\n```"_s, u"md"_s)}},
        {"a fence line with more text and backticks opens a fence",
         u"```js const a = `x` ```\ncode\n```"_s,
         {Block::code(u"code"_s, u"js const a = `x` ```"_s)}},
        {"code keeps blank lines, indentation and markup",
         u"```\n    indented\n\n# not a heading\n```"_s,
         {Block::code(u"    indented\n\n# not a heading"_s, u""_s)}},
        {"an unclosed fence runs to the end",
         u"Intro\n```py\na\n\n  b"_s,
         {Block::paragraph(u"Intro"_s), Block::code(u"a\n\n  b"_s, u"py"_s)}},
        {"a fence on the last line", u"Text\n```"_s, {Block::paragraph(u"Text"_s), Block::code(u""_s, u""_s)}},
        {"an indented fence", u"   ```\n x\n   ```"_s, {Block::code(u" x"_s, u""_s)}},

        // Lists.
        {"indented bullets come out flat",
         u"- one\n  - nested\n* star\n+ plus"_s,
         {Block::listItem(u"•"_s, u"one"_s), Block::listItem(u"•"_s, u"nested"_s),
          Block::listItem(u"•"_s, u"star"_s), Block::listItem(u"•"_s, u"plus"_s)}},
        {"numbered items keep their number",
         u"1. First\n   10. Tenth\n12345. Five digits"_s,
         {Block::listItem(u"1."_s, u"First"_s), Block::listItem(u"10."_s, u"Tenth"_s),
          Block::listItem(u"12345."_s, u"Five digits"_s)}},
        {"numerals of another script", u"٣. ثالث"_s, {Block::listItem(u"٣."_s, u"ثالث"_s)}},
        {"six digits stay in the paragraph", u"123456. Big"_s, {Block::paragraph(u"123456. Big"_s)}},
        {"a closing parenthesis is no list", u"3) Third"_s, {Block::paragraph(u"3) Third"_s)}},
        {"a marker without a space is no list", u"-dash\n1.5 litres"_s, {Block::paragraph(u"-dash\n1.5 litres"_s)}},
        {"a list item ends the paragraph above",
         u"Steps:\n- go"_s,
         {Block::paragraph(u"Steps:"_s), Block::listItem(u"•"_s, u"go"_s)}},

        // Headings.
        {"two number signs and a space", u"## Plan"_s, {Block::heading(u"Plan"_s, 2)}},
        {"six number signs", u"###### Six"_s, {Block::heading(u"Six"_s, 6)}},
        {"the text after the one space as written", u"#  Wide"_s, {Block::heading(u" Wide"_s, 1)}},
        {"number signs directly followed by the word", u"##Plan"_s, {Block::paragraph(u"##Plan"_s)}},
        {"seven number signs", u"####### Seven"_s, {Block::paragraph(u"####### Seven"_s)}},
        {"a number sign alone", u"#"_s, {Block::paragraph(u"#"_s)}},
        {"a tab after the number signs", u"#\tTab"_s, {Block::paragraph(u"#\tTab"_s)}},
        {"indented by a wide space", u"\u2003## Title"_s, {Block::heading(u"Title"_s, 2)}},

        // Dividers.
        {"three hyphens under a paragraph line",
         u"Line\n---"_s,
         {Block::paragraph(u"Line"_s), Block::divider()}},
        {"stars and underscores", u"***\n ___ "_s, {Block::divider(), Block::divider()}},
        {"hyphens separated by spaces are a list item", u"- - -"_s, {Block::listItem(u"•"_s, u"- -"_s)}},
        {"four hyphens are text", u"----"_s, {Block::paragraph(u"----"_s)}},

        // Quotes.
        {"each quote line is a block", u"> one\n> two"_s, {Block::quote(u"one"_s), Block::quote(u"two"_s)}},
        {"a greater-than sign without a space", u">no\n>"_s, {Block::paragraph(u">no\n>"_s)}},

        // Paragraphs.
        {"lines join, blank lines separate",
         u"First line\n  second line\n\nNext"_s,
         {Block::paragraph(u"First line\n  second line"_s), Block::paragraph(u"Next"_s)}},
        {"CRLF is a line break", u"a\r\nb\r\n\r\nc"_s, {Block::paragraph(u"a\nb"_s), Block::paragraph(u"c"_s)}},
        {"a lone carriage return is text", u"a\rb"_s, {Block::paragraph(u"a\rb"_s)}},

        // Standalone file links.
        {"a word linked to an absolute path",
         u"[report](/Users/dana/report.pdf)"_s,
         {Block::localFile(u"report"_s, u"/Users/dana/report.pdf"_s)}},
        {"the path as link text gives its last component",
         u"[/Users/dana/report.pdf](/Users/dana/report.pdf)"_s,
         {Block::localFile(u"report.pdf"_s, u"/Users/dana/report.pdf"_s)}},
        {"link text equal to the target gives the last component",
         u"[file:///tmp/notes/](file:///tmp/notes/)"_s,
         {Block::localFile(u"notes"_s, u"/tmp/notes/"_s)}},
        {"a file URL in angle brackets is decoded",
         u"[Plan](<file:///Users/dana/My%20Plan.md>)"_s,
         {Block::localFile(u"Plan"_s, u"/Users/dana/My Plan.md"_s)}},
        {"a path is taken as written", u"[x](/tmp/a%20b)"_s, {Block::localFile(u"x"_s, u"/tmp/a%20b"_s)}},
        {"localhost", u"[Plan](file://localhost/tmp/plan.md)"_s, {Block::localFile(u"Plan"_s, u"/tmp/plan.md"_s)}},
        {"another host",
         u"[Plan](file://server/tmp/plan.md)"_s,
         {Block::paragraph(u"[Plan](file://server/tmp/plan.md)"_s)}},
        {"a user", u"[Plan](file://me@localhost/tmp/a)"_s, {Block::paragraph(u"[Plan](file://me@localhost/tmp/a)"_s)}},
        {"a relative target", u"[Plan](docs/plan.md)"_s, {Block::paragraph(u"[Plan](docs/plan.md)"_s)}},
        {"a network path", u"[Plan](//host/plan.md)"_s, {Block::paragraph(u"[Plan](//host/plan.md)"_s)}},
        {"a web target", u"[Site](https://example.com/a)"_s, {Block::paragraph(u"[Site](https://example.com/a)"_s)}},
        {"a target that does not parse", u"[x](file:///a b)"_s, {Block::paragraph(u"[x](file:///a b)"_s)}},
        {"text before the link", u"See [r](/tmp/r.pdf)"_s, {Block::paragraph(u"See [r](/tmp/r.pdf)"_s)}},
        {"text after the link", u"[r](/tmp/r.pdf) attached"_s, {Block::paragraph(u"[r](/tmp/r.pdf) attached"_s)}},
        {"another line in the paragraph", u"[r](/tmp/r.pdf)\nmore"_s, {Block::paragraph(u"[r](/tmp/r.pdf)\nmore"_s)}},
        {"a NUL in the path", withNul, {Block::paragraph(withNul)}},
        {"a file row among other blocks",
         u"Done.\n\n[report](/tmp/r.pdf)\n- check it"_s,
         {Block::paragraph(u"Done."_s), Block::localFile(u"report"_s, u"/tmp/r.pdf"_s),
          Block::listItem(u"•"_s, u"check it"_s)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobMarkdown::blocks(c.text), c.blocks) << c.name;
}

JobMarkdownSpan span(const QString& text, FunctionRef<void(JobMarkdownSpan&)> edit = {})
{
    JobMarkdownSpan made;
    made.text = text;
    if (edit)
        edit(made);
    return made;
}

TEST(JobMarkdown, InlineMarkup)
{
    const auto strong = [](JobMarkdownSpan& s) { s.strong = true; };
    const auto emphasis = [](JobMarkdownSpan& s) { s.emphasis = true; };
    const struct {
        const char* name;
        QString text;
        QList<JobMarkdownSpan> spans;
    } cases[] = {
        {"plain", u"Plain words"_s, {span(u"Plain words"_s)}},
        {"empty", u""_s, {}},
        {"strong and emphasis",
         u"**bold** and *it*"_s,
         {span(u"bold"_s, strong), span(u" and "_s), span(u"it"_s, emphasis)}},
        {"nested", u"***both***"_s, {span(u"both"_s, [](JobMarkdownSpan& s) { s.strong = s.emphasis = true; })}},
        {"code and strikethrough",
         u"`a*b` ~~gone~~"_s,
         {span(u"a*b"_s, [](JobMarkdownSpan& s) { s.code = true; }), span(u" "_s),
          span(u"gone"_s, [](JobMarkdownSpan& s) { s.strikethrough = true; })}},
        {"a link keeps its target as written",
         u"see [the site](https://example.com/a?b=1) now"_s,
         {span(u"see "_s), span(u"the site"_s, [](JobMarkdownSpan& s) { s.link = u"https://example.com/a?b=1"_s; }),
          span(u" now"_s)}},
        {"an autolink", u"<https://example.com>"_s,
         {span(u"https://example.com"_s, [](JobMarkdownSpan& s) { s.link = u"https://example.com"_s; })}},
        {"line breaks stay", u"line one\nline two"_s, {span(u"line one\nline two"_s)}},
        {"HTML is text, entities are characters",
         u"<b>tag</b> &amp; &copy;&nbsp;&#x41; &bogus;"_s,
         {span(u"<b>tag</b> & ©\u00a0A &bogus;"_s)}},
        {"escapes", u"a\\*b\\*"_s, {span(u"a*b*"_s)}},
        {"an unclosed marker stays", u"**open"_s, {span(u"**open"_s)}},

        // Line starts that would open a block are read as text; the markup around them still counts.
        {"a setext heading", u"Title\n==="_s, {span(u"Title\n==="_s)}},
        {"a list", u"1) first"_s, {span(u"1) first"_s)}},
        {"a quote", u"> quoted **x**"_s, {span(u"> quoted "_s), span(u"x"_s, [](JobMarkdownSpan& s) { s.strong = true; })}},
        {"a thematic break", u"* *"_s, {span(u"* *"_s)}},
        {"bullets and headings", u"- one\n# two\n```"_s, {span(u"- one\n# two\n```"_s)}},
        {"emphasis at a line start stays emphasis", u"a\n*b*"_s,
         {span(u"a\n"_s), span(u"b"_s, [](JobMarkdownSpan& s) { s.emphasis = true; })}},
        {"a list that interrupts the paragraph",
         u"See [c](/tmp/c/).\n1) Then this."_s,
         {span(u"See "_s), span(u"c"_s, [](JobMarkdownSpan& s) { s.link = u"/tmp/c/"_s; }),
          span(u".\n1) Then this."_s)}},

        // Long lines, of which only the start can open a block.
        {"a long quoted line", u"> "_s + u"word "_s.repeated(20) + u"**x**"_s,
         {span(u"> "_s + u"word "_s.repeated(20)), span(u"x"_s, [](JobMarkdownSpan& s) { s.strong = true; })}},
        {"a long numbered line", u"123456789. "_s + u"word "_s.repeated(20),
         {span(u"123456789. "_s + u"word "_s.repeated(19) + u"word"_s)}},
        {"a long underline", u"Title\n"_s + u"="_s.repeated(60), {span(u"Title\n"_s + u"="_s.repeated(60))}},

        // Text the parser cannot read as inline text alone is shown as it is.
        {"a definition", u"[ref]: /tmp/x\n**more**"_s, {span(u"[ref]: /tmp/x\n**more**"_s)}},
        {"a definition with a long label", u"["_s + u"r"_s.repeated(80) + u"]: /tmp/x"_s,
         {span(u"["_s + u"r"_s.repeated(80) + u"]: /tmp/x"_s)}},
        {"a definition with an escaped bracket", u"[a\\]b]: /tmp/x **y**"_s, {span(u"[a\\]b]: /tmp/x **y**"_s)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobMarkdown::inlineSpans(c.text), c.spans) << c.name;
}

TEST(JobMarkdown, LocalPathsAndWebLinks)
{
    const struct {
        QString url;
        std::optional<QString> path;
        bool web;
    } cases[] = {
        {u"/Users/dana/a.txt"_s, u"/Users/dana/a.txt"_s, false},
        {u"file:///tmp/a%20b.txt"_s, u"/tmp/a b.txt"_s, false},
        {u"file:/tmp/x"_s, u"/tmp/x"_s, false},
        {u"file://localhost/tmp/a"_s, u"/tmp/a"_s, false},
        {u"FILE:///tmp/a"_s, u"/tmp/a"_s, false},
        {u"file://server/tmp/a"_s, std::nullopt, false},
        {u"file://me@localhost/tmp/a"_s, std::nullopt, false},
        {u"docs/a.md"_s, std::nullopt, false},
        {u"//host/a"_s, std::nullopt, false},
        {u"https://example.com"_s, std::nullopt, true},
        {u"HTTPS://example.com/x"_s, std::nullopt, true},
        {u"http://example.com:8080/x"_s, std::nullopt, true},
        {u"http://user:pw@example.com"_s, std::nullopt, false},
        {u"https://user@example.com"_s, std::nullopt, false},
        {u"https:///no-host"_s, std::nullopt, false},
        {u"mailto:dana@example.com"_s, std::nullopt, false},
        {u"ftp://example.com/a"_s, std::nullopt, false},
        {u"javascript:alert(1)"_s, std::nullopt, false},
        {u"x-app://open/tmp/a"_s, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const QUrl url(c.url);
        EXPECT_EQ(JobMarkdown::localPath(url), c.path) << c.url.toStdString();
        EXPECT_EQ(JobMarkdown::isWebLink(url), c.web) << c.url.toStdString();
    }
}

} // namespace
} // namespace lnh
