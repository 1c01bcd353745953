#include "extensions/views/ExtensionDetailSections.h"

#include "base/FunctionRef.h"
#include "extensions/ExtensionCenterFixture.h"
#include "extensions/views/ExtensionControls.h"
#include "extensions/views/ExtensionDetailState.h"
#include "store/OfficeStore.h"
#include "store/ProviderEngine.h"
#include "support/Printers.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString serverID = u"files"_s;

// The office "Harbour" with Ada (Claude Code, renamed by the owner), Ben (Codex), Finn (an account
// no engine serves), an archived agent and an office liaison; the extension "Files" is an MCP
// server of the office. The sections refresh whenever the detail's state changes, as the detail
// has them do.
class ExtensionDetailSectionsTest : public test::ExtensionCenterTest {
protected:
    ExtensionDetailSectionsTest()
    {
        store = std::make_unique<OfficeStore>(folder.path() + u"/office.json"_s);
        for (const auto& [id, label] : {std::pair{u"codex"_s, u"Codex"_s}, std::pair{u"claude"_s, u"Claude Code"_s}})
            store->registry.engines.append(std::make_shared<test::ProviderEngine>(
                EngineInfo{.id = id, .label = label}, std::make_shared<test::ProviderScript>()));
        harbour.id = office;
        harbour.name = u"Harbour"_s;
        ada = deskOf(u"Ada"_s, u"claude"_s);
        ben = deskOf(u"Ben"_s, u"codex"_s);
        finn = deskOf(u"Finn"_s, u"mystery"_s);
        archived = deskOf(u"Old"_s, u"codex"_s);
        archived.archived = true;
        liaison = deskOf(u"Lia"_s, u"codex"_s);
        liaison.officeTargets = QList<QUuid>{otherOffice};
        store->editState([&](OfficeState& state) {
            state.offices.append(harbour);
            state.desks += QList<Desk>{ada, archived, ben, liaison, finn};
            state.subscriptionNames = QMap<QString, QString>{{u"claude"_s, u"Studio Claude"_s}};
        });
    }

    Desk deskOf(const QString& name, const QString& provider) const
    {
        Desk desk = test::agent(office, name);
        desk.provider = provider;
        return desk;
    }

    static ManagedExtension server()
    {
        ManagedExtension entry = test::readyEntry(QUuid(), ManagedExtensionKind::mcp, u"Files"_s);
        entry.id = serverID;
        return entry;
    }

    ManagedExtension entryOf(FunctionRef<void(ManagedExtension&)> edit = {}) const
    {
        ManagedExtension entry = server();
        entry.officeID = office;
        if (edit)
            edit(entry);
        return entry;
    }

    // Opens the centre over `entry` (and events) and makes the detail's state and the section.
    template <class Section>
    Section& open(const ManagedExtension& entry, const QList<ExtensionEvent>& events = {})
    {
        shown.reset();
        detail.reset();
        openWith({entry}, events);
        detail = std::make_unique<ExtensionDetailState>(*store, *center, harbour, entry.id);
        auto* section = new Section(*detail);
        shown.reset(section);
        QObject::connect(detail.get(), &ExtensionDetailState::changed, section, &Section::refresh);
        section->refresh();
        return *section;
    }

    ExtensionEvent lastEvent() const { return center->state().events.constLast(); }

    std::unique_ptr<OfficeStore> store;
    Office harbour;
    Desk ada, ben, finn, archived, liaison;
    std::unique_ptr<ExtensionDetailState> detail;
    std::unique_ptr<QWidget> shown;
};

// ---- Agent access -------------------------------------------------------------------------------

