#pragma once

// Where an engine's command-line tool lives on disk, and the environment its child processes get.

#include "model/EngineTypes.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh {

struct Executables {
    Executables() = delete;

    // The tool to run for `info` (its `executable` names the file). An `override` that is present
    // and not empty is the owner's own choice: that exact path when it is an executable file,
    // otherwise nothing, and no search. Without one, the first executable file named
    // `info.executable` in, in order: the app's provider-tools folder
    // ($XDG_DATA_HOME/Tallowmere/provider-tools/bin), each absolute folder of PATH, ~/.local/bin,
    // /usr/local/bin and ~/bin.
    static std::optional<QString> find(const EngineInfo& info, const std::optional<QString>& override);

    // The app's own environment without the `excluding` names, with PATH rebuilt so that the
    // tool finds its companions: the executable's folder, ~/.local/bin, /usr/local/bin, the
    // inherited PATH (unless excluded), /usr/bin, /bin, /usr/sbin, /sbin.
    static QMap<QString, QString> environment(const QString& executable, const QStringList& excluding);
    // Makes a child with `environment` open links with `browser`, a program named xdg-open that
    // stands in for the desktop's browser: BROWSER names it, for tools that ask that first, and its
    // folder comes first on PATH, for tools that run the first xdg-open they find.
    static void openLinksWith(QMap<QString, QString>& environment, const QString& browser);

    // The folder the app installs provider tools into.
    static QString providerToolsFolder();
    // The folder a family's default account keeps its sign-in under, beside the other accounts in
    // the app's data folder ($XDG_DATA_HOME/Tallowmere/accounts/<family>-primary).
    static QString primaryAccountHome(const QString& family);
};

} // namespace lnh
