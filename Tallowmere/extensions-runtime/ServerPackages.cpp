#include "extensions-runtime/ServerPackages.h"

#include "engines/ProcessTransport.h"
#include "extensions/SkillFiles.h"
#include "model/RunFailure.h"
#include "platform/BootTimer.h"
#include "platform/InsideFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace lnh::extensions {

using namespace Qt::StringLiterals;

namespace {

const QString marker = u"installed.json"_s;

// An exact version: a start always runs the same code.
bool exactNPMVersion(const QString& version)
{
    static const QRegularExpression pattern(u"^\\d+\\.\\d+\\.\\d+(?:-[0-9A-Za-z.-]+)?(?:\\+[0-9A-Za-z.-]+)?$"_s);
    return version.size() <= 100 && pattern.match(version).hasMatch();
}

bool npmName(const QString& name)
{
    static const QRegularExpression pattern(u"^(?:@[a-z0-9~-][a-z0-9._~-]*/)?[a-z0-9~-][a-z0-9._~-]*$"_s);
    return name.size() <= 214 && pattern.match(name).hasMatch();
}

bool pypiName(const QString& name)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?$"_s);
    return name.size() <= 200 && pattern.match(name).hasMatch();
}

bool exactPyPIVersion(const QString& version)
{
    static const QRegularExpression pattern(u"^[0-9]+(?:\\.[0-9]+)*(?:[A-Za-z0-9.+!-]*)$"_s);
    return version.size() <= 100 && pattern.match(version).hasMatch() && !version.contains(u'*');
}

std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(16 * 1024 * 1024));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool writeObject(const QString& path, const QJsonObject& object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson());
    return file.commit();
}

QString identity(const RegistryPackage& package)
{
    return (package.registry == RegistryPackage::Registry::npm ? u"npm:"_s : u"pypi:"_s) + package.requirement();
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

// A path below `folder` written in a package's own files, which must not lead out of it.
std::optional<QString> inside(const QString& folder, const QString& relative)
{
    const QString path = QDir::cleanPath(folder + u'/' + relative);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)
        || !platform::liesInside(path, folder, platform::FolderItself::excluded))
        return std::nullopt;
    return path;
}

// The command npx would run for an installed npm package: its only "bin", or the one named like
// the package without its scope.
std::optional<QString> npmCommand(const QString& folder, const QString& name)
{
    const QString packageFolder = folder + u"/node_modules/"_s + name;
    const std::optional<QJsonObject> manifest = readObject(packageFolder + u"/package.json"_s);
    if (!manifest)
        return std::nullopt;
    const QString unscoped = name.section(u'/', -1);
    QString command;
    const QJsonValue bin = manifest->value(u"bin"_s);
    if (bin.isString()) {
        command = unscoped;
    } else if (bin.isObject()) {
        const QJsonObject bins = bin.toObject();
        if (bins.size() == 1)
            command = bins.begin().key();
        else if (bins.contains(unscoped))
            command = unscoped;
    }
    if (command.isEmpty() || command.contains(u'/'))
        return std::nullopt;
    return u"node_modules/.bin/"_s + command;
}

// A pypi package installs its console command under its own name, which uvx runs.
std::optional<QString> pypiCommand(const QString& folder, const QString& name)
{
    for (const QString& candidate : {name, name.toLower(), name.toLower().replace(u'_', u'-')}) {
        if (isExecutableFile(folder + u"/venv/bin/"_s + candidate))
            return u"venv/bin/"_s + candidate;
    }
    return std::nullopt;
}

struct Finished {
    std::optional<qint32> status;
    bool timedOut = false;
    QStringList output; // standard output (lines cut to 1,000 characters, at most 10,000 of them)
    QStringList tail;   // the last lines of both streams
};

