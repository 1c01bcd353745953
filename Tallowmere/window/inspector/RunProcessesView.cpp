#include "window/inspector/RunProcessesView.h"

#include "engines/FailureText.h"
#include "model/RunFailure.h"
#include "runtime/OwnerControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/panels/InspectorParts.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

constexpr int inset = 17;
constexpr qreal radius = 11;
constexpr int confirmationInset = 26;
constexpr int confirmationWidth = 480;

// What a failed fetch or stop says to the owner.
QString failureText(const std::exception_ptr& failure)
{
    return engines::failureText(failure, u"The agent's processes could not be reached. Try again."_s);
}

} // namespace

RunProcessesView::RunProcessesView(OfficeStore& store, const Job& job, QWidget* parent)
    : inspector::Card(radius, parent), store_(&store), jobID_(job.id)
{
    setObjectName(u"processes"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(inspector::heading(u"processesHeading"_s, QStringLiteral("terminal"), tr("Background processes"), this),
                      1, Qt::AlignVCenter);
    refresh_ = new OfficeQuietButton(tr("Refresh"), true, this);
    refresh_->setObjectName(u"refreshProcesses"_s);
    refresh_->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QAbstractButton::clicked, this, &RunProcessesView::fetch);
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    message_ = inspector::wrappingLabel(u"processesMessage"_s, OfficeFonts::system(12), OfficeColors::muted(), this);
    column->addWidget(message_);

    rows_ = new QWidget(this);
    rows_->setObjectName(u"processRows"_s);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    column->addWidget(rows_);

    showState();
}

RunProcessesView::~RunProcessesView() = default;

void RunProcessesView::refresh(const Job& job)
{
    if (job.id == jobID_)
        return;
    // Another task: nothing of the last one's processes belongs to it.
    closeConfirmation();
    jobID_ = job.id;
    processes_.clear();
    issue_.reset();
    loaded_ = false;
    ++fetchTicket_;
    fetching_ = false;
    showState();
    if (isVisible())
        startFetch();
}

void RunProcessesView::fetch()
{
    if (busy())
        return;
    startFetch();
}

void RunProcessesView::startFetch()
{
    if (!store_)
        return;
    fetching_ = true;
    showState();
    [](QPointer<RunProcessesView> view, QPointer<OfficeStore> store, QUuid jobID, quint64 ticket) -> QCoro::Task<void> {
        std::optional<QList<RunBackgroundProcess>> processes;
        std::optional<QString> failure;
        try {
            processes = co_await runtime::backgroundProcesses(*store, jobID);
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        if (view)
            view->fetched(ticket, std::move(processes), std::move(failure));
    }(this, store_, jobID_, ++fetchTicket_);
}

void RunProcessesView::fetched(quint64 ticket, std::optional<QList<RunBackgroundProcess>> processes,
                               std::optional<QString> failure)
{
    if (ticket != fetchTicket_)
        return; // abandoned, or overtaken by a later fetch
    if (processes) {
        processes_ = std::move(*processes);
        issue_.reset();
        loaded_ = true;
    } else {
        // The rows of the last good fetch stay below the failure.
        issue_ = std::move(failure);
    }
    fetching_ = false;
    showState();
}

void RunProcessesView::requestStop(const RunBackgroundProcess& process)
{
    if (busy() || selected_)
        return;
    selected_ = process;
    openConfirmation();
}

void RunProcessesView::cancelStop()
{
    closeConfirmation();
}

void RunProcessesView::confirmStop()
{
    if (!selected_ || !store_)
        return;
    const QString processID = selected_->id;
    closeConfirmation();
    stopping_ = true;
    showState();
    [](QPointer<RunProcessesView> view, QPointer<OfficeStore> store, QUuid jobID, QString processID) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await runtime::stopBackgroundProcess(*store, jobID, processID);
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        if (view)
            view->stopped(std::move(failure));
    }(this, store_, jobID_, processID);
}

void RunProcessesView::stopped(std::optional<QString> failure)
{
    if (failure) {
        // The list is not fetched again: it shows what was there before the stop.
        issue_ = std::move(failure);
    } else {
        // The new list clears an earlier failure once it arrives.
        startFetch();
    }
    stopping_ = false;
    showState();
}

void RunProcessesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        startFetch();
}

void RunProcessesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !fetching_)
        return;
    // Off screen the answer is of no use; the card fetches again when it comes back.
    ++fetchTicket_;
    fetching_ = false;
    showState();
}

