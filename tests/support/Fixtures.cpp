#include "support/Fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lnh::test {

QString fixturePath(const QString& relative)
{
    return QStringLiteral(LNH_FIXTURES_DIR "/") + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

} // namespace lnh::test
