// The document encoder: an entry is reused only while it is the same one, and then without being
// encoded again, wherever it moved in its list.

#include "model/DocumentEncoder.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "model/ShallowIdentity.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>

namespace lnh {

namespace {

using namespace Qt::StringLiterals;

Job sampleJob(const QString& title)
{
    Job job;
    job.title = title;
    job.text = u"Reading the sources, then the tests. "_s.repeated(4);
    job.status = JobStatus::done;
    job.runSteps = QList<RunStep>{RunStep{newID(), Date{100}, u"Ran the tests"_s, u"npm test"_s, false},
                                  RunStep{newID(), Date{200}, u"Read a file"_s, u"src/app.ts"_s, false}};
    job.tokenUsage = RunTokenUsage{1200, 300, 90, 4000, std::nullopt, Date{300}};
    job.livePlan = RunPlan{u"Two steps"_s, {RunPlanStep{0, u"Read"_s, u"completed"_s}}, Date{400}};
    return job;
}

QByteArray joined(std::span<const QByteArrayView> pieces)
{
    QByteArray bytes;
    for (const QByteArrayView piece : pieces)
        bytes.append(piece);
    return bytes;
}

// Where the bytes of the job end among the pieces; nothing when no piece holds them alone.
const char* endOfJob(std::span<const QByteArrayView> pieces, const Job& job)
{
    const QByteArray bytes = encodeJson(job);
    const QByteArray afterComma = QByteArray(",") + bytes;
    for (const QByteArrayView piece : pieces) {
        if (piece == bytes || piece == afterComma)
            return piece.data() + piece.size();
    }
    return nullptr;
}

// An office with the tasks A to D.
OfficeState fourTasks()
{
    OfficeState document = OfficeState::initial(u"Studio"_s);
    for (const QString& title : {u"A"_s, u"B"_s, u"C"_s, u"D"_s})
        document.jobs.append(sampleJob(title));
    return document;
}

} // namespace

TEST(ShallowIdentity, AnEntryIsTheKeptOneOnlyWhileNothingOfItsJsonChanged)
{
    struct Case {
        const char* what;
        std::function<void(Job&)> change;
        bool same;
    };
    const Case cases[] = {
        {"nothing changed", [](Job&) {}, true},
        {"copied again", [](Job& job) { job = Job(job); }, true},
        // With one owner this change would keep the text where it is; the kept copy is a second.
        {"a text changed in place", [](Job& job) { job.text[0] = u'r'; }, false},
        {"a plain member", [](Job& job) { job.status = JobStatus::failed; }, false},
        {"an optional given a value", [](Job& job) { job.question = u"Which one?"_s; }, false},
        {"an optional emptied", [](Job& job) { job.tokenUsage.reset(); }, false},
        {"a number in a nested optional record", [](Job& job) { job.tokenUsage->output += 1; }, false},
        {"an optional in a nested optional record", [](Job& job) { job.tokenUsage->contextWindow = 200000; }, false},
        {"a text in a nested optional record", [](Job& job) { job.livePlan->explanation->append(u'.'); }, false},
        {"a list element changed", [](Job& job) { (*job.runSteps)[1].failed = true; }, false},
        {"two list elements swapped", [](Job& job) { job.runSteps->swapItemsAt(0, 1); }, false},
    };
    for (const Case& c : cases) {
        Job now = sampleJob(u"Write the report"_s);
        const Job kept = now;
        c.change(now);
        EXPECT_EQ(json::sameShallow(now, kept), c.same) << c.what;
    }
}

TEST(DocumentEncoder, WritesTheDocumentsBytesAndEncodesOnlyTheEntriesThatChanged)
{
    OfficeState document = OfficeState::initial(u"Studio"_s);
    for (const QString& title : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s})
        document.jobs.append(sampleJob(title));
    DocumentEncoder encoder;

