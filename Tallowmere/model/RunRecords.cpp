#include "model/RunRecords.h"
#include "model/JsonMembers.h"

#include <cmath>

namespace lnh {

namespace {

qint64 count(const QJsonObject& counts, QLatin1StringView key)
{
    return wholeNumber(counts.value(key)).value_or(0);
}

} // namespace

RunTokenUsage RunTokenUsage::codex(const QJsonObject& tokenUsage, const QJsonObject& baseline)
{
    const QJsonObject total = tokenUsage.value(QLatin1StringView("total")).toObject();
    const QJsonObject last = tokenUsage.value(QLatin1StringView("last")).toObject();
    const auto sinceBaseline = [&](QLatin1StringView key) {
        return std::max<qint64>(count(total, key) - count(baseline, key), 0);
    };
    return RunTokenUsage{.input = sinceBaseline(QLatin1StringView("inputTokens")),
                         .cachedInput = sinceBaseline(QLatin1StringView("cachedInputTokens")),
                         .output = sinceBaseline(QLatin1StringView("outputTokens")),
                         .contextTokens = wholeNumber(last.value(QLatin1StringView("totalTokens"))),
                         .contextWindow = wholeNumber(tokenUsage.value(QLatin1StringView("modelContextWindow"))),
                         .measuredAt = Date::now()};
}

} // namespace lnh
