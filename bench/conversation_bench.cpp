// An agent's search of its conversation archive over 5,000 earlier jobs, beside one pass of the
// keyword tokens over the same texts. The search tokenises every job's title and body once; what
// it adds to that pass (the access rule, scoring, sorting, the page) should stay small, so the two
// are measured in the same run to compare.

#include "CoreApplication.h"
#include "SyntheticWords.h"
#include "knowledge/KnowledgeSearch.h"
#include "model/Job.h"
#include "model/OfficeState.h"
#include "store/OfficeStore.h"
#include "tools-office/ConversationTools.h"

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

constexpr int archivedJobs = 5000;

struct Archive {
    Archive()
    {
        application();
        store = std::make_unique<OfficeStore>(folder.path() + u"/office.json"_s);
        OfficeState state = store->state();
        const QUuid office = state.offices.first().id;
        Desk desk;
        desk.officeID = office;
        desk.name = u"Dana"_s;
        desk.provider = u"claude"_s;
        state.desks.append(desk);
        agent = desk;
        quint32 seed = 7;
        for (int i = 0; i < archivedJobs; ++i) {
            Job job;
            job.deskID = desk.id;
            job.officeID = office;
            job.status = JobStatus::done;
            job.created = Date{double(i)};
            job.title = words(seed, 6);
            job.prompt = words(seed, 60);
            job.text = words(seed, 180);
            job.activity = words(seed, 20);
            if (i % 5 == 0)
                job.steeringNotes = QList<QString>{words(seed, 10)};
            if (i % 7 == 0)
                job.question = words(seed, 12);
            state.jobs.append(job);
        }
        Job current;
        current.deskID = desk.id;
        current.officeID = office;
        current.status = JobStatus::running;
        current.title = u"Current"_s;
        state.jobs.append(current);
        running = current.id;
        store->setState(state);
    }

    QTemporaryDir folder;
    std::unique_ptr<OfficeStore> store;
    Desk agent;
    QUuid running;
};

Archive& archive()
{
    static Archive built;
    return built;
}

void ConversationSearch(benchmark::State& bench)
{
    Archive& a = archive();
    const QJsonObject arguments{
        {u"operation"_s, u"search"_s},
        {u"input"_s, QJsonObject{{u"query"_s, u"Deploy the vault KEY résumé"_s}, {u"limit"_s, 20}}}};
    for (auto _ : bench) {
        QJsonObject result = ConversationTools::handle(arguments, *a.store, a.agent, a.running);
        benchmark::DoNotOptimize(result);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * archivedJobs);
}
BENCHMARK(ConversationSearch)->Unit(benchmark::kMillisecond);

// The same texts the search reads, tokenised once each: every job's title and its prompt, answer,
// activity, steering notes and question as one text.
void KnowledgeTokensPass(benchmark::State& bench)
{
    Archive& a = archive();
    QStringList titles;
    QStringList bodies;
    for (const Job& job : a.store->state().jobs) {
        if (job.id == a.running)
            continue;
        titles.append(job.title);
        bodies.append(job.prompt + u' ' + job.text + u' ' + job.activity + u' '
                      + job.steeringNotes.value_or(QList<QString>{}).join(u' ') + u"  "_s
                      + job.question.value_or(QString()));
    }
    for (auto _ : bench) {
        qsizetype count = 0;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            count += KnowledgeSearch::tokens(titles[i]).size();
            count += KnowledgeSearch::tokens(bodies[i]).size();
        }
        benchmark::DoNotOptimize(count);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * archivedJobs);
}
BENCHMARK(KnowledgeTokensPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lnh
