#pragma once

// Which company the window shows: a reset or restore of the company makes a new generation, and
// views that hold the company's content start afresh. It ends with the process.

#include "model/Date.h"
#include "store/ObservedValue.h"
#include "store/OfficeStore.h"

#include <QObject>
#include <QUuid>

namespace lnh {

class WorkspaceGeneration final : public QObject, public LiveState {
    Q_OBJECT

public:
    enum class Property { generation };
    Q_ENUM(Property)

    WorkspaceGeneration() { generation.initialize(newID()); }

    ObservedValue<WorkspaceGeneration, QUuid, Property::generation> generation{this};

Q_SIGNALS:
    void changed(lnh::WorkspaceGeneration::Property property);
};

namespace lifecycle {

inline WorkspaceGeneration& workspaceGeneration(OfficeStore& store)
{
    return store.live<WorkspaceGeneration>();
}

} // namespace lifecycle

} // namespace lnh
