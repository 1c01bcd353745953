#include "window/inspector/JobDelegatedTasks.h"

#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/panels/InspectorParts.h"
#include "window/inspector/InspectorLookups.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace inspector {

QList<Job> delegatedTasks(const OfficeStore& store, const Job& job)
{
    const Desk* desk = store.desk(job.deskID);
    if (!desk || !desk->canRoute())
        return {};
    QList<Job> tasks;
    for (const Job& other : store.state().jobs) {
        if (other.parentID == job.id && other.id != job.id && (other.routed == true || other.reportRound))
            tasks.append(other);
    }
    return tasks;
}

} // namespace inspector

JobDelegatedTasksView::JobDelegatedTasksView(OfficeStore& store, const Job& job, QWidget* parent)
    : QWidget(parent), store_(store)
{
    setObjectName(u"delegatedTasks"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    column_->addWidget(inspector::heading(u"delegatedTasksHeading"_s, u"person.2"_s, u"Assigned work"_s, this));
    refresh(job);
}

void JobDelegatedTasksView::refresh(const Job& job)
{
    const QList<Job> tasks = inspector::delegatedTasks(store_, job);
    QStringList shown;
    QStringList agents;
    for (const Job& task : tasks) {
        agents.append(inspector::agentName(store_, task));
        shown.append(task.id.toString() + task.title + agents.last() + task.statusLabel());
    }
    setVisible(!tasks.isEmpty());
    if (shown == shown_)
        return;
    shown_ = shown;
    for (QWidget* row : std::as_const(rows_))
        delete row;
    rows_.clear();
    for (qsizetype index = 0; index < tasks.size(); ++index) {
        // One task: its symbol, its title over its agent and status; the whole row opens it.
        const QString symbol = tasks[index].reportRound ? u"doc.text"_s : u"arrow.turn.down.right"_s;
        auto* row = new inspector::LinkRow(u"delegatedTask"_s, u"delegatedTask"_s, symbol,
                                           {.titleFont = OfficeFonts::system(12.5, QFont::Medium)}, tasks[index].title,
                                           agents[index] + u" · "_s + tasks[index].statusLabel(), this);
        const Job task = tasks[index];
        connect(row, &QAbstractButton::clicked, this, [this, task] { Q_EMIT taskRequested(task); });
        column_->addWidget(row);
        rows_.append(row);
    }
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobDelegatedTasks.cpp"
