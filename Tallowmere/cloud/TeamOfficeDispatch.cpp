#include "cloud/TeamOfficeDispatch.h"

namespace lnh {

namespace {
// A job id in canonical text and the colon after it.
constexpr qsizetype receiptPrefixLength = 37;
} // namespace

QString TeamOfficeDispatch::receiptID(const QUuid& jobID, QStringView requestID)
{
    return json::uuidText(jobID) + QLatin1Char(':') + requestID;
}

QString TeamOfficeDispatch::requestID() const
{
    return id.mid(receiptPrefixLength);
}

} // namespace lnh
