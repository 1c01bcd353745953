#pragma once

// Where some bytes were written down: for the checks that a secret never reaches a file.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace lnh::test {

// Every file under `folder`, hidden ones and those of subfolders too, whose bytes hold `bytes`.
inline QStringList filesHolding(const QString& folder, const QByteArray& bytes)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            holding.append(file.fileName());
    }
    return holding;
}

} // namespace lnh::test
