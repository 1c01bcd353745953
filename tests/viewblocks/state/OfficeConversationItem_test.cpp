#include "viewblocks/state/OfficeConversationItem.h"

#include "base/FunctionRef.h"
#include "model/JsonStream.h"
#include "runtime/RuntimeStatus.h"
#include "store/StoreFixture.h"

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

class ConversationItems : public test::StoreTest {
protected:
    QUuid task(JobStatus status, double created, FunctionRef<void(Job&)> edit = {})
    {
        return addJob(status, [&](Job& job) {
            job.created = Date{created};
            if (edit)
                edit(job);
        });
    }

    QStringList pending(const QSet<QString>& dismissed = {}) const
    {
        QStringList ids;
        for (const OfficeConversationItem& item : OfficeConversationItem::pending(*store, office, dismissed, now))
            ids << item.id();
        return ids;
    }

    static QString text(const char* kind, const QUuid& id) { return QString::fromLatin1(kind) + json::uuidText(id); }

    Date now{10'000};
};

TEST_F(ConversationItems, LiveRequestsComeFirstThenQuestionsThenRecentReportsNewestFirst)
{
    const Approval approval{newID(), u"Run the migration"_s, u"psql …"_s, std::nullopt};
    const AgentInputRequest request{newID(), u"Which table?"_s, u"Two exist."_s, {}};
    const QUuid older = task(JobStatus::approval, 1);
    const QUuid newer = task(JobStatus::running, 2);
    const QUuid asked = task(JobStatus::blocked, 3, [](Job& job) { job.question = u"Which date?"_s; });
    const QUuid reported = task(JobStatus::done, 4, [&](Job& job) {
        job.text = u"Done: the plan."_s;
        job.completedAt = now.addingSeconds(-(OfficeConversationItem::reportSeconds - 1));
    });
    runtime::status(*store).approvals.set({{older, {approval}}});
    runtime::status(*store).inputRequests.set({{newer, {request}}});

    EXPECT_EQ(pending(), (QStringList{text("input-", request.id), text("approval-", approval.id),
                                      text("question-", asked), text("report-", reported)}));
    EXPECT_EQ(pending({text("question-", asked), text("input-", request.id)}),
              (QStringList{text("approval-", approval.id), text("report-", reported)}));

    const QList<OfficeConversationItem> items = OfficeConversationItem::pending(*store, office, {}, now);
    EXPECT_EQ(items[0].title(), u"Dana asks you"_s);
    EXPECT_EQ(items[0].message(), u"Which table?"_s);
    EXPECT_EQ(items[0].detail(), u"Two exist."_s);
    EXPECT_EQ(items[1].title(), u"Dana needs approval"_s);
    EXPECT_EQ(items[1].symbol(), u"hand.raised"_s);
    EXPECT_EQ(items[1].message(), u"Run the migration"_s);
    EXPECT_EQ(items[2].message(), u"Which date?"_s);
    EXPECT_EQ(items[2].detail(), QString());
    EXPECT_EQ(items[3].title(), u"Dana has an update"_s);
    EXPECT_EQ(items[3].symbol(), u"checkmark.bubble"_s);
    EXPECT_EQ(items[3].message(), u"Done: the plan."_s);
}

TEST_F(ConversationItems, WhatIsNotOffered)
{
    const auto report = [&](double age, FunctionRef<void(Job&)> edit = {}) {
        return task(JobStatus::done, 1, [&](Job& job) {
            job.text = u"Result"_s;
            job.completedAt = now.addingSeconds(-age);
            if (edit)
                edit(job);
        });
    };
    report(OfficeConversationItem::reportSeconds);                                  // too old
    report(-1);                                                                     // from the future
    report(5, [](Job& job) { job.routed = true; });                                 // the director reports it
    report(5, [](Job& job) { job.text.clear(); });                                  // nothing to say
    report(5, [](Job& job) { job.completedAt.reset(); });                           // no end time
    task(JobStatus::running, 1, [](Job& job) { job.question = u"Which?"_s; });      // its run still asks
    task(JobStatus::failed, 1, [](Job& job) { job.question = u"  "_s; });           // a blank question
    const QUuid waiting = task(JobStatus::blocked, 1, [](Job& job) { job.question = u"Which?"_s; });
    runtime::status(*store).inputRequests.set({{waiting, {}}});
    Desk archived;
    archived.officeID = office;
    archived.archived = true;
    store->editState([&](OfficeState& state) { state.desks.append(archived); });
    test::addJobTo(*store, archived.id, office, JobStatus::failed, [](Job& job) { job.question = u"Which?"_s; });
    const QUuid elsewhere = newID();
    test::addJobTo(*store, worker, elsewhere, JobStatus::failed, [](Job& job) { job.question = u"Which?"_s; });

    EXPECT_EQ(pending(), QStringList{text("question-", waiting)}) << "an empty request list waits for nothing";
}

TEST_F(ConversationItems, ALiaisonMemberRepeatingItsRootsQuestionIsOfferedOnce)
{
    const QUuid root = task(JobStatus::done, 1, [](Job& job) { job.question = u"Which office?"_s; });
    task(JobStatus::done, 2, [&](Job& job) {
        job.question = u"Which office?"_s;
        job.liaisonRootID = root;
    });
    EXPECT_EQ(pending(), QStringList{text("question-", root)});
}

} // namespace
} // namespace lnh
