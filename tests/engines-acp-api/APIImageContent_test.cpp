#include "base/FunctionRef.h"
#include "engines-acp-api/APIImageContent.h"
#include "support/Printers.h"
#include "ProjectFileSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <system_error>

namespace lnh {
namespace {

using test::put;

using namespace Qt::StringLiterals;

const QString tooManyAttachments = u"Attach at most four images to an API task."_s;
const QString unsupportedAttachment = u"Use PNG, JPEG, WebP or GIF attachments up to 5 MB with an API agent."_s;
const QString unusableImage =
    u"An image is missing, unsupported or larger than 5 MB. Use a smaller PNG, JPEG, WebP or GIF before continuing."_s;
const QString tooManyResultImages = u"A tool returned more than four images. Request a smaller selection."_s;
const QString passed = u"passed"_s;
const QString systemError = u"system error"_s;

constexpr qsizetype mebibytes5 = 5'242'880;

// What an operation came to: `passed`, the text of a blocked failure, or `systemError`.
QString outcome(FunctionRef<void()> operation)
{
    try {
        operation();
        return passed;
    } catch (const RunFailure& failure) {
        return failure.isBlocked() ? failure.message() : u"execution: "_s + failure.message();
    } catch (const std::system_error&) {
        return systemError;
    }
}

QJsonObject imageItem(const QString& mimeType, const QJsonValue& data)
{
    return {{u"type"_s, u"image"_s}, {u"mimeType"_s, mimeType}, {u"data"_s, data}};
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject textItem(const QString& text)
{
    return {{u"type"_s, u"text"_s}, {u"text"_s, text}};
}

const QJsonObject placeholder = textItem(u"Actual image evidence is attached separately to this tool result."_s);

JobAttachment attachment(const QString& path, std::optional<QString> kind = std::nullopt)
{
    JobAttachment attached;
    attached.path = path;
    attached.name = path.section(u'/', -1);
    attached.kind = std::move(kind);
    return attached;
}

TEST(APIImageContent, ToolImageItemsAreHeldToTheTypesAndTheStrictBase64Limits)
{
    const QString png = base64("\x89PNG\r\n\x1a\n");
    struct Case {
        const char* name;
        QJsonObject item;
        QString expected;
    };
    const QList<Case> cases{
        {"PNG", imageItem(u"image/png"_s, png), passed},
        {"JPEG", imageItem(u"image/jpeg"_s, png), passed},
        {"WebP", imageItem(u"image/webp"_s, png), passed},
        {"GIF", imageItem(u"image/gif"_s, png), passed},
        {"one byte", imageItem(u"image/png"_s, u"AA=="_s), passed},
        {"exactly 5 MiB", imageItem(u"image/png"_s, base64(QByteArray(mebibytes5, '\x7f'))), passed},
        {"a byte over 5 MiB", imageItem(u"image/png"_s, base64(QByteArray(mebibytes5 + 1, '\x7f'))), unusableImage},
        {"base64 longer than 5 MiB encode to", imageItem(u"image/png"_s, QString(6'990'512, u'A')), unusableImage},
        {"not of type image", QJsonObject{{u"type"_s, u"text"_s}, {u"mimeType"_s, u"image/png"_s}, {u"data"_s, png}},
         unusableImage},
        {"image/jpg", imageItem(u"image/jpg"_s, png), unusableImage},
        {"image/heic", imageItem(u"image/heic"_s, png), unusableImage},
        {"upper-case MIME type", imageItem(u"IMAGE/PNG"_s, png), unusableImage},
        {"no data", QJsonObject{{u"type"_s, u"image"_s}, {u"mimeType"_s, u"image/png"_s}}, unusableImage},
        {"data that is no string", imageItem(u"image/png"_s, 42), unusableImage},
        {"empty data", imageItem(u"image/png"_s, u""_s), unusableImage},
        {"base64 broken into lines", imageItem(u"image/png"_s, QString(png.left(4) + u"\n"_s + png.mid(4))),
         unusableImage},
        {"base64 with a space", imageItem(u"image/png"_s, QString(png.left(4) + u" "_s + png.mid(4))), unusableImage},
        {"URL-safe alphabet", imageItem(u"image/png"_s, u"ab-_"_s), unusableImage},
        {"missing padding", imageItem(u"image/png"_s, u"AA"_s), unusableImage},
        {"a lone character", imageItem(u"image/png"_s, u"A"_s), unusableImage},
        {"padding inside", imageItem(u"image/png"_s, u"AA==AAAA"_s), unusableImage},
        {"a character outside Latin-1", imageItem(u"image/png"_s, u"AA\u00e9="_s), unusableImage},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const bool anthropic : {true, false})
            EXPECT_EQ(outcome([&] { APIImageContent::native(test.item, anthropic); }), test.expected)
                << (anthropic ? "Anthropic" : "OpenAI-style");
    }
}

TEST(APIImageContent, BlocksCarryTheItemsBase64TextUnchangedInEitherForm)
{
    // Non-canonical final bits: a re-encoding would give "AB==", so the text must be passed through.
    const QJsonObject item = imageItem(u"image/webp"_s, u"AAAAAB=="_s);
    EXPECT_EQ(APIImageContent::native(item, true),
              (QJsonObject{{u"type"_s, u"image"_s},
                           {u"source"_s, QJsonObject{{u"type"_s, u"base64"_s},
                                                     {u"media_type"_s, u"image/webp"_s},
                                                     {u"data"_s, u"AAAAAB=="_s}}}}));
    EXPECT_EQ(APIImageContent::native(item, false),
              (QJsonObject{{u"type"_s, u"image_url"_s},
                           {u"image_url"_s, QJsonObject{{u"url"_s, u"data:image/webp;base64,AAAAAB=="_s}}}}));
}

class APIImageAttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A file of `bytes` under the temporary folder; returns its path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        put(path, bytes);
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(APIImageAttachmentsTest, ImagesAreSelectedByKindOrExtensionAndTypedByExtensionAlone)
{
    const QByteArray pngBytes("\x89PNG\r\n\x1a\n-picture");
    struct Case {
        QString name;
        std::optional<QString> kind;
        QString expected; // the MIME type of the one block, or the outcome
    };
    const QList<Case> cases{
        {u"shot.png"_s, std::nullopt, u"image/png"_s},
        {u"shot.PNG"_s, std::nullopt, u"image/png"_s},
        {u"shot.jpg"_s, std::nullopt, u"image/jpeg"_s},
        {u"shot.JPG"_s, std::nullopt, u"image/jpeg"_s},
        {u"shot.jpeg"_s, std::nullopt, u"image/jpeg"_s},
        {u"shot.webp"_s, std::nullopt, u"image/webp"_s},
        {u"shot.gif"_s, std::nullopt, u"image/gif"_s},
        // The bytes are never looked at: PNG bytes under a jpg name go as JPEG.
        {u"mislabelled.jpg"_s, u"image/png"_s, u"image/jpeg"_s},
        {u"shot.png"_s, u"file"_s, u"image/png"_s},
        {u"shot.heic"_s, std::nullopt, unsupportedAttachment},
        {u"shot.tiff"_s, std::nullopt, unsupportedAttachment},
        {u"shot.bmp"_s, std::nullopt, unsupportedAttachment},
        {u"shot.heic"_s, u"image/heic"_s, unsupportedAttachment},
        {u"notes.txt"_s, u"image/png"_s, unsupportedAttachment},
        {u"notes.txt"_s, u"image"_s, unsupportedAttachment},
        // Not an image at all: left alone.
        {u"notes.txt"_s, std::nullopt, u"none"_s},
        {u"notes.txt"_s, u"file"_s, u"none"_s},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString() + " kind " + test.kind.value_or(u"none"_s).toStdString());
        const QString path = file(test.name, pngBytes);
        for (const bool anthropic : {true, false}) {
            QList<QJsonObject> blocks;
            QString observed =
                outcome([&] { blocks = APIImageContent::attachments({attachment(path, test.kind)}, anthropic); });
            if (observed == passed && blocks.isEmpty())
                observed = u"none"_s;
            else if (observed == passed && blocks.size() == 1)
                observed = anthropic ? blocks[0].value(u"source"_s).toObject().value(u"media_type"_s).toString()
                                     : blocks[0].value(u"image_url"_s).toObject().value(u"url"_s).toString()
                                           .section(u';', 0, 0).mid(5);
            EXPECT_EQ(observed, test.expected) << (anthropic ? "Anthropic" : "OpenAI-style");
            if (test.expected.startsWith(u"image/") && blocks.size() == 1) {
                EXPECT_EQ(blocks[0], APIImageContent::native(imageItem(test.expected, base64(pngBytes)), anthropic));
            }
        }
    }
}

TEST_F(APIImageAttachmentsTest, FourImagesPassBesideOtherFilesAndAFifthFailsBeforeAnyRead)
{
    QList<JobAttachment> attached{attachment(file(u"notes.txt"_s, "notes")), attachment(file(u"data.csv"_s, "a,b"))};
    QList<QString> expectedData;
    for (const int index : {1, 2, 3, 4}) {
        const QByteArray bytes = "image " + QByteArray::number(index);
        attached.append(attachment(file(u"image%1.png"_s.arg(index), bytes)));
        expectedData.append(base64(bytes));
    }
    QList<QJsonObject> blocks = APIImageContent::attachments(attached, true);
    QList<QString> data;
    for (const QJsonObject& block : blocks)
        data.append(block.value(u"source"_s).toObject().value(u"data"_s).toString());
    EXPECT_EQ(data, expectedData) << "in attachment order";

    // None of the five files exists: reading any would give the system's error instead.
    QList<JobAttachment> five;
    for (const int index : {1, 2, 3, 4, 5})
        five.append(attachment(folder.filePath(u"missing%1.png"_s.arg(index))));
    EXPECT_EQ(outcome([&] { APIImageContent::attachments(five, false); }), tooManyAttachments);
    five.removeLast();
    EXPECT_EQ(outcome([&] { APIImageContent::attachments(five, false); }), systemError);

    EXPECT_TRUE(APIImageContent::attachments({}, true).isEmpty());
}

TEST_F(APIImageAttachmentsTest, FilesAreHeldToOneByteUpTo5MiB)
{
    struct Case {
        qsizetype size;
        QString expected;
    };
    const QList<Case> cases{
        {mebibytes5, passed},
        {mebibytes5 + 1, unsupportedAttachment},
        {1, passed},
        {0, unusableImage},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.size);
        const QString path = file(u"sized.gif"_s, QByteArray(test.size, 'g'));
        EXPECT_EQ(outcome([&] { APIImageContent::attachments({attachment(path)}, false); }), test.expected);
    }
}

