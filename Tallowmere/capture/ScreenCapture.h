#pragma once

// A screen region for the capture panel. The picture is written to a file of its own in
// "Captures" beside the state file, attached like any chosen file and then deleted, so the folder
// is empty between captures. Two roads lead to it: the desktop portal's interactive screenshot
// (which lets the owner choose the region in the desktop's own tool), and on an X11 display the
// application's own overlay over a grab of the screen; the overlay is a view and lives above.

#include "model/RunFailure.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

namespace lnh::capture {

// The texts the panel shows.
inline constexpr char screenAccessRefused[] =
    "This desktop offers no screenshot portal and is no X11 session, so Lanternhall cannot capture the screen "
    "here. Sign in to an X11 session, or use a desktop with a screenshot portal, then try again.";

// The folder "Captures" in `root`, the folder of the state file.
QString capturesFolder(const QString& root);
// A new file name there: "Screen-" + an upper-case UUID + ".png".
QString newCaptureFile(const QString& root);
// Makes the folder with its parents, mode 0700; an existing folder is fine.
Expected<void> makeCapturesFolder(const QString& root);

// Whether the portal on `bus` offers interactive screenshots.
QCoro::Task<bool> portalOffersScreenshot(QDBusConnection bus);

// What a portal screenshot came to.
enum class PortalShot { written, cancelled };

// Asks the portal for an interactive screenshot and moves the picture it wrote to `target`.
// `cancelled` when the owner ended the selection, or the portal gave no local file; a failure when
// the portal could not be asked or the picture could not be moved.
QCoro::Task<Expected<PortalShot>> portalScreenshot(QDBusConnection bus, QString target);

} // namespace lnh::capture