void RunProcessesView::openConfirmation()
{
    auto* sheet = new QDialog(this);
    sheet->setObjectName(u"stopConfirmation"_s);
    sheet->setWindowTitle(tr("Stop this process?"));
    sheet->setWindowModality(Qt::WindowModal);
    inspector::paintSheet(sheet, this);
    sheet->setFixedWidth(confirmationWidth);

    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(confirmationInset, confirmationInset, confirmationInset, confirmationInset);
    column->setSpacing(18);
    QLabel* title = inspector::plainLabel(u"confirmationTitle"_s, OfficeFonts::system(15, QFont::Bold), QColor(), sheet);
    title->setText(tr("Stop this process?"));
    column->addWidget(title);
    QLabel* command = inspector::selectableLabel(u"confirmationCommand"_s, inspector::monospaced(12), QColor(), sheet);
    command->setText(selected_->command);
    column->addWidget(command);
    QLabel* note = inspector::wrappingLabel(u"confirmationNote"_s, OfficeFonts::system(12), OfficeColors::muted(), sheet);
    note->setText(tr("Only this task’s selected background process will be stopped. Its unsaved work may be lost."));
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OfficeQuietButton(tr("Cancel"), false, sheet);
    cancel->setObjectName(u"cancelStop"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, &RunProcessesView::cancelStop);
    buttons->addWidget(cancel);
    auto* stop = new OfficePrimaryButton(tr("Stop process"), sheet);
    stop->setObjectName(u"confirmStop"_s);
    stop->setAutoDefault(false);
    connect(stop, &QAbstractButton::clicked, this, &RunProcessesView::confirmStop);
    buttons->addWidget(stop);
    column->addLayout(buttons);

    // Escape and the window's own close count as "Cancel".
    connect(sheet, &QDialog::rejected, this, [this, sheet] {
        if (confirmation_ == sheet)
            closeConfirmation();
    });
    confirmation_ = sheet;
    sheet->open();
}

void RunProcessesView::closeConfirmation()
{
    selected_.reset();
    if (!confirmation_)
        return;
    QDialog* sheet = confirmation_;
    confirmation_ = nullptr;
    sheet->disconnect(this);
    sheet->hide();
    sheet->deleteLater();
}

void RunProcessesView::showState()
{
    kit::setEnabledOr(refresh_, busy() ? u"The processes are being read or stopped now."_s : QString());

    if (issue_) {
        message_->setFont(OfficeFonts::system(11));
        OfficeColors::setTextColour(message_, OfficeColors::orange());
        message_->setText(*issue_);
    } else if (loaded_ && processes_.isEmpty()) {
        message_->setFont(OfficeFonts::system(12));
        OfficeColors::setTextColour(message_, OfficeColors::muted());
        message_->setText(tr("No background processes reported for this task."));
    }
    // Before the first good fetch there is nothing to say.
    message_->setVisible(issue_ || (loaded_ && processes_.isEmpty()));

    if (processes_ != shownRows_) {
        while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const RunBackgroundProcess& process : std::as_const(processes_)) {
            auto* row = new QWidget(rows_);
            row->setObjectName(u"process"_s);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(4);
            QLabel* command = inspector::selectableLabel(u"processCommand"_s, inspector::monospaced(11), QColor(), row);
            command->setText(process.command);
            texts->addWidget(command);
            QLabel* folder =
                inspector::selectableLabel(u"processFolder"_s, OfficeFonts::system(10), OfficeColors::muted(), row);
            folder->setText(process.folder);
            // An empty folder still takes its line.
            folder->setMinimumHeight(QFontMetrics(folder->font()).lineSpacing());
            texts->addWidget(folder);
            layout->addLayout(texts, 1);
            auto* stop = new OfficeQuietButton(tr("Stop"), true, row);
            stop->setObjectName(u"stopProcess"_s);
            connect(stop, &QAbstractButton::clicked, this, [this, process] { requestStop(process); });
            layout->addWidget(stop, 0, Qt::AlignTop);
            rowsLayout_->addWidget(row);
        }
        shownRows_ = processes_;
    }
    rows_->setVisible(!processes_.isEmpty());
    for (OfficeQuietButton* stop : rows_->findChildren<OfficeQuietButton*>(u"stopProcess"_s))
        kit::setEnabledOr(stop, busy() ? u"The processes are being read or stopped now."_s : QString());
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_RunProcessesView.cpp"
