#include "engines-acp-api/APIProjectFiles.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "ProjectFileSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {
namespace {

using test::contents;
using test::put;

using namespace Qt::StringLiterals;

const QString outside = u"This path is outside the approved task folders."_s;
const QString emptyPath = u"Provide a project file path."_s;
const QString metadata = u"Provider, credential and Git metadata directories are not file-tool targets."_s;
const QString changed = u"The file changed or expectedContent is missing. Read it again before editing."_s;
const QString badContent = u"Provide UTF-8 content up to 512 KB."_s;

QJsonObject error(const QString& text)
{
    return {{u"error"_s, text}};
}

// A run folder "project" with a sibling "project-notes" and an "outside" folder beside it, all in a
// fresh temporary folder.
class APIProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        base = QFileInfo(temporary.path()).canonicalFilePath();
        for (const QString& folder : {u"project/sub"_s, u"project-notes"_s, u"outside"_s})
            ASSERT_TRUE(QDir(base).mkpath(folder));
        project = base + u"/project"_s;
        task.folder = project;
        task.desk.access = Access::edit;
    }

    void link(const QString& target, const QString& at)
    {
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    }

    QJsonObject call(const QString& name, const QJsonObject& input) const
    {
        return APIProjectFiles(task).call(name, input);
    }

    QTemporaryDir temporary;
    QString base;
    QString project;
    EngineRequest task;
};

TEST(APIProjectFilesDefinitions, WriteIsOfferedOnlyToRunsThatEdit)
{
    const auto names = [](const QList<QJsonObject>& tools) {
        QList<QString> found;
        for (const QJsonObject& tool : tools)
            found << tool.value(u"name"_s).toString();
        return found;
    };
    EXPECT_EQ(names(APIProjectFiles::definitions(false)), (QList<QString>{u"lnh_file_list"_s, u"lnh_file_read"_s}));
    const QList<QJsonObject> editing = APIProjectFiles::definitions(true);
    EXPECT_EQ(names(editing), (QList<QString>{u"lnh_file_list"_s, u"lnh_file_read"_s, u"lnh_file_write"_s}));

    const QJsonObject schema = editing[2].value(u"inputSchema"_s).toObject();
    const QJsonObject text{{u"type"_s, u"string"_s}};
    EXPECT_EQ(schema, (QJsonObject{{u"type"_s, u"object"_s},
                                   {u"properties"_s,
                                    QJsonObject{{u"path"_s, text}, {u"content"_s, text}, {u"expectedContent"_s, text}}},
                                   {u"required"_s, QJsonArray{u"path"_s, u"content"_s}},
                                   {u"additionalProperties"_s, false}}));
    EXPECT_EQ(editing[0].value(u"inputSchema"_s).toObject().value(u"required"_s).toArray(), QJsonArray{u"path"_s});
}

TEST_F(APIProjectFilesTest, PathsAreJudgedByWhereTheyLand)
{
    put(project + u"/notes.txt"_s, "inside");
    put(base + u"/outside/secret.txt"_s, "outside");
    put(base + u"/outside/attached.txt"_s, "attached");
    link(base + u"/outside/secret.txt"_s, project + u"/escape.txt"_s);
    link(project + u"/notes.txt"_s, project + u"/sub/alias.txt"_s);
    task.attachments.append(JobAttachment{.path = base + u"/outside/attached.txt"_s});

    struct Case {
        QString path;
        bool writing;
        QString expected; // the resolved path, or the failure text
    };
    const QList<Case> cases{
        {u""_s, false, emptyPath},
        {u"notes"_s + QChar(0) + u".txt"_s, false, emptyPath},
        {u"."_s, false, project},
        {u"sub/../notes.txt"_s, true, project + u"/notes.txt"_s},
        {u"sub/new/later.txt"_s, true, project + u"/sub/new/later.txt"_s},
        {u"sub/../../outside/secret.txt"_s, false, outside},
        // A sibling whose name begins with the run folder's name is not inside it.
        {u"../project-notes/a.txt"_s, false, outside},
        {u"escape.txt"_s, false, outside},
        {u"sub/alias.txt"_s, false, project + u"/notes.txt"_s},
        {base + u"/outside/attached.txt"_s, false, base + u"/outside/attached.txt"_s},
        {base + u"/outside/attached.txt"_s, true, outside},
        {u".GIT/config"_s, false, metadata},
        {u"sub/.ssh/id_ed25519"_s, true, metadata},
        {u".env"_s, false, project + u"/.env"_s},
    };
    const APIProjectFiles files(task);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.toStdString() + (test.writing ? " (writing)" : " (reading)"));
        const Expected<QString> found = files.validated(test.path, test.writing);
        EXPECT_EQ(found ? *found : found.error().message(), test.expected);
        if (!found) {
            EXPECT_TRUE(found.error().isBlocked());
        }
    }
}

