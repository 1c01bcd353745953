#pragma once

// The live floor of an OpenClaw office's remote team, read over the connection's SSH profile.
//
// While the view is shown it reads the team at once and again 30 seconds after each read ends,
// and a ticker re-judges the snapshot's age every 5 seconds, both on timers that keep counting
// while the computer sleeps. A failed read keeps the last known team on the floor, marked as no
// longer live; a read started for an older profile or before "Refresh" is dropped unseen. The
// view writes nothing but the office's furnishing.

#include "base/Cancellation.h"
#include "model/Date.h"
#include "model/Desk.h"
#include "model/Office.h"
#include "openclaw/RemoteOfficeReader.h"
#include "viewblocks/floor/RemoteOfficeFloor.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace lnh {

class BootTimer;
class FloorView;
class OfficeFurnishingSheet;
class OfficeQuietButton;
class OfficeStore;
class SpacedLabel;
class StatusDot;
class TurningArc;

class RemoteOfficeFloorView : public QWidget {
    Q_OBJECT

public:
    // Reads the team of the host behind an SSH profile; fails with a sentence for the owner, or
    // with Cancelled once the token is cancelled.
    using Fetch = std::function<QCoro::Task<RemoteOfficeSnapshot>(QString profile, CancellationToken cancellation)>;

    // The snapshot is no longer live once it is this old.
    static constexpr double staleAfterSeconds = 75;
    static constexpr std::chrono::milliseconds refreshInterval = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds tickInterval = std::chrono::seconds(5);

    // How views made without a reader of their own read the team; unset (the default): over SSH with
    // the system's client. Tests and the gallery, whose offices name SSH profiles, put a stand-in
    // here so that no view of theirs starts the system's client. Main thread only.
    static void setSharedFetch(Fetch fetch);

    // `office` is the office as the page knows it; the view follows the store's copy while there is one.
    RemoteOfficeFloorView(OfficeStore& store, const Office& office, QWidget* parent = nullptr);
    // The same with another reader of the team than the system's SSH client.
    RemoteOfficeFloorView(OfficeStore& store, const Office& office, Fetch fetch, QWidget* parent = nullptr);
    ~RemoteOfficeFloorView() override;

    // ---- What the view shows, derived afresh from its state -------------------------------------
    const Office& office() const { return office_; }
    const std::optional<RemoteOfficeSnapshot>& snapshot() const { return snapshot_; }
    const std::optional<QString>& issue() const { return issue_; }
    bool loading() const { return readsInFlight_ > 0; }
    Date now() const { return now_; }
    // A snapshot younger than 75 seconds by `now`, and no failure since.
    bool healthy() const;
    // The remote agents as desks: the lead first, then by name.
    QList<Desk> team() const;
    // The members of the team that the search lets through, in team order.
    QList<Desk> visible() const;
    // The agent behind a desk of this office; none without a snapshot or a match.
    std::optional<RemoteOfficeAgent> metadata(const Desk& desk) const;
    // "Working", "Idle", "Unknown" or "Unavailable", judged by the clock as it reads now.
    QString status(const Desk& desk) const;
    QColor statusColour(const Desk& desk) const;
    QString activity(const Desk& desk) const;
    // The office's own furnishing, else the default of its style.
    OfficeFurnishing furnishing() const;
    // The texts of the header row: the state of the team, and "Updated …" with a snapshot.
    QString headerText() const;
    QString updatedText() const;

    const std::optional<QUuid>& selected() const { return selected_; }
    quint64 selectionRevision() const { return selectionRevision_; }
    QString search() const { return search_; }
    bool showroom() const { return showroom_; }

    // ---- What the owner does -------------------------------------------------------------------
    // Puts a desk in the inspector, as a press on its row or its character does.
    void pick(const Desk& desk);
    void setSearch(const QString& search);
    // Starts a new read at once; a read in flight is dropped.
    void refreshNow();
    // Opens the room designer.
    void openRoomDesigner();

