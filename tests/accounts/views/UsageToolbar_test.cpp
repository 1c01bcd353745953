#include "accounts/views/UsageToolbar.h"

#include "accounts/AccountStatus.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"
#include "support/ManualClock.h"
#include "viewblocks/kit/OfficeColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Badge = AccountStatus::LoginBadge;

TEST(UsageToolbarAge, WholeSecondsThenMinutesWithoutHours)
{
    const Date tick = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30), Qt::UTC));
    const struct {
        double seconds;
        QString age;
    } cases[] = {
        {4.9, u"just now"_s},   {5, u"5s ago"_s},       {59.9, u"59s ago"_s},  {60, u"1m ago"_s},
        {119.9, u"1m ago"_s},   {7199, u"119m ago"_s},  {7200, u"120m ago"_s},
        {-30, u"just now"_s}, // read after the runtime's last tick
    };
    for (const auto& c : cases) {
        AccountUsage usage;
        usage.fetchedAt = tick.addingSeconds(-c.seconds);
        EXPECT_EQ(UsageToolbar::age(usage, tick), c.age) << c.seconds;
    }
}

TEST(UsageToolbarLevel, OrangeFromNinetyAndFillsWithinTheRing)
{
    const struct {
        qint64 used;
        qreal fraction;
        bool orange;
    } cases[] = {
        {-5, 0, false}, {0, 0, false}, {45, 0.45, false}, {89, 0.89, false}, {90, 0.9, true}, {100, 1, true}, {120, 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(UsageToolbar::fillFraction(c.used), c.fraction) << c.used;
        EXPECT_EQ(UsageToolbar::levelColour(c.used), c.orange ? OfficeColors::orange() : OfficeColors::mint()) << c.used;
    }
}

// A toolbar over a store whose only accounts are those a test adds, at a fixed time with the
// runtime's last tick a minute earlier. Refresh requests are recorded, not carried out.
class UsageToolbarTest : public test::StoreTest {
protected:
    struct Refresh {
        bool force;
        Date now;
    };

    UsageToolbarTest()
    {
        store->registry.engines.clear();
        runtime::status(*store).date.set(tick);
        toolbar = new UsageToolbar(*store, [this] {
            ++accountsOpened;
            openedWhileExpanded = toolbar->expanded();
        }, &host);
        auto* row = new QHBoxLayout(&host);
        row->addWidget(toolbar);
        row->addStretch(1);
        host.resize(400, 60);
        toolbar->setRefreshUsage([this](OfficeStore& asked, bool force, Date now) {
            EXPECT_EQ(&asked, store.get());
            refreshes.append({force, now});
        });
    }

    // Registers an account; the toolbar sees it with the next store change.
    void addAccount(const QString& id, const QString& family, const QString& label = {})
    {
        EngineInfo info;
        info.id = id;
        info.label = label.isEmpty() ? id : label;
        info.symbol = u"sparkle"_s;
        info.providerID = family;
        store->registry.engines.append(std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>()));
    }
    void signIn(const QStringList& ids)
    {
        accounts::status(*store).login.edit([&](auto& login) {
            for (const QString& id : ids)
                login.insert(id, Badge::signedIn);
        });
    }
    // A reading of one window, read `age` seconds before the runtime's last tick.
    void setUsage(const QString& id, qint64 used, double age = 10, std::optional<Date> reset = {})
    {
        AccountUsage usage;
        usage.windows = {{u"codex:primary"_s, u"5 hours"_s, used, reset}};
        usage.fetchedAt = tick.addingSeconds(-age);
        accounts::status(*store).usage.edit([&](auto& all) { all.insert(id, usage); });
    }

    QList<QWidget*> items() const { return toolbar->findChildren<QWidget*>(u"usageAccount"_s); }
    QWidget* item(int index) const { return items().value(index); }
    static QString text(const QWidget* parent, const QString& name)
    {
        const QLabel* label = parent->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    static QColor colour(const QWidget* parent, const QString& name)
    {
        return parent->findChild<QLabel*>(name)->palette().color(QPalette::WindowText);
    }
    QList<QWidget*> blocks() const { return toolbar->popover()->findChildren<QWidget*>(u"usageBlock"_s); }
    QWidget* block(int index) const { return blocks().value(index); }

    // Local time, as the toolbar shows dates.
    const Date tick = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 30)));
    test::ManualClock clock{tick.addingSeconds(60)};
    QWidget host;
    UsageToolbar* toolbar;
    QList<Refresh> refreshes;
    int accountsOpened = 0;
    bool openedWhileExpanded = true;
};

