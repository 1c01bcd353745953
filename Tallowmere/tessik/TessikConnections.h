#pragma once

// The store's side of a Tessik office's connection: the one way every Tessik request of the store
// gets its client, the owner's browser sign-in, the check of the saved session and account, the
// sign-out and the local offices whose directors may hand work to the office. Main thread only.

#include "model/RemoteRecords.h"
#include "platform/LinkOpener.h"
#include "tessik/TessikAPI.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

namespace lnh {

class OfficeStore;

namespace tessik {

// Replaces the client construction of the factory (tests); may throw.
using APIOverride = std::function<TessikAPI(const TessikConnection& connection)>;
void setAPIOverride(OfficeStore& store, APIOverride factory);

// The client for a saved connection, its cookies read from the keychain (asking the owner only
// when `allowInteraction`). Throws TessikFailure or TessikAuthenticationFailure.
QCoro::Task<TessikAPI> tessikAPI(OfficeStore& store, TessikConnection connection, bool allowInteraction);

// Asks the server whose the session is and throws unless it is the connection's account.
QCoro::Task<void> verifyTessik(TessikConnection connection, TessikAPI api);

// Never fail to the caller: the outcome goes to the store's tessikStatus and tessikIssue. The
// sign-in's page is told to `shown` while the sign-in waits on (TessikAuthentication::signIn).
QCoro::Task<void> signInTessik(OfficeStore& store, QUuid officeID, QString endpoint,
                               platform::SignInPageShown shown = {});
QCoro::Task<void> checkTessik(OfficeStore& store, QUuid officeID, bool allowInteraction);

// The owner's sign-out and choice of local offices; fail to the caller with a sentence once their
// write has ended. The sign-out changes the document at once; the keychain item goes once it is
// written, and until it is gone the office stays busy ("Signed out" then, or the keychain's problem
// in tessikIssue).
QCoro::Task<Expected<void>> disconnectTessik(OfficeStore& store, QUuid officeID);
QCoro::Task<Expected<void>> setTessikAllowedOffices(OfficeStore& store, QUuid officeID, QList<QUuid> allowed);

// Takes `officeID` into the store's tessikBusy for as long as it lives; empty (and nothing taken)
// when the office was busy already.
class BusyMark {
public:
    static std::optional<BusyMark> take(OfficeStore& store, const QUuid& officeID);
    BusyMark(BusyMark&& other) noexcept;
    BusyMark& operator=(BusyMark&&) = delete;
    ~BusyMark();

private:
    BusyMark(OfficeStore& store, const QUuid& officeID);
    QPointer<OfficeStore> store_;
    QUuid officeID_;
};

} // namespace tessik
} // namespace lnh
