#include "viewblocks/panels/StreamedText.h"

#include "viewblocks/panels/MarkdownText.h"

#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Lines = QList<StreamedText::Line>;

const QString sentence =
    u"I changed **src/flow.ts** and `tests/flow.test.ts`; all 42 tests pass, and *nothing* else moved. "_s;
// Words written right to left.
const QString hebrew = u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d6\u05d4 \u05de\u05e9\u05e4\u05d8 "_s;

// The font answers are shown in.
QFont answerFont()
{
    return OfficeFonts::system(13.5);
}

// The ordinary inline text of the same markdown, and where its lines are at `width`.
struct Ordinary {
    explicit Ordinary(const QString& markdown)
    {
        text.setFont(answerFont());
        text.setSpans(JobMarkdown::inlineSpans(markdown));
    }
    Lines lines(int width) const
    {
        std::unique_ptr<QTextDocument> copy(text.document()->clone());
        copy->setTextWidth(width);
        Lines lines;
        for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const qreal top = copy->documentLayout()->blockBoundingRect(block).y();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                lines.append({block.position() + line.textStart(), line.textLength(), top + line.y()});
            }
        }
        return lines;
    }
    InlineMarkdownText text;
};

void show(StreamedText& streamed, const QString& markdown)
{
    streamed.setSpans(JobMarkdown::inlineSpans(markdown));
}

// The streamed text breaks its lines where the ordinary text does, places them as high and is as
// tall, whatever the width: the row does not jump when the finished answer takes its place.
TEST(StreamedTextTest, LinesAndHeightAreTheOrdinaryTextsAtEachWidth)
{
    const struct {
        const char* name;
        QString markdown;
    } cases[] = {
        {"short", u"Done."_s},
        {"wrapping", sentence + sentence},
        {"long paragraph", sentence.repeated(120)},
        {"line breaks",
         u"First line\nsecond **line** that is long enough to wrap at the narrow width\n\nafter a gap"_s},
        {"a word longer than a line", u"See "_s + u"averyveryverylongword"_s.repeated(12) + u" here."_s},
        {"links and code", u"Read [the notes](/tmp/notes.md) and run `make check` before ~~merging~~ shipping."_s},
    };
    for (const auto& [name, markdown] : cases) {
        StreamedText streamed;
        streamed.setFont(answerFont());
        show(streamed, markdown);
        const Ordinary ordinary(markdown);
        EXPECT_EQ(streamed.text(), ordinary.text.toPlainText()) << name;
        for (const int width : {180, MarkdownBrowser::hintWidth}) {
            EXPECT_EQ(streamed.lines(width), ordinary.lines(width)) << name << " at " << width;
            EXPECT_EQ(streamed.heightForWidth(width), ordinary.text.heightForWidth(width)) << name << " at " << width;
        }
        EXPECT_EQ(streamed.sizeHint(), ordinary.text.sizeHint()) << name;
    }
}

