#include "lifecycle/views/SetupWorkspacePage.h"

#include "lifecycle/views/SetupPageFixture.h"
#include "viewblocks/kit/MessageComposerField.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class SetupWorkspacePageTest : public test::SetupPageTest {
protected:
    SetupWorkspacePage& page()
    {
        if (!page_) {
            page_ = std::make_unique<SetupWorkspacePage>(*store, draft, clearIssue(), nullptr,
                                                         [this] { return chosenFolder; });
            page_->resize(640, 700);
            page_->show();
        }
        return *page_;
    }

    std::optional<QString> chosenFolder;
    std::unique_ptr<SetupWorkspacePage> page_;
};

TEST_F(SetupWorkspacePageTest, TypingWritesTheTextAsTypedAndClearsTheIssue)
{
    const struct {
        const char* name;
        std::function<QWidget*(SetupWorkspacePage&)> field;
        QString CompanySetupDraft::* value;
    } fields[] = {
        {"company", [](SetupWorkspacePage& page) { return page.companyField(); }, &CompanySetupDraft::company},
        {"owner", [](SetupWorkspacePage& page) { return page.ownerField(); }, &CompanySetupDraft::owner},
        {"purpose", [](SetupWorkspacePage& page) { return page.purposeField(); }, &CompanySetupDraft::purpose},
    };
    page().purposeSection()->setExpanded(true);
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        issue = u"Fix this"_s;
        editDraft([&](CompanySetupDraft& draft) { draft.*field.value = QString(); });
        test::type(field.field(page()), u"  Quillon "_s);
        // Surrounding spaces stay: only the frame's test of going on trims.
        EXPECT_EQ(draft.draft().*field.value, u"  Quillon "_s);
        EXPECT_FALSE(issue);
    }
}

TEST_F(SetupWorkspacePageTest, ShowsTheDraftWithoutMovingTheCaretWhileTheOwnerTypes)
{
    editDraft([](CompanySetupDraft& draft) { draft.company = u"Quillon"_s; });
    QLineEdit* field = page().companyField();
    EXPECT_EQ(field->text(), u"Quillon"_s);
    field->setFocus();
    field->setCursorPosition(3);
    QTest::keyClicks(field, u"x"_s);
    EXPECT_EQ(draft.draft().company, u"Quixllon"_s);
    EXPECT_EQ(field->cursorPosition(), 4);

    // A draft restored from elsewhere shows at once.
    editDraft([](CompanySetupDraft& draft) {
        draft.company = u"Orrin"_s;
        draft.owner = u"Sam"_s;
    });
    EXPECT_EQ(field->text(), u"Orrin"_s);
    EXPECT_EQ(page().ownerField()->text(), u"Sam"_s);
}

TEST_F(SetupWorkspacePageTest, ChoosesAndForgetsTheOfficeFolder)
{
    editDraft([](CompanySetupDraft& draft) { draft.folder.reset(); });
    SetupWorkspacePage& shown = page();
    EXPECT_EQ(shown.folderTitle()->text(), u"A dedicated workspace"_s);
    EXPECT_EQ(shown.folderPath()->text(), u"Lanternhall creates a separate folder for this office."_s);
    EXPECT_FALSE(test::shows(shown.useDefaultButton()));

    // A cancelled panel changes nothing, not even the issue line.
    shown.chooseFolderButton()->click();
    EXPECT_FALSE(draft.draft().folder);
    EXPECT_TRUE(issue);

    chosenFolder = u"/home/owner/Projects/"_s;
    shown.chooseFolderButton()->click();
    EXPECT_EQ(draft.draft().folder, u"/home/owner/Projects/"_s);
    EXPECT_FALSE(issue);
    EXPECT_EQ(shown.folderTitle()->text(), u"Projects"_s);
    EXPECT_EQ(shown.folderPath()->text(), u"/home/owner/Projects/"_s);
    EXPECT_TRUE(test::shows(shown.useDefaultButton()));

    issue = u"Fix this"_s;
    shown.useDefaultButton()->click();
    EXPECT_FALSE(draft.draft().folder);
    EXPECT_TRUE(issue);
    EXPECT_EQ(shown.folderTitle()->text(), u"A dedicated workspace"_s);
    EXPECT_FALSE(test::shows(shown.useDefaultButton()));
}

TEST_F(SetupWorkspacePageTest, ALongFolderPathKeepsItsStartAndItsName)
{
    const QString deep = u"/home/owner/"_s + QString(u"nested-folder/"_s).repeated(30) + u"Launch plans"_s;
    chosenFolder = deep;
    page().chooseFolderButton()->click();
    const QString shown = page().folderPath()->text();
    EXPECT_LT(shown.size(), deep.size());
    EXPECT_TRUE(shown.startsWith(u"/home/owner/"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"Launch plans"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u'\u2026'));
}

TEST_F(SetupWorkspacePageTest, PreselectsTheExplanationStyleWithoutWritingIt)
{
    const struct {
        const char* name;
        std::optional<bool> draft;
        std::optional<bool> preferences;
        bool firstSetup;
        bool plain;
    } cases[] = {
        {"a new company", std::nullopt, std::nullopt, true, true},
        {"a review without a preference", std::nullopt, std::nullopt, false, false},
        {"the preference over a first setup", std::nullopt, false, true, false},
        {"the preference over a review", std::nullopt, true, false, true},
        {"the draft over the preference", false, true, true, false},
        {"the draft's plain language", true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficePreferences preferences;
        preferences.explainSimply = c.preferences;
        setPreferences(preferences, !c.firstSetup);
        editDraft([&](CompanySetupDraft& draft) { draft.explainSimply = c.draft; });
        EXPECT_EQ(page().languageCard(true)->isChecked(), c.plain);
        EXPECT_EQ(page().languageCard(false)->isChecked(), !c.plain);
        EXPECT_EQ(draft.draft().explainSimply, c.draft);
    }
}

TEST_F(SetupWorkspacePageTest, ALanguageCardWritesItsChoiceAndLeavesTheIssue)
{
    editDraft([](CompanySetupDraft& draft) { draft.explainSimply.reset(); });
    for (const bool simple : {false, true, true}) {
        page().languageCard(simple)->click();
        EXPECT_EQ(draft.draft().explainSimply, simple);
        EXPECT_TRUE(page().languageCard(simple)->isChecked());
        EXPECT_FALSE(page().languageCard(!simple)->isChecked());
    }
    EXPECT_TRUE(issue);
}

} // namespace
} // namespace lnh
