#pragma once

// Signing this computer in to the team server and out of it, for the cloud office centre whose
// connection it changes. Neither ever fails to the caller: the outcome shows in the centre's
// preferences, team state, status and issue, and the centre is busy while either runs. Here too
// is the one read of the session that may ask the owner to unlock the keychain.

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace lnh {

class CloudConnection;

class CloudSignIn {
public:
    explicit CloudSignIn(CloudConnection& centre) : centre_(centre) {}

    // Signs this computer in at `endpoint` as `name`: setting up a new team when `teamName` is given
    // (an empty one counts), else joining with an invitation or device sign-in code. Does nothing
    // while connected or busy. The token goes to the keychain only; the code is sent once and kept
    // nowhere.
    QCoro::Task<void> connect(QString endpoint, QString name, QString code, std::optional<QString> teamName);
    // Ends the session on the server, then forgets it here while keeping the address, the member
    // and the grants for a later sign-in. A problem shows in the centre's issue and the computer
    // stays signed in. A session whose token is already gone from the keychain ends here at once.
    QCoro::Task<void> disconnect();
    // Reads the saved session once, letting the keychain ask the owner to unlock it (nothing else
    // does); the token itself is not kept. A refusal shows in the centre's issue, else the team
    // state is read again.
    QCoro::Task<void> authorizeKeychain();

private:
    CloudConnection& centre_;
};

} // namespace lnh
