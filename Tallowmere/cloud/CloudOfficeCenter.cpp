#include "cloud/CloudOfficeCenter.h"

#include "base/Async.h"
#include "cloud/CloudOfficeSecrets.h"
#include "cloud/TeamDelivery.h"
#include "cloud/TeamMail.h"
#include "model/JsonStream.h"
#include "platform/BootTimer.h"
#include "platform/Keychain.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"
#include "store/TeamHandoffWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

Q_LOGGING_CATEGORY(lcCloudCenter, "lanternhall.cloud")

namespace {

// The sentence of a failed request or client, for the owner: the failure's own sentence, never a
// library's text.
QString cloudCenterDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudOfficeFailure& failure) {
        return failure.localizedDescription();
    } catch (const APITransportError& failure) {
        return failure.localizedDescription();
    } catch (const RunFailure& failure) {
        return failure.localizedDescription();
    } catch (...) {
        return CloudOfficeAPI::invalidResponse;
    }
}

bool cloudCenterMayWork(const QString& role, bool administer)
{
    return role == QLatin1StringView("owner") || role == QLatin1StringView("admin")
        || (!administer && role == QLatin1StringView("member"));
}

bool cloudCenterCanReceive(const CloudTeamMember& member)
{
    return !member.isRevoked() && cloudCenterMayWork(member.role, false);
}

// How the answer to a mail names the way its work ended.
QString outcomeWord(WhatsAppExternalOutcome outcome)
{
    switch (outcome) {
    case WhatsAppExternalOutcome::done:
        return QStringLiteral("done");
    case WhatsAppExternalOutcome::failed:
        return QStringLiteral("failed");
    case WhatsAppExternalOutcome::interrupted:
        return QStringLiteral("interrupted");
    }
    return QStringLiteral("failed");
}

const QString cloudCenterNotRevoked = QStringLiteral("Could not revoke this session on the server. ");

// The text of a file to share: only a regular file, never one reached through a link, of at most
// the shared size, valid UTF-8. Runs away from the main thread: even a file swapped for a pipe or
// a device between the look and the open cannot keep it waiting, as it is opened without waiting
// and checked again once open.
QString cloudCenterReadSharedFile(const QString& localPath)
{
    const QByteArray path = QFile::encodeName(localPath);
    const QString name = QFileInfo(localPath).fileName();
    const QString unreadable = QStringLiteral("The file \u201c%1\u201d could not be read.").arg(name);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        throw CloudOfficeFailure::invalid(unreadable);
    if (!S_ISREG(info.st_mode) || info.st_size > CloudOfficeCenter::maximumSharedFileBytes)
        throw CloudOfficeFailure::invalid(CloudOfficeCenter::chooseTextFile);
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP)
            throw CloudOfficeFailure::invalid(CloudOfficeCenter::chooseTextFile);
        throw CloudOfficeFailure::invalid(unreadable);
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    if (::fstat(descriptor, &info) != 0)
        throw CloudOfficeFailure::invalid(unreadable);
    if (!S_ISREG(info.st_mode))
        throw CloudOfficeFailure::invalid(CloudOfficeCenter::chooseTextFile);
    // One byte past the limit is enough to know the file is too large, whatever its size said.
    QByteArray bytes(CloudOfficeCenter::maximumSharedFileBytes + 1, Qt::Uninitialized);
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
    if (total > CloudOfficeCenter::maximumSharedFileBytes)
        throw CloudOfficeFailure::invalid(CloudOfficeCenter::chooseTextFile);
    bytes.truncate(total);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw CloudOfficeFailure::invalid(
            QStringLiteral("The file \u201c%1\u201d could not be read as UTF-8 text.").arg(name));
    return text;
}

// The store's watch of team handoffs, answered by the cloud office the store makes on first use.
class CloudHandoffWatch final : public TeamHandoffWatch {
public:
    explicit CloudHandoffWatch(OfficeStore& store) : store_(store) {}

    bool hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const override
    {
        const CloudOffice* cloud = store_.controller<CloudOffice>();
        return cloud && cloud->hasOutstandingTeamHandoffs(jobIDs);
    }

private:
    OfficeStore& store_;
};

} // namespace

