#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include "base/FunctionRef.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lnh {
namespace {

using Queue = WhatsAppLocalQueue;
using Phase = WhatsAppQueuePhase;
using DeliveryState = WhatsAppDeliveryState;

WhatsAppSetupDraft makeDraft()
{
    const QUuid office = QUuid::fromString(QStringLiteral("6f1c2b1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"));
    WhatsAppSetupDraft draft = WhatsAppSetupDraft::local(office, QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}")),
                                                         QStringLiteral("Mara"), QUuid::fromString(QStringLiteral("{99999999-8888-4777-8666-555555555555}")),
                                                         QStringLiteral("+15551234567"));
    draft.relayID = QStringLiteral("lnh-6f1c2b1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
    draft.accountID = QStringLiteral("lnh-tobin-6f1c2b1e3a4d");
    draft.remoteAgentID = draft.accountID;
    return draft;
}

QString refusal(FunctionRef<void()> operation)
{
    try {
        operation();
    } catch (const WhatsAppSetupError& error) {
        EXPECT_EQ(error.kind(), WhatsAppSetupError::Kind::unavailable);
        return error.errorDescription();
    }
    return QStringLiteral("(no error)");
}

struct stat statOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString scalars(qsizetype count, char32_t scalar = U'a')
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QString::fromUcs4(&scalar, 1);
    return text;
}

qsizetype scalarCount(const QString& text)
{
    return text.toUcs4().size();
}

class WhatsAppJournal : public ::testing::Test {
protected:
    QTemporaryDir root;
    test::ManualClock clock{Date::fromUnixSeconds(1'780'000'000)};
    WhatsAppSetupDraft draft = makeDraft();
    QString folder = root.filePath(QStringLiteral("setups/lnh-office"));
    QString path = folder + QStringLiteral("/queue.json");

    Queue open() { return Queue(path, draft); }
    Date now() const { return clock.date(); }
    double nowMs() const { return now().unixSeconds() * 1000; }

    WhatsAppInboundMessage message(const QString& id, const QString& text = QStringLiteral("Please summarise the week."))
    {
        return {id, draft.accountID, draft.ownerE164, QStringLiteral("wa-") + id, text, nowMs(), QString(), 0};
    }

    Queue::Row row(const QString& id, Phase phase)
    {
        Queue::Row row;
        row.message = message(id);
        row.phase = phase;
        return row;
    }

    // A message leased and accepted by `job`, ready for its answer.
    WhatsAppHandoff accepted(Queue& queue, const QString& id)
    {
        queue.ingest(message(id), now());
        const auto leased = queue.pull(std::nullopt, now());
        const auto mine = std::find_if(leased.cbegin(), leased.cend(), [&](const auto& m) { return m.id == id; });
        EXPECT_NE(mine, leased.cend());
        WhatsAppHandoff handoff{draft.relayID, id, mine == leased.cend() ? QString() : mine->leaseToken, QUuid::createUuid()};
        queue.acknowledge(handoff, now());
        return handoff;
    }

    static WhatsAppHandoff answered(WhatsAppHandoff handoff, const QString& text, const QString& resultID = QStringLiteral("result-1"))
    {
        handoff.result = WhatsAppExternalResult{WhatsAppExternalOutcome::done, text};
        handoff.resultID = resultID;
        return handoff;
    }

    // Parts of another reply that have not gone out yet.
    static void addUnsent(Queue& queue, int count)
    {
        queue.change([&](Queue::Snapshot& snapshot) {
            for (int i = 0; i < count; ++i)
                snapshot.deliveries.append({QStringLiteral("d%1").arg(i), QStringLiteral("other"), i, QStringLiteral("x"),
                                            DeliveryState::ready, std::nullopt});
        });
    }
};

// ---- Opening and writing ----------------------------------------------------------------------

TEST_F(WhatsAppJournal, OpeningMakesAPrivateJournalAndLeavesAnIntactOneUntouched)
{
    {
        Queue queue = open();
        EXPECT_EQ(queue.state().version, 1);
        EXPECT_EQ(queue.state().draft, draft);
        EXPECT_EQ(queue.state().created, now());
        EXPECT_EQ(queue.state().checkpoint, QStringLiteral("beginning"));
        EXPECT_FALSE(queue.state().storeID);
        EXPECT_FALSE(queue.state().admissionSince);
        EXPECT_TRUE(queue.state().rows.isEmpty());
        EXPECT_TRUE(queue.state().deliveries.isEmpty());
    }
    EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(folder).st_mode & 07777, 0700u);
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("{\"version\":1,\"draft\":")) << bytes.left(40).toStdString();
    EXPECT_FALSE(bytes.contains('\n'));

    const ino_t before = statOf(path).st_ino;
    clock.advance(5);
    Queue again = open();
    EXPECT_EQ(statOf(path).st_ino, before);
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_EQ(again.state().created, now().addingSeconds(-5));
}

