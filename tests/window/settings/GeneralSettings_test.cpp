#include "window/settings/GeneralSettings.h"

#include "accounts/AccountStatus.h"
#include "store/OfficeOperations.h"
#include "store/StoreFixture.h"
#include "support/NotificationServer.h"
#include "support/Tasks.h"
#include "viewblocks/kit/OfficeSelect.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A speaker that says nothing, so that no speech engine starts in a test.
class SilentSpeaker : public OfficeSpeaker {
public:
    QList<InstalledVoice> voices() override { return {}; }
    void stop() override {}
    void say(const QString&, const QString&, double, std::function<void(SpeechProblem)>) override {}
};

class GeneralSettingsTest : public test::StoreTest {
protected:
    GeneralSettingsTest() : feedback(std::make_unique<SilentSpeaker>()) {}

    GeneralSettings& open(OfficeFeedback* shown = nullptr)
    {
        context = std::make_unique<SettingsPageContext>(*store, *store->state().office(office), SettingsPageRequests{});
        context->loadBuffers();
        view = std::make_unique<GeneralSettings>(*context, nullptr, shown ? shown : &feedback);
        view->resize(780, 2000);
        view->show();
        return *view;
    }

    QString text(const QString& name) const { return view->findChild<QLabel*>(name)->text(); }
    QPushButton* button(const QString& name) const { return view->findChild<QPushButton*>(name); }
    QLineEdit* field(const QString& name) const { return view->findChild<QLineEdit*>(name); }
    QCheckBox* toggle(const QString& title) const
    {
        for (QCheckBox* box : view->findChildren<QCheckBox*>()) {
            if (box->accessibleName() == title)
                return box;
        }
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    void retype(const QString& name, const QString& typed)
    {
        field(name)->selectAll();
        field(name)->insert(typed);
    }

    OfficeFeedback feedback;
    std::unique_ptr<SettingsPageContext> context;
    std::unique_ptr<GeneralSettings> view;
};

// Without stored preferences: the default company name and its initial, background work on,
// an hour of idle sleep, both communication switches off.
TEST_F(GeneralSettingsTest, DefaultsWithoutPreferences)
{
    ASSERT_FALSE(store->state().preferences.has_value());
    open();
    EXPECT_EQ(text(u"companyTitle"_s), u"Your company"_s);
    EXPECT_EQ(text(u"monogram"_s), u"Y"_s);
    EXPECT_TRUE(toggle(u"Continue in the background"_s)->isChecked());
    EXPECT_EQ(view->findChild<OfficeSelect*>(u"idleSleep"_s)->currentText(), u"1 hour"_s);
    EXPECT_FALSE(toggle(u"Explain things simply"_s)->isChecked());
    EXPECT_FALSE(toggle(u"Desktop notifications"_s)->isChecked());
    EXPECT_EQ(text(u"companyCounts"_s), u"2 agents · 0 connected subscriptions"_s);
    EXPECT_FALSE(button(u"companyNameSave"_s)->isEnabled());
}

TEST_F(GeneralSettingsTest, TheCountsUseTheSingularForOne)
{
    const QUuid kept = store->state().desks.first().id;
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& desk) { return desk.id != kept; }); });
    accounts::status(*store).identities.edit([](auto& all) { all.insert(u"claude"_s, AccountIdentity{.signedIn = true}); });
    open();
    EXPECT_EQ(text(u"companyCounts"_s), u"1 agent · 1 connected subscription"_s);
}

// "Save" of the company name: never for blank text; a trailing space is stored trimmed and the
// button stays enabled, since the field still differs from what is stored.
TEST_F(GeneralSettingsTest, CompanyNameSaveRules)
{
    open();
    retype(u"companyName"_s, u"   "_s);
    EXPECT_FALSE(button(u"companyNameSave"_s)->isEnabled());
    retype(u"companyName"_s, u"Northwind "_s);
    ASSERT_TRUE(button(u"companyNameSave"_s)->isEnabled());
    button(u"companyNameSave"_s)->click();
    EXPECT_EQ(store->state().preferences->companyName, u"Northwind"_s);
    EXPECT_EQ(text(u"monogram"_s), u"N"_s);
    EXPECT_TRUE(button(u"companyNameSave"_s)->isEnabled());

    retype(u"displayName"_s, u"  "_s);
    ASSERT_TRUE(button(u"displayNameSave"_s)->isEnabled());
    button(u"displayNameSave"_s)->click();
    EXPECT_EQ(store->state().preferences->displayName, u"  "_s);
    EXPECT_FALSE(button(u"displayNameSave"_s)->isEnabled());
}

