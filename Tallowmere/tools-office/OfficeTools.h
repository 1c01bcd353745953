#pragma once

// The office's own lnh_ tools: each is installed into the runtime's tool table by name, with the
// definition a run offers and the owner that answers its calls.

namespace lnh {

struct RunServices;

namespace tools {

// Installs every office tool whose owner this build has.
void installOfficeTools(RunServices& services);

} // namespace tools

} // namespace lnh