CloudOfficeCenter::CloudOfficeCenter(const QString& root, APIFactory apiOverride, QObject* parent)
    : QObject(parent),
      root_(root),
      file_(QDir(root).filePath(fileName)),
      apiOverride_(std::move(apiOverride))
{
    // Read once, here. Whatever stands in the way gives a new, signed-out connection without a
    // word; the owner signs in again.
    if (!QFileInfo::exists(file_))
        return;
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCloudCenter) << "The team connection file could not be opened:" << file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcCloudCenter) << "The team connection file could not be read:" << file.errorString();
        return;
    }
    CloudOfficePreferencesReading reading = CloudOfficePreferencesReading::fromBytes(bytes);
    if (reading.outcome == CloudOfficePreferencesReading::Outcome::read) {
        preferences_ = std::move(reading.preferences);
        return;
    }
    qCWarning(lcCloudCenter) << "The team connection file is kept aside at the next change:" << reading.problem;
    undecodable_ = bytes;
}

CloudOfficeCenter::~CloudOfficeCenter() = default;

void CloudOfficeCenter::setIssue(std::optional<QString> issue)
{
    if (cloud::publish(issue_, std::move(issue)))
        Q_EMIT issueChanged();
}

void CloudOfficeCenter::setSnapshot(std::optional<CloudTeamSnapshot> snapshot)
{
    if (cloud::publish(snapshot_, std::move(snapshot)))
        Q_EMIT snapshotChanged();
}

void CloudOfficeCenter::setBusy(bool busy)
{
    if (cloud::publish(busy_, busy))
        Q_EMIT busyChanged();
}

void CloudOfficeCenter::setStatus(QString status)
{
    if (cloud::publish(status_, std::move(status)))
        Q_EMIT statusChanged();
}

bool CloudOfficeCenter::canAdminister() const
{
    return snapshot_ && !snapshot_->member.isRevoked() && cloudCenterMayWork(snapshot_->member.role, true);
}

bool CloudOfficeCenter::canWork() const
{
    return snapshot_ && !snapshot_->member.isRevoked() && cloudCenterMayWork(snapshot_->member.role, false);
}

// ---- The refresh loop -----------------------------------------------------------------------------

void CloudOfficeCenter::start()
{
    if (loop_)
        return;
    const quint64 loop = ++loopGeneration_;
    loop_ = std::make_unique<BootTimer>([this] { pass(); });
    // The first pass runs at once, though not inside the caller's own work.
    QTimer::singleShot(0, this, [this, loop] {
        if (loop_ && loopGeneration_ == loop)
            pass();
    });
}

void CloudOfficeCenter::stop()
{
    loop_.reset();
    ++loopGeneration_;
    connectionEpoch_ = QUuid::createUuid();
}

void CloudOfficeCenter::pass()
{
    runPass(loopGeneration_);
}

QCoro::Task<void> CloudOfficeCenter::runPass(quint64 loop)
{
    QPointer<CloudOfficeCenter> self(this);
    // After a good read the team's mail, then the handoffs, one after the other. Each wait stands
    // alone and is followed at once by the look at `self`: g++ 12 evaluates the operands left of a
    // co_await in a condition again after resuming, which would read a centre destroyed meanwhile.
    if (preferences_.connected) {
        const bool read = co_await refresh();
        if (!self)
            co_return;
        if (read) {
            co_await processMail();
            if (!self)
                co_return;
            co_await reconcileTeamHandoffs();
            if (!self)
                co_return;
        }
    }
    // The next pass is counted from the end of this one, and only for the loop this pass belongs
    // to: a loop stopped (or stopped and started again) meanwhile has its own timer.
    if (loop_ && loopGeneration_ == loop)
        loop_->start(refreshInterval);
}

