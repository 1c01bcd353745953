#include "base/FunctionRef.h"
#include "model/Job.h"
#include "runtime/views/GuardrailSettingsView.h"

#include "runtime/RunControls.h"
#include "store/StoreFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lnh::guardrail_settings_view_test {
namespace {

const QString invalidLimits = QStringLiteral("Choose valid run limits. Use zero to disable a token or quota limit.");

// The card for the fixture's office in a pinned US English locale, with the scheduling passes it
// asks for counted.
class GuardrailSettingsViewTest : public test::StoreTest {
protected:
    GuardrailSettingsViewTest() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        store->hooks.schedule = [this] { ++schedulePasses; };
    }
    ~GuardrailSettingsViewTest() override { QLocale::setDefault(previousLocale); }

    GuardrailSettingsView& open()
    {
        view = std::make_unique<GuardrailSettingsView>(*store->state().office(office), *store);
        view->resize(640, 900);
        view->show();
        return *view;
    }

    QLineEdit* field(const QString& name) const
    {
        auto* edit = view->findChild<QLineEdit*>(name);
        EXPECT_NE(edit, nullptr) << name.toStdString();
        return edit;
    }

    // Replaces a field's text as typed keys and ends the edit with Return.
    void type(const QString& name, const QString& text, bool finish = true)
    {
        QLineEdit* edit = field(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        if (finish)
            QTest::keyClick(edit, Qt::Key_Return);
    }

    QCheckBox* toggle(const QString& name) const { return view->findChild<QCheckBox*>(name); }
    QPushButton* button(const QString& name) const { return view->findChild<QPushButton*>(name); }
    QComboBox* picker() const { return view->findChild<QComboBox*>(QStringLiteral("applyTo")); }
    bool shown(const QString& name) const
    {
        auto* widget = view->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    QString issueText() const { return view->findChild<QLabel*>(QStringLiteral("issue"))->text(); }

    void choose(const QString& title)
    {
        const int index = picker()->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        picker()->setCurrentIndex(index);
    }

    QStringList pickerTitles() const
    {
        QStringList titles;
        for (int i = 0; i < picker()->count(); ++i)
            titles << picker()->itemText(i);
        return titles;
    }

    // Name and summary of each consumption row, top to bottom.
    QList<QPair<QString, QString>> consumption() const
    {
        QList<QPair<QString, QString>> rows;
        for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("consumptionRow")))
            rows.append({row->findChild<QLabel*>(QStringLiteral("consumptionName"))->text(),
                         row->findChild<QLabel*>(QStringLiteral("consumptionSummary"))->text()});
        return rows;
    }

    void setOfficeLimits(const RunControlPolicy& policy)
    {
        store->editState([&](OfficeState& state) { state.office(office)->runControls = policy; });
    }

    QUuid addDesk(const QString& name, FunctionRef<void(Desk&)> edit = {})
    {
        Desk desk;
        desk.officeID = office;
        desk.name = name;
        desk.provider = QStringLiteral("claude");
        if (edit)
            edit(desk);
        store->editState([&](OfficeState& state) { state.desks.append(desk); });
        return desk.id;
    }

    QString directorName() const { return store->desk(director)->name; }

    QLocale previousLocale;
    int schedulePasses = 0;
    std::unique_ptr<GuardrailSettingsView> view;
};

