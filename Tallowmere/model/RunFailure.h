#pragma once

#include "base/Failure.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <expected>

namespace lnh {

// A failure whose message is a complete sentence for the owner. A run that ends with `blocked`
// waits for the owner to act (sign in, wait for a limit, fix a setting); `execution` ends it failed.
class RunFailure : public std::exception, public Failure {
public:
    enum class Kind { blocked, execution };

    RunFailure(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
    static RunFailure blocked(QString message) { return {Kind::blocked, std::move(message)}; }
    static RunFailure execution(QString message) { return {Kind::execution, std::move(message)}; }

    // Sorts a provider tool's error text into a sign-in or usage-limit block, or a failure.
    static RunFailure providerMessage(const QString& text, const QString& provider);

    Kind kind() const { return kind_; }
    bool isBlocked() const { return kind_ == Kind::blocked; }
    const QString& message() const { return message_; }
    // The carried sentence.
    QString localizedDescription() const override { return message_; }
    const char* what() const noexcept override;

    bool operator==(const RunFailure& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    Kind kind_;
    QString message_;
    mutable QByteArray what_;
};

template <class T>
using Expected = std::expected<T, RunFailure>;

} // namespace lnh
