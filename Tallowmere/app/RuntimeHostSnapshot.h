#pragma once

#include "model/Date.h"
#include "model/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <expected>

namespace lnh {

// The phases a resident host goes through; the launcher waits for anything but `starting`.
// `loadFailed` stays for the whole run of a host whose saved data could not be loaded (or taken
// over safely): it works on a fresh office that is never saved, whatever the interface shows.
namespace RuntimeHostPhase {
inline constexpr QLatin1StringView starting{"starting"};
inline constexpr QLatin1StringView ready{"ready"};
inline constexpr QLatin1StringView interfaceOpen{"interface open"};
inline constexpr QLatin1StringView background{"background"};
inline constexpr QLatin1StringView loadFailed{"load failed"};
} // namespace RuntimeHostPhase

// What the resident host says about itself: the reply of the control socket and the output of
// `--runtime-status`.
struct RuntimeHostSnapshot {
    qint32 processID = 0;
    QUuid instanceID;
    Date startedAt;
    QString phase;
    qint64 activeJobs = 0;
    qint64 pendingDecisions = 0;
    QString version;

    bool operator==(const RuntimeHostSnapshot&) const = default;

    // Compact JSON with the keys in field order (a reader must not rely on that order).
    QByteArray toJson() const;
    // All seven keys are required with their types; other keys are ignored.
    static std::expected<RuntimeHostSnapshot, json::DecodeError> fromJson(QByteArrayView bytes);
};
LNH_RECORD(RuntimeHostSnapshot, processID, instanceID, startedAt, phase, activeJobs, pendingDecisions, version)

} // namespace lnh
