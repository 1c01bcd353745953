#pragma once

// The office's own lnh_ tools: each is installed into the runtime's tool table by name, with the
// definition a run offers and the owner that answers its calls. A Codex run reaches them through
// lnh_tools and reads its office context through lnh_context instead (DeferredOfficeContext).

namespace lnh {

struct RunServices;

namespace tools {

// Installs every office tool whose owner this build has, and the switch of Codex requests to
// on-demand tools.
void installOfficeTools(RunServices& services);

} // namespace tools

} // namespace lnh
