#include "extensions/views/ExtensionsScreenModel.h"

#include "extensions/ExtensionCenterFixture.h"
#include "support/EventLoop.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using Screen = ManagedExtensionScreen;
using Kind = ManagedExtensionKind;

ManagedExtension entryOf(const QUuid& office, Kind kind, const QString& name, ExtensionStatus status,
                         const QString& summary = {})
{
    ManagedExtension entry = test::readyEntry(office, kind, name);
    entry.id = name.toLower().replace(u' ', u'-');
    entry.status = status;
    entry.summary = summary;
    return entry;
}

ExtensionCandidate candidateOf(const QString& id, Kind kind)
{
    ExtensionCandidate candidate;
    candidate.id = id;
    candidate.kind = kind;
    candidate.name = id;
    return candidate;
}

QStringList names(const QList<ManagedExtension>& entries)
{
    QStringList list;
    for (const ManagedExtension& entry : entries)
        list.append(entry.name);
    return list;
}

QStringList ids(const QList<ExtensionCandidate>& candidates)
{
    QStringList list;
    for (const ExtensionCandidate& candidate : candidates)
        list.append(candidate.id);
    return list;
}

class ExtensionsScreenModelTest : public test::ExtensionCenterTest {
protected:
    // Two skills, two MCP servers and two API connections of the office in a mixed order, and one
    // server of another office.
    ExtensionCenter& openOffice(const QList<ExtensionCandidate>& candidates = {})
    {
        ExtensionState state;
        state.items = {entryOf(office, Kind::rest, u"Weather API"_s, ExtensionStatus::ready, u"Forecasts"_s),
                       entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::installed, u"Reads a skill file"_s),
                       entryOf(office, Kind::mcp, u"Files"_s, ExtensionStatus::approvalRequired, u"Local files"_s),
                       entryOf(otherOffice, Kind::mcp, u"Elsewhere"_s, ExtensionStatus::failed),
                       entryOf(office, Kind::mcp, u"Search"_s, ExtensionStatus::ready, u"Web search"_s),
                       entryOf(office, Kind::skill, u"Slides"_s, ExtensionStatus::failed, u"Makes decks"_s),
                       entryOf(office, Kind::rest, u"Billing"_s, ExtensionStatus::disabled, u"Invoices"_s)};
        state.candidates = candidates;
        writeFile(encodeDocument(state));
        return open();
    }
};

// ---- Lists --------------------------------------------------------------------------------------

TEST_F(ExtensionsScreenModelTest, EachScreenListsTheOfficesEntriesOfItsKindsInStoredOrder)
{
    ExtensionCenter& centre = openOffice();
    EXPECT_EQ(names(ExtensionsScreenModel(centre, office, Screen::capabilities).items()),
              (QStringList{u"PDF"_s, u"Files"_s, u"Search"_s, u"Slides"_s}));
    EXPECT_EQ(names(ExtensionsScreenModel(centre, office, Screen::services).items()),
              (QStringList{u"Weather API"_s, u"Files"_s, u"Search"_s, u"Billing"_s}));
    EXPECT_EQ(ExtensionsScreenModel::kinds(Screen::capabilities), (QList<Kind>{Kind::skill, Kind::mcp}));
    EXPECT_EQ(ExtensionsScreenModel::kinds(Screen::services), (QList<Kind>{Kind::mcp, Kind::rest}));
}

TEST_F(ExtensionsScreenModelTest, AnOfficeWithOnlyConnectionsHasNoCapabilities)
{
    ExtensionCenter& centre =
        openWith({entryOf(office, Kind::rest, u"Weather API"_s, ExtensionStatus::ready),
                  entryOf(otherOffice, Kind::skill, u"PDF"_s, ExtensionStatus::ready)});
    EXPECT_TRUE(ExtensionsScreenModel(centre, office, Screen::capabilities).items().isEmpty());
    EXPECT_EQ(names(ExtensionsScreenModel(centre, office, Screen::services).items()), QStringList{u"Weather API"_s});
}

