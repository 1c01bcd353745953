#pragma once

// The fixed texts a run puts into an agent's instructions.

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <utility>

namespace lnh::RunInstructions {

// The app's own tools a run is offered, in the order the agent sees them: the extension broker
// tools first, the portfolio tools last.
const QList<QString>& offeredToolNames();
// The extension broker tools; their documentation is the agent's extension instructions.
const QList<QString>& extensionToolNames();

// Twelve pairs of tool name and usage instruction, in order; two names share one text.
const QList<std::pair<QString, QString>>& toolTable();
// The table as a dictionary.
QMap<QString, QString> toolInstructions();
// The usage instruction of a tool; empty when the table has none.
QString instruction(const QString& toolName);

QString workPlanBlock();
// The guidance of the tools in `offered`, each block beginning with a line feed; a text whose
// tools are all missing is left out, and a block with nothing left is empty.
QString toolGuidanceBlock(const QString& extensionInstructions, const QSet<QString>& offered);
QString collaborationBlock(const QSet<QString>& offered);
QString setupBootstrapBrief();
QString setupOrientationBrief();

} // namespace lnh::RunInstructions
