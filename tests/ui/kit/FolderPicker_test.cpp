#include "ui/kit/FolderPicker.h"

#include "model/AccountRecords.h"
#include "ui/kit/OfficeAppearance.h"
#include "ui/kit/OfficeColors.h"

#include <QFileDialog>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(FolderPickerTest, PicksOneFolderOrOneToolWithItsOwnConfirmation)
{
    QFileDialog folder;
    FolderPicker::configure(folder, false);
    // Qt's own chooser, which takes the office's dark palette; a desktop's need not.
    EXPECT_TRUE(folder.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(folder.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(folder.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(folder.labelText(QFileDialog::Accept), u"Choose folder"_s);

    QFileDialog tool;
    FolderPicker::configure(tool, true);
    EXPECT_TRUE(tool.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(tool.fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(tool.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(tool.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(tool.labelText(QFileDialog::Accept), u"Choose CLI"_s);
}

// The chooser is a window of its own: it takes the office's colours of the theme shown when it opens,
// whatever the application's palette was made from.
TEST(FolderPickerTest, TheChooserTakesTheColoursOfTheCurrentTheme)
{
    const InterfaceTheme before = OfficeAppearance::shared().theme();
    for (const InterfaceTheme theme : {InterfaceTheme::classicGold, InterfaceTheme::voq}) {
        SCOPED_TRACE(int(theme));
        OfficeAppearance::shared().setTheme(theme);
        QFileDialog dialog;
        FolderPicker::configure(dialog, false);
        EXPECT_EQ(dialog.palette().color(QPalette::Window), OfficeColors::desk());
        EXPECT_EQ(dialog.palette().color(QPalette::Base), OfficeColors::panel());
        EXPECT_EQ(dialog.palette().color(QPalette::Highlight), OfficeColors::mint());
    }
    OfficeAppearance::shared().setTheme(before);
}

} // namespace
} // namespace lnh
