#pragma once

// The signed contents of an installed app: `share/lanternhall/release.json` names the app, its
// version and build and every file of the install folder with its mode and SHA-256 digest;
// `release.sig` holds the Ed25519 signature of those bytes; `update-key` the public key that
// releases of this app are signed with. The application and the update verifier that the
// installation script runs both check a folder through these functions.

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace lnh::release {

inline const QString manifestPath = QStringLiteral("share/lanternhall/release.json");
inline const QString signaturePath = QStringLiteral("share/lanternhall/release.sig");
inline const QString keyPath = QStringLiteral("share/lanternhall/update-key");
// The https address of the feed that the install checks for updates, one line; listed and signed
// like every other file, so a release carries its feed with its key.
inline const QString feedPath = QStringLiteral("share/lanternhall/update-feed");

struct ReleaseFile {
    QString path;   // relative to the install folder, with '/'
    qint64 mode = 0; // the whole st_mode: kind and permission bits
    QString sha256; // of the content; of the target text for a symbolic link
    bool operator==(const ReleaseFile&) const = default;
};

struct ReleaseManifest {
    QString identifier;
    QString version;
    QString build;
    QList<ReleaseFile> files;
    bool operator==(const ReleaseManifest&) const = default;
};

// Who a release must come from: its identifier and the raw 32-byte public key.
struct ReleaseIdentity {
    QString identifier;
    QByteArray key;
    bool operator==(const ReleaseIdentity&) const = default;
};

// The folder's public key (base64 text of 32 bytes); nothing when missing or malformed.
std::optional<QByteArray> readKey(const QString& folder);
// The folder's manifest when `key` verifies its signature and it decodes strictly; nothing
// otherwise.
std::optional<ReleaseManifest> signedManifest(const QString& folder, const QByteArray& key);
// The manifest's JSON bytes, strictly read.
std::optional<ReleaseManifest> decodeManifest(const QByteArray& bytes);

// The requirement text that names an identity, and back. The identifier must be letters, digits,
// dots and hyphens and the key 32 bytes.
std::optional<QString> requirementText(const ReleaseIdentity& identity);
std::optional<ReleaseIdentity> parseRequirement(const QString& text);

// Whether a folder of a release, or a file it lists, may have this st_mode: nothing that lets
// another account change it (write for group or others) and no setuid, setgid or sticky bit. The
// folder's mode is not signed, so a folder that fails this would let another account swap a
// verified program after the check.
bool safeMode(qint64 mode);

// How checkRelease treats modes that fail safeMode: a release about to be installed refuses them;
// the running install, which an update replaces whole, may still carry them.
enum class UnsafeModes { refuse, allow };

// Whether `folder` is a release of `identity`: its manifest is signed with the identity's key and
// names its identifier, its key file holds that key, and its files are exactly the listed ones
// (same kind, mode and digest; nothing missing, nothing extra) with no symbolic link that leads
// out of the folder. Unless `unsafe` allows them, the folder, every folder in it and every listed
// file also pass safeMode. The failure names what differs, for a log.
std::expected<ReleaseManifest, QString> checkRelease(const QString& folder, const ReleaseIdentity& identity,
                                                     UnsafeModes unsafe = UnsafeModes::refuse);

} // namespace lnh::release
