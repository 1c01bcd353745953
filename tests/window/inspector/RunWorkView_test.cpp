#include "window/inspector/RunWorkView.h"

#include "viewblocks/kit/Disclosure.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/InspectorParts.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

RunFileChange runFileChange(const QString& path, const QString& diff, const QString& status = u"completed"_s,
                     const QString& kind = u"update"_s)
{
    return RunFileChange{u"item-1"_s, path, kind, diff, status};
}

RunPlan runPlan(const QList<std::pair<QString, QString>>& steps, std::optional<QString> explanation = std::nullopt)
{
    RunPlan made;
    made.explanation = std::move(explanation);
    qint64 position = 0;
    for (const auto& [title, status] : steps)
        made.steps.append(RunPlan::Step{position++, title, status});
    return made;
}

TEST(RunWorkText, ChangesAreJoinedPathFirstAndOneEmptyLineApart)
{
    EXPECT_EQ(inspector::combinedChangeText(std::nullopt), QString());
    EXPECT_EQ(inspector::combinedChangeText(QList<RunFileChange>{}), QString());
    EXPECT_EQ(inspector::combinedChangeText(QList<RunFileChange>{runFileChange(u"src/a.txt"_s, u"+one"_s),
                                                                 runFileChange(u"src/b.txt"_s, QString())}),
              u"src/a.txt\n+one\n\nsrc/b.txt\n"_s);
}

TEST(RunWorkText, AReportedDiffWinsOverTheChangesEvenWhenEmpty)
{
    const QList<RunFileChange> changes{runFileChange(u"a.txt"_s, u"+a"_s)};
    Job job;
    job.fileChanges = changes;
    EXPECT_EQ(inspector::turnDiffText(job), u"a.txt\n+a"_s);
    job.turnDiff = QString();
    EXPECT_EQ(inspector::turnDiffText(job), QString());
    job.turnDiff = u"diff --git a/a.txt"_s;
    EXPECT_EQ(inspector::turnDiffText(job), u"diff --git a/a.txt"_s);

    RunWorkSnapshot snapshot{u"turn-1"_s, std::nullopt, changes, std::nullopt};
    EXPECT_EQ(inspector::snapshotText(snapshot), u"a.txt\n+a"_s);
    snapshot.diff = QString();
    EXPECT_EQ(inspector::snapshotText(snapshot), QString());
    EXPECT_EQ(inspector::snapshotText(RunWorkSnapshot{u"turn-2"_s, std::nullopt, std::nullopt, std::nullopt}), QString());
}

