#include "viewblocks/preview/FilePreviewContent.h"

#include "PreviewFiles.h"
#include "viewblocks/preview/PdfDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <poppler-qt6.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace lnh::file_preview_content_test {
namespace {

const QString onlyLocal = u"Only a local file can be previewed here."_s;
const QString missing = u"The file is missing or cannot be read. Its reference is still saved with the result."_s;
const QString folders =
    u"Folders and applications can be located in the file manager. They are not opened or run in this preview."_s;
const QString tooLarge = u"This file is too large for the in-app preview. Reveal it in the file manager to inspect it."_s;
const QString notText = u"This file does not contain supported plain text."_s;
const QString pdfLocked = u"This PDF could not be read, or it requires a password."_s;
const QString unsupported =
    u"In-app previews support text, images and PDF documents. Use Reveal in file manager for this file type."_s;
const QString marker = u"\n\n\u2014 Preview limited to the first 512 KB. \u2014"_s;

constexpr qint64 limit = 524'288;
constexpr qint64 largest = 20'971'520;

// The explanation of unavailable content; empty for any other case.
QString explanation(const FilePreviewContent& content)
{
    const auto* unavailable = std::get_if<FilePreviewContent::Unavailable>(&content.value);
    return unavailable ? unavailable->explanation : QString();
}

std::optional<QString> text(const FilePreviewContent& content)
{
    const auto* text = std::get_if<FilePreviewContent::Text>(&content.value);
    return text ? std::optional(text->text) : std::nullopt;
}

std::optional<QImage> image(const FilePreviewContent& content)
{
    const auto* image = std::get_if<FilePreviewContent::Image>(&content.value);
    return image ? std::optional(image->image) : std::nullopt;
}

// Whether each of the colour's channels is within a lossy codec's reach of the expected one.
bool closeTo(QRgb colour, QColor expected)
{
    return std::abs(qRed(colour) - expected.red()) <= 24 && std::abs(qGreen(colour) - expected.green()) <= 24
           && std::abs(qBlue(colour) - expected.blue()) <= 24;
}

// `picture` as a HEIC file that libheif encodes here, its pixels stored as they are and
// `orientation` saying how to turn them for showing. One coded picture rather than a grid of one
// tile, so that the file declares its size once. Empty when libheif cannot encode it.
QByteArray heicFile(const QImage& picture, heif_orientation orientation = heif_orientation_normal)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
        != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> imageOwner(image, heif_image_release);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane)
        return {};
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);

    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 90);
    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                            heif_encoding_options_free);
    options->macOS_compatibility_workaround = 0;
    options->image_orientation = orientation;
    if (heif_context_encode_image(context.get(), image, encoder, options.get(), nullptr).code != heif_error_Ok)
        return {};
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

// A picture whose left half is red and right half blue.
QImage redThenBlue(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QPainter(&picture).fillRect(0, 0, width / 2, height, Qt::red);
    return picture;
}

QByteArray pngFile(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    return buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG") ? png : QByteArray();
}

class FilePreviewContentTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // A file of `size` bytes that starts with `start` and continues with letters.
    QString textFile(const QString& name, qint64 size, const QByteArray& start = {})
    {
        QByteArray bytes = start;
        bytes.append(QByteArray(size - start.size(), 'a'));
        EXPECT_TRUE(test::writeFile(path(name), bytes));
        return path(name);
    }

    // A file of `size` bytes whose first 524,289 are letters and the rest a hole, so that it takes
    // no room on disk.
    QString sparseTextFile(const QString& name, qint64 size)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(limit + 1, 'a'));
        EXPECT_TRUE(file.resize(size));
        return path(name);
    }

    static FilePreviewContent load(const QString& location) { return FilePreviewContent::load(location); }

    QTemporaryDir dir;
};