TEST_F(ExtensionsScreenModelTest, AttentionFollowsAWaitingJobFirstAndThenTheStatus)
{
    struct Case {
        ExtensionStatus status;
        bool waiting;
        bool attention;
    };
    // An installation cut short is not stored as under way, so `installing` is left to the centre.
    const QList<Case> cases = {
        {ExtensionStatus::approvalRequired, false, true},
        {ExtensionStatus::configurationRequired, false, true}, {ExtensionStatus::installed, false, false},
        {ExtensionStatus::ready, false, false},              {ExtensionStatus::failed, false, true},
        {ExtensionStatus::disabled, false, false},           {ExtensionStatus::ready, true, true},
        {ExtensionStatus::installed, true, true},            {ExtensionStatus::disabled, true, true},
    };
    QList<ManagedExtension> entries;
    QStringList expected;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        ManagedExtension entry = entryOf(office, Kind::mcp, u"Server %1"_s.arg(i), cases[i].status);
        if (cases[i].waiting)
            entry.waitingJobID = QUuid::createUuid();
        entries.append(entry);
        if (cases[i].attention)
            expected.append(entry.name);
    }
    ExtensionsScreenModel screen(openWith(entries), office, Screen::services);
    EXPECT_EQ(names(screen.needingAttention()), expected);

    // No filter of the screen narrows it.
    screen.setKind(Kind::rest);
    screen.setQuery(u"nothing like it"_s);
    screen.toggleAttention();
    EXPECT_EQ(names(screen.needingAttention()), expected);
}

TEST_F(ExtensionsScreenModelTest, ShownPassesKindAttentionAndTextFilters)
{
    struct Case {
        const char* what;
        std::optional<Kind> kind;
        bool attentionOnly;
        QString query;
        QStringList shown;
    };
    const QList<Case> cases = {
        {"no filter", std::nullopt, false, {}, {u"PDF"_s, u"Files"_s, u"Search"_s, u"Slides"_s}},
        {"a blank finds the joining blanks", std::nullopt, false, u" "_s,
         {u"PDF"_s, u"Files"_s, u"Search"_s, u"Slides"_s}},
        {"kind", Kind::skill, false, {}, {u"PDF"_s, u"Slides"_s}},
        {"attention", std::nullopt, true, {}, {u"Files"_s, u"Slides"_s}},
        {"attention and kind", Kind::mcp, true, {}, {u"Files"_s}},
        {"status label", std::nullopt, false, u"ready"_s, {u"Search"_s}},
        {"status words", std::nullopt, false, u"check FAILED"_s, {u"Slides"_s}},
        {"summary ignoring case", std::nullopt, false, u"SKILL"_s, {u"PDF"_s}},
        {"name", std::nullopt, false, u"sear"_s, {u"Search"_s}},
        {"untrimmed query", std::nullopt, false, u" PDF"_s, {}},
        {"another screen's kind", Kind::rest, false, {}, {}},
    };
    ExtensionCenter& centre = openOffice();
    for (const Case& c : cases) {
        ExtensionsScreenModel screen(centre, office, Screen::capabilities);
        screen.setKind(c.kind);
        if (c.attentionOnly)
            screen.toggleAttention();
        screen.setQuery(c.query);
        EXPECT_EQ(names(screen.shown()), c.shown) << c.what;
    }
}

TEST_F(ExtensionsScreenModelTest, TheAttentionFilterWithNothingNeedingAttentionShowsNothing)
{
    ExtensionsScreenModel screen(openWith({entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::ready)}), office,
                                 Screen::capabilities);
    screen.toggleAttention();
    EXPECT_TRUE(screen.needingAttention().isEmpty());
    EXPECT_TRUE(screen.shown().isEmpty());
    screen.showAll();
    EXPECT_EQ(names(screen.shown()), QStringList{u"PDF"_s});
}

