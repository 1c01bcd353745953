#include "viewblocks/kit/AgentModelPickers.h"

#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::agent_model_pickers_test {
namespace {

AvailableModel model(const QString& id, const QString& name, const QString& description = {})
{
    AvailableModel m;
    m.id = id;
    m.name = name;
    m.description = description;
    return m;
}

using Items = QList<std::pair<QString, bool>>;

// The pop-up's items as the owner sees them: title, and whether it can be chosen.
Items items(const OfficeSelect& select)
{
    Items shown;
    for (int row = 0; row < select.count(); ++row)
        shown.append({select.itemText(row), bool(select.model()->index(row, 0).flags() & Qt::ItemIsEnabled)});
    return shown;
}

// Picks the item with the title as the list does: it becomes current, then is reported.
void pick(OfficeSelect& select, const QString& title)
{
    const int row = select.findText(title);
    ASSERT_GE(row, 0) << title.toStdString();
    select.setCurrentIndex(row);
    Q_EMIT select.activated(row);
}

bool shows(const QWidget* widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

SpacedLabel* label(const QWidget& picker, const char* name)
{
    return picker.findChild<SpacedLabel*>(QString::fromLatin1(name));
}

const QList<AvailableModel> catalogue{
    model(u"gpt-5"_s, u"GPT-5"_s, u"Deep reasoning for long tasks"_s),
    model(u"gpt-mini"_s, u"GPT Mini"_s),
    model(u"gpt-5"_s, u"Shadow"_s, u"Never shown"_s), // a repeated id: the first entry wins
};

TEST(AgentModelPicker, ShowsWhatTheSelectionAndTheCatalogueCallFor)
{
    const struct {
        const char* name;
        QString selection;
        QList<AvailableModel> models;
        Items items;
        bool warning;
        QString description; // empty: no description line
        bool idField;
    } cases[] = {
        {"no catalogue, empty selection", {}, {}, {}, false, {}, true},
        {"no catalogue, an id kept", u"custom-7"_s, {}, {}, false, {}, true},
        {"nothing chosen", {}, catalogue,
         {{u"Pick a model"_s, false}, {u"GPT-5"_s, true}, {u"GPT Mini"_s, true}, {u"Shadow"_s, true}}, false, {}, false},
        {"an id outside the catalogue", u"gpt-4"_s, catalogue,
         {{u"gpt-4"_s, false}, {u"GPT-5"_s, true}, {u"GPT Mini"_s, true}, {u"Shadow"_s, true}}, true, {}, false},
        {"a listed model without description", u"gpt-mini"_s, catalogue,
         {{u"GPT-5"_s, true}, {u"GPT Mini"_s, true}, {u"Shadow"_s, true}}, false, {}, false},
        {"a repeated id takes its first entry", u"gpt-5"_s, catalogue,
         {{u"GPT-5"_s, true}, {u"GPT Mini"_s, true}, {u"Shadow"_s, true}}, false, u"Deep reasoning for long tasks"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* picker = new AgentModelPicker(&window);
        picker->setInputs(c.selection, c.models, u"Pick a model"_s);
        window.show();

        EXPECT_EQ(shows(picker->select()), !c.models.isEmpty());
        if (!c.models.isEmpty()) {
            EXPECT_EQ(items(*picker->select()), c.items);
            EXPECT_EQ(picker->select()->accessibleName(), u"Agent model"_s);
        }
        EXPECT_EQ(shows(label(*picker, "modelWarning")), c.warning);
        EXPECT_EQ(shows(label(*picker, "modelDescription")), !c.description.isEmpty());
        if (!c.description.isEmpty()) {
            EXPECT_EQ(label(*picker, "modelDescription")->text(), c.description);
        }
        EXPECT_EQ(shows(picker->idField()), c.idField);
        EXPECT_EQ(shows(label(*picker, "catalogueHint")), c.idField);
        if (c.idField) {
            EXPECT_EQ(picker->idField()->text(), c.selection);
        }
    }
}

TEST(AgentModelPicker, TitleIsTheModelNameThenTheRawIDThenTheUnresolvedLabel)
{
    EXPECT_EQ(AgentModelPicker::title(u"gpt-5"_s, catalogue, u"Default"_s), u"GPT-5"_s);
    EXPECT_EQ(AgentModelPicker::title(u"gpt-4"_s, catalogue, u"Default"_s), u"gpt-4"_s);
    EXPECT_EQ(AgentModelPicker::title({}, catalogue, u"Default"_s), u"Default"_s);
    EXPECT_EQ(AgentModelPicker::title({}, {}, u"Default"_s), u"Default"_s);
}

TEST(AgentModelPicker, ChoosingAModelReportsItsIDAndShowsItsDescription)
{
    QWidget window;
    auto* picker = new AgentModelPicker(&window);
    picker->setInputs(u"gpt-4"_s, catalogue, u"Pick a model"_s);
    window.show();
    QSignalSpy edited(picker, &AgentModelPicker::selectionEdited);

    pick(*picker->select(), u"GPT-5"_s);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first().first().toString(), u"gpt-5"_s);
    EXPECT_FALSE(shows(label(*picker, "modelWarning")));
    EXPECT_TRUE(shows(label(*picker, "modelDescription")));

    // The embedding view hands the same value back: nothing is reported again.
    picker->setInputs(u"gpt-5"_s, catalogue, u"Pick a model"_s);
    EXPECT_EQ(edited.size(), 1);
}

TEST(AgentModelPicker, TheIDFieldWritesWhatIsTypedUnchangedAndKeepsItsCursor)
{
    QWidget window;
    auto* picker = new AgentModelPicker(&window);
    picker->setInputs({}, {}, u"Pick a model"_s);
    window.show();
    QSignalSpy edited(picker, &AgentModelPicker::selectionEdited);

    QTest::keyClicks(picker->idField(), u" my-model "_s);
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().first().toString(), u" my-model "_s) << "no trimming";
    EXPECT_EQ(picker->selection(), u" my-model "_s);

    picker->idField()->setCursorPosition(3);
    picker->setInputs(u" my-model "_s, {}, u"Pick a model"_s);
    EXPECT_EQ(picker->idField()->cursorPosition(), 3) << "the same text from outside leaves the field alone";
    picker->setInputs(u"other"_s, {}, u"Pick a model"_s);
    EXPECT_EQ(picker->idField()->text(), u"other"_s);
    EXPECT_EQ(picker->idField()->accessibleName(), u"Agent model ID"_s);
}

AvailableModel reasoningModel(std::optional<QString> defaultEffort)
{
    AvailableModel m = model(u"gpt-5"_s, u"GPT-5"_s);
    m.efforts = {{u"low"_s, u"Quick"_s}, {u"xhigh"_s, u"Longest"_s}};
    m.defaultEffort = std::move(defaultEffort);
    return m;
}

TEST(AgentReasoningPicker, OffersTheDefaultThenEachEffortCapitalised)
{
    const struct {
        const char* name;
        std::optional<QString> defaultEffort;
        QString firstTitle;
    } cases[] = {
        {"with a default effort", u"high"_s, u"Model default \u00B7 High"_s},
        {"without one", std::nullopt, u"Model default"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<OfficeSelectOption> expected{
            {QString(), c.firstTitle, true, std::nullopt},
            {u"low"_s, u"Low"_s, true, u"Quick"_s},
            {u"xhigh"_s, u"Xhigh"_s, true, u"Longest"_s},
        };
        EXPECT_EQ(AgentReasoningPicker::options(reasoningModel(c.defaultEffort)), expected);
    }
}

TEST(AgentReasoningPicker, ShowsNothingWithoutEffortsToChoose)
{
    AvailableModel plain = model(u"gpt-mini"_s, u"GPT Mini"_s);
    plain.defaultEffort = u"high"_s;
    const struct {
        const char* name;
        std::optional<AvailableModel> model;
        bool shown;
    } cases[] = {
        {"no model", std::nullopt, false},
        {"a model without efforts", plain, false},
        {"a model with efforts", reasoningModel(u"high"_s), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* picker = new AgentReasoningPicker(&window);
        picker->setInputs({}, c.model);
        window.show();
        EXPECT_EQ(picker->showsChoice(), c.shown);
        EXPECT_EQ(shows(picker->select()), c.shown);
        EXPECT_EQ(shows(picker->findChild<QWidget*>(u"reasoningLabel"_s)), c.shown);
        EXPECT_EQ(picker->sizeHint().height() > 0, c.shown);
    }
}

TEST(AgentReasoningPicker, WritesTheEffortNameAsGivenAndKeepsAnUnlistedOne)
{
    QWidget window;
    auto* picker = new AgentReasoningPicker(&window);
    picker->setInputs({}, reasoningModel(u"high"_s));
    window.show();
    EXPECT_EQ(picker->select()->currentText(), u"Model default \u00B7 High"_s);
    QSignalSpy edited(picker, &AgentReasoningPicker::selectionEdited);

    pick(*picker->select(), u"Xhigh"_s);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited.first().first().toString(), u"xhigh"_s);

    // Another model that does not list the effort: the selection stays and the placeholder shows.
    AvailableModel other = model(u"o3"_s, u"O3"_s);
    other.efforts = {{u"medium"_s, {}}};
    picker->setInputs(u"xhigh"_s, other);
    EXPECT_EQ(picker->selection(), u"xhigh"_s);
    EXPECT_EQ(items(*picker->select()).first(), (std::pair{u"Choose an option"_s, false}));
    EXPECT_EQ(edited.size(), 1);
}

} // namespace
} // namespace lnh::agent_model_pickers_test
