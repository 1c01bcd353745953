#pragma once

// The team session token, kept in the system keychain and nowhere else: never in
// cloud-office.json, a prompt or a tool call. One item per saved team connection, addressed by the
// connection's credential id, so that fresh connection preferences (a new credential id) no longer
// find an earlier connection's token.

#include <QCoro/QCoroTask>
#include <QString>

#include <expected>

namespace lnh {

// Why the team session token could not be read or kept. Every kind shows the owner one fixed
// sentence (`message`); the keychain's own explanation and status never reach them. A read tells
// a missing item apart from one the keychain would not hand over (locked, refused, no keychain),
// so that ending a connection whose token is already gone need not wait for an unlock.
struct CloudSecretFailure {
    enum class Kind {
        // Read: the keychain holds no token for this connection.
        missing,
        // Read: the keychain would not answer: locked, refused, unavailable or failing.
        unreadable,
        // Save: no token was kept for this connection, and adding one failed.
        notSaved,
        // Save: replacing the token (or finding out whether there was one) failed.
        notUpdated,
    };
    Kind kind = Kind::unreadable;
    QString message;

    const QString& description() const { return message; }
    bool operator==(const CloudSecretFailure&) const = default;
};

template<typename T>
using CloudSecretResult = std::expected<T, CloudSecretFailure>;

namespace CloudOfficeSecrets {

inline const QString service = QStringLiteral("Lanternhall Team connection");

inline const QString readFailed =
    QStringLiteral("The team session could not be read from the system keyring. Choose Allow keyring access in Team & "
                   "cloud settings.");
inline const QString saveFailed = QStringLiteral("The team session could not be saved in the system keyring.");
inline const QString updateFailed = QStringLiteral("The team session could not be updated in the system keyring.");

// Where one connection's token lies: the keychain keeps generic passwords only, so the service and
// the account name address the item. Callers that end a connection hand it to Keychain::remove
// and need not look at the result: a token left behind is unreachable under fresh preferences.
struct Item {
    QString service;
    QString account;
    bool operator==(const Item&) const = default;
};
Item query(const QString& account);

// The token saved under `account`. Without `allowInteraction` the keychain is never asked to show
// anything: a locked keychain fails at once. With it (only when the owner chose Authorize
// Keychain) the keychain may first ask the owner to unlock it. Every failure carries the same
// sentence; its kind says whether the item is missing or the keychain would not answer.
QCoro::Task<CloudSecretResult<QString>> read(QString account, bool allowInteraction);

// Keeps `token` under `account`, replacing a token saved there before and creating the item
// otherwise, readable after the first unlock on this computer only. A failed save leaves whatever
// was saved before.
QCoro::Task<CloudSecretResult<void>> save(QString token, QString account);

} // namespace CloudOfficeSecrets

} // namespace lnh
