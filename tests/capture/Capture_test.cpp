#include "capture/CaptureMessage.h"
#include "capture/CaptureShortcut.h"
#include "capture/PortalCaptureShortcut.h"
#include "capture/ScreenCapture.h"
#include "support/FakePortal.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Status = CaptureShortcutProbe::Status;

const QDateTime deadline = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// One step of the keyboard test: the probe before, what happens and when, the probe after.
struct ProbeCase {
    const char* name;
    CaptureShortcutProbe before;
    bool press; // else an expiry
    qint64 secondsFromDeadline;
    CaptureShortcutProbe after;
};

TEST(CaptureShortcutProbe, FollowsPressesAndExpiries)
{
    const CaptureShortcutProbe waiting{Status::waiting, deadline};
    const ProbeCase cases[] = {
        {"press before the deadline", waiting, true, -5, {Status::passed, {}}},
        {"press at the deadline", waiting, true, 0, {Status::passed, {}}},
        {"press after the deadline", waiting, true, 1, {Status::receivedLater, {}}},
        {"press while waiting without deadline", {Status::waiting, {}}, true, 0, {Status::waiting, {}}},
        {"press after a timeout", {Status::timedOut, {}}, true, 30, {Status::receivedLater, {}}},
        {"second press after passing", {Status::passed, {}}, true, 0, {Status::passed, {}}},
        {"press without a test", {}, true, 0, {}},
        {"expiry at the deadline", waiting, false, 0, {Status::timedOut, {}}},
        {"expiry before the deadline", waiting, false, -1, waiting},
        {"expiry of a passed test", {Status::passed, {}}, false, 10, {Status::passed, {}}},
        {"expiry without a test", {}, false, 10, {}},
    };
    for (const ProbeCase& probeCase : cases) {
        CaptureShortcutProbe probe = probeCase.before;
        const QDateTime now = deadline.addSecs(probeCase.secondsFromDeadline);
        if (probeCase.press)
            probe.receive(now);
        else
            probe.expire(now);
        EXPECT_EQ(probe, probeCase.after) << probeCase.name;
    }
}

TEST(CaptureShortcut, NamesEachCombinationForTheOwnerAndThePortal)
{
    EXPECT_EQ(capture::label(CaptureShortcutPreset::controlOptionShiftSpace), u"Control\u2013Alt\u2013Shift\u2013Space"_s);
    EXPECT_EQ(capture::label(CaptureShortcutPreset::controlOptionShiftK), u"Control\u2013Alt\u2013Shift\u2013K"_s);
    EXPECT_EQ(capture::portalTrigger(CaptureShortcutPreset::controlOptionShiftSpace), u"CTRL+ALT+SHIFT+space"_s);
    EXPECT_EQ(capture::portalTrigger(CaptureShortcutPreset::controlOptionShiftJ), u"CTRL+ALT+SHIFT+j"_s);
    EXPECT_EQ(capture::hotKeyName(CaptureShortcutStatus::registered, std::nullopt), u"Control\u2013Alt\u2013Shift\u2013Space"_s);
    EXPECT_EQ(capture::hotKeyName(CaptureShortcutStatus::registered, CaptureShortcutPreset::controlOptionShiftJ),
              u"Control\u2013Alt\u2013Shift\u2013J"_s);
    EXPECT_EQ(capture::hotKeyName(CaptureShortcutStatus::unavailable, CaptureShortcutPreset::controlOptionShiftJ),
              u"Quick capture"_s);
}

