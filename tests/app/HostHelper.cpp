// The test program doubles as a whole Lanternhall process, so that leases, sockets and the
// launcher can be tried between real processes. Started with LNH_APP_TEST_HELPER=host it runs
// the real entry with its own arguments and, in the host role, a small application on the test
// program's application object: it reports on standard output ("helper: ...") and ends after
// LNH_APP_TEST_HELPER_LIFETIME_MS (default 30 s), so that a failed test never leaves it behind.
// It never reaches the tests.

#include "app/LanternhallEntry.h"
#include "app/RuntimeHostSession.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace lnh::test {
namespace {

void report(const QString& text)
{
    const QByteArray line = "helper: " + text.toUtf8() + '\n';
    (void)::write(STDOUT_FILENO, line.constData(), std::size_t(line.size()));
}

int runHost()
{
    std::vector<QByteArray> bytes;
    for (const QString& argument : QCoreApplication::arguments())
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    EntryHooks hooks;
    hooks.runApplication = [](int&, char**) {
        RuntimeHostSession* session = RuntimeHostSession::current();
        OfficeStore store(entry::stateFile());
        session->installShowHook([] { report(QStringLiteral("shown")); });
        QTimer::singleShot(qEnvironmentVariableIntValue("LNH_APP_TEST_READY_AFTER_MS"), [&] {
            session->publish(store, QString(RuntimeHostPhase::ready));
        });
        const int lifetime = qEnvironmentVariableIsSet("LNH_APP_TEST_HELPER_LIFETIME_MS")
            ? qEnvironmentVariableIntValue("LNH_APP_TEST_HELPER_LIFETIME_MS")
            : 30000;
        QTimer::singleShot(lifetime, [] { QCoreApplication::quit(); });
        report(QStringLiteral("host %1").arg(::getpid()));
        return QCoreApplication::exec();
    };
    hooks.showAlert = [](const QString& message, const QString& informative) {
        report(QStringLiteral("alert %1: %2").arg(message, informative));
    };
    return app::runEntry(int(bytes.size()), argv.data(), hooks);
}

class HelperEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QByteArray role = qgetenv("LNH_APP_TEST_HELPER");
        if (role.isEmpty())
            return;
        const int status = role == "host" ? runHost() : 2;
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
};

[[maybe_unused]] ::testing::Environment* const helperEnvironment =
    ::testing::AddGlobalTestEnvironment(new HelperEnvironment);

} // namespace
} // namespace lnh::test
