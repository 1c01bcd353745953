#include "engines/FailureText.h"

#include "base/Failure.h"
#include "engines/Logging.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <string_view>

using namespace Qt::StringLiterals;

namespace lnh::engines {

namespace {

bool isPlatform(const std::error_code& error)
{
    return error.category() == std::generic_category() || error.category() == std::system_category();
}

bool isAny(const std::error_code& error, std::initializer_list<int> values)
{
    if (!isPlatform(error))
        return false;
    for (const int value : values) {
        if (error.value() == value)
            return true;
    }
    return false;
}

// The sentence a thrower put before the platform's text in a std::system_error ("Could not create
// the account folder …: Permission denied"); nothing when it gave none, or wrote something else
// around the platform's text (as the file-system errors do, with paths and function names).
QString throwersSentence(const std::system_error& error)
{
    std::string_view text = error.what();
    const std::string platform = ": " + error.code().message();
    if (!text.ends_with(platform))
        return {};
    text.remove_suffix(platform.size());
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

// An error the platform reported reads as the sentence its thrower gave, wherever it is shown; the
// platform's own text goes to the log.
[[maybe_unused]] const bool systemErrorTextRegistered = [] {
    registerFailureText<std::system_error>([](const std::system_error& error) -> std::optional<QString> {
        qCWarning(lcEngines, "%s", error.what());
        const QString sentence = throwersSentence(error);
        if (sentence.isEmpty())
            return std::nullopt;
        return sentence;
    });
    return true;
}();

} // namespace

QString startFailureText(const QString& tool, const QString& executable, const QString& folder,
                         const std::error_code& error)
{
    qCWarning(lcEngines, "Could not start %s in %s: %s", qUtf8Printable(QDir::toNativeSeparators(executable)),
              qUtf8Printable(QDir::toNativeSeparators(folder)), error.message().c_str());
    if (isAny(error, {ENOENT, ENOTDIR})) {
        // The platform says the same for a missing program and a missing working folder.
        if (!QFileInfo::exists(executable))
            return u"Could not start %1: the program is no longer where it was found. Reinstall it or check "
                   "Settings, then try again."_s.arg(tool);
        if (!QFileInfo(folder).isDir())
            return u"Could not start %1: the folder it works in no longer exists. Check the project's folder, "
                   "then try again."_s.arg(tool);
    }
    if (isAny(error, {EACCES, EPERM, ENOEXEC, EISDIR, ETXTBSY, ELOOP, ENOTDIR, ELIBBAD}))
        return u"Could not start %1: the program cannot be run. Reinstall it or check Settings, then try again."_s.arg(tool);
    if (isAny(error, {EMFILE, ENFILE, ENOMEM, EAGAIN}))
        return u"Could not start %1: this computer is short of resources. Close some programs, then try again."_s.arg(tool);
    return u"Could not start %1. Try again; if it keeps failing, reinstall it."_s.arg(tool);
}

QString unreachableText(const QString& tool, const std::error_code& error)
{
    qCWarning(lcEngines, "Could not write to %s: %s", qUtf8Printable(tool), error.message().c_str());
    // A full input queue means the tool has stopped reading; every other refusal that it has gone.
    if (isAny(error, {ENOBUFS}))
        return u"%1 is not responding."_s.arg(tool);
    return u"%1 is no longer running."_s.arg(tool);
}

QString failureText(const std::exception_ptr& failure, const QString& fallback)
{
    return lnh::failureText(failure, fallback, OtherExceptions::message);
}

QString plainFileReason(const std::error_code& error)
{
    if (!isPlatform(error))
        return {};
    switch (error.value()) {
    case ENOENT:
    case ELOOP:
        return QStringLiteral("it cannot be found");
    case ENOTDIR:
        return QStringLiteral("a file stands where a folder is expected");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission was denied");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EEXIST:
    case EISDIR:
        return QStringLiteral("something else already has that name");
    default:
        return {};
    }
}

QString fileFailureText(const QString& what, const QString& path, const std::error_code& error)
{
    const QString reason = plainFileReason(error);
    const QString subject = QStringLiteral("%1 “%2”").arg(what, QDir::toNativeSeparators(path));
    if (reason.isEmpty())
        return subject + QStringLiteral(". Try again.");
    return subject + QStringLiteral(": ") + reason + u'.';
}

} // namespace lnh::engines
