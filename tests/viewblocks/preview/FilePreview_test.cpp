#include "viewblocks/preview/FilePreview.h"

#include "PreviewFiles.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLabel>
#include <QThreadPool>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The preview over a store whose reveal is recorded instead of shown.
class FilePreviewTest : public test::StoreTest {
protected:
    FilePreviewTest()
    {
        store->hooks.revealFolder = [this](const QString& path) { revealed << path; };
    }

    QString path(const QString& name) const { return files.filePath(name); }

    // A preview of `location` with the content loaded; closing it is counted.
    std::unique_ptr<FilePreview> open(const QString& location, const QString& title = {})
    {
        auto preview =
            std::make_unique<FilePreview>(*store, ResultAttachment{newID(), title, location}, [this] { ++closed; });
        QSignalSpy shown(preview.get(), &FilePreview::contentShown);
        preview->show();
        EXPECT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
        return preview;
    }

    template <typename T = QWidget>
    static T* child(const QWidget& preview, const QString& name)
    {
        T* found = preview.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QString shownPage(const QWidget& preview)
    {
        return currentPage(preview)->objectName();
    }
    // The page on show; a page it replaced may linger until its deferred deletion.
    static QWidget* currentPage(const QWidget& preview)
    {
        return child<QStackedWidget>(preview, u"previewArea"_s)->currentWidget();
    }
    static QString explanation(const QWidget& preview) { return child<QLabel>(preview, u"unavailableText"_s)->text(); }
    static bool revealOffered(const QWidget& preview) { return !child(preview, u"revealFile"_s)->isHidden(); }

    QTemporaryDir files;
    QStringList revealed;
    int closed = 0;
};

TEST_F(FilePreviewTest, WebLinksAreNeitherPreviewedNorRevealed)
{
    const struct {
        QString location;
        bool reveal;
    } cases[] = {
        {u"https://example.com/report.pdf"_s, false},
        {u"HTTP://example.com/report.pdf"_s, false},
        {u"report.pdf"_s, true},
        {u"file:///tmp/report.pdf"_s, true},
        {u"ftp://example.com/report.pdf"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const auto preview = open(c.location);
        EXPECT_EQ(shownPage(*preview), u"previewUnavailable"_s);
        EXPECT_EQ(child<QLabel>(*preview, u"unavailableTitle"_s)->text(), u"Preview unavailable"_s);
        EXPECT_EQ(explanation(*preview), u"Only a local file can be previewed here."_s);
        EXPECT_EQ(revealOffered(*preview), c.reveal);
    }
}

TEST_F(FilePreviewTest, TheHeaderNamesTheFileAndTheFooterRevealsItWhateverItShows)
{
    const QString gone = path(u"gone.md"_s);
    const auto preview = open(gone, u"Launch notes"_s);
    EXPECT_EQ(child<SpacedLabel>(*preview, u"previewName"_s)->text(), u"Launch notes"_s);
    EXPECT_EQ(child<QLabel>(*preview, u"previewLocation"_s)->text(), gone);
    EXPECT_EQ(explanation(*preview),
              u"The file is missing or cannot be read. Its reference is still saved with the result."_s);
    // A missing file can still be looked for where it was.
    child<QAbstractButton>(*preview, u"revealFile"_s)->click();
    EXPECT_EQ(revealed, QStringList{gone});
    EXPECT_EQ(child<QAbstractButton>(*preview, u"closePreview"_s)->accessibleName(), u"Close preview"_s);
}

TEST_F(FilePreviewTest, CloseDoneAndEscapeAllClose)
{
    const auto preview = open(u"https://example.com"_s);
    child<QAbstractButton>(*preview, u"closePreview"_s)->click();
    child<QAbstractButton>(*preview, u"done"_s)->click();
    QTest::keyClick(preview.get(), Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    // Without an action of its own it closes itself.
    FilePreview* presented =
        FilePreview::present(*store, ResultAttachment{newID(), {}, u"notes.txt"_s}, nullptr);
    const QPointer<FilePreview> watched(presented);
    QTest::keyClick(presented, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return watched.isNull(); }));
}

TEST_F(FilePreviewTest, TextShowsAsWrittenAndAnotherLocationLoadsAgain)
{
    ASSERT_TRUE(test::writeFile(path(u"notes.md"_s), "# Title\n**not bold** and a very long line that is not wrapped"));
    ASSERT_TRUE(test::writeFile(path(u"other.txt"_s), "Other"));
    const auto preview = open(path(u"notes.md"_s));
    auto* text = child<QPlainTextEdit>(*preview, u"previewText"_s);
    EXPECT_EQ(text->toPlainText(), u"# Title\n**not bold** and a very long line that is not wrapped"_s);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A new title alone changes the header; a new location loads, and the old text stays until then.
    QSignalSpy shown(preview.get(), &FilePreview::contentShown);
    preview->setAttachment(ResultAttachment{preview->attachment().id, u"Renamed"_s, path(u"notes.md"_s)});
    EXPECT_EQ(child<SpacedLabel>(*preview, u"previewName"_s)->text(), u"Renamed"_s);
    preview->setAttachment(ResultAttachment{preview->attachment().id, {}, path(u"other.txt"_s)});
    EXPECT_EQ(shownPage(*preview), u"previewText"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, test::kGenerousWaitMs));
    EXPECT_EQ(shown.size(), 1);
    auto* other = qobject_cast<QPlainTextEdit*>(currentPage(*preview));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->toPlainText(), u"Other"_s);
}

