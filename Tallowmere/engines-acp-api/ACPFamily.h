#pragma once

// What the three agent tools that speak the Agent Client Protocol (Gemini, Antigravity, Grok
// Build) need before a session: each account's private home, the child's environment without
// any other sign-in, and the family's arguments.

#include "model/AccountRecords.h"
#include "model/EngineTypes.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace lnh {

struct ACPFamily {
    ACPFamily() = delete;

    // The families served: "gemini", "antigravity" and "grok".
    static bool serves(const QString& family);

    // The family's tool, label and symbol.
    static QString executableName(const QString& family);
    static QString label(const QString& family);
    static QString symbol(const QString& family);

    // The descriptor of the family's engine for `profile` (the family's default engine without one).
    static EngineInfo info(const QString& family, const std::optional<AccountProfile>& profile);

    // Removed from every child's inherited environment, so that only the account's own sign-in is
    // used.
    static const QStringList& excludedEnvironment();

    // The folder the account keeps its sign-in under: the profile's home, else the family's primary
    // home beside the other tools' accounts in the app's data folder ("gemini-primary", ...).
    static QString accountHome(const QString& family, const std::optional<AccountProfile>& profile);
    static QString primaryHome(const QString& family);

    // The variables the family sets for the account home, replacing inherited ones.
    static QMap<QString, QString> environmentOverrides(const QString& family, const QString& home);
    // The child's environment: the app's own without the excluded names, PATH extended for
    // `executable`, the family's overrides, and for Gemini NO_BROWSER unless this is an
    // interactive sign-in. A `browser` program stands in for the desktop's browser
    // (Executables::openLinksWith), and the hints that nobody could use a browser (CI,
    // DEBIAN_FRONTEND) are left out.
    static QMap<QString, QString> environment(const QString& family, const QString& home, const QString& executable,
                                              bool login, const QString& browser = {});
    // The arguments that start the tool as an ACP agent on its standard streams.
    static QStringList acpArguments(const QString& family, const QString& home);

    // An Antigravity account that came back from a company backup cannot start a child.
    static bool isRestoredAntigravity(const QString& family, const std::optional<AccountProfile>& profile);
    static const QString restoredAccountText;
};

} // namespace lnh
