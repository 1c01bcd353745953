#include "app/views/OfficeMenuBar.h"

#include "app/NotificationCenter.h"
#include "app/views/AppDelegate.h"
#include "capture/QuickCapture.h"
#include "engines/EngineRun.h"
#include "platform/BootTimer.h"
#include "runtime/LiveRuns.h"
#include "runtime/RuntimeStatus.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

class OfficeMenuBarTest : public ::testing::Test {
protected:
    OfficeMenuBarTest() : store(dir.path() + QStringLiteral("/office.json")), menuBar(store) {}

    QStringList entries() const
    {
        QStringList texts;
        for (const QAction* action : menuBar.menu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return texts;
    }

    QAction* entry(const QString& text) const
    {
        for (QAction* action : menuBar.menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    void setCompanyName(std::optional<QString> name)
    {
        store.editState([&](OfficeState& state) {
            OfficePreferences preferences = state.preferences.value_or(OfficePreferences{});
            preferences.companyName = name;
            state.preferences = preferences;
        });
    }

    QTemporaryDir dir;
    OfficeStore store;
    OfficeMenuBar menuBar;
};

TEST_F(OfficeMenuBarTest, EntriesInOrder)
{
    EXPECT_EQ(entries(), (QStringList{
                             QStringLiteral("Your company"),
                             QStringLiteral("Ready for your next assignment"),
                             QStringLiteral("—"),
                             QStringLiteral("Open office"),
                             QStringLiteral("Send to your team…"),
                             QStringLiteral("Settings …"),
                             QStringLiteral("—"),
                             QStringLiteral("Runtime starts with the installed app."),
                             QStringLiteral("Close interface, keep working"),
                             QStringLiteral("Reopening reconnects to this office runtime."),
                             QStringLiteral("Stop office and quit …"),
                         }));
    EXPECT_EQ(entry(QStringLiteral("Open office"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(entry(QStringLiteral("Close interface, keep working"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (const char* button : {"Open office", "Send to your team…", "Settings …", "Close interface, keep working",
                               "Stop office and quit …"})
        EXPECT_TRUE(entry(QString::fromUtf8(button))->isEnabled()) << button;
}

TEST_F(OfficeMenuBarTest, TextsFollowTheStore)
{
    setCompanyName(QStringLiteral("Lumen Works"));
    EXPECT_EQ(entries().first(), QStringLiteral("Lumen Works"));
    setCompanyName(QString());
    EXPECT_EQ(entries().first(), QStringLiteral("Your company"));

    const QUuid job = QUuid::createUuid();
    ActiveRun live;
    live.run = EngineRun::create([](const EngineEvent&) {});
    runtime::liveRuns(store).active.insert(job, live);
    runtime::status(store).date.set(Date::now()); // the runtime's tick republishes the store
    EXPECT_EQ(entries().at(1), QStringLiteral("Your team is working"));
    runtime::liveRuns(store).active.remove(job);
    runtime::status(store).date.set(Date::now().addingSeconds(5));
    EXPECT_EQ(entries().at(1), QStringLiteral("Ready for your next assignment"));
}

// The status lines read as written, on the dark menu: an "&" of the company's name is shown rather
// than taken for a shortcut letter, and the disabled lines are not etched.
TEST_F(OfficeMenuBarTest, StatusLinesReadAsWritten)
{
    setCompanyName(QStringLiteral("Harbour & Quill"));
    QAction* company = menuBar.menu()->actions().first();
    EXPECT_TRUE(QKeySequence::mnemonic(company->text()).isEmpty());
    EXPECT_EQ(company->text().replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Harbour & Quill"));
    EXPECT_FALSE(company->isEnabled());
    EXPECT_EQ(menuBar.menu()->style()->styleHint(QStyle::SH_EtchDisabledText, nullptr, menuBar.menu()), 0);
}

TEST_F(OfficeMenuBarTest, SettingsAsksForTheSettingsPageAfterAMoment)
{
    ManualBootTimers timers;
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    entry(QStringLiteral("Settings …"))->trigger();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(timers.fire(std::chrono::milliseconds(OfficeMenuBar::settingsDelayMs)), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !posted.isEmpty(); }));
    EXPECT_EQ(posted.first().first().toString(), QStringLiteral("quillonOpenSettings"));
}

// Quick capture is not built yet: rather than doing nothing, the command brings the office forward
// with one line that says so, and pressed again shows that same line. A lifecycle controller, once
// there is one, opens its capture panel instead.
TEST_F(OfficeMenuBarTest, SendToYourTeamAnswersEvenBeforeQuickCaptureExists)
{
    AppDelegate delegate;
    QWidget window;
    delegate.officeWindow = [&]() -> QWidget* { return &window; };
    delegate.start(store);
    QAction* send = entry(QStringLiteral("Send to your team…"));

    send->trigger();
    EXPECT_TRUE(window.isVisible());
    QList<QDialog*> sheets = window.findChildren<QDialog*>();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_TRUE(sheets.first()->isVisible());
    const QLabel* line = sheets.first()->findChild<QLabel*>(QStringLiteral("laterPlaceholder"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Quick capture is not available yet."));
    send->trigger();
    EXPECT_EQ(window.findChildren<QDialog*>(), sheets);

    struct CaptureRecord : QuickCapture {
        QList<std::optional<QUuid>>* shown;
        void showCapture(std::optional<QUuid> officeID) override { shown->append(officeID); }
    };
    QList<std::optional<QUuid>> shown;
    store.setControllerFactory<QuickCapture>([&](OfficeStore&, const QString&) {
        auto record = std::make_unique<CaptureRecord>();
        record->shown = &shown;
        return record;
    });
    sheets.first()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.findChildren<QDialog*>().isEmpty());
    send->trigger();
    EXPECT_EQ(shown, (QList<std::optional<QUuid>>{std::nullopt}));
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
}

} // namespace
} // namespace lnh
