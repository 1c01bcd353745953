#include "window/workroom/JobConversationModel.h"

#include "store/OfficeStore.h"

namespace lnh {

JobConversationModel::JobConversationModel(const OfficeStore& store, QObject* parent)
    : QAbstractListModel(parent), store_(&store)
{
}

int JobConversationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

QVariant JobConversationModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (const Job* shown = job(index.row()))
            return shown->title;
        return {};
    case JobIDRole:
        return QVariant::fromValue(id(index.row()));
    default:
        return {};
    }
}

void JobConversationModel::setJobs(QList<QUuid> ids)
{
    if (ids == ids_) {
        if (!ids_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(ids_.size()) - 1));
        return;
    }
    beginResetModel();
    ids_ = std::move(ids);
    rows_.clear();
    rows_.reserve(ids_.size());
    for (qsizetype at = 0; at < ids_.size(); ++at)
        rows_.insert(ids_.at(at), int(at));
    endResetModel();
}

bool JobConversationModel::updateJob(const QUuid& jobID)
{
    const int row = rowOf(jobID);
    if (row < 0)
        return false;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

const Job* JobConversationModel::job(int row) const
{
    return store_ ? store_->job(ids_.at(row)) : nullptr;
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobConversationModel.cpp"
