#include "cloud/CloudAdministration.h"

#include "base/Async.h"
#include "cloud/CloudConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

namespace {

// The text of a file to share: only a regular file, never one reached through a link, of at most
// the shared size, valid UTF-8. Runs away from the main thread: even a file swapped for a pipe or
// a device between the look and the open cannot keep it waiting, as it is opened without waiting
// and checked again once open.
QString readSharedFile(const QString& localPath)
{
    const QByteArray path = QFile::encodeName(localPath);
    const QString name = QFileInfo(localPath).fileName();
    const QString unreadable = QStringLiteral("The file \u201c%1\u201d could not be read.").arg(name);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        throw CloudOfficeFailure::invalid(unreadable);
    if (!S_ISREG(info.st_mode) || info.st_size > CloudAdministration::maximumSharedFileBytes)
        throw CloudOfficeFailure::invalid(CloudAdministration::chooseTextFile);
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP)
            throw CloudOfficeFailure::invalid(CloudAdministration::chooseTextFile);
        throw CloudOfficeFailure::invalid(unreadable);
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    if (::fstat(descriptor, &info) != 0)
        throw CloudOfficeFailure::invalid(unreadable);
    if (!S_ISREG(info.st_mode))
        throw CloudOfficeFailure::invalid(CloudAdministration::chooseTextFile);
    // One byte past the limit is enough to know the file is too large, whatever its size said.
    QByteArray bytes(CloudAdministration::maximumSharedFileBytes + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CloudOfficeFailure::invalid(unreadable);
        if (got == 0)
            break;
        total += got;
    }
    if (total > CloudAdministration::maximumSharedFileBytes)
        throw CloudOfficeFailure::invalid(CloudAdministration::chooseTextFile);
    bytes.truncate(total);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CloudOfficeFailure::invalid(
            QStringLiteral("The file \u201c%1\u201d could not be read as UTF-8 text.").arg(name));
    return text;
}

} // namespace

template <class T>
QCoro::Task<T> CloudAdministration::administer(CloudPath path, std::optional<QJsonObject> body, bool readStateAfter)
{
    QPointer<QObject> self(centre_.lifetime());
    const CloudOfficeAPI client = co_await centre_.api();
    T reply = co_await client.request<T>(std::move(path), std::move(body));
    // The change is done; a failed read afterwards shows in issue() and status() alone.
    if (readStateAfter && self)
        co_await centre_.refresh();
    co_return reply;
}

QCoro::Task<CloudDeviceSignInCode> CloudAdministration::createDeviceSignInCode()
{
    // An owner always asks for a recovery code, so that the team never loses its owner.
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    const bool recovery = snapshot && snapshot->member.role == QLatin1StringView("owner");
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("device-codes")};
    const QJsonObject body{{QStringLiteral("recovery"), recovery}};
    co_return co_await administer<CloudDeviceSignInCode>(path, body, false);
}

QCoro::Task<QString> CloudAdministration::invite(QString role)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("invites")};
    const QJsonObject body{{QStringLiteral("role"), role}};
    const CloudOfficeReplies::Invite reply = co_await administer<CloudOfficeReplies::Invite>(path, body, false);
    co_return reply.code;
}

QCoro::Task<void> CloudAdministration::revoke(QString memberID)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("revoke")};
    const QJsonObject body{{QStringLiteral("memberID"), memberID}};
    co_await administer<CloudOfficeReplies::Acknowledgement>(path, body, true);
}

QCoro::Task<void> CloudAdministration::createOffice(QString name, QString purpose)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices")};
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("purpose"), purpose}};
    co_await administer<CloudOfficeSummary>(path, body, true);
}

QCoro::Task<QStringList> CloudAdministration::saveKey(QString officeID, QString provider, QString key)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("key")};
    const QJsonObject body{{QStringLiteral("provider"), provider}, {QStringLiteral("key"), key}};
    const CloudOfficeReplies::Models reply = co_await administer<CloudOfficeReplies::Models>(path, body, true);
    co_return reply.models;
}

QCoro::Task<QStringList> CloudAdministration::models(QString officeID, QString provider)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("models")};
    const QJsonObject body{{QStringLiteral("provider"), provider}};
    const CloudOfficeReplies::Models reply = co_await administer<CloudOfficeReplies::Models>(path, body, false);
    co_return reply.models;
}

QCoro::Task<void> CloudAdministration::pauseOffice(QString officeID, bool paused)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("pause")};
    const QJsonObject body{{QStringLiteral("paused"), paused}};
    co_await administer<CloudOfficeSummary>(path, body, true);
}

QCoro::Task<CloudTaskSummary> CloudAdministration::task(QString id)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("tasks"), id};
    co_return co_await administer<CloudTaskSummary>(path, std::nullopt, false);
}

QCoro::Task<void> CloudAdministration::stopTask(QString id)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("tasks"), id, QStringLiteral("stop")};
    co_await administer<CloudTaskSummary>(path, QJsonObject(), true);
}

QCoro::Task<void> CloudAdministration::uploadText(QString officeID, QString filePath, QString text)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("files")};
    const QJsonObject body{{QStringLiteral("path"), filePath}, {QStringLiteral("content"), text}};
    co_await administer<CloudOfficeReplies::Uploaded>(path, body, true);
}

QCoro::Task<QString> CloudAdministration::readText(QString officeID, QString filePath)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("file")};
    const QJsonObject body{{QStringLiteral("path"), filePath}};
    const CloudOfficeReplies::File reply = co_await administer<CloudOfficeReplies::File>(path, body, false);
    co_return reply.content;
}

QCoro::Task<QStringList> CloudAdministration::files(QString officeID)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("files")};
    const CloudOfficeReplies::Files reply = co_await administer<CloudOfficeReplies::Files>(path, std::nullopt, false);
    co_return reply.files;
}

QCoro::Task<void> CloudAdministration::shareFile(QString officeID, QString localPath)
{
    const Completion<QString> read;
    QThreadPool::globalInstance()->start([read, localPath] {
        try {
            read.complete(readSharedFile(localPath));
        } catch (...) {
            read.fail(std::current_exception());
        }
    });
    const QPointer<QObject> self(centre_.lifetime());
    const QString text = co_await read;
    if (!self)
        co_return;
    // Under its name alone: the folders it came from stay on this computer.
    co_await uploadText(officeID, QFileInfo(localPath).fileName(), text);
}

} // namespace lnh
