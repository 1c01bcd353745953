#pragma once

// What the catalogue's searches and its skill installation share: request addresses under a base
// and the reading of a downloaded JSON body.

#include "extensions/ExtensionRecords.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

namespace lnh {

// What the catalogue's downloads met that the owner is not shown ("lanternhall.extensions.catalogue").
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)

} // namespace lnh

namespace lnh::extensions {

// The address of `path` under `base`: each "/"-separated piece of the path percent-encoded, so
// that a name from a listing or from the owner's address cannot add a query or leave its piece.
// `query` is appended as it is given (already encoded).
QUrl catalogueAddress(const QUrl& base, const QString& path, const QString& query = QString());

// The JSON of a downloaded body, or a failure; the reader's own words go to the log.
ExtensionExpected<QJsonDocument> parsedJSON(const QByteArray& body);

} // namespace lnh::extensions
