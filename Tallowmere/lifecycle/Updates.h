#pragma once

// Updates of the installed app. The app is a per-user install folder (the `cmake --install`
// layout) whose signed `share/lanternhall/release.json` names it, its version and build and every
// file in it. A release is a `.tar.xz` of such a folder, announced by a small JSON manifest on an
// HTTPS feed; it is downloaded into the private `Updates` folder beside the state file, unpacked
// there and checked against the running install's key before anything of it runs.

#include "base/Cancellation.h"
#include "lifecycle/LifecycleFailure.h"
#include "model/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QLoggingCategory>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <expected>

#include <functional>
#include <optional>

namespace lnh {

// The update road's messages in the journal ("lanternhall.updates"): the system's own words behind
// the sentence the owner is shown.
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)

template <class T>
using LifecycleResult = std::expected<T, LifecycleFailure>;

// The release manifest that the feed serves. JSON keys equal the field names; `notes` is written
// only when present.
struct UpdateRelease {
    QString version;
    QString build;
    QUrl downloadURL;
    QString sha256;
    std::optional<QString> notes;
    bool operator==(const UpdateRelease&) const = default;

    // Strict: every field but `notes` present with its type, `downloadURL` a parsable address.
    static LifecycleResult<UpdateRelease> decode(const QByteArray& json);
    QByteArray encode() const;
};

// A staged release that passed every check: `stagedApp` is its folder, `requirement` the text
// that names the identity it was checked against, for the installation's own checks.
struct VerifiedUpdate {
    QString stagedApp;
    QString version;
    QString build;
    QString requirement;
    bool operator==(const VerifiedUpdate&) const = default;
};

// A version and build as an install's release.json gives them.
struct AppVersion {
    QString version;
    QString build;
    bool operator==(const AppVersion&) const = default;
};

namespace AutomaticUpdatePolicy {
// The https address that `text` denotes (trimmed; a host, no user name, password or fragment).
std::optional<QUrl> feedURL(const QString& text);
// The feed address under `LNHUpdateFeedURL`, as the absolute string of the parsed address.
std::optional<QString> bundledFeed(const QVariantMap& info);
// The information of the install folder `install`: `LNHUpdateFeedURL` as its update-feed file
// gives it (trimmed; absent when the file is missing or empty).
QVariantMap applicationInfo(const QString& install);
// The running install's information.
QVariantMap applicationInfo();
} // namespace AutomaticUpdatePolicy

namespace AppUpdateVerifier {
// The manifest's rules: an https download without credentials, a 64-digit hexadecimal digest,
// a version and a build.
LifecycleResult<void> validateRelease(const UpdateRelease& release);
// Whether `candidate` is newer than `running`: a greater version under the numeric order, or an
// equal version and a greater build.
bool isNewer(const AppVersion& candidate, const AppVersion& running);
// The numeric order: runs of decimal digits compare by value, anything else by character.
int compareNumeric(const QString& left, const QString& right);
// The identifier and raw key of an install folder whose own key verifies its manifest.
struct Signature {
    QString identifier;
    QByteArray key;
};
LifecycleResult<Signature> signature(const QString& app);
LifecycleResult<QString> requirement(const QString& identifier, const QByteArray& key);
// Checks the release in `app` against the running install `current`: both signed, same
// identifier and key, every file as listed and nothing else, and newer. Reads every file: call it
// off the main thread (verifyInBackground).
LifecycleResult<VerifiedUpdate> verify(const QString& app, const QString& current);
QCoro::Task<LifecycleResult<VerifiedUpdate>> verifyInBackground(QString app, QString current);
// An install's version and build; "0" for each that is missing.
AppVersion installedVersion(const QString& install);
} // namespace AppUpdateVerifier

