#include "tessik/views/TessikOfficeFloor.h"

namespace lnh {

// Stub: the floor is being built.
TessikOfficeFloor::TessikOfficeFloor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tessikOfficeFloor"));
}

void TessikOfficeFloor::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
}

} // namespace lnh
