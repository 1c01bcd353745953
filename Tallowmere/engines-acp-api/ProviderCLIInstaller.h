#pragma once

// Installs the providers' official command-line agents into the app's own tools folder, whose
// `bin` the executable lookup searches first: the Gemini and Grok agents with the npm of a Node.js
// the owner already has, the Antigravity agent through its own installer. One install runs at a
// time in the whole application; the controls under the account cards observe the one shared
// installer.

#include "base/Cancellation.h"
#include "model/EngineTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class ProcessTransport;

class ProviderCLIInstaller : public QObject {
    Q_OBJECT

public:
    // How long npm may run before it is stopped; on the boot-time clock, so time asleep counts.
    static constexpr std::chrono::milliseconds watchdog = std::chrono::seconds(300);

    explicit ProviderCLIInstaller(QObject* parent = nullptr) : QObject(parent) {}

    // The one installer of the application, made on first use.
    static ProviderCLIInstaller& shared();

    // The folder npm installs into as its global prefix; its `bin` is where the lookup searches.
    static QString toolsFolder();
    // The Node.js project's download page, offered when npm is missing.
    static QUrl nodeDownloadPage();
    // What npm is looked up as.
    static EngineInfo npmDescriptor();

    // The family being installed ("gemini", "grok" or "antigravity"), exactly while an install runs.
    const std::optional<QString>& family() const { return family_; }
    // The latest progress or result text, and the family it belongs to; both outlive the install,
    // so the result stays under the control of the family that ran last.
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& messageProvider() const { return messageProvider_; }

    // Starts an install of the family and returns at once. Does nothing at all while an install
    // runs or for any other family. Otherwise `completed` is called once, on the main thread,
    // when the install has ended in any way, after `family()` and `process` have been cleared.
    void install(const QString& family, std::function<void()> completed);

    // npm while it runs, so that a caller can stop it.
    std::shared_ptr<ProcessTransport> process;
    // Cancels the running install; replaced by the next install. A cancelling caller also stops
    // `process`, so that npm ends and the install sees the cancellation at npm's next event.
    CancellationToken task;

Q_SIGNALS:
    // Any of family(), message() and messageProvider() changed.
    void changed();

private:
    QCoro::Task<> run(QString family, CancellationToken cancellation, std::function<void()> completed);
    QCoro::Task<> installWithNPM(QString family, CancellationToken cancellation);
    void setMessage(const QString& text);

    std::optional<QString> family_;
    std::optional<QString> message_;
    std::optional<QString> messageProvider_;
};

} // namespace lnh
