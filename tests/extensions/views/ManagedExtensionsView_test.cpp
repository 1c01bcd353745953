#include "extensions/views/ManagedExtensionsView.h"

#include "extensions/ExtensionCenterFixture.h"
#include "extensions/ExtensionRequests.h"
#include "extensions/views/ExtensionAddSheets.h"
#include "extensions/views/ExtensionConnectionSheet.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionsScreenCards.h"
#include "extensions/views/ExtensionsScreenServices.h"
#include "extensions/views/ExtensionsScreenSheet.h"
#include "extensions/views/ExtensionsScreenToolbar.h"
#include "extensions/views/ManagedExtensionDetail.h"
#include "store/OfficeStore.h"
#include "support/EventLoop.h"
#include "viewblocks/kit/OfficeButtons.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::managed_extensions_view_test {
namespace {

using Screen = ManagedExtensionScreen;
using Kind = ManagedExtensionKind;

ManagedExtension entryOf(const QUuid& office, Kind kind, const QString& name, ExtensionStatus status)
{
    ManagedExtension entry = test::readyEntry(office, kind, name);
    entry.id = name.toLower().replace(u' ', u'-');
    entry.status = status;
    return entry;
}

// A hand-configured MCP server of the office, as the custom sheet adds it.
ExtensionExpected<QString> addServer(ExtensionCenter& centre, const QUuid& office, const QString& name)
{
    ExtensionConnection connection;
    connection.url = u"https://files.example.com/mcp"_s;
    return centre.addMCP(name, MCPConfiguration{}, connection, office, u"You"_s);
}

// The office's extension centre on a fake runtime and catalogue, reached through its store as the
// screen reaches it.
class ManagedExtensionsViewTest : public test::ExtensionCenterTest {
protected:
    ExtensionCenter& openOffice(const QList<ManagedExtension>& items, const QList<ExtensionCandidate>& candidates = {})
    {
        ExtensionState state;
        state.items = items;
        state.candidates = candidates;
        writeFile(encodeDocument(state));
        store = std::make_unique<OfficeStore>(folder.path() + u"/state/office.json"_s);
        store->setControllerFactory<ExtensionCenter>([this](OfficeStore&, const QString&) {
            return extensions::makeExtensionCenter(root, catalog, runtime);
        });
        Office local;
        local.id = office;
        local.name = u"Studio"_s;
        local.driver = u"local"_s;
        Office remote;
        remote.id = otherOffice;
        remote.name = u"Harbour gateway"_s;
        remote.driver = u"openclaw"_s;
        store->editState([&](OfficeState& document) { document.offices = {local, remote}; });
        return *extensions::extensionCenter(*store);
    }

    ManagedExtensionsView& show(Screen screen, const QUuid& officeID, QSize size = {1000, 700})
    {
        view = std::make_unique<ManagedExtensionsView>(*store, *store->state().office(officeID), screen);
        view->resize(size);
        view->show();
        test::settle();
        return *view;
    }

    template <class T>
    T* child(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    bool shows(const QString& name) const
    {
        QWidget* widget = child<QWidget>(name);
        return widget && widget->isVisibleTo(view.get());
    }
    QList<ExtensionTile*> cards(const QString& grid) const { return child<ExtensionCardGrid>(grid)->cards(); }
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button);
        button->click();
    }
    QWidget* sheetContent() const
    {
        ExtensionSheetWindow* sheet = view->sheetWindow();
        return sheet && sheet->isVisible() ? sheet->content() : nullptr;
    }

    std::unique_ptr<OfficeStore> store;
    std::unique_ptr<ManagedExtensionsView> view;
};

TEST_F(ManagedExtensionsViewTest, ARemoteOfficeShowsOnlyItsNotice)
{
    openOffice({entryOf(otherOffice, Kind::mcp, u"Gateway tools"_s, ExtensionStatus::ready)});
    ManagedExtensionsView& screen = show(Screen::capabilities, otherOffice);
    const QList<ExtensionEmpty*> empties = screen.findChildren<ExtensionEmpty*>();
    ASSERT_EQ(empties.size(), 1);
    EXPECT_EQ(empties[0]->title(), u"Managed by the remote office"_s);
    EXPECT_EQ(empties[0]->detail(), u"Ask this office\u2019s lead to manage its own skills, connections and team access."_s);
    EXPECT_EQ(screen.model(), nullptr);
    EXPECT_EQ(screen.findChild<ExtensionSearchField*>(), nullptr);
    EXPECT_EQ(screen.findChild<QAbstractButton*>(), nullptr);
}

