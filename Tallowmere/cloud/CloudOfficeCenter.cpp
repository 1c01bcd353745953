#include "cloud/CloudOfficeCenter.h"

#include "cloud/CloudOfficeSecrets.h"
#include "cloud/TeamDelivery.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <cstring>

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
    if (preferences_.connected)
        co_await refresh();
    // The next pass is counted from the end of this one, and only for the loop this pass belongs
    // to: a loop stopped (or stopped and started again) meanwhile has its own timer.
    if (self && loop_ && loopGeneration_ == loop)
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

bool CloudOfficeCenter::hasOutstandingTeamHandoffs(const QSet<QUuid>& jobIDs) const
{
    if (!preferences_.outgoingTeam)
        return false;
    for (const TeamOfficeDispatch& handoff : *preferences_.outgoingTeam)
        if (jobIDs.contains(handoff.localJobID) && (!handoff.isFinal() || !handoff.reportJobID))
            return true;
    return false;
}

QList<CloudTeamMember> CloudOfficeCenter::approvedTeamRecipients(const QUuid&) const
{
    // No teammate is approved for handoffs on this computer yet.
    return {};
}

QStringList CloudOfficeCenter::allowedTeamRecipients(const QUuid& localOfficeID) const
{
    if (!preferences_.allowedTeamRecipients)
        return {};
    return preferences_.allowedTeamRecipients->value(json::uuidText(localOfficeID));
}

Expected<TeamOfficeDispatch> CloudOfficeCenter::prepareTeamHandoff(const QUuid&, const QUuid&, const QString&,
                                                                   const QString&, const QString&)
{
    // Without an approved teammate there is no one to hand work to.
    return std::unexpected(RunFailure::blocked(handoffRefused));
}

QCoro::Task<void> CloudOfficeCenter::submitTeamHandoff(QString)
{
    co_return;
}

std::optional<TeamOfficeDispatch> CloudOfficeCenter::teamDispatch(const QString& id) const
{
    if (preferences_.outgoingTeam)
        for (const TeamOfficeDispatch& handoff : *preferences_.outgoingTeam)
            if (handoff.id == id)
                return handoff;
    return std::nullopt;
}

// ---- Installation ------------------------------------------------------------------------------------------

void cloud::installCloudOfficeCenter(OfficeStore& store, std::function<void(OfficeStore&)> didRefresh)
{
    store.setControllerFactory<CloudOffice>([didRefresh = std::move(didRefresh)](OfficeStore& owner, const QString& root) {
        auto center = std::make_unique<CloudOfficeCenter>(root);
        if (didRefresh)
            center->didRefresh = [store = QPointer<OfficeStore>(&owner), didRefresh] {
                if (store)
                    didRefresh(*store);
            };
        configureTeamDelivery(owner, *center);
        return std::unique_ptr<CloudOffice>(std::move(center));
    });
}

} // namespace lnh
