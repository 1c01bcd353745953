#include "screens/Screens.h"
#include "viewblocks/kit/OfficeAppearance.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeDialog.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/TaskPriorityLabel.h"
#include "viewblocks/kit/WorkroomSearchField.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QColor captionColour(232, 230, 224);

QList<OfficeSelectOption> priorities()
{
    QList<OfficeSelectOption> options;
    for (const TaskPriority priority : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent})
        options.append({int(priority), workroom::priorityTitle(priority)});
    return options;
}

OfficeSelect* select(const QString& title, bool compact, const QList<OfficeSelectOption>& options, const QVariant& selection)
{
    auto* made = new OfficeSelect(title, compact);
    made->setOptions(options);
    made->setSelection(selection);
    return made;
}

// Each screen once in the standard theme and once in the classic gold one.
class OfficeSelectsScreens : public testing::TestWithParam<InterfaceTheme> {
protected:
    void SetUp() override { OfficeAppearance::shared().setTheme(GetParam()); }
    void TearDown() override { OfficeAppearance::shared().setTheme(InterfaceTheme::voq); }

    QString named(const QString& name) const
    {
        return GetParam() == InterfaceTheme::classicGold ? name + u"-classic-gold"_s : name;
    }
};

// Selects in every state beside an action menu, the search field and the priority labels.
TEST_P(OfficeSelectsScreens, SelectsMenuSearchAndPriorities)
{
    QWidget sheet;
    screens::paintDark(sheet, captionColour);
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    int row = 0;
    const auto add = [&](const QString& caption, QWidget* control) {
        auto* label = new QLabel(caption);
        label->setFont(OfficeFonts::sized(label->font(), 11));
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
        return control;
    };

    add(u"Regular"_s, select(u"Priority"_s, false, priorities(), int(TaskPriority::normal)));
    add(u"Compact"_s, select(u"Priority"_s, true, priorities(), int(TaskPriority::high)));
    add(u"Placeholder"_s, select(u"Agent"_s, false, {{1, u"Dana · Codex"_s}, {2, u"Eli · Claude"_s}}, QVariant()));
    add(u"Long title"_s, select(u"Project"_s, false,
                                {{1, u"Quarterly customer research and the competitive landscape review"_s}}, 1));
    auto* focused = add(u"Focused"_s, select(u"Account"_s, false, {{1, u"Work subscription"_s}}, 1));
    auto* hovered = add(u"Hovered"_s, select(u"Account"_s, false, {{1, u"Personal subscription"_s}}, 1));
    add(u"Disabled"_s, select(u"Department"_s, false, {{1, u"Engineering"_s, false}}, 1));

    auto* menu = new OfficeActionMenu(u"More actions"_s, true);
    menu->setActions({{u"Edit automation"_s, std::nullopt, true, [] {}}, {u"Delete automation"_s, std::nullopt, true, [] {}}});
    menu->setFixedSize(145, 30);
    auto* menuRow = new QWidget;
    auto* menuLayout = new QHBoxLayout(menuRow);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(menu);
    auto* disabledMenu = new OfficeActionMenu(u"Options"_s, true);
    disabledMenu->setFixedSize(96, 30);
    menuLayout->addWidget(disabledMenu);
    menuLayout->addStretch(1);
    add(u"Action menus"_s, menuRow);

    add(u"Search, empty"_s, new WorkroomSearchField(u"Search this conversation"_s));
    auto* searching = new WorkroomSearchField(u"Search this conversation"_s);
    searching->setText(u"quarterly"_s);
    add(u"Search, typed"_s, searching);

    auto* labels = new QWidget;
    auto* labelsRow = new QHBoxLayout(labels);
    labelsRow->setContentsMargins(0, 0, 0, 0);
    labelsRow->setSpacing(18);
    for (const TaskPriority priority : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent})
        labelsRow->addWidget(new TaskPriorityLabel(priority));
    labelsRow->addStretch(1);
    add(u"Priorities"_s, labels);

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    sheet.resize(470, sheet.sizeHint().height());
    sheet.show();
    sheet.activateWindow();
    screens::settle();
    focused->setFocus();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &enter);
    screens::save(sheet, named(u"office-selects"_s));
}

// A sheet's heading with a long subtitle over two field rows.
TEST_P(OfficeSelectsScreens, DialogHeadingAndFields)
{
    QWidget sheet;
    screens::paintDark(sheet, captionColour);
    QPalette panel = sheet.palette();
    panel.setColor(QPalette::Window, OfficeColors::panel());
    sheet.setPalette(panel);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(new OfficeDialogHeading(
        u"New agent"_s,
        u"Agents work on their own account and model. Give the new agent a clear role so the managing director "
        "knows which tasks to hand over, and pick the department it belongs to."_s,
        u"person.badge.plus"_s));
    auto* name = new QLineEdit;
    name->setPlaceholderText(u"Name"_s);
    column->addWidget(new OfficeDialogField(u"Name"_s, name));
    column->addWidget(new OfficeDialogField(
        u"Account"_s, select(u"Account"_s, false, {{1, u"Work subscription"_s}, {2, u"Personal subscription"_s}}, QVariant())));
    column->addStretch(1);
    sheet.resize(520, 360);
    sheet.show();
    screens::save(sheet, named(u"office-dialog-heading"_s));
}

INSTANTIATE_TEST_SUITE_P(Themes, OfficeSelectsScreens, testing::Values(InterfaceTheme::voq, InterfaceTheme::classicGold),
                         [](const testing::TestParamInfo<InterfaceTheme>& info) {
                             return info.param == InterfaceTheme::classicGold ? std::string("ClassicGold")
                                                                               : std::string("Standard");
                         });

} // namespace
} // namespace lnh
