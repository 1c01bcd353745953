// The capture hot key on an X11 session without the desktop portal: the capture controller, as the
// application makes it, grabs the combination on an X server of the test's own (Xvfb), with a
// session bus on which no portal answers. xdotool presses the keys; a second connection of the
// test to the server plays another application that holds or takes the combination.

#include "capture/CaptureController.h"
#include "capture/X11CaptureShortcut.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/Tasks.h"
#include "support/X11Child.h"

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace lnh {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Status = CaptureShortcutProbe::Status;
using Grab = X11KeyGrabs::Grab;

const QString space = u"ctrl+alt+shift+space"_s;

// A capture panel that counts how often it was brought to the front: once for every press.
class CountedPanel final : public CapturePanelWindow {
public:
    explicit CountedPanel(int& presented) : presented_(presented) {}
    bool isVisible() const override { return visible_; }
    void present() override
    {
        ++presented_;
        visible_ = true;
    }
    void close() override { visible_ = false; }
    void orderOut() override { visible_ = false; }

private:
    int& presented_;
    bool visible_ = false;
};

class X11HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test::inX11Child())
            return;
        if (test::PrivateBus::daemonProgram().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        const QString problem = bus_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        QProcessEnvironment additions;
        additions.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus_.address());
        if (const std::optional<QString> reason = test::runInX11Child(additions))
            GTEST_SKIP() << reason->toStdString();
    }
    void TearDown() override
    {
        controller.stop();
        if (other_)
            xcb_disconnect(other_);
    }

    bool registered()
    {
        return test::waitUntil([&] { return controller.shortcutStatus() == CaptureShortcutStatus::registered; },
                               test::kGenerousWaitMs);
    }
    void key(const QString& keys)
    {
        EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(u"xdotool"_s), {u"key"_s, keys}), 0) << keys.toStdString();
    }
    // Presses `keys` and waits until the controller has opened or raised the panel for it.
    bool opens(const QString& keys)
    {
        const int before = presented;
        key(keys);
        return test::waitUntil([&] { return presented > before; }, test::kGenerousWaitMs);
    }

    // The other application's connection to the server, and what grabbing a combination takes there.
    xcb_connection_t* other()
    {
        if (!other_)
            other_ = xcb_connect(nullptr, nullptr);
        return other_;
    }
    X11KeyGrabs grabsOf(CaptureShortcutPreset preset) { return capture::x11KeyGrabs(other(), preset); }
    // Whether the other application may grab `grab`, which it then holds.
    bool otherGrabs(const Grab& grab)
    {
        xcb_generic_error_t* error = xcb_request_check(
            other(), xcb_grab_key_checked(other(), 0, grab.root, grab.modifiers, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void otherReleases(const Grab& grab)
    {
        std::free(xcb_request_check(other(), xcb_ungrab_key_checked(other(), grab.keycode, grab.root, grab.modifiers)));
    }
    // Whether the other application may grab the whole combination; it lets it go again at once.
    bool otherMayGrab(CaptureShortcutPreset preset)
    {
        bool all = true;
        for (const Grab& grab : grabsOf(preset).grabs) {
            if (otherGrabs(grab))
                otherReleases(grab);
            else
                all = false;
        }
        return all;
    }

    int presented = 0;
    CaptureController controller{CaptureSetup{[this](const CapturePanelRequest&) {
                                                   return std::make_unique<CountedPanel>(presented);
                                               },
                                               {}}};

private:
    test::PrivateBus bus_;
    xcb_connection_t* other_ = nullptr;
};

// Without a portal the combination is grabbed, and a press opens quick capture whichever lock keys
// are on and while one of the application's own windows has the keyboard; another combination and
// the controller's stop let the earlier one go.
TEST_F(X11HotKeyTest, TheGrabbedCombinationOpensCaptureInEveryLockState)
{
    if (!test::inX11Child())
        return;
    controller.start();
    ASSERT_TRUE(registered());
    EXPECT_FALSE(otherMayGrab(CaptureShortcutPreset::controlOptionShiftSpace));
    EXPECT_TRUE(opens(space));

    for (const QStringList& locks : {QStringList{u"Caps_Lock"_s}, QStringList{u"Num_Lock"_s},
                                     QStringList{u"Caps_Lock"_s, u"Num_Lock"_s}}) {
        SCOPED_TRACE(locks.join(u'+').toStdString());
        for (const QString& lock : locks)
            key(lock);
        EXPECT_TRUE(opens(space));
        for (const QString& lock : locks)
            key(lock);
    }

    QWidget window;
    window.setWindowTitle(u"Office"_s);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); },
                                test::kGenerousWaitMs));
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(u"xdotool"_s),
                                {u"windowfocus"_s, u"--sync"_s, QString::number(window.winId())}),
              0);
    ASSERT_TRUE(test::waitUntil([&] { return window.isActiveWindow(); }, test::kGenerousWaitMs));
    EXPECT_TRUE(opens(space));
    window.close();

    controller.setShortcutChoice({true, CaptureShortcutPreset::controlOptionShiftJ});
    EXPECT_TRUE(otherMayGrab(CaptureShortcutPreset::controlOptionShiftSpace));
    ASSERT_TRUE(test::waitUntil([&] { return !otherMayGrab(CaptureShortcutPreset::controlOptionShiftJ); },
                                test::kGenerousWaitMs));
    EXPECT_EQ(controller.shortcutStatus(), CaptureShortcutStatus::registered);
    EXPECT_TRUE(opens(u"ctrl+alt+shift+j"_s));
    controller.stop();
    EXPECT_TRUE(otherMayGrab(CaptureShortcutPreset::controlOptionShiftJ));
    EXPECT_TRUE(otherMayGrab(CaptureShortcutPreset::controlOptionShiftSpace));
}