TEST_F(FilePreviewTest, APdfIsPagedWithTheArrowsDisabledAtItsEnds)
{
    ASSERT_TRUE(test::writePdf(path(u"one.pdf"_s), 1));
    ASSERT_TRUE(test::writePdf(path(u"three.pdf"_s), 3));

    const auto single = open(path(u"one.pdf"_s));
    auto* pdf = child<PdfPreview>(*single, u"pdfPreview"_s);
    EXPECT_EQ(child<QLabel>(*pdf, u"pageNumber"_s)->text(), u"Page 1 of 1"_s);
    EXPECT_FALSE(child(*pdf, u"previousPage"_s)->isEnabled());
    EXPECT_FALSE(child(*pdf, u"nextPage"_s)->isEnabled());
    EXPECT_TRUE(test::waitUntil([&] { return !pdf->pageImage().isNull(); }, test::kGenerousWaitMs));

    const auto longer = open(path(u"three.pdf"_s));
    pdf = child<PdfPreview>(*longer, u"pdfPreview"_s);
    auto* previous = child<QAbstractButton>(*pdf, u"previousPage"_s);
    auto* next = child<QAbstractButton>(*pdf, u"nextPage"_s);
    const auto turn = [&](QAbstractButton* arrow) {
        arrow->click();
        EXPECT_TRUE(test::waitUntil([&] { return !pdf->pageImage().isNull(); }, test::kGenerousWaitMs));
    };
    EXPECT_EQ(previous->accessibleName(), u"Previous page"_s);
    EXPECT_EQ(next->accessibleName(), u"Next page"_s);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    turn(next);
    EXPECT_EQ(child<QLabel>(*pdf, u"pageNumber"_s)->text(), u"Page 2 of 3"_s);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    turn(next);
    EXPECT_EQ(pdf->page(), 2);
    EXPECT_EQ(child<QLabel>(*pdf, u"pageNumber"_s)->text(), u"Page 3 of 3"_s);
    EXPECT_FALSE(next->isEnabled());
    // A page drawn before comes back at once, without being drawn again.
    QSignalSpy drawn(pdf, &PdfPreview::pageShown);
    previous->click();
    EXPECT_EQ(drawn.size(), 1);
    EXPECT_FALSE(pdf->pageImage().isNull());
    EXPECT_EQ(pdf->page(), 1);
}

// Sets how long a page may take to draw while it exists.
class RenderLimit {
public:
    explicit RenderLimit(std::chrono::milliseconds limit) : previous_(PdfPreview::renderLimit())
    {
        PdfPreview::setRenderLimit(limit);
    }
    ~RenderLimit() { PdfPreview::setRenderLimit(previous_); }
    RenderLimit(const RenderLimit&) = delete;
    RenderLimit& operator=(const RenderLimit&) = delete;

private:
    std::chrono::milliseconds previous_;
};

