#pragma once

// What every page of the office window is made from: the small context the window hands it, and
// the base that the window refreshes after each change. The window's table of pages names each
// page's maker; the pages of features are made in their views folders from these alone.

#include "viewblocks/state/OfficePage.h"
#include "viewblocks/state/SettingsSection.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace lnh {

class OfficeStore;
class OfficeWindowState;

// What a page reaches of its window: the document, the window's state and the change signal. A
// control that changes the state emits changed(); the window then refreshes its views once, after
// the current event, so the control may be gone by then. Callbacks that outlive a turn of the
// event loop hold the context through a QPointer: it goes with the window.
class OfficePageContext : public QObject {
    Q_OBJECT

public:
    // `window` is the widget the pages' own sheets open over.
    OfficePageContext(OfficeStore& store, OfficeWindowState& state, QWidget* window);

    OfficeStore& store() const { return store_; }
    OfficeWindowState& state() const { return state_; }
    QWidget* window() const { return window_; }

Q_SIGNALS:
    void changed();

private:
    OfficeStore& store_;
    OfficeWindowState& state_;
    QPointer<QWidget> window_;
};

// What one page is made from: the context, the page the window shows, and what only the window
// itself can do for a page.
struct PageMaking {
    OfficePageContext& context;
    const OfficePage& page;
    // A remote office's view opens on its connection form: the window asked for it, once.
    bool connectionForm = false;
    // Opens settings at a section, or the page of a section that has one of its own; the window
    // follows the change.
    std::function<void(SettingsSection section)> showSettings;
};

class OfficePageView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void refresh() = 0;
    // Shows a change of the document that touched only the live fields of `jobs` (streamed text, a
    // run step) by updating what shows those tasks, without going over the office's other tasks.
    // False when the page cannot, and the window refreshes it in full instead.
    virtual bool refreshLive(const QSet<QUuid>& jobs)
    {
        Q_UNUSED(jobs);
        return false;
    }
};

} // namespace lnh
