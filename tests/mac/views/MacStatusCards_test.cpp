#include "mac/views/MacStatusCards.h"

#include "support/ScopedEnvironment.h"
#include "ui/kit/OfficeButtons.h"
#include "ui/kit/OfficeColors.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(MacToolStatusCard, SaysWhetherTheToolIsInstalledAndShowsItsVersionOnceRead)
{
    MacComputerStatus status;
    status.tool = [] { return std::optional<QString>(); };
    EXPECT_EQ(MacToolStatusCard(status).headline(), u"Not installed"_s);

    std::function<void(std::optional<QString>)> answer;
    status.tool = [] { return std::optional<QString>(u"/usr/local/bin/peekaboo"_s); };
    status.toolVersion = [&answer](std::function<void(std::optional<QString>)> done) { answer = std::move(done); };
    MacToolStatusCard card(status);
    EXPECT_EQ(card.headline(), u"Peekaboo detected"_s);
    EXPECT_EQ(card.path(), u"/usr/local/bin/peekaboo"_s);
    ASSERT_TRUE(answer);
    answer(std::nullopt);
    EXPECT_EQ(card.headline(), u"Peekaboo detected"_s);
    answer(u"Peekaboo 3.1.0"_s);
    EXPECT_EQ(card.headline(), u"Peekaboo 3.1.0"_s);

    // An answer after the card is gone reaches nothing.
    std::function<void(std::optional<QString>)> late;
    status.toolVersion = [&late](std::function<void(std::optional<QString>)> done) { late = std::move(done); };
    std::make_unique<MacToolStatusCard>(status).reset();
    late(u"Peekaboo 3.1.0"_s);
}

TEST(MacPermissionStatusCard, ReadsStatusesAgainOnRefreshAndOpensEachPermissionsSettings)
{
    QString accessibility = u"Not granted to this app"_s;
    QList<MacSystemPermission> opened;
    MacComputerStatus status = MacComputerStatus::thisComputer();
    status.status = [&](MacSystemPermission kind) {
        return kind == MacSystemPermission::accessibility ? accessibility : MacComputerStatus::thisComputer().status(kind);
    };
    status.openSettings = [&](MacSystemPermission kind) { opened.append(kind); };
    MacPermissionStatusCard card(status);
    EXPECT_EQ(card.statusText(MacSystemPermission::accessibility), u"Not granted to this app"_s);
    EXPECT_EQ(card.statusText(MacSystemPermission::automation), u"Per application"_s);
    EXPECT_EQ(card.statusText(MacSystemPermission::fullDiskAccess), u"Check in system settings"_s);

    accessibility = u"Granted to this app"_s;
    EXPECT_EQ(card.statusText(MacSystemPermission::accessibility), u"Not granted to this app"_s);
    card.refreshButton()->click();
    EXPECT_EQ(card.statusText(MacSystemPermission::accessibility), u"Granted to this app"_s);

    ASSERT_EQ(card.openButtons().size(), 4);
    card.openButtons().at(1)->click();
    card.openButtons().at(3)->click();
    EXPECT_EQ(opened, (QList<MacSystemPermission>{MacSystemPermission::screenRecording, MacSystemPermission::fullDiskAccess}));
}

TEST(MacComputerStatus, FindsTheFirstExecutableToolOnThePath)
{
    QTemporaryDir first;
    QTemporaryDir second;
    QFile plain(first.path() + u"/peekaboo"_s);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile runnable(second.path() + u"/peekaboo"_s);
    ASSERT_TRUE(runnable.open(QIODevice::WriteOnly));
    runnable.close();
    runnable.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    test::ScopedEnvironment home("HOME", first.path().toUtf8());
    test::ScopedEnvironment path("PATH", ("relative::" + first.path() + ':' + second.path()).toUtf8());
    const std::optional<QString> found = MacComputerStatus::thisComputer().tool();
    // A tool installed system-wide comes first; otherwise the executable one on the path.
    if (!QFile::exists(u"/opt/homebrew/bin/peekaboo"_s) && !QFile::exists(u"/usr/local/bin/peekaboo"_s))
        EXPECT_EQ(found, second.path() + u"/peekaboo"_s);
}

} // namespace
} // namespace lnh
