#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"

namespace lnh {

namespace {

// Without both names, one item could silently stand for many, or the keychain would pick one.
std::optional<KeychainError> checkNames(const QString& service, const QString& account)
{
    if (!service.trimmed().isEmpty() && !account.trimmed().isEmpty())
        return std::nullopt;
    return KeychainError{KeychainError::Kind::invalidRequest,
                         QStringLiteral("A keychain item needs both a service name and an account name.")};
}

std::shared_ptr<Keychain>& installed()
{
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

} // namespace

int KeychainError::status() const
{
    switch (kind) {
    case Kind::invalidRequest:
        return 1;
    case Kind::unavailable:
        return 2;
    case Kind::denied:
        return 3;
    case Kind::failed:
        return 4;
    }
    return 4;
}

std::shared_ptr<Keychain> Keychain::shared()
{
    std::shared_ptr<Keychain>& keychain = installed();
    if (!keychain)
        keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain)
{
    installed() = std::move(keychain);
}

QCoro::Task<KeychainResult<void>> Keychain::save(QString service, QString account, QString secret, KeychainAccess access)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await saveItem(std::move(service), std::move(account), std::move(secret), access);
}

QCoro::Task<KeychainResult<std::optional<QString>>> Keychain::read(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await readItem(std::move(service), std::move(account));
}

QCoro::Task<KeychainResult<std::optional<QString>>> Keychain::readAskingOwner(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    const KeychainResult<void> unlocked = co_await unlock();
    if (!unlocked)
        co_return std::unexpected(unlocked.error());
    KeychainResult<std::optional<QString>> read = co_await readItem(std::move(service), std::move(account));
    co_return read;
}

QCoro::Task<KeychainResult<void>> Keychain::unlock()
{
    co_return {};
}

QCoro::Task<KeychainResult<void>> Keychain::remove(QString service, QString account)
{
    if (const auto error = checkNames(service, account))
        co_return std::unexpected(*error);
    co_return co_await removeItem(std::move(service), std::move(account));
}

} // namespace lnh
