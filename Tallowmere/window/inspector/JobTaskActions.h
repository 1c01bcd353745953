#pragma once

// The buttons that act on a task as a whole, as its status allows: edit a queued task or move it in
// the office's queue, send a running Codex agent a correction, stop the work, look up the result of
// its remote run again, retry ended work, and hand finished work on to another agent. No button is
// ever disabled; an operation that has nothing to do (moving the first task earlier) leaves the
// office as it is.
//
// Editing and correcting open sheets of the inspector, so they are signals; handing on belongs to
// whoever presented the inspector, who gives the action or leaves it out. Every other button calls
// the runtime's owner operation at once.

#include "model/Job.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lnh {

class OfficeQuietButton;
class OfficeStore;

class JobTaskActions : public QWidget {
    Q_OBJECT

public:
    // Without `handoff`, a finished task offers no hand-off.
    JobTaskActions(OfficeStore& store, const Job& job, std::function<void()> handoff = {}, QWidget* parent = nullptr);

    // Shows the buttons that the task and the store allow now.
    void refresh(const Job& job);

    // Whether a correction may be sent: the task runs in this office, on an agent of the Codex
    // family (its own account or one whose provider family is Codex).
    static bool canSteer(const OfficeStore& store, const Job& job);

Q_SIGNALS:
    void editRequested();
    void steerRequested();

private:
    OfficeQuietButton* addButton(const QString& name, const QString& title, const QString& symbol);

    QPointer<OfficeStore> store_;
    Job job_;
    std::function<void()> handoff_;
    OfficeQuietButton* edit_ = nullptr;
    OfficeQuietButton* earlier_ = nullptr;
    OfficeQuietButton* later_ = nullptr;
    OfficeQuietButton* steer_ = nullptr;
    OfficeQuietButton* stop_ = nullptr;
    OfficeQuietButton* checkRemote_ = nullptr;
    OfficeQuietButton* retry_ = nullptr;
    OfficeQuietButton* handoffButton_ = nullptr;
};

} // namespace lnh