TEST_F(GuardrailSettingsViewTest, ShowsTheCardsTextsWordForWord)
{
    open();
    const QList<QPair<QString, QString>> texts = {
        {"title", "Run protection & consumption"},
        {"subtitle", "Pause repeated failures and runaway work. Models and subscriptions stay fixed to their agents."},
        {"applyToLabel", "Apply to"},
        {"repeatedToolLimitLabel", "Identical requests"},
        {"consecutiveErrorLimitLabel", "Consecutive errors"},
        {"tokensPerMinuteLabel", "Tokens / minute"},
        {"tokensPerRunLabel", "Tokens / run"},
        {"dailyTokensLabel", "Tokens / day"},
        {"holdAtQuotaPercentLabel", "Hold at quota %"},
        {"compactContextPercentLabel", "Compact before next run at context %"},
        {"contextMaintenanceMinutesLabel", "Fallback interval (minutes)"},
        {"maintenanceExplanation",
         "Runs at a safe boundary before the next assignment, never interrupts active work. Codex uses native "
         "compaction; Claude preserves its conversation before starting fresh. Antigravity, Gemini, Grok and API "
         "agents use fresh task sessions with saved continuity. The timer is the fallback when context size is "
         "unavailable. Original messages and saved project knowledge remain available. Summaries use the agent\u2019s "
         "fixed model and count toward usage."},
        {"limitsExplanation",
         "Zero disables a token/quota/context limit. Token caps are local LNH protections, separate from "
         "subscription quotas. They count uncached input plus output when reported by the provider. Office daily "
         "limits also cap the whole team. Before a Codex assignment, the context percentage applies to both the "
         "model's context window and the enabled per-minute cap, leaving room for a new message even if the "
         "provider's cache expires. Saved messages remain available."},
        {"consumptionHeading", "Recorded consumption"},
        {"savedText", "Saved"},
    };
    for (const auto& [name, text] : texts) {
        auto* label = view->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name.toStdString();
        EXPECT_EQ(label->text(), text) << name.toStdString();
    }
    EXPECT_EQ(toggle("protectionEnabled")->text(), "Protect against repeated tools and failures");
    EXPECT_EQ(toggle("automaticContextMaintenance")->text(), "Automatic context maintenance");
    EXPECT_EQ(button("saveLimits")->text(), "Save limits");
    EXPECT_EQ(button("useOfficeDefaults")->text(), "Use office defaults");
    EXPECT_EQ(field("contextMaintenanceMinutes")->placeholderText(), "60");
    EXPECT_EQ(pickerTitles().value(0), "Office defaults");
}

TEST_F(GuardrailSettingsViewTest, AnOfficeWithoutSavedLimitsShowsTheBuiltInDefaults)
{
    open();
    const QList<QPair<QString, QString>> values = {
        {"repeatedToolLimit", "8"},   {"consecutiveErrorLimit", "5"}, {"tokensPerMinute", "100,000"},
        {"tokensPerRun", "0"},        {"dailyTokens", "0"},           {"holdAtQuotaPercent", "100"},
        {"compactContextPercent", "80"}, {"contextMaintenanceMinutes", "60"},
    };
    for (const auto& [name, text] : values)
        EXPECT_EQ(field(name)->text(), text) << name.toStdString();
    EXPECT_TRUE(toggle("protectionEnabled")->isChecked());
    EXPECT_TRUE(toggle("automaticContextMaintenance")->isChecked());
    EXPECT_EQ(picker()->currentIndex(), 0);
    EXPECT_FALSE(shown("useOfficeDefaults"));
    EXPECT_FALSE(shown("saved"));
    EXPECT_FALSE(shown("issue"));
}

// The fields and the consumption summary follow the user's locale rather than one fixed notation.
TEST_F(GuardrailSettingsViewTest, NumbersFollowTheCurrentLocale)
{
    addJob(JobStatus::done, [](Job& job) { job.tokenUsage = RunTokenUsage{1000, 0, 500}; });
    const struct {
        QLocale locale;
        QString perMinute;
        QString summary;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "100,000", "1,500 tokens · 1 run"},
        {QLocale(QLocale::German, QLocale::Germany), "100.000", "1.500 tokens · 1 run"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        open();
        EXPECT_EQ(field("tokensPerMinute")->text(), c.perMinute) << c.locale.name().toStdString();
        EXPECT_EQ(consumption().value(1).second, c.summary) << c.locale.name().toStdString();

        // A value typed in the locale's own notation is read back in it.
        type("dailyTokens", "2" + c.locale.groupSeparator() + "500" + c.locale.groupSeparator() + "000");
        EXPECT_EQ(view->draft().dailyTokens, 2'500'000) << c.locale.name().toStdString();
    }
}

