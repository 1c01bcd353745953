#pragma once

// The tasks a director's task handed out, in the inspector: one row per assignment and per report
// that came back, with its title, its agent and its status. A click on a row asks for that task,
// which the inspector opens over itself. Hidden for tasks of desks that do not route and for those
// that handed out nothing.

#include "model/Job.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace lnh {

class OfficeStore;

namespace inspector {

// The tasks under `job` in the document's order: its assignments and its reports; none for a
// task of a desk that does not route.
QList<Job> delegatedTasks(const OfficeStore& store, const Job& job);

} // namespace inspector

class JobDelegatedTasksView : public QWidget {
    Q_OBJECT

public:
    JobDelegatedTasksView(OfficeStore& store, const Job& job, QWidget* parent = nullptr);

    void refresh(const Job& job);
    // The rows, in order; each is a button.
    QList<QWidget*> rows() const { return rows_; }

Q_SIGNALS:
    void taskRequested(const lnh::Job& task);

private:
    OfficeStore& store_;
    // What the rows show: each task's id, title, agent and status.
    QStringList shown_;
    QVBoxLayout* column_ = nullptr;
    QList<QWidget*> rows_;
};

} // namespace lnh
