// The quick capture road through the built application on a desktop of its own (Xvfb, a private
// session bus with the accessibility bus, a PulseAudio daemon whose piped source stands in for a
// microphone): `Lanternhall --capture` opens the panel above the office window, and a message
// typed on the keyboard, a file chosen in the panel's file chooser and a sentence dictated into
// that microphone become one queued task of the chosen agent. The message's keys come from xdotool;
// buttons are pressed, and the chooser's name field filled, through the accessibility bus with
// LNHAppControl, by their labels.

#include "HostTestSupport.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "store/StoreFixture.h"
#include "support/DesktopSession.h"
#include "support/PrivatePulse.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lnh::test {
namespace {

using namespace Qt::StringLiterals;

const QString kAppID = u"org.lanternhall.capture-road"_s;

class QuickCaptureRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> reason = DesktopSession::unavailable())
            GTEST_SKIP() << reason->toStdString();
        for (const char* tool : {"xdotool", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (Debian packages xdotool, x11-utils)";
        }
        if (!pulse_.ready())
            GTEST_SKIP() << "pulseaudio and sox are needed to stand in for a microphone (Debian packages "
                            "pulseaudio, sox)";
        const QString problem = desktop_.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();

        // A company that is set up, with its office paused so that the task stays queued.
        {
            OfficeStore store(stateFile());
            setUpCompany(store);
            store.editState([](OfficeState& state) { state.offices.first().paused = true; });
            ASSERT_TRUE(test::awaited(store.saveNow()));
            director_ = store.state().desks.first().id;
        }

        const QString home = folder_.filePath(u"home"_s);
        QDir().mkpath(home);
        environment_ = desktop_.environment();
        for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "SESSION_MANAGER"})
            environment_.remove(QString::fromLatin1(name));
        environment_.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment_.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment_.insert(u"HOME"_s, home);
        environment_.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        environment_.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
        environment_.insert(u"TALLOWMERE_STATE"_s, stateFile());
        environment_.insert(u"PULSE_SERVER"_s, pulse_.server());

        host_.setProcessEnvironment(environment_);
        host_.setProcessChannelMode(QProcess::MergedChannels);
        host_.setStandardOutputFile(folder_.filePath(u"host.log"_s));
        host_.start(QStringLiteral(LNH_LANTERNHALL_EXECUTABLE), {u"--office-host"_s});
        ASSERT_TRUE(host_.waitForStarted(kGenerousWaitMs)) << host_.errorString().toStdString();
    }

    void TearDown() override
    {
        if (host_.state() != QProcess::NotRunning) {
            host_.kill();
            host_.waitForFinished(kGenerousWaitMs);
        }
        desktop_.stop();
    }

    QString stateFile() const { return folder_.filePath(u"office.json"_s); }
    QString hostLog() const
    {
        QFile log(folder_.filePath(u"host.log"_s));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    Ran tool(const QString& program, const QStringList& arguments)
    {
        return run(environment_, QStandardPaths::findExecutable(program), arguments);
    }

    // The visible window whose title is exactly `title`; 0 while there is none.
    qint64 visibleWindow(const QString& title)
    {
        const Ran found = tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                                              u'^' + QRegularExpression::escape(title) + u'$'});
        const QList<QByteArray> ids = found.out.trimmed().split('\n');
        return found.exitCode == 0 && !ids.isEmpty() ? ids.first().toLongLong() : 0;
    }

    // The top-level windows from the top of the stack down, with their classes.
    QList<std::pair<qint64, QString>> stack()
    {
        static const QRegularExpression line(uR"re(^\s+(0x[0-9a-f]+) .*\(".*" "(.*)"\))re"_s);
        QList<std::pair<qint64, QString>> windows;
        for (const QString& text : QString::fromUtf8(tool(u"xwininfo"_s, {u"-root"_s, u"-children"_s}).out).split(u'\n')) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                windows.append({match.captured(1).toLongLong(nullptr, 16), match.captured(2)});
        }
        return windows;
    }

    // App control, for the panel window: what it shows, and pressing what it labels.
    QJsonObject appControl(const QStringList& arguments)
    {
        const Ran ran = run(environment_, QStringLiteral(LNH_APPCONTROL_EXECUTABLE),
                            arguments + QStringList{u"--app"_s, kAppID, u"--json"_s, u"--no-remote"_s});
        return QJsonDocument::fromJson(ran.out).object();
    }
    QJsonObject observe(qint64 window)
    {
        return appControl({u"see"_s, u"--window-id"_s, QString::number(window), u"--fresh"_s, u"--max-elements"_s,
                           u"400"_s, u"--depth"_s, u"20"_s, u"--timeout"_s, u"30s"_s, u"--tree"_s, u"--no-screenshot"_s});
    }
    static QString elementLabelled(const QJsonObject& observation, const QString& label, bool enabledOnly = false)
    {
        for (const QJsonValue value : observation.value(u"data"_s).toObject().value(u"elements"_s).toArray()) {
            const QJsonObject element = value.toObject();
            if (element.value(u"label"_s).toString() == label && (!enabledOnly || element.value(u"enabled"_s).toBool()))
                return element.value(u"id"_s).toString();
        }
        return {};
    }
    // The words the panel's dictation card shows while it listens: the card's own label that is not
    // its status line.
    static QString transcriptIn(const QJsonObject& observation)
    {
        const QJsonArray elements = observation.value(u"data"_s).toObject().value(u"elements"_s).toArray();
        const QString status = elementLabelled(observation, u"Listening on this computer"_s);
        QString card;
        for (const QJsonValue value : elements) {
            if (value.toObject().value(u"id"_s).toString() == status)
                card = value.toObject().value(u"parent_id"_s).toString();
        }
        for (const QJsonValue value : elements) {
            const QJsonObject element = value.toObject();
            if (!card.isEmpty() && element.value(u"parent_id"_s).toString() == card
                && element.value(u"role"_s).toString() == u"label"_s && element.value(u"id"_s).toString() != status)
                return element.value(u"label"_s).toString();
        }
        return {};
    }
    // Waits until the window shows an element labelled `label` (enabled, when asked).
    bool shows(qint64 window, const QString& label, bool enabledOnly = false)
    {
        return eventually([&] { return !elementLabelled(observe(window), label, enabledOnly).isEmpty(); });
    }
    // Presses the enabled element labelled `label` as soon as the window shows it.
    bool press(qint64 window, const QString& label)
    {
        return eventually([&] {
            const QJsonObject observation = observe(window);
            const QString element = elementLabelled(observation, label, true);
            if (element.isEmpty())
                return false;
            const QString snapshot = observation.value(u"data"_s).toObject().value(u"snapshot_id"_s).toString();
            const QJsonObject clicked = appControl({u"click"_s, u"--window-id"_s, QString::number(window), u"--snapshot"_s,
                                                    snapshot, u"--on"_s, element});
            if (!clicked.value(u"success"_s).toBool())
                return false;
            // Pressed through its own action, a button is pressed wherever the panel has scrolled it
            // to; a pointer at its place may hit another window.
            EXPECT_EQ(clicked.value(u"data"_s).toObject().value(u"method"_s).toString(), u"accessibility"_s)
                << label.toStdString();
            return true;
        });
    }

    // Gives `window` the keyboard and types `text` into whatever has the focus there.
    void type(qint64 window, const QString& text)
    {
        EXPECT_EQ(tool(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, QString::number(window)}).exitCode, 0);
        EXPECT_EQ(tool(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"30"_s, text}).exitCode, 0);
    }

    std::optional<Job> queuedFor(const QUuid& desk)
    {
        QFile file(stateFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto state = decodeDocument<OfficeState>(file.readAll());
        if (!state)
            return std::nullopt;
        for (const Job& job : state->jobs) {
            if (job.deskID == desk)
                return job;
        }
        return std::nullopt;
    }

    QTemporaryDir folder_;
    DesktopSession desktop_;
    PrivatePulse pulse_;
    QProcessEnvironment environment_;
    QProcess host_;
    QUuid director_;
};

