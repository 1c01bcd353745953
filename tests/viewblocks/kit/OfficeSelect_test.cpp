#include "viewblocks/kit/OfficeSelect.h"

#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

OfficeSelectOption option(int value, const QString& title, bool enabled = true, std::optional<QString> detail = std::nullopt)
{
    return OfficeSelectOption{value, title, enabled, std::move(detail)};
}

// The items of the select's list as the owner sees them: title, and whether it can be chosen.
QList<std::pair<QString, bool>> items(const OfficeSelect& select)
{
    QList<std::pair<QString, bool>> shown;
    for (int row = 0; row < select.count(); ++row)
        shown.append({select.itemText(row), bool(select.model()->index(row, 0).flags() & Qt::ItemIsEnabled)});
    return shown;
}

QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int grey(qreal level)
{
    return qRound(level * 255);
}

TEST(OfficeSelect, ThePlaceholderStandsFirstAndDisabledOnlyWhileTheSelectionIsUnlisted)
{
    OfficeSelect select(u"Priority"_s);
    select.setOptions({option(1, u"Low"_s), option(2, u"High"_s)});
    select.setSelection(7);
    using Items = QList<std::pair<QString, bool>>;
    EXPECT_EQ(items(select), (Items{{u"Choose an option"_s, false}, {u"Low"_s, true}, {u"High"_s, true}}));
    EXPECT_EQ(select.currentText(), u"Choose an option"_s);

    select.setSelection(2);
    EXPECT_EQ(items(select), (Items{{u"Low"_s, true}, {u"High"_s, true}})) << "gone once the selection is listed";
    EXPECT_EQ(select.currentText(), u"High"_s);

    select.setPlaceholder(u"Choose agent"_s);
    select.setSelection(QVariant());
    EXPECT_EQ(items(select).first(), (std::pair{u"Choose agent"_s, false}));
    EXPECT_EQ(select.currentText(), u"Choose agent"_s);
    EXPECT_EQ(select.accessibleName(), u"Priority"_s) << "the title is the accessible name, never shown";
}

// The list is built again exactly when what it shows changed; moving the selection between listed
// values or handing over the same options again keeps it.
TEST(OfficeSelect, TheListIsBuiltAgainOnlyWhenWhatItShowsChanged)
{
    const QList<OfficeSelectOption> options{option(1, u"Low"_s, true, u"Later"_s), option(2, u"High"_s)};
    const struct {
        const char* name;
        std::function<void(OfficeSelect&)> change;
        bool rebuilt;
    } cases[] = {
        {"the selection moves to another listed value", [](OfficeSelect& s) { s.setSelection(2); }, false},
        {"the same options again", [&](OfficeSelect& s) { s.setOptions(options); }, false},
        {"the same placeholder again", [](OfficeSelect& s) { s.setPlaceholder(u"Choose an option"_s); }, false},
        {"an option's detail changes",
         [](OfficeSelect& s) { s.setOptions({option(1, u"Low"_s, true, u"Soon"_s), option(2, u"High"_s)}); }, true},
        {"an option is disabled",
         [](OfficeSelect& s) { s.setOptions({option(1, u"Low"_s, true, u"Later"_s), option(2, u"High"_s, false)}); }, true},
        {"an option is renamed",
         [](OfficeSelect& s) { s.setOptions({option(1, u"Low"_s, true, u"Later"_s), option(2, u"Higher"_s)}); }, true},
        {"an option is added", [&](OfficeSelect& s) { s.setOptions(options + QList{option(3, u"Urgent"_s)}); }, true},
        {"the placeholder changes", [](OfficeSelect& s) { s.setPlaceholder(u"Pick one"_s); }, true},
        {"the selection leaves the list", [](OfficeSelect& s) { s.setSelection(9); }, true},
    };
    for (const auto& c : cases) {
        OfficeSelect select(u"Priority"_s);
        select.setOptions(options);
        select.setSelection(1);
        const QAbstractItemModel* list = select.model();
        c.change(select);
        EXPECT_EQ(select.model() != list, c.rebuilt) << c.name;
    }
}

