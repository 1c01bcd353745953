#pragma once

// What the portfolio's operations share inside the folder: refusals, paths as stored, and the
// replacement of a record in its list.

#include "model/PortfolioRecords.h"

#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace lnh::portfolio {

inline std::unexpected<PortfolioFailure> refuse(const QString& message)
{
    return std::unexpected(PortfolioFailure::invalid(message));
}

// The path in standard form (separators collapsed, "." and ".." resolved) when it is absolute, at
// most 4,096 bytes of UTF-8 and free of control characters; nothing otherwise.
std::optional<QString> standardAbsolutePath(const QString& trimmed);

// Puts the record in the place of the stored one with its id, or at the end; a list that is
// absent becomes one.
template <class Record>
void replaceOrAppend(std::optional<QList<Record>>& list, const Record& record)
{
    if (!list)
        list = QList<Record>{};
    for (Record& stored : *list) {
        if (stored.id == record.id) {
            stored = record;
            return;
        }
    }
    list->append(record);
}

} // namespace lnh::portfolio
