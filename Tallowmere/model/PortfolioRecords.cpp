#include "model/PortfolioRecords.h"

#include "model/Office.h"
#include "model/OfficeDrivers.h"
#include "model/Text.h"

#include <QUrl>

namespace lnh {

namespace {

// The last component of a path, trailing separators aside; "/" for the root itself.
QString lastPathComponent(const QString& path)
{
    QStringView rest(path);
    while (rest.size() > 1 && rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    if (rest == QLatin1StringView("/"))
        return rest.toString();
    return rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

bool isWebScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1StringView("http") || lower == QLatin1StringView("https");
}

} // namespace

QString ResultAttachment::label() const
{
    if (!title.isEmpty())
        return title;
    const QUrl url(location, QUrl::StrictMode);
    if (url.isValid() && isWebScheme(url.scheme())) {
        const QString host = url.host();
        return host.isEmpty() ? location : host;
    }
    return lastPathComponent(location);
}

std::optional<QString> OfficeProject::folderPath() const
{
    if (!folder || text::isBlank(*folder))
        return std::nullopt;
    return folder;
}

PortfolioSourceScope portfolioSource::source(const std::optional<QUuid>& remoteOfficeID, const QList<Office>& offices)
{
    if (!remoteOfficeID)
        return PortfolioSourceScope::local;
    for (const Office& office : offices) {
        if (office.id == *remoteOfficeID)
            return office.driver == officeDriver::tessik ? PortfolioSourceScope::tessik
                                                                : PortfolioSourceScope::openClaw;
    }
    return PortfolioSourceScope::openClaw;
}

bool portfolioSource::includes(PortfolioSourceScope scope, const std::optional<QUuid>& remoteOfficeID,
                               const std::optional<QUuid>& officeFilter, const QList<Office>& offices)
{
    if (source(remoteOfficeID, offices) != scope)
        return false;
    if (scope == PortfolioSourceScope::local)
        return true;
    return !officeFilter || officeFilter == remoteOfficeID;
}

bool portfolioSource::canReference(const Office& office)
{
    if (office.driver == officeDriver::openClaw)
        return office.openClaw.has_value();
    if (office.driver == officeDriver::tessik)
        return office.tessik.has_value();
    return false;
}

} // namespace lnh
