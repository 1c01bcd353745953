#include "support/Fixtures.h"

#include "model/OfficeState.h"

#include <QDir>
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

QList<QUrl> writeTextFiles(const QString& folder, const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("content of " + name.toUtf8()) < 0)
            ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    return urls;
}

void markCompanySetUp(OfficeState& document)
{
    document.onboardingRequired.reset();
    OfficePreferences preferences = document.preferences.value_or(OfficePreferences{});
    preferences.companyName = QStringLiteral("Quillon");
    document.preferences = preferences;
}

} // namespace lnh::test
