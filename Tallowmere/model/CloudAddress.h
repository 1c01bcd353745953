#pragma once

// The address rule of a team server and the failure of a cloud office operation. The owner types a
// Tessik server's address under the same rule, so the rule and its failure sit below both the cloud
// office and Tessik.

#include "base/Failure.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <utility>

namespace lnh {

// The failure of a cloud office operation; its text is a complete sentence for the owner.
class CloudOfficeFailure : public std::exception, public Failure {
public:
    static CloudOfficeFailure invalid(QString sentence) { return CloudOfficeFailure(std::move(sentence)); }

    const QString& message() const { return message_; }
    // The carried sentence.
    QString localizedDescription() const override { return message_; }
    const char* what() const noexcept override;

    bool operator==(const CloudOfficeFailure& other) const { return message_ == other.message_; }

private:
    explicit CloudOfficeFailure(QString message) : message_(std::move(message)) {}

    QString message_;
    mutable QByteArray what_;
};

namespace cloud {

// What a refused address says.
inline constexpr char16_t invalidAddressText[] =
    u"Use your server\u2019s HTTPS address without a path or credentials. Localhost HTTP is only for a local test.";

// Checks a server address the owner typed: HTTPS without a path, user, password, query or
// fragment (a port and a single trailing "/" are fine), or HTTP to this computer's loopback
// for a local test. Answers the parsed URL of the trimmed text. Throws CloudOfficeFailure.
QUrl endpoint(const QString& text);

} // namespace cloud

} // namespace lnh
