#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

namespace lnh {
namespace {

// Upper bounds only: every wait ends as soon as what it waits for has happened.
constexpr int kWaitMs = 15000;

// Whether the process runs; a zombie has ended, whoever is left to collect it.
bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

// Kills what a failed case left running, so that it does not outlive the test.
struct Leftovers {
    std::vector<pid_t> pids;
    ~Leftovers()
    {
        for (pid_t pid : pids) {
            if (pid > 1 && alive(pid))
                ::kill(pid, SIGKILL);
        }
    }
};

// A copy of the supervisor in a folder of its own, where fake clients are put beside it.
class WhatsAppSession : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("own/sub")));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("other")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LNH_WHATSAPP_SESSION_EXECUTABLE), program()));
    }

    QString path(const QString& relative) const { return root_.filePath(relative); }
    QString own(const QString& name) const { return path(QStringLiteral("own/") + name); }
    QString program() const { return own(QStringLiteral("LNHWhatsAppSession")); }

    // A shell script as a fake client.
    static void writeClient(const QString& file, const QByteArray& body,
                            QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
    {
        QFile script(file);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + body + '\n');
        script.close();
        ASSERT_TRUE(script.setPermissions(permissions));
    }

    // Starts the supervisor and waits until the client reports that it is running.
    static void startUntilReady(QProcess& process, const QString& command, const QStringList& arguments)
    {
        process.start(command, arguments);
        QByteArray output;
        while (!output.contains("ready\n") && process.waitForReadyRead(kWaitMs))
            output += process.readAllStandardOutput();
        ASSERT_TRUE(output.contains("ready\n")) << output.constData();
    }

    // The process ids a fake client wrote to `file`, one per word.
    static std::vector<pid_t> recordedPids(const QString& file)
    {
        QFile record(file);
        std::vector<pid_t> pids;
        if (!record.open(QIODevice::ReadOnly))
            return pids;
        for (const QByteArray& word : record.readAll().simplified().split(' '))
            pids.push_back(pid_t(word.toInt()));
        return pids;
    }

    QTemporaryDir root_;
};

TEST_F(WhatsAppSession, RefusesAnyOtherStart)
{
    // Every client here would leave a mark if it were started.
    const QByteArray mark = "touch '" + path(QStringLiteral("started")).toUtf8() + "'";
    for (const char* file : {"own/wacli", "own/LNHWhatsAppWacli2", "own/Wacli", "own/wacli.sh", "own/sub/wacli",
                             "other/LNHWhatsAppWacli", "other/wacli"})
        writeClient(path(QString::fromUtf8(file)), mark);
    // Argument 0 does not choose the folder: a link elsewhere still runs the program in own/.
    ASSERT_TRUE(QFile::link(program(), path(QStringLiteral("other/LNHWhatsAppSession"))));

    const struct {
        const char* label;
        QString program;
        QStringList arguments;
    } cases[] = {
        {"no arguments", program(), {}},
        {"no client argument", program(), {own(QStringLiteral("wacli"))}},
        {"client in another folder", program(), {path(QStringLiteral("other/LNHWhatsAppWacli")), QStringLiteral("x")}},
        {"dot-dot out of the folder", program(), {own(QStringLiteral("../other/wacli")), QStringLiteral("x")}},
        {"client in a subfolder", program(), {own(QStringLiteral("sub/wacli")), QStringLiteral("x")}},
        {"another name", program(), {own(QStringLiteral("LNHWhatsAppWacli2")), QStringLiteral("x")}},
        {"name in another case", program(), {own(QStringLiteral("Wacli")), QStringLiteral("x")}},
        {"name with an extension", program(), {own(QStringLiteral("wacli.sh")), QStringLiteral("x")}},
        {"the supervisor itself", program(), {program(), QStringLiteral("x")}},
        {"the folder itself", program(), {own(QString()), QStringLiteral("x")}},
        {"empty client path", program(), {QString(), QStringLiteral("x")}},
        {"started through a link beside the client", path(QStringLiteral("other/LNHWhatsAppSession")),
         {path(QStringLiteral("other/wacli")), QStringLiteral("x")}},
        {"argument 0 naming the client's folder", QStringLiteral("/bin/bash"),
         {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" \"$@\""), path(QStringLiteral("other/LNHWhatsAppWacli")),
          program(), path(QStringLiteral("other/wacli")), QStringLiteral("x")}},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(c.program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.label;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.label;
        EXPECT_EQ(process.exitCode(), 64) << c.label;
        EXPECT_EQ(process.readAllStandardOutput() + process.readAllStandardError(), QByteArray()) << c.label;
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("started"))));
}

