#include "openclaw/views/RemoteOfficeFloorView.h"

namespace lnh {

RemoteOfficeFloorView::RemoteOfficeFloorView(OfficeStore& store, const Office& office, QWidget* parent)
    : QWidget(parent), store_(store), officeID_(office.id)
{
}

} // namespace lnh
