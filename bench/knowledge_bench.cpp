// The knowledge base over 5,000 records of one office: the keyword ranking of all of them and an
// agent's retrieved-knowledge block of a run, beside one pass of the keyword tokens over the same
// texts. Ranking tokenises every record's title and its body with the source once; the block adds
// the scope rule (the agent resolved once per call), the selection and eight formatted entries.
// What either adds to the tokens pass should stay small, so the three are measured in the same
// run to compare.

#include "CoreApplication.h"
#include "SyntheticWords.h"
#include "knowledge/KnowledgeBase.h"
#include "knowledge/KnowledgeSearch.h"
#include "model/Job.h"
#include "store/OfficeStore.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

using bench::words;

using bench::application;

constexpr int recordCount = 5000;
const QString query = u"Deploy the vault KEY résumé"_s;

// One office with its director, Dana and Eli; Dana runs a task of a project. A tenth of the
// records belong to that project, a tenth to each agent's private memory, a few are archived.
struct Library {
    Library()
    {
        application();
        store = std::make_unique<OfficeStore>(folder.path() + u"/office.json"_s);
        OfficeState state = store->state();
        office = state.offices.first().id;
        director = state.desks.first().id;
        Desk dana;
        dana.officeID = office;
        dana.name = u"Dana"_s;
        dana.provider = u"claude"_s;
        Desk eli = dana;
        eli.id = newID();
        eli.name = u"Eli"_s;
        state.desks.append({dana, eli});
        agent = dana.id;
        OfficeProject atlas;
        atlas.officeID = office;
        atlas.name = u"Atlas"_s;
        atlas.revision = 1;
        project = atlas.id;
        state.projects = QList<OfficeProject>{atlas};
        Job job;
        job.deskID = dana.id;
        job.officeID = office;
        job.status = JobStatus::running;
        job.projectID = project;
        job.prompt = query;
        state.jobs.append(job);
        this->job = job.id;
        quint32 seed = 11;
        QList<KnowledgeRecord> records;
        for (int i = 0; i < recordCount; ++i) {
            KnowledgeRecord record;
            record.officeID = office;
            record.kind = KnowledgeKind(i % 5);
            record.title = words(seed, 6);
            record.body = words(seed, 120);
            record.source = i % 3 == 0 ? QString() : words(seed, 5);
            record.createdAt = Date{double(i)};
            record.updatedAt = record.createdAt;
            record.revision = 1;
            if (i % 10 == 1)
                record.projectID = project;
            if (i % 10 == 2)
                record.agentID = dana.id;
            if (i % 10 == 3)
                record.agentID = eli.id;
            record.archived = i % 50 == 4;
            records.append(record);
        }
        state.knowledge = records;
        store->setState(state);
        knowledge::install(*store);
        base = store->controller<KnowledgeBase>();
    }

    QTemporaryDir folder;
    std::unique_ptr<OfficeStore> store;
    KnowledgeBase* base = nullptr;
    QUuid office;
    QUuid director;
    QUuid agent;
    QUuid project;
    QUuid job;
};

Library& library()
{
    static Library built;
    return built;
}

void KnowledgeRanked(benchmark::State& bench)
{
    Library& l = library();
    const QList<KnowledgeRecord> records = knowledge::records(l.store->state());
    for (auto _ : bench) {
        QList<KnowledgeRecord> best = l.base->ranked(records, query, 200);
        benchmark::DoNotOptimize(best);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * recordCount);
}
BENCHMARK(KnowledgeRanked)->Unit(benchmark::kMillisecond);

void KnowledgeContextOfAnAgent(benchmark::State& bench)
{
    Library& l = library();
    for (auto _ : bench) {
        QString block = l.base->knowledgeContext(l.office, l.agent, l.project, query, l.job);
        benchmark::DoNotOptimize(block);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * recordCount);
}
BENCHMARK(KnowledgeContextOfAnAgent)->Unit(benchmark::kMillisecond);

// The same texts the ranking reads, tokenised once each: every record's title, and its body and
// source as one text.
void KnowledgeTokensPass(benchmark::State& bench)
{
    Library& l = library();
    QStringList titles;
    QStringList bodies;
    for (const KnowledgeRecord& record : knowledge::records(l.store->state())) {
        titles.append(record.title);
        bodies.append(record.body + u' ' + record.source);
    }
    for (auto _ : bench) {
        qsizetype count = 0;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            count += KnowledgeSearch::tokens(titles[i]).size();
            count += KnowledgeSearch::tokens(bodies[i]).size();
        }
        benchmark::DoNotOptimize(count);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * recordCount);
}
BENCHMARK(KnowledgeTokensPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
