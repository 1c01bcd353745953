#include "screens/Screens.h"
#include "store/OfficeStore.h"
#include "support/Tasks.h"
#include "ui/capture/CapturePanel.h"
#include "ui/capture/QuickCaptureView.h"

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

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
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
    const QString notes = writeFile(QStringLiteral("Meeting notes.txt"), "Decisions and owners");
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

} // namespace
} // namespace lnh