TEST_F(ExtensionDetailSectionsTest, OneRowPerActiveLocalAgentInOfficeOrderWithItsAccount)
{
    auto& section = open<ExtensionGrantsSection>(entryOf());
    const QList<QWidget*> rows = section.findChild<QWidget*>(u"grantRows"_s)->findChildren<QWidget*>(
        u"grantRow"_s, Qt::FindDirectChildrenOnly);
    QStringList names, providers, labels;
    for (QWidget* row : rows) {
        names.append(row->findChild<QLabel*>(u"agentName"_s)->text());
        providers.append(row->findChild<QLabel*>(u"agentProvider"_s)->text());
        labels.append(row->findChild<QCheckBox*>(u"grantSwitch"_s)->accessibleName());
    }
    EXPECT_EQ(names, (QStringList{u"Ada"_s, u"Ben"_s, u"Finn"_s}));
    // The owner's name for a subscription wins; an account without an engine shows as stored.
    EXPECT_EQ(providers, (QStringList{u"Studio Claude"_s, u"Codex"_s, u"mystery"_s}));
    EXPECT_EQ(labels.first(), u"Allow Ada to use Files"_s);
    EXPECT_FALSE(section.noAgentsLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.grantSwitch(archived.id), nullptr);
    EXPECT_EQ(section.grantSwitch(liaison.id), nullptr);
}

TEST_F(ExtensionDetailSectionsTest, AnOfficeWithoutActiveLocalAgentsSaysSo)
{
    store->editState([&](OfficeState& state) {
        state.desks.removeIf([&](const Desk& desk) { return desk.id == ada.id || desk.id == ben.id || desk.id == finn.id; });
    });
    auto& section = open<ExtensionGrantsSection>(entryOf());
    EXPECT_TRUE(section.noAgentsLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.noAgentsLabel()->text(), u"No local agents in this office."_s);
    EXPECT_TRUE(section.findChildren<QCheckBox*>().isEmpty());
}

