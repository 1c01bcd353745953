// LNHAppControl as a program: its answers without a desktop, and its work on a real X server
// (Xvfb) with a real accessibility bus on a private session bus, against zenity and xmessage.

#include "support/DesktopSession.h"
#include "support/EventLoop.h"
#include "support/Files.h"
#include "support/PrivateBus.h"
#include "support/Tasks.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lnh::test;

namespace {

const QString kProbeID = DesktopSession::probeID();

struct Answer {
    int exitCode = -1;
    QJsonObject object;
    bool success() const { return object.value("success").toBool(); }
    QJsonObject data() const { return object.value("data").toObject(); }
    QString message() const { return object.value("error").toObject().value("message").toString(); }
};

Answer runHelper(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(LNH_APPCONTROL_EXECUTABLE), arguments);
    helper.closeWriteChannel();
    Answer answer;
    if (!helper.waitForFinished(kGenerousWaitMs)) {
        helper.kill();
        helper.waitForFinished();
        return answer;
    }
    answer.exitCode = helper.exitCode();
    const QByteArray out = helper.readAllStandardOutput();
    answer.object = QJsonDocument::fromJson(out).object();
    EXPECT_TRUE(out.endsWith('\n') && out.count('\n') == 1) << out.constData();
    return answer;
}

QProcessEnvironment quietEnvironment(const QString& runtime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("XDG_RUNTIME_DIR", runtime);
    // A session bus that nobody listens on: nothing of the developer's desktop answers.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-bus");
    return environment;
}

} // namespace

// Without a desktop the helper still answers with exactly one object, and every failure is a
// report with exit status 1.
TEST(AppControlProgram, AnswersOneObjectWithoutADesktop)
{
    QTemporaryDir runtime;
    const QProcessEnvironment environment = quietEnvironment(runtime.path());
    struct Case {
        QStringList arguments;
        QString message; // empty: success
    };
    const Case cases[] = {
        {{"window", "owner", "--app", kProbeID, "--window-id", "12", "--json"}, {}},
        {{"window", "list", "--app", kProbeID, "--json", "--no-remote", "--bogus"}, "Unknown option --bogus."},
        {{"window", "list", "--app", "not-an-id", "--json", "--no-remote"}, "The app id is not a desktop entry id."},
        {{"see", "--app", kProbeID, "--window-id", "0", "--json"}, "The window id is not a window number."},
        {{"see", "--app", kProbeID, "--window-id", "4294967296", "--json"}, "The window id is not a window number."},
        {{"see", "--app", kProbeID, "--window-id", "5", "--json"}, "No X11 display is reachable for app control."},
        {{"click", "--app", kProbeID, "--window-id", "5", "--snapshot", "../../etc/passwd", "--on", "element_1"},
         "The snapshot is unknown. Observe the window again."},
        {{"launch", "--app", kProbeID}, "Unknown command."},
        {{"type", "--app", kProbeID, "--window-id", "5", "--text"}, "Missing value for --text."},
    };
    for (const Case& c : cases) {
        const Answer answer = runHelper(c.arguments, environment);
        if (c.message.isEmpty()) {
            EXPECT_EQ(answer.exitCode, 0) << c.arguments.join(' ').toStdString();
            EXPECT_TRUE(answer.success());
        } else {
            EXPECT_EQ(answer.exitCode, 1) << c.arguments.join(' ').toStdString();
            EXPECT_EQ(answer.object.value("success"), QJsonValue(false));
            EXPECT_EQ(answer.message(), c.message);
        }
    }
    const Answer owner = runHelper({"window", "owner", "--app", kProbeID, "--window-id", "12", "--json"}, environment);
    EXPECT_EQ(owner.data(), (QJsonObject{{"owned", false}}));

    const Answer status = runHelper({"permissions", "status", "--all-sources", "--json", "--no-remote"}, environment);
    EXPECT_EQ(status.exitCode, 0);
    for (const QJsonValue& permission : status.data().value("permissions").toArray())
        EXPECT_FALSE(permission.toObject().value("granted").toBool()) << permission.toObject().value("name").toString().toStdString();
}

TEST(AppControlProgram, RefusesAWaylandSession)
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = quietEnvironment(runtime.path());
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    environment.insert("DISPLAY", ":0");
    const Answer see = runHelper({"see", "--app", kProbeID, "--window-id", "5", "--json"}, environment);
    EXPECT_EQ(see.exitCode, 1);
    EXPECT_EQ(see.message(), "App control needs an X11 desktop session; this session runs on Wayland.");
    const Answer status = runHelper({"permissions", "status", "--all-sources", "--json", "--no-remote"}, environment);
    EXPECT_EQ(status.data().value("session").toString(), "wayland");
}

