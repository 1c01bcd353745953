#include "tessik/TessikConnections.h"

#include "base/Failure.h"
#include "model/CloudAddress.h"
#include "model/Date.h"
#include "model/OfficeDrivers.h"
#include "store/OfficeStore.h"
#include "tessik/TessikCookies.h"
#include "tessik/TessikOfficeStatus.h"
#include "tessik/TessikRevocation.h"
#include "tessik/TessikSignIn.h"

#include <QPointer>
#include <QRegularExpression>

namespace lnh::tessik {

using namespace Qt::StringLiterals;

namespace {

const QString accountChanged = u"The Tessik account or organization changed. Sign in again before continuing. "
                               u"Existing tasks stay linked to their original account."_s;
const QString changedDuringSignIn = u"This connection changed during sign-in. Please try again."_s;
const QString officeGone = u"The office no longer exists."_s;
const QString selectLocalOffice = u"Select an existing local office."_s;
const QString badReference = u"The Tessik credential reference is invalid."_s;
// For a failure no service put into words; the owner never reads a developer's text.
const QString somethingFailed = u"The Tessik request could not be completed. Please try again."_s;
const QString needsAttention = u"Connection needs attention"_s;
const QString signedOutStatus = u"Signed out"_s;
const QString separator = u" \u00B7 "_s;

// The factory's replacement lives on a child of the store, so that it ends with the store and
// never reaches another one.
const QString overrideName = u"lnh.tessik.apiOverride"_s;

class OverrideHolder final : public QObject {
public:
    explicit OverrideHolder(APIOverride factory, QObject* parent) : QObject(parent), factory(std::move(factory))
    {
        setObjectName(overrideName);
    }
    APIOverride factory;
};

APIOverride overrideOf(OfficeStore& store)
{
    for (QObject* child : store.children()) {
        if (auto* holder = dynamic_cast<OverrideHolder*>(child); holder && child->objectName() == overrideName)
            return holder->factory;
    }
    return {};
}

// The owner-facing sentence of a failure of any service these operations use.
QString describe(const std::exception_ptr& error)
{
    return failureText(error, somethingFailed);
}

qsizetype indexOfOffice(const OfficeState& state, const QUuid& officeID)
{
    for (qsizetype i = 0; i < state.offices.size(); ++i) {
        if (state.offices[i].id == officeID)
            return i;
    }
    return -1;
}

const Office* officeOf(const OfficeStore& store, const QUuid& officeID)
{
    const qsizetype index = indexOfOffice(store.state(), officeID);
    return index < 0 ? nullptr : &store.state().offices[index];
}

QList<QNetworkCookie> networkCookies(const QList<TessikStoredCookie>& cookies)
{
    QList<QNetworkCookie> list;
    for (const TessikStoredCookie& cookie : cookies)
        list.append(QNetworkCookie("portal_session", cookie.value.toUtf8()));
    return list;
}

// The connection's endpoint: the normalised address without any "/" at either end.
QString storedEndpoint(const QUrl& address)
{
    QString text = address.toString(QUrl::FullyEncoded);
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString newReference()
{
    return newID().toString(QUuid::WithoutBraces).toUpper();
}

bool isReference(const QString& credentialID)
{
    static const QRegularExpression uuid(
        u"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"_s);
    return uuid.match(credentialID).hasMatch();
}

// Deletes a vault item and ignores every failure.
QCoro::Task<> removeQuietly(QString credentialID)
{
    try {
        co_await TessikCookieVault::remove(std::move(credentialID));
    } catch (...) {
    }
}

bool sameAccountAgain(const std::optional<TessikConnection>& earlier, const QString& endpoint,
                      const TessikIdentity& identity)
{
    return earlier && earlier->endpoint == endpoint && earlier->principal == identity.principal
           && earlier->organization == identity.organization && earlier->workspaceID && identity.workspaceID
           && *earlier->workspaceID == *identity.workspaceID;
}

template <class Map>
void setText(Map& map, const QUuid& id, const QString& text)
{
    map.edit([&](QMap<QUuid, QString>& entries) { entries.insert(id, text); });
}

template <class Map>
void removeText(Map& map, const QUuid& id)
{
    if (map().contains(id))
        map.edit([&](QMap<QUuid, QString>& entries) { entries.remove(id); });
}

// How a client takes a session the server renews: captured for this server and bound to a
// workspace (or none). With a credential it is written back to that vault item at once and sent
// from then on; without one nothing is kept. A reply without a usable session keeps the old one.
TessikAPI::Renew renewal(QUrl endpoint, std::optional<QString> credentialID)
{
    return [endpoint, credentialID](const TessikReply& reply) -> std::optional<TessikAPI::Renewal> {
        QList<TessikStoredCookie> renewed;
        try {
            renewed = TessikStoredCookie::capture(reply, endpoint, Date::now().toDateTime());
        } catch (const TessikAuthenticationFailure&) {
            return std::nullopt;
        }
        TessikAPI::Renewal taken{TessikStoredCookie::workspaceBinding(renewed), {}, {}};
        if (credentialID) {
            taken.save = [renewed, id = *credentialID]() -> QCoro::Task<> {
                co_await TessikCookieVault::save(renewed, id);
            };
            taken.cookies = networkCookies(renewed);
        }
        return taken;
    };
}

// The second half of a sign-out: the vault item goes, while the office stays marked busy so that
// no sign-in can write the same item meanwhile.
QCoro::Task<> finishSignOut(QPointer<OfficeStore> store, QUuid officeID, QString credentialID,
                            [[maybe_unused]] BusyMark mark)
{
    std::optional<QString> failure;
    try {
        co_await TessikCookieVault::remove(credentialID);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!store)
        co_return;
    if (failure) {
        setText(tessik::officeStatus(*store).issue, officeID, *failure);
        co_return;
    }
    setText(tessik::officeStatus(*store).status, officeID, signedOutStatus);
    removeText(tessik::officeStatus(*store).issue, officeID);
}

} // namespace

void setAPIOverride(OfficeStore& store, APIOverride factory)
{
    for (QObject* child : store.children()) {
        if (dynamic_cast<OverrideHolder*>(child) && child->objectName() == overrideName)
            delete child;
    }
    if (factory)
        new OverrideHolder(std::move(factory), &store);
}

QCoro::Task<TessikAPI> tessikAPI(OfficeStore& store, TessikConnection connection, bool allowInteraction)
{
    if (const APIOverride factory = overrideOf(store))
        co_return factory(connection);

    const QUrl endpoint = cloud::endpoint(connection.endpoint);
    const QString credentialID = connection.credentialID;
    const QList<TessikStoredCookie> stored = co_await TessikCookieVault::read(credentialID, allowInteraction);
    // An expired session or one of another server fails here, before anything is sent.
    TessikStoredCookie::requestHeader(stored, endpoint, Date::now().toDateTime());

    co_return TessikAPI(endpoint, networkCookies(stored), TessikStoredCookie::workspaceBinding(stored),
                        renewal(endpoint, credentialID));
}

QCoro::Task<void> verifyTessik(TessikConnection connection, TessikAPI api)
{
    const TessikIdentity identity = co_await api.identity();
    const bool sameWorkspace = connection.workspaceID == identity.workspaceID;
    if (identity.principal != connection.principal || identity.organization != connection.organization
        || !sameWorkspace)
        throw TessikFailure::invalid(accountChanged);
}

QCoro::Task<void> signInTessik(OfficeStore& owner, QUuid officeID, QString typed,
                               platform::SignInPageShown shown)
{
    const Office* office = officeOf(owner, officeID);
    if (!office || office->driver != officeDriver::tessik)
        co_return;
    std::optional<BusyMark> mark = BusyMark::take(owner, officeID);
    if (!mark)
        co_return;
    QPointer<OfficeStore> store(&owner);
    removeText(tessik::officeStatus(owner).issue, officeID);
    const std::optional<TessikConnection> earlier = office->tessik;

    std::optional<QString> failure;
    try {
        const QUrl endpoint = cloud::endpoint(typed);
        const QList<TessikStoredCookie> cookies = co_await TessikAuthentication::signIn(endpoint, {}, std::move(shown));
        if (!store)
            co_return;
        // The session just captured is stored below, whatever "/me" renews; a renewal into another
        // workspace still ends the sign-in.
        const TessikAPI probe(endpoint, networkCookies(cookies), TessikStoredCookie::workspaceBinding(cookies),
                              renewal(endpoint, std::nullopt));
        const TessikIdentity identity = co_await probe.identity();
        if (!store)
            co_return;

        const auto unchanged = [&] {
            const Office* now = officeOf(*store, officeID);
            const std::optional<TessikConnection> current = now ? now->tessik : std::nullopt;
            return current == earlier;
        };
        if (!unchanged())
            throw TessikFailure::invalid(changedDuringSignIn);

        TessikConnection connection;
        connection.endpoint = storedEndpoint(endpoint);
        connection.principal = identity.principal;
        connection.displayName = identity.displayName;
        connection.organization = identity.organization;
        connection.workspaceID = identity.workspaceID;
        connection.connected = true;
        if (sameAccountAgain(earlier, connection.endpoint, identity)) {
            connection.credentialID = earlier->credentialID;
            connection.conversationID = earlier->conversationID;
            connection.allowedLocalOfficeIDs = earlier->allowedLocalOfficeIDs;
        } else {
            connection.credentialID = newReference();
            connection.conversationID = newID();
        }
        const bool newCredential = !earlier || earlier->credentialID != connection.credentialID;

        co_await TessikCookieVault::save(cookies, connection.credentialID);
        if (!store)
            co_return;

        const Completion<Expected<void>> saving = store->saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
            const qsizetype index = indexOfOffice(state, officeID);
            if (index < 0 || state.offices[index].driver != officeDriver::tessik)
                return std::unexpected(RunFailure::execution(officeGone));
            // The vault write was a wait of its own: the connection must still be the one the
            // sign-in began with.
            if (state.offices[index].tessik != earlier)
                return std::unexpected(RunFailure::execution(changedDuringSignIn));
            if (newCredential)
                revokeTessikHandOffs(state, index, {});
            state.offices[index].tessik = connection;
            return {};
        });
        const Expected<void> saved = co_await saving;
        if (!saved) {
            if (newCredential)
                co_await removeQuietly(connection.credentialID);
            throw saved.error();
        }
        if (earlier && newCredential)
            co_await removeQuietly(earlier->credentialID);
        if (!store)
            co_return;
        setText(tessik::officeStatus(*store).status, officeID, u"Signed in"_s + separator + connection.displayName);
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (failure && store)
        setText(tessik::officeStatus(*store).issue, officeID, *failure);
}

QCoro::Task<void> checkTessik(OfficeStore& owner, QUuid officeID, bool allowInteraction)
{
    const Office* office = officeOf(owner, officeID);
    if (!office || !office->tessik)
        co_return;
    std::optional<BusyMark> mark = BusyMark::take(owner, officeID);
    if (!mark)
        co_return;
    QPointer<OfficeStore> store(&owner);
    removeText(tessik::officeStatus(owner).issue, officeID);
    const TessikConnection connection = *office->tessik;

    std::optional<QString> failure;
    try {
        TessikAPI api = co_await tessikAPI(owner, connection, allowInteraction);
        co_await verifyTessik(connection, std::move(api));
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (!store)
        co_return;
    if (failure) {
        setText(tessik::officeStatus(*store).issue, officeID, *failure);
        setText(tessik::officeStatus(*store).status, officeID, needsAttention);
        co_return;
    }
    const Office* now = officeOf(*store, officeID);
    if (now && now->tessik == connection)
        setText(tessik::officeStatus(*store).status, officeID, u"Connected"_s + separator + connection.displayName);
}

QCoro::Task<Expected<void>> disconnectTessik(OfficeStore& store, QUuid officeID)
{
    const Office* office = officeOf(store, officeID);
    if (!office || !office->tessik || tessik::officeStatus(store).busy().contains(officeID))
        co_return {};
    const QString credentialID = office->tessik->credentialID;

    const QPointer<OfficeStore> guard(&store);
    const Completion<Expected<void>> saving = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const qsizetype index = indexOfOffice(state, officeID);
        if (index < 0 || !state.offices[index].tessik)
            return std::unexpected(RunFailure::execution(officeGone));
        revokeTessikHandOffs(state, index, {});
        state.offices[index].tessik->connected = false;
        state.offices[index].tessik->allowedLocalOfficeIDs.clear();
        return {};
    });
    if (const Expected<void> saved = co_await saving; !saved)
        co_return saved;
    if (!isReference(credentialID))
        co_return std::unexpected(RunFailure::execution(badReference));
    if (!guard)
        co_return {};