TEST_F(GuardrailSettingsViewTest, FieldsTakeWhatIsTypedWithoutClampingAndTidyItWhenEditingEnds)
{
    open();
    type("repeatedToolLimit", "1", false);
    EXPECT_EQ(view->draft().repeatedToolLimit, 1);
    EXPECT_EQ(field("repeatedToolLimit")->text(), "1");

    type("tokensPerMinute", "250000", false);
    EXPECT_EQ(field("tokensPerMinute")->text(), "250000"); // not reformatted under the owner's fingers
    QTest::keyClick(field("tokensPerMinute"), Qt::Key_Return);
    EXPECT_EQ(field("tokensPerMinute")->text(), "250,000");
    EXPECT_EQ(view->draft().tokensPerMinute, 250'000);

    type("holdAtQuotaPercent", "-5");
    EXPECT_EQ(view->draft().holdAtQuotaPercent, -5);

    // Text that is no number keeps the last value and shows it again once editing ends.
    type("consecutiveErrorLimit", "many");
    EXPECT_EQ(view->draft().consecutiveErrorLimit, 5);
    EXPECT_EQ(field("consecutiveErrorLimit")->text(), "5");

    type("contextMaintenanceMinutes", "1,440");
    EXPECT_EQ(view->draft().contextMaintenanceMinutes, 1440);
    EXPECT_EQ(field("contextMaintenanceMinutes")->text(), "1,440");

    // Nothing reaches the document before "Save limits".
    EXPECT_FALSE(store->state().office(office)->runControls.has_value());
}

TEST_F(GuardrailSettingsViewTest, MaintenanceToggleFollowsCompactionUntilSwitched)
{
    open();
    QCheckBox* maintenance = toggle("automaticContextMaintenance");
    type("compactContextPercent", "0");
    EXPECT_FALSE(maintenance->isChecked());
    type("compactContextPercent", "60");
    EXPECT_TRUE(maintenance->isChecked());
    EXPECT_FALSE(view->draft().automaticContextMaintenance.has_value());

    maintenance->click();
    EXPECT_FALSE(maintenance->isChecked());
    EXPECT_EQ(view->draft().automaticContextMaintenance, false);
    type("compactContextPercent", "70");
    EXPECT_FALSE(maintenance->isChecked()); // the explicit choice now holds

    button("saveLimits")->click();
    test::settleSaves(*store);
    const std::optional<RunControlPolicy> stored = store->state().office(office)->runControls;
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->compactContextPercent, 70);
    EXPECT_EQ(stored->automaticContextMaintenance, false);

    // A saved explicit choice shows as such even with compaction off.
    RunControlPolicy policy;
    policy.compactContextPercent = 0;
    policy.automaticContextMaintenance = true;
    setOfficeLimits(policy);
    view->load();
    EXPECT_TRUE(maintenance->isChecked());
}

TEST_F(GuardrailSettingsViewTest, SavingOfficeDefaultsStoresTheDraftAndWakesTheScheduler)
{
    open();
    toggle("protectionEnabled")->click();
    type("repeatedToolLimit", "12");
    type("dailyTokens", "2,000,000");
    type("contextMaintenanceMinutes", "30");
    button("saveLimits")->click();
    test::settleSaves(*store);

    RunControlPolicy expected;
    expected.enabled = false;
    expected.repeatedToolLimit = 12;
    expected.dailyTokens = 2'000'000;
    expected.contextMaintenanceMinutes = 30;
    EXPECT_EQ(store->state().office(office)->runControls, expected);
    EXPECT_EQ(schedulePasses, 1);
    EXPECT_TRUE(shown("saved"));
    EXPECT_FALSE(shown("issue"));

    // The document was written, not only changed in memory.
    OfficeStore reread(store->file());
    EXPECT_EQ(reread.state().office(office)->runControls, expected);

    // "Saved" reports the last save until the card loads again.
    type("repeatedToolLimit", "13");
    EXPECT_TRUE(shown("saved"));
    view->hide();
    view->show();
    EXPECT_FALSE(shown("saved"));
    EXPECT_EQ(field("repeatedToolLimit")->text(), "12");
}