TEST_F(WhatsAppSession, RunsTheClientInItsPlace)
{
    // The client shows its arguments, its input, its file-creation mask and its own error line,
    // and exits with the status given as its first argument.
    const QByteArray client = "printf '<%s>\\n' \"$@\"; cat; umask; echo 'on error' >&2; exit \"$1\"";
    writeClient(own(QStringLiteral("LNHWhatsAppWacli")), client);
    writeClient(own(QStringLiteral("wacli")), client);

    const struct {
        const char* label;
        QString client;
        QString workingDirectory;
        const char* status;
    } cases[] = {
        {"LNHWhatsAppWacli", own(QStringLiteral("LNHWhatsAppWacli")), QString(), "3"},
        {"wacli", own(QStringLiteral("wacli")), QString(), "0"},
        {"dot component", path(QStringLiteral("own/./wacli")), QString(), "255"},
        {"dot-dot component", own(QStringLiteral("sub/../LNHWhatsAppWacli")), QString(), "3"},
        {"relative to the working folder", QStringLiteral("../own/wacli"), path(QStringLiteral("other")), "3"},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.setWorkingDirectory(c.workingDirectory.isEmpty() ? root_.path() : c.workingDirectory);
        process.start(program(), {c.client, QString::fromLatin1(c.status), QStringLiteral("two words"), QString(), QStringLiteral("-x")});
        process.write("from input\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.label;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.label;
        EXPECT_EQ(process.exitCode(), QByteArray(c.status).toInt()) << c.label;
        EXPECT_EQ(process.readAllStandardOutput(),
                  QByteArray("<") + c.status + ">\n<two words>\n<>\n<-x>\nfrom input\n0077\n") << c.label;
        EXPECT_EQ(process.readAllStandardError(), QByteArray("on error\n")) << c.label;
    }
}

TEST_F(WhatsAppSession, ClientThatCannotStart)
{
    const QString wacli = own(QStringLiteral("wacli"));
    const struct {
        const char* label;
        std::function<void()> prepare;
    } cases[] = {
        {"missing", [] {}},
        {"not executable", [&] { writeClient(wacli, "exit 0", QFile::ReadOwner | QFile::WriteOwner); }},
        {"a folder", [&] { QDir(own(QString())).mkdir(QStringLiteral("wacli")); }},
    };
    for (const auto& c : cases) {
        QFile::remove(wacli);
        c.prepare();
        QProcess process;
        process.start(program(), {wacli, QStringLiteral("x")});
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.label;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.label;
        EXPECT_EQ(process.exitCode(), 66) << c.label;
    }
}

TEST_F(WhatsAppSession, StopRequestEndsTheClient)
{
    const QByteArray endsOnTerm = "echo ready; exec sleep 60";
    // An ignored signal stays ignored across exec, so the sleep itself ignores SIGTERM.
    const QByteArray ignoresTerm = "trap '' TERM; echo ready; exec sleep 60";
    const QByteArray exitsOnTerm = "trap 'exit 7' TERM; echo ready; while :; do sleep 0.1; done";
    // Starts the supervisor with SIGTERM and SIGINT ignored, as a caller may leave them.
    const QString ignoringCaller = QStringLiteral("trap '' TERM INT; exec \"$0\" \"$@\"");

    const struct {
        const char* label;
        QByteArray client;
        int signal;
        bool callerIgnores;
        int status;
    } cases[] = {
        {"SIGTERM, client ends on it", endsOnTerm, SIGTERM, false, 128 + SIGTERM},
        {"SIGINT, the client still gets SIGTERM", endsOnTerm, SIGINT, false, 128 + SIGTERM},
        {"the caller ignored both signals", endsOnTerm, SIGTERM, true, 128 + SIGTERM},
        {"the caller ignored both signals, SIGINT", endsOnTerm, SIGINT, true, 128 + SIGTERM},
        {"client exits in response", exitsOnTerm, SIGTERM, false, 7},
        {"client ignores SIGTERM", ignoresTerm, SIGTERM, false, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        writeClient(own(QStringLiteral("LNHWhatsAppWacli")), c.client);
        const QStringList arguments{own(QStringLiteral("LNHWhatsAppWacli")), QStringLiteral("run")};
        QProcess process;
        if (c.callerIgnores)
            startUntilReady(process, QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), ignoringCaller, program()} + arguments);
        else
            startUntilReady(process, program(), arguments);
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0) << c.label;
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.label;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.label;
        EXPECT_EQ(process.exitCode(), c.status) << c.label;
    }
}

