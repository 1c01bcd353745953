#include "automations/views/MorningWakeView.h"

#include "automations/views/WakeHelperSandbox.h"

#include "automations/MorningWake.h"
#include "model/OfficeState.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/kit/SettingCard.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QLocalServer>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Kind = WakeFailure::Kind;
using Read = std::expected<WakeSnapshot, WakeFailure>;
using Change = std::expected<void, WakeFailure>;
using Reply = std::expected<WakeHelperReply, WakeFailure>;

const WakePlan seven {7, 0, WakeDays::everyDay};
const WakeSnapshot empty;
WakeSnapshot showing(const WakePlan& plan) { return WakeSnapshot({plan.systemLine()}); }
const QString readyExplanation = u"Wake times can now be changed here without another admin password. The helper can "
                                 "only manage this computer\u2019s repeating wake schedule."_s;
const QString setupExplanation = u"Enable the system helper once. It is a one-time step as root: an administrator runs "
                                 "the commands shown here. Afterwards, changing wake times needs no repeated password entry."_s;

using test::Helper;

class MorningWakeViewTest : public ::testing::Test, protected test::WakeHelperSandbox {
protected:
    MorningWakeViewTest()
    {
        store = std::make_unique<OfficeStore>(officeFile());
        store->setControllerFactory<MorningWakeController>([this](OfficeStore&, const QString& root) {
            return std::make_unique<MorningWakeController>(QDir(root).filePath(MorningWakeController::fileName), services());
        });
    }

    MorningWakeServices services()
    {
        MorningWakeServices fake;
        fake.read = [this]() -> QCoro::Task<Read> {
            if (holdReads) {
                QObject* const opened = &gate;
                co_await qCoro(opened, &QObject::objectNameChanged);
            }
            Read next = reads.empty() ? Read(std::unexpected(WakeFailure(Kind::unreadable))) : reads.front();
            if (!reads.empty())
                reads.pop_front();
            co_return next;
        };
        fake.change = [this](WakeChangeRequest request) -> QCoro::Task<Change> {
            requests.append(request);
            co_return Change {};
        };
        fake.zone = QTimeZone::utc();
        return fake;
    }

    WakeHelperClient& client()
    {
        if (!helper)
            helper = makeClient();
        return *helper;
    }

    // The card on screen once its appearance has read the schedule and checked the helper.
    std::unique_ptr<MorningWakeSettings> shownCard(Helper state = Helper::ready)
    {
        setUpHelper(state);
        auto card = std::make_unique<MorningWakeSettings>(*store, nullptr, &client());
        card->resize(640, 900);
        show(*card);
        return card;
    }

    void show(MorningWakeSettings& card)
    {
        card.show();
        EXPECT_TRUE(test::waitUntil([&] { return reads.empty() && !card.controller().busy() && !client().busy(); }));
    }

    template <class T = QWidget>
    static T* part(const MorningWakeSettings& card, const QString& name)
    {
        T* found = card.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    static QString text(const MorningWakeSettings& card, const QString& name) { return part<QLabel>(card, name)->text(); }
    static bool shown(const MorningWakeSettings& card, const QString& name) { return part(card, name)->isVisibleTo(&card); }
    static bool enabled(const MorningWakeSettings& card, const QString& name) { return part(card, name)->isEnabled(); }
    static QAbstractButton* button(const MorningWakeSettings& card, const QString& name) { return part<QAbstractButton>(card, name); }

    static void choose(const MorningWakeSettings& card, const QString& select, const QString& title)
    {
        OfficeSelect* picker = part<OfficeSelect>(card, select);
        const int row = picker->findText(title);
        ASSERT_GE(row, 0) << title.toStdString();
        Q_EMIT picker->activated(row);
    }
    static QString selected(const MorningWakeSettings& card, const QString& select) { return part<OfficeSelect>(card, select)->currentText(); }

    std::unique_ptr<WakeHelperClient> helper;
    std::unique_ptr<OfficeStore> store;
    std::deque<Read> reads;
    QList<WakeChangeRequest> requests;
    bool holdReads = false;
    QObject gate;
};

TEST_F(MorningWakeViewTest, WithoutAnOwnedPlanTheDefaultTimeIsOffered)
{
    reads = {empty};
    const auto card = shownCard();
    EXPECT_EQ(card->card()->title(), u"Morning wake"_s);
    EXPECT_EQ(card->card()->detail(), u"Let this computer wake from sleep before your team\u2019s first assignments."_s);
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"No morning wake scheduled"_s);
    EXPECT_FALSE(shown(*card, u"nextWake"_s));
    EXPECT_TRUE(text(*card, u"timeZone"_s).startsWith(u"Uses this computer\u2019s local time zone: "_s));
    EXPECT_EQ(card->draft(), MorningWakeSettings::defaultDraft);
    EXPECT_EQ(selected(*card, u"wakeDays"_s), u"Every day"_s);
    EXPECT_EQ(selected(*card, u"wakeHour"_s), u"08"_s);
    EXPECT_EQ(selected(*card, u"wakeMinute"_s), u"25"_s);
    EXPECT_EQ(button(*card, u"scheduleWake"_s)->text(), u"Schedule morning wake"_s);
    EXPECT_TRUE(enabled(*card, u"scheduleWake"_s));
    EXPECT_FALSE(shown(*card, u"turnOffWake"_s));
    EXPECT_FALSE(shown(*card, u"wakeConflict"_s));

