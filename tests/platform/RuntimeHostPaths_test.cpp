// Where the processes of one state file find each other: the runtime folder named after the
// account and the state file, however the file is reached.

#include "platform/RuntimeHostPaths.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace lnh::test {
namespace {

TEST(RuntimeHostPaths, NamesTheDirectoryAfterUserAndStateFileDigest)
{
    // First 12 bytes of SHA-256("/nonexistent-lnh/office.json"), from sha256sum.
    const RuntimeHostPaths paths(QStringLiteral("/nonexistent-lnh/office.json"), QStringLiteral("/run/user/7"));
    EXPECT_EQ(paths.directory(),
              QStringLiteral("/run/user/7/lnh-office-%1-0ebc8decbae00bfda9df50ff").arg(::getuid()));
    EXPECT_EQ(paths.lockFile(), paths.directory() + QStringLiteral("/owner.lock"));
    EXPECT_EQ(paths.socketFile(), paths.directory() + QStringLiteral("/control.sock"));
    // The state file's spelling is standardised before hashing.
    EXPECT_EQ(RuntimeHostPaths(QStringLiteral("/nonexistent-lnh/./x/../office.json"), QStringLiteral("/run/user/7/")),
              paths);
}

TEST(RuntimeHostPaths, OneStateFileOneDirectoryHoweverItIsReached)
{
    QTemporaryDir dir;
    const QString real = dir.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, dir.path() + QStringLiteral("/link")));
    QFile existing(real + QStringLiteral("/office.json"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const QString root = QStringLiteral("/tmp");
    const auto at = [&](const QString& file) { return RuntimeHostPaths(file, root).directory(); };

    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(real));
    const QString relative = at(QStringLiteral("office.json"));
    const QString relativeMissing = at(QStringLiteral("new.json"));
    QDir::setCurrent(saved);

    const QString direct = at(real + QStringLiteral("/office.json"));
    EXPECT_EQ(at(dir.path() + QStringLiteral("/link/office.json")), direct);
    EXPECT_EQ(relative, direct);
    // A state file that does not exist yet is found through its existing folder.
    EXPECT_EQ(at(dir.path() + QStringLiteral("/link/new.json")), at(real + QStringLiteral("/new.json")));
    EXPECT_EQ(relativeMissing, at(real + QStringLiteral("/new.json")));
    EXPECT_NE(at(real + QStringLiteral("/new.json")), direct);
    EXPECT_NE(at(real + QStringLiteral("/OFFICE.json")), direct);
}

TEST(RuntimeHostPaths, TemporaryRootIsTheRuntimeDirectoryWhenUsable)
{
    struct Case {
        std::optional<QByteArray> runtimeDir;
        QString root;
    };
    const Case cases[] = {
        {QByteArray("/run/user/1000"), QStringLiteral("/run/user/1000")},
        {std::nullopt, QStringLiteral("/tmp")},
        {QByteArray(""), QStringLiteral("/tmp")},
        {QByteArray("run/user/1000"), QStringLiteral("/tmp")},
    };
    for (const Case& c : cases) {
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(RuntimeHostPaths::defaultTemporaryRoot(), c.root) << c.runtimeDir.value_or("(unset)").constData();
    }
}

} // namespace
} // namespace lnh::test
