#include "runtime/RunInstructions.h"

namespace lnh::RunInstructions {

const QList<std::pair<QString, QString>>& toolTable()
{
    static const QList<std::pair<QString, QString>> table;
    return table;
}
QMap<QString, QString> toolInstructions() { return {}; }
QString instruction(const QString&) { return {}; }
QString workPlanBlock() { return {}; }
QString toolGuidanceBlock(const QString&) { return {}; }
QString collaborationBlock() { return {}; }
QString setupBootstrapBrief() { return {}; }
QString setupOrientationBrief() { return {}; }

} // namespace lnh::RunInstructions