// Another application that holds the combination in only one lock state makes the hot key
// unavailable, with none of it left grabbed; once it lets go, the next change of the preference
// registers the hot key.
TEST_F(X11HotKeyTest, ACombinationHeldElsewhereIsUnavailableUntilItIsFree)
{
    if (!test::inX11Child())
        return;
    const X11KeyGrabs combination = grabsOf(CaptureShortcutPreset::controlOptionShiftSpace);
    ASSERT_GT(combination.grabs.size(), 1u);
    const auto held = std::find_if(combination.grabs.begin(), combination.grabs.end(), [&](const Grab& grab) {
        return grab.modifiers == (combination.modifiers | XCB_MOD_MASK_LOCK);
    });
    ASSERT_NE(held, combination.grabs.end());
    const Grab withCapsLock = *held;
    ASSERT_TRUE(otherGrabs(withCapsLock));

    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.shortcutStatus() == CaptureShortcutStatus::unavailable; },
                                test::kGenerousWaitMs));
    for (const Grab& grab : combination.grabs) {
        if (!(grab == withCapsLock)) {
            EXPECT_TRUE(otherGrabs(grab)) << "the modifiers " << grab.modifiers << " stayed grabbed";
        }
    }
    for (const Grab& grab : combination.grabs)
        otherReleases(grab);

    controller.setShortcutChoice({false, std::nullopt});
    controller.setShortcutChoice({true, std::nullopt});
    ASSERT_TRUE(registered());
    EXPECT_TRUE(opens(space));
}

// The capture settings' keyboard test hears the grabbed combination: a press within the 60 seconds
// passes, and one after the window has closed counts as late.
TEST_F(X11HotKeyTest, TheKeyboardTestHearsTheGrabbedCombination)
{
    if (!test::inX11Child())
        return;
    test::ManualClock clock;
    ManualBootTimers timers;
    controller.start();
    ASSERT_TRUE(registered());

    controller.beginShortcutTest();
    ASSERT_EQ(controller.shortcutProbe().status, Status::waiting);
    clock.advance(59s);
    ASSERT_TRUE(opens(space));
    EXPECT_EQ(controller.shortcutProbe().status, Status::passed);
    EXPECT_EQ(controller.lastShortcutReceivedAt(), std::optional<Date>(clock.date()));

    controller.beginShortcutTest();
    clock.advance(60s);
    EXPECT_EQ(timers.fire(60'000ms), 1);
    EXPECT_EQ(controller.shortcutProbe().status, Status::timedOut);
    ASSERT_TRUE(opens(space));
    EXPECT_EQ(controller.shortcutProbe().status, Status::receivedLater);
}

} // namespace
} // namespace lnh
