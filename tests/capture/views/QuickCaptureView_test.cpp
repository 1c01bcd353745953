#include "capture/CaptureMessage.h"
#include "capture/ScreenCapture.h"
#include "capture/VoiceCapture.h"
#include "capture/views/CapturePanel.h"
#include "capture/views/QuickCaptureView.h"
#include "capture/views/VoiceInputControls.h"
#include "model/Job.h"
#include "store/StoreFixture.h"
#include "support/FakePortal.h"
#include "support/FakeVoice.h"
#include "support/Files.h"
#include "support/Tasks.h"
#include "support/X11Child.h"
#include "viewblocks/kit/DisclosureToggle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

// A panel over the fixture's office, paused so that a queued task stays queued.
class QuickCaptureTest : public test::StoreTest {
protected:
    QuickCaptureTest()
    {
        store->editState([&](OfficeState& state) { state.offices.first().paused = true; });
    }

    void open(std::optional<QUuid> officeID = std::nullopt)
    {
        panel = std::make_unique<CapturePanel>(*store, officeID, [this] { ++closes; });
    }
    QuickCaptureView& view() { return *panel->view(); }
    // Sends, and waits until the task is written (the panel closes then) or the send was refused.
    void send()
    {
        view().send();
        test::settleSaves(*store);
    }

    void attach(const QString& path)
    {
        ASSERT_TRUE(test::finish(view().importFiles({QUrl::fromLocalFile(path)})).done);
    }
    QList<Job> jobs() const { return store->state().jobs; }
    bool capturesEmpty() const
    {
        return QDir(capture::capturesFolder(store->folder())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::unique_ptr<CapturePanel> panel;
    int closes = 0;
};

TEST_F(QuickCaptureTest, OpensAsAFloatingPanelWithTheDirectorChosen)
{
    open();
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel->size(), QSize(620, 620));
    EXPECT_EQ(panel->windowTitle(), u"Send to your team"_s);
    EXPECT_EQ(view().officeID(), office);
    EXPECT_EQ(view().agentID(), director);
    EXPECT_FALSE(view().canSend());
}

// Files only become the fixed review prompt; a text is trimmed and its title cut; a send that the
// store refuses leaves everything in place.
TEST_F(QuickCaptureTest, QueuesTheMessageForTheChosenAgent)
{
    open();
    view().setMessage(u" \n "_s);
    EXPECT_FALSE(view().canSend());
    attach(test::writeFile(dir.filePath(u"notes.txt"_s), "Minutes"));
    ASSERT_EQ(view().attachments().size(), 1);
    ASSERT_TRUE(view().canSend());
    send();
    ASSERT_EQ(closes, 1);
    const Job filesOnly = jobs().last();
    EXPECT_EQ(filesOnly.prompt, QString::fromUtf8(capture::filesOnlyPrompt));
    EXPECT_EQ(filesOnly.title, QString::fromUtf8(capture::filesOnlyPrompt));
    EXPECT_EQ(filesOnly.deskID, director);
    EXPECT_EQ(filesOnly.attachments.value_or(QList<JobAttachment>()).size(), 1);

    open();
    QString message;
    for (int i = 0; i < 20; ++i)
        message += u"abcdefghi\n"_s;
    view().setMessage(u"  "_s + message);
    send();
    ASSERT_EQ(closes, 2);
    EXPECT_EQ(jobs().last().prompt, message.trimmed());
    EXPECT_EQ(jobs().last().title, message.left(120));

    open();
    view().setMessage(u"For someone gone"_s);
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks)
            desk.archived = true;
    });
    const qsizetype before = jobs().size();
    send();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(jobs().size(), before);
    EXPECT_EQ(view().issue(), QString::fromUtf8(capture::queueFailed));
    EXPECT_EQ(view().message(), u"For someone gone"_s);
}

// The microphone block sits in the kit's disclosure, collapsed at first; its title's ampersand is
// text, not a shortcut.
TEST_F(QuickCaptureTest, TheMicrophoneDisclosureOpensAndClosesTheControls)
{
    open();
    test::FakeVoice fake;
    VoiceCapture voice(fake.services());
    view().setVoice(voice);
    panel->show();
    auto* disclosure = panel->findChild<DisclosureToggle*>(u"captureMicrophoneDisclosure"_s);
    auto* controls = panel->findChild<VoiceInputControls*>();
    ASSERT_NE(disclosure, nullptr);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(disclosure->text(), u"Microphone & permissions"_s);
    EXPECT_TRUE(disclosure->shortcut().isEmpty());
    EXPECT_FALSE(disclosure->isChecked());
    EXPECT_FALSE(controls->isVisible());
    disclosure->click();
    EXPECT_TRUE(controls->isVisible());
    disclosure->click();
    EXPECT_FALSE(controls->isVisible());
}

