#include "tessik/views/TessikWorkspaceFreshness.h"

namespace lnh {

// Stub: the block is being built.
TessikWorkspaceFreshness::TessikWorkspaceFreshness(QWidget* parent) : QWidget(parent) {}

void TessikWorkspaceFreshness::setConnection(const std::optional<TessikConnection>& connection)
{
    setConnection(connection, Date::now());
}

void TessikWorkspaceFreshness::setConnection(const std::optional<TessikConnection>&, Date) {}

} // namespace lnh
