#pragma once

#include "base/FunctionRef.h"

#include <QList>
#include <QObject>

#include <initializer_list>
#include <utility>

namespace lnh {

// A piece of live state that views observe, kept by `Owner`, a QObject whose `changed` signal
// names the value with `P`: read it by calling it (`status.login()`), change it with `set` or
// `edit`. A change to an equal value tells nobody, unless the value tells on every write.
template <class Owner, class T, auto P, bool alwaysTell = false>
class ObservedValue {
public:
    explicit ObservedValue(Owner* owner) : owner_(owner) {}
    ObservedValue(const ObservedValue&) = delete;
    ObservedValue& operator=(const ObservedValue&) = delete;

    const T& operator()() const { return value_; }
    void set(T value)
    {
        if constexpr (!alwaysTell) {
            if (value_ == value)
                return;
        }
        value_ = std::move(value);
        Q_EMIT owner_->changed(P);
    }
    void edit(FunctionRef<void(T&)> change)
    {
        T value = value_;
        change(value);
        set(std::move(value));
    }
    // Sets the value without telling anyone, for the owner's own start before anyone observes.
    void initialize(T value) { value_ = std::move(value); }

private:
    Owner* owner_;
    T value_{};
};

// Calls `react` whenever `owner` tells of one of `properties`, for as long as `context` lives.
template <class Owner, class F>
QMetaObject::Connection whenChanged(const Owner& owner, const QObject* context,
                                    std::initializer_list<typename Owner::Property> properties, F react)
{
    using Property = typename Owner::Property;
    return QObject::connect(&owner, &Owner::changed, context,
                            [wanted = QList<Property>(properties), react = std::move(react)](Property property) {
                                if (wanted.contains(property))
                                    react();
                            });
}

} // namespace lnh
