#include "engines/AgentEngine.h"

#include "engines/ChildWatch.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>

namespace lnh {

namespace {

// Reads a status command to its end; the transport is stopped and the time limit disarmed on
// every way out.
QCoro::Task<LoginStatus> readStatus(std::shared_ptr<ProcessTransport> transport, std::chrono::milliseconds limit)
{
    const ChildWatch watch(transport, limit);

    QStringList output;
    QStringList errors;
    while (const auto event = co_await transport->next()) {
        switch (event->kind) {
        case ProcessTransport::Event::Kind::line:
            output.append(event->text);
            break;
        case ProcessTransport::Event::Kind::diagnostic:
            errors.append(event->text);
            break;
        case ProcessTransport::Event::Kind::exit:
            co_return LoginStatus{.status = event->status,
                                  .stdout = output.join(QLatin1Char('\n')),
                                  .stderr = errors.join(QLatin1Char('\n'))};
        }
    }
    throw RunFailure::execution(QStringLiteral("Could not read status."));
}

} // namespace

QMap<QString, QString> AgentEngine::processEnvironment(const QString& executable) const
{
    QMap<QString, QString> environment = Executables::environment(executable, excludedEnvironment());
    const QMap<QString, QString> overrides = environmentOverrides();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

std::shared_ptr<ProcessTransport> AgentEngine::localProcess(const QString& executable, const QStringList& args,
                                                            const QString& folder, const QString& browser) const
{
    QMap<QString, QString> environment = processEnvironment(executable);
    if (!browser.isEmpty())
        Executables::openLinksWith(environment, browser);
    return ProcessTransport::start(executable, startupArguments() + args, folder, environment, toolName());
}

QCoro::Task<LoginStatus> AgentEngine::loginStatus(QString executable, QStringList args,
                                                  std::chrono::milliseconds limit) const
{
    // The engine is needed only to start the tool, before the first suspension; the rest runs on
    // without it.
    const auto transport = localProcess(executable, args, QDir::homePath());
    transport->closeInput();
    co_return co_await readStatus(transport, limit);
}

std::optional<QJsonObject> AgentEngine::objectFrom(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace lnh
