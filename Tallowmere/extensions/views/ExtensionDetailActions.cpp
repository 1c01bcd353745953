#include "extensions/views/ExtensionDetailActions.h"

#include "extensions/ExtensionCenter.h"
#include "extensions/FirecrawlSetup.h"
#include "extensions/views/ExtensionDetailState.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/TextLabel.h"

#include <QDir>
#include <QLocale>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lnh::extensionDetail {

namespace {

const QString searchTool = u"firecrawl_search"_s;
const QString scrapeTool = u"firecrawl_scrape"_s;
const QString checkAction = u"test"_s;
const QString signInAction = u"signin"_s;
const QString updateAction = u"update"_s;

// The check of an entry; the detail's mark goes when it ends, if the detail is still there.
QCoro::Task<void> runCheck(QPointer<ExtensionCenter> center, QPointer<ExtensionDetailState> state, QString id,
                           QString folder)
{
    if (center)
        co_await center->test(id, folder, ExtensionCenter::owner);
    if (state)
        state->setAction({});
}

// The browser sign-in and, when it was recorded, the check that verifies it. The check belongs to
// the sign-in: it runs also when the detail closed meanwhile.
QCoro::Task<void> runSignIn(QPointer<ExtensionCenter> center, QPointer<ExtensionDetailState> state, QString id,
                            QString folder)
{
    bool signedIn = false;
    if (center)
        signedIn = co_await center->signIn(id);
    if (signedIn && center) {
        if (state)
            state->setAction(checkAction);
        co_await center->test(id, folder, ExtensionCenter::owner);
    }
    if (state)
        state->setAction({});
}

QCoro::Task<void> runUpdate(QPointer<ExtensionCenter> center, QPointer<ExtensionDetailState> state, QString id)
{
    std::optional<QString> failure;
    if (center) {
        const ExtensionExpected<void> updated = co_await center->update(id, ExtensionCenter::owner);
        if (!updated)
            failure = updated.error().localizedDescription();
    }
    if (state) {
        if (failure)
            state->setIssue(failure);
        state->setAction({});
    }
}

} // namespace

QStringList credentialNames(const ManagedExtension& item)
{
    QStringList names;
    if (item.mcp)
        names.append(item.mcp->secretEnvironment);
    if (item.connection.auth == ExtensionAuth::bearer || item.connection.auth == ExtensionAuth::header)
        names.append(item.connection.secretName);
    if (item.connection.auth == ExtensionAuth::oauth && item.connection.oauthClientSecretName)
        names.append(*item.connection.oauthClientSecretName);
    names.removeAll(QString());
    names.removeDuplicates();
    std::ranges::sort(names);
    return names;
}

QString authenticationLabel(ExtensionAuth auth)
{
    switch (auth) {
    case ExtensionAuth::none:
        return u"No authentication"_s;
    case ExtensionAuth::bearer:
        return u"Bearer token"_s;
    case ExtensionAuth::header:
        return u"API key header"_s;
    case ExtensionAuth::oauth:
        return u"Browser sign-in (OAuth)"_s;
    }
    return {};
}

SignInLook signInLook(ExtensionSignInState state, const QString& action)
{
    const QString attention = u"person.crop.circle.badge.exclamationmark"_s;
    const QString done = u"checkmark.circle.fill"_s;
    SignInLook look;
    switch (state) {
    case ExtensionSignInState::notSignedIn:
        look = {OfficeColors::muted(), attention, u"Not signed in"_s, {}, true, u"Sign in using browser"_s, false};
        break;
    case ExtensionSignInState::signedIn:
        look = {OfficeColors::mint(), done, u"Signed in"_s,
                u"Your login is saved. Check the connection to verify access to this service."_s, false,
                u"Sign in again…"_s, false};
        break;
    case ExtensionSignInState::connected:
        look = {OfficeColors::mint(), done, u"Signed in · Connected"_s, {}, false, u"Sign in again…"_s, false};
        break;
    case ExtensionSignInState::signInRequired:
        look = {OfficeColors::muted(), attention, u"Sign-in required"_s,
                u"The service requires a new sign-in. Your agent access settings are retained."_s, true,
                u"Sign in again using browser"_s, false};
        break;
    }
    look.progress = action == signInAction || action == checkAction;
    if (action == signInAction) {
        look.status = u"Waiting for browser sign-in…"_s;
        if (look.primary)
            look.button = u"Waiting for sign-in…"_s;
    }
    return look;
}

QString approvalRequest(const ManagedExtension& item, const Office& office)
{
    return u"Requested by "_s + item.requestedBy.value_or(u"your team"_s) + u" for "_s + office.name
           + u". Review the source and configuration before allowing this capability."_s;
}

