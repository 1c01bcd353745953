#include "lifecycle/views/SetupDirectorPage.h"

#include "accounts/Providers.h"
#include "lifecycle/views/SetupPageFixture.h"
#include "viewblocks/floor/AgentGlyph.h"
#include "viewblocks/kit/AgentModelPickers.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Options = QList<std::pair<QString, bool>>;

class SetupDirectorPageTest : public test::SetupPageTest {
protected:
    SetupDirectorPage& page()
    {
        if (!page_) {
            page_ = std::make_unique<SetupDirectorPage>(*store, draft, clearIssue());
            page_->resize(640, 1200);
            page_->show();
            page_->leadershipSection()->setExpanded(true);
        }
        return *page_;
    }

    // The accounts the select offers: id and whether it can be chosen.
    Options offered()
    {
        Options options;
        for (const OfficeSelectOption& option : page().accountSelect()->options())
            options.append({option.value.toString(), option.enabled});
        return options;
    }

    // Picks the option of that value as the list does: it becomes current, then is reported.
    static void pick(OfficeSelect* select, const QVariant& value)
    {
        const QList<OfficeSelectOption> options = select->options();
        const auto option = std::ranges::find(options, value, &OfficeSelectOption::value);
        ASSERT_NE(option, options.end()) << value.toString().toStdString();
        const int row = select->findText(option->title);
        ASSERT_GE(row, 0);
        select->setCurrentIndex(row);
        Q_EMIT select->activated(row);
    }

    void chooseAccount(const QString& id) { pick(page().accountSelect(), id); }
    void chooseModel(const QString& id) { pick(page().modelPicker()->select(), id); }
    void chooseEffort(const QString& effort) { pick(page().effortPicker()->select(), effort); }

    bool offersUseRecommended() { return test::shows(page().useRecommendedButton()); }

    std::unique_ptr<SetupDirectorPage> page_;
};

TEST_F(SetupDirectorPageTest, WithoutASignedInAccountNothingCanBeChosen)
{
    signIn({});
    editDraft([](CompanySetupDraft& draft) {
        draft.provider = u"codex"_s;
        draft.model.clear();
    });
    EXPECT_EQ(offered(), (Options{{u"codex"_s, false}, {u"codex-work"_s, false}, {u"claude"_s, false}}));
    EXPECT_EQ(page().accountSelect()->placeholder(), u"Choose a connected account"_s);
    EXPECT_FALSE(test::shows(page().recommendationCard()));
    // The picker has no catalogue to offer, so it asks for an id; the draft keeps no model.
    EXPECT_TRUE(test::shows(page().modelPicker()->idField()));
    EXPECT_EQ(page().modelPicker()->selection(), QString());
}

TEST_F(SetupDirectorPageTest, OnlySignedInAccountsCanBeChosen)
{
    signIn({u"codex-work"_s});
    EXPECT_EQ(offered(), (Options{{u"codex"_s, false}, {u"codex-work"_s, true}, {u"claude"_s, false}}));
}

TEST_F(SetupDirectorPageTest, AnotherAccountStartsOnItsOwnRecommendation)
{
    editDraft([](CompanySetupDraft& draft) {
        draft.provider = u"codex"_s;
        draft.model = u"swift-1"_s;
        draft.reasoningEffort = u"low"_s;
    });
    EXPECT_EQ(page().modelPicker()->selection(), u"swift-1"_s);
    EXPECT_EQ(page().effortPicker()->selection(), u"low"_s);
    EXPECT_EQ(page().recommendationTitle()->text(), u"Recommended: Grand"_s);

    chooseAccount(u"codex-work"_s);
    EXPECT_EQ(draft.draft().provider, u"codex-work"_s);
    EXPECT_EQ(draft.draft().model, QString());
    EXPECT_EQ(draft.draft().reasoningEffort, std::nullopt);
    EXPECT_FALSE(issue);
    EXPECT_EQ(page().recommendationTitle()->text(), u"Recommended: Atlas"_s);
    EXPECT_EQ(page().modelPicker()->selection(), u"atlas-2"_s);
    EXPECT_EQ(page().effortPicker()->selection(), u"xhigh"_s);
    EXPECT_FALSE(offersUseRecommended());
}

