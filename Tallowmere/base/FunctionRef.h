#pragma once

// A callable passed down to be called before the call returns: an edit of a record, a condition to
// wait for. It refers to the caller's callable and owns nothing, so it must not be kept past the
// call it was passed to; where a callable is kept (a callback, a fake's answer), std::function is.
//
// Why not std::function for these: it is a small class template of its own for every lambda that
// is turned into one (a manager, an invoker and their helpers, some ten functions). Sources and
// tests pass thousands of lambdas to the store's edits, and every unit compiled them again; this
// is two small functions for each.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace lnh {

namespace detail {
template <typename T>
inline constexpr bool isStdFunction = false;
template <typename S>
inline constexpr bool isStdFunction<std::function<S>> = true;
} // namespace detail

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    // Nothing to call: for an optional edit. Calling it is a fault; test it first.
    FunctionRef() noexcept = default;
    FunctionRef(std::nullptr_t) noexcept { }

    // Refers to `callable`, which must outlive every call through this reference. An empty
    // std::function or a null pointer to a function makes an empty reference, as passing it to a
    // std::function parameter did.
    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& callable) noexcept
    {
        using Target = std::remove_reference_t<F>;
        if constexpr (std::is_function_v<Target>) {
            object_.function = reinterpret_cast<void (*)()>(&callable);
            call_ = &callFunction<Target>;
        } else {
            if constexpr (std::is_pointer_v<Target> || detail::isStdFunction<std::remove_cv_t<Target>>) {
                if (!callable)
                    return;
            }
            object_.pointer = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
            call_ = &callObject<Target>;
        }
    }

    explicit operator bool() const noexcept { return call_ != nullptr; }

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    union Object {
        void* pointer;
        void (*function)();
    };

    // Static members rather than lambdas: a lambda turned into a pointer is three functions more
    // for every callable, where nothing is optimised.
    template <typename Target>
    static R callFunction(Object object, Args... args)
    {
        return static_cast<R>(reinterpret_cast<Target*>(object.function)(std::forward<Args>(args)...));
    }
    template <typename Target>
    static R callObject(Object object, Args... args)
    {
        return static_cast<R>((*static_cast<Target*>(object.pointer))(std::forward<Args>(args)...));
    }

    Object object_{.pointer = nullptr};
    R (*call_)(Object, Args...) = nullptr;
};

} // namespace lnh
