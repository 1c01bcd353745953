#pragma once

// The "Team network" card of the Team & cloud section: a handoff to a teammate by hand, whose
// requests reach the local director without review, to whom the director may hand off, the last
// outgoing handoffs and the recent team mail. Shown by the section only while a team state is
// there and this member may work.

#include <QUuid>
#include <QWidget>

namespace lnh {

class CloudOfficeCenter;
class CloudTeamSettingsState;

class CloudTeamNetworkCard final : public QWidget {
    Q_OBJECT

public:
    CloudTeamNetworkCard(CloudOfficeCenter& center, CloudTeamSettingsState& state, const QUuid& localOfficeID,
                         const QString& localOfficeName, QWidget* parent = nullptr);
    ~CloudTeamNetworkCard() override;

private:
    CloudOfficeCenter& center_;
    CloudTeamSettingsState& state_;
    QUuid localOfficeID_;
    QString localOfficeName_;
};

} // namespace lnh
