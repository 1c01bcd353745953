#include "cloud/CloudFurnishing.h"

#include "cloud/CloudConnection.h"

namespace lnh {

OfficeFurnishing CloudFurnishing::defaultFurnishing()
{
    OfficeFurnishing furnishing;
    furnishing.roomTemplate = OfficeRoomTemplate::conservatory;
    furnishing.walls = OfficeWallFinish::sage;
    furnishing.floor = OfficeFloorFinish::limestone;
    furnishing.desks = OfficeDeskFinish::oak;
    furnishing.decor = {{OfficeDecorItem::plants, 3},
                        {OfficeDecorItem::bookcases, 1},
                        {OfficeDecorItem::lounge, 1},
                        {OfficeDecorItem::coffeeBar, 1}};
    furnishing.density = OfficeSpaceDensity::spacious;
    return furnishing;
}

OfficeFurnishing CloudFurnishing::furnishing(const QString& officeID) const
{
    if (const auto& saved = centre_.preferences().furnishing) {
        if (const auto found = saved->constFind(officeID); found != saved->cend())
            return found->normalized();
    }
    return defaultFurnishing();
}

std::expected<void, CloudOfficeFailure> CloudFurnishing::setFurnishing(const OfficeFurnishing& furnishing,
                                                                       const QString& officeID)
{
    if (officeID.trimmed().isEmpty())
        return std::unexpected(CloudOfficeFailure::invalid(chooseOfficeFirst));
    CloudOfficePreferences next = centre_.preferences();
    QMap<QString, OfficeFurnishing> map = next.furnishing.value_or(QMap<QString, OfficeFurnishing>());
    map.insert(officeID, furnishing.normalized());
    next.furnishing = std::move(map);
    return centre_.persist(std::move(next));
}

} // namespace lnh
