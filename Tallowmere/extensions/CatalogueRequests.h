#pragma once

// What the catalogue's searches and its skill installation share: request addresses under a base
// and the reading of a downloaded JSON body.

#include "extensions/ExtensionRecords.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QUrl>

namespace lnh::extensions {

// The address of `path` under `base`: each "/"-separated piece of the path percent-encoded, so
// that a name from a listing or from the owner's address cannot add a query or leave its piece.
// `query` is appended as it is given (already encoded).
QUrl catalogueAddress(const QUrl& base, const QString& path, const QString& query = QString());

// The JSON of a downloaded body, or a failure whose sentence carries the reader's own.
ExtensionExpected<QJsonDocument> parsedJSON(const QByteArray& body);

} // namespace lnh::extensions
