#pragma once

// The lifecycle controller's login item: whether the app opens when the owner signs in. Its
// status is observed through the controller (`loginStatus`), failures end in its `issue`.

#include "lifecycle/LoginItem.h"

namespace lnh {

class AppLifecycle;

class LifecycleLogin {
public:
    LifecycleLogin(AppLifecycle& owner, LoginItem item);

    LoginItemStatus loginStatus() const { return status_; }
    // A view that read the login item itself may store what it read.
    void setLoginStatus(LoginItemStatus status);
    // Turns opening at sign-in on or off; the outcome is in `loginStatus` and `issue`.
    void setLogin(bool enabled);
    // The login item as the system has it now.
    LoginItemStatus readLoginStatus() const;
    // Opens the folder of the desktop's login items in the file manager.
    void openLoginItemsSettings();

private:
    AppLifecycle& owner_;
    LoginItem item_;
    LoginItemStatus status_ = LoginItemStatus::notFound;
};

} // namespace lnh
