#pragma once

// Where the WhatsApp client goes, which Lanternhall does not ship: beside its session supervisor in
// the install's libexec/lanternhall, its manifest in share/lanternhall/Wacli. The texts name the
// real folders of the install the application runs from, or, for a build that was never
// installed, the install that has to come first.

#include "platform/InstallLayout.h"

#include <QString>

namespace lnh::WhatsAppClientPlace {

inline const QString clientName = QStringLiteral("LNHWhatsAppWacli");
inline const QString supervisorName = QStringLiteral("LNHWhatsAppSession");
inline const QString clientVersion = QStringLiteral("0.26.1");

// The client's folder and its manifest's folder in the install folder `prefix`.
QString clientFolder(const QString& prefix);
QString manifestFolder(const QString& prefix);

// Where the owner puts the client for the application `layout` tells of, as a sentence. For a
// build it speaks of the install command below it (`installCommand`).
QString sentence(const platform::InstallLayout& layout);
// The command that installs the build first; empty for anything but a build.
QString installCommand(const platform::InstallLayout& layout);

} // namespace lnh::WhatsAppClientPlace
