#pragma once

// One choice of an office select or segmented control: the value it stands for, its title, whether
// it can be chosen, and a detail shown as its help.

#include <QString>
#include <QVariant>

#include <optional>

namespace lnh {

struct OfficeSelectOption {
    QVariant value;
    QString title;
    bool enabled = true;
    std::optional<QString> detail;

    bool operator==(const OfficeSelectOption&) const = default;
};

} // namespace lnh
