// The look through a PDF for pictures too large to draw: its work grows with the file and never
// faster, whatever the file holds, and it ends as soon as its stop says so.

#include "viewblocks/preview/PdfImageScan.h"

#include "PreviewFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace lnh::pdf_image_scan_test {
namespace {

// Two pages: the first places a picture too large (object 7), the second draws a square. What a
// shape adds goes into their resources and contents, into objects numbered from 8, or after the
// file's end.
struct TwoPages {
    QByteArray resources = "/XObject << /Im 7 0 R >>";
    QByteArray firstContent = "q 600 0 0 700 0 0 cm /Im Do Q";
    QByteArray secondContent = "0 0 10 10 re f";
    QList<QByteArray> objects = {};
    QByteArray appended = {};

    QByteArray file() const
    {
        QList<QByteArray> all{test::pdfImage(45'000, 45'000)};
        all.append(objects);
        return test::pagesPdf({{resources, firstContent}, {resources, secondContent}}, all) + appended;
    }
};

const QByteArray smallImage = test::pdfImage(40, 30);

// A hostile file made of `n` of something, a few bytes each, whose scan could take a time that
// grows as the square of its size.
struct Shape {
    const char* name;
    int n;
    std::function<TwoPages(int n)> make;
};

const Shape shapes[] = {
    {"trailer words, each followed by a comment that runs to the end of a long line", 20'000,
     [](int n) { return TwoPages{.appended = QByteArray("trailer %").repeated(n) + '\n'}; }},
    {"trailers whose strings never close", 20'000,
     [](int n) { return TwoPages{.appended = QByteArray("trailer << /A (").repeated(n)}; }},
    {"streams whose data is a comment running on past the ones after them", 10'000,
     [](int n) {
         QByteArray line = "%";
         for (int i = 0; i < n; ++i)
             line += ' ' + QByteArray::number(1000 + i) + " 0 obj<</Length 0>>stream%";
         return TwoPages{.appended = line + "\nendstream\n"};
     }},
    {"a resource dictionary of thousands of names, each drawn", 4'000,
     [](int n) {
         // Object 8 names every picture, the small one (9) by n names and the large one last.
         QByteArray names = "<< ";
         QByteArray draws;
         for (int i = 0; i < n; ++i) {
             names += "/I" + QByteArray::number(i) + " 9 0 R ";
             draws += "/I" + QByteArray::number(i) + " Do ";
         }
         return TwoPages{"/XObject 8 0 R", draws + "/Im Do", draws, {names + "/Im 7 0 R >>", smallImage}};
     }},
    {"objects packed where each one's bytes run on over all that follow", 20'000,
     [](int n) {
         // Object 8 packs objects 100 onwards, one at each byte of an unclosed string.
         QByteArray members;
         QByteArray names = "/XObject << /Im 7 0 R ";
         QByteArray draws;
         for (int i = 0; i < n; ++i) {
             members += QByteArray::number(100 + i) + ' ' + QByteArray::number(i) + ' ';
             names += "/X" + QByteArray::number(i) + ' ' + QByteArray::number(100 + i) + " 0 R ";
             draws += "/X" + QByteArray::number(i) + " Do ";
         }
         const QByteArray packed = test::pdfStream("/Type /ObjStm /N " + QByteArray::number(n) + " /First "
                                                       + QByteArray::number(members.size()),
                                                   members + QByteArray(n, '('));
         return TwoPages{names + ">>", draws + "/Im Do", draws, {packed}};
     }},
};

// The scan of `file` and of both its pages, and whether each was found to draw a picture too large.
struct Scanned {
    qint64 steps = 0;
    bool first = false;
    bool second = false;
};

Scanned scan(const QByteArray& file)
{
    const PdfImageScan scan(file, 2);
    Scanned scanned;
    scanned.first = scan.drawsOversizedImage(0);
    scanned.second = scan.drawsOversizedImage(1);
    scanned.steps = scan.steps();
    return scanned;
}

TEST(PdfImageScan, ItsWorkGrowsWithTheFileAndNoFaster)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Scanned none = scan(shape.make(0).file());
        const Scanned some = scan(shape.make(shape.n).file());
        const Scanned twice = scan(shape.make(2 * shape.n).file());
        // What the file is made of changes nothing about its pages: the scan neither gave up nor
        // lost its way.
        for (const Scanned& scanned : {none, some, twice}) {
            EXPECT_TRUE(scanned.first);
            EXPECT_FALSE(scanned.second);
        }
        // The second n costs about what the first did; had the work grown as the square, it
        // would cost three times as much.
        EXPECT_GT(some.steps, none.steps);
        EXPECT_LT(twice.steps - some.steps, 1.3 * (some.steps - none.steps))
            << none.steps << " / " << some.steps << " / " << twice.steps;
    }
}

TEST(PdfImageScan, AStopEndsTheScanAsSoonAsItSaysSo)
{
    // Large files of the hostile shapes, read when the file is opened or when a page is looked
    // through; the second page draws no picture too large.
    struct Case {
        const char* name;
        QByteArray file;
        bool opening;
    };
    const Case cases[] = {
        {"opening", shapes[0].make(4 * shapes[0].n).file(), true},
        {"looking through a page", shapes[3].make(4 * shapes[3].n).file(), false},
    };
    // What a scan under `stop` did: the steps of the part the stop was given to, whether the
    // second page was refused, and whether the reading of the file was given up.
    struct Run {
        qint64 steps = 0;
        bool refused = false;
        bool stopped = false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](const PdfImageScan::Stop& stop) {
            const PdfImageScan scan(c.file, 2, c.opening ? stop : PdfImageScan::Stop());
            const qint64 opened = scan.steps();
            Run run;
            run.refused = scan.drawsOversizedImage(1, c.opening ? PdfImageScan::Stop() : stop);
            run.steps = c.opening ? opened : scan.steps() - opened;
            run.stopped = scan.stopped();
            return run;
        };
        // Never stopped, the scan asks its stop again and again on the way.
        int asked = 0;
        const Run whole = run([&] {
            ++asked;
            return false;
        });
        ASSERT_FALSE(whole.refused);
        ASSERT_FALSE(whole.stopped);
        ASSERT_GE(asked, 3);

        // Stopped at its second question, it asks no more and ends, the page refused.
        int stopAsked = 0;
        const Run cut = run([&] { return ++stopAsked >= 2; });
        EXPECT_TRUE(cut.refused);
        EXPECT_EQ(cut.stopped, c.opening);
        EXPECT_EQ(stopAsked, 2);
        EXPECT_LT(cut.steps, whole.steps / 2) << whole.steps;
    }
}

} // namespace
} // namespace lnh::pdf_image_scan_test
