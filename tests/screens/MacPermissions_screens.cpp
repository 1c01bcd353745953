#include "mac/views/MacPermissionSettings.h"
#include "mac/views/MacAccessSettings.h"
#include "mac/views/MacStatusCards.h"
#include "model/Job.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/ScopedEnvironment.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const MacAppGrant textEditor{u"org.gnome.texteditor"_s, u"Text Editor"_s, {MacGrantAction::observe, MacGrantAction::capture}};
const MacAppGrant files{u"org.gnome.nautilus"_s, u"Files"_s, {MacGrantAction::observe}};
const MacAppGrant systemSettings{u"org.gnome.Settings"_s, u"Settings"_s, {MacGrantAction::observe}};

// The saved computer permissions as the settings page holds them: 780 points wide, inset 30 on the
// page's panel colour. The applications folders are the screen's own, so that icons do not follow
// the computer the gallery runs on: Text Editor has an icon there, the others have none.
class MacPermissionScreens : public test::StoreTest {
protected:
    MacPermissionScreens()
        : dataHome("XDG_DATA_HOME", (apps.path() + u"/home"_s).toUtf8()),
          dataDirs("XDG_DATA_DIRS", (apps.path() + u"/system"_s).toUtf8())
    {
        QDir().mkpath(apps.path() + u"/home/applications"_s);
        QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(0x3d, 0x8b, 0xd8));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(6, 6, 52, 52), 12, 12);
            painter.setBrush(Qt::white);
            for (int line = 0; line < 4; ++line)
                painter.drawRect(QRectF(16, 18 + line * 8, line == 3 ? 20 : 32, 3));
        }
        icon.save(apps.path() + u"/editor.png"_s);
        QFile entry(apps.path() + u"/home/applications/org.gnome.TextEditor.desktop"_s);
        entry.open(QIODevice::WriteOnly);
        entry.write("[Desktop Entry]\nName=Text Editor\nIcon=" + (apps.path() + u"/editor.png"_s).toUtf8() + "\n");
        entry.close();

        store->editState([&](OfficeState& state) {
            state.office(office)->macAccess = MacAccessPolicy{MacAccessMode::automation, {}};
        });
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, OfficeColors::panel());
        palette.setColor(QPalette::WindowText, QColor(232, 230, 224));
        page.setPalette(palette);
        column = new QVBoxLayout(&page);
        column->setContentsMargins(30, 30, 30, 30);
    }

    void storePolicy(const MacPermissionPolicy& policy)
    {
        store->editState([&](OfficeState& state) { state.office(office)->macPermissions = policy; });
    }

    MacPermissionSettings* card(const std::optional<QUuid>& agentID = std::nullopt)
    {
        return new MacPermissionSettings(*store->state().office(office), *store, agentID, &page);
    }

    void shoot(QWidget* section, const QString& name)
    {
        column->addWidget(section);
        column->addStretch(1);
        page.resize(840, 400);
        page.show();
        screens::settle();
        page.resize(840, page.heightForWidth(840) > 0 ? page.heightForWidth(840) : page.sizeHint().height());
        screens::save(page, name);
    }

    QTemporaryDir apps;
    test::ScopedEnvironment dataHome;
    test::ScopedEnvironment dataDirs;
    QWidget page;
    QVBoxLayout* column = nullptr;
};

// What a desktop answers in one state of the gallery, fixed so that the screens do not follow the
// computer the gallery runs on.
MacComputerStatus desktopState(std::optional<QString> helper, QString accessibility, QString capture, QString input,
                               std::optional<QString> problem)
{
    MacComputerStatus status;
    status.tool = [helper] { return helper; };
    status.toolProblem = [problem] { return problem; };
    status.status = [=](MacSystemPermission kind) {
        switch (kind) {
        case MacSystemPermission::accessibility:
            return accessibility;
        case MacSystemPermission::screenRecording:
            return capture;
        case MacSystemPermission::automation:
            return input;
        case MacSystemPermission::fullDiskAccess:
            break;
        }
        return macSystemPermission::status(kind, {});
    };
    status.openSettings = [](MacSystemPermission) { return false; };
    return status;
}

const QString installedHelper = u"/usr/libexec/lanternhall/LNHAppControl"_s;