TEST_F(WhatsAppJournal, OpeningRefusesWhatIsNotThisSetupsPrivateFile)
{
    { Queue made = open(); }
    const QByteArray valid = readAll(path);

    // A link is refused even when it points at a valid journal.
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::rename(path, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    EXPECT_EQ(refusal([&] { open(); }), QStringLiteral("The local WhatsApp queue is not a regular private file."));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_EQ(refusal([&] { open(); }), QStringLiteral("The local WhatsApp queue is not a regular private file."));
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(QFile::rename(elsewhere, path));

    const QString otherSetup = QStringLiteral("This WhatsApp queue belongs to a different setup. Unlink it before changing the account.");
    WhatsAppSetupDraft renamed = draft;
    renamed.directorName = QStringLiteral("Ines");
    EXPECT_EQ(refusal([&] { (void)Queue(path, renamed); }), otherSetup);
    WhatsAppSetupDraft otherOwner = draft;
    otherOwner.ownerE164 = QStringLiteral("+15557654321");
    EXPECT_EQ(refusal([&] { (void)Queue(path, otherOwner); }), otherSetup);

    QByteArray laterVersion = valid;
    laterVersion.replace("{\"version\":1,", "{\"version\":2,");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(laterVersion);
    file.close();
    EXPECT_EQ(refusal([&] { open(); }), otherSetup);
    EXPECT_EQ(readAll(path), laterVersion);
}

TEST_F(WhatsAppJournal, AnUnreadableJournalIsRefusedAndLeftAsItIs)
{
    { Queue made = open(); }
    const QByteArray valid = readAll(path);
    QByteArray withRow;
    {
        Queue queue = open();
        queue.ingest(message(QStringLiteral("m1")), now());
        withRow = readAll(path);
    }
    QByteArray unknownPhase = withRow;
    unknownPhase.replace("\"phase\":\"queued\"", "\"phase\":\"paused\"");
    QByteArray missingCheckpoint = valid;
    missingCheckpoint.replace("\"checkpoint\":\"beginning\",", "");
    QByteArray wrongType = valid;
    wrongType.replace("\"rows\":[]", "\"rows\":{}");

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{\"version\":1,"},
        {"empty", ""},
        {"unknown phase", unknownPhase},
        {"missing required key", missingCheckpoint},
        {"wrong type", wrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bytes, valid);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(refusal([&] { open(); }), QStringLiteral("The local WhatsApp queue could not be read."));
        EXPECT_EQ(readAll(path), c.bytes);
    }

    // Unknown keys and null optionals are read past.
    QByteArray extra = withRow;
    extra.replace("{\"version\":1,", "{\"version\":1,\"later\":[1,2],\"storeID\":null,");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(extra);
    file.close();
    EXPECT_EQ(open().state().rows.size(), 1);

    if (::geteuid() != 0) { // the superuser reads any file
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        EXPECT_EQ(refusal([&] { open(); }), QStringLiteral("The local WhatsApp queue could not be read."));
    }
}

TEST_F(WhatsAppJournal, WiderPermissionsAreNarrowedAtTheNextWrite)
{
    Queue queue = open();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    Queue reopened = open(); // accepted as it is, and nothing to write yet
    EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);
    reopened.ingest(message(QStringLiteral("m1")), now());
    EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
}

TEST_F(WhatsAppJournal, EveryWriteReplacesTheFileWhole)
{
    Queue queue = open();
    const QByteArray before = readAll(path);
    // A reader that opened the old file keeps reading it whole while the journal is rewritten.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    queue.ingest(message(QStringLiteral("m1")), now());
    QByteArray seen(before.size() + 64, '\0');
    const ssize_t read = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    EXPECT_EQ(seen.left(read), before);
    EXPECT_NE(readAll(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("queue.json")});

    // An equal snapshot is not written again, unless the file went away.
    const ino_t written = statOf(path).st_ino;
    queue.change([](Queue::Snapshot&) {});
    queue.ingest(message(QStringLiteral("m1")), now());
    EXPECT_EQ(statOf(path).st_ino, written);
    ASSERT_TRUE(QFile::remove(path));
    queue.change([](Queue::Snapshot&) {});
    EXPECT_EQ(Queue(path, draft).state(), queue.state());
}

TEST_F(WhatsAppJournal, AFailedChangeKeepsTheStateAndTheFile)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("m1")), now());
    const Queue::Snapshot before = queue.state();
    const QByteArray bytes = readAll(path);
    EXPECT_THROW(queue.change([](Queue::Snapshot& snapshot) {
        snapshot.checkpoint = QStringLiteral("42");
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(queue.state(), before);
    EXPECT_EQ(readAll(path), bytes);
}

TEST_F(WhatsAppJournal, TheStorageLimitIsExactlyFortyMillionBytes)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("m1"), QString()), now());
    const qsizetype base = encodeJson(queue.state()).size();
    const QByteArray before = readAll(path);
    const auto padded = [&](qsizetype size) {
        return [=](Queue::Snapshot& snapshot) { snapshot.rows[0].message.text = QString(size - base, u'x'); };
    };
    EXPECT_EQ(refusal([&] { queue.change(padded(Queue::storageLimit + 1)); }),
              QStringLiteral("The local WhatsApp queue reached its storage limit. Finish or remove pending work before continuing."));
    EXPECT_EQ(queue.state().rows[0].message.text, QString());
    EXPECT_EQ(readAll(path), before);

    queue.change(padded(Queue::storageLimit));
    EXPECT_EQ(QFileInfo(path).size(), Queue::storageLimit);
}

