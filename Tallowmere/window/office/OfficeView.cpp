#include "window/office/OfficeView.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "cloud/CloudOfficeCenter.h"
#include "lifecycle/AppLifecycle.h"
#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/WelcomeView.h"
#include "runtime/AgentOperations.h"
#include "runtime/Enqueue.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "viewblocks/floor-art/OfficeFurnishingSheet.h"
#include "viewblocks/kit/DarkPalette.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/OfficeConversationCard.h"
#include "viewblocks/panels/OfficePageView.h"
#include "viewblocks/state/OfficeConversationItem.h"
#include "window/inspector/JobInspector.h"
#include "window/office/ComposeSheet.h"
#include "window/office/IconRail.h"
#include "window/office/NewDeskSheet.h"
#include "window/office/NewOfficeSheet.h"
#include "window/office/OfficeCopyOffer.h"
#include "window/office/OfficeSidebar.h"
#include "window/office/OfficeTopBar.h"
#include "window/pages/OfficePageTable.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace lnh {

namespace {

QWidget* line(QWidget* parent)
{
    auto* divider = new QWidget(parent);
    divider->setFixedWidth(1);
    OfficeColors::fillBackground(divider, OfficeColors::line());
    return divider;
}

} // namespace

OfficeView::OfficeView(OfficeStore& store, QWidget* parent) : QWidget(parent), store_(store), state_(store)
{
    setObjectName(QStringLiteral("officeView"));
    // The task sheet that the features' views open is the window's inspector.
    JobInspector::install();
    pageContext_ = new OfficePageContext(store_, state_, this);
    connect(pageContext_, &OfficePageContext::changed, this, [this] { changed(); });
    setPalette(office::darkPalette(palette()));
    setAutoFillBackground(true);

    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    left_ = new QWidget(this);
    left_->setObjectName(QStringLiteral("leftColumn"));
    OfficeColors::fillBackground(left_, OfficeColors::rail());
    auto* leftLayout = new QVBoxLayout(left_);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    sidebar_ = new OfficeSidebar(state_, [this] { changed(); }, left_);
    leftLayout->addWidget(sidebar_);
    rail_ = new IconRail(state_, [this] { changed(); }, left_);
    leftLayout->addWidget(rail_);
    body->addWidget(left_);
    body->addWidget(line(this));

    auto* mainColumn = new QWidget(this);
    OfficeColors::fillBackground(mainColumn, OfficeColors::desk());
    main_ = new QVBoxLayout(mainColumn);
    main_->setContentsMargins(0, 0, 0, 0);
    main_->setSpacing(0);
    topBar_ = new OfficeTopBar(state_, [this] { changed(); }, mainColumn);
    main_->addWidget(topBar_);

    saveWarning_ = new QWidget(mainColumn);
    saveWarning_->setObjectName(QStringLiteral("saveWarning"));
    QHBoxLayout* saveWarningRow = warningRow(saveWarning_);
    saveWarningText_ = new QLabel(saveWarning_);
    saveWarningText_->setWordWrap(true);
    saveWarningText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette orange = saveWarningText_->palette();
    orange.setColor(QPalette::WindowText, OfficeColors::orange());
    saveWarningText_->setPalette(orange);
    saveWarningRow->addWidget(saveWarningText_, 1);
    main_->addWidget(saveWarning_);
    copyOffer_ = new OfficeCopyOffer(store_, mainColumn);
    main_->addWidget(copyOffer_);
    body->addWidget(mainColumn, 1);

    // A report the owner put away before the last quit stays away.
    if (AppLifecycle* lifecycle = lifecycle::controller(store_)) {
        for (const QUuid& job : lifecycle->preferences().readReports.value_or(QList<QUuid>{}))
            state_.dismissedConversations.insert(OfficeConversationItem::reportID(job));
    }

    // Every change of the document refreshes once after the current event.
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property != OfficeStore::Property::state)
            widerChange_ = true;
        queueRefresh();
    });
    // So does every change of what the accounts and the runtime keep beside it (sign-ins,
    // catalogues, approvals, questions, the runtime's tick).
    const auto besideDocument = [this] {
        widerChange_ = true;
        queueRefresh();
    };
    connect(&accounts::status(store_), &AccountStatus::changed, this, besideDocument);
    connect(&runtime::status(store_), &RuntimeStatus::changed, this, besideDocument);

    // So does every change of the team state: the cloud office rows, the bar and the page area
    // follow it.
    if (CloudOfficeCenter* center = state_.cloudCenter())
        connect(center, &CloudOfficeCenter::snapshotChanged, this, [this] { changed(); });
    refresh();
}

