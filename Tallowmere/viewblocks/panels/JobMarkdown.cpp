#include "viewblocks/panels/JobMarkdown.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

#include <md4c.h>

using namespace Qt::StringLiterals;

namespace lnh {

JobMarkdownBlock JobMarkdownBlock::paragraph(const QString& text)
{
    JobMarkdownBlock block;
    block.kind = Kind::paragraph;
    block.text = text;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::heading(const QString& text, int level)
{
    JobMarkdownBlock block;
    block.kind = Kind::heading;
    block.text = text;
    block.level = level;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::listItem(const QString& marker, const QString& text)
{
    JobMarkdownBlock block;
    block.kind = Kind::listItem;
    block.marker = marker;
    block.text = text;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::quote(const QString& text)
{
    JobMarkdownBlock block;
    block.kind = Kind::quote;
    block.text = text;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::code(const QString& code, const QString& language)
{
    JobMarkdownBlock block;
    block.kind = Kind::code;
    block.text = code;
    block.language = language;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::localFile(const QString& title, const QString& path)
{
    JobMarkdownBlock block;
    block.kind = Kind::localFile;
    block.text = title;
    block.path = path;
    return block;
}

JobMarkdownBlock JobMarkdownBlock::divider()
{
    JobMarkdownBlock block;
    block.kind = Kind::divider;
    return block;
}

QDebug operator<<(QDebug debug, const JobMarkdownBlock& block)
{
    QDebugStateSaver saver(debug);
    debug.nospace();
    switch (block.kind) {
    case JobMarkdownBlock::Kind::paragraph:
        return debug << "paragraph(" << block.text << ")";
    case JobMarkdownBlock::Kind::heading:
        return debug << "heading(" << block.text << ", " << block.level << ")";
    case JobMarkdownBlock::Kind::listItem:
        return debug << "listItem(" << block.marker << ", " << block.text << ")";
    case JobMarkdownBlock::Kind::quote:
        return debug << "quote(" << block.text << ")";
    case JobMarkdownBlock::Kind::code:
        return debug << "code(" << block.text << ", " << block.language << ")";
    case JobMarkdownBlock::Kind::localFile:
        return debug << "localFile(" << block.text << ", " << block.path << ")";
    case JobMarkdownBlock::Kind::divider:
        return debug << "divider";
    }
    return debug;
}

QDebug operator<<(QDebug debug, const JobMarkdownSpan& span)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "span(" << span.text;
    if (span.strong)
        debug << ", strong";
    if (span.emphasis)
        debug << ", emphasis";
    if (span.code)
        debug << ", code";
    if (span.strikethrough)
        debug << ", strikethrough";
    if (!span.link.isEmpty())
        debug << ", link " << span.link;
    return debug << ")";
}

namespace {

// Spaces of every kind and tabs; a lone carriage return is text.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line[start]))
        ++start;
    while (end > start && isBlank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

// 1 to 6 "#" and one space, then the text as written.
std::optional<std::pair<QString, int>> heading(const QString& trimmed)
{
    qsizetype level = 0;
    while (level < trimmed.size() && trimmed[level] == u'#')
        ++level;
    if (level < 1 || level > 6 || level >= trimmed.size() || trimmed[level] != u' ')
        return std::nullopt;
    return std::pair{trimmed.mid(level + 1), int(level)};
}

// "- ", "* " or "+ " for a bullet; 1 to 5 numerals (in any script) and ". " for a numbered item.
std::optional<std::pair<QString, QString>> listItem(const QString& trimmed)
{
    for (const QString& bullet : {u"- "_s, u"* "_s, u"+ "_s})
        if (trimmed.startsWith(bullet))
            return std::pair{u"•"_s, trimmed.mid(2)};
    qsizetype end = 0;
    int numerals = 0;
    while (end < trimmed.size() && numerals <= 5) {
        const char32_t point = trimmed.at(end).isHighSurrogate() && end + 1 < trimmed.size()
                                   ? QChar::surrogateToUcs4(trimmed.at(end), trimmed.at(end + 1))
                                   : trimmed.at(end).unicode();
        if (!QChar::isNumber(point))
            break;
        end += QChar::requiresSurrogates(point) ? 2 : 1;
        ++numerals;
    }
    if (numerals < 1 || numerals > 5 || trimmed.mid(end, 2) != u". "_s)
        return std::nullopt;
    return std::pair{trimmed.left(end) + u'.', trimmed.mid(end + 2)};
}

// The last component of an absolute path, a trailing slash aside.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// A paragraph that is nothing but one link to a local file.
std::optional<JobMarkdownBlock> standaloneFile(const QString& text)
{
    static const QRegularExpression link(uR"(^\[([^\]]+)\]\((?:<([^>]+)>|([^\n)]+))\)$)"_s);
    // A regular expression reads all of its text first: most paragraphs are told apart at once.
    if (!link.isValid() || !text.startsWith(u'[') || !(text.endsWith(u')') || text.endsWith(u")\n"_s)))
        return std::nullopt;
    const QRegularExpressionMatch match = link.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString title = match.captured(1);
    const QString target = match.hasCaptured(2) ? match.captured(2) : match.captured(3);

    QString path;
    if (target.startsWith(u'/') && !target.startsWith(u"//"_s)) {
        path = target;
    } else {
        const QUrl url(target, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        const std::optional<QString> local = JobMarkdown::localPath(url);
        if (!local)
            return std::nullopt;
        path = *local;
    }
    if (path.contains(QChar(0)))
        return std::nullopt;
    const bool titleIsPath = title.startsWith(u'/') || title == target;
    return JobMarkdownBlock::localFile(titleIsPath ? lastPathComponent(path) : title, path);
}

// Reads inline markup into spans. A block other than the one paragraph means the text is not
// inline text alone; parsing then stops.
struct InlineReader {
    QList<JobMarkdownSpan> spans;
    int strong = 0;
    int emphasis = 0;
    int code = 0;
    int strikethrough = 0;
    QStringList links;
    int paragraphs = 0;
    // Set at the first block other than the one paragraph: md4c does not always pass on a
    // callback's refusal as its result.
    bool rejected = false;

    static constexpr int notInline = 1;

    void append(const QString& text, bool asCode = false)
    {
        if (text.isEmpty())
            return;
        JobMarkdownSpan span;
        span.text = text;
        span.strong = strong > 0;
        span.emphasis = emphasis > 0;
        span.code = asCode || code > 0;
        span.strikethrough = strikethrough > 0;
        span.link = links.isEmpty() ? QString() : links.last();
        if (!spans.isEmpty()) {
            JobMarkdownSpan& last = spans.last();
            if (last.strong == span.strong && last.emphasis == span.emphasis && last.code == span.code
                && last.strikethrough == span.strikethrough && last.link == span.link) {
                last.text += text;
                return;
            }
        }
        spans.append(span);
    }

    static QString decodeEntity(const QString& entity)
    {
        // The rich-text reader knows the HTML entities; one it does not know stays as written.
        const QString decoded = QTextDocumentFragment::fromHtml(entity).toRawText();
        return decoded.isEmpty() ? entity : decoded;
    }

    static QString attribute(const MD_ATTRIBUTE& attribute)
    {
        QString text;
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
            const MD_OFFSET start = attribute.substr_offsets[i];
            const QString piece = QString::fromUtf8(attribute.text + start, attribute.substr_offsets[i + 1] - start);
            switch (attribute.substr_types[i]) {
            case MD_TEXT_ENTITY:
                text += decodeEntity(piece);
                break;
            case MD_TEXT_NULLCHAR:
                text += QChar(QChar::ReplacementCharacter);
                break;
            default:
                text += piece;
            }
        }
        return text;
    }

    static int enterBlock(MD_BLOCKTYPE type, void*, void* data)
    {
        auto* reader = static_cast<InlineReader*>(data);
        if (type == MD_BLOCK_DOC)
            return 0;
        if (type == MD_BLOCK_P && reader->paragraphs++ == 0)
            return 0;
        reader->rejected = true;
        return notInline;
    }

    static int leaveBlock(MD_BLOCKTYPE, void*, void*) { return 0; }

    static int enterSpan(MD_SPANTYPE type, void* detail, void* data)
    {
        auto* reader = static_cast<InlineReader*>(data);
        switch (type) {
        case MD_SPAN_STRONG:
            ++reader->strong;
            break;
        case MD_SPAN_EM:
            ++reader->emphasis;
            break;
        case MD_SPAN_CODE:
            ++reader->code;
            break;
        case MD_SPAN_DEL:
            ++reader->strikethrough;
            break;
        case MD_SPAN_A:
            reader->links.append(attribute(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        default:
            // An image shows its description as text.
            break;
        }
        return 0;
    }

    static int leaveSpan(MD_SPANTYPE type, void*, void* data)
    {
        auto* reader = static_cast<InlineReader*>(data);
        switch (type) {
        case MD_SPAN_STRONG:
            --reader->strong;
            break;
        case MD_SPAN_EM:
            --reader->emphasis;
            break;
        case MD_SPAN_CODE:
            --reader->code;
            break;
        case MD_SPAN_DEL:
            --reader->strikethrough;
            break;
        case MD_SPAN_A:
            reader->links.removeLast();
            break;
        default:
            break;
        }
        return 0;
    }

    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* data)
    {
        auto* reader = static_cast<InlineReader*>(data);
        const QString piece = QString::fromUtf8(text, size);
        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            reader->append(u"\n"_s);
            break;
        case MD_TEXT_NULLCHAR:
            reader->append(QString(QChar(QChar::ReplacementCharacter)));
            break;
        case MD_TEXT_ENTITY:
            reader->append(decodeEntity(piece));
            break;
        case MD_TEXT_CODE:
            reader->append(piece, true);
            break;
        default:
            reader->append(piece);
        }
        return 0;
    }
};

} // namespace

QList<JobMarkdownBlock> JobMarkdown::blocks(const QString& text)
{
    QList<JobMarkdownBlock> output;
    QStringList paragraph;
    QStringList codeLines;
    std::optional<QString> fence;
    QString language;

    const auto flush = [&] {
        if (paragraph.isEmpty())
            return;
        const QString joined = paragraph.join(u'\n');
        paragraph.clear();
        if (std::optional<JobMarkdownBlock> file = standaloneFile(joined))
            output.append(*file);
        else
            output.append(JobMarkdownBlock::paragraph(joined));
    };

    QString normalised = text;
    // A streaming answer is read again on every piece: looking for one character is much quicker
    // than for a pair of them, and most answers have no carriage return at all.
    if (normalised.contains(u'\r'))
        normalised.replace(u"\r\n"_s, u"\n"_s);
    for (const QString& line : normalised.split(u'\n')) {
        const QString trimmed = trimmedLine(line);
        if (fence) {
            const QChar fenceCharacter = fence->front();
            const bool closes = trimmed.startsWith(*fence)
                                && std::all_of(trimmed.begin() + fence->size(), trimmed.end(),
                                               [&](QChar c) { return c == fenceCharacter || isBlank(c); });
            if (closes) {
                output.append(JobMarkdownBlock::code(codeLines.join(u'\n'), language));
                codeLines.clear();
                fence.reset();
            } else {
                codeLines.append(line);
            }
            continue;
        }
        if (trimmed.startsWith(u"```"_s) || trimmed.startsWith(u"~~~"_s)) {
            flush();
            qsizetype run = 0;
            while (run < trimmed.size() && trimmed[run] == trimmed.front())
                ++run;
            fence = trimmed.left(run);
            language = trimmedLine(trimmed.mid(run));
            codeLines.clear();
        } else if (trimmed.isEmpty()) {
            flush();
        } else if (trimmed == u"---"_s || trimmed == u"***"_s || trimmed == u"___"_s) {
            flush();
            output.append(JobMarkdownBlock::divider());
        } else if (const auto title = heading(trimmed)) {
            flush();
            output.append(JobMarkdownBlock::heading(title->first, title->second));
        } else if (trimmed.startsWith(u"> "_s)) {
            flush();
            output.append(JobMarkdownBlock::quote(trimmed.mid(2)));
        } else if (const auto item = listItem(trimmed)) {
            flush();
            output.append(JobMarkdownBlock::listItem(item->first, item->second));
        } else {
            paragraph.append(line);
        }
    }
    flush();
    // A fence never closed runs to the end of the answer.
    if (fence)
        output.append(JobMarkdownBlock::code(codeLines.join(u'\n'), language));
    return output;
}

namespace {

// A regular expression reads the whole of the text it is given before it starts, and a streaming
// answer is read again on every piece: an expression that can only match at the start of a line
// is given only the part of the line it can match.
QString linePart(const QString& line, qsizetype length)
{
    if (line.size() <= length)
        return line;
    // Never half a character.
    return line.first(length > 0 && line.at(length - 1).isHighSurrogate() ? length - 1 : length);
}

// How much of the text a definition of a link reference at its start can take: up to the first
// closing bracket that no backslash escapes, and the colon after it; nothing without a bracket.
qsizetype definitionEnd(const QString& text)
{
    qsizetype at = 0;
    while (at < 3 && at < text.size() && text.at(at) == u' ')
        ++at;
    if (at >= text.size() || text.at(at) != u'[')
        return 0;
    for (++at; at < text.size(); ++at) {
        if (text.at(at) == u'\\')
            ++at;
        else if (text.at(at) == u']')
            return std::min(at + 2, text.size());
    }
    return 0;
}

// The text with a backslash before each marker that would open a block at the start of a line
// (a heading, quote, list item, fence, divider or underline), so that md4c, which always reads
// blocks, reads one block's text as inline markup only. Markup inside a line is left alone.
QString escapedBlockMarkers(const QString& text)
{
    static const QRegularExpression heading(uR"(^( {0,3})(#{1,6}(?:[ \t]|$)))"_s);
    static const QRegularExpression quoteOrFence(uR"(^( {0,3})(>|`{3,}|~{3,}))"_s);
    static const QRegularExpression bullet(uR"(^( {0,3})([-*+](?:[ \t]|$)))"_s);
    static const QRegularExpression rule(uR"(^( {0,3})((?:[-*_=][ \t]*)+)$)"_s);
    static const QRegularExpression ordered(uR"(^( {0,3}\d{1,9})([.)](?:[ \t]|$)))"_s);
    // Longer than any marker but a divider, with the spaces before it and the one after it (nine
    // digits may take two code units each).
    constexpr qsizetype markerLength = 32;
    // A divider is a whole line of its characters.
    const auto mayBeRule = [](const QString& line) {
        return std::ranges::all_of(line, [](QChar c) { return QStringView(u" \t-*_=").contains(c); });
    };
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        for (const QRegularExpression* marker : {&heading, &quoteOrFence, &bullet, &rule, &ordered}) {
            if (marker == &rule && !mayBeRule(line))
                continue;
            const QRegularExpressionMatch match = marker->match(marker == &rule ? line : linePart(line, markerLength));
            if (match.hasMatch()) {
                line.insert(match.capturedEnd(1), u'\\');
                break;
            }
        }
    }
    return lines.join(u'\n');
}

} // namespace

QList<JobMarkdownSpan> JobMarkdown::inlineSpans(const QString& text)
{
    const QList<JobMarkdownSpan> plain{JobMarkdownSpan{text}};
    if (text.isEmpty())
        return {};
    // A definition of a link reference would vanish from the text.
    static const QRegularExpression definition(uR"(^ {0,3}\[(?:[^\]\\]|\\.)+\]:)"_s);
    if (definition.match(linePart(text, definitionEnd(text))).hasMatch())
        return plain;

    InlineReader reader;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = &InlineReader::enterBlock;
    parser.leave_block = &InlineReader::leaveBlock;
    parser.enter_span = &InlineReader::enterSpan;
    parser.leave_span = &InlineReader::leaveSpan;
    parser.text = &InlineReader::text;
    const QByteArray utf8 = escapedBlockMarkers(text).toUtf8();
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &reader) != 0 || reader.rejected)
        return plain;
    // Nothing read from text that is not blank: it was all block syntax.
    if (reader.spans.isEmpty() && !trimmedLine(text).isEmpty())
        return plain;
    return reader.spans;
}

std::optional<QString> JobMarkdown::localPath(const QUrl& url)
{
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    if (url.scheme().compare(u"file"_s, Qt::CaseInsensitive) == 0) {
        if (!url.host().isEmpty() && url.host() != u"localhost"_s)
            return std::nullopt;
    } else if (!url.scheme().isEmpty() || !url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    return path;
}

bool JobMarkdown::isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty() && url.userName().isEmpty()
           && url.password().isEmpty();
}

} // namespace lnh
