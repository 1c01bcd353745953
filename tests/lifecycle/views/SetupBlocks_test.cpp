#include "lifecycle/views/SetupBlocks.h"

#include "accounts/AccountStatus.h"
#include "accounts/Providers.h"
#include "base/FunctionRef.h"
#include "lifecycle/CompanySetup.h"
#include "platform/MotionPreference.h"
#include "store/StoreFixture.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Badge = AccountStatus::LoginBadge;

void hover(QWidget& widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

// Motion as the desktop asks for it, for one test.
class MotionSetting {
public:
    explicit MotionSetting(bool reduce) : before_(MotionPreference::shared().reduceMotion())
    {
        MotionPreference::shared().setReduceMotion(reduce);
    }
    ~MotionSetting() { MotionPreference::shared().setReduceMotion(before_); }

private:
    bool before_;
};

// A card with a dark grey body of its own, as the pages' choice cards paint one.
class GreyCard : public SetupCardButton {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 40, 40)); }
};

TEST(SetupCardButton, HoverBrightensAndPressDimsAtOnceWhenMotionIsReduced)
{
    const MotionSetting reduced(true);
    GreyCard card;
    card.resize(120, 40);
    hover(card, true);
    EXPECT_DOUBLE_EQ(card.brightness(), SetupCardButton::hoverBrightness);
    EXPECT_EQ(card.hoverAnimation()->state(), QAbstractAnimation::Stopped);
    // The whole card is drawn brighter, its own body included.
    EXPECT_GT(qRed(card.grab().toImage().pixel(60, 20)), 40);

    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(card.opacity(), SetupCardButton::pressedOpacity);
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(card.opacity(), 1);
    hover(card, false);
    EXPECT_DOUBLE_EQ(card.brightness(), 0);
    EXPECT_EQ(card.grab().toImage().pixelColor(60, 20), QColor(40, 40, 40));
}