// Runs one step of an installation to its end, within the limit.
QCoro::Task<Finished> runStep(QString program, QStringList arguments, QString folder,
                              QMap<QString, QString> environment, std::chrono::milliseconds limit,
                              CancellationToken cancel)
{
    Finished finished;
    std::shared_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::start(program, arguments, folder, environment);
    } catch (const RunFailure& failure) {
        finished.tail.append(failure.message());
        co_return finished;
    }
    // A package manager must never wait for an answer nobody can give.
    transport->closeInput();
    const std::weak_ptr<ProcessTransport> child = transport;
    BootTimer deadline(
        [&finished, child] {
            finished.timedOut = true;
            if (const auto running = child.lock())
                running->stop();
        },
        BootTimer::Clock::monotonic);
    deadline.start(limit);
    const CancellationRegistration stopOnCancel = cancel.onCancel([child] {
        if (const auto running = child.lock())
            running->stop();
    });
    constexpr qsizetype tailLines = 12;
    while (const std::optional<LineTransport::Event> event = co_await transport->next()) {
        if (event->kind == LineTransport::Event::Kind::exit) {
            finished.status = event->status;
            continue;
        }
        if (event->kind == LineTransport::Event::Kind::line && finished.output.size() < 10000)
            finished.output.append(event->text.left(1000));
        if (!event->text.trimmed().isEmpty())
            finished.tail.append(event->text.left(400));
        if (finished.tail.size() > tailLines)
            finished.tail.removeFirst();
    }
    deadline.stop();
    cancel.throwIfCancelled();
    co_return finished;
}

// What went wrong in a step: its time-out, or its program's name.
QString stepFailure(const Finished& step, const QString& tool, std::chrono::milliseconds limit)
{
    if (step.timedOut)
        return tool + u" did not finish within "_s
            + QString::number(std::chrono::duration_cast<std::chrono::minutes>(limit).count()) + u" minutes."_s;
    return tool + u" did not finish."_s;
}

ExtensionFailure installFailure(const RegistryPackage& package, const QString& what, const QStringList& tail)
{
    QString message = u"Could not install "_s + package.requirement() + u": "_s + what;
    if (!tail.isEmpty())
        message += u"\n"_s + tail.join(u'\n');
    return ExtensionFailure::unavailable(message);
}

} // namespace

QString RegistryPackage::requirement() const
{
    return name + (registry == Registry::npm ? u"@"_s : u"=="_s) + version;
}

std::optional<RegistryPackage> registryPackage(const MCPConfiguration& configuration)
{
    if (configuration.transport != MCPTransport::stdio)
        return std::nullopt;
    const QStringList& arguments = configuration.arguments;
    if (configuration.command == u"npx"_s) {
        qsizetype first = 0;
        while (first < arguments.size() && (arguments[first] == u"--yes"_s || arguments[first] == u"-y"_s))
            ++first;
        if (first >= arguments.size())
            return std::nullopt;
        const QString& spec = arguments[first];
        const qsizetype at = spec.lastIndexOf(u'@');
        if (at <= 0)
            return std::nullopt;
        RegistryPackage package{RegistryPackage::Registry::npm, spec.left(at), spec.mid(at + 1),
                                arguments.mid(first + 1)};
        if (!npmName(package.name) || !exactNPMVersion(package.version))
            return std::nullopt;
        return package;
    }
    if (configuration.command == u"uvx"_s && !arguments.isEmpty()) {
        const QString& spec = arguments.first();
        const qsizetype equals = spec.indexOf(u"=="_s);
        if (equals <= 0)
            return std::nullopt;
        RegistryPackage package{RegistryPackage::Registry::pypi, spec.left(equals), spec.mid(equals + 2),
                                arguments.mid(1)};
        if (!pypiName(package.name) || !exactPyPIVersion(package.version))
            return std::nullopt;
        return package;
    }
    return std::nullopt;
}

ServerPackages::ServerPackages(QString root, Settings settings) : root_(std::move(root)), settings_(settings) {}

QString ServerPackages::folder(const QString& id) const
{
    return serverFolder(root_, id);
}

std::optional<ServerLaunch> ServerPackages::installed(const QString& id, const RegistryPackage& package,
                                                      const QMap<QString, QString>& environment) const
{
    const QString home = folder(id);
    const std::optional<QJsonObject> record = readObject(home + u'/' + marker);
    if (!record || record->value(u"package"_s).toString() != identity(package))
        return std::nullopt;
    const std::optional<QString> program = inside(home, record->value(u"command"_s).toString());
    if (!program || !isExecutableFile(*program))
        return std::nullopt;
    return ServerLaunch{*program, package.arguments, environment};
}

void ServerPackages::remove(const QString& id) const
{
    removeServerFolder(root_, id);
}

