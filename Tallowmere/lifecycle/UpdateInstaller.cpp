#include "lifecycle/UpdateInstaller.h"

#include "platform/PrivateFile.h"

#include "ReleaseCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QCoreApplication>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh::LifecycleUpdater {

using namespace Qt::StringLiterals;

// Every failure after the wait reopens the old app: the office never stays closed.
const char installationScript[] = R"(#!/bin/sh
set -eu
target="$1"
staged="$2"
previous="$3"
pid="$4"
requirement="$5"
verifier="$6"
attempts=0
while /bin/kill -0 "$pid" 2>/dev/null; do
  attempts=$((attempts+1))
  if [ "$attempts" -gt 120 ]; then exit 1; fi
  /bin/sleep 1
done
reopen() {
  /usr/bin/setsid -f "$target/bin/Lanternhall" </dev/null >/dev/null 2>&1
}
if ! "$verifier" "$requirement" "$staged"; then
  reopen
  exit 1
fi
if ! /bin/mv "$target" "$previous"; then
  reopen
  exit 1
fi
if ! /bin/mv "$staged" "$target"; then
  /bin/mv "$previous" "$target"
  reopen
  exit 1
fi
if ! "$verifier" "$requirement" "$target"; then
  /bin/mv "$target" "$staged"
  /bin/mv "$previous" "$target"
  reopen
  exit 1
fi
reopen)";

namespace {

const QString notWritableText = u"Move the app to a writable folder before updating."_s;
const QString workStartedText = u"Work started while the update was being prepared. Try again after it finishes."_s;
const QString preparationText = u"The update could not be prepared for installation."_s;

std::unexpected<LifecycleFailure> fail(const QString& text)
{
    return std::unexpected(LifecycleFailure::invalid(text));
}

// The owner's sentence, with what the system said in the log.
std::unexpected<LifecycleFailure> failLogged(const QString& text, const QString& detail)
{
    qCWarning(lcUpdates).noquote() << text << detail;
    return fail(text);
}

// A folder that the app may move away and replace: this user's own, outside the package tree,
// in a folder this user may change, and holding nothing but its signed release (so the swap
// never carries other files along). Its own modes may be unsafe: the update replaces them.
bool replaceableInstall(const QString& current)
{
    if (current.isEmpty() || current == u"/usr"_s || current.startsWith(u"/usr/"_s))
        return false;
    struct stat status {};
    const QByteArray path = QFile::encodeName(current);
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return false;
    const QByteArray parent = QFile::encodeName(QFileInfo(current).path());
    if (::access(parent.constData(), W_OK | X_OK) != 0)
        return false;
    const std::optional<QByteArray> key = release::readKey(current);
    const std::optional<release::ReleaseManifest> manifest = key ? release::signedManifest(current, *key) : std::nullopt;
    return manifest
        && release::checkRelease(current, release::ReleaseIdentity{manifest->identifier, *key},
                                 release::UnsafeModes::allow)
               .has_value();
}

bool writeExecutable(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = path + u": "_s + file.errorString();
        return false;
    }
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        error = path + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

QCoro::Task<LifecycleResult<void>> install(VerifiedUpdate update, QString current, QString root,
                                           std::function<bool()> canInstall,
                                           std::function<QCoro::Task<LifecycleResult<void>>()> terminate)
{
    current = QDir::cleanPath(current);
    bool replaceable = false;
    co_await inBackground([&] { replaceable = replaceableInstall(current); });
    if (!replaceable)
        co_return fail(notWritableText);
    const QString parent = QFileInfo(current).path();
    const QString hidden = parent + u"/.lnh-update-"_s + newName();
    // Named before the await: GCC 12 cannot build a braced list inside one.
    const QStringList copy{u"-a"_s, u"--no-preserve=ownership"_s, update.stagedApp, hidden};
    const LifecycleResult<LifecycleProcess::Output> copied = co_await LifecycleProcess::run(u"/bin/cp"_s, copy);
    if (!copied) {
        removeFolder(hidden);
        co_return failLogged(preparationText, copied.error().message());
    }
    const LifecycleResult<VerifiedUpdate> verified = co_await AppUpdateVerifier::verifyInBackground(hidden, current);
    if (!verified) {
        removeFolder(hidden);
        co_return std::unexpected(verified.error());
    }
    const QString previous = parent + u"/.lnh-previous-"_s + newName();

    // The script checks with the running install's verifier, kept where the swap cannot move it.
    const QString updates = root + u"/Updates"_s;
    if (const auto made = platform::makePrivateFolder(updates); !made) {
        removeFolder(hidden);
        co_return failLogged(preparationText, updates + u": "_s + QString::fromLocal8Bit(std::strerror(made.error())));
    }
    QString error;
    QFile verifierProgram(current + u"/libexec/lanternhall/lnh-update-verify"_s);
    const QString verifier = updates + u"/lnh-update-verify"_s;
    const QString script = updates + u"/install-"_s + newName() + u".sh"_s;
    if (!verifierProgram.open(QIODevice::ReadOnly) || !writeExecutable(verifier, verifierProgram.readAll(), error)
        || !writeExecutable(script, QByteArray(installationScript), error)) {
        removeFolder(hidden);
        co_return failLogged(preparationText, error.isEmpty() ? verifierProgram.fileName() + u": "_s
                                                                    + verifierProgram.errorString()
                                                              : error);
    }

    if (!canInstall()) {
        removeFolder(hidden);
        co_return fail(workStartedText);
    }
    const QString log = updates + u"/install.log"_s;
    QFile::remove(log);
    {
        QFile created(log);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || !created.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            removeFolder(hidden);
            co_return failLogged(preparationText, log + u": "_s + created.errorString());
        }
    }
    QProcess process;
    process.setProgram(u"/bin/sh"_s);
    process.setArguments({script, current, hidden, previous, QString::number(QCoreApplication::applicationPid()),
                          update.requirement, verifier});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(log, QIODevice::Append);
    process.setStandardErrorFile(log, QIODevice::Append);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        removeFolder(hidden);
        co_return failLogged(preparationText, process.errorString());
    }

    const LifecycleResult<void> terminated = co_await terminate();
    if (!terminated) {
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        removeFolder(hidden);
        QFile::remove(script);
        co_return std::unexpected(terminated.error());
    }
    co_return {};
}

} // namespace lnh::LifecycleUpdater
