// The centre's incoming team mail: the mail pass of the refresh loop, the delivery of one mail to a
// local office's director, its answer, and the owner's own mail to a teammate.

#include "cloud/CloudOfficeCenter.h"

namespace lnh {

std::expected<QString, CloudOfficeFailure> CloudOfficeCenter::deliverMail(const CloudTeamMail&, const QUuid&)
{
    return std::unexpected(CloudOfficeFailure::invalid(deliveryUnavailable));
}

QCoro::Task<void> CloudOfficeCenter::answerMail(QString, QString)
{
    throw CloudOfficeFailure::invalid(deliveryUnavailable);
    co_return;
}

QCoro::Task<void> CloudOfficeCenter::sendMail(QString, QString, QString)
{
    throw CloudOfficeFailure::invalid(deliveryUnavailable);
    co_return;
}

QCoro::Task<void> CloudOfficeCenter::processMail()
{
    co_return;
}

} // namespace lnh
