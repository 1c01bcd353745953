#include "tessik/views/TessikOfficeView.h"

namespace lnh {

// Stub: the frame is being built.
TessikOfficeView::TessikOfficeView(OfficeStore& store, const Office& office, bool connection, QWidget* parent)
    : QWidget(parent),
      state_(store, office, connection ? TessikOfficeState::Page::connection : TessikOfficeState::Page::office)
{
    setObjectName(QStringLiteral("tessikOfficePage"));
}

TessikOfficeView::~TessikOfficeView() = default;

} // namespace lnh