TEST_F(UsageToolbarTest, TheCollapsedFormShowsThreeConnectedAccountsAndCountsTheRest)
{
    const struct {
        int accounts;
        int signedIn;
        qsizetype items;
        QString more; // empty: no count
    } cases[] = {
        {0, 0, 0, {}}, {3, 0, 0, {}}, {3, 3, 3, {}}, {4, 4, 3, u"+1"_s}, {10, 10, 3, u"+7"_s},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.signedIn) + " of " + std::to_string(c.accounts) + " signed in";
        store->registry.engines.clear();
        accounts::status(*store).login.set({});
        QStringList ids;
        for (int n = 0; n < c.accounts; ++n) {
            ids << u"account-%1"_s.arg(n);
            addAccount(ids.last(), u"claude"_s);
        }
        signIn(ids.first(c.signedIn));
        toolbar->refresh();
        EXPECT_EQ(items().size(), c.items) << name;
        EXPECT_EQ(toolbar->findChild<QWidget*>(u"connectSubscriptions"_s) != nullptr, c.items == 0) << name;
        EXPECT_EQ(text(toolbar, u"moreAccounts"_s), c.more) << name;
        EXPECT_NE(toolbar->findChild<QLabel*>(u"usageChevron"_s), nullptr) << name;
        if (c.items > 0) {
            EXPECT_EQ(text(item(0), u"accountLabel"_s), u"account-0"_s) << name;
        }
    }
    EXPECT_EQ(toolbar->accessibleName(), u"Show subscription usage"_s);
    EXPECT_TRUE(refreshes.isEmpty()) << "showing the toolbar asks for nothing";
}

TEST_F(UsageToolbarTest, AReadingAloneMakesAnAccountConnected)
{
    addAccount(u"codex"_s, u"codex"_s);
    addAccount(u"claude"_s, u"claude"_s);
    accounts::status(*store).login.set({{u"codex"_s, Badge::signedOut}, {u"claude"_s, Badge::checkFailed}});
    setUsage(u"codex"_s, 30);
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(text(item(0), u"accountLabel"_s), u"codex"_s);
}

