#pragma once

// The two path rules of company backups, which the result asset store applies to every workspace
// file it copies as well: which files may leave their folder as a copy, and which relative paths
// may be joined to a folder. Pure functions of their arguments and the file system's links; any
// thread.

#include <QList>
#include <QString>
#include <QStringView>

namespace lnh::BackupArchive {

// Whether `file` (an absolute path) may be copied: never a file that looks like a credential
// (auth.json, credentials, credentials.json, keychain, .env, .env.*, id_rsa, id_ed25519, or a
// key, pem, p12, pfx, keychain or keychain-db extension; judged by the path as given, in any
// case), never anything below a .ssh, .aws, .codex, .gnupg or keychains folder (judged by the
// resolved path), and otherwise only when its resolved path lies strictly below one of the
// resolved `roots`, of which "/" is none. No roots permit nothing.
bool permittedAsset(const QString& file, const QList<QString>& roots);

// Whether `path` is a relative path that stays inside any folder it is joined to: not empty, no
// leading "/", no backslash, no NUL character, and no part between slashes that is empty, "." or
// "..".
bool safeRelativePath(QStringView path);

} // namespace lnh::BackupArchive