QCoro::Task<bool> CloudOfficeCenter::refresh()
{
    if (!preferences_.connected || busy_)
        co_return false;
    QPointer<CloudOfficeCenter> self(this);
    const QUuid epoch = connectionEpoch_;

    std::optional<CloudTeamSnapshot> read;
    std::exception_ptr failure;
    try {
        const CloudOfficeAPI client = co_await api();
        const CloudPath state{QStringLiteral("v1"), QStringLiteral("state")};
        read = co_await client.request<CloudTeamSnapshot>(state);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        readFailed(epoch, cloudCenterDescription(failure));
        co_return false;
    }
    // A read begun before a stop, a sign-in or a sign-out belongs to a connection that is gone.
    if (connectionEpoch_ != epoch)
        co_return false;

    if (!preferences_.boundMemberID) {
        CloudOfficePreferences bound = preferences_;
        bound.boundMemberID = read->member.id;
        if (const std::expected<void, CloudOfficeFailure> saved = persist(std::move(bound)); !saved) {
            readFailed(epoch, saved.error().localizedDescription());
            co_return false;
        }
    }
    if (preferences_.boundMemberID != read->member.id) {
        readFailed(epoch, otherIdentity);
        co_return false;
    }
    const QString teamName = read->teamName;
    setSnapshot(std::move(read));
    setStatus(QStringLiteral("Connected to ") + teamName);
    setIssue(std::nullopt);
    if (didRefresh)
        didRefresh();
    co_return true;
}

void CloudOfficeCenter::readFailed(const QUuid& epoch, const QString& description)
{
    if (connectionEpoch_ != epoch)
        return;
    setIssue(description);
    setStatus(attentionStatus);
}

// ---- The client -------------------------------------------------------------------------------------

QCoro::Task<CloudOfficeAPI> CloudOfficeCenter::api() const
{
    if (!preferences_.connected)
        throw CloudOfficeFailure::invalid(connectFirst);
    if (apiOverride_)
        co_return apiOverride_(preferences_);
    const QUrl endpoint = CloudOfficeAPI::endpoint(preferences_.endpoint);
    const QString account = preferences_.credentialID;
    // Never prompts: a locked or empty keychain answers with its sentence at once.
    const CloudSecretResult<QString> token = co_await CloudOfficeSecrets::read(account, false);
    if (!token)
        throw CloudOfficeFailure::invalid(token.error().description());
    co_return CloudOfficeAPI(endpoint, *token);
}

// ---- Signing in and out -------------------------------------------------------------------------------

QString CloudOfficeCenter::describe(const std::exception_ptr& failure)
{
    return cloudCenterDescription(failure);
}