TEST_F(GuardrailSettingsViewTest, OutOfRangeLimitsAreRefusedAndNothingIsStored)
{
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"repeatedToolLimit", "1"},       {"consecutiveErrorLimit", "101"},
        {"tokensPerMinute", "-1"},        {"tokensPerRun", "100,000,001"},
        {"holdAtQuotaPercent", "101"},    {"compactContextPercent", "39"},
        {"contextMaintenanceMinutes", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        open();
        type(c.field, c.text);
        button("saveLimits")->click();
        test::settleSaves(*store);
        EXPECT_TRUE(shown("issue"));
        EXPECT_EQ(issueText(), invalidLimits);
        EXPECT_EQ(view->issue(), invalidLimits);
        EXPECT_FALSE(shown("saved"));
        EXPECT_FALSE(store->state().office(office)->runControls.has_value());
        EXPECT_EQ(schedulePasses, 0);
    }

    // A successful save afterwards clears the issue.
    type("contextMaintenanceMinutes", "5");
    button("saveLimits")->click();
    test::settleSaves(*store);
    EXPECT_FALSE(shown("issue"));
    EXPECT_TRUE(shown("saved"));
}

TEST_F(GuardrailSettingsViewTest, AFailedSaveLeavesAnEarlierSuccessReported)
{
    open();
    button("saveLimits")->click();
    test::settleSaves(*store);
    ASSERT_TRUE(shown("saved"));
    type("repeatedToolLimit", "1");
    button("saveLimits")->click();
    test::settleSaves(*store);
    EXPECT_EQ(issueText(), invalidLimits);
    EXPECT_TRUE(shown("saved"));
    EXPECT_EQ(store->state().office(office)->runControls->repeatedToolLimit, 8);
}

TEST_F(GuardrailSettingsViewTest, AnOfficeThatIsNotLocalCannotBeGivenLimits)
{
    store->editState([&](OfficeState& state) { state.office(office)->driver = QStringLiteral("openclaw"); });
    open();
    button("saveLimits")->click();
    test::settleSaves(*store);
    EXPECT_EQ(issueText(), "Choose a local office.");
    EXPECT_FALSE(store->state().office(office)->runControls.has_value());
    EXPECT_EQ(schedulePasses, 0);
}

TEST_F(GuardrailSettingsViewTest, ChoosingAnAgentLoadsItsLimitsAndDropsUnsavedEdits)
{
    RunControlPolicy officeLimits;
    officeLimits.repeatedToolLimit = 12;
    setOfficeLimits(officeLimits);
    RunControlPolicy ownLimits;
    ownLimits.repeatedToolLimit = 20;
    const QUuid specialist = addDesk("Mira", [&](Desk& desk) { desk.runControls = ownLimits; });
    open();
    EXPECT_EQ(field("repeatedToolLimit")->text(), "12");

    type("repeatedToolLimit", "40");
    choose("Dana"); // no limits of her own: the office's show
    EXPECT_EQ(view->agentID(), worker);
    EXPECT_EQ(field("repeatedToolLimit")->text(), "12");
    EXPECT_TRUE(shown("useOfficeDefaults"));

    choose("Mira");
    EXPECT_EQ(view->agentID(), specialist);
    EXPECT_EQ(field("repeatedToolLimit")->text(), "20");

    choose("Office defaults");
    EXPECT_FALSE(view->agentID().has_value());
    EXPECT_EQ(field("repeatedToolLimit")->text(), "12");
    EXPECT_FALSE(shown("useOfficeDefaults"));
}

