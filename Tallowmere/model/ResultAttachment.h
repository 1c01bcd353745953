#pragma once

// A file or web address attached to a result or a task, or handed to the file preview.

#include "model/Date.h"
#include "model/Json.h"

#include <QString>
#include <QUuid>

namespace lnh {

struct ResultAttachment {
    QUuid id = newID();
    // May be empty.
    QString title;
    // An absolute file path or an http or https address.
    QString location;

    bool operator==(const ResultAttachment&) const = default;

    // The name it is listed under: its title when it has one (blanks count), else the host of a web
    // address, else the file name at the end of the path.
    QString label() const;
};
LNH_RECORD(ResultAttachment, id, title, location)

} // namespace lnh
