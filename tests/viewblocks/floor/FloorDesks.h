#pragma once

// Agents for floor tests, numbered so that their identifiers, and so their places and looks, are
// the same on every run.

#include "model/Desk.h"

#include <QList>
#include <QUuid>

namespace lnh {

inline QUuid numberedID(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 16, QLatin1Char('0')));
}

inline Desk agent(int n, Department department = Department::engineering)
{
    Desk desk;
    desk.id = numberedID(n);
    desk.name = QStringLiteral("Agent %1").arg(n);
    desk.department = department;
    return desk;
}

// Agents 1 to `count`, all in engineering.
inline QList<Desk> agents(int count)
{
    QList<Desk> result;
    for (int n = 1; n <= count; ++n)
        result.append(agent(n));
    return result;
}

} // namespace lnh
