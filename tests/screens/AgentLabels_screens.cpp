#include "base/FunctionRef.h"
#include "screens/Screens.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/AgentLabelViews.h"
#include "viewblocks/state/AgentStatus.h"

#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// Every role badge, full and compact, beside every status text in its colour, on the window's
// dark surface.
TEST(AgentLabelsScreens, BadgesAndStatuses)
{
    QWidget sheet;
    screens::paintDark(sheet, QColor(232, 230, 224));
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(18, 18, 18, 18);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);

    const auto desk = [](const QString& name, FunctionRef<void(Desk&)> edit) {
        Desk made;
        made.name = name;
        edit(made);
        return made;
    };
    const QList<Desk> desks{
        desk(QStringLiteral("Ava"), [](Desk& d) { d.kind = DeskKind::coordinator; }),
        desk(QStringLiteral("Lou"), [](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; }),
        desk(QStringLiteral("Eli"), [](Desk& d) { d.department = Department::engineering; }),
        desk(QStringLiteral("Dee"), [](Desk& d) { d.department = Department::design; }),
        desk(QStringLiteral("Quinn"), [](Desk& d) { d.department = Department::quality; }),
        desk(QStringLiteral("Oli"), [](Desk&) {}),
        desk(QStringLiteral("Rae"), [](Desk& d) { d.department = Department::research; }),
    };
    const QList<std::pair<QString, QColor>> statuses{
        {QStringLiteral("Working"), OfficeColors::green()},
        {QStringLiteral("Approval required"), OfficeColors::orange()},
        {QStringLiteral("Answer needed"), OfficeColors::green()},
        {QStringLiteral("Idle"), OfficeColors::muted()},
        {QStringLiteral("Sign-in required"), OfficeColors::orange()},
        {QStringLiteral("Signed in · access unavailable"), OfficeColors::muted()},
        {QStringLiteral("Failed"), OfficeColors::orange()},
    };
    for (int row = 0; row < desks.size(); ++row) {
        auto* name = new QLabel(desks[row].name);
        grid->addWidget(name, row, 0);
        grid->addWidget(new AgentRoleBadge(desks[row]), row, 1, Qt::AlignLeft);
        grid->addWidget(new AgentRoleBadge(desks[row], true), row, 2, Qt::AlignLeft);
        auto* status = new AgentStatusLabel;
        status->setStatus(statuses[row].first, statuses[row].second);
        grid->addWidget(status, row, 3, Qt::AlignLeft);
    }
    grid->setColumnStretch(4, 1);
    sheet.resize(520, 300);
    sheet.show();
    screens::save(sheet, QStringLiteral("agent-labels"));
}

} // namespace
} // namespace lnh