namespace {

// The helper's own desktop (see support/DesktopSession.h), whose application folder holds the
// probe's desktop entry.
class AppControlDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = DesktopSession::unavailable())
            GTEST_SKIP() << reason->toStdString();
        zenity_ = DesktopSession::zenity();
        const QString problem = desktop_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        answerFile_ = desktop_.answerFile();
        environment_ = desktop_.environment();
    }

    void TearDown() override { desktop_.stop(); }

    Answer run(const QStringList& arguments) { return runHelper(arguments, environment_); }

    // Starts the probe through its desktop entry and returns its window.
    qint64 launchProbe()
    {
        const Answer launched = run({"app", "launch", "--bundle-id", kProbeID, "--foreground", "--wait-ready", "--json", "--no-remote"});
        EXPECT_TRUE(launched.success()) << launched.message().toStdString();
        const QJsonArray windows = launched.data().value("windows").toArray();
        EXPECT_EQ(windows.size(), 1);
        return windows.isEmpty() ? 0 : windows.first().toObject().value("window_id").toInteger();
    }

    Answer observe(qint64 window)
    {
        return run({"see", "--app", kProbeID, "--window-id", QString::number(window), "--fresh", "--max-elements", "400", "--depth",
                    "20", "--timeout", "20s", "--json", "--no-remote", "--tree", "--no-screenshot"});
    }

    static QString elementNamed(const Answer& observation, const QString& role, const QString& label)
    {
        for (const QJsonValue& element : observation.data().value("elements").toArray()) {
            const QJsonObject object = element.toObject();
            if (object.value("role").toString() == role && (label.isNull() || object.value("label").toString() == label))
                return object.value("id").toString();
        }
        return {};
    }

    DesktopSession desktop_;
    QProcessEnvironment environment_;
    QString zenity_;
    QString answerFile_;
};

QSize xwininfoSize(const QProcessEnvironment& environment, qint64 window)
{
    QProcess xwininfo;
    xwininfo.setProcessEnvironment(environment);
    xwininfo.start("xwininfo", {"-id", QString::number(window)});
    if (!xwininfo.waitForFinished(kGenerousWaitMs))
        return {};
    const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const auto width = QRegularExpression("Width: (\\d+)").match(out);
    const auto height = QRegularExpression("Height: (\\d+)").match(out);
    return QSize(width.captured(1).toInt(), height.captured(1).toInt());
}

} // namespace

