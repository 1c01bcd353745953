#include "extensions/views/ExtensionDetailState.h"

#include "extensions/ExtensionCenter.h"
#include "store/OfficeStore.h"

namespace lnh {

ExtensionDetailState::ExtensionDetailState(OfficeStore& store, ExtensionCenter& center, Office office, QString id,
                                           QObject* parent)
    : QObject(parent), store_(store), center_(&center), office_(std::move(office)), id_(std::move(id))
{
    connect(&center, &ExtensionCenter::changed, this, &ExtensionDetailState::changed);
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        if (property == OfficeStore::Property::state)
            Q_EMIT changed();
    });
}

std::optional<ManagedExtension> ExtensionDetailState::item() const
{
    if (!center_)
        return std::nullopt;
    return center_->item(id_);
}

QList<Desk> ExtensionDetailState::agents() const
{
    QList<Desk> agents;
    for (const Desk& desk : store_.state().desks) {
        if (desk.officeID == office_.id && !desk.archived.value_or(false) && !desk.isOfficeLiaison())
            agents.append(desk);
    }
    return agents;
}

bool ExtensionDetailState::busy() const
{
    return !action_.isEmpty() || (center_ && center_->busy().contains(id_));
}

void ExtensionDetailState::setIssue(std::optional<QString> issue)
{
    if (issue_ == issue)
        return;
    issue_ = std::move(issue);
    Q_EMIT changed();
}

void ExtensionDetailState::setAction(QString action)
{
    if (action_ == action)
        return;
    action_ = std::move(action);
    Q_EMIT changed();
}

void ExtensionDetailState::setToolsExpanded(bool expanded)
{
    if (toolsExpanded_ == expanded)
        return;
    toolsExpanded_ = expanded;
    Q_EMIT changed();
}

} // namespace lnh
