#include "app/LanternhallEntry.h"
#include "app/views/AppDelegate.h"
#include "app/views/OfficeApplication.h"
#include "engines-acp-api/ACPProvider.h"
#include "engines-acp-api/APIEngine.h"
#include "engines/ClaudeEngine.h"
#include "engines/CodexEngine.h"
#include "platform/PrivateLineSocket.h"
#include "platform/TerminationSignal.h"
#include "tessik/TessikSignIn.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Lanternhall"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LANTERNHALL_VERSION));

    // The engine kinds that exist; the store's registry builds its engines from them.
    lnh::engines::registerCodexEngine();
    lnh::engines::registerClaudeEngine();
    lnh::engines::registerACPEngine();
    lnh::engines::registerAPIEngine();

    // The desktop starts the application with the address a Tessik server sent the browser to at
    // the end of a sign-in. That address belongs to the sign-in waiting in the running office:
    // hand it over and end here, without starting or showing anything. With no sign-in waiting
    // nobody listens, and the address is dropped.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!argument.startsWith("tessik-desktop:"))
            continue;
        if (argument.size() <= lnh::TessikDesktopLoginAttempt::maximumCallbackBytes)
            (void)lnh::platform::sendPrivateLine(
                lnh::TessikAuthentication::callbackSocketPath(lnh::entry::runtimePaths()), argument);
        return 0;
    }

    lnh::EntryHooks hooks;
    hooks.runApplication = [](int& argc, char** argv) {
        QApplication app(argc, argv);
        // Closing the window keeps the office working; quitting is the owner's decision.
        QApplication::setQuitOnLastWindowClosed(false);
        // A termination signal has nobody to ask and quits as confirmed; a logout asks the owner.
        // Made before the office, so that a second signal during the office's teardown changes nothing.
        lnh::TerminationSignal termination;
        // Sign-ins wait for their browser's callback beside the control socket.
        lnh::TessikAuthentication::setCallbackSocket(
            lnh::TessikAuthentication::callbackSocketPath(lnh::entry::runtimePaths()));
        lnh::OfficeApplication office(lnh::entry::stateFile());
        QObject::connect(&termination, &lnh::TerminationSignal::requested, &office.delegate(),
                         &lnh::AppDelegate::terminateWithoutAsking);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &office.delegate(),
                         &lnh::AppDelegate::commitData, Qt::DirectConnection);
        office.showWindow();
        return QApplication::exec();
    };
    hooks.showAlert = [argc, argv](const QString& message, const QString& informativeText) mutable {
        QApplication app(argc, argv);
        QMessageBox alert(QMessageBox::Warning, message, message);
        alert.setInformativeText(informativeText);
        alert.exec();
    };
    return lnh::app::runEntry(argc, argv, hooks);
}
