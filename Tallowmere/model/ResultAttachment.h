#pragma once

// A file or web address attached to a result or a task, or handed to the file preview.

#include <QString>
#include <QUuid>

namespace lnh {

struct ResultAttachment {
    QUuid id;
    // May be empty.
    QString title;
    // An absolute file path or an http or https address.
    QString location;

    bool operator==(const ResultAttachment&) const = default;
};

} // namespace lnh
