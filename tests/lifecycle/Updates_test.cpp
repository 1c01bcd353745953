#include "lifecycle/UpdateInstaller.h"
#include "lifecycle/Updates.h"
#include "support/Files.h"
#include "support/HTTPStub.h"
#include "support/LogCapture.h"
#include "support/SkillHosting.h"
#include "support/Tasks.h"

#include "ReleaseCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/stat.h>

namespace lnh::updates_test {

namespace {

using namespace Qt::StringLiterals;
using test::HTTPStub;

const QString identifier = u"local.tallowmere.Lanternhall"_s;

template <class T>
T await(QCoro::Task<T> task)
{
    const test::TaskResult<T> result = test::finish(std::move(task));
    if (result.error)
        std::rethrow_exception(result.error);
    if (!result.value)
        throw std::runtime_error("the task did not end");
    return *result.value;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mode of every folder in `root` ("." for `root` itself), found without following links.
QMap<QString, int> folderModes(const QString& root)
{
    QMap<QString, int> modes{{u"."_s, int(test::modeOf(root))}};
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        struct stat info = {};
        if (::lstat(QFile::encodeName(entry).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            modes.insert(QDir(root).relativeFilePath(entry), int(info.st_mode & 07777));
    }
    return modes;
}

// An owner's sentence holds none of another platform's update words, nor a tool's own output.
void expectOwnersWords(const QString& text)
{
    for (const char* word : {"code signature", "developer team", "image containing", "disk image", "signing identity",
                             "signing requirement", "tar:", "xz:"})
        EXPECT_FALSE(text.contains(QLatin1StringView(word), Qt::CaseInsensitive)) << text.toStdString();
}

// Runs a tool to its end; its status, or -1 when it could not run.
int runTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(test::kGenerousWaitMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// Install folders of the app as `cmake --install` lays them out, signed with test keys by the
// release tool. Each app's program only notes its version in the file $LNH_TEST_STARTS.
class Releases : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty() || QStandardPaths::findExecutable(u"python3"_s).isEmpty())
            GTEST_SKIP() << "openssl and python3 make the test releases";
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString& name) const { return dir.path() + u'/' + name; }

    // The Python that `python3` names here. A version manager's `python3` is a script that picks
    // the interpreter anew on every start, which costs most of a release tool run on a busy
    // machine; the tests run the interpreter it picks.
    static const QString& python()
    {
        static const QString interpreter = [] {
            QProcess process;
            process.start(u"python3"_s, {u"-c"_s, u"import sys; print(sys.executable)"_s});
            process.waitForFinished(test::kGenerousWaitMs);
            const QString found = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
            return QFileInfo(found).isExecutable() ? found : u"python3"_s;
        }();
        return interpreter;
    }

    // Runs the release tool with `arguments`; its status, or -1 when it could not run.
    static int runReleaseTool(const QStringList& arguments)
    {
        return runTool(python(), QStringList{QStringLiteral(LNH_RELEASE_TOOL)} + arguments);
    }

    // The test keys, and below their public halves, are made once for all the tests: no test changes one.
    static QString key(const QString& name)
    {
        static QTemporaryDir keys;
        const QString file = keys.path() + u'/' + name + u".pem"_s;
        if (!QFile::exists(file)) {
            EXPECT_EQ(runTool(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, file}), 0);
        }
        return file;
    }

    static QByteArray publicKey(const QString& name)
    {
        static QHash<QString, QByteArray> known;
        if (const auto found = known.constFind(name); found != known.cend())
            return *found;
        QProcess process;
        process.start(python(), {QStringLiteral(LNH_RELEASE_TOOL), u"public-key"_s, key(name)});
        process.waitForFinished(test::kGenerousWaitMs);
        const QByteArray printed = process.readAllStandardOutput();
        if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && !printed.isEmpty())
            known.insert(name, printed);
        return printed;
    }

    // Lists and signs what the folder holds now.
    void sign(const QString& folder, const QString& version, const QString& build, const QString& keyName = u"trusted"_s,
              const QString& name = identifier)
    {
        ASSERT_EQ(runReleaseTool({u"manifest"_s, u"--folder"_s, folder, u"--identifier"_s, name, u"--version"_s,
                                  version, u"--build"_s, build}),
                  0);
        ASSERT_EQ(runReleaseTool({u"sign"_s, u"--key"_s, key(keyName), u"--folder"_s, folder}), 0);
    }

    QString makeInstall(const QString& name, const QString& version, const QString& build,
                        const QString& keyName = u"trusted"_s, const QString& appIdentifier = identifier)
    {
        const QString folder = path(name);
        EXPECT_TRUE(test::writeFile(folder + u"/bin/Lanternhall"_s,
                              "#!/bin/sh\necho " + version.toUtf8() + " >> \"$LNH_TEST_STARTS\"\n", 0755));
        EXPECT_TRUE(test::writeFile(folder + u"/share/lanternhall/update-key"_s, publicKey(keyName), 0644));
        EXPECT_TRUE(test::writeFile(folder + u"/libexec/lanternhall/lnh-update-verify"_s,
                              readFile(QStringLiteral(LNH_UPDATE_VERIFY_EXECUTABLE)), 0755));
        EXPECT_TRUE(QFile::link(u"../bin/Lanternhall"_s, folder + u"/share/Lanternhall"_s));
        sign(folder, version, build, keyName, appIdentifier);
        return folder;
    }

    QString pack(const QString& folder, const QString& archive)
    {
        const QString output = path(archive);
        EXPECT_EQ(runTool(u"tar"_s, {u"-cJf"_s, output, u"-C"_s, QFileInfo(folder).path(), QFileInfo(folder).fileName()}), 0);
        return output;
    }