TEST_F(QuickCaptureRoad, TextAFileAndADictationBecomeTheChosenAgentsQueuedTask)
{
    qint64 office = 0;
    ASSERT_TRUE(eventually([&] { return (office = visibleWindow(u"Lanternhall"_s)) != 0; })) << hostLog().toStdString();

    const Ran capture = tool(QStringLiteral(LNH_LANTERNHALL_EXECUTABLE), {u"--capture"_s});
    ASSERT_EQ(capture.exitCode, 0) << hostLog().toStdString();
    qint64 panel = 0;
    ASSERT_TRUE(eventually([&] { return (panel = visibleWindow(u"Send to your team"_s)) != 0; })) << hostLog().toStdString();

    // The panel stands above the office window.
    const QList<std::pair<qint64, QString>> windows = stack();
    const auto at = [&](qint64 id) {
        return std::find_if(windows.cbegin(), windows.cend(), [id](const auto& window) { return window.first == id; });
    };
    ASSERT_NE(at(panel), windows.cend());
    ASSERT_NE(at(office), windows.cend());
    EXPECT_LT(at(panel), at(office));

    // App control finds the app's windows by the class the desktop entry names.
    ASSERT_TRUE(desktop_.writeEntry(kAppID, "[Desktop Entry]\nType=Application\nName=Lanternhall\nExec="
                                                 LNH_LANTERNHALL_EXECUTABLE "\nStartupWMClass="
                                                 + at(panel)->second.toUtf8() + "\n"));
    ASSERT_TRUE(shows(panel, u"Send"_s)) << QJsonDocument(observe(panel)).toJson().toStdString();

    type(panel, u"Summarise the launch notes"_s);

    // A file through the panel's file chooser.
    const QString notes = folder_.filePath(u"launch-notes.txt"_s);
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Launch on Friday.\n");
    }
    ASSERT_TRUE(press(panel, u"Attach files"_s));
    qint64 chooser = 0;
    ASSERT_TRUE(eventually([&] {
        const Ran found = tool(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Open"_s});
        return found.exitCode == 0 && (chooser = found.out.trimmed().split('\n').first().toLongLong()) != 0;
    }));
    // The name goes into the chooser's focused name field through the accessibility bus: typed key
    // by key, it opens the field's completion list, and the chooser then ignores its Open button.
    ASSERT_TRUE(eventually([&] {
        const QString snapshot = observe(chooser).value(u"data"_s).toObject().value(u"snapshot_id"_s).toString();
        return !snapshot.isEmpty()
            && appControl({u"type"_s, u"--window-id"_s, QString::number(chooser), u"--snapshot"_s, snapshot, u"--text"_s,
                           notes, u"--clear"_s})
                   .value(u"success"_s)
                   .toBool();
    }));
    ASSERT_TRUE(press(chooser, u"Open"_s)) << QJsonDocument(observe(chooser)).toJson().toStdString();
    ASSERT_TRUE(shows(panel, u"Remove launch-notes.txt"_s)) << QJsonDocument(observe(panel)).toJson().toStdString();

    // A sentence fed to the microphone while the panel records.
    ASSERT_TRUE(press(panel, u"Record"_s)) << QJsonDocument(observe(panel)).toJson().toStdString();
    ASSERT_TRUE(shows(panel, u"Stop"_s, true));
    QProcess speaker;
    pulse_.play(speaker, QStringLiteral(LNH_DICTATION_SAMPLES_DIR "/Dictation-en-US.aiff"));
    ASSERT_TRUE(speaker.waitForFinished(kGenerousWaitMs));
    ASSERT_TRUE(shows(panel, u"Audio received"_s));
    // The recogniser hears the sound in a burst and needs about as long as it lasts to work
    // through it; stopped before it has made out a word, it may not finish within the panel's wait
    // after the recording, and the panel then has no transcript to add.
    ASSERT_TRUE(eventually([&] { return !transcriptIn(observe(panel)).isEmpty(); }))
        << QJsonDocument(observe(panel)).toJson().toStdString();
    ASSERT_TRUE(press(panel, u"Stop"_s));
    ASSERT_TRUE(press(panel, u"Add transcript to message"_s)) << QJsonDocument(observe(panel)).toJson().toStdString();
    ASSERT_TRUE(shows(panel, u"Added to message"_s));

    ASSERT_TRUE(press(panel, u"Send"_s));
    std::optional<Job> queued;
    ASSERT_TRUE(eventually([&] { return (queued = queuedFor(director_)).has_value(); }))
        << hostLog().toStdString() << QJsonDocument(observe(panel)).toJson().toStdString();
    EXPECT_EQ(queued->status, JobStatus::queued);
    EXPECT_TRUE(queued->prompt.startsWith(u"Summarise the launch notes\n\n"_s)) << queued->prompt.toStdString();
    // Live sound through the sound server on a busy machine is heard only in part, so the words
    // themselves vary; what must hold is that the dictated words follow the typed text.
    const QString dictated = queued->prompt.mid(u"Summarise the launch notes\n\n"_s.size());
    EXPECT_FALSE(dictated.trimmed().isEmpty()) << queued->prompt.toStdString();
    const QList<JobAttachment> attachments = queued->attachments.value_or(QList<JobAttachment>());
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_TRUE(attachments.first().name.endsWith(u"launch-notes.txt"_s)) << attachments.first().name.toStdString();
    QFile stored(attachments.first().path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "Launch on Friday.\n");

    // A queued message closes the panel.
    EXPECT_TRUE(eventually([&] { return visibleWindow(u"Send to your team"_s) == 0; }));
}

} // namespace
} // namespace lnh::test