TEST_F(APIImageAttachmentsTest, AFileThatCannotBeReadGivesTheSystemsErrorAndNoFileIsRefused)
{
    const QString unreadable = file(u"locked.png"_s, "picture");
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    const bool privileged = QFile(unreadable).open(QIODevice::ReadOnly);
    EXPECT_EQ(outcome([&] { APIImageContent::attachments({attachment(folder.filePath(u"missing.png"_s))}, true); }),
              systemError);
    // Named like images, but no files: a named pipe would block the run for good.
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"folder.png"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath(u"pipe.png"_s)).constData(), 0600), 0);
    for (const QString& name : {u"folder.png"_s, u"pipe.png"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(outcome([&] { APIImageContent::attachments({attachment(folder.filePath(name))}, true); }), unsupportedAttachment);
    }
    if (!privileged) {
        EXPECT_EQ(outcome([&] { APIImageContent::attachments({attachment(unreadable)}, true); }), systemError);
    }
}

QJsonObject decoded(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

TEST(APIImageContent, ToolResultImagesAreCollectedAndReplacedByThePlaceholder)
{
    QJsonArray content{textItem(u"before"_s)};
    QJsonArray expectedContent{textItem(u"before"_s)};
    QList<QJsonObject> expectedImages;
    for (const QString& type : {u"image/png"_s, u"image/jpeg"_s, u"image/webp"_s, u"image/gif"_s}) {
        const QJsonObject image = imageItem(type, base64(type.toUtf8()));
        content.append(image);
        content.append(textItem(u"after "_s + type));
        expectedContent.append(placeholder);
        expectedContent.append(textItem(u"after "_s + type));
        expectedImages.append(image);
    }
    const QJsonObject toolResult{{u"content"_s, content}, {u"isError"_s, false}};

    const APIImageContent::ToolResult four = APIImageContent::result(toolResult);
    EXPECT_EQ(four.images, expectedImages);
    EXPECT_EQ(decoded(four.text), (QJsonObject{{u"content"_s, expectedContent}, {u"isError"_s, false}}));
    EXPECT_FALSE(four.text.contains(u'\n')) << "compact";

    QJsonObject fifth = toolResult;
    content.append(imageItem(u"image/png"_s, u"AAAA"_s));
    fifth.insert(u"content"_s, content);
    EXPECT_EQ(outcome([&] { APIImageContent::result(fifth); }), tooManyResultImages);

    const QJsonObject broken{{u"content"_s, QJsonArray{textItem(u"x"_s), imageItem(u"image/jpg"_s, u"AAAA"_s)}}};
    EXPECT_EQ(outcome([&] { APIImageContent::result(broken); }), unusableImage);
}

TEST(APIImageContent, AResultWithoutAnArrayOfObjectsIsEncodedWhole)
{
    const QJsonObject image = imageItem(u"image/png"_s, u"AAAA"_s);
    const QList<QJsonObject> results{
        {{u"path"_s, u"/project/notes.txt"_s}, {u"content"_s, u"a text file's content"_s}},
        {{u"error"_s, u"This path is outside the approved task folders."_s}},
        {{u"content"_s, QJsonArray{image, u"a string among the items"_s}}},
        {{u"content"_s, image}},
    };
    for (const QJsonObject& toolResult : results) {
        SCOPED_TRACE(QJsonDocument(toolResult).toJson().toStdString());
        const APIImageContent::ToolResult encoded = APIImageContent::result(toolResult);
        EXPECT_TRUE(encoded.images.isEmpty());
        EXPECT_EQ(decoded(encoded.text), toolResult);
    }
}

} // namespace
} // namespace lnh
