#include "tessik/views/TessikWorkspaceFreshness.h"

#include "tessik/views/TessikFloorCases.h"
#include "viewblocks/kit/DisclosureToggle.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/TextLabel.h"

#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh::test::tessikfreshness {
namespace {

const Date now = Date::fromUnixSeconds(1'790'000'000);
const QString connectText = u"Connect and refresh to read your Tessik agents, tasks and projects."_s;
const QString rhythm = u" · Refreshes every 30 seconds while open"_s;

TessikConnection withSnapshot(Date fetchedAt, const QStringList& notices = {})
{
    Office office = tessikfloor::office();
    TessikWorkspaceSnapshot snapshot = tessikfloor::workspace(office, fetchedAt);
    snapshot.notices = notices;
    office.tessik->workspace = snapshot;
    return *office.tessik;
}

QColor textColour(const TessikWorkspaceFreshness& block, const char* name)
{
    const auto* label = block.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

TEST(TessikWorkspaceFreshness, WithoutAMatchingSnapshotOnlyOneMutedTextShows)
{
    struct Case {
        const char* name;
        std::optional<TessikConnection> connection;
        QString text;
    };
    TessikConnection bare = tessikfloor::connection();
    TessikConnection failed = bare;
    failed.workspaceIssue = u"Tessik could not be reached."_s;
    TessikConnection foreign = withSnapshot(now);
    foreign.workspace->binding.workspaceID = u"ws-other"_s;
    TessikConnection foreignFailed = foreign;
    foreignFailed.workspaceIssue = u"Tessik could not be reached."_s;
    const QList<Case> cases{
        {"no connection", std::nullopt, connectText},
        {"nothing read yet", bare, connectText},
        {"a failed first refresh", failed, u"Tessik could not be reached."_s},
        {"a snapshot of another workspace", foreign, connectText},
        {"another workspace and a failed refresh", foreignFailed, u"Tessik could not be reached."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessikWorkspaceFreshness block;
        block.setConnection(c.connection, now);
        EXPECT_EQ(block.placeholder(), c.text);
        EXPECT_EQ(textColour(block, "tessikFreshnessPlaceholder"), OfficeColors::muted());
        EXPECT_TRUE(block.freshness().isEmpty());
        EXPECT_TRUE(block.symbol().isEmpty());
        EXPECT_FALSE(block.issue().has_value());
        EXPECT_EQ(block.notesToggle(), nullptr);
    }
}

TEST(TessikWorkspaceFreshness, ASnapshotIsUpdatedUntilItIsNinetySecondsOld)
{
    struct Case {
        const char* name;
        double age;
        void (*change)(TessikConnection&) = nullptr;
        bool current;
    };
    const QList<Case> cases{
        {"just read", 0, nullptr, true},
        {"89.9 seconds old", 89.9, nullptr, true},
        {"90 seconds old", 90, nullptr, false},
        {"signed out", 0, [](TessikConnection& c) { c.connected = false; }, false},
        {"an empty refresh problem", 0, [](TessikConnection& c) { c.workspaceIssue = QString(); }, false},
        {"another display name", 0, [](TessikConnection& c) { c.displayName = u"Someone"_s; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Date fetchedAt = now.addingSeconds(-c.age);
        TessikConnection connection = withSnapshot(fetchedAt);
        if (c.change)
            c.change(connection);
        TessikWorkspaceFreshness block;
        block.setConnection(connection, now);
        EXPECT_FALSE(block.placeholder().has_value());
        EXPECT_EQ(block.symbol(), c.current ? u"checkmark.circle"_s : u"clock.arrow.circlepath"_s);
        const QString text = block.freshness();
        EXPECT_TRUE(text.startsWith(c.current ? u"Updated "_s : u"Last known "_s)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(rhythm)) << text.toStdString();
        // The fetch time in the locale's short time of day on this computer's clock.
        EXPECT_TRUE(text.contains(QLocale().toString(fetchedAt.toDateTime().toLocalTime().time(), QLocale::ShortFormat)))
            << text.toStdString();
        EXPECT_EQ(textColour(block, "tessikFreshnessText"), OfficeColors::muted());
    }
}

TEST(TessikWorkspaceFreshness, ARefreshProblemShowsInOrangeUnderTheLastKnownSnapshot)
{
    TessikConnection connection = withSnapshot(now.addingSeconds(-10));
    connection.workspaceIssue = u"Tessik rejected this request (HTTP 500)."_s;
    TessikWorkspaceFreshness block;
    block.setConnection(connection, now);
    EXPECT_TRUE(block.freshness().startsWith(u"Last known "_s));
    EXPECT_EQ(block.issue(), connection.workspaceIssue);
    EXPECT_EQ(textColour(block, "tessikWorkspaceIssue"), OfficeColors::orange());
    EXPECT_FALSE(block.placeholder().has_value());

    // A successful refresh takes the problem away.
    connection.workspaceIssue.reset();
    block.setConnection(connection, now);
    EXPECT_FALSE(block.issue().has_value());
    EXPECT_TRUE(block.freshness().startsWith(u"Updated "_s));
}

TEST(TessikWorkspaceFreshness, NoticesOpenUnderACollapsedCount)
{
    TessikWorkspaceFreshness block;
    block.setConnection(withSnapshot(now), now);
    EXPECT_EQ(block.notesToggle(), nullptr) << "no notices, no disclosure";

    // One notice keeps the plural wording.
    block.setConnection(withSnapshot(now, {u"Projects could not be read."_s}), now);
    ASSERT_NE(block.notesToggle(), nullptr);
    EXPECT_EQ(block.notesToggle()->text(), u"1 data availability notes"_s);
    EXPECT_FALSE(block.notesExpanded());
    EXPECT_TRUE(block.shownNotes().isEmpty());

    const QStringList notes{u"Projects could not be read."_s, u"Only the newest 2000 conversations were read."_s,
                            u"Projects could not be read."_s};
    block.setConnection(withSnapshot(now, notes), now);
    EXPECT_EQ(block.notesToggle()->text(), u"3 data availability notes"_s);
    block.notesToggle()->click();
    EXPECT_TRUE(block.notesExpanded());
    EXPECT_EQ(block.shownNotes(), notes);
    const QList<QLabel*> rows = block.findChildren<QLabel*>(u"tessikDataNote"_s);
    ASSERT_EQ(rows.size(), 3);
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->text(), notes[i]);

    // The owner's choice stays while the block is drawn again, also as the notes change.
    block.setConnection(withSnapshot(now.addingSeconds(5), notes.first(2)), now.addingSeconds(5));
    EXPECT_TRUE(block.notesExpanded());
    EXPECT_EQ(block.shownNotes(), notes.first(2));
    block.notesToggle()->click();
    EXPECT_FALSE(block.notesExpanded());
}

} // namespace
} // namespace lnh::test::tessikfreshness
