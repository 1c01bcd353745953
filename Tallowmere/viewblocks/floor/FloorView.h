#pragma once

// The host of the animated floor: above it a bar with the office's title, "Furnish" and the floor
// buttons, in the middle the floor scene fitted to the space and zoomable inside a scroll area
// with the conversation card floating beside its agent, below it a status bar with the office's
// name, a hint, what the team is doing and the zoom controls. The card follows its agent as it
// walks, but stands still under a pointer on or near it, since a target that moves is missed. It
// keeps only view state (the floor shown, the zoom, the card's measured height); everything else
// comes from the page that builds it, and clicks on agents and "Furnish" go back through that
// page's actions.

#include "model/Desk.h"
#include "model/OfficeFurnishing.h"
#include "model/WorkRecords.h"
#include "viewblocks/floor-art/OfficeFloorPlan.h"
#include "viewblocks/floor/OfficeFloorScene.h"

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace lnh {

class OfficeQuietButton;

// What the page that shows a floor hands its host.
struct FloorViewInputs {
    QString name;        // shown in the status bar; with the company's name it resolves the style
    QString companyName;
    QList<Desk> agents;  // in the page's order
    std::function<QString(const Desk&)> status;
    std::function<QColor(const Desk&)> color;
    std::function<QString(const Desk&)> activity;
    std::optional<QUuid> selected;
    // Raised by the page to bring the selected agent's floor back into view even when the
    // selection itself did not change.
    quint64 selectionRevision = 0;
    bool animated = true;
    bool showWorkActivity = false;
    QString interactionHint;
    bool activityAvailable = true; // whether the page knows which agents are working
    OfficeStyle style = OfficeStyle::automatic;
    std::optional<OfficeFurnishing> furnishing;
    std::function<void()> furnish; // none: no "Furnish" button
    std::optional<QUuid> conversationAgentID;
    // The card's content. The view takes it in as a child, so it goes with the view unless the page
    // deletes it first. `conversationMargins` is the room the content draws around itself (a
    // shadow), outside the card's measured frame.
    QPointer<QWidget> conversation;
    QMargins conversationMargins;
    std::function<void(const Desk&)> open;
};

namespace OfficeConversationPlacement {

// Where the card's centre goes: right of the agent and above it when there is room, kept 10
// inside the viewport. `agent` is in the viewport's coordinates.
QPointF position(const QRectF& agent, const QSizeF& card, const QSizeF& viewport);

} // namespace OfficeConversationPlacement

class FloorView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal minimumZoom = 0.75;
    static constexpr qreal maximumZoom = 2.0;
    static constexpr qreal zoomStep = 0.25;
    static constexpr qreal minimumFitScale = 0.38;

    explicit FloorView(const FloorViewInputs& inputs, QWidget* parent = nullptr);
    ~FloorView() override;

    // New inputs; the floor shown, the zoom and the card's height carry over.
    void setInputs(const FloorViewInputs& inputs);
    const FloorViewInputs& inputs() const { return inputs_; }

    const OfficeFloorPlan& plan() const { return plan_; }
    int wing() const { return wing_; }
    qreal zoom() const { return zoom_; }
    // Fit scale times zoom: how large the scene is drawn.
    qreal scale() const;
    OfficeFloorScene* scene() const { return scene_; }
    QScrollArea* stage() const { return stage_; }
    // The frame that holds the conversation content, while a card shows.
    QWidget* cardFrame() const;
    // The card's frame (without the content's own margins) in the stage's viewport; null while no
    // card shows.
    QRectF cardRect() const;

    // The title and subtitle of the bar, by the furnishing or else the resolved style.
    static QString title(const std::optional<OfficeFurnishing>& furnishing, OfficeStyle resolvedStyle);
    static QString subtitle(int floorCount);
    static QString activitySummary(const QList<Desk>& agents, const std::function<QString(const Desk&)>& status,
                                   bool activityAvailable);
    static qreal fitScale(const QSizeF& viewport, const QSizeF& stage);
    // The scene's size before scaling, for a world of that size.
    static QSizeF stageSize(const QSizeF& worldSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class StageContent;
    class FloorButton;

    QSizeF stageSize() const;
    std::optional<int> floorOf(const std::optional<QUuid>& deskID) const;
    std::optional<int> selectedFloor() const;
    int shownFloor() const;
    void setWing(int wing);
    void setZoom(qreal zoom);
    void buildNavigation(QHBoxLayout* row);
    void buildStatus(QHBoxLayout* row);
    void refreshNavigation();
    void refreshStatus();
    OfficeFloorScene::Inputs sceneInputs() const;
    void refreshScene();
    void layoutStage();
    void adoptCard();
    void measureCard();
    void placeCard();
    // Whether the card keeps its place for the pointer: over it (its shadow counts), pressed on
    // it, or on the floor close by, on its way to it.
    bool cardHeld() const;

    FloorViewInputs inputs_;
    OfficeFloorPlan plan_;

    QSizeF conversationSize_{340, 290};
    int wing_ = 0;
    qreal zoom_ = 1.0;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    OfficeQuietButton* furnishButton_ = nullptr;
    QScrollArea* floorRow_ = nullptr;
    QWidget* floorButtons_ = nullptr;
    QList<FloorButton*> floorButtonList_;
    QLabel* floorSummary_ = nullptr;

    QScrollArea* stage_ = nullptr;
    StageContent* content_ = nullptr;
    OfficeFloorScene* scene_ = nullptr;
    QScrollArea* card_ = nullptr;
    QPointer<QWidget> shownConversation_;
    // The content the card was last placed for, so that new content is placed afresh.
    QPointer<QWidget> placedConversation_;
    bool pointerOnCard_ = false;
    std::optional<QPointF> pointerOnStage_; // on the floor around the card, in the stage's coordinates

    QLabel* building_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* dot_ = nullptr;
    QLabel* summary_ = nullptr;
    OfficeQuietButton* zoomOut_ = nullptr;
    OfficeQuietButton* fit_ = nullptr;
    OfficeQuietButton* zoomIn_ = nullptr;
};

} // namespace lnh