OfficeView::~OfficeView()
{
    delete sheet_;
}

void OfficeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    bringSheetForward();
}

bool OfficeView::eventFilter(QObject* watched, QEvent* event)
{
    // The window has been mapped: the sheet that waited for it opens after this event.
    auto* shown = qobject_cast<QWindow*>(watched);
    if (shown && event->type() == QEvent::Expose && shown->isExposed()) {
        shown->removeEventFilter(this);
        QMetaObject::invokeMethod(this, [this] { bringSheetForward(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void OfficeView::bringSheetForward()
{
    if (!sheet_ || !isVisible())
        return;
    // A window manager keeps a sheet above its window only when it manages the window before the
    // sheet: a sheet mapped while its window is still being shown is stacked as a window of its
    // own, and the window then comes up over it and is blocked by a sheet that cannot be reached.
    // So the sheet waits until its window is exposed, that is mapped by the window manager.
    QWindow* shown = window()->windowHandle();
    if (!shown->isExposed()) {
        shown->installEventFilter(this);
        return;
    }
    if (!sheet_->isVisible())
        sheet_->open();
    sheet_->raise();
    sheet_->activateWindow();
}

void OfficeView::changed()
{
    widerChange_ = true;
    queueRefresh();
}

void OfficeView::queueRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { refreshChanged(); }, Qt::QueuedConnection);
}

void OfficeView::refreshChanged()
{
    // While an agent works, nearly every change is a piece of streamed text or a run step of one
    // task: the page shown updates that task alone, and nothing that lists all tasks is made again.
    const OfficeStore::Changes changes = store_.changesSince(shownRevision_);
    if (!widerChange_ && !changes.membership) {
        auto* shown = qobject_cast<OfficePageView*>(page_);
        if (changes.jobs.isEmpty() || (shown && shown->refreshLive(changes.jobs))) {
            refreshQueued_ = false;
            shownRevision_ = store_.revision();
            return;
        }
    }
    refresh();
}

void OfficeView::openSettings()
{
    state_.openSettings(SettingsSection::general);
    changed();
}

void OfficeView::refresh()
{
    refreshQueued_ = false;
    widerChange_ = false;
    shownRevision_ = store_.revision();
    state_.followSelectedDesk();
    showLeftColumn();
    topBar_->refresh();
    const std::optional<QString> issue = store_.saveIssue();
    saveWarning_->setVisible(issue.has_value());
    if (issue)
        saveWarningText_->setText(*issue);
    copyOffer_->refresh();
    keepReadReports();
    showPage();
    showSheets();
}

void OfficeView::keepReadReports()
{
    AppLifecycle* lifecycle = lifecycle::controller(store_);
    if (!lifecycle)
        return;
    // Of the reports put away, those the floor could still offer; an older one never shows again.
    const Date now = Date::now();
    QList<QUuid> read;
    for (const QString& id : std::as_const(state_.dismissedConversations)) {
        const std::optional<QUuid> job = OfficeConversationItem::reportJob(id);
        if (const Job* finished = job ? store_.job(*job) : nullptr;
            finished && OfficeConversationItem::recentlyFinished(*finished, now))
            read.append(*job);
    }
    std::sort(read.begin(), read.end());
    const QList<QUuid> kept = lifecycle->preferences().readReports.value_or(QList<QUuid>{});
    if (read == kept)
        return;
    lifecycle->updatePreferences([&](LifecyclePreferences& preferences) {
        preferences.readReports = read.isEmpty() ? std::nullopt : std::optional(read);
    });
}

void OfficeView::showLeftColumn()
{
    sidebar_->setVisible(!state_.compactRail);
    rail_->setVisible(state_.compactRail);
    left_->setFixedWidth(state_.compactRail ? 60 : 256);
    if (!state_.compactRail)
        sidebar_->refresh();
    else
        rail_->refresh();
}

void OfficeView::showPage()
{
    const office::PageRoute route = office::pageRoute(state_);
    if (route.area == office::PageRoute::Area::remoteOffice)
        state_.connectionOffice.reset(); // consumed by the first remote page shown
    if (!shownRoute_ || !route.sameView(*shownRoute_)) {
        delete page_;
        page_ = office::makePage(*pageContext_, state_.page, route);
        if (!page_)
            page_ = new QWidget; // nothing to show keeps the area's place
        main_->addWidget(page_, 1);
    }
    shownRoute_ = route;
    if (auto* shown = qobject_cast<OfficePageView*>(page_))
        shown->refresh();
}

void OfficeView::showSheets()
{
    // The task and office sheets, then the company setup; one sheet at a time.
    QString key;
    const auto* setup = sheetKey_ == QStringLiteral("setup") ? qobject_cast<const WelcomeView*>(sheet_.data()) : nullptr;
    if (state_.modal) {
        key = state_.modal->id();
    } else if (setup && setup->finishing()) {
        key = sheetKey_;
    } else if (lifecycle::needsWelcome(store_) && store_.diskReadable() && !store_.officeCopy()
               && !store_.lookingForOfficeCopy()) {
        // An unreadable document blocks every write, so a setup could never finish: none is
        // offered then, and the save warning says why. Nor while a copy of the owner's office is
        // offered, or may yet be: the setup would cover the offer, and the copy may make it
        // needless.
        key = QStringLiteral("setup");
    }
    if (key == sheetKey_)
        return;
    closeSheet();
    sheetKey_ = key;
    if (key.isEmpty())
        return;
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::job) {
        showInspector(*state_.modal->job);
        return;
    }
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::newJob) {
        showComposeSheet(std::nullopt);
        return;
    }
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::handoff) {
        showComposeSheet(*state_.modal->job);
        return;
    }
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::newOffice) {
        presentSheet(new NewOfficeSheet(
            [this](const QString& name, const QString& driver, const std::optional<QString>& folder) {
                state_.showOffice(store::addOffice(store_, name, driver, folder));
            },
            this));
        return;
    }
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::newDesk) {
        const std::optional<Office> office = state_.office();
        if (!office)
            return; // no office to hire into: no sheet
        const QUuid officeID = office->id;
        const QList<EngineInfo> providers = accounts::providers(store_);
        // The sheet starts on an account that can run the hire now, the director's when it can.
        const Desk* director = lifecycle::coordinator(store_, officeID);
        presentSheet(new NewDeskSheet(
            providers, accounts::status(store_).modelCatalogs(),
            accounts::hiringAccount(store_, providers, director ? director->provider : QString()),
            [this, officeID](const QString& name, const QString& provider, const QString& model, const QString& role,
                             Access access) {
                const std::optional<QUuid> hired = runtime::addDesk(store_, officeID, name, provider, model, role, access);
                if (hired)
                    state_.page = OfficePage::agent(*hired);
                return hired.has_value();
            },
            [this] { return store_.saveIssue(); }, this));
        return;
    }
    if (state_.modal && state_.modal->kind == OfficeModal::Kind::furnish) {
        showFurnishingSheet();
        return;
    }

    if (state_.modal)
        return; // a sheet that needs an office, with none shown
    // The first setup: no office named, so the store takes the saved draft or the first local
    // office. Once applied, the window shows the new office's managing director.
    presentSheet(new WelcomeView(
        store_, false, std::nullopt,
        [this](const CompanySetupCompletion& completion) {
            state_.showOffice(completion.officeID);
            state_.page = OfficePage::agent(completion.directorID);
            changed();
        },
        this));
}

