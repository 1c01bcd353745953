#pragma once

// What the owner grants each local office of the team, for the cloud office centre that saves it:
// the cloud offices it may give work to, the members whose mail it takes without the owner's hand,
// and the teammates it may hand work to.

#include "base/FunctionRef.h"
#include "cloud/CloudRecords.h"
#include "model/CloudAddress.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>

namespace lnh {

class CloudConnection;

class CloudGrants {
public:
    explicit CloudGrants(CloudConnection& centre) : centre_(centre) {}

    static inline const QString officeUnavailable = QStringLiteral("Cloud office unavailable.");
    static inline const QString memberUnavailable = QStringLiteral("This team member is unavailable.");
    static inline const QString teammateUnavailable = QStringLiteral("This teammate is unavailable.");

    // Whether the member may give work: an owner, an admin or a member, never a revoked one.
    static bool mayGiveWork(const CloudTeamMember& member);

    // Grant or withdraw, for one local office: a cloud office to give work to, a member whose mail
    // is delivered without the owner's hand, a teammate to hand work to. The id must be shown by the
    // last team state (also to withdraw it). Each list is saved sorted and without duplicates.
    std::expected<void, CloudOfficeFailure> setCloudAllowed(bool allowed, const QUuid& localOfficeID,
                                                            const QString& cloudOfficeID);
    std::expected<void, CloudOfficeFailure> setAutomaticSender(bool allowed, const QUuid& localOfficeID,
                                                               const QString& memberID);
    std::expected<void, CloudOfficeFailure> setTeamRecipientAllowed(bool allowed, const QUuid& localOfficeID,
                                                                    const QString& memberID);
    // Whether the local office may give work to the cloud office now: signed in, a member who may
    // work, and the office granted.
    bool canUseCloud(const QUuid& localOfficeID, const QString& cloudOfficeID) const;
    // What the centre answers as the store's cloud office (see CloudOffice).
    QList<CloudTeamMember> approvedTeamRecipients(const QUuid& localOfficeID) const;
    QStringList allowedTeamRecipients(const QUuid& localOfficeID) const;

private:
    // Inserts or removes `id` in the list of `localOfficeID` in the map `mapOf` picks from a copy
    // of the preferences, and saves the copy.
    std::expected<void, CloudOfficeFailure>
    changeGrant(FunctionRef<QMap<QString, QStringList>&(CloudOfficePreferences&)> mapOf, bool allowed,
                const QUuid& localOfficeID, const QString& id);

    CloudConnection& centre_;
};

} // namespace lnh
