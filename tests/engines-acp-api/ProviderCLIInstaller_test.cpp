#include "engines-acp-api/ProviderCLIInstaller.h"

#include "engines-acp-api/FakeNPM.h"
#include "engines/Executables.h"
#include "engines/ProcessTransport.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString kInstalled = u"CLI installed. You can now sign in here."_s;
const QString kUnfinished = u"CLI installation did not finish. Check your connection, install Node.js LTS if needed and retry."_s;
const QString kNoNode = u"Install Node.js LTS using the Node.js installer below, then try again. No terminal commands are needed."_s;
const QString kCancelled = u"Installation cancelled."_s;

// An installer on the fake npm.
class ProviderCLIInstallerTest : public ::testing::Test {
protected:
    // How one install ended, and what the installer showed when it called back.
    struct Outcome {
        bool ended = false;
        int callbacks = 0;
        std::optional<QString> familyAtCallback;
        bool processAtCallback = false;
    };
    // Starts the install; the outcome fills in as the event loop runs.
    std::shared_ptr<Outcome> start(const QString& family)
    {
        auto outcome = std::make_shared<Outcome>();
        installer.install(family, [this, outcome] {
            ++outcome->callbacks;
            outcome->ended = true;
            outcome->familyAtCallback = installer.family();
            outcome->processAtCallback = installer.process != nullptr;
        });
        return outcome;
    }
    std::shared_ptr<Outcome> install(const QString& family)
    {
        auto outcome = start(family);
        EXPECT_TRUE(test::waitUntil([&] { return outcome->ended; }, test::kGenerousWaitMs));
        test::spin(20); // a second call back would come now
        return outcome;
    }
    // Starts an install that npm never finishes, and waits until npm hangs.
    std::shared_ptr<Outcome> startHanging(const QString& family)
    {
        npm.setMode("hang");
        auto outcome = start(family);
        EXPECT_TRUE(test::waitUntil([&] { return npm.hanging(); }, test::kGenerousWaitMs));
        return outcome;
    }

    test::FakeNPM npm;
    ProviderCLIInstaller installer;
};

