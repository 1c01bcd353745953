#pragma once

#include <QByteArray>
#include <QString>

namespace lnh::test {

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relative);
// Bytes of a fixture file; fails the current test when it cannot be read.
QByteArray readFixture(const QString& relative);

} // namespace lnh::test
