#pragma once

// The morning wake: one daily repeating system wake that the application installs through the
// privileged wake helper, so that the computer is awake when morning work falls due, and a short
// hold against idle sleep right after such a wake. The controller remembers which schedule it
// installed itself (in `morning-wake.json` beside the office document), recovers from a change
// that was interrupted half-way, and never takes a wake that someone else installed for its own.

#include "WakeWire.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lnh {

class BootTimer;

struct MorningWakeRecord {
    std::optional<WakePlan> ownedPlan;   // installed by this application and confirmed
    std::optional<WakePlan> pendingPlan; // requested from the helper, not yet confirmed
    bool pendingDisable = false;         // removal requested, not yet confirmed

    QByteArray encoded() const;
    // Both plans are optional, `pendingDisable` is required.
    static std::optional<MorningWakeRecord> decode(const QByteArray& bytes);

    friend bool operator==(const MorningWakeRecord&, const MorningWakeRecord&) = default;
};

struct MorningWakeServices {
    std::function<QCoro::Task<std::expected<WakeSnapshot, WakeFailure>>()> read;
    std::function<QCoro::Task<std::expected<void, WakeFailure>>(WakeChangeRequest)> change;
    // Holds off idle sleep while true.
    std::function<void(bool)> keepAwake;
    std::function<QDateTime()> now;
    QTimeZone zone = QTimeZone::systemTimeZone();

    // Reads with the installation's power-schedule command off the main thread and changes through
    // the shared wake helper client; `keepAwake` is left for the store to connect.
    static MorningWakeServices live();
    // Reads the schedule with `program` on a thread of its own.
    static QCoro::Task<std::expected<WakeSnapshot, WakeFailure>> readSchedule(QString program);
};

class MorningWakeController : public QObject {
    Q_OBJECT

public:
    static inline const QString fileName = QStringLiteral("morning-wake.json");

    explicit MorningWakeController(QString file, std::optional<MorningWakeServices> services = std::nullopt, QObject* parent = nullptr);
    ~MorningWakeController() override;

    QCoro::Task<> refresh();
    // Installs or changes the daily wake, or removes the owned one without a plan. Outcomes land
    // in `issue`, `notice`, `snapshot` and `record`.
    QCoro::Task<> apply(std::optional<WakePlan> plan);
    void handleSystemWake(const QDateTime& now);
    void stop();

    const MorningWakeRecord& record() const { return m_record; }
    const std::optional<WakeSnapshot>& snapshot() const { return m_snapshot; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& issue() const { return m_issue; }
    const std::optional<QString>& notice() const { return m_notice; }
    const std::optional<QDateTime>& checkedAt() const { return m_checkedAt; }
    const std::optional<QDateTime>& holdingUntil() const { return m_holdingUntil; }

    bool hasConflict() const;
    QString status() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::expected<void, WakeFailure>> readAndRecover();
    std::expected<void, QString> persist(const MorningWakeRecord& record);
    QCoro::Task<> evaluateWake(QDateTime now, QUuid epoch);

    void setSnapshot(std::optional<WakeSnapshot> value);
    void setBusy(bool value);
    void setIssue(std::optional<QString> value);
    void setNotice(std::optional<QString> value);
    void setCheckedAt(std::optional<QDateTime> value);
    void setHoldingUntil(std::optional<QDateTime> value);

    QString m_file;
    MorningWakeServices m_services;
    MorningWakeRecord m_record;
    std::optional<WakeSnapshot> m_snapshot;
    bool m_busy = false;
    std::optional<QString> m_issue;
    std::optional<QString> m_notice;
    std::optional<QDateTime> m_checkedAt;
    std::optional<QDateTime> m_holdingUntil;

    bool m_holding = false;
    std::unique_ptr<BootTimer> m_holdTimer;
    QUuid m_wakeEpoch = QUuid::createUuid();
};

// The controller as the office store owns it.
using MorningWake = MorningWakeController;

class OfficeStore;

namespace morningwake {
// Lets the store make its one controller on first use, on `morning-wake.json` beside the state
// file, with the live services and the store's hold against idle sleep.
void install(OfficeStore& store);
} // namespace morningwake

} // namespace lnh
