#include "model/AccountRecords.h"

#include "model/JsonMembers.h"
#include "model/Text.h"

#include <QJsonValue>

#include <algorithm>

namespace lnh {

namespace {

QString windowLabel(const QJsonObject& window, QLatin1StringView key)
{
    const QString fallback = key == QLatin1StringView("primary") ? QStringLiteral("Current limit")
                                                                  : QStringLiteral("Additional limit");
    const std::optional<qint64> minutes = wholeNumber(window.value(QLatin1StringView("windowDurationMins")));
    if (!minutes)
        return fallback;
    if (*minutes == 1440)
        return QStringLiteral("Day");
    if (*minutes == 10080)
        return QStringLiteral("Week");
    if (*minutes < 1)
        return fallback;
    if (*minutes % 60 != 0)
        return QStringLiteral("%1 %2").arg(*minutes).arg(text::noun(*minutes, u"minute", u"minutes"));
    if (*minutes == 60)
        return QStringLiteral("1 hour");
    return QStringLiteral("%1 hours").arg(*minutes / 60);
}

} // namespace

AccountUsage AccountUsage::parse(const QJsonObject& object)
{
    QList<std::pair<QString, QJsonObject>> limits;
    const QJsonObject byID = object.value(QLatin1StringView("rateLimitsByLimitId")).toObject();
    if (!byID.isEmpty()) {
        for (auto it = byID.begin(); it != byID.end(); ++it)
            limits.append({it.key(), it.value().toObject()});
        std::ranges::sort(limits, [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        limits.append({QStringLiteral("codex"), object.value(QLatin1StringView("rateLimits")).toObject()});
    }

    AccountUsage usage;
    for (const auto& [limitID, limit] : limits) {
        for (const QLatin1StringView key : {QLatin1StringView("primary"), QLatin1StringView("secondary")}) {
            const QJsonObject window = limit.value(key).toObject();
            const std::optional<qint64> used = wholeNumber(window.value(QLatin1StringView("usedPercent")));
            if (!used)
                continue;
            QString label = windowLabel(window, key);
            if (limitID != QLatin1StringView("codex"))
                label = string(limit, "limitName").value_or(limitID) + QStringLiteral(" · ") + label;
            std::optional<Date> reset;
            if (const QJsonValue resetsAt = window.value(QLatin1StringView("resetsAt")); resetsAt.isDouble())
                reset = Date::fromUnixSeconds(resetsAt.toDouble());
            usage.windows.append({limitID + u':' + key, label, std::max<qint64>(*used, 0), reset});
        }
    }
    usage.fetchedAt = Date::now();
    return usage;
}

std::optional<UsageWindow> AccountUsage::highest() const
{
    std::optional<UsageWindow> fullest;
    for (const UsageWindow& window : windows) {
        if (!fullest || window.used > fullest->used)
            fullest = window;
    }
    return fullest;
}

AccountIdentity AccountIdentity::codex(const QJsonObject& result)
{
    const QJsonObject account = result.value(QLatin1StringView("account")).toObject();
    AccountIdentity identity;
    identity.signedIn = account.value(QLatin1StringView("type")) == QJsonValue(QStringLiteral("chatgpt"));
    identity.email = string(account, "email");
    identity.plan = string(account, "planType");
    identity.workspace = string(account, "workspaceName");
    return identity;
}

AccountIdentity AccountIdentity::claude(const QJsonObject& status)
{
    const QString method = string(status, "authMethod").value_or(QString()).toLower();
    AccountIdentity identity;
    identity.signedIn = status.value(QLatin1StringView("loggedIn")) == QJsonValue(true)
        && !method.contains(QLatin1StringView("key")) && !method.contains(QLatin1StringView("console"));
    identity.email = string(status, "email");
    identity.plan = string(status, "subscriptionType");
    identity.workspace = string(status, "orgName");
    return identity;
}

std::optional<QString> AccountIdentity::planLabel() const
{
    if (!plan || plan->isEmpty() || *plan == QLatin1StringView("unknown"))
        return std::nullopt;
    const QString lower = plan->toLower();
    if (lower == u"promax" || lower == u"prolite" || lower == u"pro")
        return QStringLiteral("Pro");
    if (lower == u"plus")
        return QStringLiteral("Plus");
    if (lower == u"max")
        return QStringLiteral("Max");
    if (lower == u"team" || lower == u"business")
        return QStringLiteral("Business");
    return text::capitalized(*plan);
}

} // namespace lnh