    QStringList updatesFolder() const
    {
        return QDir(dir.path() + u"/root/Updates"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir dir;
};

} // namespace

TEST(UpdateFeed, FeedAddressRules)
{
    struct Case {
        QString text;
        std::optional<QString> feed;
    };
    const Case cases[] = {
        {u"  https://updates.example.com/feed.json\n"_s, u"https://updates.example.com/feed.json"_s},
        {u"HTTPS://updates.example.com/feed.json"_s, u"https://updates.example.com/feed.json"_s},
        {u"http://updates.example.com/feed.json"_s, std::nullopt},
        {u"ftp://updates.example.com/feed.json"_s, std::nullopt},
        {u"https://owner@updates.example.com/feed.json"_s, std::nullopt},
        {u"https://owner:secret@updates.example.com/feed.json"_s, std::nullopt},
        {u"https://updates.example.com/feed.json#latest"_s, std::nullopt},
        {u"https:///feed.json"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& item : cases) {
        const std::optional<QUrl> url = AutomaticUpdatePolicy::feedURL(item.text);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, item.feed) << item.text.toStdString();
        EXPECT_EQ(AutomaticUpdatePolicy::bundledFeed({{u"LNHUpdateFeedURL"_s, item.text}}), item.feed)
            << item.text.toStdString();
    }
    EXPECT_EQ(AutomaticUpdatePolicy::bundledFeed({}), std::nullopt);
    EXPECT_EQ(AutomaticUpdatePolicy::bundledFeed({{u"LNHUpdateFeedURL"_s, 7}}), std::nullopt);
}

// The feed is a file of the install, so a copy of one build can be pointed at another feed.
TEST(UpdateFeed, TheInstallsFeedFileGivesTheFeed)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // nothing: no feed file
        std::optional<QString> feed;
    };
    const Case cases[] = {
        {"as installed", "https://127.0.0.1:8443/feed.json\n", u"https://127.0.0.1:8443/feed.json"_s},
        {"missing", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", " \n", std::nullopt},
        {"not https", "http://127.0.0.1:8443/feed.json\n", std::nullopt},
    };
    for (const Case& item : cases) {
        QTemporaryDir install;
        ASSERT_TRUE(install.isValid());
        if (item.file) {
            ASSERT_TRUE(test::writeFile(install.path() + u'/' + release::feedPath, *item.file, 0644));
        }
        EXPECT_EQ(AutomaticUpdatePolicy::bundledFeed(AutomaticUpdatePolicy::applicationInfo(install.path())), item.feed)
            << item.name;
    }
}

TEST(UpdateFeed, VersionOrder)
{
    struct Case {
        AppVersion candidate;
        AppVersion running;
        bool newer;
    };
    const Case cases[] = {
        {{u"1.10"_s, u"1"_s}, {u"1.9"_s, u"1"_s}, true},
        {{u"2.0"_s, u"41"_s}, {u"2.0"_s, u"9"_s}, true},
        {{u"2.0"_s, u"41"_s}, {u"2.0"_s, u"41"_s}, false},
        {{u"1.9"_s, u"99"_s}, {u"1.10"_s, u"1"_s}, false},
        {{u"0.2"_s, u"1"_s}, {u"0"_s, u"0"_s}, true},
        {{u"1.0b"_s, u"1"_s}, {u"1.0a"_s, u"1"_s}, true},
    };
    for (const Case& item : cases)
        EXPECT_EQ(AppUpdateVerifier::isNewer(item.candidate, item.running), item.newer)
            << item.candidate.version.toStdString() << " (" << item.candidate.build.toStdString() << ") against "
            << item.running.version.toStdString() << " (" << item.running.build.toStdString() << ")";
}

TEST(UpdateFeed, ManifestDecodingAndValidation)
{
    const QString digest = u"ab"_s.repeated(32);
    const auto manifest = [&](QJsonObject changes, const char* removed) {
        QJsonObject object{{u"version"_s, u"0.2"_s},
                           {u"build"_s, u"7"_s},
                           {u"downloadURL"_s, u"https://updates.example.com/Lanternhall.tar.xz"_s},
                           {u"sha256"_s, digest}};
        for (auto item = changes.begin(); item != changes.end(); ++item)
            object.insert(item.key(), item.value());
        if (removed)
            object.remove(QLatin1StringView(removed));
        return QJsonDocument(object).toJson();
    };
    const QString decodeFailure = u"The data couldn\u2019t be read because it isn\u2019t in the correct format."_s;
    const QString invalid = u"The update feed contains an invalid HTTPS download or SHA-256 checksum."_s;
    struct Case {
        const char* name;
        QJsonObject changes;
        std::optional<QString> failure;
        const char* removed = nullptr;
    };
    const Case cases[] = {
        {"plain", {}, std::nullopt},
        {"notes null", {{u"notes"_s, QJsonValue::Null}}, std::nullopt},
        {"upper-case digest", {{u"sha256"_s, digest.toUpper()}}, std::nullopt},
        {"63 digits", {{u"sha256"_s, digest.left(63)}}, invalid},
        {"65 digits", {{u"sha256"_s, QString(digest + u'a')}}, invalid},
        {"a letter after f", {{u"sha256"_s, QString(digest.left(63) + u'g')}}, invalid},
        {"empty build", {{u"build"_s, QString()}}, invalid},
        {"plain http download", {{u"downloadURL"_s, u"http://updates.example.com/a.tar.xz"_s}}, invalid},
        {"download with a user", {{u"downloadURL"_s, u"https://me@updates.example.com/a.tar.xz"_s}}, invalid},
        {"missing build", {}, decodeFailure, "build"},
        {"version a number", {{u"version"_s, 2}}, decodeFailure},
    };
    for (const Case& item : cases) {
        const LifecycleResult<UpdateRelease> release = UpdateRelease::decode(manifest(item.changes, item.removed));
        std::optional<QString> failure;
        if (!release)
            failure = release.error().message();
        else if (const auto valid = AppUpdateVerifier::validateRelease(*release); !valid)
            failure = valid.error().message();
        EXPECT_EQ(failure, item.failure) << item.name;
        if (release && item.changes.isEmpty() && !item.removed) {
            EXPECT_EQ(release->notes, std::nullopt);
            EXPECT_EQ(UpdateRelease::decode(release->encode()), release);
        }
    }
    EXPECT_EQ(UpdateRelease::decode("{\"version\":\"1\"").error().message(), decodeFailure);
    EXPECT_EQ(AppUpdateVerifier::installedVersion(u"/nonexistent"_s), (AppVersion{u"0"_s, u"0"_s}));
}

