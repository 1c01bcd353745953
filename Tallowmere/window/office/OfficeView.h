#pragma once

// The content of the office window: the left column (sidebar, or the narrow rail), the top bar,
// the save warning and the page of the shown office, with the window-wide sheets. It holds the
// window state and follows the store: every change of the document, and every change a control
// makes to the window state, refreshes the shown views once, after the current event, so that a
// stream of answer deltas costs one refresh per turn of the event loop.

#include "viewblocks/state/OfficeWindowState.h"
#include "window/pages/OfficePageTable.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace lnh {

class IconRail;
class OfficePageContext;
class OfficePageView;
class OfficeCopyOffer;
class OfficeSidebar;
class OfficeStore;
class OfficeTopBar;

class OfficeView : public QWidget {
    Q_OBJECT

public:
    explicit OfficeView(OfficeStore& store, QWidget* parent = nullptr);
    ~OfficeView() override;

    OfficeStore& store() const { return store_; }
    OfficeWindowState& state() { return state_; }
    OfficeTopBar& topBar() const { return *topBar_; }
    // What the pages are given of the window.
    OfficePageContext& pageContext() const { return *pageContext_; }

    // Controls call this after changing the window state; the views follow after the current
    // event, so a control may remove itself.
    void changed();
    // Brings every view up to date now.
    void refresh();
    // The settings command of the application's menu: leaves any cloud office and opens the
    // general settings.
    void openSettings();

    // What the page area shows, and whose it is, for tests.
    office::PageRoute pageRoute() const { return shownRoute_.value_or(office::PageRoute{}); }
    QWidget* page() const { return page_; }
    QWidget* leftColumn() const { return left_; }
    // The open sheet, if any (a task or office sheet, or the company setup).
    QDialog* sheet() const { return sheet_; }

protected:
    // A sheet chosen while the window was hidden opens once the window is shown and mapped.
    void showEvent(QShowEvent* event) override;
    // Watches the window for its exposure while a sheet waits for it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A refresh after the current event, and the refresh it runs: only the changed tasks when the
    // document's live fields were all that changed.
    void queueRefresh();
    void refreshChanged();
    // Writes the reports put away that may still be offered to the lifecycle preferences, when
    // they changed, so that a restart does not offer them again.
    void keepReadReports();
    void showLeftColumn();
    void showPage();
    void showSheets();
    void closeSheet();
    void showInspector(const Job& task);
    // The new-task sheet, or with a finished task its hand-off to a colleague.
    void showComposeSheet(const std::optional<Job>& handedOff);
    // Whether the sheet's task was queued, once it is written; a hand-off then shows the board.
    static QCoro::Task<bool> queued(QCoro::Task<std::optional<QUuid>> enqueueing);
    static QCoro::Task<bool> queuedHandOff(QPointer<OfficeView> view, QCoro::Task<std::optional<QUuid>> enqueueing);
    // The room designer of the shown office.
    void showFurnishingSheet();
    // Opens a sheet of the window; when it finishes, the window's modal is cleared.
    void presentSheet(QDialog* sheet);
    // Opens the sheet if it is not open yet, and puts it in front of the window; until the window
    // is mapped, waits for it.
    void bringSheetForward();

    OfficeStore& store_;
    OfficeWindowState state_;
    OfficePageContext* pageContext_ = nullptr;
    bool refreshQueued_ = false;
    // Since the last refresh: the document revision it showed, and whether anything but the
    // document (the window's own state, another property of the store) changed.
    quint64 shownRevision_ = 0;
    bool widerChange_ = false;

    QWidget* left_ = nullptr;
    OfficeSidebar* sidebar_ = nullptr;
    IconRail* rail_ = nullptr;
    OfficeTopBar* topBar_ = nullptr;
    QWidget* saveWarning_ = nullptr;
    QLabel* saveWarningText_ = nullptr;
    OfficeCopyOffer* copyOffer_ = nullptr;
    QVBoxLayout* main_ = nullptr;
    QWidget* page_ = nullptr;
    // The route of the page shown; none before the first.
    std::optional<office::PageRoute> shownRoute_;
    QPointer<QDialog> sheet_;
    QString sheetKey_;
};

} // namespace lnh