TEST_F(WhatsAppSession, SecondStopRequestSendsNothingMore)
{
    // The client reports every SIGTERM it receives and keeps running, so only the kill ends it.
    writeClient(own(QStringLiteral("wacli")), "trap 'echo term' TERM; echo ready; while :; do sleep 0.05; done");
    QProcess process;
    startUntilReady(process, program(), {own(QStringLiteral("wacli")), QStringLiteral("run")});
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    QByteArray output;
    while (!output.contains("term\n") && process.waitForReadyRead(kWaitMs))
        output += process.readAllStandardOutput();
    ASSERT_TRUE(output.contains("term\n"));
    ::kill(pid_t(process.processId()), SIGINT);
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    output += process.readAllStandardOutput();
    EXPECT_EQ(output.count("term\n"), 1);
    EXPECT_EQ(process.exitCode(), 128 + SIGKILL);
}

TEST_F(WhatsAppSession, ParentExitStopsTheClient)
{
    // The client records the SIGTERM it is stopped with. Its sleep gets the signal too, and the
    // shell would report that on its error output, a pipe whose reader has gone with the parent:
    // the error output goes nowhere, so that a SIGPIPE does not end the client before its trap.
    const QString stopped = path(QStringLiteral("stopped"));
    writeClient(own(QStringLiteral("wacli")), "trap 'echo stopped > \"" + stopped.toUtf8()
                                                  + "\"; exit 0' TERM; exec 2>/dev/null; echo ready; while :; do sleep 0.05; done");
    // A shell is the supervisor's parent; killing it leaves the supervisor running on its own.
    QProcess parent;
    startUntilReady(parent, QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" & wait"), program(), own(QStringLiteral("wacli")), QStringLiteral("run")});
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(kWaitMs));
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(stopped).size() > 0; }, kWaitMs));
    QFile record(stopped);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), QByteArray("stopped\n"));
}

TEST_F(WhatsAppSession, WhatTheClientStartedEndsWithIt)
{
    // The client starts a child of its own, waits until the child has set up its signals, and
    // records both process ids before it says it runs.
    const QString pids = path(QStringLiteral("pids"));
    const QByteArray mark = "'" + path(QStringLiteral("child-ready")).toUtf8() + "'";
    const auto client = [&](const char* childSignals, const char* end) -> QByteArray {
        return "sh -c \"" + QByteArray(childSignals) + ": > " + mark + "; exec sleep 60\" & while [ ! -e " + mark
            + " ]; do sleep 0.01; done; echo \"$$ $!\" > '" + pids.toUtf8() + "'; echo ready; " + end;
    };
    const struct {
        const char* label;
        QByteArray client;
        int signal; // 0: none, the client ends by itself
        int status;
    } cases[] = {
        {"stopped with SIGTERM", client("", "wait"), SIGTERM, 128 + SIGTERM},
        {"stopped with SIGINT", client("", "wait"), SIGINT, 128 + SIGTERM},
        {"a child that ignores SIGTERM is killed", client("trap '' TERM; ", "wait"), SIGTERM, 128 + SIGTERM},
        {"the client ends by itself and leaves its child", client("", "exit 3"), 0, 3},
    };
    for (const auto& c : cases) {
        QFile::remove(pids);
        QFile::remove(path(QStringLiteral("child-ready")));
        writeClient(own(QStringLiteral("wacli")), c.client);
        QProcess process;
        startUntilReady(process, program(), {own(QStringLiteral("wacli")), QStringLiteral("run")});
        Leftovers leftovers{recordedPids(pids)};
        ASSERT_EQ(leftovers.pids.size(), 2u) << c.label;
        if (c.signal != 0) {
            ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0) << c.label;
        }
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.label;
        EXPECT_EQ(process.exitCode(), c.status) << c.label;
        for (pid_t pid : leftovers.pids)
            EXPECT_TRUE(test::waitUntil([&] { return !alive(pid); }, kWaitMs)) << c.label << ": " << pid << " still runs";
    }
}

TEST_F(WhatsAppSession, AKilledSupervisorTakesTheClientWithIt)
{
    const QString pids = path(QStringLiteral("pids"));
    writeClient(own(QStringLiteral("wacli")),
                "sleep 60 & echo \"$$ $!\" > '" + pids.toUtf8() + "'; echo ready; wait");
    QProcess process;
    startUntilReady(process, program(), {own(QStringLiteral("wacli")), QStringLiteral("run")});
    Leftovers leftovers{recordedPids(pids)};
    ASSERT_EQ(leftovers.pids.size(), 2u);
    process.kill();
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    EXPECT_TRUE(test::waitUntil([&] { return !alive(leftovers.pids[0]); }, kWaitMs)) << "the client still runs";
}

} // namespace
} // namespace lnh