TEST(UpdateFeed, ToolFailuresGiveTheirErrorText)
{
    struct Case {
        QString script;
        std::optional<QString> failure;
        QByteArray output;
    };
    const Case cases[] = {
        {u"printf 'made'"_s, std::nullopt, "made"},
        {u"exit 1"_s, u"The system operation failed."_s, {}},
        {u"printf 'No space left.\\n' >&2; exit 3"_s, u"No space left.\n"_s, {}},
        {u"printf '\\377\\376' >&2; exit 1"_s, u"Command failed."_s, {}},
    };
    for (const Case& item : cases) {
        const auto result = await(LifecycleProcess::run(u"/bin/sh"_s, {u"-c"_s, item.script}));
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error().message()), item.failure) << item.script.toStdString();
        if (result) {
            EXPECT_EQ(result->bytes, item.output);
        }
    }
    EXPECT_FALSE(await(LifecycleProcess::run(u"/nonexistent/tool"_s, {})).has_value());
}

// Where the system or the network fails, the owner reads a sentence, and what the system said goes
// to the updates log.
TEST(UpdateFeed, SystemAndNetworkFailuresReachTheOwnerAsSentences)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A loopback port that nothing listens on any more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QUrl nowhere(u"https://127.0.0.1:%1/feed.json"_s.arg(port));

    // A file where the private updates folder belongs.
    const QString blocked = dir.path() + u"/blocked"_s;
    QDir().mkpath(blocked);
    QFile file(blocked + u"/Updates"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const UpdateRelease release{u"0.2"_s, u"7"_s, QUrl(u"https://127.0.0.1:%1/Lanternhall.tar.xz"_s.arg(port)),
                                u"ab"_s.repeated(32), std::nullopt};

    struct Case {
        const char* name;
        std::function<std::optional<QString>()> failure;
        QString sentence;
    };
    const auto error = [](const auto& result) {
        return result ? std::nullopt : std::optional(result.error().message());
    };
    const Case cases[] = {
        {"feed unreachable", [&] { return error(await(LifecycleUpdater::fetchRelease(nowhere))); },
         u"The update feed could not be reached. Check this computer\u2019s internet connection and try again."_s},
        {"download unreachable", [&] { return error(await(LifecycleUpdater::download(release, dir.path(), 1000))); },
         u"The update download did not finish. Check this computer\u2019s internet connection and try again."_s},
        {"download folder blocked", [&] { return error(await(LifecycleUpdater::download(release, blocked, 1000))); },
         u"The folder for updates could not be created."_s},
        {"staging folder blocked",
         [&] { return error(await(LifecycleUpdater::stage(dir.path() + u"/none.tar.xz"_s, blocked, dir.path()))); },
         u"The folder for updates could not be created."_s},
    };
    for (const Case& item : cases) {
        const test::LogCapture log(u"lanternhall.updates"_s);
        EXPECT_EQ(item.failure(), item.sentence) << item.name;
        EXPECT_FALSE(log.all().isEmpty()) << item.name << ": the system's words go to the log";
    }
}

class UpdateFeedServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        const std::optional<test::TestCertificates>& tls = test::trustedCertificates(reason);
        if (!tls)
            GTEST_SKIP() << qPrintable(reason);
        ASSERT_TRUE(dir.isValid());
        stub = std::make_unique<HTTPStub>(tls->server);
        plain = std::make_unique<HTTPStub>();
        ASSERT_TRUE(stub->isListening() && plain->isListening());
        stub->answer([this](const HTTPStub::Received& request) {
            return routes.value(request.target, HTTPStub::Reply{.status = 404, .body = "{}"});
        });
        plain->answer(200, manifestOfSize(300));
    }

    QUrl at(const QString& target) const { return stub->base(target); }

    // A valid manifest padded with blanks to exactly `size` bytes.
    QByteArray manifestOfSize(qsizetype size) const
    {
        QByteArray bytes = release().encode();
        return bytes + QByteArray(size - bytes.size(), ' ');
    }

    UpdateRelease release(const QByteArray& archive = "release bytes") const
    {
        return UpdateRelease{u"0.2"_s, u"7"_s, at(u"/Lanternhall.tar.xz"_s),
                             QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()),
                             std::nullopt};
    }

    std::optional<QString> fetchFailure(const QString& target)
    {
        const LifecycleResult<UpdateRelease> fetched = await(LifecycleUpdater::fetchRelease(at(target)));
        return fetched ? std::nullopt : std::optional(fetched.error().message());
    }

    QStringList downloads() const { return QDir(dir.path() + u"/Updates"_s).entryList(QDir::Files); }

    QTemporaryDir dir;
    std::unique_ptr<HTTPStub> stub;
    std::unique_ptr<HTTPStub> plain;
    QMap<QByteArray, HTTPStub::Reply> routes;
};

