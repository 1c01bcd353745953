#pragma once

#include <QString>

#include <expected>

namespace lnh {

// The failure of a lifecycle operation (backups, restore, updates): one sentence for the owner,
// which is all that is shown of it. Errors of the file system, the network or a decoder reach the
// owner through it with their own text.
struct LifecycleFailure {
    QString message;

    static LifecycleFailure invalid(QString message) { return {std::move(message)}; }
    const QString& localizedDescription() const { return message; }
    bool operator==(const LifecycleFailure&) const = default;
};

template <class T>
using LifecycleResult = std::expected<T, LifecycleFailure>;

} // namespace lnh
