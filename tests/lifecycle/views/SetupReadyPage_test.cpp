#include "lifecycle/views/SetupReadyPage.h"

#include "lifecycle/views/SetupPageFixture.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/SpacedLabel.h"

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Rows = QList<SetupReadyPage::SummaryRow>;

class SetupReadyPageTest : public test::SetupPageTest {
protected:
    SetupReadyPageTest()
    {
        editDraft([](CompanySetupDraft& draft) {
            draft.company = u"Quillon Labs"_s;
            draft.leadName = u"Alex"_s;
            draft.provider = u"codex"_s;
            draft.model.clear();
            draft.folder.reset();
            draft.officeStyle = OfficeStyle::garden;
            draft.hiring = true;
        });
    }

    SetupReadyPage& page()
    {
        if (!page_) {
            page_ = std::make_unique<SetupReadyPage>(*store, draft, clearIssue());
            page_->resize(640, 700);
            page_->show();
        }
        return *page_;
    }

    std::unique_ptr<SetupReadyPage> page_;
};

TEST_F(SetupReadyPageTest, SummarisesWhatTheSetupCreates)
{
    store->editState([](OfficeState& state) {
        state.subscriptionNames = QMap<QString, QString>{{u"codex-work"_s, u"Evenings"_s}};
    });
    const struct {
        const char* name;
        void (*change)(CompanySetupDraft&) = nullptr;
        Rows rows;
    } cases[] = {
        {"defaults",
         [](CompanySetupDraft&) {},
         {{u"Account"_s, u"Codex"_s},
          {u"Office home"_s, u"Dedicated office workspace"_s},
          {u"Interior"_s, u"The conservatory"_s},
          {u"New hires"_s, u"Named and managed by Alex"_s}}},
        {"a named subscription, a folder, no hiring",
         [](CompanySetupDraft& draft) {
             draft.provider = u"codex-work"_s;
             draft.folder = u"/home/owner/Projects"_s;
             draft.officeStyle = OfficeStyle::executive;
             draft.hiring = false;
         },
         {{u"Account"_s, u"Evenings"_s},
          {u"Office home"_s, u"/home/owner/Projects"_s},
          {u"Interior"_s, u"The night studio"_s},
          {u"New hires"_s, u"Hiring is paused"_s}}},
        {"an account no engine serves",
         [](CompanySetupDraft& draft) {
             draft.provider = u"gone-7"_s;
             draft.officeStyle = OfficeStyle::atelier;
         },
         {{u"Account"_s, u"gone-7"_s},
          {u"Office home"_s, u"Dedicated office workspace"_s},
          {u"Interior"_s, u"Motor atelier"_s},
          {u"New hires"_s, u"Named and managed by Alex"_s}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editDraft([&](CompanySetupDraft& draft) {
            draft.provider = u"codex"_s;
            draft.folder.reset();
            draft.officeStyle = OfficeStyle::garden;
            draft.hiring = true;
            c.change(draft);
        });
        EXPECT_EQ(SetupReadyPage::summaryRows(*store, draft.draft()), c.rows);
        EXPECT_EQ(page().shownRows(), c.rows);
    }
}

TEST_F(SetupReadyPageTest, TheAutomaticInteriorNamesTheOneItWillBe)
{
    editDraft([](CompanySetupDraft& draft) { draft.officeStyle = OfficeStyle::automatic; });
    const OfficeStyle resolved = SetupReadyPage::resolvedStyle(*store, draft.draft());
    EXPECT_NE(resolved, OfficeStyle::automatic);
    EXPECT_EQ(page().shownRows().at(2).value, u"Automatic \u00B7 "_s + SetupReadyPage::interiorName(resolved));
    // The picture shows the same interior.
    EXPECT_EQ(page().preview()->plan().style, resolved);

    // An office left to choose whose stored style is unset resolves the same way.
    store->editState([](OfficeState& state) { state.offices.first().officeStyle.reset(); });
    editDraft([](CompanySetupDraft& draft) { draft.officeStyle.reset(); });
    EXPECT_TRUE(page().shownRows().at(2).value.startsWith(u"Automatic \u00B7 "_s));
}

TEST_F(SetupReadyPageTest, NamesTheDirectorsModel)
{
    const struct {
        const char* name;
        QString provider;
        QString model;
        QStringList signedIn;
        QString shown;
    } cases[] = {
        {"the recommendation, by its catalogue name", u"codex"_s, {}, {u"codex"_s}, u"Grand"_s},
        {"a chosen model in the catalogue", u"codex"_s, u"swift-1"_s, {u"codex"_s}, u"Swift"_s},
        {"a model the catalogue lacks", u"codex"_s, u"gpt-legacy"_s, {u"codex"_s}, u"gpt-legacy"_s},
        {"nothing to recommend", u"codex"_s, {}, {}, u"Choose a model"_s},
        {"a tool that lists no models", u"claude"_s, {}, {u"claude"_s}, u"Provider default"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.signedIn);
        editDraft([&](CompanySetupDraft& draft) {
            draft.provider = c.provider;
            draft.model = c.model;
        });
        EXPECT_EQ(page().modelLabel()->text(), c.shown);
    }
}

TEST_F(SetupReadyPageTest, ShowsTheDirectorAndTheCompany)
{
    EXPECT_EQ(page().companyLabel()->text(), u"Quillon Labs"_s);
    EXPECT_EQ(page().directorName()->text(), u"Alex"_s);
    EXPECT_EQ(page().figure()->desk().name, u"Alex"_s);
    // Without a name the line stays empty while the figure is the placeholder director.
    editDraft([](CompanySetupDraft& draft) { draft.leadName.clear(); });
    EXPECT_EQ(page().directorName()->text(), QString());
    EXPECT_EQ(page().figure()->desk().name, u"Your director"_s);
    EXPECT_EQ(page().figure()->desk().id, page().preview()->plan().stations.first().id);
}

TEST_F(SetupReadyPageTest, TheAssignmentNoteFollowsWhetherThisIsTheFirstSetup)
{
    setPreferences(OfficePreferences(), false);
    EXPECT_TRUE(page().assignmentNoteLabel()->text().startsWith(u"Your director checks"_s));
    setPreferences(OfficePreferences(), true);
    EXPECT_TRUE(page().assignmentNoteLabel()->text().startsWith(u"Leave this empty to save"_s));
}

TEST_F(SetupReadyPageTest, TypingTheFirstAssignmentWritesItAndClearsTheIssue)
{
    test::type(page().assignmentField(), u"Plan the launch"_s);
    EXPECT_EQ(draft.draft().firstAssignment, u"Plan the launch"_s);
    EXPECT_FALSE(issue);
}

} // namespace
} // namespace lnh
