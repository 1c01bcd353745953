#include "accounts/AccountLoginFlow.h"
#include "accounts/AccountStatus.h"
#include "model/Job.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/ToolFile.h"
#include "viewblocks/kit/DarkPalette.h"
#include "window/settings/SettingsSections.h"
#include "window/settings/SettingsView.h"

#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// The settings page of the gallery's office, one picture per section, as the window shows it.
class SettingsScreens : public ::testing::Test {
protected:
    SettingsScreens() : previousLocale(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        store = screens::galleryOffice(dir.path());
    }
    ~SettingsScreens() override { QLocale::setDefault(previousLocale); }

    std::unique_ptr<SettingsView> page(const Office& office)
    {
        auto view = std::make_unique<SettingsView>(*store, office, SettingsPageRequests{});
        view->setPalette(office::darkPalette(view->palette()));
        view->setAutoFillBackground(true);
        view->resize(1160, 760);
        view->show();
        return view;
    }

    // An office on another computer, added to the document.
    Office addRemote()
    {
        Office remote;
        remote.name = u"Harbour"_s;
        remote.driver = u"openclaw"_s;
        store->editState([&](OfficeState& document) { document.offices.append(remote); });
        return remote;
    }

    // A picture's name for a section: its identity, "capture" for dictation.
    static QString pictureName(const SettingsSectionInfo& section)
    {
        return u"settings-"_s + (section.section == SettingsSection::dictation ? u"capture"_s : section.id);
    }

    QLocale previousLocale;
    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
};

TEST_F(SettingsScreens, EverySectionOfALocalOffice)
{
    auto view = page(store->state().offices.first());
    for (const SettingsSectionInfo& section : office::settingsSections()) {
        view->setSection(section.section);
        screens::save(*view, pictureName(section));
    }
}

TEST_F(SettingsScreens, ARemoteOfficesAutonomy)
{
    auto view = page(addRemote());
    view->setSection(SettingsSection::autonomy);
    screens::save(*view, u"settings-remote-autonomy"_s);
}

TEST_F(SettingsScreens, AccountsWhileClaudeSignsIn)
{
    using Badge = AccountStatus::LoginBadge;
    for (const auto& [id, label, symbol] : {std::tuple{u"codex"_s, u"Codex"_s, u"chevron.left.forwardslash.chevron.right"_s},
                                            std::tuple{u"claude"_s, u"Claude Code"_s, u"sparkle"_s}}) {
        EngineInfo info;
        info.id = id;
        info.label = label;
        info.symbol = symbol;
        info.executable = u"lnh-absent-"_s + id;
        store->registry.engines << std::make_shared<test::ProviderEngine>(info, std::make_shared<test::ProviderScript>());
    }
    const QString tool = test::writeToolFile(dir.path() + u"/tool"_s);
    store->editState([&](OfficeState& state) {
        state.executableOverrides.insert(u"codex"_s, tool);
        state.executableOverrides.insert(u"claude"_s, tool);
    });
    AccountIdentity owner;
    owner.signedIn = true;
    owner.email = u"owner@example.com"_s;
    owner.plan = u"pro"_s;
    accounts::status(*store).identities.set({{u"codex"_s, owner}});
    accounts::status(*store).login.set({{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::signedOut}});
    AccountLoginFlow flow;
    flow.setPhase(AccountLoginFlow::Phase::waiting);
    flow.setMessage(u"Sign in to Claude in your browser. If a code appears, paste it below."_s);
    flow.setURL(QUrl(u"https://claude.ai/oauth/authorize?state=s"_s));
    accounts::status(*store).loginFlows.set({{u"claude"_s, &flow}});
    auto view = page(store->state().offices.first());
    view->resize(1160, 1500);
    view->setSection(SettingsSection::accounts);
    screens::save(*view, u"settings-accounts-signing-in"_s);
    accounts::status(*store).loginFlows.set({});
}

// "Computer & files" with its extra task folders open.
TEST_F(SettingsScreens, TheComputerSectionsTaskFolders)
{
    const QUuid officeID = store->state().offices.first().id;
    store->editState([&](OfficeState& document) {
        document.office(officeID)->macAccess =
            MacAccessPolicy{MacAccessMode::folders,
                            {u"/home/owner/Documents/Brand assets"_s, u"/home/owner/Projects/launch-site/content/posts"_s}};
    });
    // With the office's work over, so that every control can be used.
    store->editState([&](OfficeState& document) {
        for (Job& job : document.jobs)
            job.status = JobStatus::done;
    });
    auto view = page(*store->state().office(officeID));
    view->resize(1160, 1040);
    view->setSection(SettingsSection::macAccess);
    screens::save(*view, u"settings-mac-folders"_s);
}

TEST_F(SettingsScreens, ARemoteOfficesComputerSection)
{
    auto view = page(addRemote());
    view->setSection(SettingsSection::macAccess);
    screens::save(*view, u"settings-remote-mac"_s);
}

TEST_F(SettingsScreens, TheSignOutQuestion)
{
    auto view = page(store->state().offices.first());
    view->setSection(SettingsSection::accounts);
    view->context().askSignOut(u"claude"_s);
    ASSERT_NE(view->signOutAlert(), nullptr);
    screens::settle();
    screens::save(*view->signOutAlert(), u"settings-sign-out"_s);
}

} // namespace
} // namespace lnh
