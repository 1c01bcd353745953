#include "screens/Screens.h"
#include "window/office/NewOfficeSheet.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

void ignore(const QString&, const QString&, const std::optional<QString>&) {}

TEST(NewOfficeSheetScreens, NewOfficeSheet)
{
    NewOfficeSheet empty(ignore);
    empty.show();
    screens::save(empty, u"new-office-sheet"_s);

    NewOfficeSheet withFolder(ignore, nullptr, [] {
        return std::optional(u"/home/owner/Projects/clients/northwind/website-relaunch-2027/apps/storefront/"
                             u"checkout-and-payments/provider-migration"_s);
    });
    withFolder.show();
    withFolder.nameField()->setText(u"Product Studio"_s);
    withFolder.chooseFolder();
    screens::save(withFolder, u"new-office-sheet-folder"_s);

    NewOfficeSheet remote(ignore);
    remote.show();
    remote.nameField()->setText(u"Company Tessik"_s);
    remote.chooseDriver(u"tessik"_s);
    screens::save(remote, u"new-office-sheet-tessik"_s);
}

} // namespace
} // namespace lnh
