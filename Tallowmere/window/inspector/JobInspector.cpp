#include "window/inspector/JobInspector.h"

#include "accounts/AccountStatus.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/JobInspectorSizing.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/Rules.h"
#include "viewblocks/kit/SheetSizing.h"
#include "viewblocks/panels/InspectorParts.h"
#include "viewblocks/panels/TaskSheet.h"
#include "viewblocks/preview/FilePreview.h"
#include "window/inspector/InspectorDisclosure.h"
#include "window/inspector/JobApprovalCard.h"
#include "window/inspector/JobDelegatedTasks.h"
#include "window/inspector/JobInspectorHeading.h"
#include "window/workroom/JobSteeringSheet.h"
#include "window/workroom/QueuedJobEditor.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

using inspector::column;

namespace {

const QColor kForeground(232, 230, 223);

} // namespace

JobInspector::JobInspector(OfficeStore& store, const Job& job, std::optional<Desk> desk, std::function<void()> handoff,
                           std::function<void()> close, QWidget* parent)
    : QDialog(parent, Qt::Sheet), store_(&store), job_(job), desk_(std::move(desk)), handoff_(std::move(handoff)),
      close_(std::move(close))
{
    setObjectName(u"jobInspector"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(job_.title);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, OfficeColors::panel());
    colours.setColor(QPalette::WindowText, kForeground);
    colours.setColor(QPalette::Text, kForeground);
    setPalette(colours);
    setAutoFillBackground(true);
    build();
    resize(JobInspectorSizing::width(), SheetSizing::height(760));
    // The task's approvals and questions, and its provider's limits, live beside the document; the
    // runtime's tick alone changes nothing shown.
    connect(&store, &OfficeStore::changed, this, [this] { refresh(); });
    connect(&accounts::status(store), &AccountStatus::changed, this, [this] { refresh(); });
    using Runtime = RuntimeStatus::Property;
    whenChanged(runtime::status(store), this, {Runtime::approvals, Runtime::inputRequests}, [this] { refresh(); });
    refresh();
}

JobInspector::~JobInspector() = default;

void JobInspector::install()
{
    taskSheet::install([](OfficeStore& store, const Job& job, const std::optional<Desk>& desk, std::function<void()> close,
                          QWidget* parent) -> QDialog* {
        auto* sheet = new JobInspector(store, job, desk, {}, std::move(close), parent);
        sheet->setEmptyWhenGone(true);
        return sheet;
    });
}

void JobInspector::build()
{
    OfficeStore& store = *store_;
    body_ = new QWidget(this);
    column(this, 0)->addWidget(body_);
    QVBoxLayout* body = column(body_, 0);

    heading_ = new JobInspectorHeading(store, job_, [this] { reject(); }, handoff_, body_);
    body->addWidget(heading_);
    connect(heading_, &JobInspectorHeading::editRequested, this,
            [this] { openSheet(new QueuedJobEditor(*store_, job_, this)); });
    connect(heading_, &JobInspectorHeading::steerRequested, this,
            [this] { openSheet(new JobSteeringSheet(*store_, job_, this)); });

    body->addWidget(new Divider(body_));

    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(u"inspectorSections"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget;
    sections->setAutoFillBackground(false);
    QVBoxLayout* sectionColumn = column(sections, 22, QMargins(26, 26, 26, 26));
    scroll->setWidget(sections);
    scroll->viewport()->setAutoFillBackground(false);
    body->addWidget(scroll, 1);

    // The sections, in the table's order.
    const InspectorSectionMaking making{
        .store = store,
        .job = job_,
        .desk = desk_,
        .sheet = this,
        .parent = sections,
        .openSheet = [this](QDialog* sheet) { openSheet(sheet); },
        .preview = [this](const ResultAttachment& attachment) { showPreview(attachment); },
        .showTask = [this](const Job& task) { showTask(task); },
    };
    for (const InspectorSectionInfo& row : inspector::inspectorSections()) {
        InspectorSectionView made = row.make(making);
        sectionColumn->addWidget(made.view, 0, made.alignment);
        sections_.append({row.section, std::move(made)});
    }
    sectionColumn->addStretch(1);
}

void JobInspector::refresh()
{
    if (!store_)
        return;
    const OfficeStore& store = *store_;
    // The store's newer record while it has the task; its last value once it is gone, or nothing
    // at all where the presenter asks for an empty sheet then.
    const Job* current = store.job(job_.id);
    if (current)
        job_ = *current;
    const bool shows = current || !emptyWhenGone_;
    body_->setVisible(shows);
    if (!shows)
        return;

    heading_->refresh(job_);
    for (auto& shown : sections_)
        shown.second.refresh(job_);
}

void JobInspector::setEmptyWhenGone(bool empty)
{
    emptyWhenGone_ = empty;
    refresh();
}

QWidget* JobInspector::section(InspectorSection section) const
{
    for (const auto& [shown, made] : sections_) {
        if (shown == section)
            return made.view;
    }
    return nullptr;
}

QList<QWidget*> JobInspector::approvalCards() const
{
    const auto* approvals = qobject_cast<JobApprovalList*>(section(InspectorSection::approvals));
    return approvals ? approvals->cards() : QList<QWidget*>();
}

InspectorDisclosure* JobInspector::activityRow() const
{
    return qobject_cast<InspectorDisclosure*>(section(InspectorSection::activity));
}

InspectorDisclosure* JobInspector::originalTaskRow() const
{
    return qobject_cast<InspectorDisclosure*>(section(InspectorSection::originalTask));
}

InspectorDisclosure* JobInspector::detailsRow() const
{
    return qobject_cast<InspectorDisclosure*>(section(InspectorSection::details));
}

JobDelegatedTasksView* JobInspector::delegatedTasks() const
{
    return qobject_cast<JobDelegatedTasksView*>(section(InspectorSection::delegated));
}

QAbstractButton* JobInspector::contextButton() const
{
    return qobject_cast<QAbstractButton*>(section(InspectorSection::context));
}

QAbstractButton* JobInspector::workspaceButton() const
{
    return qobject_cast<QAbstractButton*>(section(InspectorSection::workspace));
}

void JobInspector::reject()
{
    if (close_)
        close_();
    else
        QDialog::reject();
}

void JobInspector::openSheet(QDialog* sheet)
{
    if (secondary_) {
        sheet->deleteLater();
        return;
    }
    secondary_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void JobInspector::showPreview(const ResultAttachment& attachment)
{
    if (secondary_)
        return;
    if (store_)
        secondary_ = FilePreview::present(*store_, attachment, this);
}

void JobInspector::showTask(const Job& task)
{
    if (!store_)
        return;
    const Job* stored = store_->job(task.id);
    std::optional<Desk> desk;
    if (const Desk* found = store_->desk(task.deskID))
        desk = *found;
    auto* nested = new JobInspector(*store_, stored ? *stored : task, desk, {}, {}, this);
    nested->setMinimumSize(620, 520);
    nested->resize(760, 720);
    openSheet(nested);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobInspector.cpp"
