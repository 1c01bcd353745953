#pragma once

// The world of an install test: a private home and data folder, a PATH that leads to the fake npm
// of tests/fixtures/npm, and the folder where that npm records how it was run. The process's own
// settings come back when it ends.

#include "support/Fixtures.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace lnh::test {

class FakeNPM {
public:
    FakeNPM() { QDir().mkpath(record()); }

    static QByteArray path(const QString& text) { return QFile::encodeName(text); }

    // What npm does next: "install", "nothing", "plain", "fail" or "hang" (see the fixture).
    void setMode(const QByteArray& mode) { mode_.emplace("LNH_FAKE_NPM_MODE", mode); }

    QString folder(const QString& relative) const { return root.filePath(relative); }
    QString record() const { return root.filePath(QStringLiteral("record")); }
    QString recorded(const QString& name) const
    {
        QFile file(record() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool ran() const { return QFile::exists(record() + QStringLiteral("/args")); }
    bool hanging() const { return QFile::exists(record() + QStringLiteral("/hanging")); }

    QTemporaryDir root;

private:
    ScopedEnvironment home_{"HOME", path(root.filePath(QStringLiteral("home")))};
    ScopedEnvironment data_{"XDG_DATA_HOME", path(root.filePath(QStringLiteral("data")))};
    ScopedEnvironment searchPath_{"PATH", path(QFileInfo(fixturePath(QStringLiteral("npm/npm"))).path())};
    ScopedEnvironment record_{"LNH_FAKE_NPM_DIR", path(root.filePath(QStringLiteral("record")))};
    std::optional<ScopedEnvironment> mode_{std::in_place, "LNH_FAKE_NPM_MODE", QByteArray("install")};
};

} // namespace lnh::test