TEST_F(ManagedExtensionsViewTest, EmptyStatesSayWhyNothingIsShown)
{
    openOffice({entryOf(office, Kind::rest, u"Weather API"_s, ExtensionStatus::ready),
                entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::ready)});

    // Only a connection on the capabilities screen once the skill is gone: nothing of its kinds.
    ASSERT_TRUE(extensions::extensionCenter(*store)->remove(u"pdf"_s, u"You"_s));
    show(Screen::capabilities, office);
    EXPECT_TRUE(shows(u"installedNone"_s));
    EXPECT_EQ(child<ExtensionEmpty>(u"installedNone"_s)->title(), u"No managed skills or MCP servers yet"_s);
    EXPECT_FALSE(shows(u"installedGrid"_s));

    // The search text alone hides everything there is.
    ASSERT_TRUE(addServer(*extensions::extensionCenter(*store), office, u"Files"_s));
    ASSERT_EQ(cards(u"installedGrid"_s).size(), 1) << "the screen follows the centre";
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"zebra"_s);
    EXPECT_TRUE(shows(u"installedNoMatch"_s));
    EXPECT_EQ(child<ExtensionEmpty>(u"installedNoMatch"_s)->title(), u"No matching capabilities"_s);
    EXPECT_FALSE(shows(u"installedNone"_s));

    // The services screen of the office without any entry of its kinds.
    ASSERT_TRUE(extensions::extensionCenter(*store)->remove(u"weather-api"_s, u"You"_s));
    const QList<ManagedExtension> left = extensions::extensionCenter(*store)->state().items;
    for (const ManagedExtension& entry : left)
        ASSERT_TRUE(extensions::extensionCenter(*store)->remove(entry.id, u"You"_s));
    ManagedExtensionsView& services = show(Screen::services, office);
    EXPECT_TRUE(shows(u"noMatchingServices"_s));
    ASSERT_TRUE(services.servicesLayout()->placeholder());
    EXPECT_EQ(services.servicesLayout()->placeholder()->title(), u"Choose a service"_s);
}

TEST_F(ManagedExtensionsViewTest, TheAttentionButtonCountsWhatNeedsTheOwnerAndFiltersToIt)
{
    ManagedExtension waiting = entryOf(office, Kind::mcp, u"Search"_s, ExtensionStatus::ready);
    waiting.waitingJobID = QUuid::createUuid();
    ExtensionCenter& centre = openOffice({entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::ready), waiting,
                                          entryOf(office, Kind::skill, u"Slides"_s, ExtensionStatus::failed),
                                          entryOf(office, Kind::rest, u"Billing"_s, ExtensionStatus::failed)});
    ManagedExtensionsView& screen = show(Screen::capabilities, office);
    auto* attention = child<OfficeQuietButton>(u"attentionButton"_s);
    EXPECT_TRUE(attention->isVisibleTo(&screen));
    EXPECT_EQ(attention->text(), u"Needs attention \u00b7 2"_s) << "the connection is not on this screen";
    EXPECT_FALSE(shows(u"showAllExtensions"_s));

    // Neither the text nor the kind filter changes the count.
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"pdf"_s);
    EXPECT_EQ(attention->text(), u"Needs attention \u00b7 2"_s);
    click(child<QAbstractButton>(u"clearExtensionSearch"_s));
    EXPECT_TRUE(child<QLineEdit>(u"extensionSearch"_s)->text().isEmpty());

    click(attention);
    EXPECT_TRUE(screen.model()->state().attentionOnly);
    EXPECT_TRUE(shows(u"showAllExtensions"_s));
    ASSERT_EQ(cards(u"installedGrid"_s).size(), 2);
    EXPECT_EQ(cards(u"installedGrid"_s)[0]->accessibleName(), u"Search"_s);
    EXPECT_EQ(cards(u"installedGrid"_s)[1]->accessibleName(), u"Slides"_s);

    // When nothing needs attention any more the button goes, the notice stays to leave the filter.
    ASSERT_TRUE(centre.remove(u"search"_s, u"You"_s));
    ASSERT_TRUE(centre.remove(u"slides"_s, u"You"_s));
    EXPECT_FALSE(attention->isVisibleTo(&screen));
    EXPECT_TRUE(shows(u"showAllExtensions"_s));
    EXPECT_TRUE(shows(u"installedNoMatch"_s));
    click(child<QAbstractButton>(u"showAllExtensions"_s));
    EXPECT_FALSE(shows(u"showAllExtensions"_s));
    EXPECT_EQ(cards(u"installedGrid"_s).size(), 1);
}