    // Scheduling sends the draft and leaves it as it was.
    reads = {empty, showing(MorningWakeSettings::defaultDraft)};
    button(*card, u"scheduleWake"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card->controller().busy(); }));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].desiredPlan, MorningWakeSettings::defaultDraft);
    EXPECT_EQ(requests[0].expectedPlan, std::nullopt);
    EXPECT_TRUE(shown(*card, u"wakeNotice"_s));
    EXPECT_EQ(text(*card, u"wakeNoticeText"_s), u"Wake schedule verified with the system. Keep Lanternhall open in the background."_s);
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"Scheduled with the system"_s);
    EXPECT_EQ(button(*card, u"scheduleWake"_s)->text(), u"Save wake time"_s);
    EXPECT_TRUE(shown(*card, u"turnOffWake"_s));
    EXPECT_EQ(card->draft(), MorningWakeSettings::defaultDraft);
}

TEST_F(MorningWakeViewTest, HourAndMinuteListEveryValueWithTwoDigits)
{
    reads = {empty};
    const auto card = shownCard();
    for (const auto& [name, count] : {std::pair {u"wakeHour"_s, 24}, std::pair {u"wakeMinute"_s, 60}}) {
        const QList<OfficeSelectOption> options = part<OfficeSelect>(*card, name)->options();
        ASSERT_EQ(options.size(), count) << name.toStdString();
        for (int value = 0; value < count; ++value) {
            EXPECT_EQ(options[value].title, QString::asprintf("%02d", value));
            EXPECT_EQ(options[value].value.toLongLong(), value);
            EXPECT_TRUE(options[value].enabled);
        }
    }
    QStringList days;
    for (const OfficeSelectOption& option : part<OfficeSelect>(*card, u"wakeDays"_s)->options())
        days.append(option.title);
    EXPECT_EQ(days, (QStringList {u"Every day"_s, u"Weekdays"_s, u"Weekends"_s}));
}

TEST_F(MorningWakeViewTest, PreferencesHintShowsUnlessBackgroundWorkAndKeepAwakeAreOn)
{
    struct Case {
        const char* name;
        std::optional<OfficePreferences> preferences;
        bool hint;
    };
    const auto with = [](std::optional<bool> background, bool awake) {
        OfficePreferences preferences;
        preferences.runInBackground = background;
        preferences.keepAwake = awake;
        return preferences;
    };
    const std::vector<Case> cases {
        {"no stored preferences", std::nullopt, true},
        {"background absent, keep awake on", with(std::nullopt, true), false},
        {"background on, keep awake on", with(true, true), false},
        {"background off, keep awake on", with(false, true), true},
        {"background absent, keep awake off", with(std::nullopt, false), true},
    };
    reads = {empty};
    const auto card = shownCard();
    for (const Case& test : cases) {
        store->editState([&](OfficeState& state) { state.preferences = test.preferences; });
        EXPECT_EQ(shown(*card, u"preferencesHint"_s), test.hint) << test.name;
    }
    EXPECT_EQ(text(*card, u"preferencesHintText"_s),
              u"Enable background work and Keep computer awake while working above for reliable morning runs."_s);
}

