#pragma once

// The office's own lnh_ tools: each is installed into the runtime's tool table by name, with the
// definition a run offers and the owner that answers its calls. A Codex run reaches them through
// lnh_tools and reads its office context through lnh_context instead (DeferredOfficeContext).

namespace lnh {

class OfficeStore;

namespace tools {

// Installs into the store's runtime services every office tool whose owner this build has, and the
// switch of Codex requests to on-demand tools. A tool that needs a subsystem of the store (the
// knowledge base, the extension centre) is installed only when the store has it.
void installOfficeTools(OfficeStore& store);

} // namespace tools

} // namespace lnh
