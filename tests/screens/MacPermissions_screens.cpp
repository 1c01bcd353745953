#include "mac/views/MacPermissionSettings.h"
#include "mac/views/MacStatusCards.h"
#include "screens/Screens.h"
#include "store/StoreFixture.h"
#include "support/ScopedEnvironment.h"
#include "ui/kit/OfficeColors.h"
#include "ui/settings/MacAccessSettings.h"
#include "ui/settings/SettingsPageContext.h"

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
    // The status cards show a computer without the tool, whatever the gallery runs on.
    MacComputerStatus status = MacComputerStatus::thisComputer();
    status.tool = [] { return std::optional<QString>(); };
    shoot(new MacAccessSettings(context, &page, {}, status), u"mac-permissions-section-empty"_s);
}

// The status cards of a computer with the tool installed and accessibility granted.
TEST_F(MacPermissionScreens, TheStatusCardsWithTheToolInstalled)
{
    MacComputerStatus status = MacComputerStatus::thisComputer();
    status.tool = [] { return std::optional<QString>(u"/usr/local/bin/peekaboo"_s); };
    status.toolVersion = [](std::function<void(std::optional<QString>)> done) { done(u"Peekaboo 3.0.0"_s); };
    status.status = [](MacSystemPermission kind) {
        return kind == MacSystemPermission::accessibility ? u"Granted to this app"_s
                                                        : MacComputerStatus::thisComputer().status(kind);
    };
    auto* cards = new QWidget(&page);
    auto* stack = new QVBoxLayout(cards);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(new MacToolStatusCard(status, cards));
    stack->addWidget(new MacPermissionStatusCard(status, cards));
    shoot(cards, u"mac-permissions-status-cards"_s);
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
