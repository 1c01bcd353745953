#include "viewblocks/panels/JobMarkdownView.h"

#include "viewblocks/panels/MarkdownText.h"
#include "viewblocks/panels/StreamedText.h"

#include "support/ScriptedBrowser.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class JobMarkdownViewTest : public ::testing::Test {
protected:
    JobMarkdownViewTest()
    {
        view.setPreview([this](const ResultAttachment& file) { previewed << file; });
        view.setWebOpener([this](const QUrl& url) { browsed << url; });
    }

    QTextBrowser* text(qsizetype row) const
    {
        QWidget* shown = view.blockRow(row);
        return shown ? shown->findChild<QTextBrowser*>() : nullptr;
    }
    QString plain(qsizetype row) const { return text(row) ? text(row)->toPlainText() : QString(); }
    // The character format at `position` of a row's text.
    QTextCharFormat format(qsizetype row, int position) const
    {
        QTextCursor cursor(text(row)->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (qsizetype i = 0; i < view.blocks().size(); ++i)
            names << view.blockRow(i)->objectName();
        return names;
    }

    JobMarkdownView view;
    QList<ResultAttachment> previewed;
    QList<QUrl> browsed;
};

TEST_F(JobMarkdownViewTest, EachBlockHasItsRowInTextOrder)
{
    view.setText(u"# Title\n### Small\nIntro **bold**\n- item\n7. seventh\n> said\n```sh\nls **x**\n```\n"
                 "[report](/tmp/report.pdf)\n---"_s);
    EXPECT_EQ(rowNames(), (QStringList{u"markdownHeading"_s, u"markdownHeading"_s, u"markdownParagraph"_s,
                                       u"markdownListItem"_s, u"markdownListItem"_s, u"markdownQuote"_s,
                                       u"markdownCode"_s, u"markdownFile"_s, u"markdownDivider"_s}));

    // Headings: semibold, 17 for levels 1 and 2, 14 below.
    EXPECT_EQ(plain(0), u"Title"_s);
    EXPECT_EQ(text(0)->font().pointSizeF(), OfficeFonts::pointSize(17));
    EXPECT_EQ(text(0)->font().weight(), QFont::DemiBold);
    EXPECT_EQ(text(1)->font().pointSizeF(), OfficeFonts::pointSize(14));
    EXPECT_EQ(text(2)->font().pointSizeF(), OfficeFonts::pointSize(13.5));

    // Inline markup is rendered; the markers are gone.
    EXPECT_EQ(plain(2), u"Intro bold"_s);
    EXPECT_EQ(format(2, 6).fontWeight(), QFont::Bold);
    EXPECT_NE(format(2, 0).fontWeight(), QFont::Bold);

    // List markers in the muted colour beside the text.
    const auto marker = [&](qsizetype row) { return view.blockRow(row)->findChild<QLabel*>(u"listMarker"_s); };
    EXPECT_EQ(marker(3)->text(), u"•"_s);
    EXPECT_EQ(marker(4)->text(), u"7."_s);
    EXPECT_EQ(marker(3)->palette().color(QPalette::WindowText), OfficeColors::muted());
    EXPECT_EQ(plain(4), u"seventh"_s);

    // A quote in the muted colour.
    EXPECT_EQ(plain(5), u"said"_s);
    EXPECT_EQ(text(5)->palette().color(QPalette::Text), OfficeColors::muted());

    // Code as written, in a fixed-pitch font, never wrapped, under its language.
    QWidget* code = view.blockRow(6);
    EXPECT_EQ(code->findChild<QLabel*>(u"codeLanguage"_s)->text(), u"sh"_s);
    auto* codeText = code->findChild<QTextBrowser*>(u"codeText"_s);
    EXPECT_EQ(codeText->toPlainText(), u"ls **x**"_s);
    EXPECT_EQ(codeText->lineWrapMode(), QTextEdit::NoWrap);
    const QFontMetricsF codeMetrics(codeText->font());
    EXPECT_EQ(codeMetrics.horizontalAdvance(u"iiii"_s), codeMetrics.horizontalAdvance(u"WWWW"_s))
        << "a fixed-pitch font";

    // The file row names the file and its path.
    QWidget* file = view.blockRow(7);
    EXPECT_EQ(file->findChild<QLabel*>(u"fileTitle"_s)->text(), u"report"_s);
    EXPECT_EQ(file->findChild<QLabel*>(u"filePath"_s)->text(), u"/tmp/report.pdf"_s);
    EXPECT_EQ(file->findChild<QLabel*>(u"filePath"_s)->toolTip(), u"<p style='white-space:pre'>/tmp/report.pdf</p>"_s);
    auto* preview = file->findChild<OfficeQuietButton*>(u"preview"_s);
    EXPECT_EQ(preview->text(), u"Preview"_s);
    EXPECT_EQ(preview->symbol(), u"eye"_s);
}

