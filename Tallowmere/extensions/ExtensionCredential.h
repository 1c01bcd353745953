#pragma once

// The secrets of extensions: one keychain item each, of the service
// "local.tallowmere.extensions.apple" and the account "extension:<entry id>:<secret name>". The
// database keeps only that account as the secret's reference, never the value.

#include "extensions/ExtensionRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace lnh {

struct ExtensionCredential {
    ExtensionCredential() = delete;

    static inline const QString service = QStringLiteral("local.tallowmere.extensions.apple");

    // The account under which the secret `name` of the entry `itemID` is kept.
    static QString account(const QString& itemID, const QString& name);

    // Saves `value` (1 to 262,144 bytes of UTF-8) as the secret `name` (1 to 128 characters, no ":",
    // line break or other control character) of the entry `itemID` (1 to 80 of A-Z, a-z, 0-9, "_", "-") in the
    // process keychain, replacing an earlier one; answers the account. Bad input fails `invalid`,
    // a keychain refusal `authentication` with the keychain's status number.
    static QCoro::Task<ExtensionExpected<QString>> save(QString value, QString name, QString itemID);

    // The secret stored under `reference` (an account that save() answered) in the process
    // keychain. A reference of another kind fails `invalid`; a missing secret or a keychain
    // refusal (a locked keyring, no keychain at all) fails `authentication`. No failure text
    // holds the secret.
    static QCoro::Task<ExtensionExpected<QString>> read(QString reference);
};

// How the runtime reads a stored secret: ExtensionCredential::read, or a stand-in in tests.
using ExtensionSecretReader = std::function<QCoro::Task<ExtensionExpected<QString>>(QString reference)>;

} // namespace lnh
