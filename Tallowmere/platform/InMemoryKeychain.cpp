#include "platform/InMemoryKeychain.h"

namespace lnh {

std::optional<KeychainAccess> InMemoryKeychain::accessOf(const QString& service, const QString& account) const
{
    const auto found = items_.constFind({service, account});
    if (found == items_.constEnd())
        return std::nullopt;
    return found->access;
}

QCoro::Task<KeychainResult<void>> InMemoryKeychain::saveItem(QString service, QString account, QString secret,
                                                             KeychainAccess access)
{
    if (failure_)
        co_return std::unexpected(*failure_);
    items_.insert({std::move(service), std::move(account)}, Item{std::move(secret), access});
    co_return {};
}

QCoro::Task<KeychainResult<std::optional<QString>>> InMemoryKeychain::readItem(QString service, QString account)
{
    if (failure_)
        co_return std::unexpected(*failure_);
    const auto found = items_.constFind({service, account});
    if (found == items_.constEnd())
        co_return std::optional<QString>();
    co_return std::optional<QString>(found->secret);
}

QCoro::Task<KeychainResult<void>> InMemoryKeychain::removeItem(QString service, QString account)
{
    if (failure_)
        co_return std::unexpected(*failure_);
    items_.remove({service, account});
    co_return {};
}

} // namespace lnh
