#pragma once

// What the tests of the agents' tools over an office's own records (timed automations, event
// rules) share: an office with a second office beside it, the owner as the tool meets it, reading
// an answer, and the road a run's call takes through the dispatcher.

#include "base/FunctionRef.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunServices.h"
#include "runtime/RunTask.h"
#include "runtime/RunToolDispatcher.h"
#include "store/StoreFixture.h"
#include "support/Tasks.h"
#include "tools-office/OfficeTools.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace lnh::test {

inline QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

inline bool isError(const QJsonObject& result)
{
    return result.value(QStringLiteral("isError")).toBool();
}

// The owner as the tool meets it: every question is recorded, and the answer is given after
// `meanwhile` has changed the office, as the owner's own page, the tick or another call could while
// the owner decides.
struct FakeOwner {
    QList<std::pair<QString, QString>> asked;
    bool allow = true;
    std::function<void()> meanwhile;

    std::function<QCoro::Task<bool>(QString, QString)> approval()
    {
        return [this](QString title, QString detail) -> QCoro::Task<bool> {
            asked.append({title, detail});
            if (meanwhile)
                meanwhile();
            co_return allow;
        };
    }
};

// The store's office with a second office beside it, whose director is a stranger to the first.
class RecordToolTest : public StoreTest {
protected:
    using Approval = std::function<QCoro::Task<bool>(QString, QString)>;
    using Handle = QCoro::Task<QJsonObject> (*)(QJsonObject, OfficeStore&, Desk, Approval);

    RecordToolTest()
    {
        Office second;
        second.name = QStringLiteral("Branch");
        second.driver = Office::localDriver;
        otherOffice = second.id;
        Desk otherDirector = OfficeState::coordinator(second.id);
        otherDirector.name = QStringLiteral("Bea");
        stranger = otherDirector.id;
        store->editState([&](OfficeState& state) {
            state.offices.append(second);
            state.desks.append(otherDirector);
        });
    }

    // The arguments of one call.
    static QJsonObject callArguments(const QString& operation, const QJsonObject& input)
    {
        return QJsonObject{{QStringLiteral("operation"), operation}, {QStringLiteral("input"), input}};
    }

    // Adds a record to the document's list of its kind, as the owner's page would have left it.
    template <class Record>
    void storeRecord(std::optional<QList<Record>> OfficeState::*list, const Record& record)
    {
        store->editState([&](OfficeState& state) {
            QList<Record> records = (state.*list).value_or(QList<Record>{});
            records.append(record);
            state.*list = records;
        });
    }

    // The records of that list as the document holds them.
    template <class Record>
    QList<Record> storedRecords(std::optional<QList<Record>> OfficeState::*list) const
    {
        return (store->state().*list).value_or(QList<Record>{});
    }

    // The tool's answer to one call by the desk as the document holds it; the call must end
    // without throwing.
    QJsonObject answerOf(Handle handle, const QUuid& deskID, const QJsonObject& arguments, Approval approval = {})
    {
        const auto finished = finish(handle(arguments, *store, *store->desk(deskID), std::move(approval)));
        EXPECT_TRUE(finished.done);
        EXPECT_FALSE(finished.error);
        return finished.value.value_or(QJsonObject{});
    }

    void editDesk(const QUuid& id, FunctionRef<void(Desk&)> edit)
    {
        store->editState([&](OfficeState& state) {
            for (Desk& desk : state.desks)
                if (desk.id == id)
                    edit(desk);
        });
    }

    QUuid otherOffice;
    QUuid stranger; // the director of the other office
};

// The installed tools on the road a run takes: the dispatcher binds the approval to the director's
// running job, the owner answers the approval the run reports, and a cancelled run answers no.
template <class Base>
class RecordToolRoadTest : public Base {
protected:
    RecordToolRoadTest()
    {
        tools::installOfficeTools(*this->store);
        run = EngineRun::create([this](const EngineEvent& event) { events.append(event); });
        jobID = addJobTo(*this->store, this->director, this->office, JobStatus::running);
        ActiveRun active;
        active.run = run;
        runtime::liveRuns(*this->store).active.insert(jobID, active);
        RunTaskContext context;
        context.store = this->store.get();
        context.job = this->job(jobID);
        context.startDesk = *this->store->desk(this->director);
        context.desk = context.startDesk;
        context.jobID = jobID;
        context.run = run;
        context.folder = std::make_shared<QString>(this->dir.path());
        dispatch = runtime::makeToolDispatcher(context, Access::edit);
    }

    std::optional<lnh::Approval> reportedApproval() const
    {
        for (const EngineEvent& event : events)
            if (const auto* request = std::get_if<EngineEvent::ApprovalRequest>(&event.payload))
                return request->approval;
        return std::nullopt;
    }

    std::shared_ptr<EngineRun> run;
    QList<EngineEvent> events;
    QUuid jobID;
    ManagedToolCall dispatch;
};

} // namespace lnh::test
