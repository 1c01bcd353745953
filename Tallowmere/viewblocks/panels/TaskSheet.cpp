#include "viewblocks/panels/TaskSheet.h"

namespace lnh {

namespace {

taskSheet::Maker installed = nullptr;

} // namespace

void taskSheet::install(Maker maker)
{
    installed = maker;
}

QDialog* taskSheet::make(OfficeStore& store, const Job& job, const std::optional<Desk>& desk, std::function<void()> close,
                         QWidget* parent)
{
    return installed ? installed(store, job, desk, std::move(close), parent) : nullptr;
}

} // namespace lnh
