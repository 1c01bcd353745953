#pragma once

// Every failure the app reports to the owner is a Failure: it carries, or can put together, one
// complete sentence for the owner. `failureText` turns whatever ended a piece of work into the
// sentence the owner reads, so that a failure reads the same wherever it is shown. A type that
// cannot derive from Failure (one of the standard library's or of another library) gets its
// wording from the layer that knows it, which registers a translator once.

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lnh {

class Failure {
public:
    virtual ~Failure() = default;

    // What the app shows wherever the failure is shown: a complete sentence for the owner.
    virtual QString localizedDescription() const = 0;

    // Failures compare by their own fields. The base has no comparison, so that two failures are
    // never equal through it alone.

protected:
    Failure() = default;
    Failure(const Failure&) = default;
    Failure(Failure&&) = default;
    Failure& operator=(const Failure&) = default;
    Failure& operator=(Failure&&) = default;
};

// What `failureText` says for an exception that is neither a Failure nor of a registered type: the
// caller's fallback, or the message the exception carries.
enum class OtherExceptions { fallback, message };

// The sentence the owner reads for `failure`: a Failure's own description; for a registered type,
// what its translator says (the fallback where it has no words for this one); for any other
// exception the fallback or, with `OtherExceptions::message`, its message; the fallback for
// something that is no exception. A cancellation is no Failure: a caller that words it does so
// before asking.
QString failureText(const std::exception_ptr& failure, const QString& fallback,
                    OtherExceptions others = OtherExceptions::fallback);

// The message a standard exception carries, for the log; none for anything else.
std::optional<QString> exceptionMessage(const std::exception_ptr& failure);

namespace detail {
// Whether `failure` is of the translator's type; if so, `text` is what it says (none: no words).
using FailureTranslator = std::function<bool(const std::exception_ptr& failure, std::optional<QString>& text)>;
void addFailureTranslator(FailureTranslator translator);
} // namespace detail

// Words failures of type `E`, which does not derive from Failure, for every caller of
// `failureText`; `translate` answers none where it has no words for one, and the caller's fallback
// serves. Registered once, at static initialisation or in the layer's installation code, from any
// thread; translators are asked in the order they were registered, so a type has one.
template <class E>
void registerFailureText(std::function<std::optional<QString>(const E&)> translate)
{
    detail::addFailureTranslator(
        [translate = std::move(translate)](const std::exception_ptr& failure, std::optional<QString>& text) {
            try {
                std::rethrow_exception(failure);
            } catch (const E& error) {
                text = translate(error);
                return true;
            } catch (...) {
                return false;
            }
        });
}

} // namespace lnh
