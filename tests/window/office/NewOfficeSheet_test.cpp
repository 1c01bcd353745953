#include "window/office/NewOfficeSheet.h"

#include "viewblocks/kit/OfficeButtons.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Creation {
    QString name;
    QString driver;
    std::optional<QString> folder;
    bool operator==(const Creation&) const = default;
};

// The sheet over a window; the folder panel answers with `pickedFolder`.
class NewOfficeSheetTest : public ::testing::Test {
protected:
    NewOfficeSheetTest()
    {
        sheet = std::make_unique<NewOfficeSheet>(
            [this](const QString& name, const QString& driver, const std::optional<QString>& folder) {
                creations.append({name, driver, folder});
            },
            &host, [this] { return pickedFolder; });
        sheet->show();
    }

    bool closedWith(QDialog::DialogCode code) const { return !sheet->isVisible() && sheet->result() == code; }

    QWidget host;
    std::unique_ptr<NewOfficeSheet> sheet;
    QList<Creation> creations;
    std::optional<QString> pickedFolder;
};

// Every remote kind tells what comes next and continues to its connection.
TEST_F(NewOfficeSheetTest, EachKindShowsItsOwnPlaceholderNoticeAndAction)
{
    struct Case {
        QString driver;
        QString placeholder;
        QString notice;
        QString action;
        bool creates;
    };
    const QList<Case> cases{
        {u"openclaw"_s, u"For example: Orrin"_s,
         u"Next, connect the gateway URL and choose an agent. The instance keeps its own settings."_s,
         u"Continue to connection"_s, true},
        {u"tessik"_s, u"For example: Company Tessik"_s, u"Next, enter your Tessik server address and sign in with your own account. Models, projects and permissions stay with Tessik."_s,
         u"Continue to connection"_s, true},
        {u"local"_s, u"For example: Product Studio"_s, QString(), u"Create office"_s, true},
    };
    EXPECT_EQ(sheet->driver(), u"local"_s);
    sheet->nameField()->setText(u"Orrin"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver.toStdString());
        QTest::mouseClick(sheet->card(c.driver), Qt::LeftButton);
        EXPECT_EQ(sheet->driver(), c.driver);
        EXPECT_EQ(sheet->nameField()->placeholderText(), c.placeholder);
        EXPECT_EQ(sheet->shownNotice(), c.notice);
        EXPECT_EQ(sheet->folderButton()->isVisibleTo(sheet.get()), c.driver == u"local"_s);
        EXPECT_EQ(sheet->createButton()->text(), c.action);
        EXPECT_EQ(sheet->createButton()->isEnabled(), c.creates);
        for (const NewOfficeSheet::Kind& kind : NewOfficeSheet::kinds())
            EXPECT_EQ(sheet->card(kind.driver)->isChecked(), kind.driver == c.driver);
        if (!c.creates) {
            QTest::keyClick(sheet->nameField(), Qt::Key_Return);
            EXPECT_TRUE(creations.isEmpty());
            EXPECT_TRUE(sheet->isVisible());
        }
    }
}

TEST_F(NewOfficeSheetTest, CreatesWithTheTrimmedNameOnlyWhenThereIsOne)
{
    sheet->nameField()->setText(u"   "_s);
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    sheet->create();
    EXPECT_TRUE(creations.isEmpty());

    sheet->nameField()->setText(u"  Product Studio \t"_s);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    EXPECT_EQ(creations, (QList<Creation>{{u"Product Studio"_s, u"local"_s, std::nullopt}}));
    EXPECT_TRUE(closedWith(QDialog::Accepted));
}

TEST_F(NewOfficeSheetTest, TheFolderGoesOnlyWithALocalOffice)
{
    pickedFolder = u"/home/owner/Projects/checkout"_s;
    QTest::mouseClick(sheet->folderButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->folder(), pickedFolder);
    EXPECT_EQ(sheet->folderButton()->findChild<QLabel*>(u"folderTitle"_s)->text(), u"checkout"_s);

    // A cancelled panel keeps the folder.
    pickedFolder.reset();
    sheet->chooseFolder();
    EXPECT_EQ(sheet->folder(), u"/home/owner/Projects/checkout"_s);

    sheet->nameField()->setText(u"Orrin"_s);
    sheet->chooseDriver(u"openclaw"_s);
    EXPECT_FALSE(sheet->folderButton()->isVisibleTo(sheet.get()));
    sheet->create();
    EXPECT_EQ(creations, (QList<Creation>{{u"Orrin"_s, u"openclaw"_s, std::nullopt}}));
    creations.clear();
    sheet->chooseDriver(u"local"_s);
    EXPECT_EQ(sheet->folder(), u"/home/owner/Projects/checkout"_s);
    sheet->create();
    EXPECT_EQ(creations, (QList<Creation>{{u"Orrin"_s, u"local"_s, u"/home/owner/Projects/checkout"_s}}));
}

TEST_F(NewOfficeSheetTest, ALongFolderPathTakesAtMostTwoLinesWithoutItsMiddle)
{
    QString path = u"/home/owner"_s;
    for (int level = 0; level < 40; ++level)
        path += u"/level-%1"_s.arg(level);
    pickedFolder = path + u"/checkout"_s;
    sheet->chooseFolder();
    const QString shown = sheet->folderButton()->findChild<QLabel*>(u"folderPath"_s)->text();
    EXPECT_EQ(shown.count(u'\n'), 1);
    EXPECT_TRUE(shown.contains(u'\u2026'));
    EXPECT_TRUE(shown.startsWith(u"/home/owner"_s));
    EXPECT_TRUE(shown.endsWith(u"/checkout"_s));
}

TEST_F(NewOfficeSheetTest, IsAWindowModalSheetThatEscapeCancelsAndReturnCreates)
{
    EXPECT_EQ(sheet->width(), 660);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    sheet->nameField()->setText(u"Studio"_s);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(creations.size(), 1);
    EXPECT_TRUE(closedWith(QDialog::Accepted));

    NewOfficeSheet cancelled(
        [this](const QString&, const QString&, const std::optional<QString>&) {
            creations.append(Creation{});
        },
        &host);
    cancelled.show();
    cancelled.nameField()->setText(u"Studio"_s);
    QTest::keyClick(cancelled.nameField(), Qt::Key_Escape);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(creations.size(), 1);
}

} // namespace
} // namespace lnh