TEST_F(UsageToolbarTest, TheCollapsedItemFollowsLevelAndAge)
{
    addAccount(u"codex"_s, u"codex"_s, u"Work"_s);
    signIn({u"codex"_s});
    const Date reset = Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(15, 5)));
    const QString pending = u"Last known · refresh pending"_s;
    const struct {
        const char* name;
        std::optional<qint64> used; // none: a reading without windows
        double age;
        bool unavailable;
        QString percent;
        std::optional<QColor> level; // none: muted
        std::optional<QColor> arc;   // none: no arc
        QString status;
        bool warns;
    } cases[] = {
        {"89 %", 89, 10, false, u"89 %"_s, OfficeColors::mint(), OfficeColors::mint(), u"5 hours · Mon 15:05"_s, false},
        {"90 %", 90, 10, false, u"90 %"_s, OfficeColors::orange(), OfficeColors::orange(), u"5 hours · Mon 15:05"_s, false},
        {"89 s old", 40, 89, false, u"40 %"_s, OfficeColors::mint(), OfficeColors::mint(), u"5 hours · Mon 15:05"_s, false},
        {"90 s old keeps the arc", 95, 90, false, u"95 %"_s, std::nullopt, OfficeColors::orange(), pending, true},
        {"failed read", 40, 10, true, u"40 %"_s, std::nullopt, OfficeColors::mint(), u"Refresh failed · last known"_s, true},
        {"no windows", std::nullopt, 10, false, u"\u2013"_s, std::nullopt, std::nullopt, u"Usage unavailable"_s, false},
        {"no windows, 90 s old", std::nullopt, 90, false, u"\u2013"_s, std::nullopt, std::nullopt, pending, true},
        {"failed read, nothing known", std::nullopt, 10, true, u"\u2013"_s, std::nullopt, std::nullopt,
         u"Refresh failed · retrying"_s, true},
    };
    for (const auto& c : cases) {
        if (c.used) {
            setUsage(u"codex"_s, *c.used, c.age, reset);
        } else {
            accounts::status(*store).usage.set({{u"codex"_s, AccountUsage{{}, tick.addingSeconds(-c.age)}}});
        }
        accounts::status(*store).usageUnavailable.set(c.unavailable ? QSet<QString>{u"codex"_s} : QSet<QString>{});
        ASSERT_EQ(items().size(), 1) << c.name;
        const QWidget* shown = item(0);
        EXPECT_EQ(text(shown, u"accountPercent"_s), c.percent) << c.name;
        EXPECT_EQ(colour(shown, u"accountPercent"_s), c.level.value_or(OfficeColors::muted())) << c.name;
        const auto* ring = shown->findChild<UsageRing*>();
        EXPECT_EQ(ring->fraction().has_value(), c.arc.has_value()) << c.name;
        if (c.arc) {
            EXPECT_EQ(ring->arcColour(), *c.arc) << c.name;
        }
        EXPECT_EQ(text(shown, u"accountStatusText"_s), c.status) << c.name;
        if (c.warns) {
            EXPECT_EQ(colour(shown, u"accountStatusText"_s), OfficeColors::orange()) << c.name;
            EXPECT_NE(shown->findChild<QWidget*>(u"accountStatus"_s), nullptr) << c.name << ": with the clock";
        }
    }
}

TEST_F(UsageToolbarTest, TheMostUsedWindowIsTheFirstOfTheFullest)
{
    addAccount(u"codex"_s, u"codex"_s);
    signIn({u"codex"_s});
    AccountUsage usage;
    usage.windows = {{u"codex:primary"_s, u"5 hours"_s, 20, {}},
                     {u"codex:secondary"_s, u"Week"_s, 70, {}},
                     {u"other:primary"_s, u"Other · Day"_s, 70, {}}};
    usage.fetchedAt = tick;
    accounts::status(*store).usage.set({{u"codex"_s, usage}});
    EXPECT_EQ(text(item(0), u"accountPercent"_s), u"70 %"_s);
    EXPECT_EQ(text(item(0), u"accountStatusText"_s), u"Week"_s) << "no reset, no suffix";
    EXPECT_EQ(item(0)->findChild<QWidget*>(u"usageSpinner"_s), nullptr);

    accounts::status(*store).usageRefreshing.set({u"codex"_s});
    EXPECT_NE(item(0)->findChild<QWidget*>(u"usageSpinner"_s), nullptr);
}

TEST_F(UsageToolbarTest, EachOpeningAsksForOneForcedRefreshAndClosingForNone)
{
    UsageToolbar* bar = toolbar;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QTest::mouseClick(bar, Qt::LeftButton);
    ASSERT_TRUE(bar->expanded());
    EXPECT_TRUE(bar->popover()->isVisible());
    ASSERT_EQ(refreshes.size(), 1);
    EXPECT_TRUE(refreshes.first().force);
    EXPECT_EQ(refreshes.first().now, clock.date());

    // A click on the toolbar while the popover shows closes it and does not open it again.
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_FALSE(bar->expanded());
    EXPECT_FALSE(bar->popover()->isVisible());
    EXPECT_EQ(refreshes.size(), 1);

    clock.advance(5);
    bar->setExpanded(true);
    ASSERT_EQ(refreshes.size(), 2);
    EXPECT_EQ(refreshes.last().now, clock.date());
    // Closed from outside, as a click elsewhere or Escape does.
    bar->popover()->close();
    EXPECT_FALSE(bar->expanded());
    EXPECT_EQ(refreshes.size(), 2);

    bar->setExpanded(true);
    bar->refreshButton()->click();
    ASSERT_EQ(refreshes.size(), 4);
    EXPECT_TRUE(refreshes.last().force);
    EXPECT_TRUE(bar->expanded()) << "refreshing keeps the popover open";

    bar->manageButton()->click();
    EXPECT_EQ(accountsOpened, 1);
    EXPECT_FALSE(openedWhileExpanded) << "the popover closes before the settings open";
    EXPECT_FALSE(bar->popover()->isVisible());
    EXPECT_EQ(refreshes.size(), 4);
}

