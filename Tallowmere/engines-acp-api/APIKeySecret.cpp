#include "engines-acp-api/APIKeySecret.h"

#include "model/RunFailure.h"
#include "platform/Keychain.h"

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

bool hasID(const std::optional<QString>& id) { return id && !id->isEmpty(); }

} // namespace

QCoro::Task<void> APIKeySecret::save(QString key, QString id)
{
    // Held across the await, so that installing another keychain meanwhile cannot free this one.
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<void> saved =
        co_await keychain->save(service, id, key, KeychainAccess::afterFirstUnlockThisDeviceOnly);
    if (!saved)
        throw RunFailure::execution(u"Could not save the API key in the system keyring ("_s +
                                    QString::number(saved.error().status()) + u")."_s);
}

QCoro::Task<QString> APIKeySecret::read(std::optional<QString> id)
{
    if (!hasID(id))
        throw RunFailure::blocked(u"Reconnect this API account in Settings → Accounts & subscriptions."_s);
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    const KeychainResult<std::optional<QString>> key = co_await keychain->read(service, *id);
    if (!key || !*key)
        throw RunFailure::blocked(
            u"The API key is unavailable. Unlock this computer and reconnect the account in Settings."_s);
    co_return **key;
}

QCoro::Task<void> APIKeySecret::remove(std::optional<QString> id)
{
    if (!hasID(id))
        co_return;
    const std::shared_ptr<Keychain> keychain = Keychain::shared();
    // Whether it was there or not, the account no longer has it.
    (void)co_await keychain->remove(service, *id);
}

} // namespace lnh