QString waitingNote(const ManagedExtension& item, const QList<Desk>& agents)
{
    const QList<QUuid> requested = item.requestedGrants.value_or(QList<QUuid>());
    QStringList names;
    for (const Desk& desk : agents) {
        if (requested.contains(desk.id))
            names.append(desk.name);
    }
    const QString who = names.isEmpty() ? u"the requesting director"_s : names.join(u", "_s);
    return u"After a successful check, "_s + who
           + u" will receive the requested access and the director can continue the waiting assignment."_s;
}

QString environmentLines(const QMap<QString, QString>& environment)
{
    QStringList lines;
    // The map keeps its names in ascending order.
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry)
        lines.append(entry.key() + u'=' + entry.value());
    return lines.join(u'\n');
}

QString lastChecked(const ManagedExtension& item)
{
    if (!item.testedAt)
        return u"Not tested"_s;
    return kit::abbreviatedDate(*item.testedAt) + u" at "_s + kit::timeOfDay(QLocale(), *item.testedAt);
}

QStringList pendingPublicResearchTools(const ManagedExtension& item, const FirecrawlSetup& preset)
{
    if (!preset.applies(item) || !item.isUsable())
        return {};
    const QList<QString> marked = item.readOnlyTools.value_or(QList<QString>());
    QStringList pending;
    for (const QString& name : {searchTool, scrapeTool}) {
        const bool offered = std::ranges::any_of(item.tools, [&](const ExtensionTool& tool) { return tool.name == name; });
        if (offered && !marked.contains(name))
            pending.append(name);
    }
    return pending;
}

ExtensionExpected<void> enablePublicResearch(const QString& id, const QUuid& officeID, ExtensionCenter& center,
                                             const FirecrawlSetup& preset)
{
    const std::optional<ManagedExtension> item = center.item(id);
    if (!item || item->officeID != officeID || !preset.applies(*item) || !item->isUsable())
        return std::unexpected(ExtensionFailure::invalid(
            u"Check this office’s official Firecrawl connection before enabling public research."_s));
    for (const QString& tool : pendingPublicResearchTools(*item, preset)) {
        if (ExtensionExpected<void> marked = center.setReadOnlyTool(id, tool, true); !marked)
            return marked;
    }
    return {};
}

QString researchButtonTitle(const QStringList& pending)
{
    if (pending.size() >= 2)
        return u"Enable search & scrape"_s;
    return !pending.isEmpty() && pending.first() == searchTool ? u"Enable search"_s : u"Enable scrape"_s;
}

QString researchToolLine(const QString& tool)
{
    return tool == searchTool ? u"Web search · "_s + tool : u"Read public pages · "_s + tool;
}

QString checkFolder(const Office& office)
{
    return office.folder.value_or(QDir::tempPath());
}

void startCheck(ExtensionDetailState& state)
{
    state.setIssue(std::nullopt);
    state.setAction(checkAction);
    runCheck(&state.center(), &state, state.id(), checkFolder(state.office()));
}

void startSignIn(ExtensionDetailState& state)
{
    state.setIssue(std::nullopt);
    state.setAction(signInAction);
    runSignIn(&state.center(), &state, state.id(), checkFolder(state.office()));
}

void startUpdate(ExtensionDetailState& state)
{
    state.setIssue(std::nullopt);
    state.setAction(updateAction);
    runUpdate(&state.center(), &state, state.id());
}

void approveAndCheck(ExtensionDetailState& state)
{
    state.setIssue(std::nullopt);
    if (const ExtensionExpected<void> approved = state.center().approve(state.id(), true); !approved) {
        state.setIssue(approved.error().localizedDescription());
        return;
    }
    startCheck(state);
}

void decline(ExtensionDetailState& state)
{
    state.setIssue(std::nullopt);
    if (const ExtensionExpected<void> declined = state.center().approve(state.id(), false); !declined)
        state.setIssue(declined.error().localizedDescription());
}

void setEnabled(ExtensionDetailState& state, bool enabled)
{
    state.setIssue(std::nullopt);
    if (const ExtensionExpected<void> changed = state.center().setEnabled(state.id(), enabled, ExtensionCenter::owner);
        !changed)
        state.setIssue(changed.error().localizedDescription());
}

void enableResearch(ExtensionDetailState& state, const FirecrawlSetup& preset)
{
    state.setIssue(std::nullopt);
    if (const ExtensionExpected<void> enabled =
            enablePublicResearch(state.id(), state.office().id, state.center(), preset);
        !enabled)
        state.setIssue(enabled.error().localizedDescription());
}

} // namespace lnh::extensionDetail