TEST_F(SetupDirectorPageTest, TheRecommendedModelChosenByHandIsAnExplicitChoice)
{
    editDraft([](CompanySetupDraft& draft) {
        draft.provider = u"codex"_s;
        draft.model.clear();
        draft.reasoningEffort.reset();
    });
    EXPECT_TRUE(test::shows(page().recommendationCard()));
    EXPECT_FALSE(offersUseRecommended());
    EXPECT_EQ(page().modelPicker()->selection(), u"grand-3"_s);

    // The select reports no choice of the option it shows, so go by way of another model.
    chooseModel(u"swift-1"_s);
    chooseModel(u"grand-3"_s);
    EXPECT_EQ(draft.draft().model, u"grand-3"_s);
    EXPECT_TRUE(offersUseRecommended());

    issue = u"Fix this"_s;
    page().useRecommendedButton()->click();
    EXPECT_EQ(draft.draft().model, QString());
    EXPECT_EQ(draft.draft().reasoningEffort, std::nullopt);
    EXPECT_TRUE(issue);
    EXPECT_FALSE(offersUseRecommended());
    EXPECT_EQ(page().modelPicker()->selection(), u"grand-3"_s);
    EXPECT_EQ(page().effortPicker()->selection(), u"high"_s);
}

TEST_F(SetupDirectorPageTest, TheEffortFollowsTheModelInUse)
{
    editDraft([](CompanySetupDraft& draft) {
        draft.provider = u"codex"_s;
        draft.model.clear();
        draft.reasoningEffort.reset();
    });
    // An explicit effort is kept by nothing but the owner's choice of effort.
    chooseEffort(u"medium"_s);
    EXPECT_EQ(draft.draft().reasoningEffort, u"medium"_s);
    EXPECT_EQ(draft.draft().model, QString());
    EXPECT_TRUE(offersUseRecommended());

    issue = u"Fix this"_s;
    chooseModel(u"swift-1"_s);
    EXPECT_EQ(draft.draft().model, u"swift-1"_s);
    EXPECT_EQ(draft.draft().reasoningEffort, std::nullopt);
    EXPECT_FALSE(issue);
    // The preferred effort of the chosen model, not that of the recommendation.
    EXPECT_EQ(page().effortPicker()->selection(), u"medium"_s);

    issue = u"Fix this"_s;
    chooseEffort(u"low"_s);
    EXPECT_EQ(draft.draft().model, u"swift-1"_s);
    EXPECT_EQ(draft.draft().reasoningEffort, u"low"_s);
    EXPECT_TRUE(issue);

    // The model's default is an explicit choice too: an empty effort.
    chooseEffort(QString());
    EXPECT_EQ(draft.draft().reasoningEffort, QString());
    EXPECT_EQ(SetupDirectorPage::shownEffort(*store, draft.draft()), QString());
}

TEST_F(SetupDirectorPageTest, AnAccountThatListsNoModelsLeavesTheModelEmpty)
{
    chooseAccount(u"claude"_s);
    EXPECT_EQ(draft.draft().provider, u"claude"_s);
    EXPECT_EQ(draft.draft().model, QString());
    EXPECT_EQ(lifecycle::effectiveModel(*store, draft.draft()), QString());
    EXPECT_TRUE(accounts::usesToolDefaultModel(*store, u"claude"_s));
    EXPECT_FALSE(test::shows(page().recommendationCard()));
    EXPECT_FALSE(page().effortPicker()->showsChoice());
    // The owner may still name a model for the tool.
    test::type(page().modelPicker()->idField(), u"sonnet"_s);
    EXPECT_EQ(draft.draft().model, u"sonnet"_s);
    EXPECT_EQ(page().modelPicker()->idField()->text(), u"sonnet"_s);
}

