// The office window with a long history: thousands of finished tasks on one office, as an owner has
// after a few months. Each figure stands beside a plain pass over the same document, measured in
// the same run, and "ratio" is the one divided by the other:
// - one store change (a streamed piece of text on the one running task) through the whole
//   window's refresh and repaint, on the floor and on the pages that list tasks, beside one loop
//   that reads every task of the document ("frame_share" is the change's time as a share of a
//   16 ms frame);
// - start-up, from reading the document to the window's first paint, beside reading and decoding
//   the same document alone.

#include "WidgetBenchmarkMain.h"
#include "SyntheticOffice.h"
#include "engines/EngineRun.h"
#include "runtime/LiveRuns.h"
#include "runtime/RunEvents.h"
#include "store/OfficeStore.h"
#include "ui/kit/OfficeSegmentedControl.h"
#include "ui/office/OfficeView.h"
#include "portfolio/views/PortfolioWorkspace.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "ui/pages/OfficeBoard.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace lnh;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The synthetic office with a full activity feed and, when `running`, one running task of the first
// agent.
OfficeState officeWithHistory(int finished, bool running)
{
    OfficeState state = bench::syntheticDocument(finished);
    const Office& office = state.offices.first();
    if (running) {
        Job job;
        job.deskID = state.desks[1].id;
        job.officeID = office.id;
        job.title = QStringLiteral("Write the release notes");
        job.prompt = QStringLiteral("Write the release notes for this week.");
        job.status = JobStatus::running;
        state.jobs.append(job);
    }
    QList<OfficeActivity> feed;
    for (int i = 0; i < 800; ++i) {
        const Job& job = state.jobs[qsizetype(i) * state.jobs.size() / 800];
        feed.append(OfficeActivity{newID(), office.id, OfficeActivity::Kind::result, QStringLiteral("Task completed"),
                                   job.title, job.id, Date::now(), true});
    }
    state.activity = feed;
    return state;
}

// The document in a file of its own for the whole run of one benchmark, as the app last wrote it:
// private to its user, and with whatever loading fills in.
class DocumentFile {
public:
    DocumentFile(int finished, bool running) : path_(folder_.path() + QStringLiteral("/office.json"))
    {
        {
            QFile out(path_);
            if (out.open(QIODevice::WriteOnly)) {
                out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                out.write(encodeDocument(officeWithHistory(finished, running)));
            }
        }
        if (!running)
            OfficeStore written(path_);
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir folder_;
    QString path_;
};

// Lets queued refreshes and paints run.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// What a plain pass over every task costs: one read of each task's status and title.
double plainPassMilliseconds(const OfficeState& state)
{
    constexpr int rounds = 20;
    qsizetype seen = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const Job& job : state.jobs)
            seen += qsizetype(job.status) + job.title.size();
    benchmark::DoNotOptimize(seen);
    return millisecondsSince(start) / rounds;
}

void setRatio(benchmark::State& bench, double measured, double baseline)
{
    bench.counters["baseline_ms"] = baseline;
    bench.counters["ratio"] = measured / baseline;
}

// One change and the window's answer to it; apart, so that a profiler can single it out.
[[gnu::noinline]] void streamPiece(OfficeStore& store, const EngineEvent& piece, const QUuid& jobID, const Desk& desk)
{
    runtime::consume(store, piece, jobID, desk);
    settle();
}

// The board shows up twice: as its status columns and as its one sorted list.
const OfficePage::Kind pages[] = {OfficePage::Kind::floor,    OfficePage::Kind::board,    OfficePage::Kind::board,
                                  OfficePage::Kind::inbox,    OfficePage::Kind::overview, OfficePage::Kind::agent,
                                  OfficePage::Kind::results,  OfficePage::Kind::memory};
const char* const pageNames[] = {"floor", "board", "board-list", "inbox", "overview", "agent", "results", "knowledge"};
constexpr int boardListPage = 2;

