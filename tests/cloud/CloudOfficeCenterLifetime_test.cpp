#include "cloud/CloudOfficeCenter.h"

#include "fixtures/cloud/StandInTeamServer.h"
#include "platform/BootTimer.h"
#include "support/EventLoop.h"
#include "support/Tasks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lnh::cloud_office_center_lifetime_test {
namespace {

// How long the team server takes to answer, on the timers the test fires.
constexpr std::chrono::milliseconds kAnswerDelay = 7s;

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QCoro::Task<APIHTTPExchange> answerLater(QByteArray body, std::shared_ptr<int> answered, APIHTTPRequest request)
{
    co_await platform::bootSleep(kAnswerDelay);
    ++*answered;
    co_return APIHTTPExchange{body, APIHTTPResponse{request.url, 200}};
}

// The store destroys its centre when it goes (a window closing, an office switched, the app
// quitting) while the centre's coroutines may still wait on the team server or on a file being
// read. When that wait ends, nothing of the centre is touched and nothing more is sent.
TEST(CloudOfficeCenterLifetime, ACentreDestroyedWhileItWaitsIsNotTouchedWhenTheWaitEnds)
{
    ManualBootTimers timers;
    QTemporaryDir dir;
    test::StandInTeamServer server;
    server.setUpTeam(u"Harbour Team"_s, u"Ada"_s);
    const QString memberID = server.members.first().id;
    const QByteArray state = QJsonDocument(server.snapshotFor(memberID)).toJson(QJsonDocument::Compact);
    const QString shared = dir.filePath(u"notes.txt"_s);
    ASSERT_TRUE(write(shared, "Notes for the team."));

    const struct {
        const char* label;
        // Starts what is to wait.
        std::function<QCoro::Task<>(CloudOfficeCenter&)> start;
        bool waitsOnTheServer;
    } cases[] = {
        {"a pass of the refresh loop",
         [](CloudOfficeCenter& center) -> QCoro::Task<> {
             center.start();
             co_return;
         },
         true},
        {"a file being read to be shared",
         [shared](CloudOfficeCenter& center) { return center.administration().shareFile(u"office-1"_s, shared); }, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        const QString root = dir.filePath(QString::fromLatin1(entry.label));
        CloudOfficePreferences preferences;
        preferences.endpoint = server.address();
        preferences.memberName = u"Ada"_s;
        preferences.connected = true;
        preferences.boundMemberID = memberID;
        ASSERT_TRUE(write(root + u"/cloud-office.json"_s, preferences.toJson()));

        const auto answered = std::make_shared<int>(0);
        auto center = std::make_unique<CloudOfficeCenter>(root, [state, answered](const CloudOfficePreferences& saved) {
            return CloudOfficeAPI(QUrl(saved.endpoint), u"token"_s, [state, answered](APIHTTPRequest request, CancellationToken) {
                return answerLater(state, answered, std::move(request));
            });
        });
        ASSERT_TRUE(center->preferences().connected);

        const auto started = test::begin(entry.start(*center));
        if (entry.waitsOnTheServer)
            ASSERT_TRUE(test::waitUntil([&] { return timers.armed().contains(kAnswerDelay); }, test::kGenerousWaitMs));
        center.reset();

        if (entry.waitsOnTheServer) {
            EXPECT_EQ(timers.fire(kAnswerDelay), 1);
            ASSERT_TRUE(test::waitUntil([&] { return *answered == 1; }, test::kGenerousWaitMs));
        }
        ASSERT_TRUE(test::waitFor(started));
        EXPECT_TRUE(started->value);
        EXPECT_FALSE(timers.armed().contains(kAnswerDelay)) << "nothing more is sent";
        EXPECT_FALSE(timers.armed().contains(std::chrono::milliseconds(CloudOfficeCenter::refreshInterval)))
            << "no further pass";
    }
}

} // namespace
} // namespace lnh::cloud_office_center_lifetime_test
