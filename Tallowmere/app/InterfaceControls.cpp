#include "app/InterfaceControls.h"

#include "app/RuntimeHostSession.h"

namespace lnh::interfaceControls {

namespace {

std::function<void()>& keepWorking()
{
    static std::function<void()> request;
    return request;
}

std::function<void()>& stop()
{
    static std::function<void()> request;
    return request;
}

} // namespace

void install(std::function<void()> continueInBackground, std::function<void()> stopOffice)
{
    keepWorking() = std::move(continueInBackground);
    stop() = std::move(stopOffice);
}

void continueInBackground()
{
    if (keepWorking())
        keepWorking()();
}

void stopOffice()
{
    if (stop())
        stop()();
}

QString runtimeDescription()
{
    RuntimeHostSession* session = RuntimeHostSession::current();
    if (!session)
        return QStringLiteral("Runtime starts with the installed app.");
    const RuntimeHostSnapshot& status = session->status();
    return QStringLiteral("Runtime %1 · %2 active assignments · %3 pending decisions")
        .arg(status.phase)
        .arg(status.activeJobs)
        .arg(status.pendingDecisions);
}

} // namespace lnh::interfaceControls
