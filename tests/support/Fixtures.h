#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace lnh {
struct OfficeState;
}

namespace lnh::test {

// Path of a file under tests/fixtures.
QString fixturePath(const QString& relative);
// Bytes of a fixture file; fails the current test when it cannot be read.
QByteArray readFixture(const QString& relative);
// Writes a file of one line of text for each name into `folder` and returns their locations in
// order, as a file panel would; fails the current test when one cannot be written.
QList<QUrl> writeTextFiles(const QString& folder, const QStringList& names);

// A company that is set up: it has a name and asks for no setup, so no company setup takes the
// office window's one sheet.
void markCompanySetUp(OfficeState& document);

} // namespace lnh::test
