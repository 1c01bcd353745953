#include "runtime/FinishDecision.h"

#include "base/FunctionRef.h"
#include "support/Documents.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace lnh {

using namespace Qt::StringLiterals;

namespace {

// An office document with no store around it: a director, a worker, an office liaison and a
// reader, and an owner who wants desktop notifications and spoken reports.
struct Floor {
    OfficeState state;
    QUuid officeID = newID();
    QUuid director;
    QUuid worker;
    QUuid liaison;
    QUuid reader;
    Date now = Date::fromUnixSeconds(1'800'000'000);

    Floor()
    {
        director = add(u"Morgan"_s, [](Desk& d) { d.kind = DeskKind::coordinator; });
        worker = add(u"Dana"_s, [](Desk& d) { d.access = Access::edit; });
        liaison = add(u"Lou"_s, [](Desk& d) { d.officeTargets = QList<QUuid>{newID()}; });
        reader = add(u"Rae"_s, [](Desk& d) { d.access = Access::review; });
        OfficePreferences preferences;
        preferences.desktopNotifications = true;
        preferences.speakReports = true;
        state.preferences = preferences;
    }

    QUuid add(const QString& name, const std::function<void(Desk&)>& edit)
    {
        return test::addDeskTo(state, officeID, name, edit);
    }

    // A running job of `deskID`, answered with "Answer".
    QUuid addJob(const QUuid& deskID, FunctionRef<void(Job&)> edit = {})
    {
        return test::addJobTo(state, deskID, officeID, [&](Job& job) {
            job.text = u"Answer"_s;
            job.status = JobStatus::running;
            if (edit)
                edit(job);
        }).id;
    }

    // A child job that the routing of `parentID` dispatched.
    void addRoutedChild(const QUuid& parentID)
    {
        addJob(worker, [&](Job& child) {
            child.parentID = parentID;
            child.routed = true;
            child.status = JobStatus::queued;
        });
    }
};

} // namespace

// How the job is written and what the owner is told, for the shapes of work that end: whether the
// end counts as completed work decides the notice, the spoken report and the project report.
TEST(FinishDecision, WhatCountsAsCompletedWork)
{
    using Notice = FinishDecision::Notice;
    const Notice completed{u"Task completed"_s, u"Task"_s};
    const Notice attention{u"Your team needs attention"_s, u"Task"_s};
    struct Case {
        const char* name;
        QUuid (*build)(Floor&) = nullptr; // returns the finished job
        JobStatus status;
        RunEnding ending;
        JobStatus written;
        bool complete;
        std::optional<Notice> notice;
        bool spoken;
        std::optional<OfficeActivity::Kind> feed;
        bool keepsSession;
        bool reviewed;
    };
    const RunEnding session{std::nullopt, false, u"thread-1"_s};
    const RunEnding guardrail{u"This run reached its token limit."_s, false, u"thread-1"_s};
    const Case cases[] = {
        {"a worker's answer", [](Floor& f) { return f.addJob(f.worker); }, JobStatus::done, session, JobStatus::done,
         true, completed, false, std::nullopt, true, false},
        {"the director's answer is read aloud", [](Floor& f) { return f.addJob(f.director); }, JobStatus::done,
         RunEnding{}, JobStatus::done, true, completed, true, std::nullopt, false, false},
        // The director's answer waits for the work it handed out.
        {"the director's answer with delegated work",
         [](Floor& f) {
             const QUuid id = f.addJob(f.director);
             f.addRoutedChild(id);
             return id;
         },
         JobStatus::done, session, JobStatus::done, false, std::nullopt, false, std::nullopt, true, false},
        {"a step of a liaison chain",
         [](Floor& f) { return f.addJob(f.worker, [](Job& j) { j.liaisonRootID = newID(); }); }, JobStatus::done,
         session, JobStatus::done, false, std::nullopt, false, std::nullopt, true, false},
        // Its own answer is not the end: the job keeps running, and nothing is reported or reviewed yet.
        {"a liaison root with delegated offices",
         [](Floor& f) {
             const QUuid id = f.addJob(f.liaison, [&](Job& j) {
                 j.liaisonRootID = j.id;
                 j.routed = true;
                 j.reviewDeskID = f.reader;
             });
             f.addRoutedChild(id);
             return id;
         },
         JobStatus::done, session, JobStatus::running, false, std::nullopt, false, std::nullopt, true, false},
        // Sent to another office itself, it cannot wait for offices of its own.
        {"a liaison root sent to another office",
         [](Floor& f) {
             const QUuid id = f.addJob(f.liaison, [&](Job& j) {
                 j.liaisonRootID = j.id;
                 j.targetOfficeID = newID();
                 j.reviewDeskID = f.reader;
             });
             f.addRoutedChild(id);
             return id;
         },
         JobStatus::done, session, JobStatus::done, false, std::nullopt, false, std::nullopt, true, true},
        {"a failure keeps no conversation and is not reviewed",
         [](Floor& f) { return f.addJob(f.worker, [&](Job& j) { j.reviewDeskID = f.reader; }); }, JobStatus::failed,
         session, JobStatus::failed, false, attention, false, OfficeActivity::Kind::attention, false, false},
        {"a run stopped at its limits", [](Floor& f) { return f.addJob(f.worker); }, JobStatus::done, guardrail,
         JobStatus::blocked, false, attention, false, OfficeActivity::Kind::attention, false, false},
        {"a delegated answer", [](Floor& f) { return f.addJob(f.worker, [](Job& j) { j.routed = true; }); },
         JobStatus::done, RunEnding{}, JobStatus::done, false, std::nullopt, false, OfficeActivity::Kind::result, false,
         false},
    };
    for (const Case& c : cases) {
        Floor floor;
        const QUuid id = c.build(floor);

        const std::optional<FinishDecision> decided =
            runtime::decideFinish(floor.state, id, c.status, u"Outcome"_s, c.ending, floor.now);
        ASSERT_TRUE(decided) << c.name;
        EXPECT_EQ(decided->job.status, c.written) << c.name;
        const bool ended = c.written != JobStatus::running;
        EXPECT_EQ(decided->job.completedAt, ended ? std::optional(floor.now) : std::nullopt) << c.name;
        EXPECT_EQ(decided->endedAt, floor.now) << c.name;
        EXPECT_EQ(decided->complete, c.complete) << c.name;
        EXPECT_EQ(decided->notice, c.notice) << c.name;
        EXPECT_EQ(decided->spoken, c.spoken ? std::optional(u"Answer"_s) : std::nullopt) << c.name;
        EXPECT_EQ(decided->feed ? std::optional(decided->feed->kind) : std::nullopt, c.feed) << c.name;
        EXPECT_EQ(decided->keptSession.has_value(), c.keepsSession) << c.name;
        EXPECT_EQ(decided->review.has_value(), c.reviewed) << c.name;
        if (decided->review) { // the review starts when the job ends
            EXPECT_EQ(decided->review->created, floor.now) << c.name;
        }
        // The document itself is left as it was.
        EXPECT_EQ(floor.state.job(id)->status, JobStatus::running) << c.name;
    }
}

} // namespace lnh
