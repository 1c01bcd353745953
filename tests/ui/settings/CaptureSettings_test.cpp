#include "ui/settings/CaptureSettings.h"

#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "ui/kit/OfficeFonts.h"
#include "ui/kit/SettingCard.h"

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
    CaptureSettings settings(*store, nullptr, office);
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
    CaptureSettings settings(*store, nullptr, office);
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

} // namespace
} // namespace lnh
