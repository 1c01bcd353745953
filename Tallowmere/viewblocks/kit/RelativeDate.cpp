#include "viewblocks/kit/RelativeDate.h"

#include <QCoreApplication>
#include <QDateTime>

#include <iterator>
#include <utility>

namespace lnh::workroom {

QString relativeDate(Date then, Date now)
{
    QDateTime from = then.toDateTime().toLocalTime();
    QDateTime to = now.toDateTime().toLocalTime();
    if (from > to)
        std::swap(from, to);

    // Years and months follow the calendar; the rest is whole seconds.
    int years = 0;
    while (from.addYears(years + 1) <= to)
        ++years;
    from = from.addYears(years);
    int months = 0;
    while (from.addMonths(months + 1) <= to)
        ++months;
    from = from.addMonths(months);
    qint64 rest = from.secsTo(to);
    const qint64 weeks = rest / 604'800;
    rest %= 604'800;
    const qint64 days = rest / 86'400;
    rest %= 86'400;
    const qint64 hours = rest / 3'600;
    rest %= 3'600;
    const qint64 minutes = rest / 60;
    const qint64 seconds = rest % 60;

    const auto unit = [](int index, int n) -> QString {
        switch (index) {
        case 0: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n year", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n years", nullptr, n);
        case 1: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n month", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n months", nullptr, n);
        case 2: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n week", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n weeks", nullptr, n);
        case 3: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n day", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n days", nullptr, n);
        case 4: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n hour", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n hours", nullptr, n);
        case 5: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n minute", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n minutes", nullptr, n);
        default: return n == 1 ? QCoreApplication::translate("RelativeDate", "%n second", nullptr, n) : QCoreApplication::translate("RelativeDate", "%n seconds", nullptr, n);
        }
    };
    const int counts[] = {years, months, int(weeks), int(days), int(hours), int(minutes), int(seconds)};
    const int last = int(std::size(counts)) - 1;
    int first = 0;
    while (first < last && counts[first] == 0)
        ++first;
    const QString largest = unit(first, counts[first]);
    if (first == last || counts[first + 1] == 0)
        return largest;
    return QCoreApplication::translate("RelativeDate", "%1, %2").arg(largest, unit(first + 1, counts[first + 1]));
}

} // namespace lnh::workroom