TEST_F(APIProjectFilesTest, RootsFollowTheRunsAccessAndMetadataInTheRootCounts)
{
    put(project + u"/notes.txt"_s, "inside");
    task.providerProjectReadFolders = {base + u"/outside"_s};
    task.desk.access = Access::review;
    const APIProjectFiles review(task);
    EXPECT_EQ(review.validated(u"notes.txt"_s, true).error().message(), outside);
    EXPECT_EQ(review.validated(u"../outside/x.txt"_s, false), base + u"/outside/x.txt"_s);
    EXPECT_EQ(review.validated(u"../outside/x.txt"_s, true).error().message(), outside);

    task.desk.access = Access::edit;
    task.providerProjectWriteFolders = {base + u"/project-notes"_s};
    EXPECT_EQ(APIProjectFiles(task).validated(u"../project-notes/x.txt"_s, true), base + u"/project-notes/x.txt"_s);

    // A folder of "/" holds every path (metadata folders aside).
    task.macAccess = MacAccessPolicy{MacAccessMode::folders, {u"/"_s}};
    EXPECT_EQ(APIProjectFiles(task).validated(base + u"/outside/y.txt"_s, true), base + u"/outside/y.txt"_s);
    task.macAccess = {};

    ASSERT_TRUE(QDir(base).mkpath(u".Codex/work"_s));
    task.folder = base + u"/.Codex/work"_s;
    EXPECT_EQ(APIProjectFiles(task).validated(u"a.txt"_s, false).error().message(), metadata);
}

