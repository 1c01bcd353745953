#pragma once

// Writing and reading back the files that the project file tests work on.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace lnh::test {

inline void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace lnh::test
