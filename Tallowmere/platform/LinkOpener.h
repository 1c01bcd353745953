#pragma once

// Opens a web link in the owner's browser. The office's core cannot reach the desktop itself, so
// the application installs the desktop's opener when it starts; tests install one that records.

#include <QUrl>

#include <functional>

namespace lnh::platform {

// Replaces the opener; an empty one leaves links unopened.
void setLinkOpener(std::function<void(const QUrl&)> opener);
// Hands the link to the installed opener; without one, it is only logged as not opened.
void openLink(const QUrl& url);
// Whether an opener is installed, so that a link handed over reaches a browser.
bool canOpenLinks();

} // namespace lnh::platform
