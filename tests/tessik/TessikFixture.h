#pragma once

// A company with one local office and a Tessik office "Quillon" signed in to the stand-in Tessik
// server, whose director may hand work over; the road to the server builds its client straight on
// the stand-in and checks the account with "/me".

#include "base/FunctionRef.h"
#include "cloud/CloudOfficeAPI.h"
#include "fixtures/tessik/StandInTessikServer.h"
#include "model/Job.h"
#include "model/JsonStream.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tessik/TessikTasks.h"

#include <QNetworkCookie>

#include <gtest/gtest.h>

namespace lnh::test {

inline QCoro::Task<TessikAPI> standInClient(TessikConnection connection)
{
    co_return TessikAPI(CloudOfficeAPI::endpoint(connection.endpoint),
                        {QNetworkCookie("portal_session", QByteArrayLiteral("session-1"))});
}

inline QCoro::Task<void> standInVerify(TessikConnection connection, TessikAPI api)
{
    const TessikIdentity identity = co_await api.identity();
    if (identity.principal != connection.principal || identity.organization != connection.organization)
        throw TessikFailure::invalid(QStringLiteral(
            "The Tessik account or organization changed. Sign in again before continuing. Existing tasks stay "
            "linked to their original account."));
}

class TessikStoreTest : public StoreTest {
public:
    // Open to the tables of cases of the tests.
    using StoreTest::addJob;
    using StoreTest::director;
    using StoreTest::office;
    using StoreTest::store;

    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        quillon = addTessikOffice(QStringLiteral("Quillon"));
    }

    TessikConnection connection() const
    {
        TessikConnection saved;
        saved.endpoint = server.address();
        saved.principal = QStringLiteral("robin@example.test");
        saved.displayName = QStringLiteral("Robin");
        saved.organization = QStringLiteral("quillon");
        saved.connected = true;
        saved.allowedLocalOfficeIDs = {office};
        return saved;
    }

    QUuid addTessikOffice(const QString& name)
    {
        Office tessikOffice;
        tessikOffice.name = name;
        tessikOffice.driver = QStringLiteral("tessik");
        tessikOffice.tessik = connection();
        store->editState([&](OfficeState& state) { state.offices.append(tessikOffice); });
        return tessikOffice.id;
    }

    void editConnection(const QUuid& officeID, FunctionRef<void(TessikConnection&)> edit)
    {
        store->editState([&](OfficeState& state) { edit(*state.office(officeID)->tessik); });
    }
    void editTask(const QUuid& officeID, const QUuid& taskID, FunctionRef<void(TessikTask&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (TessikTask& task : *state.office(officeID)->tessikTasks) {
                if (task.id == taskID)
                    edit(task);
            }
        });
    }
    void setJobStatus(const QUuid& jobID, JobStatus status)
    {
        store->editState([&](OfficeState& state) { state.job(jobID)->status = status; });
    }

    QList<TessikTask> tasks(const QUuid& officeID) const
    {
        return store->state().office(officeID)->tessikTasks.value_or(QList<TessikTask>{});
    }
    TessikTask task(const QUuid& officeID, const QUuid& taskID) const
    {
        for (const TessikTask& each : tasks(officeID)) {
            if (each.id == taskID)
                return each;
        }
        ADD_FAILURE() << "no task " << taskID.toString().toStdString();
        return {};
    }

    QUuid directorJob(JobStatus status = JobStatus::running)
    {
        return addJobTo(*store, director, office, status, [](Job& job) {
            job.title = QStringLiteral("Harbour survey");
            job.prompt = QStringLiteral("Survey the harbour.");
        });
    }

    // A handoff of `job` prepared on `officeID`; fails the test when it cannot be.
    TessikTask handoff(const QUuid& job, const QString& requestID = QStringLiteral("survey-1"),
                       const QString& text = QStringLiteral("Count the ships."), std::optional<QUuid> officeID = {})
    {
        const Expected<TessikTask> prepared = test::awaited(tessik::prepareTessik(*store, officeID.value_or(quillon), text, job, requestID));
        EXPECT_TRUE(prepared.has_value()) << (prepared ? "" : prepared.error().message().toStdString());
        return prepared.value_or(TessikTask{});
    }

    static tessik::TessikSendRoad road() { return {.client = standInClient, .verify = standInVerify}; }

    void send(const QUuid& taskID, const QUuid& officeID = {})
    {
        auto result = begin(tessik::sendPreparedTessik(*store, officeID.isNull() ? quillon : officeID, taskID, road()));
        ASSERT_TRUE(waitFor(result));
        ASSERT_FALSE(result->error);
    }
    void submit(const QString& text)
    {
        auto result = begin(tessik::submitTessik(*store, quillon, text, road()));
        ASSERT_TRUE(waitFor(result));
        ASSERT_FALSE(result->error);
    }

    qsizetype turns() const { return server.receivedOn(QStringLiteral("/api/turn")).size(); }
    static QString keyOf(const TessikTask& task) { return QStringLiteral("lnh-") + json::uuidText(task.id); }

    StandInTessikServer server;
    QUuid quillon;
};

} // namespace lnh::test