TEST(OfficeSelect, TheHelpIsTheSelectedOptionsDetail)
{
    OfficeSelect select(u"Agent model"_s);
    select.setOptions({option(1, u"Fast"_s, true, u"Quick answers"_s), option(2, u"Deep"_s)});
    select.setSelection(1);
    EXPECT_EQ(select.toolTip(), u"Quick answers"_s);
    EXPECT_EQ(select.itemData(0, Qt::ToolTipRole).toString(), u"Quick answers"_s);
    EXPECT_TRUE(select.itemData(1, Qt::ToolTipRole).toString().isEmpty());

    select.setSelection(2);
    EXPECT_TRUE(select.toolTip().isEmpty()) << "the selected option has no detail";

    select.setOptions({option(1, u"Fast"_s, true, u"Quick answers"_s), option(2, u"Deep"_s, true, u"Careful work"_s)});
    EXPECT_EQ(select.toolTip(), u"Careful work"_s);
    EXPECT_EQ(select.itemData(1, Qt::ToolTipRole).toString(), u"Careful work"_s);

    select.setSelection(5);
    EXPECT_TRUE(select.toolTip().isEmpty()) << "no option matches";
}

TEST(OfficeSelect, ItCanBeUsedOnlyWhileSomeOptionCanBeChosen)
{
    const struct {
        const char* name;
        QList<OfficeSelectOption> options;
        bool enabled;
    } cases[] = {
        {"no options", {}, false},
        {"only disabled options", {option(1, u"Low"_s, false), option(2, u"High"_s, false)}, false},
        {"one option enabled", {option(1, u"Low"_s, false), option(2, u"High"_s)}, true},
    };
    for (const auto& c : cases) {
        OfficeSelect select(u"Priority"_s);
        select.setOptions(c.options);
        EXPECT_EQ(select.isEnabled(), c.enabled) << c.name;
        if (c.options.isEmpty()) {
            EXPECT_EQ(items(select), (QList<std::pair<QString, bool>>{{u"Choose an option"_s, false}})) << c.name;
        }
    }
}

// The caller's own setEnabled() and the options each have their say; neither undoes the other.
TEST(OfficeSelect, TheCallersDisablingHoldsWhateverTheOptionsDo)
{
    const QList<OfficeSelectOption> choosable{option(1, u"Low"_s)};
    const QList<OfficeSelectOption> none{option(1, u"Low"_s, false)};
    OfficeSelect select(u"Priority"_s);
    const struct {
        const char* step;
        std::function<void()> apply;
        bool enabled;
    } steps[] = {
        {"choosable options", [&] { select.setOptions(choosable); }, true},
        {"the caller disables it", [&] { select.setEnabled(false); }, false},
        {"nothing to choose while disabled", [&] { select.setOptions(none); }, false},
        {"choosable again, still disabled by the caller", [&] { select.setOptions(choosable); }, false},
        {"the caller enables it", [&] { select.setEnabled(true); }, true},
        {"nothing to choose", [&] { select.setOptions(none); }, false},
        {"the caller enables it with nothing to choose", [&] { select.setEnabled(true); }, false},
        {"the caller disables it with nothing to choose", [&] { select.setEnabled(false); }, false},
        {"choosable, but the caller's wish stands", [&] { select.setOptions(choosable); }, false},
        {"the caller enables it again", [&] { select.setEnabled(true); }, true},
    };
    for (const auto& s : steps) {
        s.apply();
        EXPECT_EQ(select.isEnabled(), s.enabled) << s.step;
    }

    // A disabled container disables it too, and gives it back only when it has options.
    QWidget container;
    auto* inside = new OfficeSelect(u"Priority"_s, false, &container);
    container.setEnabled(false);
    inside->setOptions(none);
    container.setEnabled(true);
    EXPECT_FALSE(inside->isEnabled());
    inside->setOptions(choosable);
    EXPECT_TRUE(inside->isEnabled());
}