TEST(RunWorkText, StepStatusesLookAsTheyAreWritten)
{
    const struct {
        QString status;
        QString symbol;
        QColor colour;
        QString label;
    } cases[] = {
        {u"completed"_s, u"checkmark.circle.fill"_s, OfficeColors::green(), QString()},
        {u"inProgress"_s, u"arrow.trianglehead.2.clockwise"_s, OfficeColors::mint(), u"In progress"_s},
        {u"pending"_s, u"circle"_s, OfficeColors::muted(), QString()},
        {u"blocked"_s, u"circle"_s, OfficeColors::muted(), QString()},
        // Words are compared exactly.
        {u"Completed"_s, u"circle"_s, OfficeColors::muted(), QString()},
        {u"in_progress"_s, u"circle"_s, OfficeColors::muted(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inspector::stepSymbol(c.status), c.symbol) << c.status.toStdString();
        EXPECT_EQ(inspector::stepColour(c.status), c.colour) << c.status.toStdString();
        EXPECT_EQ(inspector::stepLabel(c.status), c.label) << c.status.toStdString();
    }
    EXPECT_EQ(inspector::changeSymbol(u"completed"_s), u"checkmark.circle"_s);
    EXPECT_EQ(inspector::changeSymbol(u"inProgress"_s), u"doc"_s);
    EXPECT_EQ(inspector::resourceSymbol(u"project"_s), u"folder"_s);
    EXPECT_EQ(inspector::resourceSymbol(u"result"_s), u"doc"_s);
    EXPECT_EQ(inspector::resourceSymbol(u"Project"_s), u"doc"_s);
}

class RunWorkViewTest : public ::testing::Test {
protected:
    RunWorkView& show(const Job& shown)
    {
        if (!view) {
            view = new RunWorkView(shown, &host);
            host.resize(600, 800);
            host.show();
        } else {
            view->refresh(shown);
        }
        return *view;
    }

    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shown(const QString& name) const
    {
        const QWidget* found = view->findChild<QWidget*>(name);
        return found && found->isVisibleTo(&host);
    }
    // Which parts show, in their order.
    QStringList parts() const
    {
        QStringList names;
        for (const QString& part : {u"historyPart"_s, u"resourcesPart"_s, u"planPart"_s, u"changesPart"_s})
            if (shown(part))
                names << part;
        return names;
    }
    Disclosure* group(const QString& name) const { return child<Disclosure>(name); }
    QStringList texts(QWidget* within, const QString& name) const
    {
        QStringList found;
        for (QLabel* label : within->findChildren<QLabel*>(name))
            found << label->text();
        return found;
    }

    // A row as the texts of its labels named `names`, then its symbol.
    QStringList look(QWidget* row, const QStringList& names) const
    {
        QStringList shown;
        for (const QString& name : names)
            shown << texts(row, name);
        return shown << row->findChild<inspector::SymbolView*>()->symbol();
    }

    QWidget host;
    RunWorkView* view = nullptr;
    Job job;
};

TEST_F(RunWorkViewTest, EachPartShowsOnlyWithSomethingToShow)
{
    const RunWorkSnapshot snapshot{u"turn-1"_s, std::nullopt, std::nullopt, u""_s};
    const RunResourceReference project{u"project"_s, u"A/B"_s, u"Atlas"_s};
    const struct {
        const char* what;
        std::function<void(Job&)> edit;
        QStringList parts;
    } cases[] = {
        {"nothing reported", [](Job&) {}, {}},
        {"empty lists and a plan without steps",
         [](Job& edited) {
             edited.workHistory = QList<RunWorkSnapshot>{};
             edited.resourceReferences = QList<RunResourceReference>{};
             edited.livePlan = runPlan({});
             edited.fileChanges = QList<RunFileChange>{};
             edited.turnDiff = QString();
         },
         {}},
        {"an earlier turn", [&](Job& edited) { edited.workHistory = QList{snapshot}; }, {u"historyPart"_s}},
        {"a linked project", [&](Job& edited) { edited.resourceReferences = QList{project}; }, {u"resourcesPart"_s}},
        {"a plan", [](Job& edited) { edited.livePlan = runPlan({{u"Read"_s, u"pending"_s}}); }, {u"planPart"_s}},
        {"a diff alone", [](Job& edited) { edited.turnDiff = u"+x"_s; }, {u"changesPart"_s}},
        {"an empty diff with changes",
         [](Job& edited) {
             edited.turnDiff = QString();
             edited.fileChanges = QList{runFileChange(u"a.txt"_s, u"+a"_s)};
         },
         {u"changesPart"_s}},
        {"everything",
         [&](Job& edited) {
             edited.workHistory = QList{snapshot};
             edited.resourceReferences = QList{project};
             edited.livePlan = runPlan({{u"Read"_s, u"pending"_s}});
             edited.turnDiff = u"+x"_s;
         },
         {u"historyPart"_s, u"resourcesPart"_s, u"planPart"_s, u"changesPart"_s}},
    };
    for (const auto& c : cases) {
        Job shownJob;
        c.edit(shownJob);
        show(shownJob);
        EXPECT_EQ(parts(), c.parts) << c.what;
        // With nothing to show the section takes no room.
        EXPECT_EQ(view->isVisibleTo(&host), !c.parts.isEmpty()) << c.what;
    }
}

TEST_F(RunWorkViewTest, ThePlanShowsEachStepByItsStatus)
{
    job.livePlan = runPlan({{u"Read the brief"_s, u"completed"_s},
                         {u"Write the page"_s, u"inProgress"_s},
                         {u"Check links"_s, u"pending"_s},
                         {u"Publish"_s, u"blocked"_s}},
                        u"Four steps to the launch page."_s);
    show(job);
    EXPECT_EQ(child<QLabel>(u"workPlanHeadingTitle"_s)->text(), u"Work plan"_s);
    EXPECT_EQ(child<QLabel>(u"planExplanation"_s)->text(), u"Four steps to the launch page."_s);
    const QList<QWidget*> steps = child(u"workPlan"_s)->findChildren<QWidget*>(u"planStep"_s);
    ASSERT_EQ(steps.size(), 4);
    QStringList looks;
    for (QWidget* step : steps) {
        const auto* symbol = step->findChild<inspector::SymbolView*>();
        const QStringList trailing = texts(step, u"stepLabel"_s);
        looks << texts(step, u"stepTitle"_s).join(QString()) + u" "_s + symbol->symbol() + u" "_s
                     + symbol->colour().name() + u" "_s + trailing.join(QString());
    }
    EXPECT_EQ(looks, (QStringList{
                         u"Read the brief checkmark.circle.fill "_s + OfficeColors::green().name() + u" "_s,
                         u"Write the page arrow.trianglehead.2.clockwise "_s + OfficeColors::mint().name() + u" In progress"_s,
                         u"Check links circle "_s + OfficeColors::muted().name() + u" "_s,
                         u"Publish circle "_s + OfficeColors::muted().name() + u" "_s,
                     }));
    EXPECT_TRUE(shown(u"planNote"_s));

    // An explanation that is empty or unset shows no line.
    job.livePlan->explanation = QString();
    show(job);
    EXPECT_FALSE(shown(u"planExplanation"_s));
}

TEST_F(RunWorkViewTest, TheChangesCardListsTheFilesAndAlwaysOffersTheDiff)
{
    job.turnDiff = u"+x"_s;
    show(job);
    EXPECT_EQ(child<QLabel>(u"fileChangesHeadingTitle"_s)->text(), u"File changes"_s);
    EXPECT_TRUE(child(u"fileChanges"_s)->findChildren<QWidget*>(u"fileChange"_s).isEmpty());
    EXPECT_TRUE(shown(u"reviewDiff"_s));

    job.fileChanges = QList{runFileChange(u"src/app.ts"_s, u"+a"_s, u"completed"_s, u"add"_s),
                            runFileChange(u"docs/read me.md"_s, u"-b"_s, u"inProgress"_s, u"UPDATE"_s)};
    show(job);
    const QList<QWidget*> rows = child(u"fileChanges"_s)->findChildren<QWidget*>(u"fileChange"_s);
    ASSERT_EQ(rows.size(), 2);
    const QStringList names{u"changePath"_s, u"changeKind"_s};
    EXPECT_EQ(look(rows[0], names), (QStringList{u"src/app.ts"_s, u"Add · completed"_s, u"checkmark.circle"_s}));
    EXPECT_EQ(look(rows[1], names), (QStringList{u"docs/read me.md"_s, u"Update · inProgress"_s, u"doc"_s}));
}

TEST_F(RunWorkViewTest, EarlierTurnsAndResourcesOpenOnRequestAndStayOpen)
{
    job.workHistory = QList<RunWorkSnapshot>{
        {u"turn-1"_s, runPlan({{u"Sketch"_s, u"completed"_s}, {u"Ask"_s, u"waiting"_s}}), std::nullopt, u"+first"_s},
        {u"turn-2"_s, std::nullopt, QList{runFileChange(u"b.txt"_s, u"+b"_s)}, std::nullopt},
        {u"turn-3"_s, std::nullopt, std::nullopt, std::nullopt},
    };
    job.resourceReferences = QList<RunResourceReference>{{u"project"_s, u"O/P"_s, u"Atlas"_s},
                                                         {u"result"_s, u"O/P"_s, u"Task result"_s}};
    show(job);

    Disclosure* history = group(u"history"_s);
    EXPECT_EQ(history->title(), u"Earlier execution phases · 3"_s);
    EXPECT_FALSE(history->expanded());
    QList<Disclosure*> phases = history->findChildren<Disclosure*>(u"phase"_s);
    ASSERT_EQ(phases.size(), 3);
    EXPECT_EQ(phases[0]->title(), u"Phase turn-1"_s);
    EXPECT_EQ(texts(phases[0], u"phaseStep"_s), (QStringList{u"Sketch · completed"_s, u"Ask · waiting"_s}));
    EXPECT_EQ(texts(phases[0], u"phaseText"_s), QStringList{u"+first"_s});
    EXPECT_EQ(texts(phases[1], u"phaseText"_s), QStringList{u"b.txt\n+b"_s});
    EXPECT_EQ(texts(phases[2], u"phaseText"_s), QStringList{QString()});

    Disclosure* resources = group(u"resources"_s);
    EXPECT_EQ(resources->title(), u"Linked resources · 2"_s);
    const QList<QWidget*> rows = resources->findChildren<QWidget*>(u"resource"_s);
    ASSERT_EQ(rows.size(), 2);
    const QStringList names{u"resourceTitle"_s, u"resourceKind"_s};
    EXPECT_EQ(look(rows[0], names), (QStringList{u"Atlas"_s, u"Project"_s, u"folder"_s}));
    EXPECT_EQ(look(rows[1], names), (QStringList{u"Task result"_s, u"Result"_s, u"doc"_s}));

    history->toggle()->click();
    phases[1]->toggle()->click();
    resources->toggle()->click();
    EXPECT_TRUE(phases[1]->isVisibleTo(&host));
    EXPECT_TRUE(child(u"resourcesNote"_s)->isVisibleTo(&host));

    // A new turn rebuilds the history; what the owner opened stays open.
    job.workHistory->append({u"turn-4"_s, std::nullopt, std::nullopt, u"+fourth"_s});
    show(job);
    history = group(u"history"_s);
    EXPECT_EQ(history->title(), u"Earlier execution phases · 4"_s);
    EXPECT_TRUE(history->expanded());
    phases = history->findChildren<Disclosure*>(u"phase"_s);
    ASSERT_EQ(phases.size(), 4);
    EXPECT_FALSE(phases[0]->expanded());
    EXPECT_TRUE(phases[1]->expanded());
    EXPECT_FALSE(phases[3]->expanded());
    EXPECT_TRUE(group(u"resources"_s)->expanded());
}

TEST_F(RunWorkViewTest, TheDiffSheetShowsTheCurrentDiffUntilDone)
{
    job.turnDiff = QString();
    job.fileChanges = QList{runFileChange(u"a.txt"_s, u"+a"_s)};
    show(job);
    EXPECT_FALSE(view->showsDiff());
    child<QAbstractButton>(u"reviewDiff"_s)->click();
    ASSERT_TRUE(view->showsDiff());
    auto* text = view->diffSheet()->findChild<QPlainTextEdit*>(u"diffText"_s);
    ASSERT_NE(text, nullptr);
    // The set diff wins, empty as it is.
    EXPECT_EQ(text->toPlainText(), QString());
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(view->diffSheet()->findChild<QLabel*>(u"diffTitle"_s)->text(), u"Changes in this task"_s);

    // A diff that arrives while the sheet is open replaces the text.
    const QString longLine = u"+"_s + QString(400, u'x');
    job.turnDiff = u"diff --git a/a.txt b/a.txt\n"_s + longLine;
    show(job);
    EXPECT_EQ(text->toPlainText(), *job.turnDiff);

    view->diffSheet()->findChild<QAbstractButton*>(u"diffDone"_s)->click();
    EXPECT_FALSE(view->showsDiff());

    // Escape closes it as well.
    view->openDiff();
    ASSERT_TRUE(view->showsDiff());
    QTest::keyClick(view->diffSheet(), Qt::Key_Escape);
    EXPECT_FALSE(view->showsDiff());
}

} // namespace
} // namespace lnh
