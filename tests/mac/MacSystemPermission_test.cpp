// The system permission statuses: the fixed ones, the display that capture and input need, and the
// accessibility bus that reading app windows needs, asked of the real bus launcher on a private
// session bus.

#include "mac/MacSystemPermission.h"
#include "mac/AccessibilityLauncher.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using namespace Qt::StringLiterals;

TEST(MacSystemPermission, CasesKeepTheirStoredNamesAndFilesAlwaysReadTheSame)
{
    QStringList raw;
    for (MacSystemPermission permission : allCases<MacSystemPermission>())
        raw.append(QString(rawValue(permission)));
    EXPECT_EQ(raw, (QStringList{u"accessibility"_s, u"screenRecording"_s, u"automation"_s, u"fullDiskAccess"_s}));
    EXPECT_EQ(macSystemPermission::status(MacSystemPermission::fullDiskAccess), u"Everything your account can open"_s);
}

// Screen capture, input and the helper's use as the environment names the display; no bus answers.
TEST(MacSystemPermission, CaptureAndInputFollowTheSessionsDisplay)
{
    const struct {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        std::optional<QString> problem;
    } cases[] = {
        {"no display", {},
         u"Lanternhall was not started on an X11 display. Start it from an X11 desktop session to use app control."_s},
        {"a Wayland session without a portal", {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}, {u"DISPLAY"_s, u":0"_s}},
         u"This session runs on Wayland, where one app cannot read or operate another app's windows. Sign in to an "
         "X11 session to use app control."_s},
        {"a display that does not answer", {{u"DISPLAY"_s, u"127.0.0.1:5999"_s}},
         u"The X11 display that Lanternhall was started on does not answer. Start Lanternhall again from your "
         "desktop session."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        macSystemPermission::Desktop desktop;
        for (const auto& [name, value] : c.variables)
            desktop.environment.insert(name, value);
        const QString capture = macSystemPermission::status(MacSystemPermission::screenRecording, desktop);
        EXPECT_EQ(capture, u"Not available"_s);
        EXPECT_EQ(macSystemPermission::status(MacSystemPermission::automation, desktop), u"Not available"_s);
        EXPECT_EQ(macSystemPermission::appControlProblem(u"/opt/lanternhall/LNHAppControl"_s, desktop), c.problem);
        EXPECT_FALSE(macSystemPermission::action(MacSystemPermission::screenRecording, capture));
        EXPECT_FALSE(macSystemPermission::advice(MacSystemPermission::screenRecording, capture).isEmpty());
    }
    // Without the helper nothing else matters.
    EXPECT_EQ(macSystemPermission::appControlProblem(std::nullopt, {}),
              u"The app control helper was not found beside Lanternhall. Reinstall Lanternhall to add it; until then "
              "agents cannot observe or operate apps."_s);
}

