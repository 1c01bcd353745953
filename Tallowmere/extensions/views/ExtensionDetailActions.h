#pragma once

// What the detail of one extension decides without drawing: the credential names it asks for, the
// look of each sign-in state, the texts of its approval, the public research tools still to allow,
// and the long actions (check, sign-in, update) that it starts. A long action runs on the
// extension centre: it goes on when the detail closes, and only marks the detail's state while the
// detail still exists.

#include "extensions/ExtensionRecords.h"
#include "model/Desk.h"
#include "model/Office.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh {

class ExtensionCenter;
class ExtensionDetailState;
class FirecrawlSetup;

namespace extensionDetail {

// The names of the secrets the entry's settings ask for: the secret environment names of its MCP
// server, the connection's secret for bearer and header authentication, and the registered OAuth
// client's secret; without empty ones or repeats, in ascending order.
QStringList credentialNames(const ManagedExtension& item);

// The label of an authentication kind.
QString authenticationLabel(ExtensionAuth auth);

// How the sign-in block shows a state while `action` runs (empty for none).
struct SignInLook {
    QColor colour;
    QString symbol;
    QString status;
    QString note;   // empty for none
    bool primary;   // the filled button, else the quiet one
    QString button;
    bool progress;  // the small progress indicator beside the status
};
SignInLook signInLook(ExtensionSignInState state, const QString& action);

// "Requested by … for …. Review …".
QString approvalRequest(const ManagedExtension& item, const Office& office);
// The note of an entry that a director's assignment waits for: the requested agents among
// `agents`, in their order, or the requesting director.
QString waitingNote(const ManagedExtension& item, const QList<Desk>& agents);
// One line "NAME=value" per environment entry, names in ascending order.
QString environmentLines(const QMap<QString, QString>& environment);
// "Not tested", or the check's day and time in the window's locale.
QString lastChecked(const ManagedExtension& item);

// The hosted research preset's public tools of a usable preset connection that the owner has not
// yet allowed for read-only use, search before scrape; empty for any other entry.
QStringList pendingPublicResearchTools(const ManagedExtension& item, const FirecrawlSetup& preset);
// Allows those tools for read-only use, stopping at the first refusal; refused for an entry that
// is not a usable preset connection of `officeID`.
ExtensionExpected<void> enablePublicResearch(const QString& id, const QUuid& officeID, ExtensionCenter& center,
                                             const FirecrawlSetup& preset);
// The enable button's title for the pending tools.
QString researchButtonTitle(const QStringList& pending);
// The line that names one pending tool.
QString researchToolLine(const QString& tool);

// The working folder of a local server during a check: the office's folder, else the temporary
// folder.
QString checkFolder(const Office& office);

// The detail's long actions. Each marks `state.action` at once and clears the detail's issue; the
// mark is taken back when the work ends, if the detail is still there.
void startCheck(ExtensionDetailState& state);
void startSignIn(ExtensionDetailState& state);
void startUpdate(ExtensionDetailState& state);
// Approves the entry and, once that succeeded, starts its check; a refusal becomes the detail's
// issue and nothing is checked.
void approveAndCheck(ExtensionDetailState& state);
// Declines the entry; a refusal becomes the detail's issue.
void decline(ExtensionDetailState& state);
// Switches the entry on or off; a refusal becomes the detail's issue.
void setEnabled(ExtensionDetailState& state, bool enabled);
// Allows the pending research tools; a refusal becomes the detail's issue.
void enableResearch(ExtensionDetailState& state, const FirecrawlSetup& preset);

} // namespace extensionDetail

} // namespace lnh
