#include "ui/kit/FolderPicker.h"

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

} // namespace
} // namespace lnh
