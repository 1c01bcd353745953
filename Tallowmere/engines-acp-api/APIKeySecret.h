#pragma once

// The API keys of API-key accounts, one keychain item each: the service
// "local.tallowmere.model-api.apple" and the account's credential id as the item's account. The
// key is the item's secret and nothing else; it is never written anywhere else.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lnh {

struct APIKeySecret {
    APIKeySecret() = delete;

    static inline const QString service = QStringLiteral("local.tallowmere.model-api.apple");

    // Saves `key` under the credential id `id` in the process keychain. The office store passes
    // a fresh id for every key it keeps. Throws RunFailure (execution) "Could not save the API
    // key in the system keyring (N)." when the keychain refuses; N stands for the kind of refusal
    // (KeychainError::status).
    static QCoro::Task<void> save(QString key, QString id);
    // The key saved under `id`. Throws RunFailure (blocked): the reconnect message without an id
    // (absent or empty), the unavailable-key message when no key can be read.
    static QCoro::Task<QString> read(std::optional<QString> id);
    // Deletes the key saved under `id`; without an id, nothing. Never fails: a key that cannot be
    // deleted now is no reason to keep an account the owner removed.
    static QCoro::Task<void> remove(std::optional<QString> id);
};

} // namespace lnh
