#pragma once

// The floor of a cloud office: its people, who live on the team server, drawn as desks on the
// same animated floor as a local office, with their status and activity read from the team's
// tasks. Rebuilt from the centre's state whenever that changes; keeps nothing of its own.

#include "cloud/CloudRecords.h"
#include "model/Desk.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace lnh {

class CloudOfficeCenter;
class FloorView;

// Pure mappings from the team server's records to floor values.
namespace CloudOfficeScene {

// The same id for the same server address text, office and agent, on every run and computer;
// without an agent, the office's own id.
QUuid identity(const QString& endpoint, const QString& officeID, const std::optional<QString>& agentID);
// The bytes the id is the digest of: a compact JSON array whose "/" are written "\/".
QByteArray identityInput(const QString& endpoint, const QString& officeID, const std::optional<QString>& agentID);
Desk desk(const CloudAgentSummary& agent, const QString& endpoint);
// "Unavailable", "Working", "Queued" or "Idle".
QString status(const CloudAgentSummary& agent, const QList<CloudTaskSummary>& tasks, bool available);
QString activity(const CloudAgentSummary& agent, const QList<CloudTaskSummary>& tasks, bool available);
QColor colour(const QString& status);
// The people of one office: directors first, then by id.
QList<CloudAgentSummary> people(const std::optional<CloudTeamSnapshot>& snapshot, const QString& officeID);

} // namespace CloudOfficeScene

class CloudOfficeFloorView : public QWidget {
    Q_OBJECT

public:
    static constexpr int floorHeight = 410;

    using Select = std::function<void(const CloudAgentSummary&)>;

    CloudOfficeFloorView(CloudOfficeCenter& center, QString officeID, bool animated, bool showWorkActivity,
                         Select select, QWidget* parent = nullptr);

    void setSelectedAgentID(const QString& agentID);
    const QString& selectedAgentID() const { return selectedAgentID_; }

    // Whether the team's activity can be trusted now: connected, a team state, no problem, and
    // the member not revoked.
    bool available() const;
    FloorView* floor() const { return floor_; }
    // Opens a desk as a press on its character does.
    void open(const Desk& desk);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    CloudOfficeCenter& center_;
    QString officeID_;
    bool animated_;
    bool showWorkActivity_;
    Select select_;
    QString selectedAgentID_;
    FloorView* floor_ = nullptr;
};

} // namespace lnh
