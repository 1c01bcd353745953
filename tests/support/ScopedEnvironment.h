#pragma once

// Setting an environment variable of this test process for a while; child processes inherit it.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace lnh::test {

// Sets `name` to `value` (or removes it, with no value) for as long as it lives, then puts the old
// value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(QByteArray name, const std::optional<QByteArray>& value)
        : name_(std::move(name)), old_(qEnvironmentVariableIsSet(name_.constData())
                                           ? std::optional<QByteArray>(qgetenv(name_.constData()))
                                           : std::nullopt)
    {
        if (value)
            qputenv(name_.constData(), *value);
        else
            qunsetenv(name_.constData());
    }
    ~ScopedEnvironment()
    {
        if (old_)
            qputenv(name_.constData(), *old_);
        else
            qunsetenv(name_.constData());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

} // namespace lnh::test
