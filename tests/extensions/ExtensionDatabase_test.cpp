#include "extensions/ExtensionCenterFixture.h"
#include "support/Files.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {

using namespace Qt::StringLiterals;
using test::ExtensionCenterTest;
using test::readyEntry;

namespace {

const QString unreadableIssue = u"Could not read saved extensions. Existing files were preserved."_s;

// The copies beside `file` that keep versions another program wrote, oldest name first.
QStringList outsideCopies(const QString& file)
{
    const QFileInfo info(file);
    const QRegularExpression name(QRegularExpression::escape(info.fileName())
                                  + uR"(\.external-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?$)"_s);
    QStringList found;
    for (const QString& entry : info.absoluteDir().entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.match(entry).hasMatch())
            found.append(info.absoluteDir().filePath(entry));
    }
    return found;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The most memory this process has held so far, in KiB.
long peakMemory()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

using ExtensionDatabaseTest = ExtensionCenterTest;

TEST_F(ExtensionDatabaseTest, StartsEmptyWithoutAFolderAndMakesAPrivateOneOnTheFirstChange)
{
    ExtensionCenter& centre = open();
    EXPECT_EQ(centre.state(), ExtensionState{});
    EXPECT_FALSE(centre.issue());
    EXPECT_FALSE(QFileInfo::exists(root)) << "loading makes no folder";

    const auto added = centre.addConnection(u"Weather"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
    ASSERT_TRUE(added) << added.error().message().toStdString();
    EXPECT_EQ(test::modeOf(root), 0700u);
    EXPECT_EQ(test::modeOf(QFileInfo(root).path()), 0700u) << "a parent made on the way is private too";
    EXPECT_EQ(test::modeOf(databasePath()), 0600u);
    EXPECT_EQ(stored(), centre.state());
}

TEST_F(ExtensionDatabaseTest, AnExistingFolderKeepsItsModeAndAWideFileIsReplacedByAPrivateOne)
{
    QDir().mkpath(root);
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    ExtensionCenter& centre = openWith({readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s)});
    ::chmod(QFile::encodeName(databasePath()).constData(), 0644);

    ASSERT_TRUE(centre.remove(centre.state().items[0].id, u"You"_s));
    EXPECT_EQ(test::modeOf(root), 0750u);
    EXPECT_EQ(test::modeOf(databasePath()), 0600u);
    EXPECT_TRUE(stored().items.isEmpty());
    // No temporary file stays behind.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{u"extensions.json"_s});
}

// A file this run cannot read safely is shown (as far as it decoded), never written over.
struct UnreadableFile {
    const char* name;
    QByteArray bytes;
    qsizetype shownEntries;
};

class UnreadableDatabaseTest : public ExtensionCenterTest, public ::testing::WithParamInterface<UnreadableFile> {};

TEST_P(UnreadableDatabaseTest, IsLeftUntouchedAndRefusesEveryChange)
{
    writeFile(GetParam().bytes);
    test::LogCapture log(u"lanternhall.extensions"_s);
    ExtensionCenter& centre = open();
    EXPECT_EQ(centre.state().items.size(), GetParam().shownEntries);
    EXPECT_EQ(centre.issue(), unreadableIssue);
    // Agents see fewer entries or none: the log tells why.
    ASSERT_EQ(log.of(QtWarningMsg).size(), 1) << log.all().join(u'\n').toStdString();
    EXPECT_TRUE(log.of(QtWarningMsg).first().contains(databasePath())) << log.of(QtWarningMsg).first().toStdString();

    const auto added = centre.addConnection(u"Weather"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), unreadableIssue);
    EXPECT_EQ(added.error().kind(), ExtensionFailure::Kind::unavailable);
    EXPECT_EQ(fileBytes(), GetParam().bytes);

    // A search clears the issue; the database stays closed, with the general sentence.
    auto searched = test::begin(centre.search(u"weather"_s, std::nullopt));
    catalog->answerSearch(QList<ExtensionCandidate>{});
    ASSERT_TRUE(test::waitFor(searched));
    const auto again = centre.addConnection(u"Weather"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), u"The extension database is unavailable."_s);
    EXPECT_EQ(fileBytes(), GetParam().bytes);
}

QByteArray withoutRevision()
{
    ExtensionState state;
    state.items.append(readyEntry(QUuid::createUuid(), ManagedExtensionKind::rest, u"Weather"_s));
    QJsonObject document = json::parseObject(encodeDocument(state));
    QJsonArray items = document.value(u"items"_s).toArray();
    QJsonObject item = items[0].toObject();
    item.remove(u"revision"_s);
    items[0] = item;
    document.insert(u"items"_s, items);
    return json::serialize(document);
}