TEST_F(FilePreviewContentTest, OnlyAnAbsolutePathToARegularFileIsRead)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Reports"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe.txt"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path(u"gone.txt"_s), path(u"dangling.txt"_s)));
    const struct {
        QString location;
        QString explanation;
    } cases[] = {
        {u"https://example.com/report.txt"_s, onlyLocal},
        {u"HTTPS://example.com/report.txt"_s, onlyLocal},
        {u"file://"_s + path(u"notes.txt"_s), onlyLocal},
        {u"notes.txt"_s, onlyLocal},
        {u""_s, onlyLocal},
        {path(u"gone.txt"_s), missing},
        {path(u"dangling.txt"_s), missing},
        {path(u"Reports"_s), folders},
        // A pipe named like text is no file to read: it would wait for a writer.
        {path(u"pipe.txt"_s), folders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        EXPECT_EQ(explanation(load(c.location)), c.explanation);
    }
}

TEST_F(FilePreviewContentTest, TextIsShownUpToItsLimitWithTheMarkerWhenItGoesOn)
{
    const struct {
        QString name;
        qint64 size;
        bool sparse;
        std::optional<QString> shown;
        QString explanation;
    } cases[] = {
        {u"limit.txt"_s, limit, false, QString(limit, u'a'), {}},
        {u"over.txt"_s, limit + 1, false, QString(limit, u'a') + marker, {}},
        {u"empty.md"_s, 0, false, QString(), {}},
        {u"largest.txt"_s, largest, true, QString(limit, u'a') + marker, {}},
        {u"too-large.txt"_s, largest + 1, true, std::nullopt, tooLarge},
        // The extension is compared in lower case.
        {u"LOUD.TXT"_s, 3, false, u"aaa"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = c.sparse ? sparseTextFile(c.name, c.size) : textFile(c.name, c.size);
        const FilePreviewContent content = load(file);
        EXPECT_EQ(text(content), c.shown);
        EXPECT_EQ(explanation(content), c.explanation);
    }
}

TEST_F(FilePreviewContentTest, TextIsReadAsUtf8AndAZeroByteInTheShownPartRefusesIt)
{
    ASSERT_TRUE(test::writeFile(path(u"latin1.txt"_s), "Caf\xe9 cr\xe8me"));
    ASSERT_TRUE(test::writeFile(path(u"utf16.txt"_s), QByteArray::fromRawData(reinterpret_cast<const char*>(u"Hi"), 4)));
    ASSERT_TRUE(test::writeFile(path(u"nul.csv"_s), QByteArray("a,b\n1,", 6) + '\0' + "2\n"));
    // A zero byte just past the shown part is never looked at.
    textFile(u"late-nul.log"_s, limit + 1, {});
    {
        QFile late(path(u"late-nul.log"_s));
        ASSERT_TRUE(late.open(QIODevice::ReadWrite));
        late.seek(limit);
        late.write(QByteArray(1, '\0'));
    }
    // "é" is two bytes; cut after its first at the limit, it shows as one replacement character.
    textFile(u"cut.md"_s, limit + 1, QByteArray(limit - 1, 'b') + "\xc3\xa9");

    EXPECT_EQ(text(load(path(u"latin1.txt"_s))), u"Caf\ufffd cr\ufffdme"_s);
    EXPECT_EQ(explanation(load(path(u"utf16.txt"_s))), notText);
    EXPECT_EQ(explanation(load(path(u"nul.csv"_s))), notText);
    EXPECT_EQ(text(load(path(u"late-nul.log"_s))), QString(limit, u'a') + marker);
    EXPECT_EQ(text(load(path(u"cut.md"_s))), QString(limit - 1, u'b') + u"\ufffd"_s + marker);
}

TEST_F(FilePreviewContentTest, TheResolvedFilesExtensionAloneChoosesTheKind)
{
    ASSERT_TRUE(test::writeFile(path(u"data.json"_s), R"({"name": "Atlas"})"));
    ASSERT_TRUE(QFile::link(path(u"data.json"_s), path(u"latest"_s)));
    ASSERT_TRUE(test::writeFile(path(u"notes.png"_s), "not a picture"));
    ASSERT_TRUE(test::writeFile(path(u"letter.docx"_s), "PK\x03\x04"));
    ASSERT_TRUE(test::writeFile(path(u"notes"_s), "plain"));
    ASSERT_TRUE(test::writeFile(path(u".md"_s), "hidden"));
    ASSERT_TRUE(test::writeFile(path(u"text.pdf"_s), "plain text"));

    // A link without an extension shows the JSON it leads to as text.
    EXPECT_EQ(text(load(path(u"latest"_s))), uR"({"name": "Atlas"})"_s);
    EXPECT_EQ(explanation(load(path(u"notes.png"_s))), unsupported);
    EXPECT_EQ(explanation(load(path(u"letter.docx"_s))), unsupported);
    EXPECT_EQ(explanation(load(path(u"notes"_s))), unsupported);
    // A name that only starts with a dot has no extension.
    EXPECT_EQ(explanation(load(path(u".md"_s))), unsupported);
    EXPECT_EQ(explanation(load(path(u"text.pdf"_s))), pdfLocked);
}

TEST_F(FilePreviewContentTest, PicturesAreReadUprightAndNoLargerThanThePreviewShowsThem)
{
    QImage wide(4000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    ASSERT_TRUE(wide.save(path(u"wide.PNG"_s), "PNG"));
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(path(u"small.bmp"_s), "BMP"));
    // A picture stored on its side, whose orientation says to turn it.
    QImageWriter turned(path(u"turned.jpg"_s), "jpeg");
    turned.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(turned.write(small));

    const auto size = [&](const QString& name) {
        const FilePreviewContent content = load(path(name));
        const auto* image = std::get_if<FilePreviewContent::Image>(&content.value);
        return image ? image->image.size() : QSize();
    };
    EXPECT_EQ(size(u"wide.PNG"_s), QSize(1600, 400));
    EXPECT_EQ(size(u"small.bmp"_s), QSize(40, 20));
    EXPECT_EQ(size(u"turned.jpg"_s), QSize(20, 40));
}

TEST_F(FilePreviewContentTest, HeicAndHeifPicturesAreReadUprightAndNoLargerThanThePreviewShowsThem)
{
    const QImage halves = redThenBlue(64, 32);
    const struct {
        QString name;
        QByteArray file;
        QSize size;
        // Where the red and the blue half are shown.
        QPoint red;
        QPoint blue;
    } cases[] = {
        {u"plain.heic"_s, heicFile(halves), {64, 32}, {16, 16}, {48, 16}},
        // Turned a quarter clockwise for showing, the left half comes on top.
        {u"turned.heic"_s, heicFile(halves, heif_orientation_rotate_90_cw), {32, 64}, {16, 16}, {16, 48}},
        {u"mirrored.HEIF"_s, heicFile(halves, heif_orientation_flip_horizontally), {64, 32}, {48, 16}, {16, 16}},
        {u"wide.heif"_s, heicFile(redThenBlue(2000, 500)), {1600, 400}, {400, 200}, {1200, 200}},
        // A picture of another type under such a name is still read as that type.
        {u"png.heic"_s, pngFile(halves), {64, 32}, {16, 16}, {48, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.file.isEmpty()) << "libheif cannot encode HEIC here";
        ASSERT_TRUE(test::writeFile(path(c.name), c.file));
        const FilePreviewContent content = load(path(c.name));
        const std::optional<QImage> shown = image(content);
        ASSERT_TRUE(shown) << explanation(content).toStdString();
        EXPECT_EQ(shown->size(), c.size) << shown->width() << " x " << shown->height();
        EXPECT_TRUE(closeTo(shown->pixel(c.red), Qt::red)) << std::hex << shown->pixel(c.red);
        EXPECT_TRUE(closeTo(shown->pixel(c.blue), Qt::blue)) << std::hex << shown->pixel(c.blue);
    }
}

TEST_F(FilePreviewContentTest, AHeicFileThatLibheifCannotReadOrThatIsTooLargeToDecodeIsUnsupported)
{
    const QByteArray heic = heicFile(redThenBlue(64, 32));
    ASSERT_FALSE(heic.isEmpty()) << "libheif cannot encode HEIC here";
    // The same picture declaring itself 30,000 pixels square: decoded at full size, it would take
    // 3.6 GB, more than Qt lets a picture take. Its coded pixels are still 64 by 32.
    QByteArray huge = heic;
    ASSERT_EQ(huge.count("ispe"), 1);
    const qsizetype sizes = huge.indexOf("ispe") + 8;
    huge.replace(sizes, 8, QByteArray::fromHex("0000753000007530"));
    const struct {
        QString name;
        QByteArray file;
    } cases[] = {
        {u"cut.heic"_s, heic.first(heic.size() / 2)},
        // Only the file type box.
        {u"start.heic"_s, QByteArray::fromHex("0000001866747970686569630000000068656963")},
        {u"empty.heif"_s, {}},
        {u"huge.heic"_s, huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(test::writeFile(path(c.name), c.file));
        EXPECT_EQ(explanation(load(path(c.name))), unsupported);
    }
}

TEST_F(FilePreviewContentTest, WebPAndTiffPicturesNeedTheImageFormatsPlugins)
{
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    if (!readable.contains("webp") || !readable.contains("tiff"))
        GTEST_SKIP() << "Qt reads no WebP or TIFF here (Debian package qt6-image-formats-plugins)";
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    for (const QString& name : {u"photo.webp"_s, u"scan.tif"_s, u"scan.tiff"_s}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(picture.save(path(name)));
        const FilePreviewContent content = load(path(name));
        const auto* image = std::get_if<FilePreviewContent::Image>(&content.value);
        ASSERT_NE(image, nullptr) << explanation(content).toStdString();
        EXPECT_EQ(image->image.size(), QSize(300, 200));
    }
}

TEST_F(FilePreviewContentTest, APdfOpensUnlessItIsLockedAndItsPagesFitTheBox)
{
    ASSERT_TRUE(test::writePdf(path(u"one.pdf"_s), 1));
    ASSERT_TRUE(test::writePdf(path(u"three.PDF"_s), 3));
    ASSERT_TRUE(test::writeFile(path(u"locked.pdf"_s), test::lockedPdf()));
    // The fixture is what it claims: poppler opens it, and locked.
    const std::unique_ptr<Poppler::Document> fixture = Poppler::Document::load(path(u"locked.pdf"_s));
    ASSERT_NE(fixture, nullptr);
    ASSERT_TRUE(fixture->isLocked());

    EXPECT_EQ(explanation(load(path(u"locked.pdf"_s))), pdfLocked);
    const FilePreviewContent one = load(path(u"one.pdf"_s));
    const auto* pdf = std::get_if<FilePreviewContent::Pdf>(&one.value);
    ASSERT_NE(pdf, nullptr) << explanation(one).toStdString();
    EXPECT_EQ(pdf->document->pageCount(), 1);
    // An A4 page is as high as the box allows.
    const QImage page = pdf->document->renderPage(0).image;
    EXPECT_EQ(page.height(), 1600);
    EXPECT_NEAR(page.width(), 1600 * 210.0 / 297.0, 2);
    EXPECT_TRUE(pdf->document->renderPage(1).image.isNull());
    EXPECT_TRUE(pdf->document->renderPage(-1).image.isNull());

    const FilePreviewContent three = load(path(u"three.PDF"_s));
    ASSERT_TRUE(std::holds_alternative<FilePreviewContent::Pdf>(three.value)) << explanation(three).toStdString();
    EXPECT_EQ(std::get<FilePreviewContent::Pdf>(three.value).document->pageCount(), 3);
}

TEST_F(FilePreviewContentTest, ALoadGivenUpShowsNothing)
{
    // The stop ends the look through a PDF; the other kinds are read in bounded time and ask none.
    ASSERT_TRUE(test::writePdf(path(u"one.pdf"_s), 1));
    ASSERT_TRUE(test::writeFile(path(u"notes.txt"_s), "Quarterly notes"));
    using Kinds = decltype(FilePreviewContent::value);
    const auto kind = [](auto content) { return Kinds(content).index(); };
    struct Case {
        QString name;
        bool stopped;
        size_t kind;
    };
    const Case cases[] = {
        {u"one.pdf"_s, false, kind(FilePreviewContent::Pdf{})},
        {u"one.pdf"_s, true, kind(FilePreviewContent::Loading{})},
        {u"notes.txt"_s, true, kind(FilePreviewContent::Text{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.stopped ? " stopped" : ""));
        const FilePreviewContent content = FilePreviewContent::load(path(c.name), [&] { return c.stopped; });
        EXPECT_EQ(content.value.index(), c.kind) << explanation(content).toStdString();
    }
}

} // namespace
} // namespace lnh::file_preview_content_test
