#pragma once

// The owner's answers to a folder chooser, given in advance.

#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace lnh::test {

// A chooser that answers with the next folder of `picked`, and with nothing (a cancelled choice)
// once none is left. `picked` must outlive the chooser.
inline std::function<std::optional<QString>()> pickFrom(std::deque<QString>& picked)
{
    return [&picked]() -> std::optional<QString> {
        if (picked.empty())
            return std::nullopt;
        QString next = picked.front();
        picked.pop_front();
        return next;
    };
}

} // namespace lnh::test
