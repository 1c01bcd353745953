#pragma once

// The application's side of the privileged wake helper: whether this user's helper is set up,
// whether the one that answers is the build installed with this application, and the road for a
// schedule change. Setting the helper up or taking it away is one step as root that the owner runs
// (the application runs nothing as root), so enabling and removing only read the state again and,
// when it is not what was asked, say which commands to run.

#include "WakeWire.h"

#include "platform/InstallLayout.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

namespace lnh {

enum class WakeRegistration { notRegistered, enabled, requiresApproval, notFound };

// Where the installation keeps the helper and its units, and where this user's socket listens.
struct WakeHelperInstallation {
    QString helperProgram;  // the helper installed with this application
    QString socketUnit;     // its socket unit as installed with it
    QString serviceUnit;    // its service unit as installed with it
    QString unitFolder;     // the installed units' folder, as the owner's commands name it
    QString socket;         // this user's socket
    QString user;           // this user's name
    QString settingsFile;   // where the digest is kept; the application's settings when empty
    platform::InstallLayout layout; // what the running application is: installed, a build or neither

    // The installation of the application at `executable` (a real path), for this user.
    static WakeHelperInstallation of(const QString& executable);
    // The installation of the running application.
    static WakeHelperInstallation current();
};

// The registration digest: a change detector for the helper build and its socket unit.
namespace WakeHelperRegistrationDigest {
// "v2:" and 64 lower-case hexadecimal digits.
QString make(const QByteArray& helperIdentity, const QByteArray& socketUnit);
// The digest of a helper program and socket unit on disk.
std::expected<QString, WakeFailure> bundled(const QString& helper, const QString& socketUnit);
} // namespace WakeHelperRegistrationDigest

class WakeHelperClient : public QObject {
    Q_OBJECT

public:
    using Call = std::function<QCoro::Task<std::expected<WakeHelperReply, WakeFailure>>(std::optional<QByteArray>)>;

    static inline const QString digestKey = QStringLiteral("LNHWakeHelperRegisteredDigest.v1");

    // Without `call`, calls go to the installation's socket.
    explicit WakeHelperClient(WakeHelperInstallation installation, Call call = {}, QObject* parent = nullptr);

    // The one client of the running application.
    static WakeHelperClient& shared();

    QCoro::Task<> enable();
    QCoro::Task<> refresh();
    QCoro::Task<> remove();
    // Sends a change to the helper; the failure that stopped it otherwise.
    QCoro::Task<std::expected<void, WakeFailure>> apply(WakeChangeRequest request);

    WakeRegistration registration() const { return m_registration; }
    bool verified() const { return m_verified; }
    bool busy() const { return m_busy; }
    bool needsUpdate() const { return m_needsUpdate; }
    std::optional<QString> issue() const { return m_issue; }

    bool ready() const;
    QString title() const;

    // The one step as root that sets the helper up for this user: three commands, one a line,
    // for a terminal, that copy the units from the folder they were installed into. Without the
    // units, a build gets the command that installs it instead, and anything else none.
    QString enableCommands() const;
    // Why the units are not there and what to do, while they are not: the commands above are
    // then not the ones that set the helper up.
    std::optional<QString> installationNote() const;

    // The registration as the system shows it now.
    WakeRegistration readRegistration() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> check();
    std::expected<QString, WakeFailure> bundledDigest() const;
    std::optional<QString> storedDigest() const;
    void storeDigest(const std::optional<QString>& digest) const;
    QString removeCommands() const;
    bool unitsInstalled() const;
    QString missingInstallation() const;

    void setRegistration(WakeRegistration value);
    void setVerified(bool value);
    void setBusy(bool value);
    void setNeedsUpdate(bool value);
    void setIssue(std::optional<QString> value);

    WakeHelperInstallation m_installation;
    Call m_call;
    WakeRegistration m_registration = WakeRegistration::notRegistered;
    bool m_verified = false;
    bool m_busy = false;
    bool m_needsUpdate = false;
    std::optional<QString> m_issue;
};

} // namespace lnh