TEST_F(AppControlDesktop, ObservesTypesIntoAndConfirmsZenitysEntry)
{
    if (zenity_.isEmpty())
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    const Answer status = run({"permissions", "status", "--all-sources", "--json", "--no-remote"});
    EXPECT_EQ(status.data().value("permissions").toArray(),
              (QJsonArray{QJsonObject{{"name", "accessibility"}, {"granted", true}}, QJsonObject{{"name", "screen_recording"}, {"granted", true}},
                          QJsonObject{{"name", "input"}, {"granted", true}}}));

    const qint64 window = launchProbe();
    ASSERT_GT(window, 0);
    const Answer windows = run({"window", "list", "--app", kProbeID, "--json", "--no-remote"});
    ASSERT_EQ(windows.data().value("windows").toArray().size(), 1);
    EXPECT_EQ(windows.data().value("windows").toArray().first().toObject().value("window_title").toString(), "Probe entry");
    EXPECT_EQ(run({"window", "owner", "--app", kProbeID, "--window-id", QString::number(window), "--json"}).data(),
              (QJsonObject{{"owned", true}}));
    EXPECT_EQ(run({"window", "owner", "--app", "org.other.app", "--window-id", QString::number(window), "--json"}).data(),
              (QJsonObject{{"owned", false}}));

    const Answer observation = observe(window);
    ASSERT_TRUE(observation.success()) << observation.message().toStdString();
    const QString snapshot = observation.data().value("snapshot_id").toString();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9][A-Za-z0-9_.:-]{0,199}$").match(snapshot).hasMatch());
    const QString ok = elementNamed(observation, "push button", "OK");
    ASSERT_FALSE(ok.isEmpty()) << QJsonDocument(observation.object).toJson().constData();
    EXPECT_TRUE(ok.startsWith("element_"));
    EXPECT_FALSE(elementNamed(observation, "label", "Your name?").isEmpty());

    // The snapshot is kept privately, in a folder of the runtime folder that only its owner enters.
    const QFileInfo snapshots(desktop_.filePath("runtime/lanternhall-appcontrol"));
    EXPECT_EQ(modeOf(snapshots.filePath()), 0700u);
    EXPECT_EQ(modeOf(snapshots.filePath() + "/" + snapshot + ".json"), 0600u);

    const QStringList target{"--app", kProbeID, "--window-id", QString::number(window), "--snapshot", snapshot, "--json", "--no-remote"};
    // The text field has no action that stands for a click (its "activate" would submit the
    // dialog): it is clicked with the pointer, and the dialog stays open.
    const QString field = elementNamed(observation, "text", QString());
    ASSERT_FALSE(field.isEmpty());
    const Answer fieldClicked = run(QStringList{"click"} + target + QStringList{"--on", field});
    ASSERT_TRUE(fieldClicked.success()) << fieldClicked.message().toStdString();
    EXPECT_EQ(fieldClicked.data().value("method").toString(), "pointer");
    EXPECT_EQ(run({"window", "list", "--app", kProbeID, "--json", "--no-remote"}).data().value("windows").toArray().size(), 1);
    // The caller doubles backslashes; the field gets the literal text.
    const Answer typed = run(QStringList{"type"} + target + QStringList{"--text", R"(Ada \\ "L")", "--clear"});
    ASSERT_TRUE(typed.success()) << typed.message().toStdString();
    const Answer clicked = run(QStringList{"click"} + target + QStringList{"--on", ok});
    ASSERT_TRUE(clicked.success()) << clicked.message().toStdString();
    EXPECT_EQ(clicked.data().value("method").toString(), "accessibility");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(answerFile_).size() > 0; }, kGenerousWaitMs));
    QFile answer(answerFile_);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(answer.readAll(), "Ada \\ \"L\"\n");
}

TEST_F(AppControlDesktop, PressesKeysInTheWindowOfItsSnapshotOnly)
{
    if (zenity_.isEmpty())
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    const qint64 window = launchProbe();
    ASSERT_GT(window, 0);
    const Answer observation = observe(window);
    ASSERT_TRUE(observation.success()) << observation.message().toStdString();
    const QString snapshot = observation.data().value("snapshot_id").toString();

    // A snapshot answers only for the window it was taken of.
    const Answer elsewhere = run({"press", "--app", kProbeID, "--window-id", QString::number(window + 1), "--snapshot", snapshot, "--json",
                                  "--no-remote", "--key", "return"});
    EXPECT_EQ(elsewhere.exitCode, 1);
    EXPECT_EQ(elsewhere.message(), "The snapshot belongs to another app or window.");
    const Answer unknownElement = run({"click", "--app", kProbeID, "--window-id", QString::number(window), "--snapshot", snapshot,
                                       "--json", "--no-remote", "--on", "element_999"});
    EXPECT_EQ(unknownElement.message(), "The element is not part of this snapshot.");

    const QStringList target{"--app", kProbeID, "--window-id", QString::number(window), "--snapshot", snapshot, "--json", "--no-remote"};
    ASSERT_TRUE(run(QStringList{"type"} + target + QStringList{"--text", "by keys"}).success());
    const Answer pressed = run(QStringList{"press"} + target + QStringList{"--key", "return"});
    ASSERT_TRUE(pressed.success()) << pressed.message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(answerFile_).size() > 0; }, kGenerousWaitMs));
    QFile answer(answerFile_);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(answer.readAll(), "by keys\n");
}