TEST_F(ProviderCLIInstallerTest, NPMInstallsThePackageGloballyIntoTheToolsFolderThatTheLookupSearches)
{
    const QString folder = npm.folder(u"data/Tallowmere/provider-tools"_s);
    EXPECT_EQ(ProviderCLIInstaller::toolsFolder(), folder);
    const struct {
        QString family;
        QString package;
    } cases[] = {
        {u"gemini"_s, u"@google/gemini-cli@latest"_s},
        {u"grok"_s, u"@xai-official/grok@latest"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        const auto outcome = install(c.family);
        EXPECT_EQ(installer.message(), kInstalled);
        EXPECT_EQ(installer.messageProvider(), c.family);
        EXPECT_EQ(npm.recorded(u"args"_s).split(u'\n', Qt::SkipEmptyParts),
                  (QStringList{u"install"_s, u"--global"_s, u"--prefix"_s, folder, u"--no-audit"_s, u"--no-fund"_s, c.package}));
        EXPECT_EQ(npm.recorded(u"cwd"_s).trimmed(), folder);
        EXPECT_EQ(npm.recorded(u"config"_s), u"prefix="_s + folder + u"\ncache="_s + folder + u"/cache\n"_s);
        EXPECT_EQ(npm.recorded(u"stdin"_s), QString()) << "npm's input is closed at once";
        // The engines start what npm linked, without any configuration.
        EXPECT_EQ(Executables::find(EngineInfo{.id = c.family, .executable = c.family}, std::nullopt),
                  folder + u"/bin/"_s + c.family);
    }
}

TEST_F(ProviderCLIInstallerTest, CallsBackOnceAfterTheInstallHasBeenCleared)
{
    QSignalSpy changes(&installer, &ProviderCLIInstaller::changed);
    const auto outcome = start(u"gemini"_s);
    EXPECT_EQ(installer.family(), u"gemini"_s);
    EXPECT_EQ(installer.message(), u"Downloading the official CLI \u2026"_s);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(outcome->ended) << "the install runs after the caller has returned";

    ASSERT_TRUE(test::waitUntil([&] { return outcome->ended; }, test::kGenerousWaitMs));
    test::spin(20);
    EXPECT_EQ(outcome->callbacks, 1);
    EXPECT_EQ(outcome->familyAtCallback, std::nullopt) << "a refresh the callback starts sees no install";
    EXPECT_FALSE(outcome->processAtCallback);
    EXPECT_EQ(installer.family(), std::nullopt);
    EXPECT_EQ(installer.messageProvider(), u"gemini"_s) << "the result stays with its family";
}

TEST_F(ProviderCLIInstallerTest, AnNPMThatLeavesNoRunnableCommandHasNotFinished)
{
    const struct {
        QByteArray mode;
        QString why;
    } cases[] = {
        {"fail", u"exits 1"_s},
        {"broken", u"exits 1 after linking the command"_s},
        {"nothing", u"exits 0 without installing"_s},
        {"plain", u"exits 0 leaving a command that cannot run"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        QDir(ProviderCLIInstaller::toolsFolder()).removeRecursively();
        npm.setMode(c.mode);
        const auto outcome = install(u"gemini"_s);
        EXPECT_EQ(outcome->callbacks, 1);
        EXPECT_EQ(installer.message(), kUnfinished);
        EXPECT_EQ(installer.family(), std::nullopt);
    }
}

TEST_F(ProviderCLIInstallerTest, WithoutNPMNothingIsCreated)
{
    const QString empty = npm.folder(u"empty"_s);
    QDir().mkpath(empty);
    const test::ScopedEnvironment noNPM("PATH", test::FakeNPM::path(empty));
    if (const auto elsewhere = Executables::find(ProviderCLIInstaller::npmDescriptor(), std::nullopt))
        GTEST_SKIP() << "this computer has npm where the lookup always searches: " << elsewhere->toStdString();

    const auto outcome = install(u"grok"_s);
    EXPECT_EQ(outcome->callbacks, 1);
    EXPECT_EQ(installer.message(), kNoNode);
    EXPECT_FALSE(QFileInfo::exists(ProviderCLIInstaller::toolsFolder()));
}

TEST_F(ProviderCLIInstallerTest, AToolsFolderThatCannotBeMadeSaysWhyInPlainWords)
{
    // A file where the app's data folder should be.
    QFile blocker(npm.folder(u"data"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const auto outcome = install(u"gemini"_s);
    EXPECT_EQ(installer.message(), u"Could not create the folder “"_s + ProviderCLIInstaller::toolsFolder()
                                       + u"”: a file stands where a folder is expected."_s);
    EXPECT_FALSE(npm.ran());
}

TEST_F(ProviderCLIInstallerTest, OneInstallAtATimeAndOnlyTheKnownFamilies)
{
    QSignalSpy changes(&installer, &ProviderCLIInstaller::changed);
    for (const QString& family : {u""_s, u"codex"_s, u"Gemini"_s, u"npm"_s}) {
        const auto ignored = start(family);
        test::spin(20);
        EXPECT_FALSE(ignored->ended) << family.toStdString();
    }
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(installer.family(), std::nullopt);
    EXPECT_EQ(installer.message(), std::nullopt);

    const auto running = startHanging(u"gemini"_s);
    const int changesWhileRunning = changes.size();
    const auto second = start(u"grok"_s);
    const auto third = start(u"gemini"_s);
    test::spin(20);
    EXPECT_EQ(changes.size(), changesWhileRunning);
    EXPECT_EQ(installer.family(), u"gemini"_s);
    EXPECT_EQ(installer.messageProvider(), u"gemini"_s);

    installer.task.cancel();
    installer.process->stop();
    ASSERT_TRUE(test::waitUntil([&] { return running->ended; }, test::kGenerousWaitMs));
    test::spin(20);
    EXPECT_FALSE(second->ended) << "an ignored request never calls back";
    EXPECT_FALSE(third->ended);
}

TEST_F(ProviderCLIInstallerTest, TheWatchdogStopsAHangingNPMAsUnfinished)
{
    ManualBootTimers timers;
    const auto outcome = startHanging(u"gemini"_s);
    EXPECT_TRUE(timers.armed().contains(ProviderCLIInstaller::watchdog));
    EXPECT_EQ(timers.fire(ProviderCLIInstaller::watchdog), 1);

    ASSERT_TRUE(test::waitUntil([&] { return outcome->ended; }, test::kGenerousWaitMs));
    EXPECT_EQ(installer.message(), kUnfinished);
}

TEST_F(ProviderCLIInstallerTest, CancelWinsOverTheExitStatusOfTheStoppedNPM)
{
    ManualBootTimers timers; // the watchdog never fires
    const auto outcome = startHanging(u"grok"_s);
    ASSERT_NE(installer.process, nullptr);
    installer.task.cancel();
    installer.process->stop();

    ASSERT_TRUE(test::waitUntil([&] { return outcome->ended; }, test::kGenerousWaitMs));
    EXPECT_EQ(installer.message(), kCancelled);
    EXPECT_EQ(installer.messageProvider(), u"grok"_s);
    EXPECT_EQ(installer.process, nullptr);
}

TEST_F(ProviderCLIInstallerTest, AntigravityIsRefusedBeforeAnythingRunsOrIsCreated)
{
    const auto outcome = start(u"antigravity"_s);
    EXPECT_EQ(installer.family(), u"antigravity"_s);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->ended; }, test::kGenerousWaitMs));
    test::spin(20);
    EXPECT_EQ(outcome->callbacks, 1);
    EXPECT_EQ(installer.message(), u"Could not verify Google's Antigravity release manifest."_s);
    EXPECT_EQ(installer.messageProvider(), u"antigravity"_s);
    EXPECT_FALSE(npm.ran());
    EXPECT_FALSE(QFileInfo::exists(ProviderCLIInstaller::toolsFolder()));
}

} // namespace
} // namespace lnh