TEST_F(ManagedExtensionsViewTest, TheSearchButtonWaitsForTextAndForTheRunningSearch)
{
    openOffice({});
    ManagedExtensionsView& screen = show(Screen::capabilities, office);
    auto* search = child<OfficePrimaryButton>(u"searchCatalogue"_s);
    EXPECT_FALSE(search->isVisibleTo(&screen)) << "only in discovery";

    click(child<QAbstractButton>(u"discoverMode"_s));
    EXPECT_TRUE(search->isVisibleTo(&screen));
    EXPECT_TRUE(shows(u"discoveryEmpty"_s));
    EXPECT_FALSE(search->isEnabled());
    QLineEdit* field = child<QLineEdit>(u"extensionSearch"_s);
    EXPECT_EQ(field->placeholderText(), u"Search skills and MCP servers"_s);
    QTest::keyClicks(field, u"  "_s);
    EXPECT_FALSE(search->isEnabled()) << "blanks only";
    QTest::keyClicks(field, u"pdf"_s);
    ASSERT_TRUE(search->isEnabled());

    click(search);
    ASSERT_EQ(catalog->queries.size(), 1);
    EXPECT_EQ(search->text(), u"Searching\u2026"_s);
    EXPECT_FALSE(search->isEnabled());
    EXPECT_TRUE(shows(u"discoveryProgress"_s));
    EXPECT_FALSE(shows(u"discoveryEmpty"_s));

    // Return still starts a search while one runs.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(catalog->queries.size(), 2);

    catalog->answerSearch(QList<ExtensionCandidate>{test::skillCandidate()});
    catalog->answerSearch(QList<ExtensionCandidate>{test::skillCandidate(), test::serverCandidate()});
    ASSERT_TRUE(test::waitUntil([&] { return !shows(u"discoveryProgress"_s); }));
    EXPECT_EQ(search->text(), u"Search"_s);
    EXPECT_TRUE(search->isEnabled());
    ASSERT_EQ(cards(u"candidateGrid"_s).size(), 2);
    EXPECT_TRUE(cards(u"candidateGrid"_s)[1]->findChild<QLabel*>(u"cardFooter"_s));
    EXPECT_EQ(cards(u"candidateGrid"_s)[1]->findChild<QLabel*>(u"cardFooter"_s)->text(), u"Inspect source"_s);

    // Return on an empty field lists the catalogue; the button stays disabled for it.
    click(child<QAbstractButton>(u"discoverMode"_s));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(search->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(catalog->queries.last(), QString());
}

// Both screens read one centre: a search shows its progress, its list and its failure on the
// screen that searched, and not on the other one, where nobody searched; the next search takes the
// failure away.
TEST_F(ManagedExtensionsViewTest, ASearchShowsOnlyOnTheScreenThatSearched)
{
    openOffice({});
    ManagedExtensionsView& capabilities = show(Screen::capabilities, office);
    ManagedExtensionsView services(*store, *store->state().office(office), Screen::services);
    services.resize(1000, 700);
    services.show();
    const auto issueOf = [](ManagedExtensionsView& screen) {
        auto* message = screen.findChild<ExtensionMessage*>(u"extensionsIssue"_s);
        return message && message->isVisibleTo(&screen) ? std::optional(message->message()) : std::nullopt;
    };
    const auto showsIn = [](ManagedExtensionsView& screen, const QString& name) {
        auto* widget = screen.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&screen);
    };
    services.findChild<QAbstractButton*>(u"discoverMode"_s)->click();
    ASSERT_TRUE(showsIn(services, u"discoveryEmpty"_s));

    click(child<QAbstractButton>(u"discoverMode"_s));
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"pdf"_s);
    click(child<OfficePrimaryButton>(u"searchCatalogue"_s));
    const QString unreachable = u"The catalogue could not be reached."_s;
    catalog->answerSearch(std::unexpected(ExtensionFailure::unavailable(unreachable)));
    ASSERT_TRUE(test::waitUntil([&] { return issueOf(capabilities).has_value(); }));
    EXPECT_EQ(issueOf(capabilities), unreachable);
    test::settle();
    EXPECT_EQ(issueOf(services), std::nullopt) << "no search was made there";

    click(child<OfficePrimaryButton>(u"searchCatalogue"_s));
    EXPECT_EQ(issueOf(capabilities), std::nullopt);
    EXPECT_TRUE(shows(u"discoveryProgress"_s));
    EXPECT_FALSE(showsIn(services, u"discoveryProgress"_s)) << "no search runs there";
    EXPECT_EQ(services.findChild<QAbstractButton*>(u"searchCatalogue"_s)->text(), u"Search"_s);
    // An MCP server is of both screens' kinds.
    catalog->answerSearch(QList<ExtensionCandidate>{test::skillCandidate(), test::serverCandidate()});
    ASSERT_TRUE(test::waitUntil([&] { return !shows(u"discoveryProgress"_s); }));
    EXPECT_EQ(issueOf(capabilities), std::nullopt);
    EXPECT_EQ(cards(u"candidateGrid"_s).size(), 2);
    test::settle();
    EXPECT_TRUE(showsIn(services, u"discoveryEmpty"_s)) << "the other screen's list";
    EXPECT_FALSE(showsIn(services, u"candidateGrid"_s));
}

