// lnh-update-verify REQUIREMENT FOLDER
//
// The check that the installation script runs on an update before and after it takes the place
// of the installed app: exits 0 when FOLDER is a release of the identity that REQUIREMENT names
// (its signed manifest, key file and exact contents, and no folder or file that another account
// could change), otherwise 1 with the reason on standard error. The script runs a copy of this program kept outside the install folder, so that the
// swap never moves the program that checks it.

#include "ReleaseCheck.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: lnh-update-verify REQUIREMENT FOLDER\n", stderr);
        return 2;
    }
    const std::optional<lnh::release::ReleaseIdentity> identity = lnh::release::parseRequirement(arguments.at(1));
    if (!identity) {
        std::fputs("The requirement is not usable.\n", stderr);
        return 1;
    }
    const auto checked = lnh::release::checkRelease(arguments.at(2), *identity);
    if (!checked) {
        std::fprintf(stderr, "%s\n", checked.error().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