    struct Step {
        const char* what;
        std::function<void(OfficeState&)> edit;
        QStringList encodedAgain; // titles of the jobs whose bytes are new
    };
    const Step steps[] = {
        {"the first encoding", [](OfficeState&) {}, {}},
        {"nothing changed", [](OfficeState&) {}, {}},
        {"one job's text streamed", [](OfficeState& d) { d.jobs[2].text += u"More."_s; }, {u"C"_s}},
        {"the last job moved to the front", [](OfficeState& d) { d.jobs.move(4, 0); }, {}},
        {"the first job removed", [](OfficeState& d) { d.jobs.removeFirst(); }, {}},
        {"a job added in the middle", [](OfficeState& d) { d.jobs.insert(1, sampleJob(u"F"_s)); }, {u"F"_s}},
        {"two jobs swapped, one of them changed", [](OfficeState& d) {
             d.jobs.swapItemsAt(0, 3);
             d.jobs[0].status = JobStatus::failed;
         }, {u"C"_s}},
        {"the feed begun", [](OfficeState& d) { d.activity = QList<OfficeActivity>{OfficeActivity{}}; }, {}},
        {"the feed gone", [](OfficeState& d) { d.activity.reset(); }, {}},
        {"the document read again from its bytes", [](OfficeState& d) { d = *decodeDocument<OfficeState>(encodeDocument(d)); },
         {u"C"_s, u"F"_s, u"B"_s, u"A"_s, u"D"_s}},
    };
    QHash<QUuid, const char*> ends;
    for (const Step& step : steps) {
        step.edit(document);
        const auto pieces = encoder.encode(document);
        ASSERT_EQ(joined(pieces), encodeDocument(document)) << step.what;
        QStringList encodedAgain;
        QHash<QUuid, const char*> now;
        for (const Job& job : document.jobs) {
            now.insert(job.id, endOfJob(pieces, job));
            if (!ends.contains(job.id) || ends.value(job.id) != now.value(job.id))
                encodedAgain.append(job.title);
        }
        if (!ends.isEmpty())
            EXPECT_EQ(encodedAgain, step.encodedAgain) << step.what;
        ends = now;
    }
}

// What the document's owner tells spares comparing the other tasks only when it tells every
// change since the last encoding, each of one task alone.
TEST(DocumentEncoder, ComparesEveryTaskUnlessEachChangeSinceWasToldOfOneTask)
{
    struct Case {
        const char* what;
        std::function<void(DocumentEncoder&)> tell; // after the third task changed, at revision 3
    };
    const Case cases[] = {
        {"the change told", [](DocumentEncoder& e) {
             e.told(2, 0);
             e.told(3, 2);
         }},
        {"a revision between not told", [](DocumentEncoder& e) { e.told(3, 0); }},
        {"a change of anything told", [](DocumentEncoder& e) {
             e.told(2, 0);
             e.told(3);
         }},
    };
    for (const Case& c : cases) {
        OfficeState document = fourTasks();
        DocumentEncoder encoder;
        encoder.encode(document, 1);
        document.jobs[2].title = u"C, changed"_s;
        c.tell(encoder);
        EXPECT_EQ(joined(encoder.encode(document, 3)), encodeDocument(document)) << c.what;
    }
}

// Tasks added at the end are told at their new places, and a change that left the tasks alone
// as such; what is not told, or told wrongly short, is compared instead.
TEST(DocumentEncoder, TakesTasksAddedAtTheEndAndChangesBesideTheTasksAsTold)
{
    struct Case {
        const char* what;
        std::function<quint64(OfficeState&, DocumentEncoder&)> change; // gives the revision reached
    };
    const Case cases[] = {
        {"a task added, told at its place", [](OfficeState& d, DocumentEncoder& e) {
             d.jobs.append(sampleJob(u"E"_s));
             e.told(2, 4);
             return quint64(2);
         }},
        {"two tasks added in one change, one of them told", [](OfficeState& d, DocumentEncoder& e) {
             d.jobs.append(sampleJob(u"E"_s));
             d.jobs.append(sampleJob(u"F"_s));
             e.told(2, 4);
             return quint64(2);
         }},
        {"a task removed, told as a change of another", [](OfficeState& d, DocumentEncoder& e) {
             d.jobs.removeLast();
             e.told(2, 0);
             return quint64(2);
         }},
        {"a desk changed, told as leaving the tasks", [](OfficeState& d, DocumentEncoder& e) {
             d.desks.first().role = u"Editor"_s;
             e.toldTasksUnchanged(2);
             return quint64(2);
         }},
        {"a desk changed, then a task, each told", [](OfficeState& d, DocumentEncoder& e) {
             d.desks.first().role = u"Editor"_s;
             e.toldTasksUnchanged(2);
             d.jobs[1].title = u"B, changed"_s;
             e.told(3, 1);
             return quint64(3);
         }},
    };
    for (const Case& c : cases) {
        OfficeState document = fourTasks();
        DocumentEncoder encoder;
        encoder.encode(document, 1);
        const quint64 revision = c.change(document, encoder);
        EXPECT_EQ(joined(encoder.encode(document, revision)), encodeDocument(document)) << c.what;
        // And the next encoding, told nothing new, still writes the whole document.
        EXPECT_EQ(joined(encoder.encode(document, revision)), encodeDocument(document)) << c.what;
    }
}

} // namespace lnh
