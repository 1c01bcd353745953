#include "engines-acp-api/ProviderCLIInstaller.h"

#include "engines-acp-api/AntigravityCLIInstaller.h"
#include "base/Async.h"
#include "engines/Executables.h"
#include "engines/FailureText.h"
#include "engines/Logging.h"
#include "engines/ProcessTransport.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString kNoNode = u"Install Node.js LTS using the Node.js installer below, then try again. No terminal commands are needed."_s;
const QString kUnfinished = u"CLI installation did not finish. Check your connection, install Node.js LTS if needed and retry."_s;

bool isInstallable(const QString& family)
{
    return family == u"gemini" || family == u"grok" || family == u"antigravity";
}

// Continues from the event loop, so that the one who started an install has returned before the
// install can end and call back, even when it ends at its first step.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeOnMainThread(handle); }
    void await_resume() const noexcept {}
};

} // namespace

ProviderCLIInstaller& ProviderCLIInstaller::shared()
{
    static auto* installer = new ProviderCLIInstaller;
    return *installer;
}

QString ProviderCLIInstaller::toolsFolder()
{
    // The lookup's folder is the prefix's `bin`, where npm links the packages' commands.
    return QFileInfo(Executables::providerToolsFolder()).path();
}

QUrl ProviderCLIInstaller::nodeDownloadPage()
{
    return QUrl(u"https://nodejs.org/en/download"_s);
}

EngineInfo ProviderCLIInstaller::npmDescriptor()
{
    return EngineInfo{.id = u"npm"_s,
                      .label = u"npm"_s,
                      .symbol = u"shippingbox"_s,
                      .executable = u"npm"_s,
                      .login = {},
                      .setupURL = nodeDownloadPage(),
                      .providerID = std::nullopt};
}

void ProviderCLIInstaller::install(const QString& family, std::function<void()> completed)
{
    if (family_ || !isInstallable(family))
        return;
    family_ = family;
    messageProvider_ = family;
    message_ = u"Downloading the official CLI \u2026"_s;
    task = CancellationToken();
    Q_EMIT changed();
    run(family, task, std::move(completed));
}

void ProviderCLIInstaller::setMessage(const QString& text)
{
    message_ = text;
    Q_EMIT changed();
}

QCoro::Task<> ProviderCLIInstaller::run(QString family, CancellationToken cancellation, std::function<void()> completed)
{
    const QPointer<ProviderCLIInstaller> self(this);
    std::exception_ptr failure;
    co_await NextTurn{};
    try {
        if (!self)
            throw Cancelled();
        if (family == u"antigravity") {
            // Named first: g++ 12 destroys a temporary argument inside co_await twice.
            QCoro::Task<QString> installing = AntigravityCLIInstaller::install(toolsFolder(), [self](const QString& text) {
                if (self)
                    self->setMessage(text);
            });
            const QString version = co_await std::move(installing);
            if (self)
                setMessage(u"Antigravity "_s + version
                           + u" installed and verified. You can now sign in with Google here."_s);
        } else {
            QCoro::Task<> installing = installWithNPM(family, cancellation);
            co_await std::move(installing);
            if (self)
                setMessage(u"CLI installed. You can now sign in here."_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure)
            message_ = cancellation.isCancelled() ? u"Installation cancelled."_s : engines::failureText(failure, kUnfinished);
        family_.reset();
        process.reset();
        Q_EMIT changed();
    }
    if (completed)
        completed();
}

QCoro::Task<> ProviderCLIInstaller::installWithNPM(QString family, CancellationToken cancellation)
{
    const std::optional<QString> npm = Executables::find(npmDescriptor(), std::nullopt);
    if (!npm)
        throw RunFailure::blocked(kNoNode);

    const QString folder = toolsFolder();
    std::error_code madeFolder;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), madeFolder);
    if (madeFolder) {
        qCWarning(lcEngines, "Could not create %s: %s", qUtf8Printable(folder), madeFolder.message().c_str());
        throw RunFailure::execution(engines::fileFailureText(u"Could not create the folder"_s, folder, madeFolder));
    }

    const QString package = family == u"gemini" ? u"@google/gemini-cli@latest"_s : u"@xai-official/grok@latest"_s;
    QMap<QString, QString> environment = Executables::environment(*npm, {});
    environment.insert(u"npm_config_prefix"_s, folder);
    environment.insert(u"npm_config_cache"_s, folder + u"/cache"_s);
    const QStringList args{u"install"_s, u"--global"_s, u"--prefix"_s, folder, u"--no-audit"_s, u"--no-fund"_s, package};

    const std::shared_ptr<ProcessTransport> transport = ProcessTransport::start(*npm, args, folder, environment);
    process = transport;
    // npm must never wait for an answer nobody can give.
    transport->closeInput();

    BootTimer watchdogTimer([weak = std::weak_ptr<ProcessTransport>(transport)] {
        if (const auto running = weak.lock())
            running->stop();
    });
    watchdogTimer.start(watchdog);
    // However the reading ends, npm is not left running; the timer stops with its scope.
    struct StopOnExit {
        std::shared_ptr<ProcessTransport> transport;
        ~StopOnExit() { transport->stop(); }
    } stopOnExit{transport};

    // npm's own output is neither kept nor shown: only its exit and what it leaves count.
    std::optional<qint32> status;
    while (const std::optional<LineTransport::Event> event = co_await transport->next()) {
        cancellation.throwIfCancelled();
        if (event->kind == LineTransport::Event::Kind::exit)
            status = event->status;
    }
    cancellation.throwIfCancelled();

    // An override is taken only when it is a file that can run, which is what the engines need.
    const bool installed = Executables::find(EngineInfo{}, folder + u"/bin/"_s + family).has_value();
    if (status != 0 || !installed)
        throw RunFailure::execution(kUnfinished);
}

} // namespace lnh
