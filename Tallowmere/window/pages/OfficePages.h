#pragma once

// The pages of the office window's page area. Each is made for one identity (an office's floor,
// one agent's page) and brought up to date by refresh() after every change; a page keeps its own
// view state (a tab, a search, the text being typed) for as long as its identity stays.

#include "model/Desk.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeConversationItem.h"
#include "window/pages/DeskView.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace lnh {

class DeskView;
class MessageComposer;
class OfficeConversationCard;
class FloorView;
struct FloorViewInputs;
class OfficeQuietButton;
class SettingsView;

namespace office {

// What a desk page shows of one agent. On its agent page a managing director gets all of the
// office's activity; everywhere else a desk gets the entries of its own tasks.
DeskViewInputs deskInputs(OfficePageContext& context, const Desk& desk, bool allActivity);

} // namespace office

// The floor of a local office: the agents (clicking one addresses the composer to it and opens
// its workstation beside the floor), the conversation card, the managing director's latest task,
// the button that brings back put-away cards, and the composer.
class FloorPage : public OfficePageView {
    Q_OBJECT

public:
    explicit FloorPage(OfficePageContext& context, QWidget* parent = nullptr);
    void refresh() override;
    bool refreshLive(const QSet<QUuid>& jobs) override;

    FloorView* floor() const { return floor_; }
    DeskView* workstation() const { return workstation_; }
    OfficeConversationCard* card() const;
    QPushButton* latestTask() const { return latestTask_; }
    QPushButton* showMessages() const { return showMessages_; }
    MessageComposer* composer() const { return composer_; }

private:
    FloorViewInputs floorInputs();
    // Gathers the office's pending cards again and shows the one to offer.
    void refreshCard();
    // After a change of only live fields of `jobs`: the cards gathered last, with those tasks as
    // they are now.
    void refreshLiveCard(const QSet<QUuid>& jobs);
    void showCard();
    void putAwayCard();
    void refreshLatestTask();

    OfficePageContext& context_;
    FloorView* floor_;
    QWidget* panel_;
    DeskView* workstation_;
    QPushButton* latestTask_;
    QLabel* latestIcon_;
    QLabel* latestText_;
    QWidget* showMessagesRow_;
    QPushButton* showMessages_;
    MessageComposer* composer_;
    QPointer<OfficeConversationCard> card_;
    QString cardID_;
    QList<OfficeConversationItem> items_; // the pending cards, gathered by the last refreshCard()
};

// One agent's desk page above the composer, which steps aside on the Configuration tab; empty when
// the desk is gone.
class AgentPage : public OfficePageView {
    Q_OBJECT

public:
    AgentPage(OfficePageContext& context, const QUuid& deskID, QWidget* parent = nullptr);
    void refresh() override;
    bool refreshLive(const QSet<QUuid>& jobs) override;

    DeskView* desk() const { return desk_; }
    MessageComposer* composer() const { return composer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Below about this height the page's regular spacing and two-line composer leave the
    // conversation less than half the page (the window's default size gives the page 748, a
    // window filling a 1440 × 900 screen some 800): there the page and its composer close up, and
    // taller pages keep their regular look.
    static constexpr int compactBelow = 900;

    OfficePageContext& context_;
    QUuid deskID_;
    DeskView* desk_;
    MessageComposer* composer_;
};

// The settings page of the shown office, local or remote. The window holds the section shown; a
// page made for another office starts its own state over.
class SettingsPage : public OfficePageView {
    Q_OBJECT

public:
    SettingsPage(OfficePageContext& context, QWidget* parent = nullptr);
    void refresh() override;

    SettingsView* settings() const { return settings_; }

private:
    OfficePageContext& context_;
    SettingsView* settings_ = nullptr;
};

// A page that is one view of a feature, made for the shown office (a local office's knowledge
// centre). The view follows the document itself and shows no task's live fields.
class FeatureViewPage : public OfficePageView {
    Q_OBJECT

public:
    using OfficePageView::OfficePageView;
    void refresh() override {}
    bool refreshLive(const QSet<QUuid>&) override { return true; }

    // The page's view, none without an office.
    QWidget* view() const { return view_; }
    void setView(QWidget* view);

private:
    QWidget* view_ = nullptr;
};

} // namespace lnh