TEST_F(UpdateFeedServer, TheManifestIsReadUpToItsLimitOverHttpsOnly)
{
    const QString insecure = u"The update feed could not be loaded securely."_s;
    routes["/exact"] = {.status = 200, .body = manifestOfSize(256'000)};
    routes["/over"] = {.status = 200, .body = manifestOfSize(256'001)};
    routes["/over-unannounced"] = {.status = 200, .body = manifestOfSize(256'001), .announceLength = false};
    routes["/moved"] = {.status = 301, .headers = {{"Location", at(u"/exact"_s).toEncoded()}}};
    routes["/to-plain"] = {.status = 302, .headers = {{"Location", plain->base(u"/feed"_s).toEncoded()}}};
    routes["/unchanged"] = {.status = 304};
    routes["/bad"] = {.status = 200, .body = QByteArray(release().encode()).replace("\"7\"", "\"\"")};

    const LifecycleResult<UpdateRelease> exact = await(LifecycleUpdater::fetchRelease(at(u"/exact"_s)));
    ASSERT_TRUE(exact) << exact.error().message().toStdString();
    EXPECT_EQ(*exact, release());
    EXPECT_EQ(fetchFailure(u"/over"_s), u"The update manifest is too large."_s);
    EXPECT_EQ(fetchFailure(u"/over-unannounced"_s), u"The update manifest is too large."_s);
    EXPECT_EQ(fetchFailure(u"/moved"_s), std::nullopt);
    EXPECT_EQ(fetchFailure(u"/to-plain"_s), insecure);
    EXPECT_TRUE(plain->received().isEmpty()); // the plain address is never asked
    EXPECT_EQ(fetchFailure(u"/unchanged"_s), insecure);
    EXPECT_EQ(fetchFailure(u"/missing"_s), insecure);
    EXPECT_EQ(fetchFailure(u"/bad"_s),
              u"The update feed contains an invalid HTTPS download or SHA-256 checksum."_s);
    EXPECT_EQ(await(LifecycleUpdater::fetchRelease(plain->base(u"/feed"_s))).error().message(),
              u"Enter an HTTPS update manifest URL without credentials."_s);
}

TEST_F(UpdateFeedServer, TheDownloadIsPrivateDigestCheckedAndLimited)
{
    const QByteArray archive(1000, 'x');
    routes["/Lanternhall.tar.xz"] = {.status = 200, .body = archive};
    UpdateRelease shouted = release(archive);
    shouted.sha256 = shouted.sha256.toUpper();

    const LifecycleResult<QString> file = await(LifecycleUpdater::download(shouted, dir.path(), 1000));
    ASSERT_TRUE(file) << file.error().message().toStdString();
    EXPECT_TRUE(QFileInfo(*file).fileName().endsWith(u".tar.xz"_s));
    EXPECT_EQ(readFile(*file), archive);
    EXPECT_EQ(test::modeOf(*file), 0600u);
    EXPECT_EQ(test::modeOf(dir.path() + u"/Updates"_s), 0700u);
    QFile::remove(*file);

    struct Case {
        const char* name;
        HTTPStub::Reply reply;
        qint64 limit;
        QString failure;
    };
    const Case cases[] = {
        {"another digest", {.status = 200, .body = archive + 'y'}, 2000, u"The update download failed its SHA-256 check."_s},
        {"announced past the limit", {.status = 200, .body = archive}, 999,
         u"The update download could not be loaded securely or is too large."_s},
        {"sent past the limit", {.status = 200, .body = archive, .announceLength = false}, 999,
         u"The update exceeds the download limit."_s},
        {"not found", {.status = 404}, 2000, u"The update download could not be loaded securely or is too large."_s},
    };
    for (const Case& item : cases) {
        routes["/Lanternhall.tar.xz"] = item.reply;
        const LifecycleResult<QString> failed = await(LifecycleUpdater::download(release(archive), dir.path(), item.limit));
        EXPECT_EQ(failed ? QString() : failed.error().message(), item.failure) << item.name;
        EXPECT_EQ(downloads(), QStringList()) << item.name;
    }
}

TEST_F(Releases, VerificationTable)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QString differs = u"The update\u2019s files do not match its signed list."_s;
    struct Case {
        const char* name;
        std::function<QString()> make;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"a newer release", [&] { return makeInstall(u"good"_s, u"0.2"_s, u"7"_s); }, std::nullopt},
        {"a changed byte",
         [&] {
             const QString folder = makeInstall(u"changed"_s, u"0.2"_s, u"7"_s);
             QFile program(folder + u"/bin/Lanternhall"_s);
             program.open(QIODevice::Append);
             program.write("#");
             return folder;
         },
         differs},
        {"an extra file",
         [&] {
             const QString folder = makeInstall(u"extra"_s, u"0.2"_s, u"7"_s);
             test::writeFile(folder + u"/bin/helper"_s, "#!/bin/sh\n", 0755);
             return folder;
         },
         differs},
        {"a missing file",
         [&] {
             const QString folder = makeInstall(u"missing"_s, u"0.2"_s, u"7"_s);
             QFile::remove(folder + u"/libexec/lanternhall/lnh-update-verify"_s);
             return folder;
         },
         differs},
        {"a listed link out of the folder",
         [&] {
             const QString folder = makeInstall(u"outside"_s, u"0.2"_s, u"7"_s);
             QFile::link(u"../../../current/bin/Lanternhall"_s, folder + u"/share/lanternhall/outside"_s);
             sign(folder, u"0.2"_s, u"7"_s);
             return folder;
         },
         differs},
        {"a changed mode",
         [&] {
             const QString folder = makeInstall(u"mode"_s, u"0.2"_s, u"7"_s);
             ::chmod(QFile::encodeName(folder + u"/bin/Lanternhall"_s).constData(), 0777);
             return folder;
         },
         differs},
        {"another key", [&] { return makeInstall(u"other-key"_s, u"0.2"_s, u"7"_s, u"other"_s); },
         u"This update belongs to a different app or is signed with a different key."_s},
        {"another app",
         [&] { return makeInstall(u"other-app"_s, u"0.2"_s, u"7"_s, u"trusted"_s, u"local.example.Other"_s); },
         u"This update belongs to a different app or is signed with a different key."_s},
        {"signed with another key than it carries",
         [&] {
             const QString folder = makeInstall(u"resigned"_s, u"0.2"_s, u"7"_s);
             sign(folder, u"0.2"_s, u"7"_s, u"other"_s);
             return folder;
         },
         u"This app does not carry a valid release signature."_s},
        {"unsigned",
         [&] {
             const QString folder = makeInstall(u"unsigned"_s, u"0.2"_s, u"7"_s);
             QFile::remove(folder + u'/' + release::signaturePath);
             return folder;
         },
         u"This app does not carry a valid release signature."_s},
        {"the same version", [&] { return makeInstall(u"same"_s, u"0.1"_s, u"1"_s); },
         u"Choose an update newer than the installed version."_s},
        {"an older version with a larger build", [&] { return makeInstall(u"older"_s, u"0.0.9"_s, u"99"_s); },
         u"Choose an update newer than the installed version."_s},
    };
    for (const Case& item : cases) {
        const QString folder = item.make();
        const LifecycleResult<VerifiedUpdate> verified = AppUpdateVerifier::verify(folder, current);
        EXPECT_EQ(verified ? std::nullopt : std::optional(verified.error().message()), item.failure) << item.name;
        if (verified) {
            EXPECT_EQ(verified->stagedApp, folder);
            EXPECT_EQ(verified->version, u"0.2"_s);
            EXPECT_EQ(verified->build, u"7"_s);
            EXPECT_TRUE(verified->requirement.startsWith(u"identifier \"local.tallowmere.Lanternhall\" and key \""_s));
        }
    }
}

TEST_F(Releases, StagingUnpacksOneReleaseIntoAPrivateWorkFolder)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QString root = path(u"root"_s);
    const QString archive = pack(makeInstall(u"new"_s, u"0.2"_s, u"7"_s), u"new.tar.xz"_s);

    const LifecycleResult<VerifiedUpdate> staged = await(LifecycleUpdater::stage(archive, root, current));
    ASSERT_TRUE(staged) << staged.error().message().toStdString();
    EXPECT_EQ(staged->version, u"0.2"_s);
    EXPECT_EQ(QFileInfo(staged->stagedApp).fileName(), u"Lanternhall"_s);
    EXPECT_EQ(QFileInfo(staged->stagedApp).path(), root + u"/Updates/"_s + updatesFolder().value(0));
    EXPECT_EQ(test::modeOf(QFileInfo(staged->stagedApp).path()), 0700u);
    EXPECT_TRUE(release::checkRelease(staged->stagedApp, *release::parseRequirement(staged->requirement)));

    // An install folder picked directly is copied the same way.
    const LifecycleResult<VerifiedUpdate> copied = await(LifecycleUpdater::stage(path(u"new"_s), root, current));
    ASSERT_TRUE(copied) << copied.error().message().toStdString();
    EXPECT_EQ(updatesFolder().size(), 2);

    // Failures leave no work folder.
    makeInstall(u"two/first"_s, u"0.2"_s, u"7"_s);
    makeInstall(u"two/second"_s, u"0.2"_s, u"7"_s);
    EXPECT_EQ(runTool(u"tar"_s, {u"-cJf"_s, path(u"two.tar.xz"_s), u"-C"_s, path(u"two"_s), u"first"_s, u"second"_s}), 0);
    const QString same = pack(makeInstall(u"same"_s, u"0.1"_s, u"1"_s), u"same.tar.xz"_s);
    test::writeFile(path(u"notes.txt"_s), "not a release", 0644);
    struct Case {
        QString source;
        QString failure;
    };
    const Case cases[] = {
        {path(u"two.tar.xz"_s), u"Choose a release archive that holds exactly one app folder."_s},
        {path(u"notes.txt"_s), u"Choose a signed app folder or its release archive."_s},
        {same, u"Choose an update newer than the installed version."_s},
    };
    for (const Case& item : cases) {
        const LifecycleResult<VerifiedUpdate> failed = await(LifecycleUpdater::stage(item.source, root, current));
        EXPECT_EQ(failed ? QString() : failed.error().message(), item.failure) << item.source.toStdString();
        EXPECT_EQ(updatesFolder().size(), 2) << item.source.toStdString();
    }
}

// Folder modes are not signed: a folder that another account could change, or one with a special
// bit, would let it replace a verified program after every check.
TEST_F(Releases, FoldersThatOthersCouldChangeAreRefusedAtEveryCheck)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QString root = path(u"root"_s);
    const QString refused =
        u"The update was refused because other accounts on this computer could change some of its folders."_s;
    struct Case {
        const char* name;
        QString folder;
        int mode;
    };
    const Case cases[] = {
        {"a folder anyone may write", u"bin"_s, 0777},
        {"libexec with the setgid and sticky bits", u"libexec"_s, 03777},
        {"a release folder its group may write", u"."_s, 0775},
        {"a setuid folder", u"share/lanternhall"_s, 04755},
    };
    int round = 0;
    for (const Case& item : cases) {
        const QString name = u"unsafe-"_s + QString::number(++round);
        const QString folder = makeInstall(name, u"0.2"_s, u"7"_s);
        ASSERT_EQ(::chmod(QFile::encodeName(folder + u'/' + item.folder).constData(), mode_t(item.mode)), 0);
        const release::ReleaseIdentity identity{identifier, release::readKey(folder).value_or(QByteArray())};
        EXPECT_FALSE(release::checkRelease(folder, identity)) << item.name;
        // The running install may carry them: an update replaces it whole.
        EXPECT_TRUE(release::checkRelease(folder, identity, release::UnsafeModes::allow)) << item.name;
        EXPECT_EQ(runTool(QStringLiteral(LNH_UPDATE_VERIFY_EXECUTABLE),
                          {release::requirementText(identity).value_or(QString()), folder}),
                  1)
            << item.name;

        for (const QString& source : {pack(folder, name + u".tar.xz"_s), folder}) {
            const test::LogCapture log(u"lanternhall.updates"_s);
            const LifecycleResult<VerifiedUpdate> staged = await(LifecycleUpdater::stage(source, root, current));
            EXPECT_EQ(staged ? QString() : staged.error().message(), refused) << item.name << " from " << qPrintable(source);
            EXPECT_EQ(updatesFolder(), QStringList()) << item.name;
            if (item.folder != u"."_s) {
                EXPECT_TRUE(log.all().join(u'\n').contains(item.folder)) << item.name; // which one, for the log's reader
            }
        }
    }
}

TEST_F(Releases, StagingGivesTheListedModesRatherThanTheArchives)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QString folder = makeInstall(u"new"_s, u"0.2"_s, u"7"_s);
    const std::optional<release::ReleaseManifest> listed =
        release::signedManifest(folder, release::readKey(folder).value_or(QByteArray()));
    ASSERT_TRUE(listed);
    const struct {
        const char* path;
        int mode;
    } packed[] = {
        {"bin/Lanternhall", 0700}, // listed 0755
        {"share/lanternhall/update-key", 0600}, // listed 0644
        {"libexec/lanternhall", 0700},
        {"share", 0555},
    };
    for (const auto& item : packed)
        ASSERT_EQ(::chmod(QFile::encodeName(folder + u'/' + QLatin1StringView(item.path)).constData(), mode_t(item.mode)), 0);

    const QString archive = pack(folder, u"new.tar.xz"_s);
    ::chmod(QFile::encodeName(folder + u"/share"_s).constData(), 0755); // so that the test's folder can go

    const LifecycleResult<VerifiedUpdate> staged = await(LifecycleUpdater::stage(archive, path(u"root"_s), current));
    ASSERT_TRUE(staged) << staged.error().message().toStdString();
    for (const release::ReleaseFile& file : listed->files) {
        if (S_ISREG(mode_t(file.mode))) {
            EXPECT_EQ(test::modeOf(staged->stagedApp + u'/' + file.path), mode_t(file.mode & 07777)) << file.path.toStdString();
        }
    }
    const QMap<QString, int> folders = folderModes(staged->stagedApp);
    EXPECT_EQ(folders.size(), 6);
    for (auto entry = folders.cbegin(); entry != folders.cend(); ++entry)
        EXPECT_EQ(entry.value(), 0755) << entry.key().toStdString();
}

// What staging unpacks is bounded, every refusal leaves nothing in the Updates folder, and the
// owner reads a sentence while what the system said goes to the log.
TEST_F(Releases, StagingRefusalsAreBoundedAndLeaveNothingBehind)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QString tooLarge = u"The update archive is too large to unpack."_s;
    struct Case {
        const char* name;
        std::function<QString()> archive;
        QString failure;
        qint64 limit = LifecycleUpdater::unpackLimit;
    };
    const Case cases[] = {
        {"a stream that expands past the limit",
         [&] {
             const QString folder = makeInstall(u"large"_s, u"0.2"_s, u"7"_s);
             test::writeFile(folder + u"/share/filler"_s, QByteArray(2 * 1024 * 1024, '\0'), 0644);
             return pack(folder, u"large.tar.xz"_s);
         },
         tooLarge, 1024 * 1024},
        {"a sparse file that declares more than the limit",
         [&] {
             const QString folder = makeInstall(u"sparse"_s, u"0.2"_s, u"7"_s);
             QFile hole(folder + u"/share/hole"_s);
             EXPECT_TRUE(hole.open(QIODevice::WriteOnly) && hole.resize(LifecycleUpdater::unpackLimit + 1));
             hole.close();
             EXPECT_EQ(runTool(u"tar"_s, {u"--sparse"_s, u"-cJf"_s, path(u"sparse.tar.xz"_s), u"-C"_s, dir.path(),
                                          u"sparse"_s}),
                       0);
             return path(u"sparse.tar.xz"_s);
         },
         tooLarge},
        {"a named pipe",
         [&] {
             const QString folder = makeInstall(u"pipe"_s, u"0.2"_s, u"7"_s);
             EXPECT_EQ(::mkfifo(QFile::encodeName(folder + u"/share/pipe"_s).constData(), 0644), 0);
             return pack(folder, u"pipe.tar.xz"_s);
         },
         u"The update archive holds something other than files, folders and links."_s},
        {"not an archive",
         [&] {
             test::writeFile(path(u"broken.tar.xz"_s), "not compressed", 0644);
             return path(u"broken.tar.xz"_s);
         },
         u"The update archive could not be unpacked."_s},
        {"an unlisted read-only folder",
         [&] {
             const QString folder = makeInstall(u"read-only"_s, u"0.2"_s, u"7"_s);
             test::writeFile(folder + u"/share/extra/notes.txt"_s, "extra", 0644);
             const QByteArray extra = QFile::encodeName(folder + u"/share/extra"_s);
             ::chmod(extra.constData(), 0555);
             const QString archive = pack(folder, u"read-only.tar.xz"_s);
             ::chmod(extra.constData(), 0755); // so that the test's folder can go
             return archive;
         },
         u"The update\u2019s files do not match its signed list."_s},
    };
    for (const Case& item : cases) {
        const QString archive = item.archive();
        const test::LogCapture log(u"lanternhall.updates"_s);
        const LifecycleResult<VerifiedUpdate> staged =
            await(LifecycleUpdater::stage(archive, path(u"root"_s), current, item.limit));
        const QString failure = staged ? QString() : staged.error().message();
        EXPECT_EQ(failure, item.failure) << item.name;
        EXPECT_EQ(updatesFolder(), QStringList()) << item.name;
        expectOwnersWords(failure);
        EXPECT_FALSE(log.all().isEmpty()) << item.name;
    }
}