TEST_F(SetupDirectorPageTest, NameBriefAndHiringWriteTheDraftAndClearTheIssue)
{
    editDraft([](CompanySetupDraft& draft) {
        draft.leadName.clear();
        draft.mandate.clear();
        draft.hiring = true;
    });
    EXPECT_EQ(page().figure()->desk().name, u"Your director"_s);
    test::type(page().nameField(), u"Morgan"_s);
    EXPECT_EQ(draft.draft().leadName, u"Morgan"_s);
    EXPECT_EQ(page().figure()->desk().name, u"Morgan"_s);
    EXPECT_FALSE(issue);

    issue = u"Fix this"_s;
    test::type(page().briefField(), u"Keep it small."_s);
    EXPECT_EQ(draft.draft().mandate, u"Keep it small."_s);
    EXPECT_FALSE(issue);

    issue = u"Fix this"_s;
    page().hiringSwitch()->click();
    EXPECT_FALSE(draft.draft().hiring);
    EXPECT_FALSE(issue);
    // A draft changed elsewhere moves the switch without writing anything back.
    issue = u"Fix this"_s;
    editDraft([](CompanySetupDraft& draft) { draft.hiring = true; });
    EXPECT_TRUE(page().hiringSwitch()->isChecked());
    EXPECT_TRUE(issue);
}

TEST_F(SetupDirectorPageTest, PermissionCardsSetTheWorkersAccessAndLeaveTheIssue)
{
    editDraft([](CompanySetupDraft& draft) { draft.workerAccess = Access::review; });
    EXPECT_TRUE(page().accessCard(Access::review)->isChecked());
    EXPECT_FALSE(page().accessCard(Access::edit)->isChecked());
    for (const Access access : {Access::edit, Access::edit, Access::review}) {
        page().accessCard(access)->click();
        EXPECT_EQ(draft.draft().workerAccess, access);
        EXPECT_TRUE(page().accessCard(access)->isChecked());
        EXPECT_FALSE(page().accessCard(access == Access::edit ? Access::review : Access::edit)->isChecked());
    }
    EXPECT_TRUE(issue);
}

TEST_F(SetupDirectorPageTest, SteppersStopAtTheirBounds)
{
    const struct {
        const char* name;
        qint64 CompanySetupDraft::* value;
        SetupStepper* (*stepper)(SetupDirectorPage&) = nullptr;
        qint64 lowest;
        qint64 highest;
    } steppers[] = {
        {"rounds", &CompanySetupDraft::rounds, [](SetupDirectorPage& page) { return page.roundsStepper(); }, 1, 8},
        {"workers", &CompanySetupDraft::workers, [](SetupDirectorPage& page) { return page.workersStepper(); }, 1, 6},
    };
    for (const auto& s : steppers) {
        SCOPED_TRACE(s.name);
        SetupStepper* stepper = s.stepper(page());
        editDraft([&](CompanySetupDraft& draft) { draft.*s.value = s.lowest + 1; });
        stepper->decreaseButton()->click();
        EXPECT_EQ(draft.draft().*s.value, s.lowest);
        EXPECT_FALSE(stepper->decreaseButton()->isEnabled());

        editDraft([&](CompanySetupDraft& draft) { draft.*s.value = s.highest - 1; });
        issue = u"Fix this"_s;
        stepper->increaseButton()->click();
        EXPECT_EQ(draft.draft().*s.value, s.highest);
        EXPECT_FALSE(issue);
        EXPECT_FALSE(stepper->increaseButton()->isEnabled());
        EXPECT_TRUE(stepper->label()->text().endsWith(QString::number(s.highest)));

        // A value out of range, as an old draft may hold, steps back into it.
        editDraft([&](CompanySetupDraft& draft) { draft.*s.value = s.highest + 5; });
        EXPECT_TRUE(stepper->decreaseButton()->isEnabled());
        stepper->decreaseButton()->click();
        EXPECT_EQ(draft.draft().*s.value, s.highest);
    }
    editDraft([](CompanySetupDraft& draft) { draft.workers = 6; });
    EXPECT_TRUE(page().workerNoteLabel()->text().startsWith(u"Up to 6 workers can run together"_s));
}

} // namespace
} // namespace lnh