TEST_F(WhatsAppJournal, APartBeingSentWhenTheProgramStoppedIsNeverSentAgain)
{
    {
        Queue queue = open();
        const WhatsAppHandoff handoff = accepted(queue, QStringLiteral("m1"));
        queue.complete(answered(handoff, scalars(3'501)));
        const auto claimed = queue.claimDelivery(std::nullopt);
        ASSERT_TRUE(claimed);
        EXPECT_EQ(claimed->state, DeliveryState::sending);
        EXPECT_EQ(claimed->part, 0);
    }
    Queue reopened = open();
    ASSERT_EQ(reopened.state().deliveries.size(), 2);
    EXPECT_EQ(reopened.state().deliveries[0].state, DeliveryState::unknown);
    EXPECT_EQ(Queue(path, draft).state(), reopened.state()); // on disk too
    EXPECT_FALSE(reopened.claimDelivery(std::nullopt)); // and it holds back part 1
    EXPECT_EQ(reopened.status(true, true, std::nullopt, QStringLiteral("result-1")).delivery->state, QStringLiteral("unknown"));
}

// ---- Admission ---------------------------------------------------------------------------------

TEST_F(WhatsAppJournal, OnlyTheApprovedSenderIsAdmitted)
{
    Queue queue = open();
    WhatsAppInboundMessage otherAccount = message(QStringLiteral("m1"));
    otherAccount.accountId = QStringLiteral("lnh-tobin-000000000000");
    WhatsAppInboundMessage otherPeer = message(QStringLiteral("m2"));
    otherPeer.peer = QStringLiteral("+15550000000");
    for (const auto& m : {otherAccount, otherPeer}) {
        SCOPED_TRACE(m.id.toStdString());
        EXPECT_EQ(refusal([&] { queue.ingest(m, now()); }), QStringLiteral("A WhatsApp message did not match the approved sender."));
    }
    EXPECT_TRUE(queue.state().rows.isEmpty());

    const WhatsAppInboundMessage kept = message(QStringLiteral("m3"));
    queue.ingest(kept, now());
    ASSERT_EQ(queue.state().rows.size(), 1);
    EXPECT_EQ(queue.state().rows[0].message, kept);
    EXPECT_EQ(queue.state().rows[0].phase, Phase::queued);
    EXPECT_FALSE(queue.state().rows[0].jobID);
}

TEST_F(WhatsAppJournal, TheInboxHoldsAThousandOpenRows)
{
    const Date longAgo = now().addingSeconds(-Queue::retentionSeconds - 100);
    const struct {
        int open;
        bool admitted;
    } cases[] = {{999, true}, {1'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open);
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        Queue queue = open();
        queue.change([&](Queue::Snapshot& snapshot) {
            const Phase phases[] = {Phase::queued, Phase::leased, Phase::accepted};
            for (int i = 0; i < c.open; ++i)
                snapshot.rows.append(row(QStringLiteral("open-%1").arg(i), phases[i % 3]));
            // A finished row old enough to be pruned by the next admission.
            Queue::Row old = row(QStringLiteral("old"), Phase::dismissed);
            old.completed = longAgo;
            snapshot.rows.append(old);
        });
        const QString full = QStringLiteral("The WhatsApp inbox is full. Complete pending assignments before receiving more.");
        if (c.admitted) {
            queue.ingest(message(QStringLiteral("new")), now());
            EXPECT_EQ(queue.state().rows.size(), c.open + 1); // the old row went
            EXPECT_EQ(queue.state().rows.last().message.id, QStringLiteral("new"));
        } else {
            const QByteArray bytes = readAll(path);
            EXPECT_EQ(refusal([&] { queue.ingest(message(QStringLiteral("new")), now()); }), full);
            EXPECT_EQ(queue.state().rows.size(), c.open + 1); // the old row stays
            EXPECT_EQ(readAll(path), bytes);
            // A message already held is ignored, full or not.
            queue.ingest(message(QStringLiteral("open-0")), now());
        }
    }
}

TEST_F(WhatsAppJournal, FinishedRowsArePrunedAfterFortyEightHoursOnceTheirReplyWentOut)
{
    const struct {
        const char* name;
        double age;
        std::optional<DeliveryState> part;
        bool pruned;
    } cases[] = {
        {"exactly 48 hours", Queue::retentionSeconds, DeliveryState::sent, false},
        {"one second older, all sent", Queue::retentionSeconds + 1, DeliveryState::sent, true},
        {"one second older, no parts", Queue::retentionSeconds + 1, std::nullopt, true},
        {"much older, a part unknown", Queue::retentionSeconds * 10, DeliveryState::unknown, false},
        {"much older, a part ready", Queue::retentionSeconds * 10, DeliveryState::ready, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        Queue queue = open();
        queue.change([&](Queue::Snapshot& snapshot) {
            Queue::Row done = row(QStringLiteral("done"), Phase::completed);
            done.completed = now().addingSeconds(-c.age);
            snapshot.rows.append(done);
            snapshot.deliveries.append({QStringLiteral("p0"), QStringLiteral("done"), 0, QStringLiteral("a"), DeliveryState::sent,
                                        QStringLiteral("w0")});
            if (c.part)
                snapshot.deliveries.append({QStringLiteral("p1"), QStringLiteral("done"), 1, QStringLiteral("b"), *c.part,
                                            QStringLiteral("w1")});
            snapshot.deliveries.append({QStringLiteral("q0"), QStringLiteral("elsewhere"), 0, QStringLiteral("c"),
                                        DeliveryState::sent, QStringLiteral("w2")});
        });
        queue.ingest(message(QStringLiteral("new")), now());
        const bool rowKept = std::any_of(queue.state().rows.cbegin(), queue.state().rows.cend(),
                                         [](const auto& r) { return r.message.id == QStringLiteral("done"); });
        const auto partsKept = std::count_if(queue.state().deliveries.cbegin(), queue.state().deliveries.cend(),
                                             [](const auto& d) { return d.inboxID == QStringLiteral("done"); });
        EXPECT_EQ(rowKept, !c.pruned);
        EXPECT_EQ(partsKept, c.pruned ? 0 : (c.part ? 2 : 1));
        EXPECT_EQ(queue.state().deliveries.last().id, QStringLiteral("q0"));
        if (c.pruned) { // the same message again is new
            queue.ingest(message(QStringLiteral("done")), now());
            EXPECT_EQ(queue.state().rows.last().message.id, QStringLiteral("done"));
            EXPECT_EQ(queue.state().rows.last().phase, Phase::queued);
        }
    }
}

// ---- Leasing -----------------------------------------------------------------------------------

TEST_F(WhatsAppJournal, APullLeasesAtMostTenWaitingMessagesInOrder)
{
    for (const int waiting : {10, 11}) {
        SCOPED_TRACE(waiting);
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        Queue queue = open();
        for (int i = 0; i < waiting; ++i)
            queue.ingest(message(QStringLiteral("m%1").arg(i)), now());
        const auto leased = queue.pull(std::nullopt, now());
        ASSERT_EQ(leased.size(), 10);
        QSet<QString> tokens;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(leased[i].id, QStringLiteral("m%1").arg(i));
            EXPECT_EQ(leased[i].leaseExpiresAt, nowMs() + 60'000);
            EXPECT_EQ(leased[i].leaseToken, leased[i].leaseToken.toUpper());
            EXPECT_FALSE(QUuid::fromString(leased[i].leaseToken).isNull());
            tokens.insert(leased[i].leaseToken);
            EXPECT_EQ(queue.state().rows[i].phase, Phase::leased);
            EXPECT_EQ(queue.state().rows[i].message, leased[i]);
        }
        EXPECT_EQ(tokens.size(), 10);
        if (waiting == 11) {
            EXPECT_EQ(queue.state().rows[10].phase, Phase::queued);
        }
        EXPECT_EQ(Queue(path, draft).state(), queue.state());
    }
}

TEST_F(WhatsAppJournal, ALeaseIsRenewedOnlyOnceItExpired)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("m1")), now());
    const auto first = queue.pull(std::nullopt, now());
    ASSERT_EQ(first.size(), 1);

    clock.advance(59.999);
    EXPECT_TRUE(queue.pull(std::nullopt, now()).isEmpty());
    clock.advance(0.001); // at the expiry itself
    const auto renewed = queue.pull(std::nullopt, now());
    ASSERT_EQ(renewed.size(), 1);
    EXPECT_NE(renewed[0].leaseToken, first[0].leaseToken);
    EXPECT_EQ(renewed[0].leaseExpiresAt, nowMs() + 60'000);
}

TEST_F(WhatsAppJournal, AVerificationPullTakesOnlyTheCode)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("m1"), QStringLiteral("hello")), now());
    queue.ingest(message(QStringLiteral("m2"), QStringLiteral("  LNH-4821 \n")), now());
    queue.ingest(message(QStringLiteral("m3"), QStringLiteral("LNH-48210")), now());
    const auto leased = queue.pull(QStringLiteral("LNH-4821"), now());
    ASSERT_EQ(leased.size(), 1);
    EXPECT_EQ(leased[0].id, QStringLiteral("m2"));
    EXPECT_EQ(leased[0].text, QStringLiteral("  LNH-4821 \n"));
    EXPECT_EQ(queue.state().rows[0].phase, Phase::queued);
    EXPECT_EQ(queue.state().rows[2].phase, Phase::queued);
}