TEST_F(ExtensionDetailSectionsTest, WhoMayBeGrantedFollowsTheExtensionAndTheHeldGrants)
{
    struct Case {
        const char* what;
        ExtensionStatus status;
        bool approved;
        bool enabled;
        QString action; // the detail's long action
        bool busyInCentre;
        bool adaEnabled; // Ada and Finn hold a grant, Ben does not
        bool benEnabled;
    };
    const QList<Case> cases = {
        {"ready", ExtensionStatus::ready, true, true, {}, false, true, true},
        {"check failed", ExtensionStatus::failed, true, true, {}, false, true, false},
        {"switched off", ExtensionStatus::disabled, true, false, {}, false, true, false},
        {"not approved", ExtensionStatus::ready, false, true, {}, false, true, false},
        {"installed, not tested", ExtensionStatus::installed, true, true, {}, false, true, false},
        {"the detail tests it", ExtensionStatus::ready, true, true, u"test"_s, false, false, false},
        {"the centre works on it", ExtensionStatus::ready, true, true, {}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& section = open<ExtensionGrantsSection>(entryOf([&](ManagedExtension& entry) {
            entry.status = c.status;
            entry.approved = c.approved;
            entry.enabled = c.enabled;
            entry.grants = {finn.id, ada.id};
        }));
        std::shared_ptr<test::TaskResult<void>> checking;
        if (c.busyInCentre) {
            runtime->holdChecks = true;
            checking = test::begin(center->test(serverID, folder.path(), ExtensionCenter::owner));
            ASSERT_TRUE(center->busy().contains(serverID));
        }
        detail->setAction(c.action);
        EXPECT_TRUE(section.grantSwitch(ada.id)->isChecked());
        EXPECT_TRUE(section.grantSwitch(finn.id)->isChecked());
        EXPECT_FALSE(section.grantSwitch(ben.id)->isChecked());
        EXPECT_EQ(section.grantSwitch(ada.id)->isEnabled(), c.adaEnabled);
        EXPECT_EQ(section.grantSwitch(finn.id)->isEnabled(), c.adaEnabled);
        EXPECT_EQ(section.grantSwitch(ben.id)->isEnabled(), c.benEnabled);
        if (checking) {
            runtime->releaseOne();
            ASSERT_TRUE(test::waitFor(checking));
            runtime->holdChecks = false;
        }
    }
}

TEST_F(ExtensionDetailSectionsTest, ASwitchGrantsAndRevokesThroughTheCentreAsTheOwner)
{
    auto& section = open<ExtensionGrantsSection>(entryOf([&](ManagedExtension& entry) { entry.grants = {ada.id}; }));
    detail->setIssue(u"An older problem."_s);

    section.grantSwitch(ben.id)->click();
    EXPECT_EQ(entry(serverID).grants, (QList<QUuid>{ada.id, ben.id}));
    EXPECT_EQ(lastEvent().action, u"Granted to Ben"_s);
    EXPECT_EQ(detail->issue(), std::nullopt);
    EXPECT_TRUE(section.grantSwitch(ben.id)->isChecked());

    section.grantSwitch(ada.id)->click();
    EXPECT_EQ(entry(serverID).grants, QList<QUuid>{ben.id});
    EXPECT_EQ(lastEvent().action, u"Revoked from Ada"_s);
    EXPECT_EQ(lastEvent().actor, u"You"_s);
    EXPECT_EQ(lastEvent().detail, u"Files"_s);
    EXPECT_EQ(stored().items.first().grants, QList<QUuid>{ben.id});
    EXPECT_FALSE(section.grantSwitch(ada.id)->isChecked());
}

TEST_F(ExtensionDetailSectionsTest, ARevocationOfAFailedExtensionStillGoesThrough)
{
    auto& section = open<ExtensionGrantsSection>(entryOf([&](ManagedExtension& entry) {
        entry.status = ExtensionStatus::failed;
        entry.grants = {ada.id, ben.id};
    }));
    section.grantSwitch(ben.id)->click();
    EXPECT_EQ(entry(serverID).grants, QList<QUuid>{ada.id});
    EXPECT_EQ(lastEvent().action, u"Revoked from Ben"_s);
    EXPECT_FALSE(section.grantSwitch(ben.id)->isChecked());
    // Now that Ben holds no grant, a failed extension cannot be granted to him again.
    EXPECT_FALSE(section.grantSwitch(ben.id)->isEnabled());
}

TEST_F(ExtensionDetailSectionsTest, ARefusedGrantShowsTheCentresReasonAndTheStoredValue)
{
    auto& section = open<ExtensionGrantsSection>(entryOf());
    {
        // The extension is switched off elsewhere; the owner's click arrives before the redraw.
        const QSignalBlocker late(detail.get());
        ASSERT_TRUE(center->setEnabled(serverID, false, u"Ines"_s));
    }
    const qsizetype events = center->state().events.size();
    section.grantSwitch(ben.id)->click();
    EXPECT_EQ(detail->issue(), u"Approve, configure and test this extension before granting it."_s);
    EXPECT_FALSE(section.grantSwitch(ben.id)->isChecked());
    EXPECT_FALSE(section.grantSwitch(ben.id)->isEnabled());
    EXPECT_TRUE(entry(serverID).grants.isEmpty());
    EXPECT_EQ(center->state().events.size(), events);
}

// ---- Tool marks ---------------------------------------------------------------------------------

ExtensionTool toolOf(const QString& name, bool readOnlyHint, const QString& description = {})
{
    ExtensionTool tool;
    tool.name = name;
    tool.description = description;
    tool.readOnly = readOnlyHint;
    return tool;
}

TEST_F(ExtensionDetailSectionsTest, ToolCardsShowTheHintMarkAndWhetherTheyMayBeMarked)
{
    struct Case {
        const char* what;
        bool approved;
        QString action;
        bool enabled;
    };
    const QList<Case> cases = {
        {"approved", true, {}, true},
        {"not approved", false, {}, false},
        {"the detail tests it", true, u"test"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& section = open<ExtensionToolMarksSection>(entryOf([&](ManagedExtension& entry) {
            entry.approved = c.approved;
            entry.tools = {toolOf(u"read_file"_s, true, u"Reads a file."_s), toolOf(u"write_file"_s, false)};
            entry.readOnlyTools = QStringList{u"write_file"_s};
        }));
        detail->setAction(c.action);
        EXPECT_EQ(section.toggle()->text(), u"Tool access · 2"_s);
        const QList<QWidget*> cards = section.findChildren<QWidget*>(u"toolCard"_s);
        ASSERT_EQ(cards.size(), 2);
        QStringList hints;
        for (QWidget* card : cards)
            hints.append(card->findChild<ExtensionBadge*>(u"toolHint"_s)->text());
        EXPECT_EQ(hints, (QStringList{u"Server hint: read-only"_s, u"No read-only hint"_s}));
        // The server's hint alone marks nothing.
        EXPECT_FALSE(section.markSwitch(u"read_file"_s)->isChecked());
        EXPECT_TRUE(section.markSwitch(u"write_file"_s)->isChecked());
        EXPECT_EQ(section.markSwitch(u"read_file"_s)->accessibleName(), u"Allow read_file as read-only"_s);
        EXPECT_EQ(section.markSwitch(u"read_file"_s)->isEnabled(), c.enabled);
        EXPECT_EQ(section.markSwitch(u"write_file"_s)->isEnabled(), c.enabled);
    }
}

TEST_F(ExtensionDetailSectionsTest, ASwitchMarksAndUnmarksAToolThroughTheCentre)
{
    auto& section = open<ExtensionToolMarksSection>(entryOf([&](ManagedExtension& entry) {
        entry.tools = {toolOf(u"search"_s, true), toolOf(u"scrape"_s, false)};
        entry.readOnlyTools = QStringList{u"scrape"_s};
        entry.revision = 4;
    }));
    detail->setIssue(u"An older problem."_s);

    section.markSwitch(u"search"_s)->click();
    EXPECT_EQ(entry(serverID).readOnlyTools, (QStringList{u"scrape"_s, u"search"_s}));
    EXPECT_EQ(entry(serverID).revision, 5);
    EXPECT_EQ(lastEvent().action, u"Tool approved for read-only use · search"_s);
    EXPECT_EQ(detail->issue(), std::nullopt);
    EXPECT_TRUE(section.markSwitch(u"search"_s)->isChecked());

    section.markSwitch(u"scrape"_s)->click();
    EXPECT_EQ(entry(serverID).readOnlyTools, QStringList{u"search"_s});
    EXPECT_EQ(lastEvent().action, u"Read-only tool approval revoked · scrape"_s);
    EXPECT_FALSE(section.markSwitch(u"scrape"_s)->isChecked());
}

TEST_F(ExtensionDetailSectionsTest, ARefusedMarkShowsTheCentresReasonAndTheStoredValue)
{
    auto& section = open<ExtensionToolMarksSection>(
        entryOf([&](ManagedExtension& entry) { entry.tools = {toolOf(u"search"_s, true)}; }));
    {
        // The owner declines the extension in another view; the click arrives before the redraw.
        const QSignalBlocker late(detail.get());
        ASSERT_TRUE(center->approve(serverID, false));
    }
    section.markSwitch(u"search"_s)->click();
    EXPECT_EQ(detail->issue(), u"Check this approved connection before reviewing its tools."_s);
    EXPECT_FALSE(section.markSwitch(u"search"_s)->isChecked());
    EXPECT_FALSE(section.markSwitch(u"search"_s)->isEnabled());
    EXPECT_EQ(entry(serverID).readOnlyTools.value_or(QStringList{}), QStringList{});
}

TEST_F(ExtensionDetailSectionsTest, TheToolListFoldsWithTheDetailsStateAndNamesWaitingTools)
{
    auto& section = open<ExtensionToolMarksSection>(entryOf([&](ManagedExtension& entry) {
        entry.tools = {toolOf(u"search"_s, true), toolOf(u"scrape"_s, false), toolOf(u"crawl"_s, false)};
        entry.waitingTools = QStringList{u"search"_s, u"scrape"_s};
    }));
    EXPECT_EQ(section.toggle()->text(), u"Tool access · 3"_s);
    EXPECT_TRUE(section.toggle()->isChecked());
    EXPECT_TRUE(section.content()->isVisibleTo(&section));
    EXPECT_TRUE(section.waitingMessage()->isVisibleTo(&section));
    EXPECT_FALSE(section.waitingMessage()->isError());
    EXPECT_EQ(section.waitingMessage()->message(),
              u"A waiting assignment needs access to: search, scrape. Review these tools before the director can "
              u"continue."_s);

    section.toggle()->click();
    EXPECT_FALSE(detail->toolsExpanded());
    EXPECT_FALSE(section.content()->isVisibleTo(&section));
    section.toggle()->click();
    EXPECT_TRUE(detail->toolsExpanded());
    EXPECT_TRUE(section.content()->isVisibleTo(&section));

    // The detail folds it itself (for example a new detail of the same state).
    detail->setToolsExpanded(false);
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_FALSE(section.content()->isVisibleTo(&section));
}

TEST_F(ExtensionDetailSectionsTest, NoWaitingNoteWithoutWaitingTools)
{
    for (const std::optional<QStringList>& waiting : {std::optional<QStringList>{}, std::optional(QStringList{})}) {
        auto& section = open<ExtensionToolMarksSection>(entryOf([&](ManagedExtension& entry) {
            entry.tools = {toolOf(u"search"_s, true)};
            entry.waitingTools = waiting;
        }));
        EXPECT_FALSE(section.waitingMessage()->isVisibleTo(&section));
    }
}

// ---- Activity -----------------------------------------------------------------------------------

ExtensionEvent eventOf(const QUuid& office, const QString& id, double seconds, const QString& action,
                       const QString& actor = u"You"_s, const QString& detail = u"Files"_s)
{
    ExtensionEvent event;
    event.officeID = office;
    event.extensionID = id;
    event.date = Date::fromUnixSeconds(1'780'000'000 + seconds);
    event.action = action;
    event.actor = actor;
    event.detail = detail;
    return event;
}

QStringList listedActions(const ExtensionActivitySection& section)
{
    QStringList actions;
    for (QWidget* row : section.entryRows())
        actions.append(row->findChild<QLabel*>(u"activityAction"_s)->text());
    return actions;
}

TEST_F(ExtensionDetailSectionsTest, ActivityListsThisExtensionsEntriesNewestFirstSameMomentsInRecordedOrder)
{
    const QList<ExtensionEvent> events = {
        eventOf(office, serverID, 10, u"Installed"_s),
        eventOf(office, serverID, 30, u"Granted to Ada"_s),
        eventOf(office, u"other"_s, 40, u"Elsewhere"_s),
        eventOf(otherOffice, serverID, 50, u"Other office"_s),
        eventOf(office, serverID, 30, u"Granted to Ben"_s),
        eventOf(office, serverID, 20, u"Approved"_s, u"Ines"_s, u"Files (old name)"_s),
    };
    auto& section = open<ExtensionActivitySection>(entryOf(), events);
    EXPECT_EQ(section.toggle()->text(), u"Activity · 4"_s);
    EXPECT_EQ(listedActions(section),
              (QStringList{u"Granted to Ada"_s, u"Granted to Ben"_s, u"Approved"_s, u"Installed"_s}));
    EXPECT_EQ(section.entryRows().at(2)->findChild<SpacedLabel*>(u"activityLine"_s)->text(),
              u"Ines · Files (old name)"_s);
    EXPECT_FALSE(section.emptyLabel()->isVisibleTo(&section));

    // A change of the centre shows at once.
    ASSERT_TRUE(center->grant(serverID, finn, true, ExtensionCenter::owner));
    EXPECT_EQ(section.toggle()->text(), u"Activity · 5"_s);
    EXPECT_EQ(listedActions(section).first(), u"Granted to Finn"_s);
}

TEST_F(ExtensionDetailSectionsTest, ActivityCountsEveryEntryButListsTheThirtyNewest)
{
    QList<ExtensionEvent> events;
    for (int i = 0; i < 45; ++i)
        events.append(eventOf(office, serverID, i, u"Step %1"_s.arg(i)));
    auto& section = open<ExtensionActivitySection>(entryOf(), events);
    EXPECT_EQ(section.toggle()->text(), u"Activity · 45"_s);
    const QStringList actions = listedActions(section);
    ASSERT_EQ(actions.size(), 30);
    EXPECT_EQ(actions.first(), u"Step 44"_s);
    EXPECT_EQ(actions.last(), u"Step 15"_s);
}

TEST_F(ExtensionDetailSectionsTest, ActivityStartsFoldedAndSaysWhenThereIsNothing)
{
    auto& section = open<ExtensionActivitySection>(entryOf(), {eventOf(office, u"other"_s, 1, u"Elsewhere"_s)});
    EXPECT_EQ(section.toggle()->text(), u"Activity · 0"_s);
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_FALSE(section.content()->isVisibleTo(&section));
    section.toggle()->click();
    EXPECT_TRUE(section.content()->isVisibleTo(&section));
    EXPECT_TRUE(section.emptyLabel()->isVisibleTo(&section));
    EXPECT_EQ(section.emptyLabel()->text(), u"No activity recorded yet."_s);
    EXPECT_TRUE(section.entryRows().isEmpty());
}

} // namespace
} // namespace lnh