QCoro::Task<void> CloudOfficeCenter::connect(QString endpointText, QString name, QString code,
                                             std::optional<QString> teamName)
{
    if (busy_ || preferences_.connected)
        co_return;
    QPointer<CloudOfficeCenter> self(this);
    setBusy(true);
    setIssue(std::nullopt);

    std::optional<CloudOfficeReplies::Login> login;
    QUrl url;
    try {
        url = CloudOfficeAPI::endpoint(endpointText);
        // Signing in is the one request without a session.
        const CloudOfficeAPI client(url);
        CloudPath path;
        QJsonObject body{{QStringLiteral("name"), name}};
        if (teamName) {
            path << QStringLiteral("v1") << QStringLiteral("bootstrap");
            body.insert(QStringLiteral("teamName"), *teamName);
            body.insert(QStringLiteral("setupSecret"), code);
        } else {
            path << QStringLiteral("v1") << QStringLiteral("join");
            body.insert(QStringLiteral("code"), code);
        }
        login = co_await client.request<CloudOfficeReplies::Login>(std::move(path), std::move(body));
    } catch (...) {
        if (self) {
            setIssue(cloudCenterDescription(std::current_exception()));
            setBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;

    CloudOfficePreferences next = preferences_.reconnected(url.toString(), login->snapshot.member);
    const QString account = next.credentialID;
    const CloudSecretResult<void> saved = co_await CloudOfficeSecrets::save(login->token, account);
    if (!self)
        co_return;
    if (!saved) {
        setIssue(saved.error().description());
        setBusy(false);
        co_return;
    }
    if (const std::expected<void, CloudOfficeFailure> written = persist(std::move(next)); !written) {
        // Nothing of this sign-in stays behind: not even the token.
        const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
        co_await Keychain::shared()->remove(item.service, item.account);
        if (!self)
            co_return;
        setIssue(written.error().localizedDescription());
        setBusy(false);
        co_return;
    }
    connectionEpoch_ = QUuid::createUuid();
    const QString team = login->snapshot.teamName;
    setSnapshot(std::move(login->snapshot));
    setStatus(QStringLiteral("Connected to ") + team);
    if (didRefresh)
        didRefresh();
    if (self)
        setBusy(false);
}

QCoro::Task<void> CloudOfficeCenter::disconnect()
{
    if (busy_)
        co_return;
    QPointer<CloudOfficeCenter> self(this);
    setBusy(true);

    try {
        if (!preferences_.connected)
            throw CloudOfficeFailure::invalid(connectFirst);
        std::optional<CloudOfficeAPI> client;
        if (apiOverride_) {
            client = apiOverride_(preferences_);
        } else {
            const QUrl endpoint = CloudOfficeAPI::endpoint(preferences_.endpoint);
            const QString account = preferences_.credentialID;
            const CloudSecretResult<QString> token = co_await CloudOfficeSecrets::read(account, false);
            // A token no longer in the keychain cannot end anything on the server and leaves
            // nothing to end there that this computer could reach: the sign-out completes here.
            // A keychain that would not answer may still hold one, so that stays a failure.
            if (token)
                client.emplace(endpoint, *token);
            else if (token.error().kind != CloudSecretFailure::Kind::missing)
                throw CloudOfficeFailure::invalid(token.error().description());
        }
        if (client) {
            const CloudPath logout{QStringLiteral("v1"), QStringLiteral("logout")};
            co_await client->request<CloudOfficeReplies::Acknowledgement>(logout, QJsonObject());
        }
    } catch (...) {
        if (self) {
            setIssue(cloudCenterNotRevoked + cloudCenterDescription(std::current_exception()));
            setBusy(false);
        }
        co_return;
    }
    if (!self)
        co_return;

    const QString account = preferences_.credentialID;
    CloudOfficePreferences next = preferences_;
    next.credentialID = CloudOfficePreferences::newCredentialID();
    next.connected = false;
    if (const std::expected<void, CloudOfficeFailure> written = persist(std::move(next)); !written) {
        setIssue(cloudCenterNotRevoked + written.error().localizedDescription());
        setBusy(false);
        co_return;
    }
    // The connection period ends with the saved sign-out, before the keychain is asked to forget
    // the token: a read of the ended session still on its way must not show the team again, nor
    // start the passes that follow a good read, while the keychain answers.
    connectionEpoch_ = QUuid::createUuid();
    setSnapshot(std::nullopt);
    setIssue(std::nullopt);
    setStatus(notConnectedStatus);
    const CloudOfficeSecrets::Item item = CloudOfficeSecrets::query(account);
    co_await Keychain::shared()->remove(item.service, item.account);
    if (self)
        setBusy(false);
}

// ---- Administration -------------------------------------------------------------------------------------

template <class T>
QCoro::Task<T> CloudOfficeCenter::administer(CloudPath path, std::optional<QJsonObject> body, bool readStateAfter)
{
    QPointer<CloudOfficeCenter> self(this);
    const CloudOfficeAPI client = co_await api();
    T reply = co_await client.request<T>(std::move(path), std::move(body));
    // The change is done; a failed read afterwards shows in issue() and status() alone.
    if (readStateAfter && self)
        co_await refresh();
    co_return reply;
}

QCoro::Task<CloudDeviceSignInCode> CloudOfficeCenter::createDeviceSignInCode()
{
    // An owner always asks for a recovery code, so that the team never loses its owner.
    const bool recovery = snapshot_ && snapshot_->member.role == QLatin1StringView("owner");
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("device-codes")};
    const QJsonObject body{{QStringLiteral("recovery"), recovery}};
    co_return co_await administer<CloudDeviceSignInCode>(path, body, false);
}

QCoro::Task<QString> CloudOfficeCenter::invite(QString role)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("invites")};
    const QJsonObject body{{QStringLiteral("role"), role}};
    const CloudOfficeReplies::Invite reply = co_await administer<CloudOfficeReplies::Invite>(path, body, false);
    co_return reply.code;
}

QCoro::Task<void> CloudOfficeCenter::revoke(QString memberID)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("revoke")};
    const QJsonObject body{{QStringLiteral("memberID"), memberID}};
    co_await administer<CloudOfficeReplies::Acknowledgement>(path, body, true);
}

QCoro::Task<void> CloudOfficeCenter::createOffice(QString name, QString purpose)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices")};
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("purpose"), purpose}};
    co_await administer<CloudOfficeSummary>(path, body, true);
}

QCoro::Task<QStringList> CloudOfficeCenter::saveKey(QString officeID, QString provider, QString key)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("key")};
    const QJsonObject body{{QStringLiteral("provider"), provider}, {QStringLiteral("key"), key}};
    const CloudOfficeReplies::Models reply = co_await administer<CloudOfficeReplies::Models>(path, body, true);
    co_return reply.models;
}

