#pragma once

// Clicks an agent on the office floor the way the owner does: on its workstation in the shown
// floor's scene.

#include "viewblocks/floor/FloorView.h"
#include "viewblocks/floor/OfficeFloorScene.h"

#include <QTest>

namespace lnh::test {

// False when the agent has no workstation on the floor shown.
inline bool clickAgent(FloorView& floor, const QUuid& deskID)
{
    OfficeFloorScene* scene = floor.scene();
    for (const OfficeFloorScene::Workstation& workstation : scene->workstations()) {
        if (workstation.desk.id != deskID)
            continue;
        QTest::mouseClick(scene, Qt::LeftButton, {}, workstation.rect.center().toPoint());
        return true;
    }
    return false;
}

} // namespace lnh::test