TEST_F(WhatsAppJournal, AMessageReceivedBeforeVerificationNeverBecomesWork)
{
    Queue queue = open();
    const Date verifiedAt = now();
    WhatsAppInboundMessage before = message(QStringLiteral("before"), QStringLiteral("Delete the archive."));
    before.receivedAt = nowMs() - 1;
    WhatsAppInboundMessage atTheMoment = message(QStringLiteral("at"));
    WhatsAppInboundMessage after = message(QStringLiteral("after"));
    after.receivedAt = nowMs() + 1;
    for (const auto& m : {before, atTheMoment, after})
        queue.ingest(m, now());
    // An earlier lease that ran out is no way around it either.
    queue.change([](Queue::Snapshot& snapshot) {
        snapshot.rows[1].phase = Phase::leased;
        snapshot.rows[1].message.leaseToken = QStringLiteral("A");
        snapshot.rows[1].message.leaseExpiresAt = 0;
    });

    const auto leased = queue.pull(std::nullopt, now(), verifiedAt);
    ASSERT_EQ(leased.size(), 1);
    EXPECT_EQ(leased[0].id, QStringLiteral("after"));
    for (const int i : {0, 1}) {
        const Queue::Row& retired = queue.state().rows[i];
        EXPECT_EQ(retired.phase, Phase::dismissed);
        EXPECT_EQ(retired.message.text, QString());
        EXPECT_EQ(retired.completed, now());
        EXPECT_FALSE(retired.jobID);
    }
    clock.advance(120);
    EXPECT_EQ(queue.pull(std::nullopt, now()).size(), 1); // only the renewed lease of "after"
}