TEST_F(ManagedExtensionsViewTest, TheServicesSelectionSurvivesTheStackedLayout)
{
    openOffice({entryOf(office, Kind::rest, u"Weather API"_s, ExtensionStatus::ready),
                entryOf(office, Kind::mcp, u"Files"_s, ExtensionStatus::approvalRequired),
                entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::ready)});
    ManagedExtensionsView& screen = show(Screen::services, office, {900, 700});
    ExtensionServicesLayout* layout = screen.servicesLayout();
    QListView* list = layout->list();
    ASSERT_EQ(list->model()->rowCount(), 2) << "no skills on the services screen";
    EXPECT_FALSE(layout->stacked());
    EXPECT_EQ(layout->listPanel()->width(), 245);
    EXPECT_TRUE(layout->placeholder());

    const QModelIndex files = list->model()->index(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(files).center());
    ManagedExtensionDetail* detail = layout->detail();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->id(), u"files"_s);
    EXPECT_TRUE(files.data(ExtensionListModel::SelectedRole).toBool());

    // The content area is the screen less its padding of 18 on each side.
    screen.resize(600 + 36, 700);
    test::settle();
    EXPECT_TRUE(layout->stacked());
    EXPECT_EQ(layout->listPanel()->height(), 190);
    EXPECT_EQ(layout->detail(), detail) << "the same detail, still selected";

    screen.resize(1100 + 36, 700);
    test::settle();
    EXPECT_FALSE(layout->stacked());
    EXPECT_EQ(layout->listPanel()->width(), 300);
    EXPECT_EQ(layout->detail(), detail);

    // Another row gets a detail of its own.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(layout->detail());
    EXPECT_NE(layout->detail(), detail);
    EXPECT_EQ(layout->detail()->id(), u"weather-api"_s);

    // Hidden by a search, the selection shows the placeholder; back when the search is cleared.
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"files"_s);
    EXPECT_FALSE(layout->detail());
    EXPECT_TRUE(layout->placeholder());
    click(child<QAbstractButton>(u"clearExtensionSearch"_s));
    ASSERT_TRUE(layout->detail());
    EXPECT_EQ(layout->detail()->id(), u"weather-api"_s);
}

TEST_F(ManagedExtensionsViewTest, ACapabilityCardOpensItsDetailInTheSheet)
{
    ManagedExtension files = entryOf(office, Kind::mcp, u"Files"_s, ExtensionStatus::ready);
    files.grants = {QUuid::createUuid()};
    openOffice({entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::ready), files});
    ManagedExtensionsView& screen = show(Screen::capabilities, office);
    ASSERT_EQ(cards(u"installedGrid"_s).size(), 2);
    EXPECT_EQ(cards(u"installedGrid"_s)[1]->findChild<QLabel*>(u"cardAgents"_s)->text(), u"1 agents"_s);
    click(cards(u"installedGrid"_s)[1]);

    auto* detail = qobject_cast<ManagedExtensionDetail*>(sheetContent());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->id(), u"files"_s);
    ExtensionSheetWindow* sheet = screen.sheetWindow();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(860, 680));
    EXPECT_EQ(sheet->minimumSize(), QSize(720, 560));
    EXPECT_EQ(sheet->maximumSize(), QSize(980, 800));

    // The detail's close action ends the sheet.
    screen.sheetCallbacks().close();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(screen.model()->state().sheet);

    // So does closing the window itself.
    click(cards(u"installedGrid"_s)[0]);
    ASSERT_TRUE(sheetContent());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(screen.model()->state().sheet);
}

