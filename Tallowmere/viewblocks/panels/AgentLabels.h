#pragma once

// The texts of the role badge shared across the window, and the rules of the recipient menu:
// which agents a search keeps, in which groups and how tall the list is.

#include "model/Desk.h"

#include <QList>
#include <QString>

#include <functional>

namespace lnh::panels {

// What the role badge shows: "Director" ("MD" compact) for a managing director, "Liaison" for an
// office liaison, else the short title of the agent's home department.
QString roleBadgeTitle(const Desk& desk, bool compact);
// The badge's help: "Managing Director", "Office liaison" or the department's full title.
QString roleBadgeHelp(const Desk& desk);

// The texts of an agent that the recipient search looks into besides its name, role and home
// department.
struct RecipientTexts {
    std::function<QString(const Desk&)> model;
    std::function<QString(const Desk&)> provider;
};

// The agents whose name, role, model, account or department title holds the search (trimmed,
// ignoring letter case), in their order; a blank search keeps all. Return in the search chooses
// the first of them, which need not be the first row: directors are listed first.
QList<Desk> matchingRecipients(const QList<Desk>& agents, const QString& search, const RecipientTexts& texts);
// The two groups of the menu: managing directors, then the others, each in the given order.
QList<Desk> orchestrators(const QList<Desk>& matching);
QList<Desk> otherAgents(const QList<Desk>& matching);
// The height of the menu's list for that many agents, in points.
int recipientListHeight(qsizetype count);

} // namespace lnh::panels
