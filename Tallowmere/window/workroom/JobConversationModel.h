#pragma once

// The tasks of an agent's conversation as a list model, in the order shown: one row per task. The
// model holds the tasks' ids and reads each task from the store when asked, so that listing an
// agent's whole history copies none of it. A change of one task tells the views about that one
// row alone, so a streamed piece of text costs the same whether the agent has ten tasks or twenty
// thousand.

#include "model/Job.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

namespace lnh {

class OfficeStore;

class JobConversationModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { JobIDRole = Qt::UserRole + 1 };

    explicit JobConversationModel(const OfficeStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // The task's title as its display text and accessible name, and its identity.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The tasks to list. The same tasks in the same order keep their rows, each of which may show
    // a changed task; any other list starts the model afresh.
    void setJobs(QList<QUuid> ids);
    // Tells the views that a listed task changed; false when the task is not listed.
    bool updateJob(const QUuid& jobID);

    // The task of a row as the store has it now; none once the store no longer does.
    const Job* job(int row) const;
    const QUuid& id(int row) const { return ids_.at(row); }
    // The row of a listed task, else -1.
    int rowOf(const QUuid& jobID) const { return rows_.value(jobID, -1); }
    const QList<QUuid>& ids() const { return ids_; }

private:
    QPointer<const OfficeStore> store_;
    QList<QUuid> ids_;
    QHash<QUuid, int> rows_;
};

} // namespace lnh
