#include "app/views/OfficeWindowPresentation.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace lnh {

TEST(OfficeWindowPresentation, FollowsTheWindowAndRefusesUnsafeChanges)
{
    OfficeWindowPresentation presentation;
    OfficeFullScreenButton button(presentation);
    EXPECT_FALSE(button.isEnabled()); // detached
    presentation.toggleFullScreen();   // nothing to toggle

    QWidget window;
    window.show();
    presentation.attach(&window);
    EXPECT_TRUE(presentation.isAttached());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Enter Full Screen (Meta+Ctrl+F)"));

    presentation.toggleFullScreen();
    ASSERT_TRUE(test::waitUntil([&] { return !presentation.isTransitioning(); }));
    EXPECT_TRUE(window.isFullScreen());
    EXPECT_TRUE(presentation.isFullScreen());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Exit Full Screen"));

    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(test::waitUntil([&] { return presentation.hasSheet(); }));
    EXPECT_FALSE(button.isEnabled());
    presentation.toggleFullScreen();
    EXPECT_TRUE(window.isFullScreen()); // refused while a sheet is open
    sheet.hide();
    ASSERT_TRUE(test::waitUntil([&] { return !presentation.hasSheet(); }));

    presentation.attach(nullptr);
    EXPECT_FALSE(button.isEnabled());
}

TEST(OfficeWindowPresentation, AttachingTheSameWindowAgainChangesNothing)
{
    QWidget window;
    window.show();
    OfficeWindowPresentation presentation;
    presentation.attach(&window);
    presentation.windowWillChangeFullScreen();
    EXPECT_TRUE(presentation.isTransitioning());
    presentation.attach(&window);
    EXPECT_TRUE(presentation.isTransitioning());
}

TEST(OfficeWindowPresentation, AChangeThatNeverCompletesIsGivenUpAfterTheRecoveryWait)
{
    ManualBootTimers timers;
    QWidget window;
    window.show();
    OfficeWindowPresentation presentation;
    presentation.attach(&window);
    presentation.windowWillChangeFullScreen();
    EXPECT_FALSE(presentation.canToggleFullScreen());
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(OfficeWindowPresentation::transitionRecoveryMs - 1)), 0);
    EXPECT_FALSE(presentation.canToggleFullScreen());
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(OfficeWindowPresentation::transitionRecoveryMs)), 1);
    EXPECT_TRUE(presentation.canToggleFullScreen());
    EXPECT_FALSE(presentation.isFullScreen());
}

} // namespace lnh
