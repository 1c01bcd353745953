#include "lifecycle/LifecycleLogin.h"

#include "lifecycle/AppLifecycle.h"
#include "store/OfficeStore.h"

#include <QDir>

namespace lnh {

LifecycleLogin::LifecycleLogin(AppLifecycle& owner, LoginItem item)
    : owner_(owner), item_(std::move(item)), status_(item_.status())
{
}

void LifecycleLogin::setLoginStatus(LoginItemStatus status)
{
    owner_.assign(status_, status, AppLifecycle::Property::loginStatus);
}

LoginItemStatus LifecycleLogin::readLoginStatus() const
{
    return item_.status();
}

void LifecycleLogin::setLogin(bool enabled)
{
    const auto changedItem = item_.setEnabled(enabled);
    setLoginStatus(item_.status());
    owner_.setIssue(changedItem ? std::nullopt : std::optional<QString>(changedItem.error()));
}

void LifecycleLogin::openLoginItemsSettings()
{
    // The desktop's login items are the entries of the autostart folder; it is opened even empty.
    QDir().mkpath(item_.folder());
    if (owner_.store() && owner_.store()->hooks.revealFolder)
        owner_.store()->hooks.revealFolder(item_.folder());
}

} // namespace lnh