// What the list delivers (should it deliver the placeholder or a disabled option) and what it
// reports: only a choosable option other than the selected one leaves the select.
TEST(OfficeSelect, OnlyAChoiceOfAnotherChoosableOptionIsReported)
{
    const QList<OfficeSelectOption> options{option(1, u"Low"_s), option(2, u"Normal"_s, false), option(3, u"High"_s)};
    const struct {
        const char* name;
        QVariant selection;
        QString row; // the item chosen
        std::optional<int> reported;
    } cases[] = {
        {"the placeholder", 9, u"Choose an option"_s, std::nullopt},
        {"a disabled option", 9, u"Normal"_s, std::nullopt},
        {"the option already selected", 1, u"Low"_s, std::nullopt},
        {"another option", 1, u"High"_s, 3},
        {"an option while the placeholder shows", 9, u"Low"_s, 1},
    };
    for (const auto& c : cases) {
        OfficeSelect select(u"Priority"_s);
        select.setOptions(options);
        select.setSelection(c.selection);
        QSignalSpy chosen(&select, &OfficeSelect::chosen);
        // As the list does it: the item becomes current, then is reported as activated.
        const int row = select.findText(c.row);
        ASSERT_GE(row, 0) << c.name;
        select.setCurrentIndex(row);
        Q_EMIT select.activated(row);

        if (!c.reported) {
            EXPECT_TRUE(chosen.isEmpty()) << c.name;
            EXPECT_EQ(select.selection(), c.selection) << c.name;
            EXPECT_EQ(select.currentText(), c.selection == QVariant(1) ? u"Low"_s : u"Choose an option"_s)
                << c.name << ": the selection shows again";
            continue;
        }
        ASSERT_EQ(chosen.size(), 1) << c.name;
        EXPECT_EQ(chosen.first().first(), QVariant(*c.reported)) << c.name;
        EXPECT_EQ(select.selection(), QVariant(*c.reported)) << c.name;
        EXPECT_EQ(select.currentText(), c.row) << c.name;
        EXPECT_EQ(select.findText(u"Choose an option"_s), -1) << c.name << ": no placeholder once an option is chosen";
    }
}

TEST(OfficeSelect, TheKeyboardSkipsDisabledOptions)
{
    OfficeSelect select(u"Priority"_s);
    select.setOptions({option(1, u"Low"_s), option(2, u"Normal"_s, false), option(3, u"High"_s)});
    select.setSelection(1);
    QSignalSpy chosen(&select, &OfficeSelect::chosen);

    QTest::keyClick(&select, Qt::Key_Down);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first(), QVariant(3));
    EXPECT_EQ(select.currentText(), u"High"_s);

    QTest::keyClick(&select, Qt::Key_Down);
    EXPECT_EQ(chosen.size(), 1) << "nothing below the last option";
}