// Stored idle-sleep values: one outside the choices shows the placeholder, one above the range the
// longest choice; choosing stores the minutes.
TEST_F(GeneralSettingsTest, IdleSleepShowsClampedChoices)
{
    struct Case {
        qint64 stored;
        QString shown;
    };
    for (const Case& c : {Case{45, u"Choose an option"_s}, Case{500, u"4 hours"_s}, Case{0, u"Never"_s}}) {
        OfficePreferences preferences;
        preferences.idleSleepMinutes = c.stored;
        store::setPreferences(*store, preferences);
        open();
        EXPECT_EQ(view->findChild<OfficeSelect*>(u"idleSleep"_s)->currentText(), c.shown) << c.stored;
    }
}

// Queued work in another office disables the company setup and shows why; queued work in this
// office also disables "Change …". The setup button asks the page for the review sheet.
TEST_F(GeneralSettingsTest, BusyWorkDisablesSetupAndFolder)
{
    bool asked = false;
    open();
    QObject::connect(context.get(), &SettingsPageContext::stateChanged, [&] { asked = context->state().showSetup; });
    EXPECT_EQ(button(u"companySetup"_s)->text(), u"Complete company setup …"_s);
    button(u"companySetup"_s)->click();
    EXPECT_TRUE(asked);

    const QUuid other = store::addOffice(*store, u"Harbour"_s, Office::localDriver, std::nullopt);
    test::addJobTo(*store, worker, other);
    EXPECT_FALSE(button(u"companySetup"_s)->isEnabled());
    EXPECT_TRUE(view->findChild<QLabel*>(u"setupCaption"_s)->isVisibleTo(view.get()));
    EXPECT_TRUE(button(u"changeFolder"_s)->isEnabled());
    addJob();
    EXPECT_FALSE(button(u"changeFolder"_s)->isEnabled());
}

// A remote office says so in the header and has no project folder card.
TEST_F(GeneralSettingsTest, RemoteOfficeHasNoFolderCard)
{
    store->editState([&](OfficeState& state) { state.office(office)->driver = u"openclaw"_s; });
    open();
    EXPECT_EQ(text(u"companyCounts"_s), u"Remote OpenClaw office · Own team and runtime"_s);
    EXPECT_FALSE(button(u"changeFolder"_s)->isVisibleTo(view.get()));
}

// Outside the installed app, switching notifications on stores "off" and the status says why.
TEST_F(GeneralSettingsTest, NotificationsStayOffOutsideTheInstalledApp)
{
    open();
    toggle(u"Desktop notifications"_s)->click();
    QTest::qWait(0);
    EXPECT_FALSE(toggle(u"Desktop notifications"_s)->isChecked());
    EXPECT_EQ(store->state().preferences->desktopNotifications, false);
    EXPECT_EQ(text(u"notificationStatus"_s),
              u"Get notified when a task finishes or needs your attention. Available in the installed app"_s);
}

// The installed app asks the desktop's notification server: while one answers, the switch stays on.
class GeneralSettingsNotifications : public test::WithNotificationServer<GeneralSettingsTest> {};

TEST_F(GeneralSettingsNotifications, TheInstalledAppKeepsNotificationsOnWhileTheDesktopAnswers)
{
    startServer();
    OfficeFeedback installed(std::make_unique<SilentSpeaker>(), connection_);
    installed.setInstalledApplication(true);
    open(&installed);
    toggle(u"Desktop notifications"_s)->click();
    // The page's own refresh on showing may answer first; the switch's answer is the stored value.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return installed.notificationStatus() == OfficeFeedback::allowedStatus &&
                   store->state().preferences->desktopNotifications == true;
        },
        test::kGenerousWaitMs));
    QTest::qWait(0);
    EXPECT_TRUE(toggle(u"Desktop notifications"_s)->isChecked());
    EXPECT_EQ(text(u"notificationStatus"_s),
              u"Get notified when a task finishes or needs your attention. Allowed by the desktop"_s);
}

} // namespace
} // namespace lnh
