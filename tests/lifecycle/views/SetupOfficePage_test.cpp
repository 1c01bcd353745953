#include "lifecycle/views/SetupOfficePage.h"

#include "lifecycle/views/SetupPageFixture.h"

#include <QAbstractButton>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const OfficeStyle everyCard[] = {OfficeStyle::executive, OfficeStyle::atelier, OfficeStyle::garden,
                                 OfficeStyle::automatic};

class SetupOfficePageTest : public test::SetupPageTest {
protected:
    SetupOfficePage& page()
    {
        if (!page_) {
            page_ = std::make_unique<SetupOfficePage>(*store, draft, clearIssue());
            page_->resize(720, 600);
            page_->show();
        }
        return *page_;
    }

    // The styles whose cards show as chosen.
    QList<OfficeStyle> chosen()
    {
        QList<OfficeStyle> styles;
        for (const OfficeStyle style : everyCard) {
            if (page().card(style)->isChecked())
                styles.append(style);
        }
        return styles;
    }

    void storeOfficeStyle(std::optional<OfficeStyle> style)
    {
        store->editState([&](OfficeState& state) { state.offices.first().officeStyle = style; });
    }

    std::unique_ptr<SetupOfficePage> page_;
};

TEST_F(SetupOfficePageTest, ChoosesExactlyOneCardFromTheDraftAndTheOffice)
{
    const struct {
        const char* name;
        std::optional<OfficeStyle> drafted;
        std::optional<OfficeStyle> stored;
        bool otherOffice;
        OfficeStyle shown;
    } cases[] = {
        {"the office's stored style", std::nullopt, OfficeStyle::garden, false, OfficeStyle::garden},
        {"an office without a style", std::nullopt, std::nullopt, false, OfficeStyle::automatic},
        {"a draft for no office", std::nullopt, OfficeStyle::garden, true, OfficeStyle::automatic},
        {"the draft over the office", OfficeStyle::atelier, OfficeStyle::garden, false, OfficeStyle::atelier},
        {"an automatic draft", OfficeStyle::automatic, OfficeStyle::executive, false, OfficeStyle::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeOfficeStyle(c.stored);
        editDraft([&](CompanySetupDraft& draft) {
            draft.officeStyle = c.drafted;
            draft.officeID = c.otherOffice ? newID() : office;
        });
        EXPECT_EQ(chosen(), QList<OfficeStyle>{c.shown});
    }
}

TEST_F(SetupOfficePageTest, PressingACardWritesItsStyleAndClearsTheIssue)
{
    storeOfficeStyle(OfficeStyle::garden);
    editDraft([](CompanySetupDraft& draft) { draft.officeStyle.reset(); });
    // The chosen card pressed again, then others: each press writes and clears the issue line.
    for (const OfficeStyle style : {OfficeStyle::garden, OfficeStyle::automatic, OfficeStyle::automatic,
                                    OfficeStyle::executive, OfficeStyle::atelier}) {
        SCOPED_TRACE(rawValue(style).data());
        issue = u"Fix this"_s;
        page().card(style)->click();
        EXPECT_EQ(draft.draft().officeStyle, style);
        EXPECT_FALSE(issue);
        EXPECT_EQ(chosen(), QList<OfficeStyle>{style});
    }
}

TEST_F(SetupOfficePageTest, CardsNameTheirInteriorForAssistiveTechnology)
{
    EXPECT_EQ(page().card(OfficeStyle::atelier)->accessibleName(),
              u"Motor atelier. A brick workshop with a motor display, tool benches and leather seating."_s);
    EXPECT_EQ(page().card(OfficeStyle::automatic)->accessibleName(), u"Automatic office interior"_s);
}

TEST_F(SetupOfficePageTest, EveryPreviewShowsTheSameDirectorInItsOwnStyle)
{
    editDraft([](CompanySetupDraft& draft) {
        draft.leadName.clear();
        draft.company = u"Quillon Labs"_s;
    });
    const Desk director = lifecycle::previewDirector(*store, draft.draft());
    EXPECT_EQ(director.name, u"Your director"_s);
    for (const OfficeStyle style : {OfficeStyle::executive, OfficeStyle::atelier, OfficeStyle::garden}) {
        SCOPED_TRACE(rawValue(style).data());
        const SetupThemePreview* preview = page().preview(style);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->plan().style, style);
        EXPECT_EQ(preview->company(), u"Quillon Labs"_s);
        ASSERT_EQ(preview->plan().stations.size(), 1);
        EXPECT_EQ(preview->plan().stations.first().id, director.id);
    }

    // A company renamed on the workspace page shows on every room.
    editDraft([](CompanySetupDraft& draft) { draft.company = u"Orrin"_s; });
    for (const OfficeStyle style : {OfficeStyle::executive, OfficeStyle::atelier, OfficeStyle::garden})
        EXPECT_EQ(page().preview(style)->company(), u"Orrin"_s);
}

} // namespace
} // namespace lnh
