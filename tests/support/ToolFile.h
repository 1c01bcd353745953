#pragma once

// An empty shell script that the owner's user may run, standing in where a test only needs a
// provider's command-line tool to be found.

#include <QFile>
#include <QString>

namespace lnh::test {

// Writes the script at `path` and returns the path.
inline QString writeToolFile(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace lnh::test