    // ---- The parts, for tests and previews ------------------------------------------------------
    QLabel* headerLabel() const { return header_; }
    QLabel* issueLabel() const { return issueLabel_; }
    OfficeQuietButton* refreshButton() const { return refresh_; }
    // The content shown now: "setUpPanel", "loadingPanel", "unavailablePanel" or "teamFloor".
    QWidget* content() const;
    FloorView* floor() const { return floor_; }
    QListView* teamList() const { return list_; }
    QLineEdit* searchField() const { return searchField_; }
    QWidget* inspector() const { return inspector_; }
    // The room designer while it is open.
    OfficeFurnishingSheet* furnishingSheet() const;

Q_SIGNALS:
    // "Set up live team": the page opens its connection form.
    void configureRequested();
    // "Talk to office lead": the page opens its conversation.
    void conversationRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The refresh loop's identity: the SSH profile (empty for none), a colon and `refreshID`.
    QString loopIdentity() const;
    std::optional<QString> sshProfile() const;
    void startLoop();
    void stopLoop();
    void startTicker();
    void pass(quint64 loop, QString profile, CancellationToken cancellation);
    static QCoro::Task<> read(QPointer<RemoteOfficeFloorView> view, Fetch fetch, quint64 loop, QString profile,
                              CancellationToken cancellation);
    void readEnded(quint64 loop, const CancellationToken& cancellation, std::optional<RemoteOfficeSnapshot> snapshot,
                   QString failure);
    void waitForNextPass();
    // Keeps the selection on a member of the new team, or the first member.
    void holdSelection();
    void followStore();
    void rebuildLookup();
    void refresh();
    void refreshHeader();
    void refreshFloor();
    void refreshPanel();
    void refreshInspector();

    QWidget* buildHeader();
    QWidget* buildSetUpPanel();
    QWidget* buildTeamPanel(const QString& name, const QString& title, const QString& description, QLabel*& titleLabel);
    RemoteOfficeFloor* buildTeamFloor();
    // What the team list shows of a member.
    RemoteTeamRow row(const Desk& desk) const;
    QWidget* buildInspector();

    OfficeStore& store_;
    QUuid officeID_;
    Office office_;
    Fetch fetch_;

    std::optional<RemoteOfficeSnapshot> snapshot_;
    std::optional<QString> issue_;
    int readsInFlight_ = 0;
    QUuid refreshID_;
    std::optional<QUuid> selected_;
    quint64 selectionRevision_ = 0;
    QString search_;
    Date now_;
    bool showroom_ = false;
    // The owner's floor preferences as last seen, to tell a change of them from other changes.
    bool animateOffice_ = true;
    bool showWorkActivity_ = true;

    // Desk id to the agent's position in the snapshot, for the snapshot and office it was made from.
    QHash<QUuid, qsizetype> lookup_;

    bool running_ = false;
    quint64 loop_ = 0;
    QString runningIdentity_;
    std::optional<QString> loopProfile_;
    CancellationToken cancellation_;
    std::unique_ptr<BootTimer> wait_;
    std::unique_ptr<BootTimer> ticker_;

    StatusDot* dot_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* updated_ = nullptr;
    TurningArc* spinner_ = nullptr;
    OfficeQuietButton* refresh_ = nullptr;
    QLabel* issueLabel_ = nullptr;
    QStackedWidget* contents_ = nullptr;
    QWidget* setUpPanel_ = nullptr;
    QWidget* loadingPanel_ = nullptr;
    QWidget* unavailablePanel_ = nullptr;
    RemoteOfficeFloor* teamFloor_ = nullptr;
    FloorView* floor_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    RemoteTeamList* list_ = nullptr;
    QWidget* inspectorRule_ = nullptr;
    QWidget* inspector_ = nullptr;
    QLabel* inspectorName_ = nullptr;
    QLabel* inspectorStatusSymbol_ = nullptr;
    QLabel* inspectorStatus_ = nullptr;
    SpacedLabel* inspectorRole_ = nullptr;
    QLabel* inspectorModel_ = nullptr;
    QLabel* inspectorSessions_ = nullptr;
    QPointer<OfficeFurnishingSheet> sheet_;
};

} // namespace lnh
