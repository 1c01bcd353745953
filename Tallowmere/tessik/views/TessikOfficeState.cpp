#include "tessik/views/TessikOfficeState.h"

#include "base/Async.h"
#include "cloud/CloudOfficeAPI.h"
#include "model/Job.h"
#include "platform/BootTimer.h"
#include "store/OfficeStore.h"
#include "tessik/TessikAPI.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikWorkspaceRefresh.h"
#include "viewblocks/kit/BrowserLinks.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The saved server address as a usable URL, or none.
std::optional<QUrl> acceptedAddress(const Office& office)
{
    if (!office.tessik)
        return std::nullopt;
    try {
        return CloudOfficeAPI::endpoint(office.tessik->endpoint);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> savedEndpoint(const Office& office)
{
    if (!office.tessik)
        return std::nullopt;
    return office.tessik->endpoint;
}

// Sleeps `span` of continuous time (the clock keeps counting while the computer sleeps), or until
// `cancel` is cancelled, whichever comes first.
QCoro::Task<void> sleepUnlessCancelled(std::chrono::milliseconds span, CancellationToken cancel)
{
    const Completion<> woken;
    BootTimer timer([woken] { woken.complete(); });
    const CancellationRegistration registration = cancel.onCancel([woken] { woken.complete(); });
    if (!cancel.isCancelled())
        timer.start(span);
    co_await woken;
}

} // namespace

QList<TessikOfficeState::Page> TessikOfficeState::pages()
{
    return {Page::office, Page::workspace, Page::conversation, Page::connection};
}

QString TessikOfficeState::title(Page page)
{
    switch (page) {
    case Page::office:
        return u"Office"_s;
    case Page::workspace:
        return u"Tasks & projects"_s;
    case Page::conversation:
        return u"Conversation"_s;
    case Page::connection:
        return u"Connection"_s;
    }
    return {};
}

TessikOfficeState::TessikOfficeState(OfficeStore& store, const Office& office, Page start, QObject* parent)
    : QObject(parent), store_(store), office_(office), page_(start)
{
    savedEndpoint_ = savedEndpoint(current());
    endpoint_ = savedEndpoint_.value_or(QString());
    connect(&store_, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        using Property = OfficeStore::Property;
        if (property != Property::state && property != Property::saveIssue)
            return;
        if (property == Property::state) {
            // The field follows the saved address when that changes, not while the owner types.
            const std::optional<QString> saved = savedEndpoint(current());
            if (saved != savedEndpoint_) {
                savedEndpoint_ = saved;
                endpoint_ = saved.value_or(QString());
            }
        }
        if (property == Property::state)
            followRefreshKey();
        Q_EMIT changed();
    });
    connect(&tessik::officeStatus(store_), &TessikOfficeStatus::changed, this, &TessikOfficeState::changed);
}

TessikOfficeState::~TessikOfficeState()
{
    stopRefreshing();
}

void TessikOfficeState::setEndpoint(const QString& endpoint)
{
    if (endpoint == endpoint_)
        return;
    endpoint_ = endpoint;
    Q_EMIT changed();
}

void TessikOfficeState::setDraft(const QString& draft)
{
    if (draft == draft_)
        return;
    draft_ = draft;
    Q_EMIT changed();
}

void TessikOfficeState::setPage(Page page)
{
    if (page == page_)
        return;
    page_ = page;
    Q_EMIT pageChanged(page_);
    Q_EMIT changed();
}

void TessikOfficeState::setIssue(const std::optional<QString>& issue)
{
    if (issue == issue_)
        return;
    issue_ = issue;
    Q_EMIT changed();
}

void TessikOfficeState::setSignInPage(const std::optional<platform::SignInPage>& page)
{
    if (page == signInPage_)
        return;
    signInPage_ = page;
    Q_EMIT changed();
}

bool TessikOfficeState::isFinished(const QString& status)
{
    return status == u"done" || status == u"failed" || status == u"refused" || status == u"stopped"
        || status == u"dismissed";
}

bool TessikOfficeState::isOpen(const TessikTask& task) const
{
    if (expanded_.contains(task.id))
        return true;
    if (isFinished(task.status))
        return false;
    return !collapsed_.contains(task.id);
}

void TessikOfficeState::setOpen(const QUuid& taskID, bool open)
{
    if (open) {
        expanded_.insert(taskID);
        collapsed_.remove(taskID);
    } else {
        expanded_.remove(taskID);
        collapsed_.insert(taskID);
    }
    Q_EMIT changed();
}

void TessikOfficeState::showConversation(const std::optional<QUuid>& taskID)
{
    if (taskID) {
        expanded_.insert(*taskID);
        collapsed_.remove(*taskID);
    }
    if (page_ != Page::conversation) {
        page_ = Page::conversation;
        Q_EMIT pageChanged(page_);
    }
    Q_EMIT changed();
}

Office TessikOfficeState::current() const
{
    for (const Office& office : store_.state().offices) {
        if (office.id == office_.id)
            return office;
    }
    return office_;
}

QList<TessikTask> TessikOfficeState::tasks() const
{
    QList<TessikTask> tasks = current().tessikTasks.value_or(QList<TessikTask>());
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const TessikTask& a, const TessikTask& b) { return a.created < b.created; });
    return tasks;
}

QList<Office> TessikOfficeState::localOffices() const
{
    QList<Office> offices;
    for (const Office& office : store_.state().offices) {
        if (office.isLocal())
            offices.append(office);
    }
    return offices;
}

int TessikOfficeState::pendingCount() const
{
    const QList<TessikTask> all = current().tessikTasks.value_or(QList<TessikTask>());
    return int(std::count_if(all.begin(), all.end(), [](const TessikTask& task) {
        return task.status == u"awaitingReview" || task.status == u"approval";
    }));
}

