#include "screens/Screens.h"
#include "accounts/views/SystemSettings.h"
#include "store/OfficeOperations.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/EventLoop.h"
#include "support/FakeSpeaker.h"
#include "support/Tasks.h"
#include "viewblocks/kit/FolderReveal.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/panels/OfficeFeedback.h"
#include "window/settings/VoiceSettings.h"
#include "viewblocks/state/SettingsPageContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A section as the settings page holds it: on the page's panel colour, 30 points in from its edges,
// at most 780 points wide.
class SectionHost : public QWidget {
public:
    SectionHost()
    {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, OfficeColors::panel());
        setPalette(colours);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(30, 30, 30, 30);
        setFixedWidth(780 + 60);
    }

    void hold(QWidget* section)
    {
        section->setParent(this);
        column_->addWidget(section);
        column_->addStretch(1);
    }

    // Shows the host at the height its section needs.
    void fit()
    {
        show();
        screens::settle();
        resize(width(), column_->totalHeightForWidth(width()));
        screens::settle();
    }

private:
    QVBoxLayout* column_;
};

EngineInfo tool(const QString& id, const QString& label, const QString& guide)
{
    EngineInfo info;
    info.id = id;
    info.label = label;
    info.executable = u"lnh-no-such-tool"_s;
    info.setupURL = QUrl(guide);
    return info;
}

// Codex and Claude Code chosen by hand, Gemini CLI missing, after a version check.
TEST(SettingsSectionsScreens, Prerequisites)
{
    QTemporaryDir dir;
    const QString codex = dir.path() + u"/bin/codex"_s;
    const QString claude = dir.path() + u"/bin/claude"_s;
    QDir().mkpath(dir.path() + u"/bin"_s);
    for (const QString& path : {codex, claude}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EngineRegistry registry;
    const auto script = std::make_shared<test::ProviderScript>();
    for (const EngineInfo& info : {tool(u"codex"_s, u"Codex"_s, u"https://example.com/codex"_s),
                                   tool(u"claude"_s, u"Claude Code"_s, u"https://example.com/claude"_s),
                                   tool(u"gemini"_s, u"Gemini CLI"_s, u"https://example.com/gemini"_s)})
        registry.engines << std::make_shared<test::ProviderEngine>(info, script);
    OfficeStore store(dir.path() + u"/office.json"_s, registry);
    store.editState([&](OfficeState& state) {
        state.executableOverrides.insert(u"codex"_s, codex);
        state.executableOverrides.insert(u"claude"_s, claude);
    });
    SettingsPageContext context(store, store.state().offices.first(), {});
    SystemSettingsTools tools{
        .checkVersions = [](OfficeStore&) -> QCoro::Task<QMap<QString, QString>> {
            co_return QMap<QString, QString>{{u"codex"_s, u"codex-cli 0.171.0"_s},
                                             {u"claude"_s, u"2.1.3 (Claude Code)"_s},
                                             {u"gemini"_s, u"Not installed"_s}};
        },
        .chooseProgram = {},
    };
    SectionHost host;
    auto* section = new SystemSettings(context, tools);
    host.hold(section);
    section->checkNow();
    ASSERT_TRUE(test::waitUntil([&] { return !context.state().checkingTools; }));
    host.fit();
    screens::save(host, u"settings-section-system"_s);

    // "Open data folder in file manager" where no file manager answers and nothing opens folders;
    // a folder of a name that is the same on every run.
    const QString data = QDir::tempPath() + u"/Lanternhall"_s;
    const bool made = !QFileInfo::exists(data) && QDir().mkpath(data);
    test::finish(showInFileManager(data, QDBusConnection(u"no bus"_s), [](const QString&) { return false; }, &host));
    if (made)
        QDir(data).removeRecursively();
    QMessageBox* notShown = host.findChild<QMessageBox*>(u"notShownInFileManager"_s);
    ASSERT_TRUE(notShown);
    screens::save(*notShown, u"settings-section-system-folder-not-shown"_s);
    delete notShown;
}

// Reports read aloud with a chosen voice a little faster than normal.
TEST(SettingsSectionsScreens, DirectorsVoice)
{
    QTemporaryDir dir;
    OfficeStore store(dir.path() + u"/office.json"_s);
    OfficePreferences preferences;
    preferences.speakReports = true;
    preferences.voiceIdentifier = u"speechd/en/Alba"_s;
    preferences.voiceRate = 190;
    store::setPreferences(store, preferences);
    auto* speaker = new test::FakeSpeaker;
    speaker->installed = {{u"speechd/en/Alba"_s, u"Alba"_s, u"en-GB"_s}, {u"speechd/en/Rory"_s, u"Rory"_s, u"en-US"_s}};
    OfficeFeedback feedback(std::unique_ptr<OfficeSpeaker>(speaker), QDBusConnection(u"no bus"_s));
    SettingsPageContext context(store, store.state().offices.first(), {});
    SectionHost host;
    auto* section = new VoiceSettings(context, feedback);
    host.hold(section);
    host.fit();
    screens::save(host, u"settings-section-voice"_s);

    // A preview on a computer without sound output.
    speaker->problem = SpeechProblem::noSoundOutput;
    section->preview();
    host.fit();
    screens::save(host, u"settings-section-voice-no-sound"_s);
}

} // namespace
} // namespace lnh