TEST_F(JobMarkdownViewTest, ACodeBlockWithoutLanguageShowsNoLabel)
{
    view.setText(u"```\nx\n```"_s);
    EXPECT_FALSE(view.blockRow(0)->findChild<QLabel*>(u"codeLanguage"_s)->isVisibleTo(&view));
}

TEST_F(JobMarkdownViewTest, LineStartsThatLookLikeBlocksStayTextAndTheirMarkupCounts)
{
    view.setText(u"1) **first**\n\n> > nested *quote*\n\n[ref]: /tmp/x **kept**"_s);
    EXPECT_EQ(plain(0), u"1) first"_s);
    EXPECT_EQ(format(0, 5).fontWeight(), QFont::Bold);
    EXPECT_EQ(plain(1), u"> nested quote"_s);
    EXPECT_TRUE(format(1, 11).fontItalic());
    // A link definition would vanish from the text: that text is shown unchanged.
    EXPECT_EQ(plain(2), u"[ref]: /tmp/x **kept**"_s);
}

TEST_F(JobMarkdownViewTest, LinksAreMarkedInTheAccent)
{
    view.setText(u"Open [the plan](/tmp/plan.md)."_s);
    const QTextCharFormat link = format(0, 6);
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), u"/tmp/plan.md"_s);
    EXPECT_EQ(link.foreground().color(), OfficeColors::mint());
    EXPECT_FALSE(format(0, 1).isAnchor());
    EXPECT_FALSE(text(0)->openLinks());
    EXPECT_FALSE(text(0)->openExternalLinks());
}

TEST_F(JobMarkdownViewTest, LinksOpenAPreviewOrTheBrowserOrNothing)
{
    const struct {
        QString href;
        std::optional<QString> preview;
        bool browse;
    } cases[] = {
        {u"/Users/dana/plan.md"_s, u"/Users/dana/plan.md"_s, false},
        {u"file:///Users/dana/My%20plan.md"_s, u"/Users/dana/My plan.md"_s, false},
        {u"file://localhost/tmp/a"_s, u"/tmp/a"_s, false},
        {u"https://example.com/docs"_s, std::nullopt, true},
        {u"HTTP://example.com"_s, std::nullopt, true},
        {u"https://user:secret@example.com"_s, std::nullopt, false},
        {u"https://user@example.com"_s, std::nullopt, false},
        {u"file://server/share/a"_s, std::nullopt, false},
        {u"mailto:dana@example.com"_s, std::nullopt, false},
        {u"ftp://example.com/a"_s, std::nullopt, false},
        {u"javascript:alert(1)"_s, std::nullopt, false},
        {u"docs/relative.md"_s, std::nullopt, false},
    };
    view.setText(u"See [this](/tmp/a)."_s);
    for (const auto& c : cases) {
        previewed.clear();
        browsed.clear();
        // As the answer's text reports a click on a link with that target.
        Q_EMIT text(0)->anchorClicked(QUrl(c.href));
        if (c.preview) {
            ASSERT_EQ(previewed.size(), 1) << c.href.toStdString();
            EXPECT_EQ(previewed[0].location, *c.preview);
            EXPECT_TRUE(previewed[0].title.isEmpty());
            EXPECT_FALSE(previewed[0].id.isNull());
        } else {
            EXPECT_TRUE(previewed.isEmpty()) << c.href.toStdString();
        }
        EXPECT_EQ(browsed, c.browse ? QList<QUrl>{QUrl(c.href)} : QList<QUrl>{}) << c.href.toStdString();
    }
}