// A screen lists what its own search found: the candidates the centre keeps from an earlier
// search, and those of the other screen's search, are not its list.
TEST_F(ExtensionsScreenModelTest, CandidatesAreTheScreensOwnSearchsOfItsKindsAndTheKindFilterButNotTheQuery)
{
    const QList<ExtensionCandidate> found = {candidateOf(u"skill-a"_s, Kind::skill), candidateOf(u"server-a"_s, Kind::mcp),
                                             candidateOf(u"api-a"_s, Kind::rest), candidateOf(u"skill-b"_s, Kind::skill)};
    ExtensionCenter& centre = openOffice({candidateOf(u"stored-earlier"_s, Kind::mcp)});
    ExtensionsScreenModel capabilities(centre, office, Screen::capabilities);
    ExtensionsScreenModel services(centre, office, Screen::services);
    capabilities.showDiscover();
    EXPECT_TRUE(capabilities.candidates().isEmpty()) << "no search was made here yet";

    capabilities.submitQuery();
    EXPECT_TRUE(capabilities.searching());
    EXPECT_FALSE(services.searching());
    catalog->answerSearch(found);
    ASSERT_TRUE(test::waitUntil([&] { return !capabilities.searching(); }));
    capabilities.setQuery(u"typed since the last search"_s);
    EXPECT_EQ(ids(capabilities.candidates()), (QStringList{u"skill-a"_s, u"server-a"_s, u"skill-b"_s}));
    capabilities.setKind(Kind::mcp);
    EXPECT_EQ(ids(capabilities.candidates()), QStringList{u"server-a"_s});
    EXPECT_TRUE(services.candidates().isEmpty()) << "the other screen's search";

    services.showDiscover();
    services.submitQuery();
    catalog->answerSearch(found);
    ASSERT_TRUE(test::waitUntil([&] { return !services.searching(); }));
    EXPECT_EQ(ids(services.candidates()), (QStringList{u"server-a"_s, u"api-a"_s}));
    capabilities.setKind(std::nullopt);
    EXPECT_EQ(ids(capabilities.candidates()), (QStringList{u"skill-a"_s, u"server-a"_s, u"skill-b"_s}));
}

// ---- Selection ----------------------------------------------------------------------------------

TEST_F(ExtensionsScreenModelTest, ASelectionHiddenByAFilterReturnsWhenTheFilterShowsItAgain)
{
    ExtensionsScreenModel screen(openOffice(), office, Screen::services);
    EXPECT_FALSE(screen.selection());

    screen.select(u"files"_s);
    ASSERT_TRUE(screen.selection());
    EXPECT_EQ(screen.selection()->name, u"Files"_s);

    screen.setQuery(u"weather"_s);
    EXPECT_FALSE(screen.selection());
    EXPECT_EQ(screen.state().selectedID, u"files"_s);
    screen.clearQuery();
    ASSERT_TRUE(screen.selection());
    EXPECT_EQ(screen.selection()->id, u"files"_s);

    screen.setKind(Kind::rest);
    EXPECT_FALSE(screen.selection());
}

TEST_F(ExtensionsScreenModelTest, AnIdOfNoEntryOrOfAnotherOfficeSelectsNothing)
{
    ExtensionsScreenModel screen(openOffice(), office, Screen::services);
    for (const QString& id : {u"removed"_s, u"elsewhere"_s}) {
        screen.select(id);
        EXPECT_FALSE(screen.selection()) << id.toStdString();
        EXPECT_EQ(screen.state().selectedID, id);
    }
}

TEST_F(ExtensionsScreenModelTest, TheSelectionFollowsTheCentresChanges)
{
    ExtensionCenter& centre = openOffice();
    ExtensionsScreenModel screen(centre, office, Screen::services);
    screen.select(u"billing"_s);
    ASSERT_TRUE(screen.selection());

    ASSERT_TRUE(centre.remove(u"billing"_s, ExtensionCenter::owner));
    EXPECT_FALSE(screen.selection());
}

// ---- Adding and sheets --------------------------------------------------------------------------

TEST_F(ExtensionsScreenModelTest, AnAdditionSelectsTheNewEntryAndClearsEveryFilterButTheKind)
{
    struct Case {
        Screen screen;
        std::optional<ExtensionSheet> sheet;
    };
    const QList<Case> cases = {{Screen::capabilities, ExtensionSheet::installed(u"new-id"_s)},
                               {Screen::services, std::nullopt}};
    ExtensionCenter& centre = openOffice();
    for (const Case& c : cases) {
        ExtensionsScreenModel screen(centre, office, c.screen);
        screen.setKind(Kind::mcp);
        screen.showDiscover();
        screen.setQuery(u"weather"_s);
        screen.openConnection();
        screen.didAdd(u"new-id"_s);
        screen.toggleAttention(); // on
        screen.didAdd(u"new-id"_s);

        ExtensionsScreenState expected;
        expected.kind = Kind::mcp;
        expected.selectedID = u"new-id"_s;
        expected.sheet = c.sheet;
        EXPECT_EQ(screen.state(), expected) << int(c.screen);
    }
}

