#pragma once

// What every page of the office window is made from: the small context the window hands it, and
// the base that the window refreshes after each change.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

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
