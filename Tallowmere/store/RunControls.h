#pragma once

// The limits that apply to an agent's runs.

#include "model/RunRecords.h"

namespace lnh {

class OfficeStore;
struct Desk;

// The agent's own run controls, else those of its office, else the defaults.
RunControlPolicy runControls(const OfficeStore& store, const Desk& desk);

} // namespace lnh