TEST_F(ExtensionsScreenModelTest, SheetsAreKeyedByTheirCaseAndPayload)
{
    ExtensionsScreenModel screen(openOffice(), office, Screen::capabilities);
    EXPECT_EQ(screen.connectionKind(), Kind::mcp);
    EXPECT_EQ(ExtensionsScreenModel(*center, office, Screen::services).connectionKind(), Kind::rest);

    screen.openSource();
    EXPECT_EQ(screen.state().sheet->id(), u"source"_s);
    screen.inspected(candidateOf(u"server-a"_s, Kind::mcp));
    EXPECT_EQ(screen.state().sheet->id(), u"candidate-server-a"_s) << "the candidate takes the source sheet's place";
    screen.openConnection();
    EXPECT_EQ(screen.state().sheet->id(), u"connection"_s);
    screen.openInstalled(u"files"_s);
    EXPECT_EQ(screen.state().sheet->id(), u"item-files"_s);
    screen.closeSheet();
    EXPECT_FALSE(screen.state().sheet);
}

// ---- Modes and search ---------------------------------------------------------------------------

TEST_F(ExtensionsScreenModelTest, ModeButtonsEmptyTheQueryAndTheAttentionButtonLeavesDiscovery)
{
    ExtensionsScreenModel screen(openOffice(), office, Screen::capabilities);
    screen.setQuery(u"pdf"_s);
    screen.showInstalled();
    EXPECT_TRUE(screen.state().query.isEmpty()) << "also when the mode is already active";
    screen.showDiscover();
    EXPECT_TRUE(screen.state().discovering);
    EXPECT_TRUE(catalog->queries.isEmpty()) << "switching to discovery does not search";

    screen.toggleAttention();
    EXPECT_FALSE(screen.state().discovering);
    EXPECT_TRUE(screen.state().attentionOnly);
    screen.toggleAttention();
    EXPECT_FALSE(screen.state().attentionOnly);
}

TEST_F(ExtensionsScreenModelTest, SearchesStartOnlyFromReturnInDiscoveryOrTheSearchButton)
{
    ExtensionCenter& centre = openOffice();
    ExtensionsScreenModel screen(centre, office, Screen::capabilities);

    screen.setQuery(u"pdf"_s);
    screen.submitQuery();
    screen.pressSearch();
    EXPECT_TRUE(catalog->queries.isEmpty()) << "the installed list already follows every keystroke";

    screen.showDiscover();
    EXPECT_FALSE(screen.canSearch()) << "an empty field";
    screen.setQuery(u" \n"_s);
    EXPECT_FALSE(screen.canSearch()) << "blanks only";
    screen.pressSearch();
    EXPECT_TRUE(catalog->queries.isEmpty());

    screen.clearQuery();
    screen.submitQuery();
    EXPECT_EQ(catalog->queries, QStringList{QString()}) << "Return lists the catalogue for an empty field";
    EXPECT_TRUE(centre.searching());

    screen.setQuery(u"weather"_s);
    EXPECT_FALSE(screen.canSearch()) << "not while a search runs";
    screen.submitQuery();
    EXPECT_EQ(catalog->queries, (QStringList{QString(), u"weather"_s})) << "Return searches even while one runs";

    catalog->answerSearch(QList<ExtensionCandidate>{});
    catalog->answerSearch(QList<ExtensionCandidate>{candidateOf(u"weather"_s, Kind::mcp)});
    ASSERT_TRUE(test::waitUntil([&] { return !centre.searching(); }));
    EXPECT_TRUE(screen.canSearch());
    EXPECT_EQ(ids(screen.candidates()), QStringList{u"weather"_s});
}

TEST_F(ExtensionsScreenModelTest, TheKindFilterNarrowsTheSearchExceptForConnections)
{
    struct Case {
        Screen screen;
        std::optional<Kind> filter;
        std::optional<Kind> asked;
    };
    const QList<Case> cases = {{Screen::capabilities, std::nullopt, std::nullopt},
                               {Screen::capabilities, Kind::skill, Kind::skill},
                               {Screen::services, Kind::mcp, Kind::mcp},
                               {Screen::services, Kind::rest, std::nullopt}};
    ExtensionCenter& centre = openOffice();
    for (const Case& c : cases) {
        ExtensionsScreenModel screen(centre, office, c.screen);
        screen.showDiscover();
        screen.setKind(c.filter);
        screen.setQuery(u"maps"_s);
        screen.pressSearch();
        ASSERT_FALSE(catalog->kinds.isEmpty());
        EXPECT_EQ(catalog->kinds.last(), c.asked);
        catalog->answerSearch(QList<ExtensionCandidate>{});
        ASSERT_TRUE(test::waitUntil([&] { return !centre.searching(); }));
    }
}

