#include "platform/FileManagerReveal.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/Tasks.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using platform::Revealed;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString fileManager = u"org.freedesktop.FileManager1"_s;
const QString fileManagerPath = u"/org/freedesktop/FileManager1"_s;
const QString mockInterface = u"org.freedesktop.DBus.Mock"_s;

// One call the mocked file manager received: its method and the URIs it was given.
struct ShownCall {
    QString method;
    QStringList uris;
    bool operator==(const ShownCall&) const = default;
    friend void PrintTo(const ShownCall& call, std::ostream* out)
    {
        *out << call.method.toStdString() << ' ' << call.uris.join(u' ').toStdString();
    }
};

// A private session bus, a folder with a file, a folder and links in it, and, when a test starts
// it, python3-dbusmock standing in for the desktop's file manager. What the reveal hands to the
// desktop's opener is recorded instead of opened.
class FileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed; no private bus can be started";
        python_ = test::pythonWithDbusmock();
        if (python_.isEmpty())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        const QString problem = bus_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        connectionName_ = u"reveal-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        bus = QDBusConnection::connectToBus(bus_.address(), connectionName_);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();

        ASSERT_TRUE(QDir(dir.path()).mkpath(u"Reports/Spring"_s));
        QFile report(path(u"Reports/summary.txt"_s));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("Spring figures\n");
        report.close();
        ASSERT_TRUE(QFile::link(path(u"Reports/summary.txt"_s), path(u"summary-link"_s)));
        ASSERT_TRUE(QFile::link(path(u"Reports"_s), path(u"reports-link"_s)));
    }

    void TearDown() override
    {
        if (fileManager_.state() != QProcess::NotRunning) {
            fileManager_.kill();
            fileManager_.waitForFinished();
        }
        bus = QDBusConnection(QString());
        if (!connectionName_.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName_);
        bus_.stop();
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }

    void startFileManager()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus_.address());
        fileManager_.setProcessEnvironment(environment);
        fileManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fileManager_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        fileManager_.start(python_, {u"-m"_s, u"dbusmock"_s, fileManager, fileManagerPath, fileManager});
        ASSERT_TRUE(fileManager_.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.interface()->isServiceRegistered(fileManager).value(); },
                                    test::kGenerousWaitMs));
        for (const QString& method : {u"ShowFolders"_s, u"ShowItems"_s}) {
            QDBusMessage add = QDBusMessage::createMethodCall(fileManager, fileManagerPath, mockInterface, u"AddMethod"_s);
            add << fileManager << method << u"ass"_s << QString() << QString();
            const QDBusMessage reply = bus.call(add);
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
    }

    QList<ShownCall> shownCalls()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(fileManager, fileManagerPath, mockInterface, u"GetCalls"_s);
        const QDBusMessage reply = bus.call(ask);
        QList<ShownCall> calls;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << reply.errorMessage().toStdString();
            return calls;
        }
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong time = 0;
            QString method;
            QVariantList arguments;
            list.beginStructure();
            list >> time >> method >> arguments;
            list.endStructure();
            ShownCall call{method, {}};
            if (!arguments.isEmpty()) {
                const QVariant uris = arguments.constFirst();
                call.uris = uris.canConvert<QDBusArgument>() ? qdbus_cast<QStringList>(uris.value<QDBusArgument>())
                                                              : uris.toStringList();
            }
            calls.append(call);
        }
        list.endArray();
        return calls;
    }

    Revealed reveal(const QString& target)
    {
        const test::TaskResult<Revealed> result = test::finish(platform::revealInFileManager(target, bus, [this](const QString& folder) {
            opened.append(folder);
            return openerOpens;
        }));
        EXPECT_TRUE(result.done);
        return result.value.value_or(Revealed::nothing);
    }

    // The temporary folder's name needs no escapes of its own.
    static QString uri(QString path) { return u"file://"_s + path.replace(u' ', u"%20"_s); }

    QTemporaryDir dir;
    QDBusConnection bus{QString()};
    QStringList opened;
    // Whether the desktop's opener can open what it is handed.
    bool openerOpens = true;

private:
    test::PrivateBus bus_;
    QString python_;
    QString connectionName_;
    QProcess fileManager_;
};

TEST_F(FileManagerRevealTest, TheFileManagerOpensFoldersAndSelectsEverythingElse)
{
    startFileManager();
    EXPECT_EQ(reveal(path(u"Reports/Spring"_s)), Revealed::byFileManager);
    EXPECT_EQ(reveal(path(u"Reports/summary.txt"_s)), Revealed::byFileManager);
    // A link, even one to a folder, is selected where it lies, not followed.
    EXPECT_EQ(reveal(path(u"reports-link"_s)), Revealed::byFileManager);
    // A name with a space and a missing file are the file manager's to show.
    EXPECT_EQ(reveal(path(u"Reports/gone now.txt"_s)), Revealed::byFileManager);

    EXPECT_THAT(shownCalls(),
                ElementsAre(ShownCall{u"ShowFolders"_s, {uri(path(u"Reports/Spring"_s))}},
                            ShownCall{u"ShowItems"_s, {uri(path(u"Reports/summary.txt"_s))}},
                            ShownCall{u"ShowItems"_s, {uri(path(u"reports-link"_s))}},
                            ShownCall{u"ShowItems"_s, {uri(path(u"Reports/gone now.txt"_s))}}));
    EXPECT_THAT(opened, IsEmpty());
}

TEST_F(FileManagerRevealTest, WithoutAFileManagerOnlyAFolderReachesTheOpener)
{
    const QString reports = QFileInfo(path(u"Reports"_s)).canonicalFilePath();
    const struct {
        QString path;
        Revealed revealed;
        QStringList opened;
    } cases[] = {
        {path(u"Reports/Spring"_s), Revealed::folderOpened, {reports + u"/Spring"_s}},
        // A file: its folder, never the file.
        {path(u"Reports/summary.txt"_s), Revealed::folderOpened, {reports}},
        // A link to a file: the folder that holds the link.
        {path(u"summary-link"_s), Revealed::folderOpened, {QFileInfo(dir.path()).canonicalFilePath()}},
        // A file below a linked folder: the real folder.
        {path(u"reports-link/summary.txt"_s), Revealed::folderOpened, {reports}},
        // A missing file in a folder that is there.
        {path(u"Reports/gone.txt"_s), Revealed::folderOpened, {reports}},
        // Below a file there is no folder to open.
        {path(u"Reports/summary.txt/inner"_s), Revealed::nothing, {}},
        {path(u"Missing/gone.txt"_s), Revealed::nothing, {}},
        {u"summary.txt"_s, Revealed::nothing, {}},
        {u"file:///tmp"_s, Revealed::nothing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        opened.clear();
        EXPECT_EQ(reveal(c.path), c.revealed);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(FileManagerRevealTest, WithoutABusOnlyAFolderReachesTheOpener)
{
    bus = QDBusConnection(QString());
    EXPECT_EQ(reveal(path(u"Reports/summary.txt"_s)), Revealed::folderOpened);
    EXPECT_EQ(opened, QStringList{QFileInfo(path(u"Reports"_s)).canonicalFilePath()});
}

// A minimal desktop: no file manager, and an opener that finds nothing to open folders with.
TEST_F(FileManagerRevealTest, AnOpenerThatCannotOpenTheFolderShowsNothing)
{
    openerOpens = false;
    EXPECT_EQ(reveal(path(u"Reports/Spring"_s)), Revealed::nothing);
    EXPECT_EQ(opened, QStringList{QFileInfo(path(u"Reports/Spring"_s)).canonicalFilePath()});
}

} // namespace
} // namespace lnh