TEST(OfficeSelect, RegularAndCompactSizes)
{
    const struct {
        bool compact;
        int height;
        qreal titleSize;
    } cases[] = {{false, 38, 12.5}, {true, 30, 11.5}};
    for (const auto& c : cases) {
        OfficeSelect select(u"Priority"_s, c.compact);
        OfficeActionMenu menu(u"Options"_s, c.compact);
        for (QWidget* control : std::initializer_list<QWidget*>{&select, &menu}) {
            EXPECT_EQ(control->sizeHint().height(), c.height) << c.compact;
            EXPECT_DOUBLE_EQ(control->font().pointSizeF(), OfficeFonts::pointSize(c.titleSize)) << c.compact;
            EXPECT_EQ(control->font().weight(), QFont::Medium);
        }
        // The select has no width of its own: its layout decides.
        EXPECT_EQ(select.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        select.setOptions({option(1, QString(80, u'W'))});
        select.setSelection(1);
        EXPECT_LT(select.sizeHint().width(), 100) << "a long option does not widen it";
    }
}

// A long title is cut before the chevron's room; the chevron stands 17 from the right edge.
TEST(OfficeSelect, ALongTitleStopsBeforeTheChevron)
{
    OfficeSelect select(u"Project"_s);
    select.setOptions({option(1, QString(60, u'W'))});
    select.setSelection(1);
    select.resize(220, 38);
    const QImage image = rendered(select);
    const int middle = 19;
    const int body = grey(0.135);
    const auto plain = [&](int x) {
        for (int y = 8; y < 30; ++y) {
            if (std::abs(image.pixelColor(x, y).red() - body) > 3)
                return false;
        }
        return true;
    };
    for (int x = 2; x < 12; ++x)
        EXPECT_TRUE(plain(x)) << "nothing left of the title, column " << x;
    EXPECT_FALSE(plain(20)) << "the title starts at 12";
    for (int x = 220 - 31; x < 220 - 21; ++x)
        EXPECT_TRUE(plain(x)) << "the title ends 31 before the right edge, column " << x;
    EXPECT_GT(image.pixelColor(220 - 17, middle + 1).red(), body + 60) << "the chevron's point";
    EXPECT_TRUE(plain(220 - 12)) << "nothing right of the chevron";
}

TEST(OfficeSelect, BodyAndBorderFollowPointerFocusAndTheOpenList)
{
    QWidget window;
    window.resize(300, 60);
    auto* select = new OfficeSelect(u"Priority"_s, false, &window);
    select->setOptions({option(1, u"Low"_s)});
    select->setSelection(1);
    select->setGeometry(10, 10, 200, 38);
    const auto bodyAt = [&] { return rendered(*select).pixelColor(6, 19).red(); };
    const auto borderAt = [&] { return rendered(*select).pixelColor(100, 0); };

    EXPECT_NEAR(bodyAt(), grey(0.135), 2);
    EXPECT_NEAR(borderAt().red(), borderAt().green(), 2) << "a grey border without focus";

    window.show();
    window.activateWindow();
    QApplication::processEvents();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(select, &enter);
    EXPECT_NEAR(bodyAt(), grey(0.165), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(select, &leave);
    EXPECT_NEAR(bodyAt(), grey(0.135), 2);

    select->showPopup();
    EXPECT_NEAR(bodyAt(), grey(0.19), 2) << "lighter while the list is open";
    select->hidePopup();
    EXPECT_NEAR(bodyAt(), grey(0.135), 2);

    select->setFocus();
    ASSERT_TRUE(select->hasFocus());
    const QColor focused = borderAt();
    const QColor mint = OfficeColors::mint();
    EXPECT_NEAR(focused.red(), mint.red() * 0.95, 6);
    EXPECT_NEAR(focused.green(), mint.green() * 0.95, 6);
    EXPECT_NEAR(focused.blue(), mint.blue() * 0.95, 6);

    // Without options to choose it gives its focus up and takes none.
    select->setOptions({option(1, u"Low"_s, false)});
    EXPECT_FALSE(select->hasFocus());
    select->setFocus();
    EXPECT_FALSE(select->hasFocus());
}

TEST(OfficeActionMenu, TheMenuIsBuiltAgainOnlyWhenAnEntryLooksDifferent)
{
    const auto actions = [](bool secondEnabled, const QString& symbol, const QString& title) {
        return QList<OfficeMenuAction>{{u"Edit automation"_s, u"pencil"_s, true, [] {}},
                                       {title, symbol, secondEnabled, [] {}}};
    };
    const struct {
        const char* name;
        QList<OfficeMenuAction> next;
        bool rebuilt;
    } cases[] = {
        {"new closures only", actions(true, u"trash"_s, u"Delete automation"_s), false},
        {"an entry is disabled", actions(false, u"trash"_s, u"Delete automation"_s), true},
        {"a symbol changes", actions(true, u"xmark"_s, u"Delete automation"_s), true},
        {"a symbol goes",
         {{u"Edit automation"_s, u"pencil"_s, true, [] {}}, {u"Delete automation"_s, std::nullopt, true, [] {}}},
         true},
        {"a title changes", actions(true, u"trash"_s, u"Remove automation"_s), true},
        {"an entry goes", {{u"Edit automation"_s, u"pencil"_s, true, [] {}}}, true},
    };
    for (const auto& c : cases) {
        OfficeActionMenu menu(u"Options"_s, true);
        menu.setActions(actions(true, u"trash"_s, u"Delete automation"_s));
        const QMenu* built = menu.menu();
        ASSERT_NE(built, nullptr);
        menu.setActions(c.next);
        EXPECT_EQ(menu.menu() != built, c.rebuilt) << c.name;
        EXPECT_EQ(menu.menu()->actions().size(), c.next.size()) << c.name;
    }
}

TEST(OfficeActionMenu, AChosenEntryRunsTheCurrentClosure)
{
    QStringList ran;
    OfficeActionMenu menu(u"More actions"_s, true);
    menu.setActions({{u"Edit"_s, std::nullopt, true, [&] { ran << u"old edit"_s; }},
                     {u"Delete"_s, std::nullopt, true, [&] { ran << u"old delete"_s; }}});
    QAction* oldDelete = menu.menu()->actions().at(1);
    menu.setActions({{u"Edit"_s, std::nullopt, true, [&] { ran << u"new edit"_s; }},
                     {u"Delete"_s, std::nullopt, true, [&] { ran << u"new delete"_s; }}});
    ASSERT_EQ(menu.menu()->actions().at(1), oldDelete) << "the same menu";
    oldDelete->trigger();
    EXPECT_EQ(ran, QStringList{u"new delete"_s});
    EXPECT_EQ(menu.title(), u"More actions"_s);
    EXPECT_EQ(menu.accessibleName(), u"More actions"_s) << "the button keeps its title after a choice";

    // An entry of an older, longer menu chosen after the list shrank runs nothing.
    menu.setActions({{u"Edit"_s, std::nullopt, true, [&] { ran << u"newest edit"_s; }}});
    ran.clear();
    oldDelete->trigger();
    EXPECT_TRUE(ran.isEmpty());

    // Nor does an entry whose action has been disabled since.
    QAction* edit = menu.menu()->actions().at(0);
    menu.setActions({{u"Edit"_s, std::nullopt, false, [&] { ran << u"disabled edit"_s; }},
                     {u"Delete"_s, std::nullopt, true, [] {}}});
    edit->setEnabled(true);
    edit->trigger();
    EXPECT_TRUE(ran.isEmpty());
}

TEST(OfficeActionMenu, ItCanBeUsedOnlyWhileAnActionCan)
{
    const struct {
        const char* name;
        QList<OfficeMenuAction> actions;
        bool enabled;
    } cases[] = {
        {"no actions", {}, false},
        {"only disabled actions", {{u"Edit"_s, std::nullopt, false, [] {}}}, false},
        {"one enabled action", {{u"Edit"_s, std::nullopt, false, [] {}}, {u"Delete"_s, std::nullopt, true, [] {}}}, true},
    };
    for (const auto& c : cases) {
        OfficeActionMenu menu(u"Options"_s);
        menu.setActions(c.actions);
        EXPECT_EQ(menu.isEnabled(), c.enabled) << c.name;
        for (qsizetype i = 0; i < c.actions.size(); ++i)
            EXPECT_EQ(menu.menu()->actions().at(i)->isEnabled(), c.actions[i].enabled) << c.name;
    }

    OfficeActionMenu busy(u"Options"_s);
    busy.setEnabled(false);
    busy.setActions({{u"Edit"_s, std::nullopt, true, [] {}}});
    EXPECT_FALSE(busy.isEnabled()) << "the caller's disabling holds";
}

TEST(OfficeActionMenu, AnAmpersandInATitleIsShownAsWritten)
{
    OfficeActionMenu menu(u"Options"_s);
    menu.setActions({{u"Move to R&D"_s, std::nullopt, true, [] {}}});
    EXPECT_EQ(menu.menu()->actions().at(0)->iconText(), u"Move to R&D"_s);
}

} // namespace
} // namespace lnh