TEST_F(FilePreviewTest, APageThatTakesTooLongToDrawIsExplainedAndNotDrawnAgain)
{
    ASSERT_TRUE(test::writePdf(path(u"two.pdf"_s), 2));
    std::optional<RenderLimit> limit;
    // No time at all: the first page is past its deadline as soon as its drawing starts.
    limit.emplace(std::chrono::milliseconds(0));
    const auto preview = open(path(u"two.pdf"_s));
    auto* pdf = child<PdfPreview>(*preview, u"pdfPreview"_s);
    ASSERT_NE(pdf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return pdf->pageUnavailable(); }, test::kGenerousWaitMs));
    EXPECT_TRUE(pdf->pageImage().isNull());
    EXPECT_EQ(child<QLabel>(*pdf, u"unavailableTitle"_s)->text(), u"Preview unavailable"_s);
    EXPECT_EQ(child<QLabel>(*pdf, u"unavailableText"_s)->text(),
              u"This page is too complex for the in-app preview. Reveal the file in the file manager to inspect it."_s);

    // The next page has its time and is drawn.
    limit.reset();
    child<QAbstractButton>(*pdf, u"nextPage"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !pdf->pageImage().isNull(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(pdf->pageUnavailable());
    // Back on the first page the explanation comes at once: it is not tried again.
    QSignalSpy shown(pdf, &PdfPreview::pageShown);
    child<QAbstractButton>(*pdf, u"previousPage"_s)->click();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(pdf->pageUnavailable());
}

TEST_F(FilePreviewTest, APageWithAPictureTooLargeIsExplainedAndTheNextPageDrawn)
{
    const QByteArray placed = "q 600 0 0 700 0 0 cm /Im Do Q";
    ASSERT_TRUE(test::writeFile(path(u"scan.pdf"_s),
                                test::pagesPdf({{"/XObject << /Im 7 0 R >>", placed}, {{}, "0 0 10 10 re f"}},
                                               {test::pdfImage(45'000, 45'000)})));
    const auto preview = open(path(u"scan.pdf"_s));
    auto* pdf = child<PdfPreview>(*preview, u"pdfPreview"_s);
    ASSERT_NE(pdf, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return pdf->pageUnavailable(); }, test::kGenerousWaitMs));
    EXPECT_TRUE(pdf->pageImage().isNull());
    EXPECT_EQ(child<QLabel>(*pdf, u"unavailableText"_s)->text(),
              u"This page is too complex for the in-app preview. Reveal the file in the file manager to inspect it."_s);

    child<QAbstractButton>(*pdf, u"nextPage"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !pdf->pageImage().isNull(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(pdf->pageUnavailable());
}

TEST_F(FilePreviewTest, APageDrawsOnThePreviewsOwnThreadsUntilThePreviewCloses)
{
    // Only the closing can end this drawing: the page would take hours, and the time allowed is
    // longer still.
    const RenderLimit limit(std::chrono::hours(24));
    ASSERT_TRUE(test::writeFile(path(u"endless.pdf"_s), test::endlessPdf()));
    auto preview = open(path(u"endless.pdf"_s));
    auto* pdf = preview->findChild<PdfPreview*>(u"pdfPreview"_s);
    ASSERT_NE(pdf, nullptr);
    QThreadPool& own = FilePreview::workers();
    // Once the file is loaded, the drawing is the one thing left running.
    ASSERT_TRUE(test::waitUntil([&] { return own.activeThreadCount() == 1; }, test::kGenerousWaitMs));
    EXPECT_TRUE(pdf->pageImage().isNull());
    // Imports, backups and updates share the application's common threads; the drawing takes none.
    // (A task of an earlier test may still be ending there on a slow machine; the drawing would not.)
    EXPECT_TRUE(test::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; },
                                test::kGenerousWaitMs));

    preview.reset();
    EXPECT_TRUE(own.waitForDone(test::kGenerousWaitMs));
}

TEST_F(FilePreviewTest, APictureIsShownAndALockedPdfExplained)
{
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(picture.save(path(u"chart.png"_s)));
    ASSERT_TRUE(test::writeFile(path(u"locked.pdf"_s), test::lockedPdf()));

    const auto image = open(path(u"chart.png"_s));
    EXPECT_EQ(shownPage(*image), u"previewImage"_s);
    EXPECT_EQ(child<FilePreviewPicture>(*image, u"previewImage"_s)->image().size(), QSize(64, 32));
    const auto locked = open(path(u"locked.pdf"_s));
    EXPECT_EQ(explanation(*locked), u"This PDF could not be read, or it requires a password."_s);
}

} // namespace
} // namespace lnh