QCoro::Task<QStringList> CloudOfficeCenter::models(QString officeID, QString provider)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("models")};
    const QJsonObject body{{QStringLiteral("provider"), provider}};
    const CloudOfficeReplies::Models reply = co_await administer<CloudOfficeReplies::Models>(path, body, false);
    co_return reply.models;
}

QCoro::Task<void> CloudOfficeCenter::pauseOffice(QString officeID, bool paused)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("pause")};
    const QJsonObject body{{QStringLiteral("paused"), paused}};
    co_await administer<CloudOfficeSummary>(path, body, true);
}

QCoro::Task<CloudTaskSummary> CloudOfficeCenter::task(QString id)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("tasks"), id};
    co_return co_await administer<CloudTaskSummary>(path, std::nullopt, false);
}

QCoro::Task<void> CloudOfficeCenter::stopTask(QString id)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("tasks"), id, QStringLiteral("stop")};
    co_await administer<CloudTaskSummary>(path, QJsonObject(), true);
}

QCoro::Task<void> CloudOfficeCenter::uploadText(QString officeID, QString filePath, QString text)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("files")};
    const QJsonObject body{{QStringLiteral("path"), filePath}, {QStringLiteral("content"), text}};
    co_await administer<CloudOfficeReplies::Uploaded>(path, body, true);
}

QCoro::Task<QString> CloudOfficeCenter::readText(QString officeID, QString filePath)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("file")};
    const QJsonObject body{{QStringLiteral("path"), filePath}};
    const CloudOfficeReplies::File reply = co_await administer<CloudOfficeReplies::File>(path, body, false);
    co_return reply.content;
}

QCoro::Task<QStringList> CloudOfficeCenter::files(QString officeID)
{
    const CloudPath path{QStringLiteral("v1"), QStringLiteral("offices"), officeID, QStringLiteral("files")};
    const CloudOfficeReplies::Files reply = co_await administer<CloudOfficeReplies::Files>(path, std::nullopt, false);
    co_return reply.files;
}

QCoro::Task<void> CloudOfficeCenter::shareFile(QString officeID, QString localPath)
{
    const Completion<QString> read;
    QThreadPool::globalInstance()->start([read, localPath] {
        try {
            read.complete(cloudCenterReadSharedFile(localPath));
        } catch (...) {
            read.fail(std::current_exception());
        }
    });
    const QPointer<CloudOfficeCenter> self(this);
    const QString text = co_await read;
    if (!self)
        co_return;
    // Under its name alone: the folders it came from stay on this computer.
    co_await uploadText(officeID, QFileInfo(localPath).fileName(), text);
}

// ---- Grants of local offices ------------------------------------------------------------------------------

std::expected<void, CloudOfficeFailure>
CloudOfficeCenter::changeGrant(FunctionRef<QMap<QString, QStringList>&(CloudOfficePreferences&)> mapOf,
                               bool allowed, const QUuid& localOfficeID, const QString& id)
{
    CloudOfficePreferences next = preferences_;
    QMap<QString, QStringList>& map = mapOf(next);
    const QString key = json::uuidText(localOfficeID);
    QStringList list = map.value(key);
    if (allowed)
        list.append(id);
    else
        list.removeAll(id);
    // In code point order, each id once.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    map.insert(key, list);
    return persist(std::move(next));
}

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::setCloudAllowed(bool allowed, const QUuid& localOfficeID,
                                                                           const QString& cloudOfficeID)
{
    const bool shown = snapshot_ && std::ranges::any_of(snapshot_->offices, [&](const CloudOfficeSummary& office) {
        return office.id == cloudOfficeID;
    });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(officeUnavailable));
    return changeGrant([](CloudOfficePreferences& p) -> QMap<QString, QStringList>& { return p.allowedOffices; },
                       allowed, localOfficeID, cloudOfficeID);
}

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::setAutomaticSender(bool allowed, const QUuid& localOfficeID,
                                                                              const QString& memberID)
{
    const bool shown = snapshot_ && std::ranges::any_of(snapshot_->members, [&](const CloudTeamMember& member) {
        return member.id == memberID && !member.isRevoked();
    });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(memberUnavailable));
    return changeGrant([](CloudOfficePreferences& p) -> QMap<QString, QStringList>& { return p.automaticSenders; },
                       allowed, localOfficeID, memberID);
}

