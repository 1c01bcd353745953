#pragma once

// The tasks of an agent's conversation as a list model, in the order shown: one row per task. A
// change of one task tells the views about that one row alone, so a streamed piece of text costs
// the same whether the agent has ten tasks or twenty thousand.

#include "model/Job.h"

#include <QAbstractListModel>
#include <QHash>

namespace lnh {

class JobConversationModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { JobIDRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The task's title as its display text and accessible name, and its identity.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The tasks to list. The same tasks in the same order change only the rows whose task differs;
    // any other list starts the model afresh.
    void setJobs(QList<Job> jobs);
    // Shows the new state of a listed task (a task as shown changes nothing); false when the task is
    // not listed.
    bool updateJob(const Job& job);

    const Job& job(int row) const { return jobs_.at(row); }
    // The row of a listed task, else -1.
    int rowOf(const QUuid& jobID) const { return rows_.value(jobID, -1); }
    QList<QUuid> ids() const;

private:
    QList<Job> jobs_;
    QHash<QUuid, int> rows_;
};

} // namespace lnh