// A release packed from a folder that its group may write installs with the folders it will have:
// folder modes are not signed. A file's mode is, so the tool refuses to list one that others
// could change.
TEST_F(Releases, TheReleaseToolPacksFoldersAsTheyInstall)
{
    const QString folder = makeInstall(u"packed"_s, u"0.2"_s, u"7"_s);
    ::chmod(QFile::encodeName(folder + u"/bin"_s).constData(), 0775);
    ::chmod(QFile::encodeName(folder + u"/libexec"_s).constData(), 03777);
    const QString archive = path(u"packed.tar.xz"_s);
    ASSERT_EQ(
        runReleaseTool({u"pack"_s, u"--key"_s, key(u"trusted"_s), u"--folder"_s, folder, u"--output"_s, archive}), 0);
    QProcess listing;
    listing.start(u"tar"_s, {u"-tvJf"_s, archive});
    ASSERT_TRUE(listing.waitForFinished(test::kGenerousWaitMs));
    const QStringList folders = QString::fromUtf8(listing.readAllStandardOutput())
                                    .split(u'\n', Qt::SkipEmptyParts)
                                    .filter(QRegularExpression(u"^d"_s));
    EXPECT_EQ(folders.size(), 6);
    for (const QString& line : folders)
        EXPECT_TRUE(line.startsWith(u"drwxr-xr-x "_s)) << line.toStdString();

    ::chmod(QFile::encodeName(folder + u"/bin/Lanternhall"_s).constData(), 0775);
    EXPECT_EQ(runReleaseTool({u"manifest"_s, u"--folder"_s, folder, u"--identifier"_s, identifier, u"--version"_s,
                              u"0.2"_s, u"--build"_s, u"7"_s}),
              1);
}

