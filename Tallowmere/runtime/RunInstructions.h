#pragma once

// The fixed texts a run puts into an agent's instructions.

#include <QList>
#include <QMap>
#include <QString>

#include <utility>

namespace lnh::RunInstructions {

// Twelve pairs of tool name and usage instruction, in order; two names share one text.
const QList<std::pair<QString, QString>>& toolTable();
// The table as a dictionary.
QMap<QString, QString> toolInstructions();
// The usage instruction of a tool; empty when the table has none.
QString instruction(const QString& toolName);

QString workPlanBlock();
QString toolGuidanceBlock(const QString& extensionInstructions);
QString collaborationBlock();
QString setupBootstrapBrief();
QString setupOrientationBrief();

} // namespace lnh::RunInstructions
