#pragma once

// The "Office" page of a Tessik office: the agents of the connected workspace (its personas and the
// subagents they started) seated on the office floor, listed beside it, with a read-only card about
// one agent at a time, and above it a summary of the office's handoff work and the workspace
// refresh. Everything shown is derived from the office on every update; the page's only state is
// which agent is selected, and its actions go to the host.

#include "model/Office.h"
#include "tessik/views/TessikOfficeScene.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;

namespace lnh {

class FloorView;
class OfficePrimaryButton;
class OfficeQuietButton;
class TessikWorkspaceFreshness;

class TessikOfficeFloor : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        Office office;
        std::optional<QString> issue;
        bool animated = true;
        bool showWorkActivity = true;
        bool syncing = false;
    };

    explicit TessikOfficeFloor(QWidget* parent = nullptr);
    ~TessikOfficeFloor() override;

    // New inputs; everything shown is derived again, with the present time deciding whether the
    // stored workspace is still live. Calling it again with the same inputs re-judges that.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    // The desk id of the agent whose card is open.
    std::optional<QUuid> selected() const { return selected_; }

    // What the owner's click on an agent's row or figure does: opens its card, or closes it when it
    // is the open one. An id of no agent shown changes nothing.
    void toggle(const QUuid& deskID);
    // Closes the card.
    void closeCard();

    // ---- Derived on the last update, for tests and previews ---------------------------------------
    const QList<TessikOfficeScene::Agent>& agents() const { return agents_; }
    const TessikOfficeScene::Snapshot& summary() const { return summary_; }
    // The stored workspace is current and no problem is reported: statuses can be trusted.
    bool live() const { return live_; }
    bool connected() const;

    FloorView* floor() const { return floor_; }
    QListView* agentList() const { return list_; }
    // The open agent card, placed by the floor at the agent's figure; null while none is open.
    QWidget* agentCard() const;
    TessikWorkspaceFreshness* freshness() const { return freshness_; }

Q_SIGNALS:
    void connectRequested();
    void conversationRequested(const std::optional<QUuid>& taskID);
    void refreshRequested();
    void openSessionRequested(const QString& sessionID);

private:
    class AgentCard;

    void refresh();
    void refreshHeader();
    void refreshNotice();
    void refreshFloor();
    void refreshCard();
    const TessikOfficeScene::Agent* agent(const QUuid& deskID) const;
    QString rowStatus(const TessikOfficeScene::Agent& agent) const;
    QList<Desk> desks() const;
    // What the agent list shows of an agent.
    RemoteTeamRow row(const Desk& desk, int row) const;

    Inputs inputs_;
    std::optional<QUuid> selected_;

    QList<TessikOfficeScene::Agent> agents_;
    TessikOfficeScene::Snapshot summary_;
    bool live_ = false;

    QLabel* counts_ = nullptr;
    OfficeQuietButton* review_ = nullptr;
    OfficeQuietButton* refresh_ = nullptr;
    TessikWorkspaceFreshness* freshness_ = nullptr;
    QWidget* noticeSlot_ = nullptr;
    QLabel* notice_ = nullptr;
    OfficePrimaryButton* connect_ = nullptr;
    FloorView* floor_ = nullptr;
    QWidget* listPanel_ = nullptr;
    RemoteTeamList* list_ = nullptr;
    QPointer<AgentCard> card_;
};

} // namespace lnh