// Unless a view opens web links itself, the answer hands them to the browser, and one that no
// browser took is named to the owner.
TEST(JobMarkdownViewBrowserTest, AWebLinkThatNoBrowserTookIsNamedToTheOwner)
{
    const test::ScriptedBrowser browser(test::ScriptedBrowser::notOpened());
    JobMarkdownView view;
    view.setText(u"See [the site](https://example.com/a)."_s);
    view.openLink(QUrl(u"https://example.com/a"_s));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (box = view.findChild<QMessageBox*>(u"linkNotOpened"_s)); }));
    EXPECT_EQ(box->informativeText(), u"Its address is https://example.com/a."_s);
    EXPECT_EQ(browser.links, QList<QUrl>{QUrl(u"https://example.com/a"_s)});
}

TEST_F(JobMarkdownViewTest, ClickingALinkInTheTextRoutesItWithoutFollowingIt)
{
    view.setText(u"[Open the site](https://example.com/a) then read on."_s);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTextBrowser* browser = text(0);
    QTextCursor cursor(browser->document());
    cursor.setPosition(3);
    const QPoint onLink = browser->cursorRect(cursor).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(browsed, QList<QUrl>{QUrl(u"https://example.com/a"_s)});
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_EQ(browser->toPlainText(), u"Open the site then read on."_s) << "the browser stays on the answer";
}

TEST_F(JobMarkdownViewTest, TheFileRowPreviewsWithItsTitleAndAFreshIdentifier)
{
    view.setText(u"[/Users/dana/report.pdf](/Users/dana/report.pdf)"_s);
    auto* preview = view.blockRow(0)->findChild<QAbstractButton*>(u"preview"_s);
    preview->click();
    preview->click();
    ASSERT_EQ(previewed.size(), 2);
    EXPECT_EQ(previewed[0].title, u"report.pdf"_s);
    EXPECT_EQ(previewed[0].location, u"/Users/dana/report.pdf"_s);
    EXPECT_NE(previewed[0].id, previewed[1].id);
    EXPECT_TRUE(browsed.isEmpty());
}

TEST_F(JobMarkdownViewTest, AStreamingAnswerRedrawsOnlyTheBlocksThatChanged)
{
    view.setText(u"# Plan\n\nFirst"_s);
    QWidget* heading = view.blockRow(0);
    QWidget* paragraph = view.blockRow(1);
    const int headingRevision = text(0)->document()->revision();

    // More words in the last paragraph: the same rows, the heading untouched.
    view.setText(u"# Plan\n\nFirst steps"_s);
    EXPECT_EQ(view.blockRow(0), heading);
    EXPECT_EQ(view.blockRow(1), paragraph);
    EXPECT_EQ(text(0)->document()->revision(), headingRevision);
    EXPECT_EQ(plain(1), u"First steps"_s);

    // The same text again changes nothing.
    const int paragraphRevision = text(1)->document()->revision();
    view.setText(u"# Plan\n\nFirst steps"_s);
    EXPECT_EQ(text(1)->document()->revision(), paragraphRevision);

    // A new block is added below; a block of another kind replaces its row.
    view.setText(u"# Plan\n\nFirst steps\n- one"_s);
    EXPECT_EQ(view.blockRow(1), paragraph);
    EXPECT_EQ(view.blockRow(2)->objectName(), u"markdownListItem"_s);
    view.setText(u"# Plan\n\n- First steps"_s);
    EXPECT_EQ(view.blockRow(0), heading);
    EXPECT_EQ(view.blockRow(1)->objectName(), u"markdownListItem"_s);
    EXPECT_EQ(view.blockRow(2), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChildren<QTextBrowser*>().size(), 2) << "replaced rows are gone";

    view.setText(QString());
    EXPECT_TRUE(view.blocks().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.findChildren<QTextBrowser*>().isEmpty());
}