TEST_F(UsageToolbarTest, RefreshWaitsWhileAnyAccountIsRead)
{
    addAccount(u"codex"_s, u"codex"_s);
    signIn({u"codex"_s});
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled());
    accounts::status(*store).usageRefreshing.set({u"not-shown"_s});
    EXPECT_FALSE(toolbar->refreshButton()->isEnabled()) << "an account the toolbar does not list";
    accounts::status(*store).usageRefreshing.set({});
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled());
}

TEST_F(UsageToolbarTest, AnAccountWithoutWindowsGetsOneMessage)
{
    addAccount(u"codex"_s, u"codex"_s);
    const QString connect = u"Connect this subscription in settings."_s;
    const QString notExposed = u"This provider does not expose subscription limits to Lanternhall."_s;
    const struct {
        const char* name;
        QString family;
        std::optional<Badge> badge;
        bool refreshing;
        bool unavailable;
        QString status;
        QString message;
    } cases[] = {
        {"never checked", u"codex"_s, std::nullopt, false, false, u"Not checked"_s, connect},
        {"checking", u"codex"_s, Badge::checking, false, false, u"Checking sign-in"_s, connect},
        {"signed out", u"codex"_s, Badge::signedOut, false, false, u"Sign-in required"_s, connect},
        {"no access", u"codex"_s, Badge::accessUnavailable, false, false, u"Signed in · access unavailable"_s, connect},
        {"tool missing", u"codex"_s, Badge::missing, false, false, u"CLI missing"_s, connect},
        {"check failed", u"codex"_s, Badge::checkFailed, false, false, u"Status unavailable"_s, connect},
        {"Codex not read yet", u"codex"_s, Badge::signedIn, false, false, u"Subscription connected"_s,
         u"The provider has not returned any usage data yet."_s},
        {"another family", u"claude"_s, Badge::signedIn, false, false, u"Subscription connected"_s, notExposed},
        {"API key", u"api-openai"_s, Badge::signedIn, false, false, u"Subscription connected"_s, notExposed},
        {"reading", u"codex"_s, Badge::signedIn, true, true, u"Subscription connected"_s,
         u"Checking subscription usage\u2026"_s},
        {"read failed", u"codex"_s, Badge::signedOut, false, true, u"Sign-in required"_s,
         u"Usage could not be refreshed. Retrying automatically."_s},
    };
    toolbar->setExpanded(true);
    for (const auto& c : cases) {
        store->registry.engines.clear();
        addAccount(u"account"_s, c.family);
        accounts::status(*store).login.set(c.badge ? QMap<QString, Badge>{{u"account"_s, *c.badge}} : QMap<QString, Badge>{});
        accounts::status(*store).usageRefreshing.set(c.refreshing ? QSet<QString>{u"account"_s} : QSet<QString>{});
        accounts::status(*store).usageUnavailable.set(c.unavailable ? QSet<QString>{u"account"_s} : QSet<QString>{});
        // A reading without windows is the same as none.
        accounts::status(*store).usage.set({{u"account"_s, AccountUsage{{}, tick}}});
        toolbar->refresh();
        ASSERT_EQ(blocks().size(), 1) << c.name;
        EXPECT_EQ(text(block(0), u"blockStatus"_s), c.status) << c.name;
        EXPECT_EQ(text(block(0), u"blockMessage"_s), c.message) << c.name;
        EXPECT_EQ(block(0)->findChild<QWidget*>(u"usageWindow"_s), nullptr) << c.name;
    }
}

