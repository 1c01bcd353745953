#include "window/office/NewDeskSheet.h"

#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

struct Hire {
    QString name;
    QString provider;
    QString model;
    QString role;
    Access access;
    bool operator==(const Hire&) const = default;
};

// The sheet over a window with two accounts; `hired` decides what the store answers and `issue`
// is the store's account of its last failure.
class NewDeskSheetTest : public ::testing::Test {
protected:
    NewDeskSheet& open(QList<EngineInfo> providers = {{.id = u"codex"_s, .label = u"Codex"_s},
                                                      {.id = u"claude"_s, .label = u"Claude"_s}})
    {
        const QMap<QString, QList<AvailableModel>> catalogues{
            {u"codex"_s, {{.id = u"gpt-5"_s, .name = u"GPT-5"_s}}},
        };
        sheet = std::make_unique<NewDeskSheet>(
            providers, catalogues, providers.isEmpty() ? QString() : providers.first().id,
            [this](const QString& name, const QString& provider, const QString& model, const QString& role,
                   Access access) {
                saves.append({name, provider, model, role, access});
                return hired;
            },
            [this] { return issue; }, &host);
        sheet->show();
        return *sheet;
    }

    void type(const QString& name, const QString& role)
    {
        sheet->nameField()->setText(name);
        sheet->roleField()->setPlainText(role);
    }

    bool closedWith(QDialog::DialogCode code) const { return !sheet->isVisible() && sheet->result() == code; }

    QWidget host;
    std::unique_ptr<NewDeskSheet> sheet;
    QList<Hire> saves;
    bool hired = true;
    std::optional<QString> issue;
};

TEST_F(NewDeskSheetTest, TheRoleLimitCountsUtf8BytesAsTyped)
{
    struct Case {
        const char* what;
        QString role;
        bool accepted;
    };
    const QList<Case> cases{
        {"8,000 one-byte characters", QString(8000, u'a'), true},
        {"8,001 one-byte characters", QString(8001, u'a'), false},
        {"4,000 two-byte characters", QString(4000, u'é'), true},
        {"4,001 two-byte characters", QString(4001, u'é'), false},
        {"8,000 bytes and surrounding spaces", u" "_s + QString(8000, u'a') + u" "_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewDeskSheet& shown = open();
        type(u"Alex"_s, c.role);
        EXPECT_EQ(shown.hireButton()->isEnabled(), c.accepted);
        EXPECT_EQ(shown.shownIssue(), c.accepted ? QString() : NewDeskSheet::roleTooLong);
        shown.hire();
        EXPECT_EQ(saves.isEmpty(), !c.accepted);
        // The over-long role stays as typed, for the owner to shorten.
        EXPECT_EQ(shown.roleField()->toPlainText(), c.role);
        saves.clear();
    }
}

TEST_F(NewDeskSheetTest, HiresOnlyWithANameAndAnAccount)
{
    NewDeskSheet& shown = open();
    type(u"  \n "_s, {});
    EXPECT_FALSE(shown.hireButton()->isEnabled());
    EXPECT_EQ(shown.shownIssue(), QString());

    NewDeskSheet& noAccounts = open({});
    EXPECT_EQ(noAccounts.provider(), QString());
    EXPECT_TRUE(noAccounts.accountSelect()->options().isEmpty());
    EXPECT_EQ(noAccounts.accountSelect()->placeholder(), u"Choose account"_s);
    type(u"Alex"_s, {});
    EXPECT_FALSE(noAccounts.hireButton()->isEnabled());
    noAccounts.hire();
    EXPECT_TRUE(saves.isEmpty());
}

TEST_F(NewDeskSheetTest, SavesTrimmedValuesOnceAndCloses)
{
    NewDeskSheet& shown = open();
    EXPECT_EQ(shown.provider(), u"codex"_s);
    EXPECT_EQ(shown.access(), Access::review);
    type(u"  Alex \n"_s, u"\n Reviews the checkout. \n"_s);
    Q_EMIT shown.modelPicker()->selectionEdited(u" gpt-5 "_s);
    QTest::mouseClick(shown.accessButton(Access::edit), Qt::LeftButton);

    QTest::mouseClick(shown.hireButton(), Qt::LeftButton);
    EXPECT_EQ(saves, (QList<Hire>{{u"Alex"_s, u"codex"_s, u"gpt-5"_s, u"Reviews the checkout."_s, Access::edit}}));
    EXPECT_TRUE(closedWith(QDialog::Accepted));
}

TEST_F(NewDeskSheetTest, ARefusedHireKeepsTheSheetOpenWithEverythingTyped)
{
    hired = false;
    NewDeskSheet& shown = open();
    type(u"Alex"_s, u"Reviews the checkout."_s);

    shown.hire();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.nameField()->text(), u"Alex"_s);
    EXPECT_EQ(shown.roleField()->toPlainText(), u"Reviews the checkout."_s);
    EXPECT_EQ(shown.shownIssue(), NewDeskSheet::hireRefused);
    EXPECT_TRUE(shown.hireButton()->isEnabled());

    // The store's own reason wins over the general one, and a later hire that works closes.
    issue = u"The office document could not be written."_s;
    shown.hire();
    EXPECT_EQ(shown.shownIssue(), *issue);
    hired = true;
    shown.hire();
    EXPECT_EQ(saves.size(), 3);
    EXPECT_TRUE(closedWith(QDialog::Accepted));
}

TEST_F(NewDeskSheetTest, AnotherAccountClearsTheChosenModel)
{
    NewDeskSheet& shown = open();
    Q_EMIT shown.modelPicker()->selectionEdited(u"gpt-5"_s);
    Q_EMIT shown.accountSelect()->chosen(u"codex"_s);
    EXPECT_EQ(shown.model(), u"gpt-5"_s);

    Q_EMIT shown.accountSelect()->chosen(u"claude"_s);
    EXPECT_EQ(shown.provider(), u"claude"_s);
    EXPECT_EQ(shown.model(), QString());
    EXPECT_EQ(shown.modelPicker()->selection(), QString());
}

TEST_F(NewDeskSheetTest, IsAWindowModalSheetOfItsWidth)
{
    NewDeskSheet& shown = open();
    EXPECT_EQ(shown.width(), NewDeskSheet::sheetWidth);
    EXPECT_EQ(shown.width(), 660);
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
}

TEST_F(NewDeskSheetTest, EscapeCancelsAndReturnHiresOnlyWhenItMay)
{
    NewDeskSheet& shown = open();
    type(u"Alex"_s, {});
    QTest::keyClick(shown.nameField(), Qt::Key_Escape);
    EXPECT_TRUE(closedWith(QDialog::Rejected));
    EXPECT_TRUE(saves.isEmpty());

    NewDeskSheet& blank = open();
    QTest::keyClick(blank.nameField(), Qt::Key_Return);
    EXPECT_TRUE(blank.isVisible());
    EXPECT_TRUE(saves.isEmpty());

    // In the role, Return starts a new line.
    type(u"Alex"_s, {});
    QTest::keyClick(blank.roleField(), Qt::Key_Return);
    EXPECT_TRUE(blank.isVisible());
    EXPECT_EQ(blank.roleField()->toPlainText(), u"\n"_s);

    QTest::keyClick(blank.nameField(), Qt::Key_Return);
    EXPECT_EQ(saves.size(), 1);
    EXPECT_TRUE(closedWith(QDialog::Accepted));
}

} // namespace
} // namespace lnh
