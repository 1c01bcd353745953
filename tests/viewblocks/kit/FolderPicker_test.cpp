#include "viewblocks/kit/FolderPicker.h"

#include "model/AccountRecords.h"
#include "support/EventLoop.h"
#include "support/Printers.h"
#include "support/ScopedEnvironment.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using FolderPicker::Choice;
using FolderPicker::Kind;

// The owner's home folder is a folder of the test's own.
class FolderPickerTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    test::ScopedEnvironment homeVariable{"HOME", home.path().toUtf8()};

    // Runs a picker of `kind` and, once it is open, chooses `file` of `folder`.
    static QStringList chooseFrom(Kind kind, const QString& folder, const QString& file)
    {
        QTimer::singleShot(0, [folder, file] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->setDirectory(folder);
            dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(file);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        return FolderPicker::choose({.kind = kind, .choice = Choice::file}, nullptr);
    }
    static QString shownFolder(const FolderPicker::Pick& pick)
    {
        QFileDialog dialog;
        FolderPicker::prepare(dialog, pick);
        return QDir(dialog.directory()).absolutePath();
    }
};

TEST_F(FolderPickerTest, PicksOneFolderOrOneToolWithItsOwnConfirmation)
{
    QFileDialog folder;
    FolderPicker::configure(folder, false);
    // The desktop's own dialog wherever the platform offers one.
    EXPECT_FALSE(folder.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(folder.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_FALSE(folder.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(folder.labelText(QFileDialog::Accept), u"Choose folder"_s);

    QFileDialog tool;
    FolderPicker::configure(tool, true);
    EXPECT_FALSE(tool.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(tool.fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(tool.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(tool.filter().testFlag(QDir::Hidden));
    EXPECT_EQ(tool.labelText(QFileDialog::Accept), u"Choose CLI"_s);
}

// Never the folder the program happens to run in: each kind of pick starts in the owner's home
// folder, or in its own folder, until the owner chose from another; then there, while it exists.
TEST_F(FolderPickerTest, EachKindStartsWhereTheOwnerLastChoseFrom)
{
    QTemporaryDir applications;
    const QString homePath = QDir(home.path()).absolutePath();
    EXPECT_EQ(shownFolder({.kind = Kind::files, .choice = Choice::files}), homePath);
    EXPECT_EQ(shownFolder({.kind = Kind::saving, .choice = Choice::saveFile, .proposedName = u"notes.md"_s}), homePath);
    EXPECT_EQ(shownFolder({.kind = Kind::app, .choice = Choice::file, .start = applications.path()}),
              QDir(applications.path()).absolutePath());

    auto documents = std::make_unique<QTemporaryDir>();
    QFile file(documents->filePath(u"brief.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(chooseFrom(Kind::files, documents->path(), u"brief.txt"_s), QStringList{file.fileName()});
    const QString chosenFrom = QDir(documents->path()).absolutePath();
    EXPECT_EQ(shownFolder({.kind = Kind::files, .choice = Choice::files}), chosenFrom);
    // Another kind keeps its own start.
    EXPECT_EQ(shownFolder({.kind = Kind::folder}), homePath);

    // A cancelled pick leaves it as it was.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_TRUE(FolderPicker::choose({.kind = Kind::files, .choice = Choice::files}, nullptr).isEmpty());
    EXPECT_EQ(shownFolder({.kind = Kind::files, .choice = Choice::files}), chosenFrom);

    documents.reset();
    EXPECT_EQ(shownFolder({.kind = Kind::files, .choice = Choice::files}), homePath);
}

// Where Qt's own dialog shows (as here, with no desktop), it opens wide enough for the places'
// names and for every column of the list but the name at its full width.
TEST_F(FolderPickerTest, QtsOwnDialogShowsItsPlacesAndColumnsWhole)
{
    QFile file(home.filePath(u"Quarterly supplier survey.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();

    QFileDialog dialog;
    FolderPicker::prepare(dialog, {.kind = Kind::files, .choice = Choice::files});
    dialog.show();
    // As an item view: the tree view hides the measure of a column's contents.
    QAbstractItemView* files = dialog.findChild<QTreeView*>(u"treeView"_s);
    auto* places = dialog.findChild<QListView*>(u"sidebar"_s);
    ASSERT_TRUE(files && places);
    ASSERT_TRUE(test::waitUntil([&] { return files->model()->rowCount(files->rootIndex()) == 1; }));
    test::settle();

    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0));
    QHeaderView* header = static_cast<QTreeView*>(files)->header();
    for (int column = 1; column < header->count(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_GE(header->sectionSize(column), files->sizeHintForColumn(column));
    }
    // The name takes what the others leave, down to the list's edge.
    EXPECT_EQ(header->length(), files->viewport()->width());
    dialog.reject();
}

// The chooser is a window of its own: it takes the office's colours of the theme shown when it opens,
// whatever the application's palette was made from.
TEST_F(FolderPickerTest, TheChooserTakesTheColoursOfTheCurrentTheme)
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
