#pragma once

#include "platform/Keychain.h"

namespace lnh {

// The user's Secret Service (GNOME Keyring, KWallet, ...) on the session bus, through
// QtKeychain. Each operation is one QtKeychain job awaited without blocking: the event loop keeps
// running meanwhile, so a keyring that asks the user to unlock it does not freeze the window.
// Create and await it on the main thread. Secrets never fall back to a plain file. A read never
// asks the user to unlock the keyring: it fails as denied while the default collection is locked.
class SecretServiceKeychain final : public Keychain {
public:
    // Whether the Secret Service on the bus at `busAddress` says that the user's default
    // collection is locked; false for any other answer, and when no bus or service answers.
    static QCoro::Task<bool> defaultCollectionLocked(QString busAddress);

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override;
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override;
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override;
};

} // namespace lnh