void OfficeView::showFurnishingSheet()
{
    const std::optional<Office> office = state_.office();
    if (!office)
        return; // no office to furnish: no sheet
    const QUuid officeID = office->id;
    presentSheet(new OfficeFurnishingSheet(
        office->name, state_.furnishing(), state_.agents(), QStringLiteral("Saved only to this office"),
        [this, officeID](const OfficeFurnishing& furnishing) { return store::setOfficeFurnishing(store_, furnishing, officeID); },
        this));
}

void OfficeView::presentSheet(QDialog* sheet)
{
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet != sheet_)
            return;
        // The company setup ends by being applied; any other sheet was the window's modal.
        if (sheetKey_ != QStringLiteral("setup"))
            state_.modal.reset();
        sheet_ = nullptr;
        sheetKey_.clear();
        sheet->deleteLater();
        changed();
    });
    sheet_ = sheet;
    if (isVisible())
        bringSheetForward();
}

void OfficeView::showInspector(const Job& task)
{
    // The store's record of the task; a task the store no longer has shows an empty sheet.
    const Job* stored = store_.job(task.id);
    const Job job = stored ? *stored : task;
    std::optional<Desk> desk;
    if (const Desk* found = store_.desk(job.deskID))
        desk = *found;
    // A task may be handed on when the shown office has another agent than the task's, not a
    // managing director.
    std::function<void()> handoff;
    if (!handoffCandidates(state_.agents(), job).isEmpty()) {
        handoff = [this, job] {
            state_.modal = OfficeModal{OfficeModal::Kind::handoff, job};
            changed();
        };
    }
    auto* inspector = new JobInspector(store_, job, desk, std::move(handoff), [this] {
        state_.modal.reset();
        changed();
    }, this);
    inspector->setEmptyWhenGone(true);
    presentSheet(inspector);
}

