// What the views tell the owner to run or where to put things, for a build that was never
// installed: none of them names a path inside the build or a part of the project's documents, and
// those that need the installed application give the one command that installs this build.

#include "lifecycle/LifecycleFailure.h"
#include "mac/views/MacStatusCards.h"
#include "platform/InstallLayout.h"
#include "whatsapp-runtime/WhatsAppLocalTransport.h"
#include "whatsapp/WhatsAppClientPlace.h"
#include "whatsapp/WhatsAppRecords.h"
#include "whatsapp/views/WhatsAppSetupView.h"

#include "support/Files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

TEST(InstallAdvice, ABuildThatWasNeverInstalledIsToldHowToInstallItAndNoPathInsideIt)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A configured build with the application made in it; a quote in its name must survive the shell.
    const QString build = QDir(root.path()).canonicalPath() + u"/ada's build"_s;
    for (const QString& name : {u"CMakeCache.txt"_s, u"cmake_install.cmake"_s, u"Lanternhall"_s})
        ASSERT_TRUE(test::writeFile(build + u'/' + name, "x"));
    const QString program = build + u"/Lanternhall"_s;
    const platform::InstallLayout layout = platform::InstallLayout::of(program);
    ASSERT_EQ(layout, (platform::InstallLayout{platform::InstallLayout::Kind::build, build}));
    const QString install = platform::installCommand(build, platform::InstallOwner::user);

    struct Shown {
        QStringList texts;    // everything the owner reads
        QString command;      // the command to copy, on a line of its own; empty where none is due
    };
    macSystemPermission::Desktop desktop;
    desktop.program = layout;
    const struct {
        const char* name;
        bool commandDue;
        std::function<Shown()> shown;
    } cases[] = {
        {"the WhatsApp check", true,
         [&] {
             const WhatsAppLocalTransport transport(WhatsAppLocalTransport::bundledPaths(program));
             try {
                 transport.requireRuntime();
             } catch (const WhatsAppSetupError& error) {
                 const QString text = error.localizedDescription();
                 return Shown{{text}, text.section(u'\n', -1)};
             }
             return Shown{{u"no failure"_s}, {}};
         }},
        {"the WhatsApp setup card", true,
         [&] {
             return Shown{{WhatsAppSetupView::localSetupText(layout)}, WhatsAppClientPlace::installCommand(layout)};
         }},
        {"the app control row without its helper", true,
         [&] {
             const MacToolStatusCard card(MacComputerStatus::of(desktop, std::nullopt));
             return Shown{{card.headline(), card.path(), card.explanation()}, card.installCommand()};
         }},
        {"the app control row with the helper the build made", false,
         [&] {
             const MacToolStatusCard card(MacComputerStatus::of(desktop, build + u"/LNHAppControl"_s));
             EXPECT_EQ(card.headline(), u"Installed, not usable here"_s);
             return Shown{{card.headline(), card.path(), card.explanation()}, card.installCommand()};
         }},
        {"the updates", true,
         [&] {
             const QString text = noUpdateFeedText(layout);
             EXPECT_TRUE(text.startsWith(noUpdateFeedSentence(layout))) << text.toStdString();
             return Shown{{text}, text.section(u'\n', -1)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = c.shown();
        for (const QString& text : shown.texts) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_FALSE(text.contains(build + u'/')) << "names a path inside the build";
            EXPECT_FALSE(text.contains(u"README"_s, Qt::CaseInsensitive));
            EXPECT_FALSE(text.contains(u"<prefix>"_s));
        }
        EXPECT_EQ(shown.command, c.commandDue ? install : QString());
    }
}

} // namespace
} // namespace lnh