// "Computer & files" of a local office whose saved permissions are empty, outside automation.
TEST_F(MacPermissionScreens, TheComputerSectionWithNoSavedPermissions)
{
    store->editState([&](OfficeState& state) {
        state.office(office)->macAccess = MacAccessPolicy{MacAccessMode::project, {}};
        for (Job& job : state.jobs)
            job.status = JobStatus::done;
    });
    SettingsPageContext context(*store, *store->state().office(office), SettingsPageRequests{});
    context.loadBuffers();
    // The status cards show a computer without the helper, whatever the gallery runs on.
    const MacComputerStatus status =
        desktopState(std::nullopt, u"On"_s, u"Through X11"_s, macSystemPermission::inputStatus(std::nullopt),
                     macSystemPermission::appControlProblem(std::nullopt, {}));
    shoot(new MacAccessSettings(context, &page, {}, status), u"mac-permissions-section-empty"_s);
}

// The whole section in each state of the desktop that app control depends on.
TEST_F(MacPermissionScreens, TheComputerSectionInEachDesktopState)
{
    const QString busOff =
        u"The desktop's accessibility bus is off, so the helper cannot read app windows. Turn it on below."_s;
    const QString wayland = u"This session runs on Wayland, where one app cannot read or operate another app's "
                            "windows. Sign in to an X11 session to use app control."_s;
    const struct {
        const char* state;
        MacComputerStatus status;
    } states[] = {
        {"no-helper", desktopState(std::nullopt, u"On"_s, u"Through X11"_s, u"Could not be checked"_s,
                                   macSystemPermission::appControlProblem(std::nullopt, {}))},
        {"bus-off", desktopState(installedHelper, u"Off"_s, u"Through X11"_s, u"Available"_s, busOff)},
        {"ready", desktopState(installedHelper, u"On"_s, u"Through X11"_s, u"Available"_s, std::nullopt)},
        {"wayland", desktopState(installedHelper, u"On"_s, u"Through the desktop portal"_s, u"Not available"_s, wayland)},
    };
    for (const auto& s : states) {
        SettingsPageContext context(*store, *store->state().office(office), SettingsPageRequests{});
        context.loadBuffers();
        auto* section = new MacAccessSettings(context, &page, {}, s.status);
        shoot(section, u"computer-files-"_s + QString::fromLatin1(s.state));
        // The next state starts on an empty page.
        delete section;
        while (QLayoutItem* item = column->takeAt(0))
            delete item;
    }
}

TEST_F(MacPermissionScreens, OfficeDefaultsGranted)
{
    storePolicy({{textEditor, files, {u"org.example.mail"_s, u"Mail"_s, {}}}, {}});
    shoot(card(), u"mac-permissions-office-granted"_s);
}

TEST_F(MacPermissionScreens, AnAgentsCustomPermissions)
{
    MacPermissionPolicy policy{{textEditor, files}, {}};
    policy.setOverride({MacAgentPermissionMode::custom, {{files.appID, files.displayName, {MacGrantAction::control}}}},
                       worker);
    storePolicy(policy);
    shoot(card(worker), u"mac-permissions-agent-custom"_s);
}

TEST_F(MacPermissionScreens, AnAgentThatAlwaysAsks)
{
    MacPermissionPolicy policy{{textEditor}, {}};
    policy.setOverride({MacAgentPermissionMode::alwaysAsk, {}}, worker);
    storePolicy(policy);
    shoot(card(worker), u"mac-permissions-agent-always-ask"_s);
}

TEST_F(MacPermissionScreens, AnAgentInheritingTheOfficeDefaults)
{
    storePolicy({{textEditor, files}, {}});
    shoot(card(worker), u"mac-permissions-agent-inherits"_s);
}

TEST_F(MacPermissionScreens, AProtectedApp)
{
    storePolicy({{systemSettings}, {}});
    shoot(card(), u"mac-permissions-protected-app"_s);
}

TEST_F(MacPermissionScreens, AFailedSave)
{
    storePolicy({{files}, {}});
    MacPermissionSettings* shown = card();
    // An office that is no longer local cannot save.
    store->editState([&](OfficeState& state) { state.office(office)->driver = u"openclaw"_s; });
    shown->toggle(MacGrantAction::capture, files.appID);
    shoot(shown, u"mac-permissions-failed-save"_s);
}

} // namespace
} // namespace lnh
