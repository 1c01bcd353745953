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

// How a link was handed on.
enum class LinkRoad {
    portal,        // the desktop portal took the one-time address
    desktopOpener, // no portal took it; the desktop's opener did
    notOpened,     // neither took it, or no one-time address could be made
};

// What became of a link handed to the browser.
struct LinkOpening {
    LinkRoad road = LinkRoad::notOpened;
    // The one-time address that leads to a web link, empty for other links and where none could be
    // made. Where the link was not opened it still answers, so that the owner may open it in a
    // browser on this computer by hand.
    QUrl address;

    bool opened() const { return road != LinkRoad::notOpened; }
};

// An opener that tells what became of each link.
using LinkOpener = std::function<QCoro::Task<LinkOpening>(QUrl url)>;

// Replaces the opener with one that tells nothing, so that every link counts as opened; an empty
// one leaves links unopened.
void setLinkOpener(std::function<void(const QUrl&)> opener);
// Replaces the opener with one that tells what became of each link; an empty one leaves links
// unopened.
void setReportingLinkOpener(LinkOpener opener);
// Hands the link to the installed opener and tells what became of it; without one, it is not
// opened.
QCoro::Task<LinkOpening> tryOpenLink(QUrl url);
// Whether an opener is installed, so that a link handed over reaches a browser.
bool canOpenLinks();

// A sign-in page as its view shows it while the sign-in waits. The page's own address stands there
// from the moment the page goes to the browser, whatever the opener answers: a desktop's opener may
// take a link that no browser then opens (a chooser without applications, a desktop without a
// browser), and the owner may finish the sign-in in a browser of their own, here or elsewhere. It
// is shown and copied in the owner's window only; never logged, never handed to a program.
struct SignInPage {
    QUrl address;
    // No browser took the page: the view says so.
    bool refused = false;

    bool operator==(const SignInPage&) const = default;
};

// Told of a sign-in page as soon as it goes to the browser, and again, refused, when none took it.
using SignInPageShown = std::function<void(const SignInPage& page)>;

// Hands a sign-in page to the installed opener as tryOpenLink does, telling `shown` (where set) of
// it first and again when it was not opened.
QCoro::Task<LinkOpening> openSignInPage(QUrl page, SignInPageShown shown);

// A one-time address that nobody fetches stops answering after this long.
inline constexpr std::chrono::minutes oneTimeLinkLifetime{10};

// Opens `url` without putting it on any command line. For a web link, a listener on 127.0.0.1
// answers the first request of the owner's account for a random path with a redirect to `url`,
// then closes (another account's request is refused and does not use it up); its address goes to
// the portal's OpenURI on `bus`, else to `desktopOpener`, which answers whether it took it. Other
// links go that way as they are.
QCoro::Task<LinkOpening> openLinkPrivately(QUrl url, QDBusConnection bus, std::function<bool(const QUrl&)> desktopOpener);

// An opener for setReportingLinkOpener that opens each link with openLinkPrivately.
LinkOpener privateLinkOpener(QDBusConnection bus, std::function<bool(const QUrl&)> desktopOpener);

} // namespace lnh::platform
