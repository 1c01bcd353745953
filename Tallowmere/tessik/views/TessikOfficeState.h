#pragma once

// What the page of a Tessik office keeps while it is open, and what its pages derive from the store.
// The frame, the connection page, the conversation page and the composer all read and change this
// one object, so that switching between them keeps the draft, the typed address and which cards
// are open. Nothing of it is saved: a page that goes away takes it along.

#include "model/Office.h"

#include "base/Cancellation.h"
#include "platform/LinkOpener.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <optional>

class QWidget;

namespace lnh {

class OfficeStore;

class TessikOfficeState : public QObject {
    Q_OBJECT

public:
    // The four pages under the header, in the order of the navigation control.
    enum class Page { office, workspace, conversation, connection };
    static QList<Page> pages();
    static QString title(Page page);

    // `office` is the office as the window chose it; `current()` follows the store's copy while there
    // is one.
    TessikOfficeState(OfficeStore& store, const Office& office, Page start, QObject* parent = nullptr);
    ~TessikOfficeState() override;

    OfficeStore& store() const { return store_; }
    QUuid officeID() const { return office_.id; }

    // The text of the server-address field; it follows the saved address whenever that changes.
    QString endpoint() const { return endpoint_; }
    void setEndpoint(const QString& endpoint);
    // The composer's text.
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    Page page() const { return page_; }
    void setPage(Page page);
    // A problem recorded by the page's own actions; shown before the store's.
    const std::optional<QString>& issue() const { return issue_; }
    void setIssue(const std::optional<QString>& issue);
    // The sign-in page of the sign-in that this office's page started, while it waits for the
    // browser's return: its address for the owner to open by hand, and whether no browser took it.
    const std::optional<platform::SignInPage>& signInPage() const { return signInPage_; }
    void setSignInPage(const std::optional<platform::SignInPage>& page);
    const QSet<QUuid>& expanded() const { return expanded_; }
    const QSet<QUuid>& collapsed() const { return collapsed_; }
    // Whether a task's card is open: the owner's choice when there is one, else open until the task
    // is finished.
    bool isOpen(const TessikTask& task) const;
    void setOpen(const QUuid& taskID, bool open);
    // The floor's way into the conversation: opens the task's card when one is named.
    void showConversation(const std::optional<QUuid>& taskID);
    bool syncingWorkspace() const { return syncingWorkspace_; }

    // Derived on every read.
    Office current() const;
    // The office's tasks, oldest first; tasks made at the same moment keep their stored order.
    QList<TessikTask> tasks() const;
    // The local offices, in document order.
    QList<Office> localOffices() const;
    int pendingCount() const;
    bool busy() const;
    bool connected() const;
    bool canSignIn() const;
    bool canSend() const;
    std::optional<QString> visibleIssue() const;
    // Whether a task belongs to the account the office is signed in with now.
    bool accountMatches(const TessikTask& task) const;
    // The name of the agent whose job prepared a handoff, while both still exist.
    std::optional<QString> author(const TessikTask& task) const;

    // Opens one conversation of the workspace in the browser; an unusable address or id opens
    // nothing. Where no browser opened it, a message over `near`'s window says so.
    void openSession(const QString& sessionID, QWidget* near) const;
    // Opens the office's Tessik server in the browser, as openSession does.
    void openTessik(QWidget* near) const;
    // One refresh of the workspace, unless one started by this page still runs; cancelled, it
    // stores nothing.
    QCoro::Task<void> syncWorkspace(CancellationToken cancel = {});
    // Starts syncWorkspace() and returns at once.
    void refreshWorkspace();

    // The periodic refresh while the page is shown: at once, then every 30 seconds, only while
    // the office is connected. It belongs to the office, its saved session and whether it is
    // connected; when one of them changes it starts anew, and hiding the page ends it.
    static constexpr std::chrono::milliseconds refreshInterval = std::chrono::seconds(30);
    QString refreshKey() const;
    void startRefreshing();
    void stopRefreshing();
    bool isRefreshing() const { return refreshLoop_.has_value(); }

    static bool isFinished(const QString& status);
    static constexpr qsizetype draftLimit = 32000;

Q_SIGNALS:
    // Any of the view state above, or what the page reads of the store, changed.
    void changed();
    void pageChanged(Page page);

private:
    OfficeStore& store_;
    Office office_;
    QString endpoint_;
    QString draft_;
    Page page_;
    std::optional<QString> issue_;
    std::optional<platform::SignInPage> signInPage_;
    QSet<QUuid> expanded_;
    QSet<QUuid> collapsed_;
    bool syncingWorkspace_ = false;
    std::optional<QString> savedEndpoint_;
    // The running refresh loop and the key it was started for; none while the page is hidden.
    std::optional<CancellationToken> refreshLoop_;
    QString refreshLoopKey_;

    static QCoro::Task<void> refreshLoop(QPointer<TessikOfficeState> self, CancellationToken cancel);
    void followRefreshKey();
};

} // namespace lnh
