#pragma once

// The sections of the task inspector, one row each, in the order of its column. A new section is a
// value of `InspectorSection` and its row here; a feature's section is made in its views folder.

#include "viewblocks/panels/InspectorSection.h"

#include <QList>

namespace lnh {

enum class InspectorSection {
    approvals,
    question,
    recovery,
    work,
    processes,
    response,
    context,
    runtimeContract,
    cloudAssignments,
    usage,
    workspace,
    delegated,
    activity,
    originalTask,
    details,
    // Ends the list: the number of sections, no section itself.
    count,
};

struct InspectorSectionInfo {
    InspectorSection section;
    InspectorSectionView (*make)(const InspectorSectionMaking& making) = nullptr;
};

namespace inspector {

// Every section, in the column's order, which is that of the enumeration.
const QList<InspectorSectionInfo>& inspectorSections();

} // namespace inspector

} // namespace lnh