QCoro::Task<ExtensionExpected<void>> ServerPackages::install(QString id, RegistryPackage package,
                                                             QMap<QString, QString> environment,
                                                             CancellationToken cancel) const
{
    const QString home = folder(id);
    // The marker goes last: a folder without it is an unfinished installation and never runs.
    remove(id);
    if (!QDir().mkpath(home))
        co_return std::unexpected(installFailure(package, u"its folder could not be created."_s, {}));
    const QString path = environment.value(u"PATH"_s);
    const auto fail = [&](const QString& what, const QStringList& tail) {
        remove(id);
        return std::unexpected(installFailure(package, what, tail));
    };

    QString command;
    if (package.registry == RegistryPackage::Registry::npm) {
        const std::optional<QString> npm = findProgram(u"npm"_s, path);
        if (!npm)
            co_return fail(u"npm was not found. Install Node.js and check the connection again."_s, {});
        if (!writeObject(home + u"/package.json"_s, QJsonObject{{u"name"_s, u"lanternhall-server"_s},
                                                                {u"version"_s, u"1.0.0"_s},
                                                                {u"private"_s, true}}))
            co_return fail(u"its folder could not be written."_s, {});
        environment.insert(u"npm_config_update_notifier"_s, u"false"_s);
        QStringList arguments{u"install"_s, u"--no-audit"_s, u"--no-fund"_s, u"--save-exact"_s, u"--omit=dev"_s};
        if (settings_.offline)
            arguments.append(u"--offline"_s);
        arguments.append(package.requirement());
        const Finished step = co_await runStep(*npm, arguments, home, environment, settings_.installLimit, cancel);
        if (step.status != 0)
            co_return fail(stepFailure(step, u"npm"_s, settings_.installLimit), step.tail);
        // npm checked every download against the registry's integrity and wrote it to the lockfile,
        // which stays beside the copy; the package must be there in exactly the version asked for.
        const std::optional<QJsonObject> lock = readObject(home + u"/package-lock.json"_s);
        const QJsonObject locked =
            lock ? lock->value(u"packages"_s).toObject().value(u"node_modules/"_s + package.name).toObject() : QJsonObject();
        if (locked.value(u"version"_s).toString() != package.version || locked.value(u"integrity"_s).toString().isEmpty())
            co_return fail(u"its lockfile does not record that version with its integrity."_s, step.tail);
        const std::optional<QString> bin = npmCommand(home, package.name);
        if (!bin)
            co_return fail(u"the package names no command to start."_s, {});
        command = *bin;
    } else {
        const std::optional<QString> python = findProgram(u"python3"_s, path);
        if (!python)
            co_return fail(u"python3 was not found. Install Python 3 and check the connection again."_s, {});
        // (Argument lists are named before they are awaited: GCC cannot keep a braced list there.)
        const QStringList makeVenv{u"-m"_s, u"venv"_s, home + u"/venv"_s};
        Finished step = co_await runStep(*python, makeVenv, home, environment, settings_.installLimit, cancel);
        if (step.status != 0)
            co_return fail(u"its Python environment could not be made."_s, step.tail);
        const QString pip = home + u"/venv/bin/python"_s;
        QStringList arguments{u"-m"_s, u"pip"_s, u"install"_s, u"--disable-pip-version-check"_s, u"--no-input"_s};
        if (settings_.offline)
            arguments.append(u"--no-index"_s);
        arguments.append(package.requirement());
        step = co_await runStep(pip, arguments, home, environment, settings_.installLimit, cancel);
        if (step.status != 0)
            co_return fail(stepFailure(step, u"pip"_s, settings_.installLimit), step.tail);
        // pip checked each download against the index's hash; what it installed is kept as the lockfile.
        const QStringList freeze{u"-m"_s, u"pip"_s, u"freeze"_s, u"--disable-pip-version-check"_s};
        step = co_await runStep(pip, freeze, home, environment, settings_.installLimit, cancel);
        QFile lock(home + u"/requirements.lock"_s);
        if (step.status != 0 || !lock.open(QIODevice::WriteOnly)
            || lock.write((step.output.join(u'\n') + u'\n').toUtf8()) < 0)
            co_return fail(u"its lockfile could not be written."_s, step.tail);
        const std::optional<QString> bin = pypiCommand(home, package.name);
        if (!bin)
            co_return fail(u"the package installs no command named "_s + package.name + u'.', {});
        command = *bin;
    }
    if (!writeObject(home + u'/' + marker, QJsonObject{{u"package"_s, identity(package)}, {u"command"_s, command}}))
        co_return fail(u"its folder could not be written."_s, {});
    co_return ExtensionExpected<void>{};
}

} // namespace lnh::extensions
