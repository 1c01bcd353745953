#include "platform/BootTimer.h"
#include "platform/LinkOpener.h"
#include "extensions-runtime/SignInBrowser.h"
#include "support/FakePortal.h"
#include "support/OtherAccount.h"
#include "support/ScopedEnvironment.h"
#include "support/Tasks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace Qt::StringLiterals;

namespace lnh::link_opener_test {

using platform::LinkRoad;

// A sign-in page: its state and challenge must reach no command line.
const QUrl signInPage(u"https://signin.example/authorize?client_id=c1&state=secret-state&code_challenge=secret-challenge"_s);

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

platform::LinkOpening openingOf(QCoro::Task<platform::LinkOpening> opening)
{
    const test::TaskResult<platform::LinkOpening> result = test::finish(std::move(opening));
    return result.value.value_or(platform::LinkOpening{});
}

LinkRoad openedBy(QCoro::Task<platform::LinkOpening> opening)
{
    return openingOf(std::move(opening)).road;
}

// What was handed over is a one-time address on this computer that carries nothing of the page.
void expectOneTimeAddress(const QUrl& handed)
{
    EXPECT_EQ(handed.scheme(), u"http"_s);
    EXPECT_EQ(handed.host(), u"127.0.0.1"_s);
    EXPECT_FALSE(handed.toString().contains(u"secret"_s)) << handed.toString().toStdString();
    EXPECT_FALSE(handed.toString().contains(u"signin.example"_s)) << handed.toString().toStdString();
}

// Without a portal, the desktop's opener (xdg-open, which every account can watch in the process
// list) is given the one-time address; it sends the owner's browser on to the page once.
TEST(PrivateLinks, WithoutAPortalTheDesktopOpenerGetsAOneTimeAddressThatRedirectsTheOwnerOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString arguments = folder.filePath(u"xdg-open.arguments"_s);
    QFile fake(folder.filePath(u"xdg-open"_s));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.arguments\"\n");
    fake.close();
    ASSERT_TRUE(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const test::ScopedEnvironment path("PATH", QFile::encodeName(folder.path()) + ':' + qgetenv("PATH"));

    const auto xdgOpen = [](const QUrl& url) {
        return QProcess::execute(u"xdg-open"_s, {url.toString(QUrl::FullyEncoded)}) == 0;
    };
    EXPECT_EQ(openedBy(platform::openLinkPrivately(signInPage, QDBusConnection(u"no-bus"_s), xdgOpen)), LinkRoad::desktopOpener);
    const QStringList handed = linesOf(arguments);
    ASSERT_EQ(handed.size(), 1);
    const QUrl address(handed.first());
    expectOneTimeAddress(address);

    // Another account that read the address from the process list is turned away and uses nothing up.
    if (const QString problem = test::otherAccountProblem(); problem.isEmpty())
        EXPECT_EQ(test::visitAsOtherAccount(address).status, 403);
    else
        std::cout << "Not visited as another account: " << problem.toStdString() << '\n';

    const test::PageVisit owner = test::visitPage(address);
    EXPECT_EQ(owner.status, 303);
    EXPECT_EQ(owner.location, signInPage);
    EXPECT_EQ(test::visitPage(address).status, 0) << "answered once, then closed";
}

TEST(PrivateLinks, ThePortalGetsTheOneTimeAddressAndTheDesktopOpenerNothing)
{
    test::FakePortal portal;
    if (const QString problem = portal.start(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString opened = folder.filePath(u"opened"_s);
    portal.run(QString::fromUtf8(QJsonDocument(QJsonObject{{u"shortcuts"_s, u"absent"_s}, {u"opened"_s, opened}}).toJson()));
    const QDBusConnection bus = portal.connect(u"link-opener-test"_s);

    QList<QUrl> desktop;
    EXPECT_EQ(openedBy(platform::openLinkPrivately(signInPage, bus, [&](const QUrl& url) {
                  desktop.append(url);
                  return true;
              })),
              LinkRoad::portal);
    EXPECT_TRUE(desktop.isEmpty());
    const QStringList handed = linesOf(opened);
    ASSERT_EQ(handed.size(), 1);
    expectOneTimeAddress(QUrl(handed.first()));
    const test::PageVisit owner = test::visitPage(QUrl(handed.first()));
    EXPECT_EQ(owner.status, 303);
    EXPECT_EQ(owner.location, signInPage);
    QDBusConnection::disconnectFromBus(u"link-opener-test"_s);
}

TEST(PrivateLinks, AOneTimeAddressNobodyFetchesStopsAnswering)
{
    ManualBootTimers timers;
    QList<QUrl> handed;
    EXPECT_EQ(openedBy(platform::openLinkPrivately(signInPage, QDBusConnection(u"no-bus"_s),
                                                   [&](const QUrl& url) {
                                                       handed.append(url);
                                                       return true;
                                                   })),
              LinkRoad::desktopOpener);
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(timers.fire(platform::oneTimeLinkLifetime), 1);
    EXPECT_EQ(test::visitPage(handed.first()).status, 0);
}

// A minimal desktop or a remote session: no portal, and an opener that finds no browser. The
// one-time address still answers the owner, who may open it by hand.
TEST(PrivateLinks, WhenNothingOpensTheLinkItsOneTimeAddressStillLeadsTheOwnerThere)
{
    QList<QUrl> tried;
    const platform::LinkOpening opening = openingOf(
        platform::openLinkPrivately(signInPage, QDBusConnection(u"no-bus"_s), [&](const QUrl& url) {
            tried.append(url);
            return false;
        }));
    EXPECT_EQ(opening.road, LinkRoad::notOpened);
    EXPECT_FALSE(opening.opened());
    ASSERT_EQ(tried.size(), 1);
    EXPECT_EQ(opening.address, tried.first());
    expectOneTimeAddress(opening.address);
    const test::PageVisit owner = test::visitPage(opening.address);
    EXPECT_EQ(owner.status, 303);
    EXPECT_EQ(owner.location, signInPage);
}

// The installed opener tells whether a link opened; one that tells nothing counts as opening it.
TEST(PrivateLinks, TheInstalledOpenerTellsWhatBecameOfALink)
{
    const QUrl page(u"https://signin.example/page"_s);
    EXPECT_FALSE(openingOf(platform::tryOpenLink(page)).opened()) << "no opener at all";

    QList<QUrl> recorded;
    platform::setLinkOpener([&](const QUrl& url) { recorded.append(url); });
    EXPECT_TRUE(openingOf(platform::tryOpenLink(page)).opened());
    EXPECT_EQ(recorded, QList<QUrl>{page});

    platform::setReportingLinkOpener(platform::privateLinkOpener(QDBusConnection(u"no-bus"_s), [](const QUrl&) { return false; }));
    const platform::LinkOpening refused = openingOf(platform::tryOpenLink(page));
    EXPECT_FALSE(refused.opened());
    EXPECT_EQ(test::visitPage(refused.address).location, page);
    platform::setLinkOpener({});
    EXPECT_FALSE(platform::canOpenLinks());
}

} // namespace lnh::link_opener_test