    // The keychain answers asynchronously; the office stays busy until its item is gone, and a
    // failure to remove it becomes the office's problem.
    std::optional<BusyMark> mark = BusyMark::take(*guard, officeID);
    if (mark)
        finishSignOut(guard, officeID, credentialID, std::move(*mark));
    co_return {};
}

QCoro::Task<Expected<void>> setTessikAllowedOffices(OfficeStore& store, QUuid officeID, QList<QUuid> allowed)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        co_return {};
    QList<QUuid> unique;
    for (const QUuid& id : allowed) {
        const Office* local = officeOf(store, id);
        if (!local || !local->isLocal())
            co_return std::unexpected(RunFailure::execution(selectLocalOffice));
        if (!unique.contains(id))
            unique.append(id);
    }
    const Completion<Expected<void>> saved = store.saveRefusableEditOrUndo([&](OfficeState& state) -> Expected<void> {
        const qsizetype index = indexOfOffice(state, officeID);
        if (index < 0 || state.offices[index].driver != officeDriver::tessik || !state.offices[index].tessik
            || !state.offices[index].tessik->connected)
            return std::unexpected(RunFailure::execution(TessikFailure::signedOut().errorDescription()));
        revokeTessikHandOffs(state, index, unique);
        state.offices[index].tessik->allowedLocalOfficeIDs = unique;
        return {};
    });
    co_return co_await saved;
}

std::optional<BusyMark> BusyMark::take(OfficeStore& store, const QUuid& officeID)
{
    if (tessik::officeStatus(store).busy().contains(officeID))
        return std::nullopt;
    return BusyMark(store, officeID);
}

BusyMark::BusyMark(OfficeStore& store, const QUuid& officeID) : store_(&store), officeID_(officeID)
{
    tessik::officeStatus(store).busy.edit([&](QSet<QUuid>& busy) { busy.insert(officeID); });
}

BusyMark::BusyMark(BusyMark&& other) noexcept : store_(std::exchange(other.store_, nullptr)), officeID_(other.officeID_) {}

BusyMark::~BusyMark()
{
    if (!store_)
        return;
    tessik::officeStatus(*store_).busy.edit([&](QSet<QUuid>& busy) { busy.remove(officeID_); });
}

} // namespace lnh::tessik
