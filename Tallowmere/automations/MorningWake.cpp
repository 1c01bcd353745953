#include "automations/MorningWake.h"

#include "automations/WakeHelperClient.h"
#include "model/Date.h"
#include "platform/BootTimer.h"
#include "platform/PrivateFile.h"
#include "platform/WakeHelperRPC.h"
#include "store/OfficeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <QCoro/QCoroSignal>

#include <cstring>

namespace lnh {

namespace {

using Kind = WakeFailure::Kind;

QString fileError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QByteArray MorningWakeRecord::encoded() const
{
    QJsonObject object;
    if (ownedPlan)
        object.insert(QStringLiteral("ownedPlan"), ownedPlan->toJson());
    if (pendingPlan)
        object.insert(QStringLiteral("pendingPlan"), pendingPlan->toJson());
    object.insert(QStringLiteral("pendingDisable"), pendingDisable);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<MorningWakeRecord> MorningWakeRecord::decode(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    MorningWakeRecord record;
    const QJsonValue disable = object.value(QStringLiteral("pendingDisable"));
    if (!disable.isBool())
        return std::nullopt;
    record.pendingDisable = disable.toBool();
    for (const auto& [key, plan] : {std::pair {QStringLiteral("ownedPlan"), &record.ownedPlan}, std::pair {QStringLiteral("pendingPlan"), &record.pendingPlan}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        *plan = WakePlan::fromJson(value);
        if (!*plan)
            return std::nullopt;
    }
    return record;
}

QCoro::Task<std::expected<WakeSnapshot, WakeFailure>> MorningWakeServices::readSchedule(QString program)
{
    if (program.isEmpty())
        co_return std::unexpected(WakeFailure(Kind::unreadable));
    auto result = std::make_shared<std::expected<WakeSnapshot, WakeFailure>>(std::unexpected(WakeFailure(Kind::unreadable)));
    // The command runs on a thread of its own, so a slow system never stalls the window.
    std::unique_ptr<QThread> thread(QThread::create([program, result] {
        QProcess process;
        process.start(program, {QStringLiteral("-g"), QStringLiteral("sched")});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return;
        *result = WakeSnapshot::fromPmsetOutput(QString::fromUtf8(process.readAllStandardOutput()));
    }));
    QThread* running = thread.get();
    running->start();
    if (!running->isFinished())
        co_await qCoro(running, &QThread::finished);
    running->wait();
    auto outcome = *result;
    co_return outcome;
}

MorningWakeServices MorningWakeServices::live()
{
    MorningWakeServices services;
    services.read = [] { return readSchedule(platform::powerScheduleProgram()); };
    services.change = [](WakeChangeRequest request) { return WakeHelperClient::shared().apply(std::move(request)); };
    services.now = [] { return Date::now().toDateTime(); };
    return services;
}

MorningWakeController::MorningWakeController(QString file, std::optional<MorningWakeServices> services, QObject* parent)
    : QObject(parent), m_file(std::move(file)), m_services(services ? std::move(*services) : MorningWakeServices::live())
{
    if (!m_services.now)
        m_services.now = [] { return Date::now().toDateTime(); };
    QFile stored(m_file);
    if (stored.open(QIODevice::ReadOnly)) {
        if (const auto record = MorningWakeRecord::decode(stored.readAll()))
            m_record = *record;
    }
}

MorningWakeController::~MorningWakeController()
{
    // The owner of the hold may be going away with this controller (the store ends its
    // controllers last): the hold ends with the system's own handle, so it is not called back.
    m_services.keepAwake = nullptr;
    stop();
}

bool MorningWakeController::hasConflict() const
{
    return m_snapshot && !m_snapshot->isEmpty() && (!m_record.ownedPlan || !m_snapshot->matches(*m_record.ownedPlan));
}

QString MorningWakeController::status() const
{
    if (m_busy)
        return QStringLiteral("Checking the computer’s wake schedule…");
    if (!m_snapshot)
        return QStringLiteral("Status not checked");
    if (m_record.ownedPlan && m_snapshot->matches(*m_record.ownedPlan))
        return QStringLiteral("Scheduled with the system");
    if (hasConflict())
        return QStringLiteral("Another system schedule is present");
    return QStringLiteral("No morning wake scheduled");
}

std::expected<void, QString> MorningWakeController::persist(const MorningWakeRecord& record)
{
    const QString folder = QFileInfo(m_file).path();
    if (!QFileInfo(folder).isDir()) {
        if (const auto made = platform::makePrivateFolder(folder); !made)
            return std::unexpected(fileError(made.error()));
    }
    // Like the office document beside it, the file is readable by this user only.
    const auto temporary = platform::writeTemporaryFile(m_file + QStringLiteral("."), QStringLiteral(".tmp"), record.encoded(), mode_t(0600));
    if (!temporary)
        return std::unexpected(fileError(temporary.error()));
    if (const auto replaced = platform::replaceWith(*temporary, m_file); !replaced)
        return std::unexpected(fileError(replaced.error()));
    if (m_record != record) {
        m_record = record;
        Q_EMIT changed();
    }
    return {};
}

QCoro::Task<std::expected<void, WakeFailure>> MorningWakeController::readAndRecover()
{
    QPointer<MorningWakeController> self(this);
    const auto read = m_services.read;
    const auto snapshot = co_await read();
    if (!self)
        co_return std::unexpected(WakeFailure(Kind::cancelled));
    if (!snapshot)
        co_return std::unexpected(snapshot.error());
    setSnapshot(*snapshot);
    setCheckedAt(m_services.now());
    if (m_record.pendingPlan && snapshot->matches(*m_record.pendingPlan)) {
        // The change reached the system before its outcome was learnt.
        if (const auto saved = persist({m_record.pendingPlan, std::nullopt, false}); !saved)
            co_return std::unexpected(WakeFailure::command(saved.error()));
    } else if (m_record.pendingDisable && snapshot->isEmpty()) {
        if (const auto saved = persist({}); !saved)
            co_return std::unexpected(WakeFailure::command(saved.error()));
    }
    co_return {};
}

QCoro::Task<> MorningWakeController::refresh()
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<MorningWakeController> self(this);
    const auto outcome = co_await readAndRecover();
    if (!self)
        co_return;
    if (outcome) {
        setIssue(std::nullopt);
    } else {
        setSnapshot(std::nullopt);
        setIssue(outcome.error().errorDescription());
    }
    setBusy(false);
}

QCoro::Task<> MorningWakeController::apply(std::optional<WakePlan> plan)
{
    if (m_busy)
        co_return;
    setBusy(true);
    setIssue(std::nullopt);
    setNotice(std::nullopt);
    QPointer<MorningWakeController> self(this);
    const MorningWakeRecord starting = m_record;
    const auto fail = [this](const QString& description) {
        setIssue(description);
        setBusy(false);
    };

    if (plan && (plan->hour < 0 || plan->hour > 23 || plan->minute < 0 || plan->minute > 59)) {
        fail(WakeFailure(Kind::invalidTime).errorDescription());
        co_return;
    }
    const auto read = m_services.read;
    const auto first = co_await read();
    if (!self)
        co_return;
    if (!first) {
        fail(first.error().errorDescription());
        co_return;
    }
    setSnapshot(*first);
    const bool ownedMatches = m_record.ownedPlan && first->matches(*m_record.ownedPlan);
    if (!first->isEmpty() && !ownedMatches) {
        // Someone else's repeating wake: nothing is written and nothing is sent.
        fail(WakeFailure(Kind::conflict).errorDescription());
        co_return;
    }
    if (!plan && first->isEmpty()) {
        if (const auto saved = persist({}); !saved) {
            fail(saved.error());
            co_return;
        }
        stop();
        setNotice(QStringLiteral("No morning wake is scheduled."));
        setBusy(false);
        co_return;
    }
    if (plan && ownedMatches && first->matches(*plan)) {
        setNotice(QStringLiteral("This wake schedule is already active."));
        setBusy(false);
        co_return;
    }
    // The request is written down before it is sent, so an outcome lost on the way is recovered
    // by the next read.
    if (const auto saved = persist({m_record.ownedPlan, plan, !plan}); !saved) {
        fail(saved.error());
        co_return;
    }
    WakeChangeRequest request;
    request.expectedPlan = ownedMatches ? m_record.ownedPlan : std::nullopt;
    request.desiredPlan = plan;
    const auto change = m_services.change;
    const auto changed = co_await change(request);
    if (!self)
        co_return;
    const auto second = co_await read();
    if (!self)
        co_return;
    const auto done = [&](const WakeSnapshot& snapshot) { return plan ? snapshot.matches(*plan) : snapshot.isEmpty(); };
    if (changed) {
        if (!second) {
            fail(second.error().errorDescription());
            co_return;
        }
        setSnapshot(*second);
        setCheckedAt(m_services.now());
        if (!done(*second)) {
            fail(WakeFailure(Kind::verification).errorDescription());
            co_return;
        }
        if (const auto saved = persist({plan, std::nullopt, false}); !saved) {
            fail(saved.error());
            co_return;
        }
        stop();
        setNotice(plan ? QStringLiteral("Wake schedule verified with the system. Keep Lanternhall open in the background.")
                       : QStringLiteral("Morning wake removed. Other one-time power events were kept."));
        setBusy(false);
        co_return;
    }
    if (second) {
        setSnapshot(*second);
        // What the system shows decides; a failed write here changes nothing of the outcome.
        (void)persist(done(*second) ? MorningWakeRecord {plan, std::nullopt, false} : starting);
    } else {
        setSnapshot(std::nullopt);
    }
    fail(changed.error().errorDescription());
}

void MorningWakeController::handleSystemWake(const QDateTime& now)
{
    stop();
    // Started at once; it runs up to its first wait before this returns.
    [](QPointer<MorningWakeController> self, QDateTime wake, QUuid epoch) -> QCoro::Task<> {
        if (self)
            co_await self->evaluateWake(wake, epoch);
    }(QPointer<MorningWakeController>(this), now, m_wakeEpoch);
}

QCoro::Task<> MorningWakeController::evaluateWake(QDateTime now, QUuid epoch)
{
    QPointer<MorningWakeController> self(this);
    co_await refresh();
    if (!self || m_wakeEpoch != epoch)
        co_return;
    if (!m_record.ownedPlan || !m_snapshot || !m_snapshot->matches(*m_record.ownedPlan))
        co_return;
    const std::optional<QDateTime> end = m_record.ownedPlan->holdUntil(now, m_services.zone);
    if (!end)
        co_return;
    setHoldingUntil(*end);
    if (!m_holding && m_services.keepAwake)
        m_services.keepAwake(true);
    m_holding = true;
    // Counted on the clock that keeps running while the computer sleeps, from the wall-clock
    // moment of the wake.
    const qint64 left = std::max<qint64>(0, m_services.now().msecsTo(*end));
    m_holdTimer = std::make_unique<BootTimer>([this] { stop(); });
    m_holdTimer->start(std::chrono::milliseconds(left));
}

void MorningWakeController::stop()
{
    m_wakeEpoch = QUuid::createUuid();
    if (m_holdTimer) {
        m_holdTimer->stop();
        // The timer may be the caller: it goes once its callback has returned.
        BootTimer* timer = m_holdTimer.release();
        QMetaObject::invokeMethod(this, [timer] { delete timer; }, Qt::QueuedConnection);
    }
    setHoldingUntil(std::nullopt);
    if (m_holding) {
        m_holding = false;
        if (m_services.keepAwake)
            m_services.keepAwake(false);
    }
}

void morningwake::install(OfficeStore& store)
{
    store.setControllerFactory<MorningWakeController>([](OfficeStore& owner, const QString& root) {
        MorningWakeServices services = MorningWakeServices::live();
        services.keepAwake = [&owner](bool wanted) { owner.setMorningWakeHold(wanted); };
        return std::make_unique<MorningWakeController>(QDir(root).filePath(MorningWakeController::fileName), std::move(services));
    });
}

void MorningWakeController::setSnapshot(std::optional<WakeSnapshot> value)
{
    if (m_snapshot == value)
        return;
    m_snapshot = std::move(value);
    Q_EMIT changed();
}

void MorningWakeController::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT changed();
}

void MorningWakeController::setIssue(std::optional<QString> value)
{
    if (m_issue == value)
        return;
    m_issue = std::move(value);
    Q_EMIT changed();
}

void MorningWakeController::setNotice(std::optional<QString> value)
{
    if (m_notice == value)
        return;
    m_notice = std::move(value);
    Q_EMIT changed();
}

void MorningWakeController::setCheckedAt(std::optional<QDateTime> value)
{
    if (m_checkedAt == value)
        return;
    m_checkedAt = std::move(value);
    Q_EMIT changed();
}

void MorningWakeController::setHoldingUntil(std::optional<QDateTime> value)
{
    if (m_holdingUntil == value)
        return;
    m_holdingUntil = std::move(value);
    Q_EMIT changed();
}

} // namespace lnh