// Arguments: the number of finished tasks and the page shown (an index into `pages`).
void StoreChange(benchmark::State& bench)
{
    const DocumentFile document(int(bench.range(0)), true);
    OfficeStore store(document.path());
    // Saves are no part of the window's refresh.
    const auto hold = store.holdSaves();
    const Job& last = store.state().jobs.last();
    const QUuid jobID = last.id;
    const Desk desk = *store.desk(last.deskID);
    ActiveRun record;
    record.run = EngineRun::create([](const EngineEvent&) {});
    runtime::liveRuns(store).active.insert(jobID, record);

    OfficeView view(store);
    const OfficePage::Kind page = pages[bench.range(1)];
    view.state().page = page == OfficePage::Kind::agent ? OfficePage::agent(desk.id) : OfficePage{page};
    view.resize(1440, 900);
    view.show();
    view.refresh();
    settle();
    if (bench.range(1) == boardListPage) {
        if (auto* board = view.findChild<OfficeBoard*>())
            Q_EMIT board->layoutChoice()->chosen(true);
        settle();
    }
    bench.SetLabel(pageNames[bench.range(1)]);

    const EngineEvent piece{EngineEvent::Text{QStringLiteral("A streamed piece of an answer, ")}};
    double total = 0;
    for (auto _ : bench) {
        const auto start = Clock::now();
        streamPiece(store, piece, jobID, desk);
        total += millisecondsSince(start);
    }
    const double perChange = total / double(bench.iterations());
    setRatio(bench, perChange, plainPassMilliseconds(store.state()));
    bench.counters["frame_share"] = perChange / 16.0;
}
BENCHMARK(StoreChange)
    ->ArgsProduct({{500, 5000, 20000}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Unit(benchmark::kMillisecond);

// Opening the page of an agent that has all of the given number of finished tasks, from the floor
// to the page's first paint.
void OpenAgentPage(benchmark::State& bench)
{
    const DocumentFile document(int(bench.range(0)), false);
    OfficeStore store(document.path());
    const auto hold = store.holdSaves();
    const Desk desk = *store.desk(store.state().jobs.last().deskID);
    store.editState([&](OfficeState& state) {
        for (Job& job : state.jobs)
            job.deskID = desk.id;
    });
    OfficeView view(store);
    view.resize(1440, 900);
    view.show();
    view.refresh();
    settle();
    double total = 0;
    for (auto _ : bench) {
        const auto start = Clock::now();
        view.state().page = OfficePage::agent(desk.id);
        view.refresh();
        settle();
        total += millisecondsSince(start);
        bench.PauseTiming();
        view.state().page = OfficePage{OfficePage::Kind::floor};
        view.refresh();
        settle();
        bench.ResumeTiming();
    }
    setRatio(bench, total / double(bench.iterations()), plainPassMilliseconds(store.state()));
}
BENCHMARK(OpenAgentPage)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Notes the first paint of one widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* watched) { watched->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// Each iteration goes from the inbox to `page` and times it until the widget that `shown` finds on
// the new page first paints; `shown` gives none, having said why, when the page is not as expected.
template <class Shown>
void timeOpening(benchmark::State& bench, OfficeView& view, OfficePage::Kind page, Shown shown)
{
    for (auto _ : bench) {
        view.state().page = OfficePage{OfficePage::Kind::inbox};
        view.refresh();
        settle();
        const auto start = Clock::now();
        view.state().page = OfficePage{page};
        view.refresh();
        QWidget* painting = shown();
        if (!painting)
            break;
        const FirstPaint done(painting);
        for (int round = 0; round < 1000 && !done.painted; ++round)
            QCoreApplication::processEvents();
        bench.SetIterationTime(millisecondsSince(start) / 1000);
        settle();
    }
}

// Opening the board from the inbox, with a history of the given number of finished tasks: from
// the owner's choice to the first paint of the column that holds them.
void BoardOpen(benchmark::State& bench)
{
    const DocumentFile document(int(bench.range(0)), false);
    OfficeStore store(document.path());
    const auto hold = store.holdSaves();
    OfficeView view(store);
    view.resize(1440, 900);
    view.show();
    settle();
    timeOpening(bench, view, OfficePage::Kind::board, [&]() -> QWidget* {
        auto* board = view.findChild<OfficeBoard*>();
        if (!board) {
            bench.SkipWithError("The board was not shown.");
            return nullptr;
        }
        return board->columnView(panels::board::Column::done)->viewport();
    });
}
BENCHMARK(BoardOpen)->Arg(500)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening the Results page from the inbox, with the given number of results on one project of the
// office: from the owner's choice to the first paint of the list.
void ResultsOpen(benchmark::State& bench)
{
    const DocumentFile document(500, false);
    OfficeStore store(document.path());
    const auto hold = store.holdSaves();
    store.editState([&](OfficeState& state) {
        OfficeProject project;
        project.officeID = state.offices.first().id;
        project.name = QStringLiteral("Spring catalogue");
        project.status = ProjectStatus::active;
        project.revision = 1;
        state.projects = QList<OfficeProject>{project};
        QList<ProjectResult> results;
        for (int index = 0; index < bench.range(0); ++index) {
            ProjectResult result;
            result.projectID = project.id;
            result.title = QStringLiteral("Weekly report %1 on the catalogue's pages").arg(index);
            result.status = index % 3 ? ResultStatus::inReview : ResultStatus::approved;
            result.revision = 1;
            result.updatedAt = Date{double(index)};
            ResultVersion version;
            version.number = 1;
            version.summary = QStringLiteral("What changed this week.");
            version.body = QStringLiteral("The pages were checked and the prices brought up to date.");
            result.versions = {version};
            results.append(result);
        }
        state.results = results;
    });
    OfficeView view(store);
    view.resize(1440, 900);
    view.show();
    settle();
    timeOpening(bench, view, OfficePage::Kind::results, [&]() -> QWidget* {
        auto* workspace = view.findChild<PortfolioWorkspace*>();
        if (!workspace || workspace->resultRows().size() != bench.range(0)) {
            bench.SkipWithError("The Results page did not list every result.");
            return nullptr;
        }
        return workspace->list()->viewport();
    });
}
BENCHMARK(ResultsOpen)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

// What reading and decoding the document alone costs.
double decodeMilliseconds(const QString& path)
{
    constexpr int rounds = 2;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return 0;
        auto decoded = decodeDocument<OfficeState>(in.readAll());
        benchmark::DoNotOptimize(decoded);
    }
    return millisecondsSince(start) / rounds;
}

// The store loads the document (and writes it once, as at every start, unless the file holds that
// already), the window is made and shown, and its first paint runs.
void Startup(benchmark::State& bench)
{
    // As after a quit: no task was left running, so nothing is settled at the start.
    const DocumentFile document(int(bench.range(0)), false);
    double total = 0;
    for (auto _ : bench) {
        const auto start = Clock::now();
        OfficeStore store(document.path());
        OfficeView view(store);
        view.resize(1440, 900);
        view.show();
        settle();
        total += millisecondsSince(start);
    }
    setRatio(bench, total / double(bench.iterations()), decodeMilliseconds(document.path()));
}
BENCHMARK(Startup)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(5);

} // namespace

int main(int argc, char** argv)
{
    return lnh::bench::runDrawingBenchmarks<QApplication>(argc, argv);
}
