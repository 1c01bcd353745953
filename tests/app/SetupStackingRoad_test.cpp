// The company setup of a fresh start, through the built application on a desktop of its own with a
// real window manager (openbox): the setup must come up above the office window it blocks, in the
// window manager's own stacking order, start after start. Each start ends as soon as that order
// has been read.

#include "HostTestSupport.h"
#include "support/DesktopSession.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

constexpr int kStarts = 5;

// A window the window manager manages, as the window manager sees it.
struct ManagedWindow {
    qint64 id = 0;
    QString title;
    qint64 transientFor = 0;
};

class SetupStackingRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = DesktopSession::unavailable())
            GTEST_SKIP() << reason->toStdString();
        if (QStandardPaths::findExecutable(u"openbox"_s).isEmpty())
            GTEST_SKIP() << "openbox is not installed (Debian package openbox)";
        if (QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
            GTEST_SKIP() << "xprop is not installed (Debian package x11-utils)";
        const QString problem = desktop_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

        // The window manager reads its settings from a home of its own, never the developer's.
        QProcessEnvironment manager = desktop_.environment();
        const QString home = folder_.filePath(u"window-manager"_s);
        QDir().mkpath(home);
        manager.insert(u"HOME"_s, home);
        manager.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        manager.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
        windowManager_.setProcessEnvironment(manager);
        windowManager_.setProcessChannelMode(QProcess::MergedChannels);
        windowManager_.setStandardOutputFile(folder_.filePath(u"openbox.log"_s));
        windowManager_.start(QStandardPaths::findExecutable(u"openbox"_s), {});
        ASSERT_TRUE(windowManager_.waitForStarted(kGenerousWaitMs)) << windowManager_.errorString().toStdString();
        // It manages the screen once it names itself on the root window.
        ASSERT_TRUE(eventually([&] {
            return tool(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).out.contains("window id");
        })) << log(u"openbox.log"_s).toStdString();
    }

    void TearDown() override
    {
        stop(app_);
        stop(windowManager_);
        desktop_.stop();
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kGenerousWaitMs)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Starts the application on a home of its own, as on a computer it has never run on.
    void startFresh(const QString& home)
    {
        QDir().mkpath(home + u"/run"_s);
        ::chmod(QFile::encodeName(home + u"/run"_s).constData(), 0700);
        QProcessEnvironment environment = desktop_.environment();
        for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "SESSION_MANAGER", "TALLOWMERE_STATE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
        app_.setProcessEnvironment(environment);
        app_.setProcessChannelMode(QProcess::MergedChannels);
        app_.setStandardOutputFile(home + u"/app.log"_s);
        app_.start(QStringLiteral(LNH_LANTERNHALL_EXECUTABLE), {u"--office-host"_s});
    }

    Ran tool(const QString& program, const QStringList& arguments)
    {
        return run(desktop_.environment(), QStandardPaths::findExecutable(program), arguments);
    }

    // The managed windows from the bottom of the window manager's stack to its top.
    QList<ManagedWindow> stacking()
    {
        static const QRegularExpression windowID(u"0x[0-9a-f]+"_s);
        static const QRegularExpression title(u"^_NET_WM_NAME = \"(.*)\"$"_s, QRegularExpression::MultilineOption);
        static const QRegularExpression transient(u"^WM_TRANSIENT_FOR: window id # (0x[0-9a-f]+)$"_s,
                                                  QRegularExpression::MultilineOption);
        const QString list =
            QString::fromUtf8(tool(u"xprop"_s, {u"-root"_s, u"-notype"_s, u"_NET_CLIENT_LIST_STACKING"_s}).out);
        QList<ManagedWindow> windows;
        for (const QRegularExpressionMatch& id : windowID.globalMatch(list)) {
            ManagedWindow window{id.captured().toLongLong(nullptr, 16)};
            const QString properties = QString::fromUtf8(
                tool(u"xprop"_s, {u"-id"_s, id.captured(), u"-notype"_s, u"_NET_WM_NAME"_s, u"WM_TRANSIENT_FOR"_s}).out);
            window.title = title.match(properties).captured(1);
            window.transientFor = transient.match(properties).captured(1).toLongLong(nullptr, 16);
            windows.append(window);
        }
        return windows;
    }

    QString log(const QString& name) const
    {
        QFile file(name.startsWith(u'/') ? name : folder_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder_;
    DesktopSession desktop_;
    QProcess windowManager_;
    QProcess app_;
};

TEST_F(SetupStackingRoad, TheSetupOfAFreshStartComesUpAboveTheOfficeWindow)
{
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE(start);
        const QString home = folder_.filePath(u"home-"_s + QString::number(start));
        startFresh(home);
        ASSERT_TRUE(app_.waitForStarted(kGenerousWaitMs)) << app_.errorString().toStdString();

        // Both are managed: the setup, and the window it was opened for (its transient parent). The
        // window manager may stack the two more than once while they are mapped, so what counts is
        // where they come to rest: the setup above.
        qsizetype setup = -1;
        qsizetype office = -1;
        QList<ManagedWindow> windows;
        ASSERT_TRUE(eventually([&] {
            windows = stacking();
            setup = office = -1;
            for (qsizetype i = 0; i < windows.size(); ++i) {
                if (windows[i].title == u"Company setup"_s)
                    setup = i;
            }
            for (qsizetype i = 0; setup >= 0 && i < windows.size(); ++i) {
                if (windows[i].id == windows[setup].transientFor)
                    office = i;
            }
            return office >= 0 && setup > office;
        })) << (office < 0 ? "the setup and its office window never came up: " : "the setup stayed below the office window it blocks: ")
            << log(home + u"/app.log"_s).toStdString();
        EXPECT_EQ(windows[office].title, u"Lanternhall"_s);

        stop(app_);
        ASSERT_TRUE(eventually([&] { return stacking().isEmpty(); })) << "the windows of the last start are gone";
    }
}

} // namespace
} // namespace lnh::test
