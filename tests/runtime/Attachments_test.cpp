#include "runtime/Attachments.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString chooseOneToTwelve = u"Choose between one and twelve files."_s;
const QString regularFilesOnly = u"Attach regular files up to 32 MB each. Choose individual files instead of folders."_s;
constexpr qint64 limitBytes = 33'554'432;

QString pieces(const QString& piece, qsizetype times)
{
    QString text;
    for (qsizetype i = 0; i < times; ++i)
        text += piece;
    return text;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class AttachmentImport : public ::testing::Test {
protected:
    // A file under the chosen files' folder, made with its folders.
    QString file(const QString& relative, const QByteArray& data = "data")
    {
        const QString path = sources.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << path.toStdString();
        made.write(data);
        return path;
    }
    // A file of `bytes` bytes that takes no room on disk.
    QString sparse(const QString& relative, qint64 bytes)
    {
        const QString path = file(relative, {});
        QFile(path).resize(bytes);
        return path;
    }

    // Whatever the attachments folder holds now; nothing when it does not exist.
    QStringList imports() const { return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System); }

    QTemporaryDir dir;
    QDir sources{dir.filePath(u"chosen"_s)};
    QString root = dir.filePath(u"state/Attachments"_s);
};

QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    for (const QString& path : paths)
        list.append(QUrl::fromLocalFile(path));
    return list;
}

} // namespace

// ---- Import -------------------------------------------------------------------------------------

TEST_F(AttachmentImport, CopiesEveryChosenFileIntoOneNewFolderInOrder)
{
    // 85 characters of an "e" with a combining accent are 255 bytes, as long as a file name gets:
    // with the index in front the copy's name must lose a whole character, accent and all.
    const QString accented = pieces(u"e\u0301"_s, 85);
    const QString longAscii = pieces(u"a"_s, 200);
    const QString target = file(u"docs/report.txt"_s, "the target");
    const QString link = sources.filePath(u"shortcut.txt"_s);
    ASSERT_TRUE(QFile::link(target, link));

    const QStringList chosen{
        file(u"one/notes.txt"_s, "first"),
        file(u"two/notes.txt"_s, "second"),
        file(u"photo.PNG"_s),
        file(u"scan.bmp"_s),
        link,
        sparse(u"exact.bin"_s, limitBytes),
        file(longAscii),
        file(accented),
        file(u"a.jpeg"_s),
        file(u"b.gif"_s),
        file(u"c.webp"_s),
        file(u"d"_s),
    };
    ASSERT_EQ(chosen.size(), 12);

    const Expected<QList<JobAttachment>> imported = runtime::importJobAttachments(root, urls(chosen));
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    ASSERT_EQ(imported->size(), 12);

    // One folder, named by an upper-case UUID, holds every copy.
    const QStringList folders = imports();
    ASSERT_EQ(folders.size(), 1);
    const QString folder = folders.first();
    EXPECT_FALSE(QUuid::fromString(folder).isNull()) << folder.toStdString();
    EXPECT_EQ(folder, folder.toUpper());
    const QString importFolder = QDir(root).absoluteFilePath(folder);

    struct Expectation {
        QString copy; // the copy's file name
        QString name;
        QString kind;
        QByteArray data;
    };
    const Expectation expected[] = {
        {u"0-notes.txt"_s, u"notes.txt"_s, u"file"_s, "first"},
        {u"1-notes.txt"_s, u"notes.txt"_s, u"file"_s, "second"},
        {u"2-photo.PNG"_s, u"photo.PNG"_s, u"image"_s, "data"},
        {u"3-scan.bmp"_s, u"scan.bmp"_s, u"file"_s, "data"},
        // A link attaches what it points at, under that file's own name.
        {u"4-report.txt"_s, u"report.txt"_s, u"file"_s, "the target"},
        {u"5-exact.bin"_s, u"exact.bin"_s, u"file"_s, {}},
        {u"6-"_s + longAscii.left(180), longAscii.left(180), u"file"_s, "data"},
        {u"7-"_s + pieces(u"e\u0301"_s, 84), accented, u"file"_s, "data"},
        {u"8-a.jpeg"_s, u"a.jpeg"_s, u"image"_s, "data"},
        {u"9-b.gif"_s, u"b.gif"_s, u"image"_s, "data"},
        {u"10-c.webp"_s, u"c.webp"_s, u"image"_s, "data"},
        {u"11-d"_s, u"d"_s, u"file"_s, "data"},
    };
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < imported->size(); ++i) {
        const JobAttachment& attachment = imported->at(i);
        const Expectation& expectation = expected[i];
        SCOPED_TRACE(expectation.copy.toStdString());
        EXPECT_EQ(attachment.path, importFolder + u'/' + expectation.copy);
        EXPECT_EQ(attachment.name, expectation.name);
        EXPECT_EQ(attachment.kind, expectation.kind);
        EXPECT_LE(QFile::encodeName(QFileInfo(attachment.path).fileName()).size(), 255);
        if (i == 5)
            EXPECT_EQ(QFileInfo(attachment.path).size(), limitBytes);
        else
            EXPECT_EQ(contents(attachment.path), expectation.data);
        ids.insert(attachment.id);
    }
    EXPECT_EQ(ids.size(), 12);
    // The copy of a link is the file itself, not another link.
    EXPECT_FALSE(QFileInfo(imported->at(4).path).isSymLink());
    // A BMP is a picture to look at, but not one sent to an engine as an image.
    EXPECT_TRUE(imported->at(3).isImage());
}