TEST_F(MorningWakeViewTest, AConfirmedPlanIsSavedAgainOnlyWhenTheDraftChanged)
{
    own(seven);
    reads = {showing(seven)};
    const auto card = shownCard();
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"Scheduled with the system"_s);
    EXPECT_TRUE(card->confirmed());
    EXPECT_TRUE(shown(*card, u"nextWake"_s));
    EXPECT_TRUE(text(*card, u"nextWake"_s).startsWith(u"Next wake \u00b7 "_s));
    {
        struct Locale {
            QLocale previous;
            ~Locale() { QLocale::setDefault(previous); }
        } restore;
        QLocale::setDefault(QLocale(u"en_GB"_s));
        // The next wake is strictly later than now, on this computer's clock.
        card->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(6, 30)); });
        EXPECT_EQ(text(*card, u"nextWake"_s), u"Next wake \u00b7 16 Dec 2026, 07:00"_s);
        card->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(7, 0)); });
        EXPECT_EQ(text(*card, u"nextWake"_s), u"Next wake \u00b7 17 Dec 2026, 07:00"_s);
    }
    EXPECT_EQ(card->draft(), seven);
    EXPECT_EQ(selected(*card, u"wakeHour"_s), u"07"_s);
    EXPECT_EQ(selected(*card, u"wakeMinute"_s), u"00"_s);
    EXPECT_EQ(button(*card, u"scheduleWake"_s)->text(), u"Save wake time"_s);
    EXPECT_FALSE(enabled(*card, u"scheduleWake"_s));
    EXPECT_TRUE(shown(*card, u"turnOffWake"_s));
    EXPECT_TRUE(enabled(*card, u"turnOffWake"_s));

    struct Change {
        QString select;
        QString changed;
        QString back;
    };
    for (const Change& change : {Change {u"wakeDays"_s, u"Weekends"_s, u"Every day"_s}, Change {u"wakeHour"_s, u"09"_s, u"07"_s},
                                 Change {u"wakeMinute"_s, u"05"_s, u"00"_s}}) {
        choose(*card, change.select, change.changed);
        EXPECT_TRUE(enabled(*card, u"scheduleWake"_s)) << change.select.toStdString();
        choose(*card, change.select, change.back);
        EXPECT_FALSE(enabled(*card, u"scheduleWake"_s)) << change.select.toStdString();
    }

    choose(*card, u"wakeHour"_s, u"06"_s);
    choose(*card, u"wakeDays"_s, u"Weekdays"_s);
    const WakePlan early {6, 0, WakeDays::weekdays};
    EXPECT_EQ(card->draft(), early);
    EXPECT_TRUE(requests.isEmpty());
    reads = {showing(seven), showing(early)};
    button(*card, u"scheduleWake"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card->controller().busy(); }));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].expectedPlan, seven);
    EXPECT_EQ(requests[0].desiredPlan, early);
    EXPECT_EQ(card->controller().record().ownedPlan, early);
    EXPECT_FALSE(enabled(*card, u"scheduleWake"_s));
}

TEST_F(MorningWakeViewTest, AnOwnedPlanTheSystemNoLongerShowsCanBeScheduledAgain)
{
    own(seven);
    reads = {empty};
    const auto card = shownCard();
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"No morning wake scheduled"_s);
    EXPECT_FALSE(card->confirmed());
    EXPECT_FALSE(shown(*card, u"nextWake"_s));
    EXPECT_EQ(card->draft(), seven);
    EXPECT_EQ(button(*card, u"scheduleWake"_s)->text(), u"Schedule morning wake"_s);
    EXPECT_TRUE(enabled(*card, u"scheduleWake"_s));
    EXPECT_TRUE(shown(*card, u"turnOffWake"_s));
    EXPECT_TRUE(enabled(*card, u"turnOffWake"_s));

    // Turning off a plan the system no longer has only forgets it.
    reads = {empty};
    button(*card, u"turnOffWake"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card->controller().busy(); }));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(text(*card, u"wakeNoticeText"_s), u"No morning wake is scheduled."_s);
    EXPECT_FALSE(shown(*card, u"turnOffWake"_s));
    EXPECT_EQ(card->draft(), seven);
}

