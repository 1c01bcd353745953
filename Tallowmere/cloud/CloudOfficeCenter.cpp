#include "cloud/CloudOfficeCenter.h"

#include "cloud/CloudOfficeSecrets.h"
#include "cloud/TeamDelivery.h"
#include "cloud/TeamMail.h"
#include "model/JsonStream.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"
#include "store/TeamHandoffWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace lnh {

Q_LOGGING_CATEGORY(lcCloudCenter, "lanternhall.cloud")

namespace {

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

// ---- The parts' reports ---------------------------------------------------------------------------

void CloudOfficeCenter::reportIssue(std::optional<QString> issue)
{
    setIssue(std::move(issue));
}

void CloudOfficeCenter::reportBusy(bool busy)
{
    setBusy(busy);
}

void CloudOfficeCenter::reportSignedIn(CloudTeamSnapshot snapshot)
{
    beginConnectionPeriod();
    const QString team = snapshot.teamName;
    setSnapshot(std::move(snapshot));
    setStatus(QStringLiteral("Connected to ") + team);
    if (didRefresh)
        didRefresh();
}

void CloudOfficeCenter::reportSignedOut()
{
    beginConnectionPeriod();
    setSnapshot(std::nullopt);
    setIssue(std::nullopt);
    setStatus(notConnectedStatus);
}

bool CloudOfficeCenter::canAdminister() const
{
    return snapshot_ && !snapshot_->member.isRevoked()
        && (snapshot_->member.role == QLatin1StringView("owner")
            || snapshot_->member.role == QLatin1StringView("admin"));
}

bool CloudOfficeCenter::canWork() const
{
    return snapshot_ && CloudGrants::mayGiveWork(snapshot_->member);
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
            co_await mailbox_.processMail();
            if (!self)
                co_return;
            co_await handoffs_.reconcileTeamHandoffs();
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
        readFailed(epoch, describe(failure));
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

// ---- CloudOffice ---------------------------------------------------------------------------------------

bool CloudOfficeCenter::hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const
{
    return handoffs_.hasOutstandingTeamHandoffs(jobIDs);
}

Expected<TeamOfficeDispatch> CloudOfficeCenter::prepareTeamHandoff(const QUuid& localOfficeID, const QUuid& jobID,
                                                                   const QString& reference, const QString& recipientID,
                                                                   const QString& prompt)
{
    return handoffs_.prepareTeamHandoff(localOfficeID, jobID, reference, recipientID, prompt);
}

QCoro::Task<void> CloudOfficeCenter::submitTeamHandoff(QString id)
{
    return handoffs_.submitTeamHandoff(std::move(id));
}

std::optional<TeamOfficeDispatch> CloudOfficeCenter::teamDispatch(const QString& id) const
{
    return handoffs_.teamDispatch(id);
}

std::optional<QString> CloudOfficeCenter::teamMemberID() const
{
    if (!snapshot_)
        return std::nullopt;
    return snapshot_->member.id;
}

QList<CloudTeamMember> CloudOfficeCenter::approvedTeamRecipients(const QUuid& localOfficeID) const
{
    return grants_.approvedTeamRecipients(localOfficeID);
}

QStringList CloudOfficeCenter::allowedTeamRecipients(const QUuid& localOfficeID) const
{
    return grants_.allowedTeamRecipients(localOfficeID);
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
        center->mailbox().localMailDelivery = [weak, centre = center.get()](const CloudTeamMail& mail,
                                                                           const QUuid& officeID) {
            return deliveredMail(weak, *centre, mail, officeID);
        };
        center->mailbox().localMailResult = [weak, workflowResult](const QString& jobID) -> std::optional<QString> {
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
