#include "capabilities/CapabilityInventory.h"

#include "accounts/Providers.h"
#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "runtime/RunInstructions.h"
#include "store/OfficeStore.h"

#include <QDir>

namespace lnh::capabilities {

using namespace Qt::StringLiterals;

QList<QString> builtInTools()
{
    return RunInstructions::offeredToolNames();
}

QList<LocalTool> localTools(const OfficeStore& store)
{
    QList<LocalTool> tools;
    for (const EngineInfo& info : accounts::toolProviders(store))
        tools.append(LocalTool{info.label, info.executable, accounts::executableFor(store, info.id), std::nullopt});
    for (const QString& runtime : {u"node"_s, u"npx"_s, u"uvx"_s}) {
        EngineInfo info;
        info.executable = runtime;
        tools.append(LocalTool{runtime, runtime, Executables::find(info, std::nullopt), std::nullopt});
    }
    return tools;
}

QCoro::Task<std::optional<QString>> versionLine(QString path, std::chrono::milliseconds limit)
{
    std::shared_ptr<ProcessTransport> transport;
    try {
        const QStringList arguments{u"--version"_s};
        transport = ProcessTransport::start(path, arguments, QDir::tempPath(), Executables::environment(path, {}));
    } catch (const RunFailure&) {
        co_return std::nullopt;
    }
    transport->closeInput();
    const ChildWatch watch(transport, limit);
    std::optional<QString> line;
    std::optional<qint32> status;
    while (const std::optional<LineTransport::Event> event = co_await transport->next()) {
        if (event->kind == LineTransport::Event::Kind::exit)
            status = event->status;
        else if (event->kind == LineTransport::Event::Kind::line && !line && !event->text.trimmed().isEmpty())
            line = event->text.trimmed().left(160);
    }
    if (status != 0)
        co_return std::nullopt;
    co_return line;
}

QCoro::Task<QList<LocalTool>> inventory(QPointer<OfficeStore> store)
{
    if (!store)
        co_return QList<LocalTool>{};
    QList<LocalTool> tools = localTools(*store);
    for (LocalTool& tool : tools) {
        if (tool.path)
            tool.version = co_await versionLine(*tool.path);
    }
    co_return tools;
}

} // namespace lnh::capabilities