TEST(MacSystemPermission, CaptureNeedsAReachableX11DisplayOutsideWayland)
{
    QTemporaryDir sockets;
    ASSERT_TRUE(sockets.isValid());
    QLocalServer display;
    ASSERT_TRUE(display.listen(sockets.filePath(u"X7"_s))) << display.errorString().toStdString();

    const struct {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        bool reachable;
    } cases[] = {
        {"a local display", {{u"DISPLAY"_s, u":7"_s}}, true},
        {"a screen of it", {{u"DISPLAY"_s, u":7.0"_s}}, true},
        {"the unix host", {{u"DISPLAY"_s, u"unix:7"_s}, {u"XDG_SESSION_TYPE"_s, u"x11"_s}}, true},
        {"no such display", {{u"DISPLAY"_s, u":8"_s}}, false},
        {"no display", {}, false},
        {"not a display name", {{u"DISPLAY"_s, u"seven"_s}}, false},
        {"inside a Wayland session", {{u"DISPLAY"_s, u":7"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, false},
        {"a Wayland session type", {{u"DISPLAY"_s, u":7"_s}, {u"XDG_SESSION_TYPE"_s, u"wayland"_s}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.variables)
            environment.insert(name, value);
        EXPECT_EQ(macSystemPermission::x11DisplayReachable(environment, sockets.path()), c.reachable);
    }
}

TEST(MacSystemPermission, ANetworkDisplayIsReachedOnItsPort)
{
    QTcpServer display;
    int number = -1;
    for (int candidate = 90; candidate < 140 && number < 0; ++candidate) {
        if (display.listen(QHostAddress::LocalHost, quint16(6000 + candidate)))
            number = candidate;
    }
    if (number < 0)
        GTEST_SKIP() << "no display port between 6090 and 6139 is free";
    QProcessEnvironment environment;
    environment.insert(u"DISPLAY"_s, u"127.0.0.1:%1.0"_s.arg(number));
    EXPECT_TRUE(macSystemPermission::x11DisplayReachable(environment));
    display.close();
    EXPECT_FALSE(macSystemPermission::x11DisplayReachable(environment));
}

class AccessibilityBus : public test::AccessibilityDesktop {
protected:
    QString accessibility() const { return macSystemPermission::status(MacSystemPermission::accessibility, desktop); }
};

TEST_F(AccessibilityBus, OnOnlyWhileTheBusAnswersAndIsEnabled)
{
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(bus.session)) << "no accessibility bus yet";
    EXPECT_EQ(accessibility(), u"Not running"_s);
    EXPECT_FALSE(macSystemPermission::action(MacSystemPermission::accessibility, accessibility()));
    EXPECT_FALSE(macSystemPermission::advice(MacSystemPermission::accessibility, accessibility()).isEmpty());
    EXPECT_FALSE(macSystemPermission::openSettings(MacSystemPermission::accessibility, desktop));

    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(false));
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(bus.session));
    EXPECT_EQ(accessibility(), u"Off"_s);
    ASSERT_TRUE(bus.setEnabled(true));
    EXPECT_TRUE(macSystemPermission::accessibilityEnabled(bus.session));
    EXPECT_EQ(accessibility(), u"On"_s);
    EXPECT_FALSE(macSystemPermission::accessibilityEnabled(QDBusConnection(QString()))) << "no session bus";
}

TEST_F(AccessibilityBus, TurnOnSwitchesTheDesktopsBusAndOnlyThatRowHasAButton)
{
    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(false));
    EXPECT_EQ(macSystemPermission::action(MacSystemPermission::accessibility, accessibility()), u"Turn on"_s);
    for (MacSystemPermission other : {MacSystemPermission::screenRecording, MacSystemPermission::automation,
                                      MacSystemPermission::fullDiskAccess}) {
        EXPECT_FALSE(macSystemPermission::openSettings(other, desktop)) << rawValue(other).toString().toStdString();
        EXPECT_EQ(bus.enabled(), false);
    }
    EXPECT_TRUE(macSystemPermission::openSettings(MacSystemPermission::accessibility, desktop));
    EXPECT_EQ(bus.enabled(), true);
    EXPECT_EQ(accessibility(), u"On"_s);
    EXPECT_FALSE(macSystemPermission::action(MacSystemPermission::accessibility, accessibility()));
}

// A desktop whose display answers: only the accessibility bus stands between the helper and work.
TEST_F(AccessibilityBus, TheHelperIsUsableOnceTheBusIsOn)
{
    if (!answeringDisplay(140))
        GTEST_SKIP() << "no display port between 6140 and 6189 is free";
    const QString helper = u"/opt/lanternhall/LNHAppControl"_s;
    EXPECT_EQ(macSystemPermission::status(MacSystemPermission::screenRecording, desktop), u"Through X11"_s);
    EXPECT_TRUE(macSystemPermission::awaitsHelper(MacSystemPermission::automation,
                                                  macSystemPermission::status(MacSystemPermission::automation, desktop)));
    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(false));
    EXPECT_EQ(macSystemPermission::appControlProblem(helper, desktop),
              u"The desktop's accessibility bus is off, so the helper cannot read app windows. Turn it on below."_s);
    ASSERT_TRUE(bus.setEnabled(true));
    EXPECT_EQ(macSystemPermission::appControlProblem(helper, desktop), std::nullopt);
}

} // namespace
} // namespace lnh