TEST_F(ExtensionsScreenModelTest, AFailedSearchIsTheIssueOfTheScreenThatSearchedOnly)
{
    ExtensionCenter& centre = openOffice();
    ExtensionsScreenModel screen(centre, office, Screen::services);
    const ExtensionsScreenModel other(centre, office, Screen::capabilities);
    int told = 0;
    screen.searchEnded = [&] { ++told; };
    screen.showDiscover();
    screen.setQuery(u"maps"_s);
    screen.pressSearch();
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"The registry did not answer."_s)));
    ASSERT_TRUE(test::waitUntil([&] { return told > 0; }));
    EXPECT_EQ(screen.issue(), u"The registry did not answer."_s);
    EXPECT_EQ(other.issue(), std::nullopt);

    // Of two searches, only the newest one's end counts; a screen gone learns nothing.
    screen.submitQuery();
    screen.submitQuery();
    EXPECT_EQ(screen.issue(), std::nullopt) << "a search starts without the old failure";
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"Superseded."_s)));
    catalog->answerSearch(QList<ExtensionCandidate>{});
    ASSERT_TRUE(test::waitUntil([&] { return !centre.searching(); }));
    test::settle();
    EXPECT_EQ(screen.issue(), std::nullopt);
    EXPECT_EQ(told, 2);
    {
        ExtensionsScreenModel gone(centre, office, Screen::services);
        gone.showDiscover();
        gone.submitQuery();
    }
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(u"Too late."_s)));
    ASSERT_TRUE(test::waitUntil([&] { return !centre.searching(); }));
}

// ---- Rows ---------------------------------------------------------------------------------------

TEST_F(ExtensionsScreenModelTest, TheRowsFollowTheScreenAndTellChangedRowsApartFromNewOnes)
{
    ExtensionCenter& centre = openOffice();
    ExtensionsScreenModel screen(centre, office, Screen::services);
    ExtensionListModel rows(screen, ExtensionListModel::Rows::shown);
    ASSERT_EQ(rows.rowCount(), 4);
    const QModelIndex first = rows.index(0);
    EXPECT_EQ(first.data().toString(), u"Weather API"_s);
    EXPECT_EQ(first.data(ExtensionListModel::KindRole).toString(), u"API connection"_s);
    EXPECT_EQ(first.data(ExtensionListModel::KindSymbolRole).toString(), u"link"_s);
    EXPECT_EQ(first.data(ExtensionListModel::StatusRole).toString(), u"Ready"_s);
    EXPECT_FALSE(first.data(ExtensionListModel::SelectedRole).toBool());

    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    screen.select(u"files"_s);
    rows.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(rows.index(1).data(ExtensionListModel::SelectedRole).toBool());

    ASSERT_TRUE(centre.approve(u"files"_s, true));
    rows.refresh();
    EXPECT_EQ(changed.count(), 2) << "a changed status is a changed row";
    EXPECT_NE(rows.index(1).data(ExtensionListModel::StatusRole).toString(), u"Approval needed"_s);

    screen.setQuery(u"search"_s);
    rows.refresh();
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0).data(ExtensionListModel::IdRole).toString(), u"search"_s);

    ExtensionListModel found(screen, ExtensionListModel::Rows::candidates);
    EXPECT_EQ(found.rowCount(), 0);
}

// ---- Layout -------------------------------------------------------------------------------------

TEST(ExtensionsLayout, GridColumnsAreTheMostThatKeepEveryColumnAtLeast270)
{
    const QList<std::pair<qreal, int>> cases = {{0, 1},   {269, 1},  {270, 1},  {549, 1},
                                                {550, 2}, {829, 2},  {830, 3},  {1200, 4}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(extensionsLayout::gridColumns(width), columns) << width;
}

TEST(ExtensionsLayout, TheServicesLayoutSwitchesAtStrictThresholds)
{
    struct Case {
        qreal width;
        bool stacked;
        qreal list;
    };
    const QList<Case> cases = {{649.5, true, 245}, {650, false, 245}, {1000, false, 245}, {1000.5, false, 300}};
    for (const Case& c : cases) {
        EXPECT_EQ(extensionsLayout::servicesStacked(c.width), c.stacked) << c.width;
        EXPECT_EQ(extensionsLayout::servicesListWidth(c.width), c.list) << c.width;
    }
}

} // namespace
} // namespace lnh
