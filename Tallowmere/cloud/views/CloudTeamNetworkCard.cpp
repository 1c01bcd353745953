#include "cloud/views/CloudTeamNetworkCard.h"

#include "cloud/CloudOfficeCenter.h"
#include "cloud/views/CloudTeamSettingsState.h"

namespace lnh {

CloudTeamNetworkCard::CloudTeamNetworkCard(CloudOfficeCenter& center, CloudTeamSettingsState& state,
                                           const QUuid& localOfficeID, const QString& localOfficeName,
                                           QWidget* parent)
    : QWidget(parent), center_(center), state_(state), localOfficeID_(localOfficeID), localOfficeName_(localOfficeName)
{
}

CloudTeamNetworkCard::~CloudTeamNetworkCard() = default;

} // namespace lnh
