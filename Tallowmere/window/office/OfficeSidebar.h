#pragma once

// The expanded left column of the office window: the company header; a scrolling list of the shown
// office's pages, the offices, the cloud offices and the office's agents; and the Settings row at
// the bottom. It keeps no state of its own: every click changes the window's state and reports it,
// and refresh() shows the document and the window's state again.

#include "model/Office.h"
#include "viewblocks/state/OfficeWindowState.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace lnh {

struct OfficePageInfo;

class OfficeRailButton;
class SidebarAgentList;

class OfficeSidebar : public QWidget {
    Q_OBJECT

public:
    // The column's width; the window draws the line to its right.
    static constexpr int columnWidth = 256;

    // `changed` runs after every change a click makes to `state`.
    OfficeSidebar(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);

    // Reads the document and the window's state again and updates the rows in place.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct PageRow {
        const OfficePageInfo* page;
        OfficeRailButton* button;
    };

    QWidget* buildHeader();
    QWidget* buildScrollingList();
    QWidget* sectionHeader(const QString& title, const QString& addName, const std::function<void()>& add);
    void act(const std::function<void()>& change);
    void refreshOffices(const std::optional<Office>& shown);
    // One row per cloud office of the team state, in its order; the invitation while there is none.
    void refreshCloudOffices();

    OfficeWindowState& state_;
    std::function<void()> changed_;

    QLabel* monogram_ = nullptr;
    QLabel* companyName_ = nullptr;
    QLabel* tagline_ = nullptr;
    QList<QLabel*> captions_;
    QWidget* divider_ = nullptr;
    QList<PageRow> pageRows_;
    QVBoxLayout* officeLayout_ = nullptr;
    QList<std::pair<QUuid, OfficeRailButton*>> officeRows_;
    OfficeRailButton* connectCloud_ = nullptr;
    QVBoxLayout* cloudLayout_ = nullptr;
    QList<OfficeRailButton*> cloudRows_;
    QList<std::pair<QString, QString>> cloudShown_; // id and name of each row
    SidebarAgentList* agentList_ = nullptr;
    OfficeRailButton* settingsRow_ = nullptr;
};

} // namespace lnh