// The send rules: when Send is open, and the task's title and prompt.
TEST(CaptureMessage, SendsWithinTheRules)
{
    const QString limit(capture::messageByteLimit, u'a');
    const QString multiByte = QString(capture::messageByteLimit - 2, u'a') + u"\u00e9"_s; // é takes 2 bytes
    struct Case {
        const char* name;
        capture::SendState state;
        bool open;
    } const cases[] = {
        {"a message", {true, u"Draft the plan"_s}, true},
        {"no agent", {false, u"Draft the plan"_s}, false},
        {"only white space", {true, u"  \n\t "_s}, false},
        {"only white space with a file", {true, u"  \n "_s, true}, true},
        {"exactly the byte limit", {true, limit}, true},
        {"one byte over", {true, limit + u'a'}, false},
        {"multi-byte characters at the limit", {true, multiByte}, true},
        {"multi-byte characters count by bytes", {true, u"\u00e9"_s + multiByte.mid(1)}, false},
        {"dictation busy", {true, u"x"_s, false, true}, false},
        {"capturing", {true, u"x"_s, false, false, true}, false},
        {"the document cannot be saved", {true, u"x"_s, false, false, false, true}, false},
    };
    for (const Case& sendCase : cases)
        EXPECT_EQ(capture::canSend(sendCase.state), sendCase.open) << sendCase.name;

    EXPECT_EQ(capture::capturePrompt(u" \n "_s), QString::fromUtf8(capture::filesOnlyPrompt));
    EXPECT_EQ(capture::captureTitle(capture::capturePrompt(u""_s)), QString::fromUtf8(capture::filesOnlyPrompt));
    EXPECT_EQ(capture::capturePrompt(u"\n  Line one\nline two  \n"_s), u"Line one\nline two"_s);

    // 200 characters with line breaks: the title keeps the first 120, breaks included.
    QString long200;
    for (int i = 0; i < 20; ++i)
        long200 += u"abcdefghi\n"_s;
    EXPECT_EQ(capture::captureTitle(long200), long200.left(120));
    // Characters the owner sees as one count once, however many code units they take.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    QString emoji;
    for (int i = 0; i < 121; ++i)
        emoji += family;
    EXPECT_EQ(capture::captureTitle(emoji), emoji.left(120 * family.size()));
    EXPECT_EQ(capture::captureTitle(u"Short"_s), u"Short"_s);

    EXPECT_EQ(capture::withTranscript(QString(), u"Spoken"_s), u"Spoken"_s);
    EXPECT_EQ(capture::withTranscript(u"Typed"_s, u"Spoken"_s), u"Typed\n\nSpoken"_s);
}

TEST(CaptureMessage, OffersLocalOfficesAndTheirActiveAgents)
{
    OfficeState state;
    Office remote;
    remote.name = u"Remote"_s;
    remote.driver = u"openclaw"_s;
    Office local;
    local.name = u"Local"_s;
    local.driver = u"local"_s;
    state.offices = {remote, local};
    auto desk = [&](const QString& name, bool coordinator = false, bool paused = false, bool archived = false) {
        Desk entry;
        entry.officeID = local.id;
        entry.name = name;
        if (coordinator)
            entry.kind = DeskKind::coordinator;
        if (paused)
            entry.paused = true;
        if (archived)
            entry.archived = true;
        state.desks.append(entry);
    };
    desk(u"bob"_s);
    desk(u"Paused"_s, false, true);
    desk(u"Zed"_s, true);
    desk(u"Ada"_s);
    desk(u"Gone"_s, true, false, true);

    EXPECT_EQ(capture::openingOffice(state, remote.id), local.id);
    EXPECT_EQ(capture::openingOffice(state, std::nullopt), local.id);
    QStringList names;
    const QList<Desk> agents = capture::captureAgents(state, local.id);
    for (const Desk& agent : agents)
        names.append(agent.name);
    EXPECT_EQ(names, (QStringList{u"Zed"_s, u"Ada"_s, u"bob"_s}));
    EXPECT_EQ(capture::chosenAgent(agents), agents.first().id);
    EXPECT_TRUE(capture::captureAgents(state, std::nullopt).isEmpty());

    state.offices = {remote};
    EXPECT_EQ(capture::openingOffice(state, remote.id), std::nullopt);
}

// The hot key through a faked desktop portal on a private bus.
class PortalShortcutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem = portal.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        bus = portal.connect(u"capture-app"_s);
        ASSERT_TRUE(bus.isConnected());
    }
    void TearDown() override
    {
        shortcut.reset();
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"capture-app"_s);
    }

    bool start(CaptureShortcutPreset preset = capture::defaultPreset)
    {
        if (!shortcut)
            shortcut = std::make_unique<PortalCaptureShortcut>(bus, [this] { ++presses; });
        const test::TaskResult<bool> result = test::finish(shortcut->start(preset));
        EXPECT_TRUE(result.done);
        return result.value.value_or(false);
    }

    test::FakePortal portal;
    QDBusConnection bus{QString()};
    std::unique_ptr<PortalCaptureShortcut> shortcut;
    int presses = 0;
};