// While an answer streams, its last paragraph is drawn by the streamed text; every other block,
// a paragraph that another block followed, and the whole answer once it is complete are shown by
// the ordinary text, which can be selected and has links to click.
TEST_F(JobMarkdownViewTest, OnlyTheLastParagraphOfAStreamingAnswerIsDrawnAsItStreams)
{
    view.resize(400, 300);
    view.show();
    // Rows added to a view on screen show from the event loop.
    const auto streamed = [this](qsizetype row) {
        QCoreApplication::sendPostedEvents();
        // One that went may wait for the event loop to be deleted.
        for (StreamedText* shown : view.blockRow(row)->findChildren<StreamedText*>())
            if (shown->isVisible())
                return shown;
        return static_cast<StreamedText*>(nullptr);
    };
    const auto ordinary = [this](qsizetype row) {
        QCoreApplication::sendPostedEvents();
        return text(row) && text(row)->isVisible();
    };

    view.setText(u"# Plan\n\nFirst"_s, true);
    EXPECT_TRUE(ordinary(0));
    ASSERT_NE(streamed(1), nullptr);
    EXPECT_FALSE(ordinary(1));
    QWidget* paragraph = view.blockRow(1);
    StreamedText* streaming = streamed(1);
    view.setText(u"# Plan\n\nFirst **steps**"_s, true);
    EXPECT_EQ(view.blockRow(1), paragraph);
    EXPECT_EQ(streamed(1), streaming);
    EXPECT_EQ(streaming->text(), u"First steps"_s);

    // A new paragraph streams; the one before is complete.
    view.setText(u"# Plan\n\nFirst **steps**\n\nThen"_s, true);
    EXPECT_EQ(streamed(1), nullptr);
    EXPECT_TRUE(ordinary(1));
    EXPECT_EQ(plain(1), u"First steps"_s);
    EXPECT_EQ(format(1, 7).fontWeight(), QFont::Bold);
    ASSERT_NE(streamed(2), nullptr);

    // A last block other than a paragraph is shown as usual.
    view.setText(u"# Plan\n\nFirst **steps**\n\nThen\n- one"_s, true);
    EXPECT_EQ(streamed(2), nullptr);
    EXPECT_TRUE(ordinary(3));

    // The end of the stream, with no new text, shows the last paragraph as usual too.
    view.setText(u"# Plan\n\nDone [here](/tmp/a.md)"_s, true);
    ASSERT_NE(streamed(1), nullptr);
    view.setText(u"# Plan\n\nDone [here](/tmp/a.md)"_s, false);
    EXPECT_EQ(streamed(1), nullptr);
    EXPECT_TRUE(ordinary(1));
    EXPECT_EQ(plain(1), u"Done here"_s);
    Q_EMIT text(1)->anchorClicked(QUrl(u"/tmp/a.md"_s));
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed[0].location, u"/tmp/a.md"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.findChildren<StreamedText*>().isEmpty());
}

TEST_F(JobMarkdownViewTest, TextWrapsAndGrowsButCodeScrollsSideways)
{
    const QString words = u"word "_s.repeated(60);
    view.setText(words);
    ASSERT_TRUE(view.hasHeightForWidth());
    EXPECT_GT(view.heightForWidth(200), view.heightForWidth(800));
    EXPECT_LE(view.minimumSizeHint().width(), 40) << "a long answer never widens the page";

    JobMarkdownView code;
    code.setText(u"```\n"_s + u"x"_s.repeated(400) + u"\n```"_s);
    EXPECT_LE(code.minimumSizeHint().width(), 80);
}

