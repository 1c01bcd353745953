#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <memory>
#include <optional>

namespace lnh {

// When a saved secret may be read. The app only ever asks for one kind: readable once the user
// has unlocked their keychain after logging in, for the rest of that session, and never copied to
// another machine. Secret Service has no per-item setting for this; what it offers instead comes
// close: items live in the user's default collection (the login keyring, unlocked with the login
// and kept open until logout), in a file in the user's own data folder that no service syncs.
enum class KeychainAccess {
    afterFirstUnlockThisDeviceOnly,
};

struct KeychainError {
    enum class Kind {
        // The caller left out the service or the account name.
        invalidRequest,
        // No keychain answers (no Secret Service on the session bus).
        unavailable,
        // The keychain or the user refused access (for example a locked keyring whose prompt was
        // dismissed, or a locked keyring that a read does not ask to unlock).
        denied,
        // Anything else the keychain reported.
        failed,
    };
    Kind kind = Kind::failed;
    // One sentence for the owner; it never contains the secret.
    QString message;

    // The number a failed save shows the owner ("… (3)."), one per kind, so that a report tells
    // them apart. Fixed; never renumber: 1 invalidRequest (no service or account name),
    // 2 unavailable (no Secret Service on the session bus), 3 denied (the keyring stayed locked
    // or access was refused), 4 failed (anything else).
    int status() const;
};

template<typename T>
using KeychainResult = std::expected<T, KeychainError>;

// Generic passwords kept by the system keychain, one per service and account: API keys and
// connection secrets, which the app never writes into its own files. Every operation reports a
// failure as a value. Operations are awaited on the main thread; secrets are never logged.
class Keychain {
public:
    virtual ~Keychain() = default;

    // The keychain of this process: the user's Secret Service unless another was installed. Hold
    // the returned pointer across awaits, so that an installation meanwhile cannot pull the
    // keychain from under an operation. Main thread only.
    static std::shared_ptr<Keychain> shared();
    // Installs the keychain that shared() returns from now on, for example an in-memory one in
    // tests; null goes back to the Secret Service. Main thread only.
    static void setShared(std::shared_ptr<Keychain> keychain);

    // Adds the secret, or replaces the one already saved for this service and account.
    QCoro::Task<KeychainResult<void>> save(QString service, QString account, QString secret,
                                           KeychainAccess access = KeychainAccess::afterFirstUnlockThisDeviceOnly);
    // The saved secret, or no value when none is saved for this service and account. A read never
    // asks the user anything: a locked keychain fails as denied.
    QCoro::Task<KeychainResult<std::optional<QString>>> read(QString service, QString account);
    // Deletes the secret; deleting one that is not there succeeds, so callers need not read first.
    QCoro::Task<KeychainResult<void>> remove(QString service, QString account);

    // A read the owner has asked for and is at hand to answer: the keychain may first ask them to
    // unlock it (unlock()), and the read itself follows as read() does. An unlock that is refused
    // or dismissed fails as denied, without reading.
    QCoro::Task<KeychainResult<std::optional<QString>>> readAskingOwner(QString service, QString account);

protected:
    // Called with a non-empty service and account only.
    virtual QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                                       KeychainAccess access) = 0;
    virtual QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) = 0;
    virtual QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) = 0;
    // Lets the keychain ask the owner to unlock it; done when nothing stays locked that a read
    // needs. The user's Secret Service unlocks its default collection on the session bus; a
    // keychain that never locks (the in-memory one) has nothing to do.
    virtual QCoro::Task<KeychainResult<void>> unlock();
};

} // namespace lnh
