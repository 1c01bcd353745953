#include "viewblocks/floor/OfficeScenePointerTracker.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lnh {
namespace {

using test::settle;

using Point = std::optional<QPointF>;

class OfficeScenePointerTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        view = new QWidget(window.get());
        view->setGeometry(50, 40, 200, 100);
        tracker = new OfficeScenePointerTracker(
            view, [this](Point point) { reports.push_back(point); },
            [this] {
                ++cursorReads;
                return cursor;
            });
        activate(window.get());
        settle();
        reports.clear();
    }

    void activate(QWidget* widget)
    {
        widget->show();
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    // Runs what was queued, such as requested samples.

    void place(QPoint local) { cursor = view->mapToGlobal(local); }

    void tick() { ASSERT_TRUE(QMetaObject::invokeMethod(tracker->samplingTimer(), "timeout")); }

    std::unique_ptr<QWidget> window;
    QWidget* view = nullptr;
    OfficeScenePointerTracker* tracker = nullptr;
    QPoint cursor{-1000, -1000};
    int cursorReads = 0;
    std::vector<Point> reports;
};

TEST_F(OfficeScenePointerTrackerTest, APointerRestingStillIsReportedOnceThoughTheTimerKeepsSampling)
{
    EXPECT_TRUE(tracker->samplingTimer()->isActive());
    EXPECT_EQ(tracker->samplingTimer()->interval(), 100);
    EXPECT_TRUE(view->hasMouseTracking());

    place({10, 20});
    tick();
    const int readsAfterFirst = cursorReads;
    tick();
    tick();
    EXPECT_EQ(reports, (std::vector<Point>{QPointF(10, 20)}));
    EXPECT_EQ(cursorReads, readsAfterFirst + 2);

    place({11, 20});
    tick();
    place({-5, 20});
    tick();
    tick();
    EXPECT_EQ(reports, (std::vector<Point>{QPointF(10, 20), QPointF(11, 20), std::nullopt}));
}

TEST_F(OfficeScenePointerTrackerTest, TheRightAndBottomEdgesOfTheViewAreOutside)
{
    const struct {
        QPoint local;
        Point expected;
    } cases[] = {
        {{0, 0}, QPointF(0, 0)},
        {{199, 99}, QPointF(199, 99)},
        {{200, 50}, std::nullopt},
        {{50, 100}, std::nullopt},
        {{-1, 50}, std::nullopt},
        {{50, -1}, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.local.x() << ", " << row.local.y());
        place(row.local);
        tracker->samplePointer();
        EXPECT_EQ(tracker->deliveredPoint(), std::optional<Point>(row.expected));
    }
}

TEST_F(OfficeScenePointerTrackerTest, MouseEventsSampleAtOnceAndRequestsCollapseIntoOneSample)
{
    place({30, 40});
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), view->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(reports, (std::vector<Point>{QPointF(30, 40)}));

    place({-10, 40});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    EXPECT_EQ(reports, (std::vector<Point>{QPointF(30, 40), std::nullopt}));

    const int reads = cursorReads;
    place({5, 5});
    tracker->requestSample();
    tracker->requestSample();
    tracker->requestSample();
    EXPECT_EQ(cursorReads, reads);
    settle();
    EXPECT_EQ(cursorReads, reads + 1);
    EXPECT_EQ(reports.back(), Point(QPointF(5, 5)));
}

TEST_F(OfficeScenePointerTrackerTest, HidingOrLeavingTheWindowStopsTheTimerAndReportsAbsence)
{
    place({10, 10});
    tick();

    view->hide();
    EXPECT_FALSE(tracker->samplingTimer()->isActive());
    settle();
    EXPECT_EQ(reports, (std::vector<Point>{QPointF(10, 10), std::nullopt}));

    view->show();
    EXPECT_TRUE(tracker->samplingTimer()->isActive());
    settle();
    EXPECT_EQ(reports.back(), Point(QPointF(10, 10)));

    // Taken out of its window, the view is hidden and stays stopped; put back, it starts again.
    view->setParent(nullptr);
    EXPECT_FALSE(tracker->samplingTimer()->isActive());
    settle();
    EXPECT_EQ(reports.back(), Point());
    view->setParent(window.get());
    view->show();
    EXPECT_TRUE(tracker->samplingTimer()->isActive());
    tick();
    EXPECT_EQ(reports.back(), Point(QPointF(10, 10)));

    window->hide();
    EXPECT_FALSE(tracker->samplingTimer()->isActive());
    settle();
    EXPECT_EQ(reports.back(), Point());
    window->show();
    EXPECT_TRUE(tracker->samplingTimer()->isActive());
}

TEST_F(OfficeScenePointerTrackerTest, AnotherActiveWindowAMinimisedWindowOrAModalElsewhereHideThePointer)
{
    place({10, 10});
    tick();
    ASSERT_EQ(reports.size(), 1u);

    {
        QWidget other;
        activate(&other);
        tick();
        EXPECT_EQ(reports.back(), Point());
    }
    activate(window.get());
    tick();
    EXPECT_EQ(reports.back(), Point(QPointF(10, 10)));

    {
        QDialog modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &modal);
        tick();
        EXPECT_EQ(reports.back(), Point());
    }
    activate(window.get());
    tick();
    EXPECT_EQ(reports.back(), Point(QPointF(10, 10)));

    window->showMinimized();
    tick();
    EXPECT_EQ(reports.back(), Point());
    window->showNormal();
    activate(window.get());
    tick();
    EXPECT_EQ(reports.back(), Point(QPointF(10, 10)));
    EXPECT_EQ(reports.size(), 7u);
}

TEST_F(OfficeScenePointerTrackerTest, AViewInsideTheModalWindowItselfKeepsItsPointer)
{
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.resize(300, 200);
    auto* inner = new QWidget(&modal);
    inner->setGeometry(0, 0, 300, 200);
    std::vector<Point> innerReports;
    auto* innerTracker = new OfficeScenePointerTracker(
        inner, [&](Point point) { innerReports.push_back(point); }, [&] { return inner->mapToGlobal(QPoint(7, 8)); });
    activate(&modal);
    innerTracker->samplePointer();
    EXPECT_EQ(innerReports.back(), Point(QPointF(7, 8)));
}

} // namespace
} // namespace lnh
