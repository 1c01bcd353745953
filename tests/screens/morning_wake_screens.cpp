#include "automations/MorningWake.h"
#include "automations/views/MorningWakeView.h"
#include "automations/views/WakeHelperSandbox.h"
#include "model/OfficeState.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Read = std::expected<WakeSnapshot, WakeFailure>;
using Reply = std::expected<WakeHelperReply, WakeFailure>;

using test::Helper;

// The morning wake card as the General settings hold it: 780 points wide, inset 30 on the page's
// panel colour, over a schedule and a wake helper that the screen sets up itself, so that nothing
// of the computer the gallery runs on shows.
class MorningWakeScreens : public ::testing::Test, protected test::WakeHelperSandbox {
protected:
    MorningWakeScreens() : test::WakeHelperSandbox(u"/usr/share/lanternhall/systemd"_s)
    {
        store = std::make_unique<OfficeStore>(officeFile());
        store->setControllerFactory<MorningWakeController>([this](OfficeStore&, const QString& root) {
            MorningWakeServices services;
            services.read = [this]() -> QCoro::Task<Read> {
                Read next = reads.empty() ? Read(std::unexpected(WakeFailure(WakeFailure::Kind::unreadable))) : reads.front();
                if (!reads.empty())
                    reads.pop_front();
                co_return next;
            };
            services.change = [](WakeChangeRequest) -> QCoro::Task<std::expected<void, WakeFailure>> { co_return {}; };
            services.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(6, 0), QTimeZone::utc()); };
            services.zone = QTimeZone::utc();
            return std::make_unique<MorningWakeController>(QDir(root).filePath(MorningWakeController::fileName), services);
        });

        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, OfficeColors::panel());
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        page.setPalette(palette);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
        // The page takes the height the screen gives it, not the tallest the card could need.
        column->setSizeConstraint(QLayout::SetNoConstraint);
    }

    // The card on the page once it has read the schedule and checked the helper.
    MorningWakeSettings* card(Helper state)
    {
        setUpHelper(state);
        client = makeClient();
        auto* shown = new MorningWakeSettings(*store, &page, client.get());
        shown->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(6, 0)); });
        column->addWidget(shown);
        column->addStretch(1);
        page.resize(840, 400);
        page.show();
        EXPECT_TRUE(test::waitUntil([&] { return !shown->controller().busy() && !client->busy(); }));
        return shown;
    }

    void click(MorningWakeSettings* shown, const QString& name)
    {
        auto* button = shown->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        EXPECT_TRUE(test::waitUntil([&] { return !shown->controller().busy() && !client->busy(); }));
    }

    void shoot(const QString& name)
    {
        // The page ends 30 below the card as laid out on a tall page.
        page.resize(840, 1600);
        screens::settle();
        page.resize(840, column->itemAt(0)->widget()->geometry().bottom() + 31);
        screens::save(page, name);
    }

    std::unique_ptr<WakeHelperClient> client;
    std::unique_ptr<OfficeStore> store;
    std::deque<Read> reads;
    QWidget page;
    QVBoxLayout* column = nullptr;
};

// An installation without the helper: nothing can be scheduled, the owner is offered enabling.
TEST_F(MorningWakeScreens, HelperNotFound)
{
    reads = {WakeSnapshot()};
    card(Helper::notFound);
    shoot(u"morning-wake-helper-not-found"_s);
}

// The helper installed but not set up: enabling tells the owner the one step to run as root.
TEST_F(MorningWakeScreens, HelperNotSetUpAfterEnabling)
{
    reads = {WakeSnapshot()};
    MorningWakeSettings* shown = card(Helper::notRegistered);
    click(shown, u"helperAction"_s);
    shoot(u"morning-wake-helper-enable-commands"_s);
}

// The helper's socket listens, but the helper did not answer.
TEST_F(MorningWakeScreens, HelperNotVerified)
{
    own(WakePlan {7, 0, WakeDays::everyDay});
    reads = {WakeSnapshot()};
    card(Helper::notVerified);
    shoot(u"morning-wake-helper-needs-attention"_s);
}

// The helper set up is of another build.
TEST_F(MorningWakeScreens, HelperNeedsUpdate)
{
    reads = {WakeSnapshot()};
    card(Helper::needsUpdate);
    shoot(u"morning-wake-helper-update"_s);
}

// A wake scheduled from the card: confirmed by the system, with the switches above on.
TEST_F(MorningWakeScreens, ConfirmedPlan)
{
    store->editState([](OfficeState& state) {
        OfficePreferences preferences;
        preferences.keepAwake = true;
        state.preferences = preferences;
    });
    const WakePlan plan {7, 15, WakeDays::weekdays};
    reads = {WakeSnapshot(), WakeSnapshot(), WakeSnapshot({plan.systemLine()})};
    MorningWakeSettings* shown = card(Helper::ready);
    for (const auto& [name, title] : {std::pair {u"wakeDays"_s, u"Weekdays"_s}, std::pair {u"wakeHour"_s, u"07"_s},
                                      std::pair {u"wakeMinute"_s, u"15"_s}}) {
        auto* select = shown->findChild<OfficeSelect*>(name);
        ASSERT_NE(select, nullptr);
        Q_EMIT select->activated(select->findText(title));
    }
    click(shown, u"scheduleWake"_s);
    shoot(u"morning-wake-confirmed"_s);
}

// Someone else's repeating wake blocks scheduling and turning off.
TEST_F(MorningWakeScreens, Conflict)
{
    own(WakePlan {7, 0, WakeDays::everyDay});
    reads = {WakeSnapshot({u"wake on calendar Mon..Fri *-*-* 05:30:00"_s, u"wake on calendar Sat *-*-* 09:00:00"_s})};
    card(Helper::ready);
    shoot(u"morning-wake-conflict"_s);
}

} // namespace
} // namespace lnh
