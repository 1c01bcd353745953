#include "tessik/views/TessikOfficeScene.h"

#include "ui/kit/OfficeColors.h"

namespace lnh {

// Stub: the scene is being built.
TessikOfficeScene::Snapshot TessikOfficeScene::snapshot(const Office&, const std::optional<QString>&)
{
    return {};
}

QList<TessikOfficeScene::Agent> TessikOfficeScene::agents(const Office& office)
{
    return agents(office, Date::now());
}

QList<TessikOfficeScene::Agent> TessikOfficeScene::agents(const Office&, Date)
{
    return {};
}

QColor TessikOfficeScene::color(const QString&)
{
    return OfficeColors::muted();
}

} // namespace lnh
