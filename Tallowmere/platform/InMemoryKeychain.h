#pragma once

#include "platform/Keychain.h"

#include <QHash>

#include <utility>

namespace lnh {

// A keychain that lives only as long as the object, for tests of code that keeps secrets. It can
// be told to fail, so that callers' handling of an unavailable or refusing keychain can be tested.
class InMemoryKeychain final : public Keychain {
public:
    // While set, every operation returns this error and changes nothing.
    void setFailure(std::optional<KeychainError> failure) { failure_ = std::move(failure); }
    // The access the secret was last saved with, or no value when none is saved.
    std::optional<KeychainAccess> accessOf(const QString& service, const QString& account) const;
    // How many secrets are saved, to check that callers clean up after themselves.
    qsizetype size() const { return items_.size(); }

protected:
    QCoro::Task<KeychainResult<void>> saveItem(QString service, QString account, QString secret,
                                               KeychainAccess access) override;
    QCoro::Task<KeychainResult<std::optional<QString>>> readItem(QString service, QString account) override;
    QCoro::Task<KeychainResult<void>> removeItem(QString service, QString account) override;

private:
    struct Item {
        QString secret;
        KeychainAccess access;
    };
    // A pair rather than one joined string: ("ab", "c") and ("a", "bc") must stay two items.
    QHash<std::pair<QString, QString>, Item> items_;
    std::optional<KeychainError> failure_;
};

} // namespace lnh
