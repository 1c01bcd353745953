#include "ui/inspector/JobDelegatedTasks.h"

#include "store/OfficeStore.h"
#include "ui/icons/OfficeIcons.h"
#include "ui/inspector/InspectorLookups.h"
#include "ui/inspector/InspectorParts.h"
#include "ui/kit/CardRowButton.h"
#include "ui/kit/OfficeColors.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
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

namespace {

// One task: its symbol, its title over its agent and status, and a chevron; the whole row opens it.
class DelegatedTaskRow : public CardRowButton {
public:
    DelegatedTaskRow(const Job& task, const QString& agent, QWidget* parent) : CardRowButton(9, parent)
    {
        setObjectName(u"delegatedTask"_s);
        setAccessibleName(task.title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(13, 11, 13, 11);
        row->setSpacing(12);
        const QString symbol = task.reportRound ? u"doc.text"_s : u"arrow.turn.down.right"_s;
        row->addWidget(new inspector::SymbolView(symbol, OfficeColors::mint(), 14, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* title = panels::textLabel(u"delegatedTaskTitle"_s, OfficeFonts::system(12.5, QFont::Medium), QColor(232, 230, 223), this);
        title->setWordWrap(true);
        title->setText(task.title);
        QLabel* detail = panels::textLabel(u"delegatedTaskDetail"_s, OfficeFonts::system(11), OfficeColors::muted(), this);
        detail->setText(agent + u" · "_s + task.statusLabel());
        texts->addWidget(title);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(OfficeIcons::pixmap(u"chevron.right"_s, OfficeColors::muted(), 11, devicePixelRatioF()));
        row->addWidget(chevron);
        finishLabel();
    }
};

} // namespace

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
        auto* row = new DelegatedTaskRow(tasks[index], agents[index], this);
        const Job task = tasks[index];
        connect(row, &QAbstractButton::clicked, this, [this, task] { Q_EMIT taskRequested(task); });
        column_->addWidget(row);
        rows_.append(row);
    }
}

} // namespace lnh
