#include "app/views/CaptureWiring.h"
#include "capture/PortalCaptureShortcut.h"
#include "capture/VoiceCapture.h"
#include "lifecycle/AppLifecycle.h"
#include "platform/BootTimer.h"
#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/ManualClock.h"

#include <QList>

#include <gtest/gtest.h>

#include <chrono>

namespace lnh {
namespace {

using namespace std::chrono_literals;
using Status = CaptureShortcutProbe::Status;

// The desktop's side of the hot key as the test plays it: which combinations were bound, which
// registrations are live, and their presses.
struct Desktop {
    bool accepts = true;
    QList<CaptureShortcutPreset> bound;
    int stops = 0;
    QList<std::function<void()>> presses; // of every registration ever made
};

class DesktopShortcut final : public CaptureShortcutRegistration {
public:
    DesktopShortcut(Desktop& desktop, std::function<void()> press) : desktop_(desktop) { desktop.presses.append(std::move(press)); }
    QCoro::Task<bool> start(CaptureShortcutPreset preset) override
    {
        if (desktop_.accepts)
            desktop_.bound.append(preset);
        co_return desktop_.accepts;
    }
    void stop() override { ++desktop_.stops; }

private:
    Desktop& desktop_;
};

// A panel that records how it was opened.
struct Panels {
    QList<std::optional<QUuid>> opened;
    int presented = 0;
    int closed = 0;
    bool visible = false;
};

class RecordedPanel final : public CapturePanelWindow {
public:
    explicit RecordedPanel(Panels& panels) : panels_(panels) {}
    bool isVisible() const override { return panels_.visible; }
    void present() override
    {
        ++panels_.presented;
        panels_.visible = true;
    }
    void close() override
    {
        ++panels_.closed;
        panels_.visible = false;
    }
    void orderOut() override { panels_.visible = false; }

private:
    Panels& panels_;
};

class CaptureWiringTest : public test::StoreTest {
protected:
    CaptureWiringTest()
    {
        test::setUpCompany(*store);
        LifecycleSetup setup;
        setup.autostartFolder = dir.path() + QStringLiteral("/autostart");
        lifecycle::install(*store, setup);
        capture::install(*store, {[this](const CapturePanelRequest& request) {
                                      panels.opened.append(request.officeID);
                                      return std::make_unique<RecordedPanel>(panels);
                                  },
                                  [this](std::function<void()> press) {
                                      return std::make_unique<DesktopShortcut>(desktop, std::move(press));
                                  }});
        lifecycle = lifecycle::controller(*store);
        capture = capture::controller(*store);
    }
    ~CaptureWiringTest() override
    {
        capture->stop();
        lifecycle->stop();
    }

    void press(qsizetype registration) { desktop.presses.at(registration)(); }

    test::ManualClock clock;
    ManualBootTimers timers;
    Desktop desktop;
    Panels panels;
    AppLifecycle* lifecycle = nullptr;
    CaptureController* capture = nullptr;
};

TEST_F(CaptureWiringTest, TheHotKeyFollowsThePreferences)
{
    lifecycle->start();
    capture->start();
    ASSERT_TRUE(test::waitUntil([&] { return capture->shortcutStatus() == CaptureShortcutStatus::registered; }));
    EXPECT_EQ(desktop.bound, QList{CaptureShortcutPreset::controlOptionShiftSpace});
    capture->configureShortcut();
    EXPECT_EQ(desktop.presses.size(), 1); // a registration in place is left alone

    press(0);
    ASSERT_TRUE(capture->lastShortcutReceivedAt().has_value());
    lifecycle->updatePreferences([](LifecyclePreferences& preferences) {
        preferences.captureShortcutPreset = CaptureShortcutPreset::controlOptionShiftK;
    });
    ASSERT_TRUE(test::waitUntil([&] { return desktop.bound.size() == 2; }));
    EXPECT_EQ(desktop.bound.last(), CaptureShortcutPreset::controlOptionShiftK);
    EXPECT_EQ(capture->lastShortcutReceivedAt(), std::nullopt);
    EXPECT_GE(desktop.stops, 1);
    // The old registration's presses no longer open anything.
    const qsizetype openedBefore = panels.opened.size();
    press(0);
    EXPECT_EQ(panels.opened.size(), openedBefore);

    lifecycle->updatePreferences([](LifecyclePreferences& preferences) { preferences.captureShortcut = false; });
    EXPECT_EQ(capture->shortcutStatus(), CaptureShortcutStatus::disabled);
    press(1);
    EXPECT_EQ(panels.opened.size(), openedBefore);

    desktop.accepts = false;
    lifecycle->updatePreferences([](LifecyclePreferences& preferences) { preferences.captureShortcut = true; });
    ASSERT_TRUE(test::waitUntil([&] { return capture->shortcutStatus() == CaptureShortcutStatus::unavailable; }));
    capture->stop();
    lifecycle->stop();
    EXPECT_EQ(capture->shortcutStatus(), CaptureShortcutStatus::disabled);
}

TEST_F(CaptureWiringTest, PressesOpenThePanelAndFeedTheKeyboardTest)
{
    lifecycle->start();
    capture->start();
    ASSERT_TRUE(test::waitUntil([&] { return capture->shortcutStatus() == CaptureShortcutStatus::registered; }));

    capture->beginShortcutTest();
    EXPECT_EQ(capture->shortcutProbe().status, Status::waiting);
    clock.advance(59s);
    press(0);
    EXPECT_EQ(capture->shortcutProbe().status, Status::passed);
    EXPECT_EQ(panels.opened, QList<std::optional<QUuid>>{std::nullopt});
    timers.fire(); // the test's timer was stopped by the press
    EXPECT_EQ(capture->shortcutProbe().status, Status::passed);

    // Pressing again while the panel shows brings it forward without a new one.
    press(0);
    EXPECT_EQ(panels.opened.size(), 1);
    EXPECT_EQ(panels.presented, 2);

    capture->beginShortcutTest();
    clock.advance(60s);
    timers.fire(60'000ms);
    EXPECT_EQ(capture->shortcutProbe().status, Status::timedOut);
    press(0);
    EXPECT_EQ(capture->shortcutProbe().status, Status::receivedLater);

    capture->cancelShortcutTest();
    EXPECT_EQ(capture->shortcutProbe(), CaptureShortcutProbe{});

    // The composer's office is passed on; closing drops the panel and its dictation.
    capture->closeCapture();
    EXPECT_EQ(capture->panel(), nullptr);
    EXPECT_EQ(capture->recording(), nullptr);
    capture->showCapture(office);
    EXPECT_EQ(panels.opened.last(), std::optional<QUuid>(office));
    capture->stop();
    lifecycle->stop();
    EXPECT_EQ(capture->panel(), nullptr);
}

} // namespace
} // namespace lnh