TEST_F(AppControlDesktop, CapturesTheWindowAsAPrivatePNGOfItsSize)
{
    if (zenity_.isEmpty())
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    if (QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "xwininfo is not installed (Debian package x11-utils)";
    const qint64 window = launchProbe();
    ASSERT_GT(window, 0);
    const QString path = desktop_.filePath("capture.png");
    const QStringList arguments{"see",  "--app",    kProbeID, "--window-id", QString::number(window), "--fresh", "--max-elements",
                                "400",  "--depth",  "20",     "--timeout",   "20s",  "--json", "--no-remote", "--mode", "window",
                                "--format", "png",  "--path", path};
    const Answer captured = run(arguments);
    ASSERT_TRUE(captured.success()) << captured.message().toStdString();
    EXPECT_FALSE(captured.data().value("snapshot_id").toString().isEmpty());
    const QImage image(path, "PNG");
    ASSERT_FALSE(image.isNull());
    const QSize expected = xwininfoSize(environment_, window);
    EXPECT_EQ(image.size(), expected);
    EXPECT_EQ(captured.data().value("screenshot").toObject().value("width").toInt(), expected.width());
    EXPECT_EQ(modeOf(path), 0600u);

    // A capture never replaces a file that is already there.
    const Answer again = run(arguments);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(QImage(path, "PNG").size(), expected);
}

// A window wider than the screen is captured as far as the screen shows it.
TEST_F(AppControlDesktop, CapturesTheVisiblePartOfAWindowBeyondTheScreen)
{
    if (zenity_.isEmpty())
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    const QString wideID = QStringLiteral("org.lanternhall.wide");
    QFile entry(desktop_.filePath("data/applications/" + wideID + ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Wide\nExec=" + QFile::encodeName(zenity_)
                + " --entry --title=Wide --width=1500\nStartupWMClass=Zenity\n");
    entry.close();
    const Answer launched = run({"app", "launch", "--bundle-id", wideID, "--foreground", "--wait-ready", "--json", "--no-remote"});
    ASSERT_TRUE(launched.success()) << launched.message().toStdString();
    ASSERT_EQ(launched.data().value("windows").toArray().size(), 1);
    const QJsonObject window = launched.data().value("windows").toArray().first().toObject();
    const QJsonObject bounds = window.value("bounds").toObject();
    ASSERT_GT(bounds.value("width").toInt(), 1024);
    const QString path = desktop_.filePath("wide.png");
    const Answer captured = run({"see", "--app", wideID, "--window-id", QString::number(window.value("window_id").toInteger()), "--fresh",
                                 "--json", "--no-remote", "--mode", "window", "--format", "png", "--path", path});
    ASSERT_TRUE(captured.success()) << captured.message().toStdString();
    const int left = std::max(0, bounds.value("x").toInt());
    const int right = std::min(1024, bounds.value("x").toInt() + bounds.value("width").toInt());
    EXPECT_EQ(QImage(path, "PNG").size(), QSize(right - left, bounds.value("height").toInt()));
}

TEST_F(AppControlDesktop, RefusesXmessagesWindow)
{
    if (QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "xmessage is not installed (Debian package x11-utils)";
    QProcess xmessage;
    xmessage.setProcessEnvironment(environment_);
    xmessage.start("xmessage", {"-name", "Zenity", "Not the probe"});
    ASSERT_TRUE(xmessage.waitForStarted());
    // Its window is found by asking the server. Its WM_CLASS instance is the entry's StartupWMClass,
    // but its class is not: it belongs to no desktop entry of this test.
    qint64 window = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            QProcess tree;
            tree.setProcessEnvironment(environment_);
            tree.start("xwininfo", {"-root", "-children"});
            tree.waitForFinished(kGenerousWaitMs);
            const auto match = QRegularExpression("(0x[0-9a-f]+) \"[^\"]*\": \\(\"Zenity\" \"Xmessage\"\\)")
                                   .match(QString::fromUtf8(tree.readAllStandardOutput()));
            if (match.hasMatch())
                window = match.captured(1).toLongLong(nullptr, 16);
            return window != 0;
        },
        kGenerousWaitMs));
    EXPECT_EQ(run({"window", "owner", "--app", kProbeID, "--window-id", QString::number(window), "--json"}).data(),
              (QJsonObject{{"owned", false}}));
    EXPECT_TRUE(run({"window", "list", "--app", kProbeID, "--json", "--no-remote"}).data().value("windows").toArray().isEmpty());
    const Answer refused = observe(window);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.message(), "The window does not exist or does not belong to this app.");
    xmessage.kill();
    xmessage.waitForFinished();
}

