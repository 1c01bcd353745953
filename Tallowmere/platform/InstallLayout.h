#pragma once

// Where the running program came from, for the texts that tell the owner what to run: an install
// folder as `cmake --install` lays it out, a build folder that was never installed, or neither (a
// program copied somewhere). Commands in those texts name real folders, shell-quoted, so that they
// can be pasted into a terminal as they stand.

#include <QString>

namespace lnh::platform {

struct InstallLayout {
    enum class Kind { installed, build, unknown };

    Kind kind = Kind::unknown;
    // The install folder (above bin/) of an installed program; the build folder of a build.
    QString folder;

    // The layout of the program at `executable`, a real path: installed when it is
    // <folder>/bin/<name> and <folder>/share/lanternhall/release.json is a file; a build when its
    // own folder holds the CMakeCache.txt and cmake_install.cmake of a configured build.
    static InstallLayout of(const QString& executable);
    // The running program's.
    static InstallLayout running();

    bool operator==(const InstallLayout&) const = default;
};

// Who owns the install that the advice makes: the owner (an install that updates itself) or root
// (what wake control asks for: its helper refuses to start from a folder anyone else can write).
enum class InstallOwner { user, root };

// The folder an advised install goes to, as typed in a terminal ("~" is the shell's to expand).
QString advisedPrefix(InstallOwner owner);
// The one command that installs the build folder `build` there.
QString installCommand(const QString& build, InstallOwner owner);
// The program of that install, as typed in a terminal.
QString advisedProgram(InstallOwner owner);

// `word` as one word of a POSIX shell: unchanged when it holds only characters no shell treats
// specially, otherwise in single quotes.
QString shellQuoted(const QString& word);

// What the owner reads where a feature works only in the installed application and this one is
// not installed. `need` is the sentence's start, such as "Updates need the installed Lanternhall".
// For a build it speaks of the command that installs it, which a view shows below it.
QString installFirstSentence(const QString& need, const InstallLayout& layout, InstallOwner owner);
// The same with that command on a line of its own at the end, for a text that stands alone.
QString installFirst(const QString& need, const InstallLayout& layout, InstallOwner owner);

} // namespace lnh::platform