class ReleasesOnAFeed : public Releases {
protected:
    void SetUp() override
    {
        Releases::SetUp();
        if (IsSkipped())
            return;
        QString reason;
        const std::optional<test::TestCertificates>& tls = test::trustedCertificates(reason);
        if (!tls)
            GTEST_SKIP() << qPrintable(reason);
        stub = std::make_unique<HTTPStub>(tls->server);
    }

    std::unique_ptr<HTTPStub> stub;
};

TEST_F(ReleasesOnAFeed, PreparationDownloadsStagesAndDropsTheArchive)
{
    const QString current = makeInstall(u"current"_s, u"0.1"_s, u"1"_s);
    const QByteArray archive = readFile(pack(makeInstall(u"new"_s, u"0.2"_s, u"7"_s), u"new.tar.xz"_s));
    stub->answer(200, archive);
    const UpdateRelease release{u"0.2"_s, u"7"_s, stub->base(u"/new.tar.xz"_s),
                                QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()),
                                std::nullopt};
    const LifecycleResult<VerifiedUpdate> prepared =
        await(LifecycleUpdater::prepare(release, path(u"root"_s), current));
    ASSERT_TRUE(prepared) << prepared.error().message().toStdString();
    EXPECT_EQ(updatesFolder(), QStringList{QFileInfo(prepared->stagedApp).dir().dirName()});
}

