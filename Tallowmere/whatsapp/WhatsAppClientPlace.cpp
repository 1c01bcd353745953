#include "whatsapp/WhatsAppClientPlace.h"

namespace lnh::WhatsAppClientPlace {

namespace {
constexpr auto owner = platform::InstallOwner::user;
} // namespace

QString clientFolder(const QString& prefix)
{
    return prefix + QStringLiteral("/libexec/lanternhall");
}

QString manifestFolder(const QString& prefix)
{
    return prefix + QStringLiteral("/share/lanternhall/Wacli");
}

QString sentence(const platform::InstallLayout& layout)
{
    switch (layout.kind) {
    case platform::InstallLayout::Kind::installed:
        return QStringLiteral("Install wacli %1 as %2 beside %3 in %4, and its manifest.json in %5.")
            .arg(clientVersion, clientName, supervisorName, clientFolder(layout.folder), manifestFolder(layout.folder));
    case platform::InstallLayout::Kind::build: {
        const QString prefix = platform::advisedPrefix(owner);
        return QStringLiteral("It goes into the installed Lanternhall, and this copy runs from its build folder: install "
                              "it with the command below, put wacli %1 as %2 in %3 and its manifest.json in %4, then "
                              "start %5.")
            .arg(clientVersion, clientName, clientFolder(prefix), manifestFolder(prefix), platform::advisedProgram(owner));
    }
    case platform::InstallLayout::Kind::unknown:
        break;
    }
    return QStringLiteral("Install wacli %1 as %2 beside %3, in the install's libexec/lanternhall folder, and its "
                          "manifest.json in share/lanternhall/Wacli.")
        .arg(clientVersion, clientName, supervisorName);
}

QString installCommand(const platform::InstallLayout& layout)
{
    return layout.kind == platform::InstallLayout::Kind::build ? platform::installCommand(layout.folder, owner) : QString();
}

} // namespace lnh::WhatsAppClientPlace
