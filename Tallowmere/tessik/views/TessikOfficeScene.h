#pragma once

// What the floor of a Tessik office shows, derived from the office alone: one summary of its
// handoff work, one seated agent per persona and subagent of the stored workspace, and the colour
// of every status label. Stateless; the desks it makes are drawn and never stored.

#include "model/Date.h"
#include "model/Desk.h"
#include "model/Office.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh {

class TessikOfficeScene {
public:
    struct Snapshot {
        bool available = false;
        QString status;
        QString activity;
        std::optional<TessikTask> task;
        int reviewCount = 0;
        int runningCount = 0;
        int completedCount = 0;
        bool operator==(const Snapshot&) const = default;
    };

    struct Agent {
        Desk desk;
        QString remoteID;
        QString kind;
        QString modelSource;
        std::optional<QString> modelIssue;
        QString status;
        QString activity;
        QStringList sessions;
        bool operator==(const Agent&) const = default;
    };

    static Snapshot snapshot(const Office& office, const std::optional<QString>& issue);
    static QList<Agent> agents(const Office& office);
    static QList<Agent> agents(const Office& office, Date now);
    static QColor color(const QString& label);
};

} // namespace lnh