// The installation script, run on temporary folders against an app process that has ended.
class InstallationScript : public Releases {
protected:
    // A fresh set of folders in `round`.
    void prepare(const QString& round)
    {
        base = round + u'/';
        target = makeInstall(base + u"apps/target"_s, u"0.1"_s, u"1"_s);
        const QString update = makeInstall(base + u"update"_s, u"0.2"_s, u"7"_s);
        const LifecycleResult<VerifiedUpdate> verified = AppUpdateVerifier::verify(update, target);
        ASSERT_TRUE(verified) << verified.error().message().toStdString();
        requirement = verified->requirement;
        staged = path(base + u"apps/.lnh-update-A"_s);
        previous = path(base + u"apps/.lnh-previous-B"_s);
        ASSERT_TRUE(QDir().rename(update, staged));
        ASSERT_TRUE(test::writeFile(path(u"install.sh"_s), LifecycleUpdater::installationScript, 0700));
        if (pid == 0) {
            // A process id that no longer runs: that of a shell that has ended.
            QProcess shell;
            shell.start(u"/bin/sh"_s, {u"-c"_s, u"echo $$"_s});
            ASSERT_TRUE(shell.waitForFinished(test::kGenerousWaitMs));
            pid = shell.readAllStandardOutput().trimmed().toLongLong();
        }
    }

    int runScript(const QString& verifier, const QString& previousPath)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LNH_TEST_STARTS"_s, path(base + u"starts"_s));
        return runTool(u"/bin/sh"_s,
                       {path(u"install.sh"_s), target, staged, previousPath, QString::number(pid), requirement, verifier},
                       environment);
    }

    QString fakeVerifier(const QByteArray& body)
    {
        const QString file = path(base + u"fake-verify"_s);
        test::writeFile(file, "#!/bin/sh\n" + body + "\n", 0755);
        return file;
    }

    // The version that the app reported when the script started it.
    QString started()
    {
        const QString starts = path(base + u"starts"_s);
        test::waitUntil([&] { return !readFile(starts).isEmpty(); }, test::kGenerousWaitMs);
        return QString::fromUtf8(readFile(starts)).trimmed();
    }

    QString versionAt(const QString& folder) const { return AppUpdateVerifier::installedVersion(folder).version; }

    QString base, target, staged, previous, requirement;
    qint64 pid = 0;
};

TEST_F(InstallationScript, SwapsTheFoldersAndStartsTheNewApp)
{
    prepare(u"swap"_s);
    EXPECT_EQ(runScript(QStringLiteral(LNH_UPDATE_VERIFY_EXECUTABLE), previous), 0);
    EXPECT_EQ(versionAt(target), u"0.2"_s);
    EXPECT_EQ(versionAt(previous), u"0.1"_s);
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_EQ(started(), u"0.2"_s);
}

