#pragma once

// Who acts on the portfolio, and the fields of a task workspace that the rest of the office reads.

#include "model/OfficeState.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace lnh {

// The fields of a task workspace that the office reads.
struct WorkspaceFacts {
    QUuid jobID;
    QUuid projectID;
    QString path;
    QString branch;
    QString state; // "active", "integrated" or "removed"

    static WorkspaceFacts from(const TaskWorkspace& workspace);
};

// Who performs a change of a project, a result or a knowledge record: an agent by its desk id,
// within the job it runs when one is given, or the owner through the interface. The store checks
// an agent's right to act against both ids.
struct PortfolioActor {
    struct Agent {
        QUuid deskID;
        std::optional<QUuid> jobID;
        bool operator==(const Agent&) const = default;
    };
    struct User {
        bool operator==(const User&) const = default;
    };

    std::variant<Agent, User> party = User{};

    static PortfolioActor agent(const QUuid& deskID, const std::optional<QUuid>& jobID = std::nullopt)
    {
        return PortfolioActor{Agent{deskID, jobID}};
    }
    static PortfolioActor user() { return PortfolioActor{User{}}; }

    // The acting agent; nothing for the owner.
    const Agent* asAgent() const { return std::get_if<Agent>(&party); }

    bool operator==(const PortfolioActor&) const = default;
};

} // namespace lnh
