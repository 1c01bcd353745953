// Drawing a PDF page gives up when the preview is closed or the time allowed runs out, also in the
// middle of a page that would take hours; a page that draws a picture too large to draw in that
// time is not begun.

#include "viewblocks/preview/PdfDocument.h"

#include "PreviewFiles.h"

#include <gtest/gtest.h>

namespace lnh {
namespace {

TEST(PdfDocument, AnEndlessPageStopsWhenCancelledOrPastItsDeadline)
{
    const std::shared_ptr<PdfDocument> document = PdfDocument::open(test::endlessPdf());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->pageCount(), 1);

    struct Case {
        const char* name;
        bool cancels; // otherwise the deadline passes
    };
    for (const Case& c : {Case{"cancelled", true}, Case{"past its deadline", false}}) {
        SCOPED_TRACE(c.name);
        // The deadline is asked when the drawing starts and then while it goes on; on the third
        // question the owner closes the preview or the time is up.
        PdfRenderStop stop;
        int asked = 0;
        stop.expired = [&] {
            if (++asked < 3)
                return false;
            if (c.cancels)
                stop.cancelled->store(true);
            return !c.cancels;
        };
        const PdfDocument::Page page = document->renderPage(0, stop);
        EXPECT_TRUE(page.stopped);
        EXPECT_TRUE(page.image.isNull()); // a part of the page is no picture of it
        EXPECT_GE(asked, 3);
    }

    // A preview already closed draws nothing.
    PdfRenderStop closed;
    closed.cancelled->store(true);
    EXPECT_TRUE(document->renderPage(0, closed).stopped);
}

TEST(PdfDocument, AnOpeningGivenUpGivesNoDocument)
{
    // A file that takes the look for pictures too large a while: a long line of trailer words
    // after its end, and its end again after them, where the renderer looks for it.
    const QByteArray pdf = test::pagesPdf({{{}, "0 0 10 10 re f"}}, {});
    const QByteArray file =
        pdf + QByteArray("trailer %").repeated(100'000) + '\n' + pdf.sliced(pdf.lastIndexOf("startxref"));
    struct Case {
        const char* name;
        int yesAt; // the question the stop first says yes to; none for 0
        bool opens;
    };
    for (const Case& c : {Case{"never stopped", 0, true}, Case{"stopped before it begins", 1, false},
                          Case{"stopped while the file is looked through", 3, false}}) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const std::shared_ptr<PdfDocument> document =
            PdfDocument::open(file, [&] { return ++asked == c.yesAt || (c.yesAt > 0 && asked > c.yesAt); });
        EXPECT_EQ(document != nullptr, c.opens);
        if (c.opens) {
            EXPECT_EQ(document->pageCount(), 1);
            EXPECT_FALSE(document->renderPage(0).stopped);
        }
        if (c.yesAt > 0) {
            EXPECT_EQ(asked, c.yesAt);
        }
    }
}

TEST(PdfDocument, APageThatDrawsAPictureTooLargeIsNotDrawn)
{
    // Drawn in full, each of these pictures would hold the drawing for many seconds without one
    // question whether to stop. A page draws what the case says; the objects after a single page's
    // are numbered from 5, the huge picture first.
    const QByteArray huge = test::pdfImage(45'000, 45'000);
    const QByteArray place = "q 600 0 0 700 0 0 cm /Im Do Q";
    const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    struct Case {
        const char* name;
        QList<test::PdfPage> pages;
        QList<QByteArray> objects;
        bool packed = false;
        QList<bool> refused; // per page
    };
    const Case cases[] = {
        {"a picture placed", {{"/XObject << /Im 5 0 R >>", place}}, {huge}, false, {true}},
        {"an inline picture", {{{}, "q 600 0 0 700 0 0 cm BI /W 45000 /H 45000 /CS /G /BPC 8 ID \x80\x80 EI Q"}},
         {}, false, {true}},
        {"a form that places it by its page's name",
         {{"/XObject << /Im 5 0 R /Fm 6 0 R >>", "/Fm Do"}}, {huge, test::pdfStream(form, place)}, false, {true}},
        {"the soft mask of a small picture",
         {{"/XObject << /Im 5 0 R >>", place}}, {test::pdfImage(40, 30, " /SMask 6 0 R"), huge}, false, {true}},
        {"a tiling pattern that places it",
         {{"/Pattern << /P 6 0 R >>", "/Pattern cs /P scn 0 0 600 700 re f"}},
         {huge, test::pdfStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 600 700] /XStep 600 /YStep 700 "
                                "/Resources << /XObject << /Im 5 0 R >> >>",
                                place)},
         false, {true}},
        {"a glyph of a Type 3 font",
         {{"/Font << /F 6 0 R >>", "BT /F 12 Tf 0 0 Td (a) Tj ET"}},
         {huge, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs << /a 7 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                "/Widths [1000] /Resources << /XObject << /Im 5 0 R >> >> >>",
          test::pdfStream({}, "1000 0 d0 q 1000 0 0 1000 0 0 cm /Im Do Q")},
         false, {true}},
        {"the soft mask of a graphics state",
         {{"/ExtGState << /G 6 0 R >>", "/G gs 0 0 600 700 re f"}},
         {huge, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>",
          test::pdfStream(form + " /Group << /S /Transparency /CS /DeviceGray >> /Resources << /XObject << /Im 5 0 R "
                                 ">> >>",
                          place)},
         false, {true}},
        {"an annotation's appearance",
         {{{}, {}, "/Annots [6 0 R]"}},
         {huge, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 600 700] /AP << /N 7 0 R >> >>",
          test::pdfStream(form + " /Resources << /XObject << /Im 5 0 R >> >>", place)},
         false, {true}},
        {"packed into an object stream, its width by reference",
         {{"/XObject << /Im 5 0 R >>", place}}, {test::pdfImage(45'000, 45'000).replace("/Width 45000", "/Width 6 0 R"),
                                                 "45000"},
         true, {true}},
        // What must still be drawn.
        {"a small picture", {{"/XObject << /Im 5 0 R >>", place}},
         {test::pdfStream("/Type /XObject /Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          QByteArray(40 * 30, '\x80'))},
         false, {false}},
        {"a picture named but not placed", {{"/XObject << /Im 5 0 R >>", "0 0 10 10 re f"}}, {huge}, false, {false}},
        {"a page after one that places it",
         {{"/XObject << /Im 7 0 R >>", place}, {"/XObject << /Im 7 0 R >>", "0 0 10 10 re f"}}, {huge}, false,
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<PdfDocument> document = PdfDocument::open(test::pagesPdf(c.pages, c.objects, c.packed));
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->pageCount(), c.refused.size());
        for (int index = 0; index < document->pageCount(); ++index) {
            SCOPED_TRACE(index);
            // No deadline: only the picture's size can keep the page from being drawn.
            const PdfDocument::Page page = document->renderPage(index);
            EXPECT_EQ(page.stopped, c.refused[index]);
            EXPECT_EQ(page.image.isNull(), c.refused[index]);
        }
    }
}

} // namespace
} // namespace lnh