QByteArray versionTwo()
{
    ExtensionState state;
    state.version = 2;
    state.items.append(readyEntry(QUuid::createUuid(), ManagedExtensionKind::rest, u"Weather"_s));
    return encodeDocument(state);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableDatabaseTest,
                         ::testing::Values(UnreadableFile{"NotJSON", "not json {", 0},
                                           UnreadableFile{"EntryWithoutRevision", withoutRevision(), 0},
                                           UnreadableFile{"AnotherVersion", versionTwo(), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A database far past any real one (here 300 MB, nearly all of it a hole) is judged by its size
// and never read into memory; it stays as it is, and the owner sees the same sentence as for any
// unreadable database.
TEST_F(ExtensionDatabaseTest, AnOversizedFileIsRefusedWithoutBeingReadAndLeftAsItIs)
{
    writeFile(encodeDocument(ExtensionState{}));
    constexpr off_t size = 300'000'000;
    ASSERT_EQ(::truncate(QFile::encodeName(databasePath()).constData(), size), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(databasePath()).constData(), &before), 0);

    test::LogCapture log(u"lanternhall.extensions"_s);
    const long peakBefore = peakMemory();
    ExtensionCenter& centre = open();
    EXPECT_LT(peakMemory() - peakBefore, 64 * 1024) << "KiB more at the peak: the file was read";
    EXPECT_EQ(centre.issue(), unreadableIssue);
    EXPECT_TRUE(centre.state().items.isEmpty());
    ASSERT_EQ(log.of(QtWarningMsg).size(), 1) << log.all().join(u'\n').toStdString();
    const QString warning = log.of(QtWarningMsg).first();
    EXPECT_TRUE(warning.contains(databasePath()) && warning.contains(u"300000000 bytes"_s)) << warning.toStdString();

    const auto added = centre.addConnection(u"Weather"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), unreadableIssue);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(databasePath()).constData(), &after), 0);
    EXPECT_EQ(after.st_size, size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{u"extensions.json"_s});
}

// What another program wrote while the centre held the database survives the centre's next write
// as a copy beside the file, and the log names the copy.
TEST_F(ExtensionDatabaseTest, AnEditMadeOutsideIsKeptWhenTheCentreWritesNext)
{
    struct Case {
        const char* name;
        bool fileAtStart;
        bool replaced; // put in place as a new file, as editors save; else written in place
    };
    const Case cases[] = {
        {"edited in place", true, false},
        {"replaced by an editor", true, true},
        {"made where there was none", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
        ExtensionCenter& centre = c.fileAtStart ? openWith({weather}) : open();

        ExtensionState outside;
        outside.items = {readyEntry(office, ManagedExtensionKind::rest, u"Added by hand"_s)};
        const QByteArray outsideBytes = encodeDocument(outside);
        QDir().mkpath(root);
        const QString target = c.replaced ? databasePath() + u".new"_s : databasePath();
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(outsideBytes);
        }
        if (c.replaced) {
            ASSERT_EQ(::rename(QFile::encodeName(target).constData(), QFile::encodeName(databasePath()).constData()), 0);
        }

        test::LogCapture log(u"lanternhall."_s);
        ExtensionExpected<void> changed;
        if (c.fileAtStart)
            changed = centre.setEnabled(weather.id, false, u"You"_s);
        else if (const auto added = centre.addConnection(u"Weather"_s, u"https://api.example.com/v1"_s, office, u"You"_s);
                 !added)
            changed = std::unexpected(added.error());
        ASSERT_TRUE(changed) << changed.error().message().toStdString();

        EXPECT_EQ(stored(), centre.state());
        const QStringList copies = outsideCopies(databasePath());
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(contentOf(copies.first()), outsideBytes);
        ASSERT_EQ(log.of(QtWarningMsg).size(), 1) << log.all().join(u'\n').toStdString();
        EXPECT_TRUE(log.of(QtWarningMsg).first().contains(copies.first())) << log.of(QtWarningMsg).first().toStdString();

        // The centre's own writes are never taken for somebody else's.
        ASSERT_TRUE(centre.grantBatch({}, u"Morgan"_s));
        EXPECT_EQ(outsideCopies(databasePath()), copies);
    }
}

// A program that keeps rewriting the database leaves only the newest few copies behind.
TEST_F(ExtensionDatabaseTest, OnlyTheNewestOutsideCopiesStay)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({weather});
    QByteArrayList outside;
    for (int i = 0; i < 8; ++i) {
        outside.append("{\"edit\":" + QByteArray::number(i) + "}");
        writeFile(outside.last());
        ASSERT_TRUE(centre.setEnabled(weather.id, i % 2 == 1, u"You"_s));
    }
    QByteArrayList kept;
    for (const QString& copy : outsideCopies(databasePath()))
        kept.append(contentOf(copy));
    std::ranges::sort(kept);
    EXPECT_EQ(kept, outside.mid(3));
    EXPECT_EQ(stored(), centre.state());
}

