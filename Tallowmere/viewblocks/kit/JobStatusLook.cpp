#include "viewblocks/kit/JobStatusLook.h"

#include "viewblocks/kit/OfficeColors.h"

namespace lnh::kit {

QString statusSymbol(JobStatus status)
{
    switch (status) {
    case JobStatus::queued:
        return QStringLiteral("clock");
    case JobStatus::running:
        return QStringLiteral("bolt.fill");
    case JobStatus::approval:
        return QStringLiteral("hand.raised");
    case JobStatus::done:
        return QStringLiteral("checkmark.circle.fill");
    case JobStatus::blocked:
        return QStringLiteral("pause.circle");
    case JobStatus::failed:
        return QStringLiteral("exclamationmark.circle");
    case JobStatus::stopped:
        break;
    }
    return QStringLiteral("stop.circle");
}

QColor statusColour(JobStatus status)
{
    switch (status) {
    case JobStatus::running:
        return OfficeColors::teal();
    case JobStatus::approval:
    case JobStatus::blocked:
        return OfficeColors::orange();
    case JobStatus::done:
        return OfficeColors::green();
    case JobStatus::failed:
        return OfficeColors::red();
    case JobStatus::queued:
    case JobStatus::stopped:
        break;
    }
    return OfficeColors::muted();
}

} // namespace lnh::kit
