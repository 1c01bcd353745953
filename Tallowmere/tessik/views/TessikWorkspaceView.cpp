#include "tessik/views/TessikWorkspaceView.h"

namespace lnh {

// Stub: the page is being built.
TessikWorkspaceView::TessikWorkspaceView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tessikWorkspacePage"));
}

void TessikWorkspaceView::setInputs(const Office& office, bool syncing)
{
    office_ = office;
    syncing_ = syncing;
}

void TessikWorkspaceView::setProjectID(const std::optional<QString>& projectID)
{
    projectID_ = projectID;
}

void TessikWorkspaceView::setSearch(const QString& search)
{
    search_ = search;
}

void TessikWorkspaceView::setActiveOnly(bool activeOnly)
{
    activeOnly_ = activeOnly;
}

} // namespace lnh
