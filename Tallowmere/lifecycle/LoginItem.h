#pragma once

// Opening the app when the owner signs in: an XDG autostart entry (`lanternhall.desktop` in
// `$XDG_CONFIG_HOME/autostart`) that starts the installed `bin/Lanternhall`. Only an installed app
// can be registered; a build started from its build tree has no login item.

#include <QString>

#include <expected>

namespace lnh {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItem {
public:
    // `executable` is the installed application's path, or empty when the app does not run from
    // an installation.
    LoginItem(QString autostartFolder, QString executable);

    // `$XDG_CONFIG_HOME/autostart`, with `~/.config` when the variable is unset or not absolute.
    static QString defaultFolder();

    const QString& folder() const { return folder_; }
    QString entryFile() const;

    // notFound without an installed app; enabled when the entry starts this executable and is
    // not switched off; notRegistered otherwise.
    LoginItemStatus status() const;
    // Writes or removes the entry; the error is a sentence for the owner.
    std::expected<void, QString> setEnabled(bool enabled);

private:
    QByteArray entry() const;
    QString execLine() const;

    QString folder_;
    QString executable_;
};

} // namespace lnh
