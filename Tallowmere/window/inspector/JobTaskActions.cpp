#include "window/inspector/JobTaskActions.h"

#include "accounts/Providers.h"
#include "openclaw/RemoteResultChecks.h"
#include "runtime/Enqueue.h"
#include "runtime/OwnerControls.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

QString editSymbol()
{
    return QStringLiteral("pencil");
}

QString earlierSymbol()
{
    return QStringLiteral("arrow.up");
}

QString laterSymbol()
{
    return QStringLiteral("arrow.down");
}

QString steerSymbol()
{
    return QStringLiteral("arrow.triangle.branch");
}

QString stopSymbol()
{
    return QStringLiteral("stop");
}

QString retrySymbol()
{
    return QStringLiteral("arrow.clockwise");
}

QString handoffSymbol()
{
    return QStringLiteral("arrow.turn.up.right");
}

} // namespace

JobTaskActions::JobTaskActions(OfficeStore& store, const Job& job, std::function<void()> handoff, QWidget* parent)
    : QWidget(parent), store_(&store), job_(job), handoff_(std::move(handoff))
{
    setObjectName(u"taskActions"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    edit_ = addButton(u"editTask"_s, tr("Edit"), editSymbol());
    connect(edit_, &QAbstractButton::clicked, this, &JobTaskActions::editRequested);

    earlier_ = addButton(u"moveEarlier"_s, QString(), earlierSymbol());
    earlier_->setToolTip(tr("Move earlier in the queue"));
    earlier_->setAccessibleName(tr("Move task earlier"));
    connect(earlier_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            runtime::moveQueuedJob(*store_, job_.id, true);
    });

    later_ = addButton(u"moveLater"_s, QString(), laterSymbol());
    later_->setToolTip(tr("Move later in the queue"));
    later_->setAccessibleName(tr("Move task later"));
    connect(later_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            runtime::moveQueuedJob(*store_, job_.id, false);
    });

    steer_ = addButton(u"steerTask"_s, tr("Adjust"), steerSymbol());
    steer_->setToolTip(tr("Send a correction to the running task"));
    connect(steer_, &QAbstractButton::clicked, this, &JobTaskActions::steerRequested);

    stop_ = addButton(u"stopTask"_s, tr("Stop"), stopSymbol());
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            runtime::stop(*store_, job_.id);
    });

    // Looks the recorded remote run up again; nothing is sent to the remote office.
    checkRemote_ = addButton(u"checkRemoteResult"_s, tr("Check remote result"), QString());
    connect(checkRemote_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            openclaw::checkInterruptedRemoteJob(*store_, job_.id);
    });

    retry_ = addButton(u"retryTask"_s, tr("Retry"), retrySymbol());
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        // A refused retry leaves the task as it was; the store says why in the task, if anything.
        if (store_)
            runtime::queueRetry(*store_, job_.id, false);
    });

    handoffButton_ = addButton(u"handOffTask"_s, tr("Hand off"), handoffSymbol());
    connect(handoffButton_, &QAbstractButton::clicked, this, [this] {
        if (handoff_)
            handoff_();
    });

    refresh(job);
}

OfficeQuietButton* JobTaskActions::addButton(const QString& name, const QString& title, const QString& symbol)
{
    auto* button = new OfficeQuietButton(title, true, this);
    button->setObjectName(name);
    button->setSymbol(symbol);
    layout()->addWidget(button);
    return button;
}

bool JobTaskActions::canSteer(const OfficeStore& store, const Job& job)
{
    if (job.status != JobStatus::running || job.targetOfficeID)
        return false;
    const Desk* desk = store.desk(job.deskID);
    if (!desk)
        return false;
    const std::optional<EngineInfo> info = accounts::providerInfo(store, desk->provider);
    return info && info->family() == u"codex"_s;
}

void JobTaskActions::refresh(const Job& job)
{
    job_ = job;
    const JobStatus status = job.status;
    const bool queued = status == JobStatus::queued;
    // Stopping also ends a remote-result check still under way, so it wins over retrying.
    const bool stoppable = queued || isActive(status) || job.remoteRecoveryPending == true;

    edit_->setVisible(queued);
    earlier_->setVisible(queued);
    later_->setVisible(queued);
    steer_->setVisible(store_ && canSteer(*store_, job));
    stop_->setVisible(stoppable);
    checkRemote_->setVisible(!stoppable && canRetry(status) && job.remoteRun);
    retry_->setVisible(!stoppable && canRetry(status));
    handoffButton_->setVisible(status == JobStatus::done && handoff_);
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_JobTaskActions.cpp"
