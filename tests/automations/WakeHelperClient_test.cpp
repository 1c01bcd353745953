#include "automations/WakeHelperClient.h"

#include "support/Files.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

using Result = std::expected<WakeHelperReply, WakeFailure>;

class WakeHelperClientTest : public ::testing::Test {
protected:
    WakeHelperClientTest()
    {
        installation.helperProgram = folder.filePath(QStringLiteral("LNHWakeHelper"));
        installation.unitFolder = folder.path();
        installation.socketUnit = folder.filePath(QStringLiteral("lanternhall-wake-helper@.socket"));
        installation.serviceUnit = folder.filePath(QStringLiteral("lanternhall-wake-helper@.service"));
        installation.socket = folder.filePath(QStringLiteral("helper.socket"));
        installation.user = QStringLiteral("owner");
        installation.settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    }

    void install(const QByteArray& helper = "helper build")
    {
        for (const auto& [path, bytes] : {std::pair {installation.helperProgram, helper}, std::pair {installation.socketUnit, QByteArray("[Socket]\n")},
                                          std::pair {installation.serviceUnit, QByteArray("[Service]\n")}}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }

    void listen() { ASSERT_TRUE(server.listen(installation.socket)); }

    std::unique_ptr<WakeHelperClient> client()
    {
        return std::make_unique<WakeHelperClient>(installation, [this](std::optional<QByteArray> request) -> QCoro::Task<Result> {
            calls.append(request);
            Result reply = answer;
            co_return reply;
        });
    }

    QString bundledDigest() const { return *WakeHelperRegistrationDigest::bundled(installation.helperProgram, installation.socketUnit); }
    std::optional<QString> stored() const
    {
        const QVariant value = QSettings(installation.settingsFile, QSettings::IniFormat).value(WakeHelperClient::digestKey);
        return value.isValid() ? std::optional(value.toString()) : std::nullopt;
    }
    void store(const QString& digest) { QSettings(installation.settingsFile, QSettings::IniFormat).setValue(WakeHelperClient::digestKey, digest); }

    static WakeHelperReply fromBuild(std::optional<QString> build)
    {
        WakeHelperReply reply = WakeHelperReply::success(WakeSnapshot());
        reply.buildVersion = std::move(build);
        return reply;
    }

    QTemporaryDir folder;
    WakeHelperInstallation installation;
    QLocalServer server;
    QList<std::optional<QByteArray>> calls;
    Result answer = fromBuild(QString::fromLatin1(WakeHelperIdentity::buildVersion));
};

TEST_F(WakeHelperClientTest, StatusFollowsTheInstallationAndThisUsersSocket)
{
    auto wake = client();
    EXPECT_EQ(wake->title(), QStringLiteral("Enable wake control once"));
    EXPECT_EQ(wake->readRegistration(), WakeRegistration::notFound);
    install();
    EXPECT_EQ(wake->readRegistration(), WakeRegistration::notRegistered);
    listen();
    EXPECT_EQ(wake->readRegistration(), WakeRegistration::enabled);
}

TEST_F(WakeHelperClientTest, DigestIsVersionedHexOverLabelHelperAndUnit)
{
    const QString digest = WakeHelperRegistrationDigest::make("identity", "unit");
    EXPECT_TRUE(digest.startsWith(QStringLiteral("v2:")));
    EXPECT_EQ(digest.size(), 67);
    EXPECT_EQ(digest, digest.toLower());
    EXPECT_NE(digest, WakeHelperRegistrationDigest::make("identit", "yunit"));
    EXPECT_FALSE(WakeHelperRegistrationDigest::bundled(installation.helperProgram, installation.socketUnit));
}

TEST_F(WakeHelperClientTest, AMissingOrBrokenInstallationSaysWhatIsMissing)
{
    // Nothing installed: the text names what is missing and how it comes back.
    const auto missing = WakeHelperRegistrationDigest::bundled(installation.helperProgram, installation.socketUnit);
    ASSERT_FALSE(missing);
    const QString absent = missing.error().errorDescription();
    EXPECT_TRUE(absent.contains(installation.helperProgram)) << absent.toStdString();

    // An empty unit cannot be fingerprinted.
    install();
    QFile unit(installation.socketUnit);
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly | QIODevice::Truncate));
    unit.close();
    const auto broken = WakeHelperRegistrationDigest::bundled(installation.helperProgram, installation.socketUnit);
    ASSERT_FALSE(broken);
    const QString empty = broken.error().errorDescription();
    EXPECT_TRUE(empty.contains(installation.socketUnit)) << empty.toStdString();
    for (const QString& text : {absent, empty}) {
        EXPECT_TRUE(text.contains(QStringLiteral("Install Lanternhall again"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("README"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("complete"), Qt::CaseInsensitive)) << text.toStdString();
    }
}

TEST_F(WakeHelperClientTest, FirstCheckPingsStoresTheDigestAndSendsChanges)
{
    install();
    listen();
    auto wake = client();
    test::finish(wake->refresh());
    EXPECT_TRUE(wake->ready());
    EXPECT_EQ(wake->title(), QStringLiteral("Wake control enabled"));
    EXPECT_EQ(stored(), bundledDigest());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(calls[0]);

    WakeChangeRequest request;
    request.desiredPlan = WakePlan {7, 30, WakeDays::weekdays};
    const auto sent = test::finish(wake->apply(request));
    ASSERT_TRUE(sent.value && *sent.value) << (sent.value ? sent.value->error().errorDescription().toStdString() : "not done");
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2], request.encoded());
}

