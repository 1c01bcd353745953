// The two status cards as this computer's desktop answers them: the helper present or missing, the
// accessibility bus of a launcher on a private session bus on, off or absent, and the display named
// by DISPLAY or a Wayland session.

#include "mac/views/MacStatusCards.h"

#include "mac/AccessibilityLauncher.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/SettingCard.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString helper = u"/opt/lanternhall/libexec/lanternhall/LNHAppControl"_s;

// A desktop with a display that answers on loopback and a private session bus, on which the
// accessibility bus launcher runs when a test starts it.
class MacStatusCards : public test::AccessibilityDesktop {
protected:
    void SetUp() override
    {
        AccessibilityDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!answeringDisplay(190))
            GTEST_SKIP() << "no display port between 6190 and 6239 is free";
    }

    // The cards' reading of the desktop, with the helper's input answer held until a test gives it.
    MacComputerStatus status(const std::optional<QString>& tool)
    {
        MacComputerStatus status = MacComputerStatus::of(desktop, tool);
        if (status.input)
            status.input = [this](std::function<void(std::optional<bool>)> done) { inputAnswers.append(std::move(done)); };
        return status;
    }

    QList<std::function<void(std::optional<bool>)>> inputAnswers;
};

TEST_F(MacStatusCards, WithoutTheHelperNothingIsUsableAndInputCannotBeChecked)
{
    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(true));
    MacToolStatusCard tool(status(std::nullopt));
    EXPECT_EQ(tool.headline(), u"Not installed"_s);
    EXPECT_EQ(tool.path(), QString());
    EXPECT_TRUE(tool.explanation().startsWith(u"The app control helper was not found beside Lanternhall."_s));

    MacPermissionStatusCard parts(status(std::nullopt));
    EXPECT_EQ(parts.statusText(MacSystemPermission::accessibility), u"On"_s);
    EXPECT_EQ(parts.statusText(MacSystemPermission::screenRecording), u"Through X11"_s);
    EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Could not be checked"_s);
    EXPECT_EQ(parts.statusText(MacSystemPermission::fullDiskAccess), u"Everything your account can open"_s);
}

TEST_F(MacStatusCards, TheHelpersUseAndTheRowsFollowTheAccessibilityBus)
{
    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(false));
    MacToolStatusCard tool(status(helper));
    MacPermissionStatusCard parts(status(helper));
    QObject::connect(&parts, &MacPermissionStatusCard::refreshed, &tool, &MacToolStatusCard::refresh);
    EXPECT_EQ(tool.headline(), u"Installed, not usable here"_s);
    EXPECT_EQ(tool.path(), helper);
    EXPECT_EQ(tool.explanation(),
              u"The desktop's accessibility bus is off, so the helper cannot read app windows. Turn it on below."_s);
    EXPECT_EQ(parts.statusText(MacSystemPermission::accessibility), u"Off"_s);

    // Only the bus that is off offers a button; the others say what to do or need nothing.
    OfficeQuietButton* turnOn = parts.openButton(MacSystemPermission::accessibility);
    ASSERT_NE(turnOn, nullptr);
    EXPECT_TRUE(turnOn->isVisibleTo(&parts));
    EXPECT_EQ(turnOn->text(), u"Turn on"_s);
    for (MacSystemPermission other : {MacSystemPermission::screenRecording, MacSystemPermission::automation,
                                      MacSystemPermission::fullDiskAccess})
        EXPECT_FALSE(parts.openButton(other)->isVisibleTo(&parts)) << rawValue(other).toString().toStdString();

    // The owner's click switches the desktop's bus, and both cards read it again.
    turnOn->click();
    EXPECT_EQ(bus.enabled(), true);
    EXPECT_EQ(parts.statusText(MacSystemPermission::accessibility), u"On"_s);
    EXPECT_FALSE(turnOn->isVisibleTo(&parts));
    EXPECT_EQ(tool.headline(), u"Ready"_s);

    // The helper's answer about input arrives later; one for an older read is not shown.
    EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Checking\u2026"_s);
    ASSERT_EQ(inputAnswers.size(), 2);
    inputAnswers.at(1)(true);
    EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Available"_s);
    inputAnswers.at(0)(false);
    EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Available"_s);

    // Switched off elsewhere: a refresh shows it.
    ASSERT_TRUE(bus.setEnabled(false));
    parts.refreshButton()->click();
    EXPECT_EQ(parts.statusText(MacSystemPermission::accessibility), u"Off"_s);
    EXPECT_EQ(tool.headline(), u"Installed, not usable here"_s);
    ASSERT_EQ(inputAnswers.size(), 3);
    inputAnswers.at(2)(std::nullopt);
    EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Could not be checked"_s);
    EXPECT_FALSE(parts.adviceText(MacSystemPermission::automation).isEmpty());
}