// ---- Acceptance --------------------------------------------------------------------------------

TEST_F(WhatsAppJournal, AcceptanceNeedsTheLiveLeaseAndAnUnusedJob)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("m1")), now());
    queue.ingest(message(QStringLiteral("m2")), now());
    const auto leased = queue.pull(std::nullopt, now());
    const QUuid job = QUuid::createUuid();
    const WhatsAppHandoff first{draft.relayID, QStringLiteral("m1"), leased[0].leaseToken, job};
    const WhatsAppHandoff second{draft.relayID, QStringLiteral("m2"), leased[1].leaseToken, QUuid::createUuid()};

    const QString expired = QStringLiteral("The WhatsApp reservation expired. It will be checked again without duplicating work.");
    WhatsAppHandoff wrongToken = first;
    wrongToken.leaseToken = leased[1].leaseToken;
    WhatsAppHandoff missing = first;
    missing.inboxID = QStringLiteral("m9");
    const struct {
        const char* name;
        WhatsAppHandoff handoff;
        double later;
        QString error;
    } refusals[] = {
        {"no such message", missing, 0, QStringLiteral("The WhatsApp message is no longer available.")},
        {"another lease", wrongToken, 0, expired},
        {"one millisecond past the expiry", first, 60.001, expired},
    };
    const Date start = now();
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        clock.set(start.addingSeconds(c.later));
        EXPECT_EQ(refusal([&] { queue.acknowledge(c.handoff, now()); }), c.error);
        EXPECT_EQ(queue.state().rows[0].phase, Phase::leased);
    }

    clock.set(start.addingSeconds(60)); // at the expiry it still holds
    queue.acknowledge(first, now());
    EXPECT_EQ(queue.state().rows[0].phase, Phase::accepted);
    EXPECT_EQ(queue.state().rows[0].jobID, job);

    // Repeating it is harmless, also after the lease ran out; another job is refused.
    clock.advance(3600);
    const ino_t written = statOf(path).st_ino;
    queue.acknowledge(first, now());
    EXPECT_EQ(statOf(path).st_ino, written);
    WhatsAppHandoff otherJob = first;
    otherJob.jobID = QUuid::createUuid();
    EXPECT_EQ(refusal([&] { queue.acknowledge(otherJob, now()); }), QStringLiteral("The message is already assigned to another job."));

    // One job owns one message.
    const auto renewed = queue.pull(std::nullopt, now());
    ASSERT_EQ(renewed.size(), 1);
    WhatsAppHandoff sameJob = second;
    sameJob.leaseToken = renewed[0].leaseToken;
    sameJob.jobID = job;
    EXPECT_EQ(refusal([&] { queue.acknowledge(sameJob, now()); }), QStringLiteral("That job already owns a different message."));
    EXPECT_EQ(queue.state().rows[1].phase, Phase::leased);
}

// ---- Replies -----------------------------------------------------------------------------------