TEST_F(UsageToolbarTest, ThePopoverListsEveryAccountWithItsWindows)
{
    addAccount(u"codex"_s, u"codex"_s, u"Work"_s);
    addAccount(u"claude"_s, u"claude"_s);
    addAccount(u"api-openai-1"_s, u"api-openai"_s);
    signIn({u"codex"_s});
    AccountUsage usage;
    usage.windows = {{u"codex:primary"_s, u"5 hours"_s, 40, Date::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(15, 5)))},
                     {u"codex:secondary"_s, u"Week"_s, 95, {}}};
    usage.fetchedAt = tick.addingSeconds(-12);
    accounts::status(*store).usage.set({{u"codex"_s, usage}});
    toolbar->setExpanded(true);

    ASSERT_EQ(blocks().size(), 3) << "signed-out and API-key accounts too";
    EXPECT_EQ(toolbar->popover()->findChildren<QWidget*>(u"blockDivider"_s).size(), 2) << "none after the last block";
    EXPECT_EQ(text(block(0), u"blockTitleText"_s), u"Work"_s);
    const QList<QWidget*> windows = block(0)->findChildren<QWidget*>(u"usageWindow"_s);
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(text(windows[0], u"windowLabel"_s), u"5 hours"_s);
    EXPECT_EQ(text(windows[0], u"windowUsed"_s), u"40% used"_s);
    EXPECT_EQ(colour(windows[0], u"windowUsed"_s), OfficeColors::mint());
    EXPECT_EQ(text(windows[0], u"windowReset"_s), u"Resets 14 Dec 2026, 15:05"_s);
    EXPECT_EQ(text(windows[1], u"windowUsed"_s), u"95% used"_s);
    EXPECT_EQ(colour(windows[1], u"windowUsed"_s), OfficeColors::orange());
    EXPECT_EQ(windows[1]->findChild<QLabel*>(u"windowReset"_s), nullptr);

    const QString time = u"\u00B7 10:29:48"_s;
    const struct {
        const char* name;
        double age;
        bool refreshing;
        bool unavailable;
        QString updated;
        QString warning; // empty: none
    } footers[] = {
        {"fresh", 12, false, false, u"Updated 12s ago"_s, {}},
        {"reading", 12, true, false, u"Updating\u2026"_s, {}},
        {"89 s old", 89, false, false, u"Updated 1m ago"_s, {}},
        {"90 s old", 90, false, false, u"Updated 1m ago"_s, u"These values are out of date. A refresh is pending."_s},
        {"read failed", 90, false, true, u"Updated 1m ago"_s,
         u"Refresh failed. Showing the last known values; retrying automatically."_s},
    };
    for (const auto& f : footers) {
        // The reading stays; the runtime's tick moves.
        runtime::status(*store).date.set(usage.fetchedAt.addingSeconds(f.age));
        accounts::status(*store).usageRefreshing.set(f.refreshing ? QSet<QString>{u"codex"_s} : QSet<QString>{});
        accounts::status(*store).usageUnavailable.set(f.unavailable ? QSet<QString>{u"codex"_s} : QSet<QString>{});
        EXPECT_EQ(text(block(0), u"footerAge"_s), f.updated) << f.name;
        EXPECT_EQ(text(block(0), u"footerTime"_s), time) << f.name;
        EXPECT_EQ(block(0)->findChild<QWidget*>(u"usageSpinner"_s) != nullptr, f.refreshing) << f.name;
        EXPECT_EQ(text(block(0), u"footerWarning"_s), f.warning) << f.name;
    }
}

TEST_F(UsageToolbarTest, WithoutAccountsThePopoverKeepsItsFrame)
{
    toolbar->setExpanded(true);
    EXPECT_TRUE(blocks().isEmpty());
    EXPECT_NE(toolbar->popover()->findChild<QWidget*>(u"usageNote"_s), nullptr);
    EXPECT_TRUE(toolbar->manageButton()->isVisibleTo(toolbar->popover()));
    EXPECT_EQ(toolbar->popover()->width(), 380);
}

} // namespace
} // namespace lnh
