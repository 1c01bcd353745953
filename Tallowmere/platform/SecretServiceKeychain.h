#pragma once

#include "platform/Keychain.h"

namespace lnh {

// The user's Secret Service (GNOME Keyring, KWallet, ...) on the session bus, through
// QtKeychain. Each operation is one QtKeychain job awaited without blocking: the event loop keeps
// running meanwhile, so a keyring that asks the user to unlock it does not freeze the window.
// Create and await it on the main thread. Secrets never fall back to a plain file. A read never
// asks the user to unlock the keyring: it fails as denied while the default collection is locked,
// and while every item that matches lies in a locked collection, whichever collection that is.
class SecretServiceKeychain final : public Keychain {
public:
    // Whether the Secret Service on the bus at `busAddress` says that the user's default
    // collection is locked; false for any other answer, and when no bus or service answers.
    static QCoro::Task<bool> defaultCollectionLocked(QString busAddress);
    // Whether the items saved for this service and account that the Secret Service on the bus at
    // `busAddress` finds are all locked, at least one of them; false for any other answer, and
    // when no bus or service answers. Searching unlocks nothing and never prompts.
    static QCoro::Task<bool> onlyLockedItemsMatch(QString busAddress, QString service, QString account);
    // Asks the Secret Service on the bus at `busAddress` to unlock the user's default collection.
    // An unlocked collection answers at once; a locked one hands back a prompt, which asks the
    // owner and is waited for however long they take. A dismissed prompt fails as denied; no
    // Secret Service on the bus (or none staying there until the prompt ends) as unavailable.
    static QCoro::Task<KeychainResult<void>> unlockDefaultCollection(QString busAddress);

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override;
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override;
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override;
    // Unlocks the default collection on the session bus.
    QCoro::Task<KeychainResult<void>> unlock() override;
};

} // namespace lnh