TEST_F(ManagedExtensionsViewTest, AnAdditionOnTheCapabilitiesScreenShowsItsDetailInTheSameSheet)
{
    ExtensionCenter& centre = openOffice({entryOf(office, Kind::skill, u"PDF"_s, ExtensionStatus::failed)});
    ManagedExtensionsView& screen = show(Screen::capabilities, office);
    click(child<QAbstractButton>(u"attentionButton"_s));
    click(child<QAbstractButton>(u"discoverMode"_s));
    QTest::keyClicks(child<QLineEdit>(u"extensionSearch"_s), u"files"_s);
    click(child<QAbstractButton>(u"addCustom"_s));
    EXPECT_EQ(child<QAbstractButton>(u"addCustom"_s)->text(), u"Custom MCP"_s);
    ASSERT_TRUE(qobject_cast<ExtensionConnectionSheet*>(sheetContent()));
    ExtensionSheetWindow* sheet = screen.sheetWindow();

    const ExtensionExpected<QString> id = addServer(centre, office, u"Files"_s);
    ASSERT_TRUE(id);
    screen.sheetCallbacks().added(*id);

    EXPECT_EQ(screen.sheetWindow(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto* detail = qobject_cast<ManagedExtensionDetail*>(sheetContent());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->id(), *id);
    const ExtensionsScreenState& state = screen.model()->state();
    EXPECT_FALSE(state.discovering);
    EXPECT_TRUE(state.query.isEmpty());
    EXPECT_FALSE(state.attentionOnly);
    EXPECT_EQ(cards(u"installedGrid"_s).size(), 2);
}

TEST_F(ManagedExtensionsViewTest, AnAdditionOnTheServicesScreenClosesTheSheetAndSelectsTheConnection)
{
    ExtensionCenter& centre = openOffice({entryOf(office, Kind::rest, u"Weather API"_s, ExtensionStatus::ready)});
    ManagedExtensionsView& screen = show(Screen::services, office);
    click(child<QAbstractButton>(u"addCustom"_s));
    EXPECT_EQ(child<QAbstractButton>(u"addCustom"_s)->text(), u"Add connection"_s);
    ASSERT_TRUE(qobject_cast<ExtensionConnectionSheet*>(sheetContent()));

    const ExtensionExpected<ExtensionAddition> added =
        centre.addConnection(u"Billing"_s, u"https://billing.example.com"_s, office, u"You"_s);
    ASSERT_TRUE(added);
    screen.sheetCallbacks().added(added->id);

    EXPECT_FALSE(screen.sheetWindow()->isVisible());
    EXPECT_FALSE(screen.model()->state().sheet);
    ASSERT_TRUE(screen.servicesLayout()->detail());
    EXPECT_EQ(screen.servicesLayout()->detail()->id(), added->id);
}

TEST_F(ManagedExtensionsViewTest, TheSourceSheetHandsOverToItsCandidateInTheSameWindow)
{
    ExtensionCenter& centre = openOffice({});
    ManagedExtensionsView& screen = show(Screen::capabilities, office);
    click(child<QAbstractButton>(u"addFromSource"_s));
    ASSERT_TRUE(qobject_cast<ExtensionSourceSheet*>(sheetContent()));
    ExtensionSheetWindow* sheet = screen.sheetWindow();
    const ManagedExtensionsView::SheetCallbacks source = screen.sheetCallbacks();

    source.inspected(test::skillCandidate());
    EXPECT_EQ(screen.sheetWindow(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(qobject_cast<ExtensionCandidateSheet*>(sheetContent()));
    EXPECT_EQ(sheet->key(), u"candidate-skill:owner/skills/pdf"_s);

    // The source sheet that was replaced has no say any more.
    source.close();
    EXPECT_TRUE(sheet->isVisible());

    // Closed while installing: the finished installation opens nothing, the card comes from the
    // centre.
    const ManagedExtensionsView::SheetCallbacks candidate = screen.sheetCallbacks();
    sheet->reject();
    EXPECT_FALSE(screen.model()->state().sheet);
    const ExtensionExpected<QString> id = addServer(centre, office, u"Files"_s);
    ASSERT_TRUE(id);
    candidate.added(*id);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(screen.model()->state().sheet);
    EXPECT_EQ(cards(u"installedGrid"_s).size(), 1);
}

TEST(ExtensionSheetWindow, ReturnInAFieldPressesOnlyTheButtonTheContentMadeTheDefault)
{
    ExtensionSheetWindow window;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* field = new QLineEdit(content);
    auto* cancel = new QPushButton(u"Cancel"_s, content);
    auto* add = new QPushButton(u"Add"_s, content);
    column->addWidget(field);
    column->addWidget(cancel);
    column->addWidget(add);
    int cancelled = 0;
    int added = 0;
    QObject::connect(cancel, &QPushButton::clicked, [&] { ++cancelled; });
    QObject::connect(add, &QPushButton::clicked, [&] { ++added; });
    window.present(u"source"_s, content, ExtensionSheetWindow::Frame::content);
    ASSERT_TRUE(window.isVisible());

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(window.isVisible());

    add->setDefault(true);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(added, 1);
}

} // namespace
} // namespace lnh::managed_extensions_view_test