std::expected<void, CloudOfficeFailure>
CloudOfficeCenter::setTeamRecipientAllowed(bool allowed, const QUuid& localOfficeID, const QString& memberID)
{
    const bool shown = snapshot_ && memberID != snapshot_->member.id
        && std::ranges::any_of(snapshot_->members, [&](const CloudTeamMember& member) {
               return member.id == memberID && cloudCenterCanReceive(member);
           });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(teammateUnavailable));
    return changeGrant(
        [](CloudOfficePreferences& p) -> QMap<QString, QStringList>& {
            if (!p.allowedTeamRecipients)
                p.allowedTeamRecipients.emplace();
            return *p.allowedTeamRecipients;
        },
        allowed, localOfficeID, memberID);
}

bool CloudOfficeCenter::canUseCloud(const QUuid& localOfficeID, const QString& cloudOfficeID) const
{
    if (!preferences_.connected || !canWork())
        return false;
    return preferences_.allowedOffices.value(json::uuidText(localOfficeID)).contains(cloudOfficeID);
}

// ---- The file -----------------------------------------------------------------------------------------

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::persist(CloudOfficePreferences next)
{
    if (!QDir().mkpath(root_)) {
        qCWarning(lcCloudCenter) << "The folder of the team connection could not be made.";
        return std::unexpected(CloudOfficeFailure::invalid(notSaved));
    }
    if (undecodable_) {
        if (const std::expected<void, CloudOfficeFailure> kept = keepUndecodableFile(); !kept)
            return kept;
        undecodable_.reset();
    }
    const std::expected<QString, int> written =
        platform::writeTemporaryFile(QDir(root_).filePath(QStringLiteral(".cloud-office-")), QStringLiteral(".tmp"),
                                     next.toJson(), mode_t(0600));
    if (!written) {
        qCWarning(lcCloudCenter) << "The team connection could not be written:" << std::strerror(written.error());
        return std::unexpected(CloudOfficeFailure::invalid(notSaved));
    }
    if (const std::expected<void, int> replaced = platform::replaceWith(*written, file_); !replaced) {
        qCWarning(lcCloudCenter) << "The team connection could not be replaced:" << std::strerror(replaced.error());
        return std::unexpected(CloudOfficeFailure::invalid(notSaved));
    }
    if (cloud::publish(preferences_, std::move(next)))
        Q_EMIT preferencesChanged();
    return {};
}

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::keepUndecodableFile()
{
    // cloud-office.unreadable.json, then cloud-office.unreadable-2.json and so on: never over a
    // file kept before.
    for (int number = 1;; ++number) {
        const QString name = number == 1 ? QStringLiteral("cloud-office.unreadable.json")
                                         : QStringLiteral("cloud-office.unreadable-%1.json").arg(number);
        const std::expected<void, int> kept = platform::writeNewPrivateFile(QDir(root_).filePath(name), *undecodable_);
        if (kept) {
            qCInfo(lcCloudCenter) << "The unreadable team connection file was kept as" << name;
            return {};
        }
        if (kept.error() != EEXIST) {
            qCWarning(lcCloudCenter) << "The unreadable team connection file could not be kept aside:"
                                     << std::strerror(kept.error());
            return std::unexpected(CloudOfficeFailure::invalid(notSaved));
        }
    }
}

// ---- Furnishing ------------------------------------------------------------------------------------------

OfficeFurnishing CloudOfficeCenter::defaultFurnishing()
{
    OfficeFurnishing furnishing;
    furnishing.roomTemplate = OfficeRoomTemplate::conservatory;
    furnishing.walls = OfficeWallFinish::sage;
    furnishing.floor = OfficeFloorFinish::limestone;
    furnishing.desks = OfficeDeskFinish::oak;
    furnishing.decor = {{OfficeDecorItem::plants, 3},
                        {OfficeDecorItem::bookcases, 1},
                        {OfficeDecorItem::lounge, 1},
                        {OfficeDecorItem::coffeeBar, 1}};
    furnishing.density = OfficeSpaceDensity::spacious;
    return furnishing;
}

