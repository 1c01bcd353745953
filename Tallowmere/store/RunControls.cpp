#include "store/RunControls.h"

#include "store/OfficeStore.h"

namespace lnh {

RunControlPolicy runControls(const OfficeStore& store, const Desk& desk)
{
    if (desk.runControls)
        return *desk.runControls;
    if (const Office* office = store.state().office(desk.officeID); office && office->runControls)
        return *office->runControls;
    return RunControlPolicy{};
}

} // namespace lnh