TEST_F(MacStatusCards, ADesktopWithoutAnAccessibilityBusSaysWhatToDoWithoutAButton)
{
    MacToolStatusCard tool(status(helper));
    MacPermissionStatusCard parts(status(helper));
    EXPECT_EQ(parts.statusText(MacSystemPermission::accessibility), u"Not running"_s);
    EXPECT_FALSE(parts.openButton(MacSystemPermission::accessibility)->isVisibleTo(&parts));
    EXPECT_EQ(parts.adviceText(MacSystemPermission::accessibility),
              u"Your desktop runs no accessibility bus. Install your desktop's accessibility service and sign in again."_s);
    EXPECT_EQ(tool.headline(), u"Installed, not usable here"_s);
}

TEST_F(MacStatusCards, AWaylandSessionOrNoDisplayLeavesCaptureAndInputUnavailable)
{
    ASSERT_TRUE(bus.startLauncher());
    ASSERT_TRUE(bus.setEnabled(true));
    const struct {
        const char* name;
        QList<std::pair<QString, QString>> variables;
        QString reason;
    } cases[] = {
        {"Wayland", {{u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}}, u"This session runs on Wayland"_s},
        {"a Wayland session type", {{u"XDG_SESSION_TYPE"_s, u"wayland"_s}}, u"This session runs on Wayland"_s},
        {"no display", {{u"DISPLAY"_s, QString()}}, u"Lanternhall was not started on an X11 display."_s},
    };
    const QProcessEnvironment x11 = desktop.environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.environment = x11;
        for (const auto& [name, value] : c.variables)
            desktop.environment.insert(name, value);
        MacToolStatusCard tool(status(helper));
        EXPECT_EQ(tool.headline(), u"Installed, not usable here"_s);
        EXPECT_TRUE(tool.explanation().startsWith(c.reason)) << tool.explanation().toStdString();
        MacPermissionStatusCard parts(status(helper));
        EXPECT_EQ(parts.statusText(MacSystemPermission::screenRecording), u"Not available"_s);
        EXPECT_EQ(parts.statusText(MacSystemPermission::automation), u"Not available"_s);
        EXPECT_FALSE(parts.adviceText(MacSystemPermission::screenRecording).isEmpty());
        EXPECT_TRUE(inputAnswers.isEmpty()) << "the helper was asked about a display it cannot use";
    }

    // A portal on the bus captures on Wayland, asking each time.
    desktop.environment = x11;
    desktop.environment.insert(u"WAYLAND_DISPLAY"_s, u"wayland-0"_s);
    ASSERT_TRUE(bus.session.registerService(u"org.freedesktop.portal.Desktop"_s));
    MacPermissionStatusCard parts(status(helper));
    EXPECT_EQ(parts.statusText(MacSystemPermission::screenRecording), u"Through the desktop portal"_s);
    EXPECT_TRUE(parts.adviceText(MacSystemPermission::screenRecording).startsWith(u"The desktop portal asks you"_s));
}

TEST(MacStatusCardTexts, NoOwnerTextNamesAnotherSystemsTools)
{
    MacComputerStatus status = MacComputerStatus::of({}, helper);
    status.input = {};
    const MacToolStatusCard tool(status);
    const MacPermissionStatusCard parts(status);
    QStringList texts{tool.card()->title(), tool.card()->detail(), parts.card()->title(), parts.card()->detail()};
    for (const QWidget* card : {static_cast<const QWidget*>(&tool), static_cast<const QWidget*>(&parts)}) {
        for (const QLabel* label : card->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QAbstractButton* button : card->findChildren<QAbstractButton*>())
            texts.append(button->text());
    }
    for (const QString& text : std::as_const(texts)) {
        for (const QString& foreign : {u"Peekaboo"_s, u"AppleScript"_s, u"Shortcuts"_s, u"Mac"_s, u"System Settings"_s})
            EXPECT_FALSE(text.contains(foreign)) << text.toStdString();
    }
}

} // namespace
} // namespace lnh
