#include "viewblocks/panels/OfficePageView.h"

namespace lnh {

OfficePageContext::OfficePageContext(OfficeStore& store, OfficeWindowState& state, QWidget* window)
    : QObject(window), store_(store), state_(state), window_(window)
{
}

} // namespace lnh