// An app without an accessibility tree is still observed, captured and given keys; it only has no
// elements to name.
TEST_F(AppControlDesktop, ObservesAndPressesKeysInAnAppWithoutAccessibility)
{
    const QString xmessage = QStandardPaths::findExecutable("xmessage");
    if (xmessage.isEmpty())
        GTEST_SKIP() << "xmessage is not installed (Debian package x11-utils)";
    const QString plainID = QStringLiteral("org.lanternhall.plain");
    QFile entry(desktop_.filePath("data/applications/" + plainID + ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Plain\nExec=" + QFile::encodeName(xmessage)
                + " -default okay \"Plain message\"\nStartupWMClass=Xmessage\n");
    entry.close();

    const Answer launched = run({"app", "launch", "--bundle-id", plainID, "--foreground", "--wait-ready", "--json", "--no-remote"});
    ASSERT_TRUE(launched.success()) << launched.message().toStdString();
    ASSERT_EQ(launched.data().value("windows").toArray().size(), 1);
    const QString window = QString::number(launched.data().value("windows").toArray().first().toObject().value("window_id").toInteger());
    const QString path = desktop_.filePath("plain.png");
    const Answer observed = run({"see", "--app", plainID, "--window-id", window, "--fresh", "--max-elements", "400", "--depth", "20",
                                 "--timeout", "20s", "--json", "--no-remote", "--mode", "window", "--format", "png", "--path", path});
    ASSERT_TRUE(observed.success()) << observed.message().toStdString();
    EXPECT_FALSE(observed.data().value("accessibility").toBool());
    EXPECT_TRUE(observed.data().value("elements").toArray().isEmpty());
    EXPECT_FALSE(QImage(path, "PNG").isNull());
    const QString snapshot = observed.data().value("snapshot_id").toString();

    const Answer typed = run({"type", "--app", plainID, "--window-id", window, "--snapshot", snapshot, "--json", "--no-remote", "--text", "x"});
    EXPECT_EQ(typed.message(), "This window exposes no accessibility tree, so no text field can be typed into.");

    // Return presses xmessage's default button, which ends it.
    const Answer pressed = run({"press", "--app", plainID, "--window-id", window, "--snapshot", snapshot, "--json", "--no-remote", "--key", "return"});
    ASSERT_TRUE(pressed.success()) << pressed.message().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return run({"window", "list", "--app", plainID, "--json", "--no-remote"}).data().value("windows").toArray().isEmpty(); },
        kGenerousWaitMs));
}

// The wheel turns where the element is: a long list scrolls, and its first row leaves the view.
TEST_F(AppControlDesktop, ScrollsTheListUnderAnElement)
{
    if (zenity_.isEmpty())
        GTEST_SKIP() << "zenity is not installed (Debian package zenity)";
    const QString listID = QStringLiteral("org.lanternhall.list");
    QByteArray exec = QFile::encodeName(zenity_) + " --list --title=Rows --width=300 --height=300 --column=Row";
    for (int i = 1; i <= 60; ++i)
        exec += " row" + QByteArray::number(i);
    QFile entry(desktop_.filePath("data/applications/" + listID + ".desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Rows\nExec=" + exec + "\nStartupWMClass=Zenity\n");
    entry.close();

    const Answer launched = run({"app", "launch", "--bundle-id", listID, "--foreground", "--wait-ready", "--json", "--no-remote"});
    ASSERT_TRUE(launched.success()) << launched.message().toStdString();
    ASSERT_EQ(launched.data().value("windows").toArray().size(), 1);
    const QString window = QString::number(launched.data().value("windows").toArray().first().toObject().value("window_id").toInteger());
    auto observeList = [&] {
        return run({"see", "--app", listID, "--window-id", window, "--fresh", "--max-elements", "400", "--depth", "20", "--timeout",
                    "20s", "--json", "--no-remote", "--tree", "--no-screenshot"});
    };
    auto rowTop = [](const Answer& observation, const QString& label) -> std::optional<int> {
        for (const QJsonValue& element : observation.data().value("elements").toArray())
            if (element.toObject().value("label").toString() == label)
                return element.toObject().value("bounds").toObject().value("y").toInt();
        return std::nullopt;
    };
    const Answer before = observeList();
    ASSERT_TRUE(before.success()) << before.message().toStdString();
    const std::optional<int> firstBefore = rowTop(before, "row1");
    ASSERT_TRUE(firstBefore);
    const QString table = elementNamed(before, "table", QString());
    ASSERT_FALSE(table.isEmpty()) << QJsonDocument(before.object).toJson().constData();

    const Answer scrolled = run({"scroll", "--app", listID, "--window-id", window, "--snapshot", before.data().value("snapshot_id").toString(),
                                 "--json", "--no-remote", "--on", table, "--direction", "down", "--amount", "10"});
    ASSERT_TRUE(scrolled.success()) << scrolled.message().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const Answer after = observeList();
            const std::optional<int> firstAfter = rowTop(after, "row1");
            return after.success() && rowTop(after, "row60") && (!firstAfter || *firstAfter < *firstBefore);
        },
        kGenerousWaitMs));
}