// A row that holds an answer is measured before it is first shown, with no event loop between:
// what the answer's new text asks for reaches the row's layout at once, not only once the row is
// on screen. Measured with an empty answer, the row's layout went on counting it empty, and a long
// answer was laid out at a few pixels' width, hundreds of lines, on the way.
TEST(JobMarkdownViewSizeTest, ANewAnswerReachesTheLayoutThatHoldsIt)
{
    QWidget row;
    auto* column = new QVBoxLayout(&row);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(u"Ada"_s, &row));
    auto* answer = new JobMarkdownView(&row);
    column->addWidget(answer);
    const QSize before = row.sizeHint();

    answer->setText(u"A long answer that wraps, with **bold** and `code` in it. "_s.repeated(20));
    EXPECT_GT(row.sizeHint().width(), before.width());
    EXPECT_EQ(row.sizeHint().width(), answer->sizeHint().width());
    EXPECT_GE(row.heightForWidth(400), answer->heightForWidth(400));
}

// An answer that always takes its column's whole width, as a conversation's does, skips only the
// measuring for a size hint: at every width it is as tall as any other answer, its blocks stand
// where they would, and each text is laid out at the width it is shown at.
TEST(JobMarkdownViewSizeTest, AnAnswerThatFillsItsColumnMeasuresAsAnyOther)
{
    const QString answer = u"## Changes\n\nI changed **src/flow.ts** and `tests/flow.test.ts`; all 42 tests pass. "_s.repeated(6)
                           + u"\n\n1. One\n2. A longer item that wraps at narrow widths, with *emphasis* in it.\n\n"_s
                           + u"> A quote that goes on for a while, "_s.repeated(4) + u"\n\nShort."_s;
    for (const bool streaming : {false, true}) {
        JobMarkdownView plain;
        JobMarkdownView filling;
        filling.setFillsWidth(true);
        plain.setText(answer, streaming);
        filling.setText(answer, streaming);
        ASSERT_EQ(filling.blocks().size(), plain.blocks().size());
        for (const int width : {220, 380, 700}) {
            const std::string label = (streaming ? "streaming at " : "at ") + std::to_string(width);
            ASSERT_EQ(filling.heightForWidth(width), plain.heightForWidth(width)) << label;
            plain.resize(width, plain.heightForWidth(width));
            filling.resize(width, filling.heightForWidth(width));
            plain.show();
            filling.show();
            QCoreApplication::processEvents();
            const auto parts = filling.findChildren<QWidget*>();
            const auto plainParts = plain.findChildren<QWidget*>();
            ASSERT_EQ(parts.size(), plainParts.size()) << label;
            for (qsizetype i = 0; i < parts.size(); ++i)
                EXPECT_EQ(parts[i]->geometry(), plainParts[i]->geometry())
                    << label << " " << parts[i]->metaObject()->className();
            for (auto* text : filling.findChildren<InlineMarkdownText*>()) {
                if (text->isVisible()) {
                    EXPECT_EQ(text->document()->textWidth(), text->viewport()->width()) << label;
                }
            }
        }
    }
}

// A paragraph given new text (an answer streaming in, or one edited) measures as the same
// paragraph shown afresh: nothing measured of the text before is kept.
TEST(InlineMarkdownTextTest, AParagraphGivenNewTextMeasuresAsOneShownAfresh)
{
    const QString answer = u"I changed **src/flow.ts** and `tests/flow.test.ts`; all 42 tests pass. "_s.repeated(12);
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {u"First"_s, u"First steps and more"_s},
        {u"Intro **bold**"_s, u"Intro **bold** and *more* [a link](/tmp/a)"_s},
        {u"Open **bo"_s, u"Open **bold** now"_s},
        {u"Keep this"_s, u"Kept that"_s},
        {u"One line"_s, u"One line\nand a second"_s},
        {answer, answer + u"And **one more** sentence."_s},
        {u"Words"_s, QString()},
    };
    for (const auto& [before, after] : cases) {
        InlineMarkdownText grown;
        grown.resize(300, 40);
        grown.setSpans(JobMarkdown::inlineSpans(before));
        grown.show();
        grown.heightForWidth(300);
        grown.sizeHint();
        grown.setSpans(JobMarkdown::inlineSpans(after));
        InlineMarkdownText fresh;
        fresh.resize(300, 40);
        fresh.setSpans(JobMarkdown::inlineSpans(after));
        const std::string label = QString(before + u" -> "_s + after).toStdString();
        EXPECT_EQ(grown.toPlainText(), fresh.toPlainText()) << label;
        EXPECT_EQ(grown.document()->toHtml(), fresh.document()->toHtml()) << label;
        EXPECT_EQ(grown.sizeHint(), fresh.sizeHint()) << label;
        for (const int width : {120, 300, 700})
            EXPECT_EQ(grown.heightForWidth(width), fresh.heightForWidth(width)) << label << " at " << width;
    }
}