TEST_F(AttachmentImport, CopiesAreTheOwnersFilesWithTheSystemsDefaultPermissions)
{
    // A private or executable original does not pass its mode on: the copy is a file like any the
    // owner makes.
    const QString script = file(u"tool.sh"_s, "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString secret = file(u"private.txt"_s);
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    const mode_t mask = ::umask(0);
    ::umask(mask);

    const Expected<QList<JobAttachment>> imported = runtime::importJobAttachments(root, urls({script, secret}));
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    for (const JobAttachment& attachment : *imported) {
        struct stat copied {};
        ASSERT_EQ(::stat(QFile::encodeName(attachment.path).constData(), &copied), 0);
        EXPECT_EQ(copied.st_mode & 0777, 0666 & ~mask) << attachment.name.toStdString();
    }
}

TEST_F(AttachmentImport, AnyRefusalLeavesNoFolderBehind)
{
    const QString good = file(u"good.txt"_s);
    const QString folder = sources.filePath(u"folder"_s);
    QDir().mkpath(folder);
    const QString fifo = sources.filePath(u"pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = sources.filePath(u"dangling"_s);
    ASSERT_TRUE(QFile::link(sources.filePath(u"nowhere"_s), dangling));
    const QString missing = sources.filePath(u"missing.txt"_s);
    QList<QUrl> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.append(QUrl::fromLocalFile(good));

    struct Case {
        const char* name;
        QList<QUrl> urls;
        RunFailure failure;
    };
    const Case cases[] = {
        {"no files", {}, RunFailure::blocked(chooseOneToTwelve)},
        {"thirteen files", thirteen, RunFailure::blocked(chooseOneToTwelve)},
        {"a folder after a file", urls({good, folder}), RunFailure::blocked(regularFilesOnly)},
        {"one byte over the limit", urls({good, sparse(u"big.bin"_s, limitBytes + 1)}), RunFailure::blocked(regularFilesOnly)},
        {"a device", urls({u"/dev/null"_s}), RunFailure::blocked(regularFilesOnly)},
        {"a pipe", urls({good, fifo}), RunFailure::blocked(regularFilesOnly)},
        {"a web address", {QUrl::fromLocalFile(good), QUrl(u"https://example.com/a.png"_s)},
         RunFailure::blocked(regularFilesOnly)},
        {"a missing file", urls({good, missing}),
         RunFailure::execution(u"Could not read “%1”: it cannot be found."_s.arg(missing))},
        {"a link to nothing", urls({good, dangling}),
         RunFailure::execution(u"Could not read “%1”: it cannot be found."_s.arg(dangling))},
    };
    for (const Case& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(runtime::importJobAttachments(root, refusal.urls), std::unexpected(refusal.failure));
        EXPECT_EQ(imports(), QStringList());
        // The count is refused before any folder is made, the attachments folder included; these
        // cases come first.
        if (refusal.failure.message() == chooseOneToTwelve) {
            EXPECT_FALSE(QFileInfo::exists(root));
        }
    }
}

TEST_F(AttachmentImport, AFolderThatCannotBeMadeIsReported)
{
    // A file where the attachments folder belongs.
    QDir().mkpath(QFileInfo(root).absolutePath());
    QFile blocker(root);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const Expected<QList<JobAttachment>> imported = runtime::importJobAttachments(root, urls({file(u"a.txt"_s)}));
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().message().startsWith(u"Could not create the folder “"_s + root + u'/'))
        << imported.error().message().toStdString();
    EXPECT_TRUE(imported.error().message().endsWith(u"”: a file stands where a folder is expected."_s))
        << imported.error().message().toStdString();
    EXPECT_TRUE(QFileInfo(root).isFile());
}

class StoreAttachmentImport : public test::StoreTest {};

// The store's import copies on a worker thread and comes back on the main thread with the copies
// in the attachments folder beside the state file, where queueing accepts them.
TEST_F(StoreAttachmentImport, CopiesBesideTheStateFileAndContinuesOnTheMainThread)
{
    const QString source = dir.filePath(u"plan.png"_s);
    QFile made(source);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("picture");
    made.close();

    const auto result = test::begin(runtime::importJobAttachments(*store, {QUrl::fromLocalFile(source)}));
    EXPECT_FALSE(result->done);
    ASSERT_TRUE(test::waitFor(result));
    ASSERT_TRUE(result->value);
    const Expected<QList<JobAttachment>>& imported = *result->value;
    ASSERT_TRUE(imported) << imported.error().message().toStdString();
    ASSERT_EQ(imported->size(), 1);
    EXPECT_TRUE(imported->first().path.startsWith(runtime::attachmentsRoot(*store) + u'/'));
    EXPECT_EQ(imported->first().name, u"plan.png"_s);
    EXPECT_EQ(imported->first().kind, u"image"_s);
    EXPECT_EQ(contents(imported->first().path), "picture");
    EXPECT_TRUE(runtime::validateJobAttachments(*store, *imported));

    const auto refused = test::finish(runtime::importJobAttachments(*store, {}));
    ASSERT_TRUE(refused.value);
    EXPECT_EQ(*refused.value, std::unexpected(RunFailure::blocked(chooseOneToTwelve)));
}

} // namespace lnh