TEST_F(ExtensionDatabaseTest, AnInterruptedInstallationLoadsAsFailedAndReachesTheFileWithTheNextChange)
{
    ManagedExtension interrupted = readyEntry(office, ManagedExtensionKind::skill, u"Notes"_s);
    interrupted.status = ExtensionStatus::installing;
    const ManagedExtension other = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({interrupted, other});

    EXPECT_EQ(entry(interrupted.id).status, ExtensionStatus::failed);
    EXPECT_EQ(entry(interrupted.id).testMessage, u"Installation was interrupted. Retry from the source."_s);
    EXPECT_FALSE(centre.issue());
    EXPECT_EQ(stored().items[0].status, ExtensionStatus::installing);

    ASSERT_TRUE(centre.setEnabled(other.id, false, u"You"_s));
    EXPECT_EQ(stored().items[0].status, ExtensionStatus::failed);
}

TEST_F(ExtensionDatabaseTest, KeepsTheNewest800EventsOnEveryWrite)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    QList<ExtensionEvent> events;
    for (int i = 0; i < 800; ++i) {
        ExtensionEvent event;
        event.officeID = office;
        event.action = u"Old "_s + QString::number(i);
        events.append(event);
    }
    ExtensionCenter& centre = openWith({weather}, events);

    ASSERT_TRUE(centre.setEnabled(weather.id, false, u"You"_s));
    ASSERT_EQ(stored().events.size(), 800);
    EXPECT_EQ(stored().events.first().action, u"Old 1"_s);
    EXPECT_EQ(stored().events.last().action, u"Disabled"_s);

    // A write that adds no event keeps 800 too.
    ASSERT_TRUE(centre.grantBatch({}, u"Morgan"_s));
    EXPECT_EQ(stored().events.size(), 800);
}

TEST_F(ExtensionDatabaseTest, AFileOf801EventsIsCutOnTheNextWrite)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({weather}, QList<ExtensionEvent>(801));
    ASSERT_TRUE(centre.grantBatch({}, u"Morgan"_s));
    EXPECT_EQ(stored().events.size(), 800);
}

TEST_F(ExtensionDatabaseTest, AChangeThatFailsWritesNothing)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({weather});
    const QByteArray before = fileBytes();

    // The operation refuses inside its one write: no event, no file change.
    const auto granted = centre.grantBatch({{weather.id, test::agent(otherOffice, u"Lee"_s)}}, u"Morgan"_s);
    ASSERT_FALSE(granted);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(centre.state().events.isEmpty());

    // An entry that is gone.
    const auto gone = centre.acknowledgeReady(u"missing"_s, u"You"_s);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), u"This extension no longer exists."_s);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(ExtensionDatabaseTest, AWriteThatCannotReachTheDiskLeavesTheDatabaseAsItWas)
{
    const ManagedExtension weather = readyEntry(office, ManagedExtensionKind::rest, u"Weather"_s);
    ExtensionCenter& centre = openWith({weather});
    // A folder where the new file would go makes the replacement fail.
    ASSERT_TRUE(QFile::remove(databasePath()));
    ASSERT_TRUE(QDir().mkpath(databasePath()));

    const auto switched = centre.setEnabled(weather.id, false, u"You"_s);
    ASSERT_FALSE(switched);
    EXPECT_TRUE(entry(weather.id).enabled);
    EXPECT_TRUE(centre.state().events.isEmpty());
    EXPECT_TRUE(runtime->stopped.isEmpty());
}

TEST_F(ExtensionDatabaseTest, ShutdownStopsTheClientOfEveryEntry)
{
    const QList<ManagedExtension> entries{readyEntry(office, ManagedExtensionKind::skill, u"Notes"_s),
                                          readyEntry(office, ManagedExtensionKind::mcp, u"Search"_s),
                                          readyEntry(otherOffice, ManagedExtensionKind::rest, u"Weather"_s)};
    ExtensionCenter& centre = openWith(entries);
    const QByteArray before = fileBytes();
    centre.shutdown();
    EXPECT_EQ(runtime->stopped, (QStringList{entries[0].id, entries[1].id, entries[2].id}));
    EXPECT_EQ(fileBytes(), before);
}

struct KeyCase {
    const char* name;
    QString text;
    bool valid;
};

class ValidKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ValidKeyTest, AcceptsLettersMarksDigitsAndThreeMarksOfUpTo100Characters)
{
    EXPECT_EQ(ExtensionCenter::validKey(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ValidKeyTest,
    ::testing::Values(KeyCase{"Plain", u"API_KEY-2.v1"_s, true}, KeyCase{"Hundred", QString(100, u'a'), true},
                      KeyCase{"Empty", QString(), false}, KeyCase{"HundredAndOne", QString(101, u'a'), false},
                      KeyCase{"Space", u"api key"_s, false}, KeyCase{"Slash", u"api/key"_s, false},
                      KeyCase{"Colon", u"api:key"_s, false}, KeyCase{"Umlaut", u"schlüssel"_s, true},
                      KeyCase{"CombiningMark", u"cafe\u0301"_s, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace lnh
