#include "ui/workroom/JobConversationModel.h"

#include <algorithm>

namespace lnh {

int JobConversationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(jobs_.size());
}

QVariant JobConversationModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Job& shown = jobs_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return shown.title;
    case JobIDRole:
        return QVariant::fromValue(shown.id);
    default:
        return {};
    }
}

void JobConversationModel::setJobs(QList<Job> jobs)
{
    const bool sameRows = jobs.size() == jobs_.size()
                          && std::ranges::equal(jobs, jobs_, [](const Job& a, const Job& b) { return a.id == b.id; });
    if (!sameRows) {
        beginResetModel();
        jobs_ = std::move(jobs);
        rows_.clear();
        rows_.reserve(jobs_.size());
        for (qsizetype at = 0; at < jobs_.size(); ++at)
            rows_.insert(jobs_.at(at).id, int(at));
        endResetModel();
        return;
    }
    for (qsizetype at = 0; at < jobs.size(); ++at)
        if (!(jobs.at(at) == jobs_.at(at)))
            updateJob(jobs.at(at));
}

bool JobConversationModel::updateJob(const Job& job)
{
    const int row = rowOf(job.id);
    if (row < 0)
        return false;
    if (jobs_.at(row) == job)
        return true;
    jobs_[row] = job;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

QList<QUuid> JobConversationModel::ids() const
{
    QList<QUuid> ids;
    ids.reserve(jobs_.size());
    for (const Job& listed : jobs_)
        ids.append(listed.id);
    return ids;
}

} // namespace lnh
