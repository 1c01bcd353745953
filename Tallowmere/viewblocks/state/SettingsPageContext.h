#pragma once

// What the sections of the settings page share: the office the page was opened for, the page's
// own state (edit buffers and its two dialogs) and the requests the page passes on to the window;
// and what one section's view is made from, so that a feature's section is made in its own views
// folder and the window's table of sections only names its maker.

#include "model/Desk.h"
#include "model/Office.h"
#include "viewblocks/state/SettingsSection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace lnh {

class OfficeStore;

// The page's own state, which starts over whenever the page is made for another office.
struct SettingsPageState {
    // Edit buffers, filled each time the page is shown and written back by their sections.
    QString companyName;
    QString officeName;
    QString displayName;
    QString style;
    // The account whose sign-out waits for the owner's confirmation.
    std::optional<QString> logout;
    // The company setup is open again for review.
    bool showSetup = false;
    // A check of the installed tools' versions runs, and what it found, by provider.
    bool checkingTools = false;
    QHash<QString, QString> toolVersions;
};

// What the page asks of the window; each may be unset, then the request does nothing.
struct SettingsPageRequests {
    std::function<void(const QUuid& officeID, bool connect)> openOffice;
    std::function<void()> addOffice;
    // Shows a section; capabilities and integrations are pages of their own.
    std::function<void(SettingsSection section)> openWorkspace;
    std::function<void(const QString& text)> askDirector;
    // Leaves the settings page for the office floor.
    std::function<void()> close;
};

class SettingsPageContext : public QObject {
    Q_OBJECT

public:
    SettingsPageContext(OfficeStore& store, const Office& office, SettingsPageRequests requests, QObject* parent = nullptr);

    OfficeStore& store() const { return store_; }
    // The office as the page was opened for it.
    const Office& office() const { return office_; }
    // The office as the document holds it now, so a rename shows at once; the value the page was
    // opened with when the office is gone.
    Office current() const;
    bool isRemote() const { return !current().isLocal(); }
    // The office's agents that are not archived, in document order.
    QList<Desk> agents() const;
    // Some task of the office is queued, running or waiting for an approval.
    bool officeBusy() const;

    const SettingsPageRequests& requests() const { return requests_; }
    // The agent whose saved computer permissions the window asked to show, as the window holds it;
    // none when it asked for no agent.
    const std::optional<QUuid>& macPermissionAgentID() const { return macPermissionAgentID_; }
    void setMacPermissionAgentID(const std::optional<QUuid>& agentID) { macPermissionAgentID_ = agentID; }
    SettingsPageState& state() { return state_; }
    const SettingsPageState& state() const { return state_; }

    // Fills the edit buffers from the document; the page calls it each time it is shown.
    void loadBuffers();
    // Asks the owner to confirm signing out of an account.
    void askSignOut(const QString& accountID);
    // Opens the company setup again for review.
    void reviewSetup();

Q_SIGNALS:
    // A section changed the page's state; the page shows its dialogs from it.
    void stateChanged();

private:
    OfficeStore& store_;
    Office office_;
    SettingsPageRequests requests_;
    SettingsPageState state_;
    std::optional<QUuid> macPermissionAgentID_;
};

// What a section's view is made from.
struct SectionMaking {
    SettingsPageContext& context;
    // Shows another section of the page: the links of the capabilities and integrations views.
    std::function<void(SettingsSection)> configure;
    QWidget* holder;
};

} // namespace lnh
