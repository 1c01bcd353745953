#pragma once

// One owner action of a cloud view that talks to the server: run it, and hand what went wrong back
// to the view in words the owner can read.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace lnh {

using CloudAction = std::function<QCoro::Task<void>()>;

// Runs `action`, then, while `view` still lives, calls `finished` with the owner's description of
// its failure, or nothing when it went well. Nothing is called once the view is gone.
QCoro::Task<void> runCloudAction(QPointer<QObject> view, CloudAction action,
                                 std::function<void(std::optional<QString>)> finished);

} // namespace lnh
