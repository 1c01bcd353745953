// One channel pass's work on a full WhatsApp message journal: 1,000 open rows and 1,000 reply
// parts waiting to go out, the most the journal lets in. The pass leases ten messages, records a
// job for each, claims one reply part and records its receipt, and builds the status: thirteen
// changes, each of them a whole rewrite of the file, synced to disk. Beside it, Qt's JSON document
// reads the same bytes from the same folder and writes them back the same way once; what the pass
// costs over that one plain read and write is reported as `ratio`, with the number of writes it
// took as `writes`.

#include "platform/PrivateFile.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace lnh {
namespace {

using Queue = WhatsAppLocalQueue;

constexpr int openRows = 1'000;
constexpr int unsentParts = 1'000;
constexpr int partsPerReply = 5;

WhatsAppSetupDraft benchDraft()
{
    const QUuid office = QUuid::fromString(QStringLiteral("6f1c2b1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b"));
    WhatsAppSetupDraft draft = WhatsAppSetupDraft::local(office, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")),
                                                         QStringLiteral("Mara"), QUuid::fromString(QStringLiteral("99999999-8888-4777-8666-555555555555")),
                                                         QStringLiteral("+15551234567"));
    draft.relayID = QStringLiteral("lnh-6f1c2b1e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
    draft.accountID = QStringLiteral("lnh-tobin-6f1c2b1e3a4d");
    draft.remoteAgentID = draft.accountID;
    return draft;
}

const Date benchNow = Date::fromUnixSeconds(1'780'000'000);

WhatsAppInboundMessage benchMessage(const WhatsAppSetupDraft& draft, int i)
{
    const QString text = QStringLiteral("Please go through the supplier invoices of week %1, list every one that is "
                                        "still open and draft a short reminder for the three oldest. Thanks! ")
                             .arg(i)
                             .repeated(2);
    return {Queue::hash(QStringLiteral("message-%1").arg(i)), draft.accountID, draft.ownerE164,
            QStringLiteral("3EB0%1").arg(i, 16, 16, QLatin1Char('0')), text,
            benchNow.unixSeconds() * 1000 - 1000.0 * (openRows - i), QString(), 0};
}

// The journal's bytes: the first ten open rows wait, the others are leased out or taken by a
// job; finished rows each hold a reply of five full parts, none sent yet.
QByteArray fullJournal(const QString& path, const WhatsAppSetupDraft& draft)
{
    Queue queue(path, draft);
    queue.change([&](Queue::Snapshot& snapshot) {
        for (int i = 0; i < openRows; ++i) {
            Queue::Row row;
            row.message = benchMessage(draft, i);
            if (i >= 10 && i % 2 == 0) {
                row.phase = Queue::Phase::accepted;
                row.jobID = QUuid::createUuid();
            } else if (i >= 10) {
                row.phase = Queue::Phase::leased;
                row.message.leaseToken = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                row.message.leaseExpiresAt = benchNow.unixSeconds() * 1000 + 60'000;
            }
            snapshot.rows.append(row);
        }
        const QString scalars = QStringLiteral("The open invoices, oldest first, with the reminder drafts below. \u00e9\U0001F4C4 ")
                                    .repeated(60)
                                    .left(3'500);
        for (int r = 0; r < unsentParts / partsPerReply; ++r) {
            Queue::Row row;
            row.message = benchMessage(draft, openRows + r);
            row.phase = Queue::Phase::completed;
            row.jobID = QUuid::createUuid();
            row.completed = benchNow;
            row.resultID = QStringLiteral("result-%1").arg(r);
            row.result = WhatsAppExternalResult{WhatsAppExternalOutcome::done, scalars.repeated(partsPerReply)};
            snapshot.rows.append(row);
            for (int k = 0; k < partsPerReply; ++k)
                snapshot.deliveries.append({Queue::deliveryID(row.message.id, *row.resultID, k), row.message.id, k, scalars,
                                            Queue::DeliveryState::ready, std::nullopt});
        }
    });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool putBack(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The same bytes read into a QJsonDocument and written back whole, the way the journal writes.
bool plainReadAndWrite(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    const QByteArray bytes = document.toJson(QJsonDocument::Compact);
    const auto staged = platform::writeTemporaryFile(path + QStringLiteral(".lnh-tmp-"), QString(), bytes, 0600);
    return staged && platform::replaceWith(*staged, path);
}

void JournalPass(benchmark::State& state)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("lnh-office/queue.json"));
    const WhatsAppSetupDraft draft = benchDraft();
    const QByteArray bytes = fullJournal(path, draft);
    if (bytes.isEmpty()) {
        state.SkipWithError("The journal could not be made.");
        return;
    }

    // The best of three, so that one slow write on a busy machine does not flatter the ratio.
    double plain = 0;
    for (int pass = 0; pass < 3; ++pass) {
        putBack(path, bytes);
        const auto begin = std::chrono::steady_clock::now();
        if (!plainReadAndWrite(path)) {
            state.SkipWithError("The plain read and write failed.");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        plain = pass == 0 ? seconds : std::min(plain, seconds);
    }

    double total = 0;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        putBack(path, bytes);
        std::optional<Queue> queue;
        queue.emplace(path, draft);
        state.ResumeTiming();

        const auto begin = std::chrono::steady_clock::now();
        writes = 0;
        try {
            const QList<WhatsAppInboundMessage> leased = queue->pull(std::nullopt, benchNow);
            ++writes;
            for (const WhatsAppInboundMessage& message : leased) {
                queue->acknowledge(WhatsAppHandoff{draft.relayID, message.id, message.leaseToken, QUuid::createUuid()}, benchNow);
                ++writes;
            }
            const std::optional<Queue::Delivery> part = queue->claimDelivery(std::nullopt);
            ++writes;
            if (part) {
                queue->settle(part->id, QStringLiteral("3EB0SENT"));
                ++writes;
            }
            benchmark::DoNotOptimize(queue->status(true, true, std::nullopt, QStringLiteral("result-0")));
        } catch (const WhatsAppSetupError&) {
            state.SkipWithError("The journal refused the pass.");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["bytes"] = double(bytes.size());
    state.counters["writes"] = writes;
    state.counters["ratio"] = total / double(state.iterations()) / plain;
}

BENCHMARK(JournalPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
