#pragma once

// Whether a path lies inside a folder: the one rule every check of the application follows, with
// its two variants, for real paths and for spellings that must not matter.

#include <QString>

namespace lnh::platform {

// Whether a folder counts as lying inside itself.
enum class FolderItself { included, excluded };

// Whether `path` lies inside `folder`, the two compared as written once each is cleaned: "." and
// ".." taken out as they read, repeated and trailing separators dropped. "/" holds every absolute
// path. A path or folder that is not absolute (an empty one too) or that holds a NUL lies inside
// nothing and holds nothing. Names compare exactly, as Linux file systems compare them, byte for
// byte: "/A" is not "/a", and an "é" written as one character is not an "e" followed by its accent.
// Symbolic links are not followed, so a link inside the folder that leads out of it still lies
// inside: a check that guards what may be read or written passes real paths, or uses
// `liesInsideResolved`.
bool liesInside(const QString& path, const QString& folder, FolderItself itself);

// The same on real paths: symbolic links followed on both sides as the kernel follows them, one
// name after the other (so "link/.." is the folder above the one the link leads to), as far as
// each path exists; the part that does not exist yet is cleaned as written. A link on the way that
// leads nowhere or in a circle makes the answer no, since where it would lead cannot be checked.
bool liesInsideResolved(const QString& path, const QString& folder, FolderItself itself);

// The same as `liesInside`, but with letter case and Unicode composition ignored: for folders that
// must be kept apart under every spelling, since a file system that ignores case or composition (a
// FAT drive, for one) takes every spelling of a name to the same folder.
bool liesInsideIgnoringCase(const QString& path, const QString& folder, FolderItself itself);

// The form in which `liesInsideIgnoringCase` compares a path: cleaned, composed and in lower case;
// empty for a path that is not absolute or holds a NUL.
QString foldedPath(const QString& path);

} // namespace lnh::platform
