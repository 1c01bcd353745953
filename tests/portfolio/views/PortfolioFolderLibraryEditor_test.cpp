#include "portfolio/views/PortfolioFolderLibraryEditor.h"

#include "PortfolioEditorFixture.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "support/PickedFolders.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString tooManyFolders = u"Choose up to 30 local project-library folders."_s;

class PortfolioFolderLibraryEditorTest : public test::PortfolioEditorTest {
protected:
    PortfolioFolderLibraryEditor& open(const QUuid& officeID)
    {
        sheet = std::make_unique<PortfolioFolderLibraryEditor>(officeID, *store, [this] { ++closed; });
        sheet->setChooseFolder(test::pickFrom(picked));
        sheet->show();
        return *sheet;
    }

    // A new folder in the test's folder, by its canonical path.
    QString folder(const QString& name) const
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir(path).canonicalPath();
    }

    QList<QString> storedFolders(const QUuid& officeID) const
    {
        return store->state().office(officeID)->projectLibraryFolders.value_or(QList<QString>{});
    }

    static QString removeLabel(QWidget* row)
    {
        return row->findChild<QAbstractButton*>(u"removeFolder"_s)->accessibleName();
    }

    std::unique_ptr<PortfolioFolderLibraryEditor> sheet;
    std::deque<QString> picked;
    int closed = 0;
};

TEST_F(PortfolioFolderLibraryEditorTest, ChosenFoldersAreListedOnceAndStoredResolved)
{
    const QString catalogue = folder(u"catalogue"_s);
    const QString shop = folder(u"shop"_s);
    const QString alias = dir.filePath(u"catalogue-link"_s);
    ASSERT_TRUE(QFile::link(catalogue, alias));
    picked = {catalogue, catalogue, alias, shop};

    PortfolioFolderLibraryEditor& editor = open(office);
    EXPECT_EQ(editor.shell()->title(), u"Local project folders"_s);
    EXPECT_EQ(editor.shell()->subtitle(), u"Choose where your director can discover existing work on this computer."_s);
    EXPECT_TRUE(editor.emptyState()->isVisible());
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    for (int pass = 0; pass < 5; ++pass)
        editor.addButton()->click();

    // The same spelling once; another spelling of the same folder too, which the store resolves.
    EXPECT_EQ(editor.folders(), (QList<QString>{catalogue, alias, shop}));
    EXPECT_FALSE(editor.emptyState()->isVisible());
    ASSERT_EQ(editor.folderRows().size(), 3);
    EXPECT_EQ(removeLabel(editor.folderRows().at(1)), u"Remove catalogue-link"_s);

    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(storedFolders(office), (QList<QString>{catalogue, shop}));
    EXPECT_FALSE(editor.issue());
    EXPECT_EQ(closed, 1) << "a save closes the sheet";

    // Reopened, the sheet lists what the store holds.
    PortfolioFolderLibraryEditor& again = open(office);
    EXPECT_EQ(again.folders(), (QList<QString>{catalogue, shop}));
}

TEST_F(PortfolioFolderLibraryEditorTest, RemovingEveryFolderShowsTheEmptyStateAndStoresAnEmptyList)
{
    const QString catalogue = folder(u"catalogue"_s);
    const QString shop = folder(u"shop"_s);
    ASSERT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, {catalogue, shop})));
    PortfolioFolderLibraryEditor& editor = open(office);
    ASSERT_EQ(editor.folderRows().size(), 2);
    EXPECT_FALSE(editor.emptyState()->isVisible());

    editor.folderRows().first()->findChild<QAbstractButton*>(u"removeFolder"_s)->click();
    EXPECT_EQ(editor.folders(), QList<QString>{shop});
    editor.removeFolder(shop);
    EXPECT_TRUE(editor.emptyState()->isVisible());
    EXPECT_EQ(storedFolders(office), (QList<QString>{catalogue, shop})) << "nothing is stored before the save";

    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(store->state().office(office)->projectLibraryFolders, QList<QString>{});
    EXPECT_EQ(closed, 1);
}

TEST_F(PortfolioFolderLibraryEditorTest, ARefusedListStaysAsEditedAndNothingIsStored)
{
    const QString kept = folder(u"kept"_s);
    ASSERT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, {kept})));
    const QString gone = folder(u"gone"_s);
    QList<QString> many;
    for (int index = 0; index < 31; ++index)
        many.append(folder(u"project-%1"_s.arg(index)));
    const struct {
        const char* list;
        QList<QString> chosen;
        QString message;
    } cases[] = {
        {"a folder deleted since it was chosen", {folder(u"fresh"_s), gone},
         u"A selected library folder is unavailable: gone"_s},
        {"thirty-one folders", many, tooManyFolders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        closed = 0;
        picked.assign(c.chosen.begin(), c.chosen.end());
        PortfolioFolderLibraryEditor& editor = open(office);
        for (qsizetype index = 0; index < c.chosen.size(); ++index)
            editor.addButton()->click();
        QDir(gone).removeRecursively();
        editor.saveButton()->click();
        test::settleSaves(*store);
        EXPECT_EQ(editor.issue(), c.message);
        EXPECT_TRUE(editor.issueLine()->isVisible());
        EXPECT_EQ(editor.issueLine()->message(), c.message);
        EXPECT_EQ(editor.folders().size(), c.chosen.size() + 1) << "the list stays as edited";
        EXPECT_EQ(storedFolders(office), QList<QString>{kept});
        EXPECT_EQ(closed, 0);
    }
}

TEST_F(PortfolioFolderLibraryEditorTest, AnOfficeThatIsGoneShowsNoFoldersAndCannotBeSaved)
{
    picked = {folder(u"catalogue"_s)};
    PortfolioFolderLibraryEditor& editor = open(newID());
    EXPECT_TRUE(editor.emptyState()->isVisible());
    editor.addButton()->click();
    editor.saveButton()->click();
    test::settleSaves(*store);
    EXPECT_EQ(editor.issue(), tooManyFolders);
    EXPECT_EQ(closed, 0);
}

TEST_F(PortfolioFolderLibraryEditorTest, TheListIsReadOnceAndCancellingChangesNothing)
{
    const QString catalogue = folder(u"catalogue"_s);
    PortfolioFolderLibraryEditor& editor = open(office);
    // A cancelled choice adds nothing; a change in the store does not reach the open sheet.
    editor.addButton()->click();
    ASSERT_TRUE(test::awaited(portfolio::setProjectLibraryFolders(*store, office, {catalogue})));
    EXPECT_TRUE(editor.folders().isEmpty());
    EXPECT_TRUE(editor.emptyState()->isVisible());

    editor.cancelButton()->click();
    editor.shell()->closeButton()->click();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(closed, 3);
    EXPECT_EQ(storedFolders(office), QList<QString>{catalogue});
    EXPECT_TRUE(editor.isVisible()) << "the opener dismisses the sheet";
}

} // namespace
} // namespace lnh
