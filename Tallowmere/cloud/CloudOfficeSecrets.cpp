#include "cloud/CloudOfficeSecrets.h"

#include "platform/Keychain.h"

#include <memory>
#include <optional>

namespace lnh::CloudOfficeSecrets {

Item query(const QString& account)
{
    return Item{service, account};
}

QCoro::Task<CloudSecretResult<QString>> read(QString account, bool allowInteraction)
{
    const Item item = query(account);
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // (No conditional expression around the two awaits: this compiler destroys its temporaries twice.)
    KeychainResult<std::optional<QString>> found;
    if (allowInteraction)
        found = co_await keychain->readAskingOwner(item.service, item.account);
    else
        found = co_await keychain->read(item.service, item.account);
    if (!found)
        co_return std::unexpected(CloudSecretFailure{CloudSecretFailure::Kind::unreadable, readFailed});
    if (!*found)
        co_return std::unexpected(CloudSecretFailure{CloudSecretFailure::Kind::missing, readFailed});
    const QString token = **found;
    co_return token;
}

QCoro::Task<CloudSecretResult<void>> save(QString token, QString account)
{
    const Item item = query(account);
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // The keychain adds or replaces in one step; whether a token was kept before only chooses the
    // sentence of a failure. Only a keychain that plainly holds none makes it a failed first save:
    // one that would not say is treated as holding one.
    const KeychainResult<std::optional<QString>> before = co_await keychain->read(item.service, item.account);
    const bool knownAbsent = before && !*before;
    const KeychainResult<void> saved = co_await keychain->save(item.service, item.account, std::move(token),
                                                               KeychainAccess::afterFirstUnlockThisDeviceOnly);
    if (saved)
        co_return CloudSecretResult<void>();
    if (knownAbsent)
        co_return std::unexpected(CloudSecretFailure{CloudSecretFailure::Kind::notSaved, saveFailed});
    co_return std::unexpected(CloudSecretFailure{CloudSecretFailure::Kind::notUpdated, updateFailed});
}

} // namespace lnh::CloudOfficeSecrets