TEST_F(InstallationScript, EveryFailureKeepsOrPutsBackTheOldAppAndStartsIt)
{
    struct Case {
        const char* name;
        std::function<QString()> verifier;
        std::function<QString()> previousPath;
        QString stagedVersion; // what remains under the hidden name; empty: nothing
    };
    const QString real = QStringLiteral(LNH_UPDATE_VERIFY_EXECUTABLE);
    const Case cases[] = {
        {"the copy fails its check",
         [&] {
             test::writeFile(staged + u"/bin/extra"_s, "#!/bin/sh\n", 0755);
             return real;
         },
         [&] { return previous; }, u"0.2"_s},
        {"the copy has a folder that others could change",
         [&] {
             ::chmod(QFile::encodeName(staged + u"/bin"_s).constData(), 0777);
             return real;
         },
         [&] { return previous; }, u"0.2"_s},
        {"the old app cannot move aside", [&] { return real; }, [&] { return path(base + u"nowhere/previous"_s); },
         u"0.2"_s},
        {"the new app cannot move in", [&] { return fakeVerifier("rm -rf \"$2\""); }, [&] { return previous; },
         QString()},
        {"the app in place fails its check",
         [&] { return fakeVerifier("[ \"$2\" != \"" + target.toUtf8() + "\" ]"); }, [&] { return previous; },
         u"0.2"_s},
    };
    int round = 0;
    for (const Case& item : cases) {
        prepare(QString::number(++round));
        EXPECT_EQ(runScript(item.verifier(), item.previousPath()), 1) << item.name;
        EXPECT_EQ(versionAt(target), u"0.1"_s) << item.name;
        EXPECT_FALSE(QFile::exists(previous)) << item.name;
        EXPECT_EQ(QFile::exists(staged) ? versionAt(staged) : QString(), item.stagedVersion) << item.name;
        EXPECT_EQ(started(), u"0.1"_s) << item.name;
    }
}

class Installation : public Releases {
protected:
    void SetUp() override
    {
        Releases::SetUp();
        if (IsSkipped())
            return;
        current = makeInstall(u"apps/Lanternhall"_s, u"0.1"_s, u"1"_s);
        const LifecycleResult<VerifiedUpdate> staged = await(
            LifecycleUpdater::stage(makeInstall(u"new"_s, u"0.2"_s, u"7"_s), path(u"root"_s), current));
        ASSERT_TRUE(staged) << staged.error().message().toStdString();
        update = *staged;
    }

    LifecycleResult<void> install(std::function<bool()> canInstall, LifecycleResult<void> shutdown,
                                  const QString& folder = {})
    {
        return await(LifecycleUpdater::install(update, folder.isEmpty() ? current : folder, path(u"root"_s),
                                               std::move(canInstall), [shutdown]() -> QCoro::Task<LifecycleResult<void>> {
                                                   co_return shutdown;
                                               }));
    }

    QStringList beside() const
    {
        return QDir(path(u"apps"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QStringList scripts() const
    {
        return QDir(path(u"root/Updates"_s)).entryList({u"install-*.sh"_s}, QDir::Files);
    }

    // Stops the script that an accepted installation left waiting for this test's process.
    void stopScripts()
    {
        for (const QString& script : scripts()) {
            QDirIterator processes(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
            while (processes.hasNext()) {
                const QString folder = processes.next();
                if (readFile(folder + u"/cmdline"_s).contains(QFile::encodeName(script)))
                    ::kill(pid_t(QFileInfo(folder).fileName().toInt()), SIGKILL);
            }
        }
    }

    QString current;
    VerifiedUpdate update;
};

TEST_F(Installation, RefusalsLeaveNothingBehind)
{
    const QString notWritable = u"Move the app to a writable folder before updating."_s;
    EXPECT_EQ(install([] { return true; }, {}, u"/usr"_s).error().message(), notWritable);
    test::writeFile(current + u"/notes.txt"_s, "mine", 0644);
    EXPECT_EQ(install([] { return true; }, {}).error().message(), notWritable); // not only the app's own files
    QFile::remove(current + u"/notes.txt"_s);
    EXPECT_EQ(beside(), QStringList{u"Lanternhall"_s});

    EXPECT_EQ(install([] { return false; }, {}).error().message(),
              u"Work started while the update was being prepared. Try again after it finishes."_s);
    EXPECT_EQ(beside(), QStringList{u"Lanternhall"_s});
    const QStringList written = scripts(); // the refused script stays, never started

    const QString refused =
        u"The office cannot restart for this update right now. Finish running work, sign-ins or an open quit decision, then try again."_s;
    EXPECT_EQ(install([] { return true; }, std::unexpected(LifecycleFailure::invalid(refused))).error().message(), refused);
    EXPECT_EQ(beside(), QStringList{u"Lanternhall"_s});
    EXPECT_EQ(scripts(), written);
}

TEST_F(Installation, AnAcceptedInstallationLeavesTheScriptWaitingForTheApp)
{
    const LifecycleResult<void> installed = install([] { return true; }, {});
    stopScripts();
    ASSERT_TRUE(installed) << installed.error().message().toStdString();
    const QStringList files = beside();
    ASSERT_EQ(files.size(), 2);
    const QString hidden = path(u"apps/"_s) + files.filter(u".lnh-update-"_s).value(0);
    EXPECT_TRUE(release::checkRelease(hidden, *release::parseRequirement(update.requirement)));
    ASSERT_EQ(scripts().size(), 1);
    const QString updates = path(u"root/Updates/"_s);
    EXPECT_EQ(readFile(updates + scripts().first()), QByteArray(LifecycleUpdater::installationScript));
    EXPECT_EQ(test::modeOf(updates + scripts().first()), 0700u);
    EXPECT_EQ(test::modeOf(updates + u"install.log"_s), 0600u);
    EXPECT_EQ(readFile(updates + u"lnh-update-verify"_s), readFile(QStringLiteral(LNH_UPDATE_VERIFY_EXECUTABLE)));
    EXPECT_EQ(test::modeOf(updates + u"lnh-update-verify"_s), 0700u);
}

} // namespace lnh::updates_test
