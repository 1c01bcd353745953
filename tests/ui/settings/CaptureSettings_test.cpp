#include "ui/settings/CaptureSettings.h"

#include "store/OfficeStore.h"
#include "store/StoreFixture.h"
#include "ui/kit/SettingCard.h"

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

} // namespace
} // namespace lnh