TEST_F(PortalShortcutTest, BoundShortcutRunsItsActionUntilStopped)
{
    portal.run(uR"({"shortcuts": "bind"})"_s);
    ASSERT_TRUE(start(CaptureShortcutPreset::controlOptionShiftK));
    const QString session = shortcut->session();
    ASSERT_FALSE(session.isEmpty());

    portal.press(session, u"other"_s);
    portal.press(session, u"capture"_s);
    ASSERT_TRUE(test::waitUntil([&] { return presses == 1; }));

    shortcut->stop();
    EXPECT_FALSE(shortcut->isRegistered());
    // A press the desktop still reports for the old session does nothing, and one that follows a
    // second press of another session proves the first has been delivered and ignored.
    portal.press(session, u"capture"_s);
    ASSERT_TRUE(start());
    portal.press(shortcut->session(), u"capture"_s);
    ASSERT_TRUE(test::waitUntil([&] { return presses == 2; }));
    EXPECT_EQ(presses, 2);
}

// A shortcut taken away while the desktop still answers its start (the owner changed the preset,
// the app quit) gives up without touching what is gone.
TEST_F(PortalShortcutTest, AShortcutGoneBeforeTheDesktopAnswersGivesUp)
{
    portal.run(uR"({"shortcuts": "bind"})"_s);
    shortcut = std::make_unique<PortalCaptureShortcut>(bus, [this] { ++presses; });
    QCoro::Task<bool> starting = shortcut->start(capture::defaultPreset);
    shortcut.reset();
    const test::TaskResult<bool> result = test::finish(std::move(starting));
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(result.value.value_or(true));
    EXPECT_EQ(presses, 0);
}

TEST_F(PortalShortcutTest, RefusedOrAbsentIsNotRegistered)
{
    for (const QString& mode : {u"refuse"_s, u"absent"_s}) {
        portal.run(uR"({"shortcuts": ")"_s + mode + uR"("})"_s);
        EXPECT_FALSE(start()) << mode.toStdString();
        EXPECT_FALSE(shortcut->isRegistered());
        portal.stop();
        ASSERT_TRUE(portal.start().isEmpty());
        shortcut.reset();
        bus = portal.connect(u"capture-app-"_s + mode);
    }
}

TEST_F(PortalShortcutTest, NoPortalIsNotRegistered)
{
    EXPECT_FALSE(start());
    EXPECT_FALSE(test::finish(capture::portalOffersScreenshot(bus)).value.value_or(true));
}

// The portal's screenshot is moved into the captures folder under our own name.
TEST_F(PortalShortcutTest, PortalScreenshotMovesThePictureToTheTarget)
{
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString source = dir.filePath(u"picture.png"_s);
    ASSERT_TRUE(picture.save(source));
    QDir(dir.path()).mkdir(u"portal"_s);
    portal.run(uR"({"shortcuts": "absent", "screenshot": ")"_s + source + uR"(", "folder": ")"_s + dir.filePath(u"portal"_s)
               + uR"("})"_s);
    EXPECT_TRUE(test::finish(capture::portalOffersScreenshot(bus)).value.value_or(false));

    ASSERT_TRUE(capture::makeCapturesFolder(dir.path()));
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(capture::capturesFolder(dir.path())).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    const QString target = capture::newCaptureFile(dir.path());
    EXPECT_TRUE(QFileInfo(target).fileName().startsWith(u"Screen-"_s));
    EXPECT_NE(target, capture::newCaptureFile(dir.path()));
    const test::TaskResult<Expected<capture::PortalShot>> shot = test::finish(capture::portalScreenshot(bus, target));
    ASSERT_TRUE(shot.done && shot.value && *shot.value);
    EXPECT_EQ(**shot.value, capture::PortalShot::written);
    EXPECT_EQ(QImage(target).size(), QSize(40, 30));
    EXPECT_TRUE(QDir(dir.filePath(u"portal"_s)).isEmpty());
}

} // namespace
} // namespace lnh
