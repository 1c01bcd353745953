#include "capture/CaptureController.h"
#include "capture/PortalCaptureShortcut.h"
#include "capture/VoiceCapture.h"
#include "capture/views/CaptureSettings.h"
#include "capture/views/CapturePanel.h"
#include "capture/views/QuickCaptureView.h"
#include "lifecycle/AppLifecycle.h"
#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "support/FakeVoice.h"
#include "support/Files.h"
#include "support/Tasks.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lnh {
namespace {

// The capture panel over the gallery's office.
class QuickCaptureScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = screens::galleryOffice(dir.path());
        panel = std::make_unique<CapturePanel>(*store, std::nullopt, [] {});
        panel->view()->setBus(QDBusConnection(QString()));
    }

    QTemporaryDir dir;
    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<CapturePanel> panel;
};

TEST_F(QuickCaptureScreens, Empty)
{
    panel->show();
    screens::save(*panel, QStringLiteral("quick-capture-empty"));
}

TEST_F(QuickCaptureScreens, WithFilesAndRegisteredHotKey)
{
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(70, 140, 210));
    const QString image = dir.filePath(QStringLiteral("Screen region.png"));
    ASSERT_TRUE(picture.save(image));
    const QString notes = test::writeFile(dir.filePath(QStringLiteral("Meeting notes.txt")), "Decisions and owners");
    ASSERT_TRUE(test::finish(panel->view()->importFiles({QUrl::fromLocalFile(image), QUrl::fromLocalFile(notes)})).done);
    panel->view()->setMessage(QStringLiteral("Turn these notes into tasks for the launch, and check the chart."));
    panel->view()->setHotKeyName(QStringLiteral("Control\u2013Alt\u2013Shift\u2013Space"));
    panel->show();
    screens::save(*panel, QStringLiteral("quick-capture-chips"));
}

TEST_F(QuickCaptureScreens, WithAnIssue)
{
    ASSERT_TRUE(test::finish(panel->view()->screenshot()).done);
    panel->show();
    screens::save(*panel, QStringLiteral("quick-capture-issue"));
}

TEST_F(QuickCaptureScreens, Dictating)
{
    test::FakeVoice fake;
    VoiceCapture voice(fake.services());
    panel->view()->setVoice(voice);
    panel->view()->setMessage(QStringLiteral("Ideas for the launch:"));
    auto run = test::begin(voice.start(QStringLiteral("en-US")));
    ASSERT_TRUE(test::waitFor(run));
    fake.sources.last()->observation({48000, 0.5});
    voice.setTranscript(QStringLiteral("Ask Dana to draft the announcement and send it to me by Friday"));
    panel->show();
    screens::save(*panel, QStringLiteral("quick-capture-dictating"));
    voice.endRun();
}

TEST_F(QuickCaptureScreens, MicrophoneDisclosureOpen)
{
    test::FakeVoice fake;
    VoiceCapture voice(fake.services());
    panel->view()->setVoice(voice);
    panel->show();
    auto* disclosure = panel->findChild<QAbstractButton*>(QStringLiteral("captureMicrophoneDisclosure"));
    ASSERT_NE(disclosure, nullptr);
    screens::save(*panel, QStringLiteral("quick-capture-microphone-closed"));
    disclosure->click();
    screens::save(*panel, QStringLiteral("quick-capture-microphone-open"));
}

// A registration whose answer the screen decides.
class ScreenShortcut final : public CaptureShortcutRegistration {
public:
    explicit ScreenShortcut(bool accepts) : accepts_(accepts) {}
    QCoro::Task<bool> start(CaptureShortcutPreset) override { co_return accepts_; }
    void stop() override {}

private:
    bool accepts_;
};

// The capture section with the hot key off, registered during a keyboard test, and refused.
class CaptureSettingsScreens : public ::testing::Test {
protected:
    void shoot(bool on, bool accepts, const QString& name, bool test = false)
    {
        QTemporaryDir dir;
        auto store = screens::galleryOffice(dir.path());
        LifecycleSetup setup;
        setup.autostartFolder = dir.filePath(QStringLiteral("autostart"));
        AppLifecycle lifecycle(*store, dir.path(), setup);
        lifecycle.updatePreferences([on](LifecyclePreferences& preferences) {
            preferences.captureShortcut = on;
            preferences.captureShortcutPreset = CaptureShortcutPreset::controlOptionShiftJ;
        });
        CaptureController capture(
            {{}, [accepts](std::function<void()>) { return std::make_unique<ScreenShortcut>(accepts); }});
        capture.setShortcutChoice({on, CaptureShortcutPreset::controlOptionShiftJ});
        lifecycle.start();
        capture.start();
        ASSERT_TRUE(test::waitUntil([&] {
            return !on || capture.shortcutStatus() != CaptureShortcutStatus::disabled;
        }));
        if (test)
            capture.beginShortcutTest();
        CaptureSettings view(*store, &lifecycle, &capture, store->state().offices.first().id);
        view.resize(680, 900);
        view.show();
        screens::settle();
        view.resize(680, view.sizeHint().height());
        screens::save(view, name);
        capture.stop();
        lifecycle.stop();
    }
};

TEST_F(CaptureSettingsScreens, PerHotKeyStatus)
{
    shoot(false, true, QStringLiteral("capture-settings-off"));
    shoot(true, true, QStringLiteral("capture-settings-registered-testing"), true);
    shoot(true, false, QStringLiteral("capture-settings-unavailable"));
}

} // namespace
} // namespace lnh