TEST_F(MorningWakeViewTest, AnotherRepeatingScheduleBlocksChangesAndShowsItsLines)
{
    const WakeSnapshot two({u"wake on calendar Mon *-*-* 05:00:00"_s, u"wake on calendar Sat *-*-* 09:30:00"_s});
    own(seven);
    reads = {two};
    const auto card = shownCard();
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"Another system schedule is present"_s);
    EXPECT_FALSE(enabled(*card, u"scheduleWake"_s));
    EXPECT_TRUE(shown(*card, u"turnOffWake"_s));
    EXPECT_FALSE(enabled(*card, u"turnOffWake"_s));
    EXPECT_TRUE(enabled(*card, u"checkSchedule"_s));
    ASSERT_TRUE(shown(*card, u"wakeConflict"_s));
    EXPECT_EQ(text(*card, u"conflictLines"_s), two.repeatingLines.join(u'\n'));
    EXPECT_TRUE(part<QLabel>(*card, u"conflictLines"_s)->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text(*card, u"conflictExplanation"_s),
              u"This computer already has a repeating power schedule. Lanternhall leaves it unchanged. Resolve it in the "
              "system, then check again."_s);

    // Once resolved, checking again clears it.
    reads = {showing(seven)};
    button(*card, u"checkSchedule"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !card->controller().busy(); }));
    EXPECT_FALSE(shown(*card, u"wakeConflict"_s));
    EXPECT_TRUE(enabled(*card, u"turnOffWake"_s));
}

TEST_F(MorningWakeViewTest, HelperMainActionFollowsTheRegistration)
{
    struct Case {
        WakeRegistration registration;
        bool needsUpdate;
        std::optional<QString> action;
    };
    const QString enable = u"Enable wake control"_s;
    const QString update = u"Update wake control"_s;
    const std::vector<Case> cases {
        {WakeRegistration::notRegistered, false, enable}, {WakeRegistration::notFound, false, enable},
        {WakeRegistration::requiresApproval, false, enable}, {WakeRegistration::enabled, false, std::nullopt},
        {WakeRegistration::enabled, true, update}, {WakeRegistration::notFound, true, update},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MorningWakeSettings::helperActionTitle(test.registration, test.needsUpdate), test.action)
            << int(test.registration) << " " << test.needsUpdate;
}

TEST_F(MorningWakeViewTest, HelperBoxOffersTheNextStepAndBlocksSchedulingUntilReady)
{
    struct Case {
        const char* name;
        Helper helper;
        QString title;
        std::optional<QString> action;
        bool menu;
        bool issue;
    };
    const std::vector<Case> cases {
        {"not found", Helper::notFound, u"Wake control is unavailable"_s, u"Enable wake control"_s, false, false},
        {"not set up", Helper::notRegistered, u"Enable wake control once"_s, u"Enable wake control"_s, false, false},
        {"set up, not verified", Helper::notVerified, u"Wake control needs attention"_s, std::nullopt, true, true},
        {"update", Helper::needsUpdate, u"Wake control update available"_s, u"Update wake control"_s, true, false},
        {"ready", Helper::ready, u"Wake control enabled"_s, std::nullopt, true, false},
    };
    own(seven);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.close();
        for (const QString& file : {installation.helperProgram, installation.socketUnit, installation.serviceUnit,
                                    installation.socket, installation.settingsFile})
            QFile::remove(file);
        helper.reset();
        answer = currentBuild();
        reads = {empty};
        const auto card = shownCard(test.helper);
        const bool ready = test.helper == Helper::ready;
        EXPECT_EQ(text(*card, u"helperTitle"_s), test.title);
        EXPECT_EQ(shown(*card, u"helperAction"_s), test.action.has_value());
        if (test.action) {
            EXPECT_EQ(button(*card, u"helperAction"_s)->text(), *test.action);
        }
        EXPECT_TRUE(shown(*card, u"checkHelper"_s));
        EXPECT_EQ(shown(*card, u"helperMoreActions"_s), test.menu);
        EXPECT_EQ(shown(*card, u"helperIssue"_s), test.issue);
        EXPECT_EQ(part<SpacedLabel>(*card, u"helperExplanation"_s)->text(), ready ? readyExplanation : setupExplanation);
        // The explanation's commands stand under it whenever it speaks of them; without the units
        // there are none to run here, and the note says what is needed first.
        EXPECT_EQ(shown(*card, u"setupCommands"_s), !ready && test.helper != Helper::notFound);
        EXPECT_EQ(shown(*card, u"installNote"_s), test.helper == Helper::notFound);
        EXPECT_EQ(enabled(*card, u"scheduleWake"_s), ready);
        EXPECT_EQ(enabled(*card, u"turnOffWake"_s), ready);
        EXPECT_TRUE(enabled(*card, u"checkSchedule"_s));
        EXPECT_TRUE(enabled(*card, u"helperButtons"_s));
    }
}

