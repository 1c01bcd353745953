#pragma once

// The owner's sentence for a failure that ended a Tessik operation: the client's own failures, the
// sign-in's, a refused server address, a transport failure or a refusal of the store. Every Tessik
// operation that records a problem words it here, so that one failure reads the same wherever it
// happens.

#include <QString>

#include <exception>
#include <optional>

namespace lnh::tessik {

// None for a cancellation and for a failure of any other kind, which each caller words itself.
std::optional<QString> failureText(const std::exception_ptr& error);
// Whether the failure is a cancellation.
bool isCancellation(const std::exception_ptr& error);

} // namespace lnh::tessik