TEST_F(APIProjectFilesTest, CallAnswersFailuresWithAnErrorObject)
{
    put(project + u"/notes.txt"_s, "inside");
    struct Case {
        QString name;
        QJsonObject input;
        QJsonObject expected;
    };
    const QList<Case> cases{
        {u"lnh_file_read"_s, QJsonObject{}, error(u"A file path is required."_s)},
        {u"lnh_file_read"_s, QJsonObject{{u"path"_s, 3}}, error(u"A file path is required."_s)},
        {u"lnh_file_read"_s, QJsonObject{{u"path"_s, u""_s}}, error(emptyPath)},
        {u"lnh_file_delete"_s, QJsonObject{{u"path"_s, u"notes.txt"_s}}, error(u"Unknown file tool."_s)},
        // The path is judged before the name.
        {u"lnh_file_delete"_s, QJsonObject{{u"path"_s, u"../outside"_s}}, error(outside)},
        {u"lnh_file_read"_s, QJsonObject{{u"path"_s, u"notes.txt"_s}, {u"extra"_s, 1}},
         QJsonObject{{u"path"_s, QString(project + u"/notes.txt"_s)}, {u"content"_s, u"inside"_s}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name.toStdString() + " " + QJsonDocument(test.input).toJson().toStdString());
        EXPECT_EQ(call(test.name, test.input), test.expected);
    }
}

TEST_F(APIProjectFilesTest, ListingKeepsTheFirst200VisibleEntriesInCodePointOrder)
{
    for (const int count : {200, 201}) {
        SCOPED_TRACE(count);
        const QString folder = project + u"/list"_s + QString::number(count);
        ASSERT_TRUE(QDir().mkpath(folder + u"/.hidden-folder"_s));
        put(folder + u"/.hidden"_s, "");
        // Capitals sort before small letters; "é" after every ASCII name.
        put(folder + u"/a"_s, "");
        put(folder + u"/B"_s, "");
        put(folder + u"/é"_s, "");
        for (int index = 0; index < count - 3; ++index)
            put(folder + u"/f"_s + QString::number(index).rightJustified(3, u'0'), "");

        const QJsonObject result = call(u"lnh_file_list"_s, {{u"path"_s, QString(u"list"_s + QString::number(count))}});
        const QJsonArray entries = result.value(u"entries"_s).toArray();
        ASSERT_EQ(entries.size(), 200) << QJsonDocument(result).toJson().toStdString();
        EXPECT_EQ(result.value(u"truncated"_s), count == 201);
        EXPECT_EQ(result.value(u"path"_s), folder);
        EXPECT_EQ(entries.first().toObject().value(u"name"_s), u"B"_s);
        EXPECT_EQ(entries[1].toObject().value(u"name"_s), u"a"_s);
        EXPECT_EQ(entries.last().toObject().value(u"name"_s), count == 201 ? u"f197"_s : u"é"_s);
    }
}

TEST_F(APIProjectFilesTest, ListingReportsFoldersAndLinksWithoutFollowingThem)
{
    put(project + u"/notes.txt"_s, "");
    link(project + u"/sub"_s, project + u"/sublink"_s);
    link(base + u"/gone"_s, project + u"/dangling"_s);
    const auto entry = [](const QString& name, bool directory, bool link) {
        return QJsonObject{{u"name"_s, name}, {u"directory"_s, directory}, {u"link"_s, link}};
    };
    EXPECT_EQ(call(u"lnh_file_list"_s, {{u"path"_s, u"."_s}}),
              (QJsonObject{{u"path"_s, project},
                           {u"entries"_s, QJsonArray{entry(u"dangling"_s, false, true), entry(u"notes.txt"_s, false, false),
                                                     entry(u"sub"_s, true, false), entry(u"sublink"_s, false, true)}},
                           {u"truncated"_s, false}}));

    const QJsonObject file = call(u"lnh_file_list"_s, {{u"path"_s, u"notes.txt"_s}});
    EXPECT_EQ(file.keys(), QList<QString>{u"error"_s});
    EXPECT_FALSE(file.value(u"error"_s).toString().isEmpty());
}

TEST_F(APIProjectFilesTest, ReadServesTextFilesUpTo512KiB)
{
    put(project + u"/limit.txt"_s, QByteArray(524'288, 'a'));
    put(project + u"/over.txt"_s, QByteArray(524'289, 'a'));
    put(project + u"/latin1.txt"_s, "caf\xe9");
    put(project + u"/.env"_s, "KEY=1");

    const auto read = [&](const QString& path) { return call(u"lnh_file_read"_s, {{u"path"_s, path}}); };
    EXPECT_EQ(read(u"limit.txt"_s).value(u"content"_s).toString().size(), 524'288);
    EXPECT_EQ(read(u"over.txt"_s), error(u"This text file exceeds the 512 KB limit."_s));
    EXPECT_EQ(read(u".env"_s), (QJsonObject{{u"path"_s, QString(project + u"/.env"_s)}, {u"content"_s, u"KEY=1"_s}}));
    EXPECT_EQ(read(u"missing.txt"_s), error(qt_error_string(ENOENT)));
    for (const QString& unreadable : {u"latin1.txt"_s, u"sub"_s}) {
        const QJsonObject result = read(unreadable);
        EXPECT_EQ(result.keys(), QList<QString>{u"error"_s}) << unreadable.toStdString();
        EXPECT_FALSE(result.value(u"error"_s).toString().isEmpty());
    }
}

TEST_F(APIProjectFilesTest, WriteReplacesAnExistingFileOnlyWithItsCurrentText)
{
    const auto write = [&](const QJsonObject& input) {
        QJsonObject full = input;
        full.insert(u"path"_s, u"notes.txt"_s);
        return call(u"lnh_file_write"_s, full);
    };
    const QString path = project + u"/notes.txt"_s;
    const QString composed = u"caf\u00e9"_s;
    const QString decomposed = u"cafe\u0301"_s;

    EXPECT_EQ(write({{u"content"_s, composed}}),
              (QJsonObject{{u"path"_s, path}, {u"bytes"_s, 5}, {u"saved"_s, true}}));
    EXPECT_EQ(write({{u"content"_s, u"second"_s}}), error(changed));
    EXPECT_EQ(write({{u"content"_s, u"second"_s}, {u"expectedContent"_s, u"cafe"_s}}), error(changed));
    EXPECT_EQ(contents(path), composed.toUtf8());
    // Canonically equal text is the same text, whatever its bytes.
    EXPECT_EQ(write({{u"content"_s, u"second"_s}, {u"expectedContent"_s, decomposed}}).value(u"bytes"_s), 6);
    EXPECT_EQ(contents(path), "second");

    EXPECT_EQ(write({}), error(badContent));
    EXPECT_EQ(write({{u"content"_s, 1}, {u"expectedContent"_s, u"second"_s}}), error(badContent));
    // 262,144 two-byte characters are exactly 512 KiB.
    const QString limit(262'144, QChar(0xe9));
    EXPECT_EQ(write({{u"content"_s, QString(limit + u"x"_s)}, {u"expectedContent"_s, u"second"_s}}), error(badContent));
    EXPECT_EQ(write({{u"content"_s, limit}, {u"expectedContent"_s, u"second"_s}}).value(u"bytes"_s), 524'288);

    // Nothing is left beside the file.
    EXPECT_EQ(QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QList<QString>{u"notes.txt"_s, u"sub"_s}));
}

TEST_F(APIProjectFilesTest, WriteKeepsTheReplacedFilesModeAndGivesANewFileTheUsualOne)
{
    const QString path = project + u"/run.sh"_s;
    put(path, "echo one");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0750), 0);
    EXPECT_FALSE(call(u"lnh_file_write"_s,
                      {{u"path"_s, u"run.sh"_s}, {u"content"_s, u"echo two"_s}, {u"expectedContent"_s, u"echo one"_s}})
                     .contains(u"error"_s));
    EXPECT_EQ(contents(path), "echo two");
    EXPECT_EQ(test::modeOf(path), 0750u);

    // A new file gets the mode any program's new file gets here (the umask applies).
    const QByteArray usual = QFile::encodeName(project + u"/usual"_s);
    const int fd = ::open(usual.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(call(u"lnh_file_write"_s, {{u"path"_s, u"fresh.txt"_s}, {u"content"_s, u""_s}}).contains(u"error"_s));
    EXPECT_EQ(test::modeOf(project + u"/fresh.txt"_s), test::modeOf(QFile::decodeName(usual)));
}

TEST_F(APIProjectFilesTest, WriteCreatesNoFolderAndNeverFollowsALinkOutOfTheRoot)
{
    EXPECT_EQ(call(u"lnh_file_write"_s, {{u"path"_s, u"new/deeper/file.txt"_s}, {u"content"_s, u"x"_s}}),
              error(qt_error_string(ENOENT)));
    EXPECT_FALSE(QFileInfo::exists(project + u"/new"_s));

    // A folder at the path cannot be read as the current text, so nothing is written.
    const QJsonObject folder =
        call(u"lnh_file_write"_s, {{u"path"_s, u"sub"_s}, {u"content"_s, u"x"_s}, {u"expectedContent"_s, u""_s}});
    EXPECT_EQ(folder.keys(), QList<QString>{u"error"_s});
    EXPECT_TRUE(QFileInfo(project + u"/sub"_s).isDir());

    // A link that points nowhere yet is replaced by the file; its target stays unmade.
    link(base + u"/outside/planted.txt"_s, project + u"/dangling"_s);
    EXPECT_EQ(call(u"lnh_file_write"_s, {{u"path"_s, u"dangling"_s}, {u"content"_s, u"x"_s}}).value(u"path"_s),
              QString(project + u"/dangling"_s));
    EXPECT_FALSE(QFileInfo::exists(base + u"/outside/planted.txt"_s));
    EXPECT_FALSE(QFileInfo(project + u"/dangling"_s).isSymLink());
    EXPECT_EQ(contents(project + u"/dangling"_s), "x");
}

} // namespace
} // namespace lnh