TEST_F(MorningWakeViewTest, TheCommandsAsRootNameThisUserAndTheInstallAndCanBeCopied)
{
    reads = {empty};
    const auto card = shownCard(Helper::notRegistered);
    const QString commands = u"sudo cp "_s + installation.unitFolder
                             + u"/lanternhall-wake-helper@.* /etc/systemd/system/\n"
                               "sudo systemctl daemon-reload\n"
                               "sudo systemctl enable --now lanternhall-wake-helper@owner.socket"_s;
    EXPECT_EQ(text(*card, u"setupCommandLines"_s), commands);
    EXPECT_TRUE(part<QLabel>(*card, u"setupCommandLines"_s)->textInteractionFlags() & Qt::TextSelectableByMouse);
    QGuiApplication::clipboard()->clear();
    button(*card, u"copySetupCommands"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), commands);

    // A build that was never installed has no units: the box holds the command that installs it,
    // and the note says what it is for.
    for (const QString& file : {installation.helperProgram, installation.socketUnit, installation.serviceUnit})
        QFile::remove(file);
    const QString build = QDir(folder.path()).canonicalPath() + u"/build"_s;
    installation.layout = {platform::InstallLayout::Kind::build, build};
    helper.reset();
    const auto fromBuild = shownCard(Helper::notFound);
    const QString install = u"sudo cmake --install "_s + build + u" --prefix /opt/lanternhall"_s;
    EXPECT_EQ(text(*fromBuild, u"setupCommandLines"_s), install);
    EXPECT_TRUE(shown(*fromBuild, u"setupCommands"_s));
    QGuiApplication::clipboard()->clear();
    button(*fromBuild, u"copySetupCommands"_s)->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), install);
    EXPECT_TRUE(shown(*fromBuild, u"installNote"_s));
    EXPECT_EQ(text(*fromBuild, u"installNote"_s),
              u"Wake control needs the installed Lanternhall, and this copy runs from its build folder. Run this "
              "command once to install it under a folder that only root can write, then start "
              "/opt/lanternhall/bin/Lanternhall and enable wake control there."_s);
}

TEST_F(MorningWakeViewTest, HelperButtonsAskTheClient)
{
    reads = {empty};
    const auto card = shownCard(Helper::notRegistered);
    button(*card, u"helperAction"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !client().busy(); }));
    ASSERT_TRUE(shown(*card, u"helperIssue"_s));
    EXPECT_EQ(text(*card, u"helperIssueText"_s),
              u"Wake control is not set up for you yet. Run the commands shown here once in a terminal, then "
              "choose Check wake control."_s);
    EXPECT_TRUE(part<QLabel>(*card, u"helperIssueText"_s)->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Set up meanwhile: checking finds it and lets the wake be scheduled.
    ASSERT_TRUE(server.listen(installation.socket));
    button(*card, u"checkHelper"_s)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !client().busy(); }));
    EXPECT_EQ(text(*card, u"helperTitle"_s), u"Wake control enabled"_s);
    EXPECT_FALSE(shown(*card, u"helperIssue"_s));
    EXPECT_TRUE(enabled(*card, u"scheduleWake"_s));

    // Removing is the owner's step as root too.
    QToolButton* more = part<QToolButton>(*card, u"helperMoreActions"_s);
    EXPECT_EQ(more->toolTip(), u"Removing the helper leaves the existing wake time scheduled with the system."_s);
    ASSERT_NE(more->menu(), nullptr);
    ASSERT_EQ(more->menu()->actions().size(), 1);
    EXPECT_EQ(more->menu()->actions()[0]->text(), u"Remove wake control"_s);
    more->menu()->actions()[0]->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !client().busy(); }));
    EXPECT_TRUE(text(*card, u"helperIssueText"_s).contains(u"sudo systemctl disable --now lanternhall-wake-helper@owner.socket"_s));
}

