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

class QBoxLayout;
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
    // Below this height the regular spacing leaves a new office's agents under the fold of the
    // window's default size (and of a window filling a 1440 × 900 screen): there the sections
    // close up, and taller columns keep their regular look.
    static constexpr int compactBelow = 900;
    // The height of a row there.
    static constexpr int compactRowHeight = 32;

    // `changed` runs after every change a click makes to `state`.
    OfficeSidebar(OfficeWindowState& state, std::function<void()> changed, QWidget* parent = nullptr);

    // Reads the document and the window's state again and updates the rows in place.
    void refresh();

    // Closer sections and rows, for a column too short to show the agents otherwise.
    void setCompact(bool compact);
    bool compact() const { return compact_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct PageRow {
        const OfficePageInfo* page;
        OfficeRailButton* button;
    };

    QWidget* buildHeader();
    QWidget* buildScrollingList();
    QWidget* sectionHeader(const QString& title, const QString& addName, const std::function<void()>& add);
    void act(const std::function<void()>& change);
    // Gives every row the height of the column's look.
    void fitRows();
    void refreshOffices(const std::optional<Office>& shown);
    // One row per cloud office of the team state, in its order; the invitation while there is none.
    void refreshCloudOffices();

    OfficeWindowState& state_;
    std::function<void()> changed_;

    bool compact_ = false;
    QVBoxLayout* column_ = nullptr;
    QBoxLayout* headerRow_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QVBoxLayout* pageList_ = nullptr;
    QVBoxLayout* cloudSection_ = nullptr;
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
