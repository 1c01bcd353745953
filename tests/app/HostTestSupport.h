#pragma once

#include "app/RuntimeHostControl.h"
#include "base/FunctionRef.h"
#include "support/Printers.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace lnh {

inline void PrintTo(RuntimeHostError error, std::ostream* out)
{
    *out << platform::localizedDescription(error).toStdString();
}

inline void PrintTo(const RuntimeHostFailure& failure, std::ostream* out)
{
    *out << failure.localizedDescription().toStdString();
}

inline void PrintTo(const RuntimeHostSnapshot& snapshot, std::ostream* out)
{
    *out << snapshot.toJson().toStdString();
}

} // namespace lnh

#include "support/ScopedEnvironment.h"

namespace lnh::test {

// A private runtime root and a state file in a temporary folder, set in the environment where
// the entry reads them.
class RuntimeEnvironment {
public:
    RuntimeEnvironment();

    QString root() const { return dir.path() + QStringLiteral("/run"); }
    QString stateFile() const { return dir.path() + QStringLiteral("/office.json"); }
    RuntimeHostPaths paths() const { return RuntimeHostPaths(stateFile(), root()); }

    QTemporaryDir dir;

private:
    std::unique_ptr<ScopedEnvironment> runtimeDir_;
    std::unique_ptr<ScopedEnvironment> state_;
};

// What the process wrote on its standard output and error while this object lived.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    // Ends the capture and returns what was written.
    QByteArray out();
    QByteArray err();

private:
    void finish();
    int savedOut_ = -1;
    int savedErr_ = -1;
    int outFile_ = -1;
    int errFile_ = -1;
    QByteArray out_;
    QByteArray err_;
};

// A clock for control exchanges that stands still until the test moves it, so that a verdict about
// the exchange limit never depends on how quickly a loaded machine runs the other side. Safe to
// read from the server's thread.
class SteppedClock {
public:
    RuntimeHostControl::Clock clock()
    {
        return [this] {
            ++reads_;
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now_.load()));
        };
    }
    void advance(std::chrono::milliseconds span) { now_ += std::chrono::nanoseconds(span).count(); }
    // How often an exchange has read the time: it reads it once as it starts.
    int reads() const { return reads_; }

private:
    std::atomic<std::int64_t> now_ = 0;
    std::atomic<int> reads_ = 0;
};

// Sends `input` to the socket through socat (then ends socat's input) and returns everything that
// came back before the connection closed.
QByteArray socatExchange(const QString& socketPath, const QByteArray& input);
// A socat connected to the socket whose input stays open and silent; returned once socat reports
// the connection, however long a loaded machine takes to start it.
std::unique_ptr<QProcess> startSilentSocat(const QString& socketPath);

// Starts the built application as the resident host of the environment's state file, kept to the
// environment's folder: its own home and data, and buses that do not exist. Output and errors are
// merged; the caller waits for the start.
void startOfficeHost(QProcess& host, const RuntimeEnvironment& environment);

// Asks `check` again every quarter second until it holds, for as long as a loaded machine may
// need; whether it held is the verdict, never how long it took.
bool eventually(FunctionRef<bool()> check);

// How a program that `run` started ended (-1 when it crashed or had to be stopped) and what it
// printed on its standard output.
struct Ran {
    int exitCode = -1;
    QByteArray out;
};
Ran run(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments);

// This test program started again as a helper process playing `role` (see HostHelper.cpp).
std::unique_ptr<QProcess> startHelper(const QByteArray& role, const QStringList& arguments,
                                      const QProcessEnvironment& extra = {});
// The helper's report lines ("helper: <text>") so far, without the prefix.
QStringList helperReports(QProcess& helper);

} // namespace lnh::test