TEST_F(WhatsAppJournal, AReplyIsSplitIntoPartsOfThirtyFiveHundredScalars)
{
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F4BB"); // three scalars, four UTF-16 units
    const struct {
        const char* name;
        QString text;
        QList<qsizetype> parts; // scalars in each part
    } cases[] = {
        {"one scalar", QStringLiteral("k"), {1}},
        {"3,500", scalars(3'500), {3'500}},
        {"3,501", scalars(3'501), {3'500, 1}},
        {"7,000", scalars(7'000), {3'500, 3'500}},
        {"16,000 units of astral scalars", scalars(8'000, U'\U0001F600'), {3'500, 3'500, 1'000}},
        {"an emoji sequence across the cut", scalars(3'499) + emoji, {3'500, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        Queue queue = open();
        const WhatsAppHandoff handoff = accepted(queue, QStringLiteral("m1"));
        queue.complete(answered(handoff, c.text));
        const auto& deliveries = queue.state().deliveries;
        ASSERT_EQ(deliveries.size(), c.parts.size());
        QString joined;
        for (int k = 0; k < deliveries.size(); ++k) {
            EXPECT_EQ(deliveries[k].part, k);
            EXPECT_EQ(scalarCount(deliveries[k].text), c.parts[k]);
            EXPECT_EQ(deliveries[k].inboxID, QStringLiteral("m1"));
            EXPECT_EQ(deliveries[k].state, DeliveryState::ready);
            EXPECT_FALSE(deliveries[k].messageID);
            EXPECT_EQ(deliveries[k].id, Queue::hash(QStringLiteral("m1:result-1:%1").arg(k)));
            joined += deliveries[k].text;
        }
        EXPECT_EQ(joined, c.text);
        const Queue::Row& row = queue.state().rows[0];
        EXPECT_EQ(row.phase, Phase::completed);
        EXPECT_EQ(row.completed, now());
        EXPECT_EQ(row.result, (WhatsAppExternalResult{WhatsAppExternalOutcome::done, c.text}));
        EXPECT_EQ(row.resultID, QStringLiteral("result-1"));
    }
}

TEST_F(WhatsAppJournal, OnlyABoundedResultOfTheAcceptingJobIsStored)
{
    Queue queue = open();
    const WhatsAppHandoff handoff = accepted(queue, QStringLiteral("m1"));
    queue.ingest(message(QStringLiteral("m2")), now());

    const QString unbounded = QStringLiteral("No bounded final office result is available.");
    const QString notAccepted = QStringLiteral("The WhatsApp job has not been accepted.");
    WhatsAppHandoff noResult = handoff;
    noResult.resultID = QStringLiteral("result-1");
    WhatsAppHandoff noResultID = answered(handoff, QStringLiteral("Done."));
    noResultID.resultID.reset();
    WhatsAppHandoff otherJob = answered(handoff, QStringLiteral("Done."));
    otherJob.jobID = QUuid::createUuid();
    WhatsAppHandoff otherMessage = answered(handoff, QStringLiteral("Done."));
    otherMessage.inboxID = QStringLiteral("m2");
    WhatsAppHandoff noMessage = answered(handoff, QStringLiteral("Done."));
    noMessage.inboxID = QStringLiteral("m9");
    const struct {
        const char* name;
        WhatsAppHandoff handoff;
        QString error;
    } cases[] = {
        {"no result", noResult, unbounded},
        {"no result id", noResultID, unbounded},
        {"empty text", answered(handoff, QString()), unbounded},
        {"16,001 UTF-16 units", answered(handoff, scalars(8'000, U'\U0001F600') + u'!'), unbounded},
        {"another job", otherJob, notAccepted},
        {"a message no job took", otherMessage, notAccepted},
        {"no such message", noMessage, notAccepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { queue.complete(c.handoff); }), c.error);
        EXPECT_EQ(queue.state().rows[0].phase, Phase::accepted);
        EXPECT_TRUE(queue.state().deliveries.isEmpty());
    }

    // The same answer again changes nothing; a different one is refused.
    const WhatsAppHandoff done = answered(handoff, QStringLiteral("Done."));
    queue.complete(done);
    const Queue::Snapshot stored = queue.state();
    const ino_t written = statOf(path).st_ino;
    clock.advance(10);
    queue.complete(done);
    EXPECT_EQ(queue.state(), stored);
    EXPECT_EQ(statOf(path).st_ino, written);
    WhatsAppHandoff failed = done;
    failed.result->outcome = WhatsAppExternalOutcome::failed;
    const QString different = QStringLiteral("A different reply is already stored for this assignment.");
    for (const auto& other : {answered(handoff, QStringLiteral("Done!")), answered(handoff, QStringLiteral("Done."), QStringLiteral("result-2")), failed})
        EXPECT_EQ(refusal([&] { queue.complete(other); }), different);
    EXPECT_EQ(queue.state(), stored);
}

TEST_F(WhatsAppJournal, TheReplyQueueHoldsAThousandUnsentParts)
{
    // A bounded result has at most five parts (16,000 UTF-16 units).
    const struct {
        int unsent;
        qsizetype scalarsInReply;
        bool accepted;
    } cases[] = {
        {995, 4 * 3'500 + 1, true},
        {996, 4 * 3'500 + 1, false},
        {999, 1, true},
        {1'000, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unsent);
        ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
        Queue queue = open();
        const WhatsAppHandoff handoff = accepted(queue, QStringLiteral("m1"));
        addUnsent(queue, c.unsent);
        // Parts already sent do not count.
        queue.change([](Queue::Snapshot& snapshot) {
            snapshot.deliveries.append({QStringLiteral("s"), QStringLiteral("gone"), 0, QStringLiteral("x"), DeliveryState::sent,
                                        QStringLiteral("w")});
        });
        const WhatsAppHandoff reply = answered(handoff, scalars(c.scalarsInReply));
        if (c.accepted) {
            queue.complete(reply);
            EXPECT_EQ(queue.state().rows[0].phase, Phase::completed);
        } else {
            EXPECT_EQ(refusal([&] { queue.complete(reply); }), QStringLiteral("The WhatsApp reply queue is full."));
            EXPECT_EQ(queue.state().rows[0].phase, Phase::accepted);
        }
    }
}

// ---- Delivery ----------------------------------------------------------------------------------

TEST_F(WhatsAppJournal, PartsGoOutInOrderAndAnUncertainPartHoldsBackTheRest)
{
    Queue queue = open();
    queue.complete(answered(accepted(queue, QStringLiteral("m1")), scalars(7'001)));
    queue.complete(answered(accepted(queue, QStringLiteral("m2")), QStringLiteral("Short.")));

    // Only the given message's parts, and only its first unsent one.
    const auto ofSecond = queue.claimDelivery(QStringLiteral("m2"));
    ASSERT_TRUE(ofSecond);
    EXPECT_EQ(ofSecond->inboxID, QStringLiteral("m2"));
    queue.settle(ofSecond->id, QStringLiteral("wa-2"));
    EXPECT_FALSE(queue.claimDelivery(QStringLiteral("m2")));
    EXPECT_FALSE(queue.claimDelivery(QStringLiteral("m9")));

    const auto part0 = queue.claimDelivery(std::nullopt);
    ASSERT_TRUE(part0);
    EXPECT_EQ(part0->part, 0);
    EXPECT_EQ(part0->state, DeliveryState::sending);
    EXPECT_EQ(queue.state().deliveries[0].state, DeliveryState::sending);
    EXPECT_FALSE(queue.claimDelivery(std::nullopt)); // part 1 waits while part 0 is being sent

    queue.settle(part0->id, QString()); // no receipt: uncertain
    EXPECT_EQ(queue.state().deliveries[0].state, DeliveryState::unknown);
    EXPECT_FALSE(queue.claimDelivery(std::nullopt));

    queue.settle(part0->id, QStringLiteral("wa-0")); // the receipt turned up
    EXPECT_EQ(queue.state().deliveries[0].state, DeliveryState::sent);
    const auto part1 = queue.claimDelivery(QStringLiteral("m1"));
    ASSERT_TRUE(part1);
    EXPECT_EQ(part1->part, 1);
}

TEST_F(WhatsAppJournal, SettlingRecordsTheReceiptOnce)
{
    Queue queue = open();
    queue.complete(answered(accepted(queue, QStringLiteral("m1")), scalars(3'501)));
    const QString part0 = queue.state().deliveries[0].id;
    const QString part1 = queue.state().deliveries[1].id;
    const QString notAdmitted = QStringLiteral("This reply was not admitted for delivery.");
    EXPECT_EQ(refusal([&] { queue.settle(part0, QStringLiteral("wa-0")); }), notAdmitted); // still ready
    EXPECT_EQ(refusal([&] { queue.settle(QStringLiteral("nothing"), QStringLiteral("wa-0")); }), notAdmitted);

    const struct {
        const char* name;
        std::optional<QString> receipt;
        DeliveryState state;
    } cases[] = {
        {"no receipt", std::nullopt, DeliveryState::unknown},
        {"an empty receipt", QString(), DeliveryState::unknown},
        {"a receipt", QStringLiteral("wa-0"), DeliveryState::sent},
    };
    ASSERT_TRUE(queue.claimDelivery(std::nullopt));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue.settle(part0, c.receipt);
        EXPECT_EQ(queue.state().deliveries[0].state, c.state);
        EXPECT_EQ(queue.state().deliveries[0].messageID, c.receipt);
    }
    queue.settle(part0, QStringLiteral("wa-0")); // the same again
    const QString different = QStringLiteral("A different delivery receipt was already recorded.");
    EXPECT_EQ(refusal([&] { queue.settle(part0, QStringLiteral("wa-x")); }), different);
    EXPECT_EQ(refusal([&] { queue.settle(part0, std::nullopt); }), different);
    EXPECT_EQ(queue.state().deliveries[0].messageID, QStringLiteral("wa-0"));

    // A part sent without receipt id stays settled only with none.
    ASSERT_TRUE(queue.claimDelivery(std::nullopt));
    queue.change([&](Queue::Snapshot& snapshot) { snapshot.deliveries[1].state = DeliveryState::sent; });
    queue.settle(part1, std::nullopt);
    EXPECT_EQ(refusal([&] { queue.settle(part1, QStringLiteral("wa-1")); }), different);
}

TEST_F(WhatsAppJournal, OnlyALeasedMessageWithoutJobIsDismissed)
{
    Queue queue = open();
    queue.ingest(message(QStringLiteral("queued")), now());
    const WhatsAppHandoff taken = accepted(queue, QStringLiteral("taken"));
    queue.ingest(message(QStringLiteral("big")), now());
    const auto leased = queue.pull(std::nullopt, now());
    const auto big = std::find_if(leased.cbegin(), leased.cend(), [](const auto& m) { return m.id == QStringLiteral("big"); });
    ASSERT_NE(big, leased.cend());
    // "queued" was leased along with "taken"; give it back to the queue, lease token and all.
    queue.change([](Queue::Snapshot& snapshot) { snapshot.rows[0].phase = Phase::queued; });
    const QString queuedToken = queue.state().rows[0].message.leaseToken;

    const QString ineligible = QStringLiteral("The message is no longer eligible to be discarded.");
    const struct {
        const char* name;
        WhatsAppBlockedMessage blocked;
    } refusals[] = {
        {"queued", {QStringLiteral("queued"), queuedToken, QString()}},
        {"taken by a job", {QStringLiteral("taken"), taken.leaseToken, QString()}},
        {"another lease", {QStringLiteral("big"), QStringLiteral("OTHER"), QString()}},
        {"no such message", {QStringLiteral("none"), big->leaseToken, QString()}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { queue.dismiss(c.blocked); }), ineligible);
    }

    const WhatsAppBlockedMessage blocked{QStringLiteral("big"), big->leaseToken, QStringLiteral("too long")};
    queue.dismiss(blocked);
    EXPECT_EQ(queue.state().rows[2].phase, Phase::dismissed);
    EXPECT_EQ(queue.state().rows[2].message.text, QString());
    EXPECT_EQ(queue.state().rows[2].completed, now());
    clock.advance(30);
    queue.dismiss(blocked);
    EXPECT_EQ(queue.state().rows[2].completed, now());
}

// ---- Status and hash ---------------------------------------------------------------------------

TEST_F(WhatsAppJournal, StatusCountsTheJournalAndReportsOneReply)
{
    Queue queue = open();
    const auto empty = queue.status(false, false, std::nullopt, std::nullopt);
    EXPECT_EQ(empty.counts, (QMap<QString, int>{{QStringLiteral("queued"), 0}, {QStringLiteral("leased"), 0},
                                                {QStringLiteral("accepted"), 0}, {QStringLiteral("completed"), 0},
                                                {QStringLiteral("dismissed"), 0}, {QStringLiteral("outbox"), 0}}));
    EXPECT_FALSE(empty.delivery);

    queue.complete(answered(accepted(queue, QStringLiteral("m1")), scalars(7'001), QStringLiteral("r1")));
    accepted(queue, QStringLiteral("m2"));
    queue.complete(answered(accepted(queue, QStringLiteral("m4")), QStringLiteral("Fine."), QStringLiteral("r4")));
    queue.ingest(message(QStringLiteral("m3")), now());

    const auto status = queue.status(true, false, QStringLiteral("Paused."), QStringLiteral("r9"));
    EXPECT_EQ(status.version, QStringLiteral("1.0.0"));
    EXPECT_TRUE(status.ready);
    EXPECT_TRUE(status.linked);
    EXPECT_FALSE(status.connected);
    EXPECT_TRUE(status.scopeVerified);
    EXPECT_EQ(status.accountID, draft.accountID);
    EXPECT_EQ(status.checkedAt, now());
    EXPECT_EQ(status.issue, QStringLiteral("Paused."));
    EXPECT_EQ(status.counts.value(QStringLiteral("completed")), 2);
    EXPECT_EQ(status.counts.value(QStringLiteral("accepted")), 1);
    EXPECT_EQ(status.counts.value(QStringLiteral("queued")), 1);
    EXPECT_EQ(status.counts.value(QStringLiteral("outbox")), 4);
    EXPECT_EQ(status.delivery, (WhatsAppDeliveryReceipt{QStringLiteral("not_found"), 0, 0}));

    const auto receipt = [&] { return *queue.status(true, true, std::nullopt, QStringLiteral("r1")).delivery; };
    EXPECT_EQ(receipt(), (WhatsAppDeliveryReceipt{QStringLiteral("pending"), 0, 3}));
    queue.settle(queue.claimDelivery(QStringLiteral("m1"))->id, QStringLiteral("wa-0"));
    EXPECT_EQ(receipt(), (WhatsAppDeliveryReceipt{QStringLiteral("pending"), 1, 3}));
    const QString part1 = queue.claimDelivery(QStringLiteral("m1"))->id;
    EXPECT_EQ(receipt(), (WhatsAppDeliveryReceipt{QStringLiteral("unknown"), 1, 3}));
    EXPECT_EQ(queue.status(true, true, std::nullopt, std::nullopt).deliveryUnknown, 1);
    queue.settle(part1, QStringLiteral("wa-1"));
    queue.settle(queue.claimDelivery(QStringLiteral("m1"))->id, QStringLiteral("wa-2"));
    EXPECT_EQ(receipt(), (WhatsAppDeliveryReceipt{QStringLiteral("sent"), 3, 3}));
    EXPECT_EQ(queue.status(true, true, std::nullopt, std::nullopt).counts.value(QStringLiteral("outbox")), 1);
}

TEST_F(WhatsAppJournal, TheHashIsLowerCaseSHA256OfUTF8)
{
    EXPECT_EQ(Queue::hash(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(Queue::hash(QString()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(Queue::hash(QStringLiteral("\u00e9")), QStringLiteral("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
}

} // namespace
} // namespace lnh