TEST_F(WakeHelperClientTest, AnotherBuildNeedsAnUpdate)
{
    install();
    listen();
    // A digest of another build: the helper is not contacted.
    store(QStringLiteral("v2:other"));
    auto wake = client();
    test::finish(wake->refresh());
    EXPECT_TRUE(wake->needsUpdate());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(wake->title(), QStringLiteral("Wake control update available"));
    const auto sent = test::finish(wake->apply(WakeChangeRequest {}));
    ASSERT_TRUE(sent.value && !*sent.value);
    EXPECT_EQ(sent.value->error().kind(), WakeFailure::Kind::incompatibleProtocol);
    EXPECT_TRUE(calls.isEmpty());

    // A helper answering with another build, or none.
    for (const std::optional<QString>& build : {std::optional<QString>(QStringLiteral("0.0.1")), std::optional<QString>()}) {
        QSettings(installation.settingsFile, QSettings::IniFormat).remove(WakeHelperClient::digestKey);
        answer = fromBuild(build);
        test::finish(wake->refresh());
        EXPECT_TRUE(wake->needsUpdate());
        EXPECT_FALSE(wake->verified());
    }

    // Enabling after the update trusts the installed build again once it answers.
    answer = fromBuild(QString::fromLatin1(WakeHelperIdentity::buildVersion));
    store(QStringLiteral("v2:other"));
    test::finish(wake->enable());
    EXPECT_TRUE(wake->ready());
    EXPECT_EQ(stored(), bundledDigest());
}

TEST_F(WakeHelperClientTest, TheSetupCommandsNameThisUserAndTheInstalledUnits)
{
    auto wake = client();
    // Not installed, and not a build either: there is no command to give, only what is needed.
    EXPECT_EQ(wake->enableCommands(), QString());
    ASSERT_TRUE(wake->installationNote());
    EXPECT_TRUE(wake->installationNote()->startsWith(QStringLiteral("Wake control needs the installed Lanternhall")))
        << wake->installationNote()->toStdString();

    install();
    EXPECT_EQ(wake->installationNote(), std::nullopt);
    EXPECT_EQ(wake->enableCommands(),
              QStringLiteral("sudo cp ") + folder.path() + QStringLiteral("/lanternhall-wake-helper@.* /etc/systemd/system/\n"
                                                                      "sudo systemctl daemon-reload\n"
                                                                      "sudo systemctl enable --now lanternhall-wake-helper@owner.socket"));
}

