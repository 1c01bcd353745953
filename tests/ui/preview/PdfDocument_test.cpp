// Drawing a PDF page gives up when the preview is closed or the time allowed runs out, also in the
// middle of a page that would take hours.

#include "ui/preview/PdfDocument.h"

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

} // namespace
} // namespace lnh
