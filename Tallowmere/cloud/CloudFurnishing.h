#pragma once

// How each cloud office is furnished on this computer, saved with the cloud office centre's
// connection: the floor the office's page draws.

#include "model/CloudAddress.h"
#include "model/OfficeFurnishing.h"

#include <QString>

#include <expected>

namespace lnh {

class CloudConnection;

class CloudFurnishing {
public:
    explicit CloudFurnishing(CloudConnection& centre) : centre_(centre) {}

    static inline const QString chooseOfficeFirst = QStringLiteral("Choose a cloud office before furnishing it.");

    // The floor of one cloud office on this computer, or the cloud default when none was saved.
    OfficeFurnishing furnishing(const QString& officeID) const;
    static OfficeFurnishing defaultFurnishing();
    std::expected<void, CloudOfficeFailure> setFurnishing(const OfficeFurnishing& furnishing, const QString& officeID);

private:
    CloudConnection& centre_;
};

} // namespace lnh