TEST_F(QuickCaptureTest, ImportProblemsShowAndASuccessClearsThem)
{
    open();
    QList<QUrl> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.append(QUrl::fromLocalFile(test::writeFile(dir.filePath(u"file%1.txt"_s.arg(i)), "x")));
    ASSERT_TRUE(test::finish(view().importFiles(thirteen)).done);
    EXPECT_EQ(view().issue(), u"Choose between one and twelve files."_s);
    EXPECT_TRUE(view().attachments().isEmpty());
    attach(test::writeFile(dir.filePath(u"one.txt"_s), "1"));
    EXPECT_EQ(view().issue(), std::nullopt);
}

// The portal's interactive screenshot is attached under our own name and leaves nothing behind.
TEST_F(QuickCaptureTest, ScreenRegionFromThePortalIsAttached)
{
    test::FakePortal portal;
    if (const QString problem = portal.start(); !problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString source = dir.filePath(u"shot.png"_s);
    ASSERT_TRUE(picture.save(source));
    QDir(dir.path()).mkdir(u"portal"_s);
    portal.run(uR"({"shortcuts": "absent", "screenshot": ")"_s + source + uR"(", "folder": ")"_s + dir.filePath(u"portal"_s)
               + uR"("})"_s);
    open();
    view().setBus(portal.connect(u"capture-panel"_s));
    ASSERT_TRUE(test::finish(view().screenshot()).done);
    ASSERT_EQ(view().attachments().size(), 1);
    EXPECT_TRUE(view().attachments().first().isImage());
    EXPECT_EQ(QImage(view().attachments().first().path).size(), QSize(64, 48));
    EXPECT_FALSE(view().capturing());
    EXPECT_TRUE(capturesEmpty());
    view().setBus(QDBusConnection(QString()));
    QDBusConnection::disconnectFromBus(u"capture-panel"_s);
}

TEST_F(QuickCaptureTest, WithoutPortalOrX11TheOwnerIsToldWhatToAllow)
{
    open();
    view().setBus(QDBusConnection(QString()));
    ASSERT_TRUE(test::finish(view().screenshot()).done);
    EXPECT_EQ(view().issue(), QString::fromUtf8(capture::screenAccessRefused));
    EXPECT_FALSE(view().capturing());
}

// The X11 overlay runs in a child of this program on an X server of its own.
class QuickCaptureX11Test : public QuickCaptureTest {
protected:
    void xdotool(const QStringList& arguments)
    {
        EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(u"xdotool"_s), arguments), 0);
    }
    bool overlayShown()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == u"captureRegionOverlay" && widget->isVisible())
                return true;
        return false;
    }
};

TEST_F(QuickCaptureX11Test, DraggedRegionIsAttachedAndEscapeAttachesNothing)
{
    if (!test::inX11Child()) {
        if (const std::optional<QString> reason = test::runInX11Child())
            GTEST_SKIP() << reason->toStdString();
        return;
    }

    open();
    view().setBus(QDBusConnection(QString()));
    panel->present();
    view().setMessage(u"Look at this"_s);

    auto selection = test::begin(view().screenshot());
    ASSERT_TRUE(test::waitUntil([&] { return overlayShown(); }, test::kGenerousWaitMs));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(view().capturing(), true);
    xdotool({u"mousemove"_s, u"100"_s, u"100"_s, u"mousedown"_s, u"1"_s, u"mousemove"_s, u"200"_s, u"180"_s,
             u"mousemove"_s, u"300"_s, u"250"_s, u"mouseup"_s, u"1"_s});
    ASSERT_TRUE(test::waitFor(selection));
    ASSERT_EQ(view().attachments().size(), 1);
    EXPECT_EQ(QImage(view().attachments().first().path).size(), QSize(200, 150));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(capturesEmpty());

    auto cancelled = test::begin(view().screenshot());
    ASSERT_TRUE(test::waitUntil([&] { return overlayShown(); }, test::kGenerousWaitMs));
    xdotool({u"key"_s, u"Escape"_s});
    ASSERT_TRUE(test::waitFor(cancelled));
    EXPECT_EQ(view().attachments().size(), 1);
    EXPECT_EQ(view().issue(), std::nullopt);
    EXPECT_FALSE(view().capturing());
    EXPECT_TRUE(capturesEmpty());
}

} // namespace
} // namespace lnh
