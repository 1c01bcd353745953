#include "window/workroom/QueuedJobEditor.h"

#include "model/PortfolioFacts.h"
#include "model/Text.h"
#include "runtime/Enqueue.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/TaskPriorityLabel.h"
#include "viewblocks/kit/TypedText.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace lnh {

namespace {

constexpr int instructionsHeight = 150;

QVariant projectValue(const std::optional<QUuid>& projectID)
{
    return projectID ? QVariant::fromValue(*projectID) : QVariant();
}

} // namespace

QueuedJobEditor::QueuedJobEditor(OfficeStore& store, const Job& job, QWidget* parent)
    : WorkroomSheet(store, tr("Edit queued task"), tr("Changes apply before this assignment starts."),
                    QStringLiteral("text.badge.plus"), parent),
      store_(&store), job_(job), title_(job.title), prompt_(job.prompt),
      priority_(job.priority.value_or(TaskPriority::normal)), projectID_(job.projectID)
{
    setObjectName(QStringLiteral("queuedJobEditor"));

    titleField_ = new QLineEdit(title_, this);
    titleField_->setObjectName(QStringLiteral("taskTitle"));
    titleField_->setPlaceholderText(tr("Task title"));
    titleField_->setAccessibleName(tr("Title"));
    addRow(new OfficeDialogField(tr("Title"), new OfficeFieldSurface(titleField_, this), this));

    instructionsField_ = new QPlainTextEdit(this);
    instructionsField_->setObjectName(QStringLiteral("taskInstructions"));
    instructionsField_->setPlainText(prompt_);
    instructionsField_->setAccessibleName(tr("Task instructions"));
    auto* instructions = new OfficeFieldSurface(instructionsField_, this);
    instructions->setFixedHeight(instructionsHeight);
    addRow(new OfficeDialogField(tr("Instructions"), instructions, this));

    auto* choices = new QHBoxLayout;
    choices->setSpacing(15);
    prioritySelect_ = new OfficeSelect(tr("Priority"), false, this);
    prioritySelect_->setObjectName(QStringLiteral("taskPriority"));
    QList<OfficeSelectOption> priorities;
    for (const TaskPriority priority : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent})
        priorities.append({QVariant::fromValue(int(priority)), workroom::priorityTitle(priority)});
    prioritySelect_->setOptions(priorities);
    choices->addWidget(new OfficeDialogField(tr("Priority"), prioritySelect_, this), 1, Qt::AlignTop);
    projectSelect_ = new OfficeSelect(tr("Project"), false, this);
    projectSelect_->setObjectName(QStringLiteral("taskProject"));
    choices->addWidget(new OfficeDialogField(tr("Local project"), projectSelect_, this), 1, Qt::AlignTop);
    addRow(choices);

    lockNote_ = addNote(QStringLiteral("workspaceNote"), 11);
    lockNote_->setText(tr("This continuation keeps its existing project workspace. Create a separate task to work "
                          "in another project."));
    lockNote_->setVisible(workspaceLocked());

    saveButton_ = new OfficePrimaryButton(tr("Save changes"), this);
    saveButton_->setObjectName(QStringLiteral("saveChanges"));
    finishFrame(saveButton_);
    // Return saves from anywhere but the instructions, where it starts a new line.
    saveButton_->setDefault(true);

    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        title_ = text;
        refresh();
    });
    connect(instructionsField_, &QPlainTextEdit::textChanged, this, [this] {
        prompt_ = kit::typedText(*instructionsField_);
        refresh();
    });
    connect(prioritySelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        priority_ = TaskPriority(value.toInt());
        refresh();
    });
    connect(projectSelect_, &OfficeSelect::chosen, this, [this](const QVariant& value) {
        projectID_ = value.isValid() ? std::optional(value.value<QUuid>()) : std::nullopt;
        refresh();
    });
    connect(saveButton_, &QAbstractButton::clicked, this, &QueuedJobEditor::save);

    refresh();
    fitHeight();
}

bool QueuedJobEditor::workspaceLocked() const
{
    return job_.workspace.has_value() || job_.workspaceSourceJobID.has_value();
}

bool QueuedJobEditor::canSave() const
{
    if (text::isBlank(title_) || text::isBlank(prompt_) || !store_)
        return false;
    const Job* live = store_->job(job_.id);
    return live && live->status == JobStatus::queued;
}

void QueuedJobEditor::save()
{
    if (!canSave() || saving_)
        return;
    saving_ = true;
    whenFinished(this, runtime::editQueuedJob(*store_, job_.id, title_, prompt_, priority_, projectID_),
                 [](QueuedJobEditor& editor, const Expected<void>& saved) {
                     editor.saving_ = false;
                     if (saved) {
                         editor.accept();
                         return;
                     }
                     // Everything typed stays, so that the owner can correct it and save again.
                     editor.issue_ = saved.error().localizedDescription();
                     editor.refresh();
                 });
}

void QueuedJobEditor::refresh()
{
    prioritySelect_->setSelection(QVariant::fromValue(int(priority_)));

    // The office's own local projects that are in use, in the document's order.
    QList<OfficeSelectOption> projects{{QVariant(), tr("Office workspace")}};
    if (store_) {
        for (const OfficeProject& project : store_->state().projects.value_or(QList<OfficeProject>{})) {
            if (project.officeID == job_.officeID && !project.archived && !project.remoteOfficeID)
                projects.append({QVariant::fromValue(project.id), project.name});
        }
    }
    projectSelect_->setOptions(projects);
    projectSelect_->setSelection(projectValue(projectID_));
    kit::setEnabledOr(projectSelect_, workspaceLocked() ? tr("The task works in its own copy of the project already.") : QString());

    const Job* live = store_ ? store_->job(job_.id) : nullptr;
    kit::setEnabledOr(saveButton_, canSave()                            ? QString()
                                   : !live || live->status != JobStatus::queued ? tr("The task is no longer queued.")
                                   : text::isBlank(title_)              ? tr("Give the task a title first.")
                                                                        : tr("Write what the agent should do first."));
    showIssue(issue_);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_QueuedJobEditor.cpp"