// The commands as a terminal runs them, with stand-ins for sudo, systemctl, cp and cmake that
// write their names and arguments to a log, one a line (sudo runs the rest).
class WakeCommandsInATerminal : public WakeHelperClientTest {
protected:
    WakeCommandsInATerminal()
    {
        for (const char* name : {"systemctl", "cp", "cmake"})
            test::writeFile(bin(name), QByteArray("#!/bin/sh\n{ echo ") + name + " ; printf '%s\\n' \"$@\"; } >> \"$LOG\"\n", 0700);
        test::writeFile(bin("sudo"), "#!/bin/sh\n{ echo sudo ; printf '%s\\n' \"$@\"; } >> \"$LOG\"\nexec \"$@\"\n", 0700);
    }

    QString bin(const char* name) const { return stands.filePath(QStringLiteral("bin/") + QString::fromLatin1(name)); }

    // Runs `commands` as pasted into bash, stopping at the first that fails; the log, or the
    // shell's complaint.
    QString run(const QString& commands) const
    {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), stands.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("LOG"), stands.filePath(QStringLiteral("log")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-e"), QStringLiteral("-c"), commands});
        EXPECT_TRUE(shell.waitForFinished(60'000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        QFile log(stands.filePath(QStringLiteral("log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    QTemporaryDir stands;
};

TEST_F(WakeCommandsInATerminal, TheCopiedCommandsSetUpTheUnitsOfTheRealInstall)
{
    // An install in a folder whose name a shell would split and unquote, laid out as the
    // installation puts it: the units in share/lanternhall/systemd, the helper in libexec.
    const QString prefix = folder.filePath(QStringLiteral("Ada's apps/lanternhall"));
    const QString units = prefix + QStringLiteral("/share/lanternhall/systemd");
    installation.helperProgram = prefix + QStringLiteral("/libexec/lanternhall/LNHWakeHelper");
    installation.unitFolder = units;
    installation.socketUnit = units + QStringLiteral("/lanternhall-wake-helper@.socket");
    installation.serviceUnit = units + QStringLiteral("/lanternhall-wake-helper@.service");
    ASSERT_TRUE(QDir().mkpath(units) && QDir().mkpath(prefix + QStringLiteral("/libexec/lanternhall")));
    install();
    const QString commands = client()->enableCommands();
    ASSERT_FALSE(commands.isEmpty());

    const QStringList copy {units + QStringLiteral("/lanternhall-wake-helper@.service"),
                            units + QStringLiteral("/lanternhall-wake-helper@.socket"), QStringLiteral("/etc/systemd/system/")};
    const QStringList enable {QStringLiteral("enable"), QStringLiteral("--now"), QStringLiteral("lanternhall-wake-helper@owner.socket")};
    QStringList expected;
    expected << QStringLiteral("sudo") << QStringLiteral("cp") << copy << QStringLiteral("cp") << copy;
    expected << QStringLiteral("sudo") << QStringLiteral("systemctl") << QStringLiteral("daemon-reload") << QStringLiteral("systemctl")
             << QStringLiteral("daemon-reload");
    expected << QStringLiteral("sudo") << QStringLiteral("systemctl") << enable << QStringLiteral("systemctl") << enable;
    EXPECT_EQ(run(commands), expected.join(u'\n') + u'\n') << commands.toStdString();
}

TEST_F(WakeCommandsInATerminal, ABuildThatWasNeverInstalledIsGivenTheCommandThatInstallsIt)
{
    const QString build = QDir(folder.path()).canonicalPath() + QStringLiteral("/my build");
    for (const char* name : {"CMakeCache.txt", "cmake_install.cmake", "Lanternhall"})
        test::writeFile(build + u'/' + QString::fromLatin1(name), "x");
    WakeHelperInstallation fromBuild = WakeHelperInstallation::of(build + QStringLiteral("/Lanternhall"));
    EXPECT_EQ(fromBuild.layout, (platform::InstallLayout {platform::InstallLayout::Kind::build, build}));
    fromBuild.socket = installation.socket;
    fromBuild.user = installation.user;
    fromBuild.settingsFile = installation.settingsFile;
    installation = fromBuild;
    auto wake = client();

    const QString commands = wake->enableCommands();
    EXPECT_EQ(run(commands), QStringLiteral("sudo\ncmake\n--install\n%1\n--prefix\n/opt/lanternhall\n"
                                            "cmake\n--install\n%1\n--prefix\n/opt/lanternhall\n").arg(build))
        << commands.toStdString();
    ASSERT_TRUE(wake->installationNote());
    test::finish(wake->enable());
    ASSERT_TRUE(wake->issue());
    for (const QString& text : {commands, *wake->installationNote(), *wake->issue()}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(QStringLiteral("<prefix>")));
        EXPECT_FALSE(text.contains(QStringLiteral("README")));
        // The build's folder is what the command installs; nothing inside it is named.
        EXPECT_FALSE(text.contains(build + u'/'));
        EXPECT_FALSE(text.contains(QDir::cleanPath(build + QStringLiteral("/.."))+ QStringLiteral("/libexec")));
    }
    EXPECT_TRUE(wake->installationNote()->contains(QStringLiteral("/opt/lanternhall/bin/Lanternhall")));
}

TEST_F(WakeHelperClientTest, EnableAndRemoveSayWhatToRunWhenTheSystemDisagrees)
{
    install();
    auto wake = client();
    test::finish(wake->enable());
    ASSERT_TRUE(wake->issue());
    // The commands stand in the card beside the issue, which points at them.
    EXPECT_EQ(*wake->issue(), QStringLiteral("Wake control is not set up for you yet. Run the commands shown here once in a "
                                             "terminal, then choose Check wake control."));
    EXPECT_EQ(wake->registration(), WakeRegistration::notRegistered);
    const auto sent = test::finish(wake->apply(WakeChangeRequest {}));
    ASSERT_TRUE(sent.value && !*sent.value);
    EXPECT_EQ(sent.value->error().errorDescription(), *wake->issue());

    listen();
    test::finish(wake->refresh());
    ASSERT_TRUE(wake->ready());
    test::finish(wake->remove());
    ASSERT_TRUE(wake->issue());
    EXPECT_TRUE(wake->issue()->contains(QStringLiteral("sudo systemctl disable --now lanternhall-wake-helper@owner.socket")));
    EXPECT_EQ(stored(), bundledDigest());

    server.close();
    test::finish(wake->remove());
    EXPECT_FALSE(wake->issue());
    EXPECT_FALSE(stored());
    EXPECT_EQ(wake->registration(), WakeRegistration::notRegistered);
}

TEST_F(WakeHelperClientTest, AFailedChangeNeedsAttention)
{
    install();
    listen();
    auto wake = client();
    test::finish(wake->refresh());
    ASSERT_TRUE(wake->ready());
    // The refresh before the change still succeeds; the change itself is refused.
    auto helper = installation;
    int call = 0;
    WakeHelperClient refusing(helper, [&](std::optional<QByteArray>) -> QCoro::Task<Result> {
        Result reply = ++call == 1 ? answer : Result(WakeHelperReply::failure(WakeFailure(WakeFailure::Kind::conflict)));
        co_return reply;
    });
    const auto sent = test::finish(refusing.apply(WakeChangeRequest {}));
    ASSERT_TRUE(sent.value && !*sent.value);
    EXPECT_EQ(sent.value->error().kind(), WakeFailure::Kind::conflict);
    EXPECT_FALSE(refusing.verified());
    EXPECT_EQ(refusing.title(), QStringLiteral("Wake control needs attention"));
    EXPECT_EQ(refusing.issue(), WakeFailure(WakeFailure::Kind::conflict).errorDescription());
}

} // namespace
} // namespace lnh