bool TessikOfficeState::busy() const
{
    return tessik::officeStatus(store_).busy().contains(office_.id);
}

bool TessikOfficeState::connected() const
{
    const Office office = current();
    return office.tessik && office.tessik->connected;
}

bool TessikOfficeState::canSignIn() const
{
    if (busy())
        return false;
    try {
        CloudOfficeAPI::endpoint(endpoint_);
        return true;
    } catch (...) {
        return false;
    }
}

bool TessikOfficeState::canSend() const
{
    const Office office = current();
    if (!office.tessik || !office.tessik->connected || office.paused || busy() || store_.saveIssue())
        return false;
    if (draft_.trimmed().isEmpty())
        return false;
    return draft_.toUtf8().size() <= draftLimit;
}

std::optional<QString> TessikOfficeState::visibleIssue() const
{
    if (issue_)
        return issue_;
    const QMap<QUuid, QString>& issues = tessik::officeStatus(store_).issue();
    const auto found = issues.constFind(office_.id);
    if (found != issues.constEnd())
        return *found;
    return std::nullopt;
}

bool TessikOfficeState::accountMatches(const TessikTask& task) const
{
    const Office office = current();
    if (!office.tessik || !office.tessik->connected)
        return false;
    const TessikConnection& connection = *office.tessik;
    return connection.endpoint == task.endpoint && connection.credentialID == task.credentialID
        && connection.principal == task.principal && connection.organization == task.organization;
}

std::optional<QString> TessikOfficeState::author(const TessikTask& task) const
{
    if (!task.sourceJobID)
        return std::nullopt;
    const Job* job = store_.job(*task.sourceJobID);
    if (!job)
        return std::nullopt;
    const Desk* desk = store_.desk(job->deskID);
    if (!desk)
        return std::nullopt;
    return desk->name;
}

void TessikOfficeState::openSession(const QString& sessionID, QWidget* near) const
{
    const std::optional<QUrl> address = acceptedAddress(current());
    if (!address)
        return;
    try {
        TessikAPI::segment(sessionID);
    } catch (...) {
        return;
    }
    QUrl url = *address;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"web-ui/s/"_s + sessionID);
    openInBrowser(url, near);
}

void TessikOfficeState::openTessik(QWidget* near) const
{
    if (const std::optional<QUrl> address = acceptedAddress(current()))
        openInBrowser(*address, near);
}

QCoro::Task<void> TessikOfficeState::syncWorkspace(CancellationToken cancel)
{
    if (syncingWorkspace_)
        co_return;
    syncingWorkspace_ = true;
    Q_EMIT changed();
    QPointer<TessikOfficeState> self(this);
    OfficeStore* store = &store_;
    const QUuid officeID = office_.id;
    co_await tessik::refreshTessikWorkspace(*store, officeID, cancel);
    if (!self)
        co_return;
    syncingWorkspace_ = false;
    Q_EMIT changed();
}

void TessikOfficeState::refreshWorkspace()
{
    [](QPointer<TessikOfficeState> self) -> QCoro::Task<void> {
        if (self)
            co_await self->syncWorkspace();
    }(this);
}

QString TessikOfficeState::refreshKey() const
{
    const Office office = current();
    const QString credential = office.tessik ? office.tessik->credentialID : QString();
    const bool connected = office.tessik && office.tessik->connected;
    return office_.id.toString(QUuid::WithoutBraces) + u'|' + credential + u'|'
        + (connected ? u"true"_s : u"false"_s);
}

void TessikOfficeState::startRefreshing()
{
    if (refreshLoop_)
        return;
    refreshLoop_ = CancellationToken();
    refreshLoopKey_ = refreshKey();
    refreshLoop(this, *refreshLoop_);
}

void TessikOfficeState::stopRefreshing()
{
    if (!refreshLoop_)
        return;
    const CancellationToken loop = *refreshLoop_;
    refreshLoop_.reset();
    loop.cancel();
}

void TessikOfficeState::followRefreshKey()
{
    // Signing in, a new saved session or signing out: the loop of the old key ends and one for the
    // new key begins, which refreshes at once when the office is now connected.
    if (!refreshLoop_ || refreshKey() == refreshLoopKey_)
        return;
    stopRefreshing();
    startRefreshing();
}

QCoro::Task<void> TessikOfficeState::refreshLoop(QPointer<TessikOfficeState> self, CancellationToken cancel)
{
    // The connection is looked at once, when the loop starts; a change of it changes the key.
    if (!self || cancel.isCancelled() || !self->connected())
        co_return;
    while (true) {
        // Another Tessik operation of the office (the sign-in that just connected it, a run
        // refresh) would make the refresh do nothing: it waits for the office to be free.
        while (self->busy()) {
            const Completion<> free;
            const QMetaObject::Connection watch
                = whenChanged(tessik::officeStatus(self->store_), self.data(), {TessikOfficeStatus::Property::busy},
                              [free] { free.complete(); });

            const CancellationRegistration registration = cancel.onCancel([free] { free.complete(); });
            co_await free;
            QObject::disconnect(watch);
            if (!self || cancel.isCancelled())
                co_return;
        }
        // A refresh the owner started is still running: this turn leaves it alone. The loop's own
        // refresh ends with the loop, so a page hidden meanwhile stores nothing.
        if (!self->syncingWorkspace_)
            co_await self->syncWorkspace(cancel);
        if (!self || cancel.isCancelled())
            co_return;
        co_await sleepUnlessCancelled(refreshInterval, cancel);
        if (!self || cancel.isCancelled())
            co_return;
    }
}

} // namespace lnh