TEST_F(GuardrailSettingsViewTest, SavingForAnAgentThenUsingOfficeDefaults)
{
    RunControlPolicy officeLimits;
    officeLimits.repeatedToolLimit = 12;
    setOfficeLimits(officeLimits);
    open();
    choose("Dana");
    type("repeatedToolLimit", "20");
    button("saveLimits")->click();
    test::settleSaves(*store);

    RunControlPolicy agentLimits = officeLimits;
    agentLimits.repeatedToolLimit = 20;
    EXPECT_EQ(store->desk(worker)->runControls, agentLimits);
    EXPECT_EQ(store->state().office(office)->runControls, officeLimits);
    EXPECT_EQ(schedulePasses, 1);

    type("repeatedToolLimit", "30"); // unsaved, replaced by the office's value below
    button("useOfficeDefaults")->click();
    test::settleSaves(*store);
    EXPECT_FALSE(store->desk(worker)->runControls.has_value());
    EXPECT_EQ(field("repeatedToolLimit")->text(), "12");
    EXPECT_EQ(view->draft(), officeLimits);
    EXPECT_TRUE(shown("saved"));
    EXPECT_FALSE(shown("issue"));
    EXPECT_EQ(schedulePasses, 2);
    EXPECT_EQ(view->agentID(), worker);
}

TEST_F(GuardrailSettingsViewTest, ConsumptionCountsUncachedInputAndOutputOfEveryReportedRun)
{
    addJob(JobStatus::done, [](Job& job) { job.tokenUsage = RunTokenUsage{1200, 400, 200}; }); // 1,000
    addJob(JobStatus::failed, [](Job& job) { job.tokenUsage = RunTokenUsage{100, 300, 500}; });     // 500
    addJob(JobStatus::done);                                                                    // no report
    addDesk("Mira");
    open();

    const QList<QPair<QString, QString>> expected = {
        {directorName(), "Not reported yet"},
        {"Dana", "1,500 tokens · 2 runs"},
        {"Mira", "Not reported yet"},
    };
    EXPECT_EQ(consumption(), expected);

    // A run that reports while the card is open shows at once.
    addJob(JobStatus::running, [](Job& job) { job.tokenUsage = RunTokenUsage{0, 0, 2500}; });
    EXPECT_EQ(consumption().value(1).second, "4,000 tokens · 3 runs");
}

TEST_F(GuardrailSettingsViewTest, ArchivedAgentsAndOtherOfficesAgentsAreNotListed)
{
    addDesk("Ari", [](Desk& desk) { desk.archived = true; });
    addDesk("Nell", [](Desk& desk) { desk.archived = false; });
    addDesk("Elsewhere", [](Desk& desk) { desk.officeID = QUuid::createUuid(); });
    open();

    const QStringList names = {directorName(), "Dana", "Nell"};
    EXPECT_EQ(pickerTitles(), QStringList{"Office defaults"} + names);
    QStringList listed;
    for (const auto& row : consumption())
        listed << row.first;
    EXPECT_EQ(listed, names);

    // Archiving the chosen agent while the card is open takes it off both lists and shows the
    // office's values again.
    RunControlPolicy ownLimits;
    ownLimits.repeatedToolLimit = 20;
    store->editState([&](OfficeState& state) { state.desk(worker)->runControls = ownLimits; });
    choose("Dana");
    ASSERT_EQ(field("repeatedToolLimit")->text(), "20");
    store->editState([&](OfficeState& state) { state.desk(worker)->archived = true; });
    EXPECT_EQ(pickerTitles(), (QStringList{"Office defaults", directorName(), "Nell"}));
    EXPECT_EQ(consumption().size(), 2);
    EXPECT_FALSE(view->agentID().has_value());
    EXPECT_EQ(picker()->currentIndex(), 0);
    EXPECT_EQ(field("repeatedToolLimit")->text(), "8");
}

TEST_F(GuardrailSettingsViewTest, AgentNamesAreShownAsPlainText)
{
    addDesk("<b>Bold</b> & co");
    open();
    auto* name = view->findChildren<QLabel*>(QStringLiteral("consumptionName")).value(2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "<b>Bold</b> & co");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace lnh::guardrail_settings_view_test
