#include "capture/views/CaptureSettings.h"

#include "capture/CaptureController.h"
#include "lifecycle/AppLifecycle.h"
#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SettingCard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using CaptureSettingsTest = test::StoreTest;

// The meeting transcripts card sends the owner to this office's own director, by name.
TEST_F(CaptureSettingsTest, TheTranscriptsCardNamesTheOfficesDirector)
{
    store->editState([&](OfficeState& state) {
        for (Desk& desk : state.desks)
            if (desk.id == director)
                desk.name = u"Mira"_s;
    });
    CaptureSettings settings(*store, nullptr, nullptr, office);
    bool named = false;
    for (const SettingCard* card : settings.findChildren<SettingCard*>())
        named = named
            || card->detail() == u"Attach an existing transcript or paste notes into quick capture, then ask Mira to "
                                "extract decisions, owners and follow-up work."_s;
    EXPECT_TRUE(named);
}

// The section's paragraphs are set at the design sizes that every settings card uses for its own
// detail, not at a point size of their own that reads larger.
TEST_F(CaptureSettingsTest, TheParagraphsUseTheSettingsTextSize)
{
    CaptureSettings settings(*store, nullptr, nullptr, office);
    const qreal detailSize = OfficeFonts::system(11).pointSizeF();
    const QStringList paragraphs{
        u"Screen region selection uses the desktop's screenshot interface."_s,
        u"Long-form meeting recording is separate from short voice messages and is not enabled here."_s};
    for (const QString& start : paragraphs) {
        SCOPED_TRACE(start.toStdString());
        const QLabel* found = nullptr;
        for (const QLabel* label : settings.findChildren<QLabel*>())
            if (label->text().startsWith(start))
                found = label;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->font().pointSizeF(), detailSize);
        EXPECT_TRUE(found->wordWrap());
    }
}

// The section the settings table makes finds the store's own controllers: the hot key's choice is
// written to the app's preferences, and the panel opens through the capture controller for this
// office.
TEST_F(CaptureSettingsTest, TheSectionOfTheSettingsTableUsesTheStoresControllers)
{
    struct Panel final : CapturePanelWindow {
        bool isVisible() const override { return true; }
        void present() override {}
        void close() override {}
        void orderOut() override {}
    };
    QList<std::optional<QUuid>> opened;
    store->setControllerFactory<QuickCapture>([&](OfficeStore&, const QString&) {
        return std::make_unique<CaptureController>(CaptureSetup{[&](const CapturePanelRequest& request) {
                                                                    opened.append(request.officeID);
                                                                    return std::make_unique<Panel>();
                                                                },
                                                                {}});
    });
    LifecycleSetup setup{dir.path() + u"/autostart"_s, QString()};
    setup.updateServices.bundledFeed = [] { return std::nullopt; };
    lifecycle::install(*store, setup);

    CaptureSettings settings(*store, office);
    auto* enabled = settings.findChild<QCheckBox*>(u"captureShortcutEnabled"_s);
    ASSERT_NE(enabled, nullptr);
    EXPECT_TRUE(enabled->isChecked());
    enabled->click();
    EXPECT_FALSE(lifecycle::controller(*store)->preferences().captureShortcut);
    EXPECT_FALSE(enabled->isChecked());

    auto* open = settings.findChild<QAbstractButton*>(u"openQuickCapture"_s);
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(opened, (QList<std::optional<QUuid>>{office}));
}

} // namespace
} // namespace lnh