QCoro::Task<bool> OfficeView::queued(QCoro::Task<std::optional<QUuid>> enqueueing)
{
    const std::optional<QUuid> id = co_await std::move(enqueueing);
    co_return id.has_value();
}

QCoro::Task<bool> OfficeView::queuedHandOff(QPointer<OfficeView> view, QCoro::Task<std::optional<QUuid>> enqueueing)
{
    const std::optional<QUuid> id = co_await std::move(enqueueing);
    if (!id)
        co_return false;
    if (view)
        view->state_.page = OfficePage{OfficePage::Kind::board};
    co_return true;
}

void OfficeView::showComposeSheet(const std::optional<Job>& handedOff)
{
    const QList<Desk> agents = state_.agents();
    const auto providerName = [this](const QString& accountID) {
        const std::optional<EngineInfo> info = accounts::providerInfo(store_, accountID);
        return info ? info->label : accountID;
    };
    if (!handedOff) {
        // A new task keeps the page; a managing director's task has no follow-up review.
        auto submit = [this](const QUuid& deskID, const QString& title, const QString& prompt,
                             const std::optional<QUuid>& reviewer, const QList<JobAttachment>& attachments,
                             const std::optional<QUuid>& projectID, TaskPriority priority) {
            const Desk* chosen = store_.desk(deskID);
            const std::optional<QUuid> review = chosen && chosen->isCoordinator() ? std::nullopt : reviewer;
            return queued(runtime::enqueue(store_, deskID, title, prompt, std::nullopt, review, attachments, projectID,
                                           priority));
        };
        presentSheet(new ComposeSheet(store_, agents, std::nullopt, providerName, std::move(submit),
                                      composeStart(store_, agents, state_.coordinator()), this));
        return;
    }
    // A hand-off goes to a colleague for review, as a task of its own under the handed-off one;
    // the board then shows it.
    const QList<Desk> candidates = handoffCandidates(agents, *handedOff);
    const QUuid parentID = handedOff->id;
    auto submit = [this, parentID](const QUuid& deskID, const QString& title, const QString& prompt,
                                   const std::optional<QUuid>&, const QList<JobAttachment>& attachments,
                                   const std::optional<QUuid>& projectID, TaskPriority priority) {
        return queuedHandOff(this, runtime::enqueue(store_, deskID, title, prompt, parentID, std::nullopt, attachments,
                                                projectID, priority));
    };
    presentSheet(new ComposeSheet(store_, candidates, *handedOff, providerName, std::move(submit),
                                  handoffStart(store_, *handedOff, candidates), this));
}

void OfficeView::closeSheet()
{
    if (QDialog* open = sheet_) {
        sheet_ = nullptr;
        open->deleteLater();
    }
}

} // namespace lnh

// Its meta-object code compiles here, with the task record it reads, so that the shared unit of
// the views' meta-object code does not read the record too.
#include "moc_OfficeView.cpp"