namespace LifecycleProcess {
// What a tool wrote to its standard output. (A task's result cannot be an expected QByteArray
// itself: that type is made from a null pointer, and the task's check of its handle against one
// then fails to compile.)
struct Output {
    QByteArray bytes;
};
// Runs the program at `program` (an absolute path) with `arguments`, no shell, and returns what it
// wrote to its standard output. A status other than 0 fails with the first 4,000 bytes of its
// standard error ("Command failed." when they are not UTF-8, "The system operation failed." when
// empty).
QCoro::Task<LifecycleResult<Output>> run(QString program, QStringList arguments);
// What a run may leave behind when it works on outside input.
struct Bounds {
    // Standard output goes to this new file instead of the result.
    QString outputFile;
    // No file the tool writes grows past this many bytes: the system refuses the write, which
    // the tool reports as a failure.
    std::optional<qint64> fileSizeLimit;
};
// The same, with every file the tool makes private to this user (umask 077) and within `bounds`.
QCoro::Task<LifecycleResult<Output>> runBounded(QString program, QStringList arguments, Bounds bounds);
} // namespace LifecycleProcess

namespace LifecycleUpdater {
inline constexpr qint64 manifestLimit = 256'000;
inline constexpr qint64 downloadLimit = 805'306'368;
// The most that staging unpacks from an archive: its uncompressed tar stream, and the sizes its
// files declare, each at most this many bytes.
inline constexpr qint64 unpackLimit = 1'073'741'824;

// The install folder of the running app: the folder above the real path of bin/Lanternhall.
QString runningInstall();

// Runs `work` on a worker thread; continues on the main thread once it has ended.
QCoro::Task<> inBackground(std::function<void()> work);
// Removes a folder with everything in it, read-only folders too, ignoring a failure.
void removeFolder(const QString& path);
// A new random UUID in its upper-case text form, for the names of the update's files.
QString newName();

// Fetches, decodes and validates the feed's manifest. Https redirects are followed; a redirect
// to anything else is refused before it is sent.
QCoro::Task<LifecycleResult<UpdateRelease>> fetchRelease(QUrl feed);
// Downloads the release's archive into root/Updates/Download-<UUID>.tar.xz (0600), at most
// `limit` bytes, checking its SHA-256; a failed download leaves no file.
QCoro::Task<LifecycleResult<QString>> download(UpdateRelease release, QString root, qint64 limit = downloadLimit,
                                               CancellationToken cancellation = {});
// Stages a release archive or an install folder into root/Updates/<UUID>/Lanternhall and verifies
// it against the running install `current`; a failed staging leaves no work folder. An archive
// is refused when it unpacks past `limit` bytes, holds anything but files, folders and links, or
// has a folder that fails release::safeMode; it is unpacked without its own modes. A folder is
// refused for such folders too. Either way the staged folders are then 0755 and each listed file
// has the mode that the signed list gives it, before the check.
QCoro::Task<LifecycleResult<VerifiedUpdate>> stage(QString source, QString root, QString current,
                                                   qint64 limit = unpackLimit);
// Download, then staging; the downloaded archive is removed either way.
QCoro::Task<LifecycleResult<VerifiedUpdate>> prepare(UpdateRelease release, QString root, QString current,
                                                     qint64 limit = downloadLimit);
} // namespace LifecycleUpdater

// The update road's ways out of the process, each replaceable (tests run the road against a
// fixed manifest or a fake preparation). A default-made record holds the live ones.
struct LifecycleUpdateServices {
    std::function<std::optional<QString>()> bundledFeed = [] {
        return AutomaticUpdatePolicy::bundledFeed(AutomaticUpdatePolicy::applicationInfo());
    };
    std::function<Date()> now = [] { return Date::now(); };
    std::function<QCoro::Task<LifecycleResult<UpdateRelease>>(QUrl)> fetch = [](QUrl feed) {
        return LifecycleUpdater::fetchRelease(std::move(feed));
    };
    // The release, the root folder (of the state file) and the running install folder.
    std::function<QCoro::Task<LifecycleResult<VerifiedUpdate>>(UpdateRelease, QString, QString)> prepare =
        [](UpdateRelease release, QString root, QString current) {
            return LifecycleUpdater::prepare(std::move(release), std::move(root), std::move(current));
        };
    std::function<AppVersion()> currentVersion = [] {
        return AppUpdateVerifier::installedVersion(LifecycleUpdater::runningInstall());
    };
};

} // namespace lnh
