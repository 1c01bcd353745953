#include "whatsapp-runtime/WhatsAppLocalTransport.h"

#include "base/Cancellation.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"
#include "whatsapp-runtime/WhatsAppClientSession.h"
#include "whatsapp-runtime/WhatsAppClientStandIn.h"
#include "whatsapp-runtime/WhatsAppLocalQueue.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace lnh::whats_app_transport_lifetime_test {
namespace {

using namespace std::chrono_literals;

template <class T>
QCoro::Task<> awaited(QCoro::Task<T> task)
{
    co_await std::move(task);
}

QJsonObject hangingOn(const QStringList& when)
{
    return {{QStringLiteral("when"), QJsonArray::fromStringList(when)}, {QStringLiteral("hang"), true}};
}

class WhatsAppTransportLifetime : public WhatsAppStandInInstallation {
protected:
    int hanging() const
    {
        int count = 0;
        for (const QJsonObject& line : records())
            count += line.value(QStringLiteral("hanging")).toBool();
        return count;
    }
};

// The application may destroy the transport (the office closing, the app quitting) while one of
// its operations waits on a client or a pause. The destructor stops the clients, and their ends
// resume those waits afterwards: each operation then ends with Cancelled and touches nothing of
// the transport that is gone.
TEST_F(WhatsAppTransportLifetime, AnOperationWaitingWhenTheTransportIsDestroyedEndsCancelled)
{
    ManualBootTimers timers;
    const auto noWait = [] {};
    const auto hangingClients = [this](int count) {
        return [this, count] { EXPECT_TRUE(test::waitUntil([&] { return hanging() == count; }, test::kGenerousWaitMs)); };
    };

    const struct {
        const char* label;
        QJsonArray scenario;
        // Starts the operation and answers it; then waits until it waits.
        QCoro::Task<> (*start)(WhatsAppLocalTransport&, WhatsAppSetupDraft) = nullptr;
        std::function<void()> untilWaiting;
        // What ends the wait once the transport is gone; the stopped clients end by themselves.
        std::function<void()> afterwards;
    } cases[] = {
        {"a client command", {hangingOn({QStringLiteral("auth"), QStringLiteral("status")})},
         [](WhatsAppLocalTransport& transport, WhatsAppSetupDraft draft) {
             return awaited(transport.run({QStringLiteral("auth"), QStringLiteral("status")}, draft, true, 20));
         },
         hangingClients(1),
         noWait},
        {"an import of new messages", {hangingOn({QStringLiteral("messages"), QStringLiteral("changes")})},
         [](WhatsAppLocalTransport& transport, WhatsAppSetupDraft draft) {
             transport.queue(draft);
             WhatsAppRelayConnection connection;
             connection.draft = draft;
             return awaited(transport.pull(connection, std::nullopt));
         },
         hangingClients(1),
         noWait},
        {"a reply part being sent",
         {QJsonObject{{QStringLiteral("when"), QJsonArray{QStringLiteral("sync")}},
                      {QStringLiteral("events"),
                       QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("connected")}}}},
                      {QStringLiteral("hang"), true}},
          hangingOn({QStringLiteral("send")})},
         [](WhatsAppLocalTransport& transport, WhatsAppSetupDraft draft) {
             transport.queue(draft).change([&](WhatsAppLocalQueue::Snapshot& snapshot) {
                 snapshot.deliveries << WhatsAppLocalQueue::Delivery{
                     WhatsAppLocalQueue::deliveryID(QStringLiteral("a"), QStringLiteral("result"), 1),
                     QStringLiteral("a"), 1, QStringLiteral("Part 1"), WhatsAppDeliveryState::ready, std::nullopt};
             });
             const auto session = transport.start(draft, false);
             EXPECT_TRUE(test::waitUntil([&] { return session->connected(); }, test::kGenerousWaitMs));
             WhatsAppRelayConnection connection;
             connection.draft = draft;
             connection.verifiedAt = Date::now();
             return awaited(transport.flush(connection));
         },
         hangingClients(2),
         noWait},
        // Nothing stops this run when the transport goes: it ends by itself.
        {"the client's version check",
         {QJsonObject{{QStringLiteral("when"), QJsonArray{QStringLiteral("--version")}},
                      {QStringLiteral("stdout"), QStringLiteral("wacli 0.26.1\n")}}},
         [](WhatsAppLocalTransport& transport, WhatsAppSetupDraft draft) { return awaited(transport.review(draft)); },
         noWait, noWait},
        {"the pause of a reconnect", {},
         [](WhatsAppLocalTransport& transport, WhatsAppSetupDraft draft) {
             WhatsAppRelayConnection connection;
             connection.draft = draft;
             return awaited(transport.reconnect(connection));
         },
         [&] { EXPECT_TRUE(timers.armed().contains(std::chrono::milliseconds(400ms))); },
         [&] { EXPECT_EQ(timers.fire(std::chrono::milliseconds(400ms)), 1); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        forgetRecords();
        scenario(entry.scenario);
        transport_ = std::make_unique<WhatsAppLocalTransport>(paths());

        const auto result = test::begin(entry.start(*transport_, draft_));
        entry.untilWaiting();
        ASSERT_FALSE(result->done);
        transport_.reset();
        entry.afterwards();
        ASSERT_TRUE(test::waitFor(result));
        EXPECT_TRUE(result->thrown<Cancelled>())
            << setupText(result->error).value_or(QStringLiteral("no sentence")).toStdString();
    }
}

} // namespace
} // namespace lnh::whats_app_transport_lifetime_test
