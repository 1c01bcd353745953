#pragma once

// Opens a web link in the owner's browser. The office's core cannot reach the desktop itself, so
// the application installs the desktop's opener when it starts; tests install one that records.
//
// Links may carry secrets (a sign-in page's state and challenge), and whatever is handed to a
// program as an argument can be read by every account of the computer. The opener the application
// installs therefore never hands over the link itself: a one-time address on 127.0.0.1 that sends
// the owner's browser on to the link goes to the desktop portal, or to the desktop's opener where
// no portal takes it.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QUrl>

#include <chrono>
#include <functional>

namespace lnh::platform {

// Replaces the opener; an empty one leaves links unopened.
void setLinkOpener(std::function<void(const QUrl&)> opener);
// Hands the link to the installed opener; without one, it is only logged as not opened.
void openLink(const QUrl& url);
// Whether an opener is installed, so that a link handed over reaches a browser.
bool canOpenLinks();

// How openLinkPrivately handed a link on.
enum class LinkRoad {
    portal,        // the desktop portal took the one-time address
    desktopOpener, // no portal took it; the desktop's opener was given it
    notOpened,     // no one-time address could be made
};

// A one-time address that nobody fetches stops answering after this long.
inline constexpr std::chrono::minutes oneTimeLinkLifetime{10};

// Opens `url` without putting it on any command line. For a web link, a listener on 127.0.0.1
// answers the first request of the owner's account for a random path with a redirect to `url`,
// then closes (another account's request is refused and does not use it up); its address goes to
// the portal's OpenURI on `bus`, else to `desktopOpener`. Other links go that way as they are.
QCoro::Task<LinkRoad> openLinkPrivately(QUrl url, QDBusConnection bus, std::function<void(const QUrl&)> desktopOpener);

// An opener for setLinkOpener that opens each link with openLinkPrivately.
std::function<void(const QUrl&)> privateLinkOpener(QDBusConnection bus, std::function<void(const QUrl&)> desktopOpener);

} // namespace lnh::platform