// Drawn, the streamed text is the ordinary text pixel for pixel: font, colours, wrapping, spacing,
// markup and direction, whether it was shown whole or grew by pieces laid out on the way.
TEST(StreamedTextTest, DrawsAsTheOrdinaryText)
{
    const QColor surface(30, 30, 30);
    const auto drawn = [&surface](QWidget& text, int width) {
        text.resize(width, text.heightForWidth(width));
        QImage image(text.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(surface);
        text.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const int widths[] = {200, 420};
    const struct {
        const char* name;
        QString markdown;
    } cases[] = {
        {"a paragraph", sentence.repeated(5)},
        {"links, code and a second line",
         u"Read [the notes](/tmp/notes.md), run `make check`, then ~~merge~~ **ship**.\nA second line."_s},
        {"right to left", hebrew.repeated(8)},
        // The last line has no letter with a direction until its end.
        {"a direction taken late", sentence + u"\n"_s + u"42, 17; "_s.repeated(12) + hebrew},
    };
    for (const auto& [name, markdown] : cases) {
        Ordinary ordinary(markdown);
        StreamedText whole;
        whole.setFont(answerFont());
        show(whole, markdown);
        // Grown by pieces, each laid out at both widths before the next comes.
        StreamedText grown;
        grown.setFont(answerFont());
        for (qsizetype end = 7; end < markdown.size(); end += 7) {
            show(grown, markdown.first(end));
            for (const int width : widths)
                grown.lines(width);
        }
        show(grown, markdown);
        for (const int width : widths) {
            const QImage expected = drawn(ordinary.text, width);
            QImage blank(expected.size(), expected.format());
            blank.fill(surface);
            EXPECT_FALSE(expected == blank) << name << ": the text is drawn";
            EXPECT_TRUE(drawn(whole, width) == expected) << name << " shown whole at " << width;
            EXPECT_TRUE(drawn(grown, width) == expected) << name << " grown by pieces at " << width;
        }
    }
}

// Pieces added at the end lay out the last line and the new text only; the lines before stay as
// they were, and the whole is what laying the text out afresh gives: whether a piece ends a word,
// goes on with one longer than a line, or writes right to left.
TEST(StreamedTextTest, AnAddedPieceLaysOutOnlyTheLastLineOnwards)
{
    constexpr int width = 300;
    const struct {
        const char* name;
        QString start;
        QStringList pieces;
    } cases[] = {
        {"words, markup and a line break", sentence.repeated(40),
         {u"And one"_s, u" more"_s, u" **bold** claim"_s, u" that wraps onto the next line, and then some"_s,
          u"\nA new line"_s, u" after the break."_s}},
        {"a word longer than a line", sentence.repeated(10),
         {u" See averyvery"_s, u"verylongword"_s.repeated(4), u"verylongword"_s.repeated(4), u"end"_s, u" and on."_s}},
        {"right to left", hebrew.repeated(30), {u"\u05e2\u05d5\u05d3"_s, u" "_s + hebrew, hebrew.repeated(3)}},
    };
    for (const auto& [name, start, pieces] : cases) {
        QString markdown = start;
        StreamedText streamed;
        streamed.setFont(answerFont());
        show(streamed, markdown);
        EXPECT_EQ(streamed.laidOutLast(width), streamed.text().size()) << name << ": the first text is laid out whole";
        for (const QString& piece : pieces) {
            const Lines before = streamed.lines(width);
            markdown += piece;
            show(streamed, markdown);
            const Lines after = streamed.lines(width);
            ASSERT_GE(after.size(), before.size()) << name;
            EXPECT_EQ(after.first(before.size() - 1), before.first(before.size() - 1)) << name;
            // The last line and the piece, never the text before.
            EXPECT_EQ(streamed.laidOutLast(width), streamed.text().size() - before.last().start) << name;
            EXPECT_LT(streamed.laidOutLast(width), 400) << name;

            StreamedText fresh;
            fresh.setFont(answerFont());
            show(fresh, markdown);
            EXPECT_EQ(after, fresh.lines(width)) << name;
            EXPECT_EQ(after, Ordinary(markdown).lines(width)) << name;
            EXPECT_EQ(streamed.heightForWidth(width), Ordinary(markdown).text.heightForWidth(width)) << name;
        }
    }
}

// Notes what of a widget is drawn again.
class Repaints : public QObject {
public:
    explicit Repaints(QWidget* watched) { watched->installEventFilter(this); }
    QRegion drawn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            drawn += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

// A piece that fits on the last line draws that line again and nothing above it; when the last
// line of text takes its direction only with the piece, all of that line of text moves and is drawn.
TEST(StreamedTextTest, AnAddedPieceDrawsFromTheLastLineOn)
{
    constexpr int width = 300;
    const struct {
        const char* name;
        QString start;
        QString piece;
        bool fromLastLine;
    } cases[] = {
        {"words", sentence.repeated(6) + u"\nAnd"_s, u" so"_s, true},
        {"a direction taken late", sentence + u"\n"_s + u"42, 17; "_s.repeated(12), hebrew.first(2), false},
    };
    for (const auto& [name, start, piece, fromLastLine] : cases) {
        StreamedText streamed;
        streamed.setFont(answerFont());
        show(streamed, start);
        streamed.resize(width, streamed.heightForWidth(width));
        streamed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&streamed)) << name;
        QCoreApplication::processEvents();
        const Lines before = streamed.lines(width);
        Repaints repaints(&streamed);
        show(streamed, start + piece);
        ASSERT_EQ(streamed.lines(width).size(), before.size()) << name << ": the piece fits on the last line";
        QCoreApplication::processEvents();
        ASSERT_FALSE(repaints.drawn.isEmpty()) << name;
        const int top = repaints.drawn.boundingRect().top();
        if (fromLastLine)
            EXPECT_EQ(top, int(before.last().y)) << name;
        else
            EXPECT_EQ(top, 0) << name;
    }
}

// A change other than an addition at the end (earlier text or its markup changed, text taken
// away, new font) lays the whole text out again.
TEST(StreamedTextTest, AnyOtherChangeLaysOutAfresh)
{
    constexpr int width = 240;
    const QString start = sentence.repeated(6);
    const struct {
        const char* name;
        QString before;
        QString after;
    } cases[] = {
        {"earlier text changed", start, u"Nothing changed. "_s + start.mid(17)},
        {"markup closed later", start + u"Open **bo"_s, start + u"Open **bold** now"_s},
        {"text taken away", start, start.left(start.size() / 2)},
    };
    for (const auto& [name, before, after] : cases) {
        StreamedText streamed;
        streamed.setFont(answerFont());
        show(streamed, before);
        streamed.lines(width);
        show(streamed, after);
        EXPECT_EQ(streamed.laidOutLast(width), streamed.text().size()) << name;
        EXPECT_EQ(streamed.lines(width), Ordinary(after).lines(width)) << name;
    }

    StreamedText streamed;
    streamed.setFont(answerFont());
    show(streamed, start);
    const int height = streamed.heightForWidth(width);
    streamed.setFont(OfficeFonts::system(20));
    EXPECT_EQ(streamed.laidOutLast(width), streamed.text().size());
    EXPECT_GT(streamed.heightForWidth(width), height);
}

} // namespace
} // namespace lnh