TEST_F(MorningWakeViewTest, WhileTheScheduleIsReadEveryChangeWaits)
{
    own(seven);
    reads = {showing(seven)};
    const auto card = shownCard();
    ASSERT_TRUE(enabled(*card, u"turnOffWake"_s));

    holdReads = true;
    reads = {showing(seven)};
    button(*card, u"checkSchedule"_s)->click();
    ASSERT_TRUE(card->controller().busy());
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"Checking the computer\u2019s wake schedule\u2026"_s);
    EXPECT_TRUE(shown(*card, u"wakeBusy"_s));
    for (const QString& name : {u"wakePickers"_s, u"helperButtons"_s, u"scheduleWake"_s, u"checkSchedule"_s, u"turnOffWake"_s})
        EXPECT_FALSE(enabled(*card, name)) << name.toStdString();

    holdReads = false;
    gate.setObjectName(u"open"_s);
    ASSERT_TRUE(test::waitUntil([&] { return !card->controller().busy(); }));
    EXPECT_FALSE(shown(*card, u"wakeBusy"_s));
    for (const QString& name : {u"wakePickers"_s, u"helperButtons"_s, u"checkSchedule"_s, u"turnOffWake"_s})
        EXPECT_TRUE(enabled(*card, name)) << name.toStdString();
    EXPECT_EQ(text(*card, u"wakeStatus"_s), u"Scheduled with the system"_s);
}

TEST_F(MorningWakeViewTest, ShowingTheCardAgainReplacesAnUnsavedDraft)
{
    reads = {empty};
    const auto card = shownCard();
    choose(*card, u"wakeHour"_s, u"05"_s);
    EXPECT_EQ(card->draft().hour, 5);
    card->hide();
    reads = {empty};
    show(*card);
    EXPECT_EQ(card->draft(), MorningWakeSettings::defaultDraft);
    EXPECT_EQ(selected(*card, u"wakeHour"_s), u"08"_s);

    // With a plan installed meanwhile, the card comes back showing it.
    choose(*card, u"wakeMinute"_s, u"45"_s);
    card->hide();
    reads = {empty, showing(seven)};
    const WakePlan installed = seven;
    test::finish(card->controller().apply(installed));
    EXPECT_EQ(card->controller().record().ownedPlan, seven);
    reads = {showing(seven)};
    show(*card);
    EXPECT_EQ(card->draft(), seven);
    EXPECT_EQ(selected(*card, u"wakeMinute"_s), u"00"_s);
}

TEST_F(MorningWakeViewTest, ReturningToTheApplicationChecksTheHelperOnlyWhileShown)
{
    reads = {empty};
    const auto card = shownCard(Helper::notRegistered);
    EXPECT_EQ(text(*card, u"helperTitle"_s), u"Enable wake control once"_s);
    ASSERT_TRUE(server.listen(installation.socket));

    card->hide();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QCoreApplication::processEvents();
    EXPECT_EQ(client().registration(), WakeRegistration::notRegistered);

    reads = {empty};
    show(*card);
    EXPECT_EQ(text(*card, u"helperTitle"_s), u"Wake control enabled"_s);
    server.close();
    QFile::remove(installation.socket);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(client().registration(), WakeRegistration::enabled);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::waitUntil([&] { return !client().busy(); }));
    EXPECT_EQ(client().registration(), WakeRegistration::notRegistered);
    EXPECT_EQ(text(*card, u"helperTitle"_s), u"Enable wake control once"_s);
}

} // namespace
} // namespace lnh
