#pragma once

// The project file tools of a model-API run (list a folder, read and write a UTF-8 text file) and
// the one rule of which paths the application itself reads and writes for a run. The ACP engine
// answers its agents' file requests through the same operations.

#include "model/EngineTypes.h"
#include "model/RunFailure.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace lnh {

class APIProjectFiles {
public:
    static constexpr qsizetype listedEntryLimit = 200;
    static constexpr qint64 fileByteLimit = 524'288; // readable file size and writable content

    // Folders whose names no approved path may hold as a component, compared case-insensitively.
    static const QList<QString> metadataDirectoryNames;

    explicit APIProjectFiles(EngineRequest task) : task_(std::move(task)) {}

    // The tool definitions (name, description, inputSchema): list and read, and write only for a
    // run that may edit.
    static QList<QJsonObject> definitions(bool editing);

    // Runs the tool `name` on `input`. Never fails as such: a failure is an object whose only key
    // is "error".
    QJsonObject call(const QString& name, const QJsonObject& input) const;

    // The absolute location of `path` (relative to the run's folder, or absolute) with "." and
    // ".." folded and symbolic links resolved, when it lies in one of the run's read roots (write
    // roots when `writing`) and passes no metadata folder; otherwise a blocked failure.
    Expected<QString> validated(const QString& path, bool writing) const;

private:
    QList<QString> roots(bool writing) const;

    EngineRequest task_;
};

} // namespace lnh