OfficeFurnishing CloudOfficeCenter::furnishing(const QString& officeID) const
{
    if (preferences_.furnishing) {
        if (const auto saved = preferences_.furnishing->constFind(officeID); saved != preferences_.furnishing->cend())
            return saved->normalized();
    }
    return defaultFurnishing();
}

std::expected<void, CloudOfficeFailure> CloudOfficeCenter::setFurnishing(const OfficeFurnishing& furnishing,
                                                                         const QString& officeID)
{
    if (officeID.trimmed().isEmpty())
        return std::unexpected(CloudOfficeFailure::invalid(chooseOfficeFirst));
    CloudOfficePreferences next = preferences_;
    QMap<QString, OfficeFurnishing> map = next.furnishing.value_or(QMap<QString, OfficeFurnishing>());
    map.insert(officeID, furnishing.normalized());
    next.furnishing = std::move(map);
    return persist(std::move(next));
}

// ---- CloudOffice ---------------------------------------------------------------------------------------

std::optional<QString> CloudOfficeCenter::teamMemberID() const
{
    if (!snapshot_)
        return std::nullopt;
    return snapshot_->member.id;
}

QList<CloudTeamMember> CloudOfficeCenter::approvedTeamRecipients(const QUuid& localOfficeID) const
{
    if (!preferences_.connected || !canWork())
        return {};
    const QStringList allowed = allowedTeamRecipients(localOfficeID);
    QList<CloudTeamMember> approved;
    // In the team's order; a teammate since revoked, turned viewer or become this member is left
    // out although the saved list still names them.
    for (const CloudTeamMember& member : snapshot_->members)
        if (cloudCenterCanReceive(member) && member.id != snapshot_->member.id && allowed.contains(member.id))
            approved.append(member);
    return approved;
}

QStringList CloudOfficeCenter::allowedTeamRecipients(const QUuid& localOfficeID) const
{
    if (!preferences_.allowedTeamRecipients)
        return {};
    return preferences_.allowedTeamRecipients->value(json::uuidText(localOfficeID));
}

// ---- Installation ------------------------------------------------------------------------------------------

namespace {

// The job text of a team mail handed to the store, once the job is written.
QCoro::Task<Expected<QString>> deliveredMail(QPointer<OfficeStore> store, const CloudOffice& centre, CloudTeamMail mail,
                                             QUuid officeID)
{
    if (!store)
        co_return std::unexpected(RunFailure::blocked(cloud::localOfficeUnavailable));
    const Expected<QUuid> job = co_await cloud::receiveTeamMail(*store, centre, mail, officeID);
    if (!job)
        co_return std::unexpected(job.error());
    co_return json::uuidText(*job);
}

} // namespace

void cloud::installCloudOfficeCenter(OfficeStore& store, std::function<void(OfficeStore&)> didRefresh,
                                     WorkflowResult workflowResult)
{
    store.setControllerFactory<CloudOffice>([didRefresh = std::move(didRefresh),
                                             workflowResult = std::move(workflowResult)](OfficeStore& owner,
                                                                                          const QString& root) {
        auto center = std::make_unique<CloudOfficeCenter>(root);
        const QPointer<OfficeStore> weak(&owner);
        // The hooks live in the centre, so the centre outlives every call of them.
        center->localMailDelivery = [weak, centre = center.get()](const CloudTeamMail& mail, const QUuid& officeID) {
            return deliveredMail(weak, *centre, mail, officeID);
        };
        center->localMailResult = [weak, workflowResult](const QString& jobID) -> std::optional<QString> {
            const QUuid job = QUuid::fromString(jobID);
            if (job.isNull() || !weak || !workflowResult)
                return std::nullopt;
            const std::optional<WhatsAppExternalResult> result = workflowResult(*weak, job);
            if (!result)
                return std::nullopt;
            return outcomeWord(result->outcome) + QStringLiteral("\n\n") + result->text;
        };
        if (didRefresh)
            center->didRefresh = [weak, didRefresh] {
                if (weak)
                    didRefresh(*weak);
            };
        configureTeamDelivery(owner, *center);
        return std::unique_ptr<CloudOffice>(std::move(center));
    });
    store.setControllerFactory<TeamHandoffWatch>(
        [](OfficeStore& owner, const QString&) { return std::make_unique<CloudHandoffWatch>(owner); });
}

} // namespace lnh
