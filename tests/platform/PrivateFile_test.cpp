// Files written whole: the temporary half of a replacement, and what a failure leaves behind.

#include "platform/PrivateFile.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

int failingSync(int)
{
    errno = ENOSPC;
    return -1;
}

} // namespace

TEST(PrivateFile, ATemporaryFileIsWholeAndHasItsModeOrLeavesNothing)
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + u"/office.json.lnh-tmp-"_s;
    const mode_t umask = ::umask(022);

    const auto written = platform::writeTemporaryFile(prefix, u".tmp"_s, "whole", 0600);
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(prefix) + u"[A-Za-z0-9]{6}\\.tmp$"_s).match(*written).hasMatch())
        << written->toStdString();
    EXPECT_EQ(test::modeOf(*written), 0600u);
    QFile file(*written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "whole");

    const auto usual = platform::writeTemporaryFile(prefix, QString(), "usual", std::nullopt);
    ASSERT_TRUE(usual);
    EXPECT_EQ(test::modeOf(*usual), 0644u); // the umask applies
    EXPECT_NE(*usual, *written);

    const auto unflushed = platform::writeTemporaryFile(prefix, QString(), "lost", 0600, &failingSync);
    ASSERT_FALSE(unflushed);
    EXPECT_EQ(unflushed.error(), ENOSPC);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    const auto nowhere = platform::writeTemporaryFile(dir.path() + u"/missing/x."_s, QString(), "lost", 0600);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error(), ENOENT);

    // Put in place: the target is replaced whole; a failed move removes the temporary.
    ASSERT_TRUE(platform::replaceWith(*written, dir.path() + u"/office.json"_s));
    EXPECT_FALSE(QFile::exists(*written));
    const auto failed = platform::replaceWith(*usual, dir.path() + u"/missing/office.json"_s);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(QFile::exists(*usual));
    ::umask(umask);
}

// The app's own folders are tightened; one the owner made read-only is the owner's to keep, even
// for a process that could write in it anyway (the tests run as root).
TEST(PrivateFile, AFolderIsMadePrivateUnlessItsOwnerMadeItReadOnly)
{
    QTemporaryDir dir;
    const mode_t umask = ::umask(022);
    const struct {
        const char* label;
        mode_t before; // 0: not there yet
        int error;
        mode_t after;
    } cases[] = {
        {"new", 0, 0, 0700},
        {"open to others", 0755, 0, 0700},
        {"writable by everyone", 0777, 0, 0700},
        {"owner-writable only", 0300, 0, 0700},
        {"read-only", 0555, EACCES, 0555},
        {"read-only for its owner alone", 0500, EACCES, 0500},
        {"read-only but open to the group's writes", 0575, EACCES, 0575},
    };
    for (const auto& c : cases) {
        const QString folder = dir.path() + u'/' + QString::fromLatin1(c.label);
        if (c.before != 0) {
            ASSERT_TRUE(QDir().mkdir(folder)) << c.label;
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.before), 0) << c.label;
        }
        EXPECT_EQ(platform::isReadOnlyFolder(folder), c.error != 0) << c.label;
        const auto made = platform::makePrivateFolder(folder);
        EXPECT_EQ(made ? 0 : made.error(), c.error) << c.label;
        EXPECT_EQ(test::modeOf(folder), c.after) << c.label;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    EXPECT_FALSE(platform::isReadOnlyFolder(dir.path() + u"/missing"_s));
    ::umask(umask);
}

} // namespace lnh
