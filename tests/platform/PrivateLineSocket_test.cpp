#include "platform/PrivateLineSocket.h"

#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::platform {
namespace {

class PrivateLineSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkdir(folder()));
        ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);
    }

    QString folder() const { return root.path() + u"/run"_s; }
    QString path() const { return folder() + u"/lines.sock"_s; }

    std::unique_ptr<PrivateLineListener> listen(qsizetype limit = 16)
    {
        return PrivateLineListener::listen(path(), limit, [this](const QByteArray& line) { lines.append(line); });
    }

    QTemporaryDir root;
    QList<QByteArray> lines;
};

TEST_F(PrivateLineSocketTest, HandsOverOneLineAtMostTheLimitPerConnection)
{
    const auto listener = listen();
    ASSERT_TRUE(listener);
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(sendPrivateLine(path(), "first"));
    EXPECT_TRUE(sendPrivateLine(path(), QByteArray(16, 'x')));
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 2; }, test::kGenerousWaitMs));
    EXPECT_EQ(lines, (QList<QByteArray>{"first", QByteArray(16, 'x')}));

    // A line past the limit, and a connection that ends before its line feed, give nothing.
    EXPECT_TRUE(sendPrivateLine(path(), QByteArray(17, 'y')));
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path());
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        ::close(fd);
    }
    EXPECT_TRUE(sendPrivateLine(path(), "last"));
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() >= 3; }, test::kGenerousWaitMs));
    EXPECT_EQ(lines, (QList<QByteArray>{"first", QByteArray(16, 'x'), "last"}));
}

TEST_F(PrivateLineSocketTest, ListensOnlyInAPrivateFolderAndNeverOverALiveListener)
{
    EXPECT_FALSE(sendPrivateLine(path(), "nobody")) << "no listener, nothing sent";

    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0750), 0);
    EXPECT_FALSE(listen());
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0700), 0);

    auto first = listen();
    ASSERT_TRUE(first);
    EXPECT_FALSE(listen()) << "a second listener must not take the name of a live one";
    EXPECT_TRUE(sendPrivateLine(path(), "to the first"));
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 1; }, test::kGenerousWaitMs));

    first.reset();
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(sendPrivateLine(path(), "nobody"));

    // A socket left behind by a listener that died is replaced.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path());
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    EXPECT_TRUE(listen());

    // A plain file at the name is not ours to remove.
    QFile::remove(path());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(listen());
    EXPECT_TRUE(QFile::exists(path()));
}

} // namespace
} // namespace lnh::platform
