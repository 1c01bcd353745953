#include "cloud/CloudGrants.h"

#include "cloud/CloudConnection.h"
#include "model/JsonStream.h"

#include <algorithm>

namespace lnh {

bool CloudGrants::mayGiveWork(const CloudTeamMember& member)
{
    return !member.isRevoked()
        && (member.role == QLatin1StringView("owner") || member.role == QLatin1StringView("admin")
            || member.role == QLatin1StringView("member"));
}

std::expected<void, CloudOfficeFailure>
CloudGrants::changeGrant(FunctionRef<QMap<QString, QStringList>&(CloudOfficePreferences&)> mapOf, bool allowed,
                         const QUuid& localOfficeID, const QString& id)
{
    CloudOfficePreferences next = centre_.preferences();
    QMap<QString, QStringList>& map = mapOf(next);
    const QString key = json::uuidText(localOfficeID);
    QStringList list = map.value(key);
    if (allowed)
        list.append(id);
    else
        list.removeAll(id);
    // In code point order, each id once.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    map.insert(key, list);
    return centre_.persist(std::move(next));
}

std::expected<void, CloudOfficeFailure> CloudGrants::setCloudAllowed(bool allowed, const QUuid& localOfficeID,
                                                                     const QString& cloudOfficeID)
{
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    const bool shown = snapshot && std::ranges::any_of(snapshot->offices, [&](const CloudOfficeSummary& office) {
        return office.id == cloudOfficeID;
    });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(officeUnavailable));
    return changeGrant([](CloudOfficePreferences& p) -> QMap<QString, QStringList>& { return p.allowedOffices; },
                       allowed, localOfficeID, cloudOfficeID);
}

std::expected<void, CloudOfficeFailure> CloudGrants::setAutomaticSender(bool allowed, const QUuid& localOfficeID,
                                                                        const QString& memberID)
{
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    const bool shown = snapshot && std::ranges::any_of(snapshot->members, [&](const CloudTeamMember& member) {
        return member.id == memberID && !member.isRevoked();
    });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(memberUnavailable));
    return changeGrant([](CloudOfficePreferences& p) -> QMap<QString, QStringList>& { return p.automaticSenders; },
                       allowed, localOfficeID, memberID);
}

std::expected<void, CloudOfficeFailure>
CloudGrants::setTeamRecipientAllowed(bool allowed, const QUuid& localOfficeID, const QString& memberID)
{
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    const bool shown = snapshot && memberID != snapshot->member.id
        && std::ranges::any_of(snapshot->members, [&](const CloudTeamMember& member) {
               return member.id == memberID && mayGiveWork(member);
           });
    if (!shown)
        return std::unexpected(CloudOfficeFailure::invalid(teammateUnavailable));
    return changeGrant(
        [](CloudOfficePreferences& p) -> QMap<QString, QStringList>& {
            if (!p.allowedTeamRecipients)
                p.allowedTeamRecipients.emplace();
            return *p.allowedTeamRecipients;
        },
        allowed, localOfficeID, memberID);
}

bool CloudGrants::canUseCloud(const QUuid& localOfficeID, const QString& cloudOfficeID) const
{
    const CloudOfficePreferences& preferences = centre_.preferences();
    if (!preferences.connected || !centre_.canWork())
        return false;
    return preferences.allowedOffices.value(json::uuidText(localOfficeID)).contains(cloudOfficeID);
}

QList<CloudTeamMember> CloudGrants::approvedTeamRecipients(const QUuid& localOfficeID) const
{
    if (!centre_.preferences().connected || !centre_.canWork())
        return {};
    const std::optional<CloudTeamSnapshot>& snapshot = centre_.teamState();
    const QStringList allowed = allowedTeamRecipients(localOfficeID);
    QList<CloudTeamMember> approved;
    // In the team's order; a teammate since revoked, turned viewer or become this member is left
    // out although the saved list still names them.
    for (const CloudTeamMember& member : snapshot->members)
        if (mayGiveWork(member) && member.id != snapshot->member.id && allowed.contains(member.id))
            approved.append(member);
    return approved;
}

QStringList CloudGrants::allowedTeamRecipients(const QUuid& localOfficeID) const
{
    const auto& allowed = centre_.preferences().allowedTeamRecipients;
    if (!allowed)
        return {};
    return allowed->value(json::uuidText(localOfficeID));
}

} // namespace lnh
