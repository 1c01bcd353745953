#pragma once

// The one interface through which every agent run goes: an engine knows one outside agent tool or
// model API for one account, how to start it, with which environment, and how to drive a run.

#include "engines/EngineRun.h"
#include "engines/ProcessTransport.h"
#include "model/EngineTypes.h"
#include "model/ModelCatalogue.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace lnh {

// What a one-shot status command printed, and how it ended.
struct LoginStatus {
    qint32 status = 0; // exit code, or the number of the signal that ended the tool
    QString stdout;    // standard output lines joined with "\n", no trailing line feed
    QString stderr;    // standard error lines, the same way
    bool operator==(const LoginStatus&) const = default;
};

// Engines are immutable once built and shared through std::shared_ptr<const AgentEngine>; a run,
// or any other caller of the asynchronous operations, keeps its own reference until the returned
// task has finished. Failures of the asynchronous operations are thrown: RunFailure (`blocked`
// ends a job blocked, `execution` failed) or Cancelled.
class AgentEngine {
public:
    virtual ~AgentEngine() = default;

    // The engine's descriptor: `id` is the account profile id (the provider family for a primary
    // engine) and `providerID` names the provider.
    virtual EngineInfo info() const = 0;
    // The name under which the owner knows the engine's tool ("Claude Code"), whatever the account
    // is called; the failure to start the tool names it so.
    virtual QString toolName() const { return info().label; }
    // Inherited environment variables that the engine's child processes must not see.
    virtual QStringList excludedEnvironment() const = 0;
    // Environment variables set for the engine's child processes.
    virtual QMap<QString, QString> environmentOverrides() const = 0;
    // Placed before every argument list the engine passes to its executable.
    virtual QStringList startupArguments() const = 0;
    // Runs one task. The engine reports through `run`, installs its control hooks on it, and
    // watches `run->cancelled()` as well as its own token.
    virtual QCoro::Task<void> execute(EngineRequest request, std::shared_ptr<EngineRun> run) const = 0;
    // Whether the account is signed in; `executable` is the path of the engine's tool.
    virtual QCoro::Task<bool> checkLogin(QString executable) const = 0;
    // The account's model catalogue; `executable` is the path of the engine's tool.
    virtual QCoro::Task<QList<AvailableModel>> availableModels(QString executable) const = 0;
    // Whether availableModels can ever list a model. An engine that cannot lets its agents run
    // with an empty model, which means the tool's own default model.
    virtual bool offersModelCatalogue() const { return true; }

    static constexpr std::chrono::milliseconds loginStatusLimit = std::chrono::seconds(10);

    // The environment of a child process of `executable`: Executables::environment without the
    // excluded names, then every override set, replacing an inherited value.
    QMap<QString, QString> processEnvironment(const QString& executable) const;
    // Starts `executable` with the startup arguments followed by `args`, in `folder`, with
    // processEnvironment, where a `browser` program stands in for the desktop's browser
    // (Executables::openLinksWith). Throws the transport's ProcessStartFailure, naming toolName(),
    // when it cannot start.
    std::shared_ptr<ProcessTransport> localProcess(const QString& executable, const QStringList& args,
                                                   const QString& folder, const QString& browser = {}) const;
    // Runs a status command in the home folder with its input closed and waits for it to end.
    // One that is still running after `limit` is stopped (terminate, then kill), and the result is
    // what the stopped tool still produced. A non-zero status is not a failure. Throws the start
    // failure, RunFailure (execution) "Could not read status." when the output ends without an
    // exit status, or the transport's failure for an overlong line. Only `limit` differs in tests.
    QCoro::Task<LoginStatus> loginStatus(QString executable, QStringList args,
                                         std::chrono::milliseconds limit = loginStatusLimit) const;
    // The JSON object that `text` holds; nothing for invalid JSON or any other kind of value.
    static std::optional<QJsonObject> objectFrom(const QString& text);
};

} // namespace lnh