TEST(SetupCardButton, HoverEasesInWithMotion)
{
    const MotionSetting motion(false);
    SetupCardButton card;
    hover(card, true);
    EXPECT_EQ(card.hoverAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(card.hoverAnimation()->duration(), 120);
    EXPECT_EQ(card.pressAnimation()->duration(), 80);
    card.hoverAnimation()->setCurrentTime(card.hoverAnimation()->duration());
    EXPECT_DOUBLE_EQ(card.brightness(), SetupCardButton::hoverBrightness);
}

TEST(SetupCardButton, ADisabledCardNeitherBrightensNorDims)
{
    const MotionSetting reduced(true);
    SetupCardButton card;
    card.resize(120, 40);
    hover(card, true);
    card.setEnabled(false);
    EXPECT_DOUBLE_EQ(card.brightness(), 0);
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_DOUBLE_EQ(card.opacity(), 1);
    // Enabled again under the pointer, it brightens once more.
    card.setEnabled(true);
    EXPECT_DOUBLE_EQ(card.brightness(), SetupCardButton::hoverBrightness);
}

TEST(SetupDisclosure, TheHeaderOpensAndClosesTheContent)
{
    SetupDisclosure disclosure(u"Company purpose"_s, u"What the company is for"_s);
    auto* inside = new QLabel(u"Inside"_s);
    disclosure.contentLayout()->addWidget(inside);
    QSignalSpy changes(&disclosure, &SetupDisclosure::expandedChanged);
    const struct {
        bool expanded;
        const char* chevron;
        const char* value;
    } states[] = {{false, "chevron.down", "Collapsed"}, {true, "chevron.up", "Expanded"}, {false, "chevron.down", "Collapsed"}};
    for (int click = 0; click < 3; ++click) {
        SCOPED_TRACE(click);
        if (click > 0)
            disclosure.header()->click();
        const auto& state = states[click];
        EXPECT_EQ(disclosure.isExpanded(), state.expanded);
        EXPECT_EQ(disclosure.chevronSymbol(), QString::fromUtf8(state.chevron));
        EXPECT_EQ(disclosure.header()->accessibleName(), u"Company purpose"_s);
        EXPECT_EQ(disclosure.header()->accessibleDescription(), QString::fromUtf8(state.value));
        EXPECT_EQ(disclosure.separator()->isVisibleTo(&disclosure), state.expanded);
        EXPECT_EQ(inside->isVisibleTo(&disclosure), state.expanded);
    }
    EXPECT_EQ(changes.size(), 2);
}

TEST(SetupField, OnlyAnOptionalFieldSaysSo)
{
    for (const bool optional : {false, true}) {
        SCOPED_TRACE(optional);
        SetupField field(u"Company name"_s, optional);
        EXPECT_EQ(field.titleLabel()->text(), u"Company name"_s);
        EXPECT_EQ(field.optionalMark() != nullptr, optional);
        if (optional) {
            EXPECT_EQ(field.optionalMark()->text(), u"Optional"_s);
        }
    }
}

TEST(SetupSelectionMark, ShowsTheCheckOnlyWhenSelected)
{
    SetupSelectionMark mark;
    EXPECT_EQ(mark.symbol(), u"circle"_s);
    mark.setSelected(true);
    EXPECT_EQ(mark.symbol(), u"checkmark.circle.fill"_s);
}

TEST(SetupThemePreview, KeepsTheAspectFillsTheLimitingSideAndCentres)
{
    const QSizeF world(600, 400); // the art's box is 1080 by 700
    const struct {
        const char* name;
        QSizeF offered;
        QRectF expected;
    } cases[] = {
        {"exact", {1080, 700}, {0, 0, 1080, 700}},
        {"wide: height limits", {2000, 350}, {(2000 - 540) / 2.0, 0, 540, 350}},
        {"tall: width limits", {540, 1000}, {0, (1000 - 350) / 2.0, 540, 350}},
        {"larger", {2160, 1400}, {0, 0, 2160, 1400}},
        {"nothing offered", {0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF placed = SetupThemePreview::placement(c.offered, world);
        EXPECT_NEAR(placed.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(placed.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(placed.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(placed.height(), c.expected.height(), 1e-9);
    }
}

TEST(SetupThemePreview, PaintsTheRoomInsideItsPlacementOnly)
{
    Desk director;
    director.name = u"Alex"_s;
    director.kind = DeskKind::coordinator;
    SetupThemePreview preview(OfficeStyle::garden, director, u"Harbour"_s);
    preview.resize(600, 200);
    QImage image(preview.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    preview.render(&image, {}, {}, QWidget::DrawChildren);
    const QRect placed = preview.placement().toAlignedRect();
    ASSERT_LT(placed.width(), 600);
    EXPECT_EQ(image.pixelColor(placed.left() / 2, 100).alpha(), 0);
    EXPECT_EQ(image.pixelColor((placed.right() + 600) / 2, 100).alpha(), 0);
    bool painted = false;
    for (int x = placed.left(); x <= placed.right() && !painted; ++x)
        painted = image.pixelColor(x, placed.center().y()).alpha() > 0;
    EXPECT_TRUE(painted);
}

class SetupDerivations : public test::StoreTest {
protected:
    SetupDerivations()
    {
        AvailableModel swift{u"swift-1"_s, u"Swift"_s, QString()};
        swift.isDefault = true;
        AvailableModel grand{u"grand-3"_s, u"Grand"_s, u"The most capable model."_s};
        accounts::status(*store).modelCatalogs.set({{u"codex"_s, {swift, grand}}, {u"claude"_s, {swift, grand}}});
        accounts::status(*store).login.set({{u"codex"_s, Badge::signedIn}, {u"claude"_s, Badge::signedOut}});
        recommended = accounts::directorModelRecommendation(*store, u"codex"_s)->model.id;
    }

    CompanySetupDraft draft(FunctionRef<void(CompanySetupDraft&)> edit = {}) const
    {
        CompanySetupDraft d;
        d.officeID = office;
        if (edit)
            edit(d);
        return d;
    }

    void setOfficeStyle(std::optional<OfficeStyle> style)
    {
        store->editState([&](OfficeState& state) { state.offices.first().officeStyle = style; });
    }

    QString recommended;
};

TEST_F(SetupDerivations, TheStyleIsTheDraftsThenTheOfficesThenAutomatic)
{
    const struct {
        const char* name;
        std::optional<OfficeStyle> stored;
        std::optional<OfficeStyle> drafted;
        bool knownOffice;
        OfficeStyle expected;
    } cases[] = {
        {"the draft's wins", OfficeStyle::garden, OfficeStyle::atelier, true, OfficeStyle::atelier},
        {"the office's", OfficeStyle::garden, std::nullopt, true, OfficeStyle::garden},
        {"an office without a style", std::nullopt, std::nullopt, true, OfficeStyle::automatic},
        {"no such office", OfficeStyle::garden, std::nullopt, false, OfficeStyle::automatic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOfficeStyle(c.stored);
        const CompanySetupDraft d = draft([&](CompanySetupDraft& d) {
            d.officeStyle = c.drafted;
            if (!c.knownOffice)
                d.officeID = newID();
        });
        EXPECT_EQ(lifecycle::selectedStyle(*store, d), c.expected);
    }
}

TEST_F(SetupDerivations, AnExplicitModelWinsOverTheRecommendation)
{
    ASSERT_FALSE(recommended.isEmpty());
    const struct {
        const char* name;
        QString provider;
        QString model;
        QString expected;
    } cases[] = {
        {"empty on a signed-in account", u"codex"_s, QString(), recommended},
        {"empty on a signed-out account", u"claude"_s, QString(), QString()},
        {"empty on an unknown account", u"gemini-2"_s, QString(), QString()},
        {"a choice equal to the recommendation", u"codex"_s, recommended, recommended},
        {"another choice", u"codex"_s, u"swift-1"_s, u"swift-1"_s},
        {"blanks are a choice too", u"codex"_s, u"  "_s, u"  "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompanySetupDraft d = draft([&](CompanySetupDraft& d) {
            d.provider = c.provider;
            d.model = c.model;
        });
        EXPECT_EQ(lifecycle::effectiveModel(*store, d), c.expected);
    }
}

TEST_F(SetupDerivations, ThePreviewDirectorIsTheOfficesDirectorUnderTheDraftsNameAccountAndModel)
{
    const Desk stored = *store->desk(director);
    const Desk lead = lifecycle::previewDirector(*store, draft([](CompanySetupDraft& d) {
        d.leadName = u"Morgan"_s;
        d.provider = u"codex"_s;
    }));
    Desk expected = stored;
    expected.name = u"Morgan"_s;
    expected.provider = u"codex"_s;
    expected.model = recommended;
    EXPECT_EQ(lead, expected);
    EXPECT_EQ(*store->desk(director), stored); // only shown, never saved
}

TEST_F(SetupDerivations, AnOfficeWithoutADirectorPreviewsANewOne)
{
    store->editState([&](OfficeState& state) { state.desks.removeIf([&](const Desk& d) { return d.id == director; }); });
    ASSERT_EQ(lifecycle::coordinator(*store, office), nullptr);
    const CompanySetupDraft d = draft([](CompanySetupDraft& d) {
        d.provider = u"claude"_s;
        d.model = u"grand-3"_s;
    });
    Desk expected;
    expected.id = d.id;
    expected.officeID = office;
    expected.name = u"Your director"_s;
    expected.provider = u"claude"_s;
    expected.model = u"grand-3"_s;
    expected.access = Access::review;
    expected.kind = DeskKind::coordinator;
    EXPECT_EQ(lifecycle::previewDirector(*store, d), expected);
}

} // namespace
} // namespace lnh