// Heights are remembered by width and read from the text on screen at its own width: a width
// asked about before, a new text and a new width each give the height laid out then; the hint is
// as wide as the text up to its cap, and as tall as the text at that width.
TEST(InlineMarkdownTextTest, MeasuresFollowTheWidthAndTheText)
{
    const auto laidOut = [](const InlineMarkdownText& text, qreal width) {
        std::unique_ptr<QTextDocument> copy(text.document()->clone());
        copy->setTextWidth(width);
        return copy;
    };
    const struct {
        QString markdown;
        int widths[3];
    } cases[] = {
        {u"Short"_s, {240, 90, 240}},
        {u"A **longer** answer that wraps at most widths, with `code` and *emphasis* in it. "_s.repeated(6), {240, 500, 240}},
        {u"Two\nlines"_s, {240, 30, 600}},
    };
    // Shown, and not yet shown (as a row measured before it comes into view).
    for (const bool shown : {true, false}) {
        InlineMarkdownText text;
        text.resize(240, 40);
        if (shown)
            text.show();
        for (const auto& [markdown, widths] : cases) {
            const std::string label = markdown.toStdString() + (shown ? " shown" : " hidden");
            text.setSpans(JobMarkdown::inlineSpans(markdown));
            for (const int width : widths) {
                text.resize(width, 40);
                EXPECT_EQ(text.heightForWidth(width), int(std::ceil(laidOut(text, width)->size().height())))
                    << label << " at " << width;
                EXPECT_EQ(text.heightForWidth(150), int(std::ceil(laidOut(text, 150)->size().height()))) << label;
            }
            const int ideal = int(std::ceil(laidOut(text, -1)->idealWidth()));
            const int hinted = std::min(MarkdownBrowser::hintWidth, ideal);
            EXPECT_EQ(text.sizeHint(), QSize(hinted, int(std::ceil(laidOut(text, hinted)->size().height()))))
                << label;
        }
    }
}

// A text measured before it is shown shows laid out at the width it is shown at: the width it was
// measured for last, another one, or the one it had when it was hidden.
TEST(InlineMarkdownTextTest, TextMeasuredWhileHiddenShowsAtItsOwnWidth)
{
    const QString answer = u"I changed **src/flow.ts** and `tests/flow.test.ts`; all 42 tests pass. "_s.repeated(8);
    const auto expectLaidOutAtItsWidth = [](const InlineMarkdownText& text, const std::string& label) {
        EXPECT_EQ(text.document()->textWidth(), text.viewport()->width()) << label;
        std::unique_ptr<QTextDocument> copy(text.document()->clone());
        copy->setTextWidth(text.viewport()->width());
        EXPECT_EQ(text.document()->size(), copy->size()) << label;
    };
    for (const int shownAt : {420, 300}) {
        QWidget window;
        window.resize(600, 400);
        auto* text = new InlineMarkdownText(&window);
        text->setSpans(JobMarkdown::inlineSpans(answer));
        text->sizeHint();
        text->heightForWidth(420);
        text->setGeometry(0, 0, shownAt, text->heightForWidth(shownAt == 420 ? 420 : 380));
        window.show();
        expectLaidOutAtItsWidth(*text, "shown at " + std::to_string(shownAt));
    }

    QWidget window;
    window.resize(600, 400);
    auto* text = new InlineMarkdownText(&window);
    text->setSpans(JobMarkdown::inlineSpans(answer));
    text->setGeometry(0, 0, 360, 200);
    window.show();
    window.hide();
    text->sizeHint();
    text->heightForWidth(150);
    window.show();
    expectLaidOutAtItsWidth(*text, "shown again unresized");
}

} // namespace
} // namespace lnh
