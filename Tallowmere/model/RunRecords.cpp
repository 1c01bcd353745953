#include "model/RunRecords.h"

#include "model/JsonMembers.h"

#include <QFileInfo>

#include <algorithm>

#include <cmath>

namespace lnh {

namespace {

qint64 count(const QJsonObject& counts, QLatin1StringView key)
{
    return wholeNumber(counts.value(key)).value_or(0);
}

} // namespace

bool JobAttachment::isImage() const
{
    if (kind && (*kind == u"image" || kind->startsWith(u"image/")))
        return true;
    const QString extension = QFileInfo(path).suffix().toLower();
    return importsAsImage(extension) || extension == u"bmp";
}

bool JobAttachment::importsAsImage(const QString& extension)
{
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"),
                                        QStringLiteral("tiff")};
    return extensions.contains(extension);
}

RunTokenUsage RunTokenUsage::adding(const std::optional<RunTokenUsage>& earlier) const
{
    RunTokenUsage sum = *this;
    if (earlier) {
        sum.input += earlier->input;
        sum.cachedInput += earlier->cachedInput;
        sum.output += earlier->output;
    }
    return sum;
}

std::optional<double> RunTokenUsage::contextFraction() const
{
    if (!contextTokens || !contextWindow || *contextWindow < 1)
        return std::nullopt;
    return std::clamp(double(*contextTokens) / double(*contextWindow), 0.0, 1.0);
}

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
