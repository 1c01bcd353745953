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
#include "store/StateFile.h"
#include "viewblocks/kit/OfficeSegmentedControl.h"
#include "window/office/OfficeView.h"
#include "portfolio/views/PortfolioWorkspace.h"
#include "portfolio/views/PortfolioWorkspaceRows.h"
#include "window/pages/DeskView.h"
#include "window/pages/OfficeBoard.h"
#include "window/pages/OfficeInbox.h"
#include "viewblocks/panels/OfficeActivityList.h"
#include "window/workroom/JobConversationList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <malloc.h>
#include <unistd.h>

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
    // As every start after the first finds it: the list of accounts is there, if empty, so that
    // loading has nothing to fill in and write.
    state.accounts = QList<AccountProfile>{};
    return state;
}

// The document in a file of its own for the whole run of one benchmark, as the app last wrote it:
// private to its user, and with whatever loading fills in.
class DocumentFile {
public:
    DocumentFile(int finished, bool running) : DocumentFile(officeWithHistory(finished, running), running) {}
    DocumentFile(const OfficeState& state, bool running) : path_(folder_.path() + QStringLiteral("/office.json"))
    {
        {
            QFile out(path_);
            if (out.open(QIODevice::WriteOnly)) {
                out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                out.write(encodeDocument(state));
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

// A store on a document whose last task runs, as while an agent streams: the run is live and
// saves are held, as they are no part of the window's refresh.
struct RunningOffice {
    explicit RunningOffice(const QString& path)
        : store(path), hold(store.holdSaves()), jobID(store.state().jobs.last().id),
          desk(*store.desk(store.state().jobs.last().deskID))
    {
        runtime::liveRuns(store).active.insert(jobID, ActiveRun{EngineRun::create([](const EngineEvent&) {})});
    }
    // One streamed piece of the running task's answer and the window's answer to it.
    void stream() { streamPiece(store, piece, jobID, desk); }
    // The mean time of a piece over the benchmark's rounds.
    double streamEachRound(benchmark::State& bench)
    {
        double total = 0;
        for (auto _ : bench) {
            const auto start = Clock::now();
            stream();
            total += millisecondsSince(start);
        }
        return total / double(bench.iterations());
    }

    OfficeStore store;
    std::unique_ptr<OfficeStore::SaveHold> hold;
    QUuid jobID;
    Desk desk;
    EngineEvent piece{EngineEvent::Text{QStringLiteral("A streamed piece of an answer, ")}};
};

// The window at a page, shown, refreshed and painted.
void showAt(OfficeView& view, const OfficePage& page)
{
    view.state().page = page;
    view.resize(1440, 900);
    view.show();
    view.refresh();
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
    RunningOffice office(document.path());
    OfficeView view(office.store);
    const OfficePage::Kind page = pages[bench.range(1)];
    showAt(view, page == OfficePage::Kind::agent ? OfficePage::agent(office.desk.id) : OfficePage{page});
    if (bench.range(1) == boardListPage) {
        if (auto* board = view.findChild<OfficeBoard*>())
            Q_EMIT board->layoutChoice()->chosen(true);
        settle();
    }
    bench.SetLabel(pageNames[bench.range(1)]);

    const double perChange = office.streamEachRound(bench);
    setRatio(bench, perChange, plainPassMilliseconds(office.store.state()));
    bench.counters["frame_share"] = perChange / 16.0;
}
BENCHMARK(StoreChange)
    ->ArgsProduct({{500, 5000, 20000}, {0, 1, 2, 3, 4, 5, 6, 7}})
    ->Unit(benchmark::kMillisecond);

// One streamed piece on the agent page when the answer is already one paragraph of the given number
// of characters: what a piece costs should not grow with the answer.
void StreamIntoLongAnswer(benchmark::State& bench)
{
    const DocumentFile document(500, true);
    RunningOffice office(document.path());
    office.store.editState([&](OfficeState& state) {
        state.jobs.last().text = QStringLiteral("An answer that goes on and on, ").repeated(int(bench.range(0)) / 31);
    });
    OfficeView view(office.store);
    showAt(view, OfficePage::agent(office.desk.id));
    for (auto _ : bench)
        office.stream();
}
BENCHMARK(StreamIntoLongAnswer)->Arg(0)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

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

// Shows `page` and waits for the first paint of the widget that `shown` finds on it; false when
// `shown` finds none. Apart, so that a profiler can single the opening out.
[[gnu::noinline]] bool openUntilPainted(OfficeView& view, const OfficePage& page, const std::function<QWidget*()>& shown)
{
    view.state().page = page;
    view.refresh();
    QWidget* painting = shown();
    if (!painting)
        return false;
    const FirstPaint done(painting);
    for (int round = 0; round < 1000 && !done.painted; ++round)
        QCoreApplication::processEvents();
    return true;
}

// Each iteration goes from the `from` page to `page` and times it until the widget that `shown`
// finds on the new page first paints; `shown` gives none, having said why, when the page is not as
// expected.
void timeOpening(benchmark::State& bench, OfficeView& view, const OfficePage& from, const OfficePage& page,
                 const std::function<QWidget*()>& shown)
{
    for (auto _ : bench) {
        view.state().page = from;
        view.refresh();
        settle();
        const auto start = Clock::now();
        if (!openUntilPainted(view, page, shown))
            break;
        bench.SetIterationTime(millisecondsSince(start) / 1000);
        settle();
    }
}

// Opening the page of an agent that has all of the given number of finished tasks, from the floor
// to the first paint of its conversation.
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
    settle();
    timeOpening(bench, view, OfficePage{OfficePage::Kind::floor}, OfficePage::agent(desk.id), [&]() -> QWidget* {
        auto* page = view.findChild<DeskView*>();
        if (!page || page->shownRows().size() != bench.range(0)) {
            bench.SkipWithError("The agent's page did not list every task.");
            return nullptr;
        }
        return page->conversation()->viewport();
    });
}
BENCHMARK(OpenAgentPage)->Arg(500)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    timeOpening(bench, view, OfficePage{OfficePage::Kind::inbox}, OfficePage{OfficePage::Kind::board}, [&]() -> QWidget* {
        auto* board = view.findChild<OfficeBoard*>();
        if (!board) {
            bench.SkipWithError("The board was not shown.");
            return nullptr;
        }
        return board->columnView(panels::board::Column::done)->viewport();
    });
}
BENCHMARK(BoardOpen)->Arg(500)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// An active project of the office that the synthetic document starts with.
OfficeProject catalogueProject(const OfficeState& state)
{
    OfficeProject project;
    project.officeID = state.offices.first().id;
    project.name = QStringLiteral("Spring catalogue");
    project.status = ProjectStatus::active;
    project.revision = 1;
    return project;
}

// Opening the Results page from the inbox, with the given number of results on one project of the
// office: from the owner's choice to the first paint of the list.
void ResultsOpen(benchmark::State& bench)
{
    const DocumentFile document(500, false);
    OfficeStore store(document.path());
    const auto hold = store.holdSaves();
    store.editState([&](OfficeState& state) {
        const OfficeProject project = catalogueProject(state);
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
    timeOpening(bench, view, OfficePage{OfficePage::Kind::inbox}, OfficePage{OfficePage::Kind::results}, [&]() -> QWidget* {
        auto* workspace = view.findChild<PortfolioWorkspace*>();
        if (!workspace || workspace->resultRows().size() != bench.range(0)) {
            bench.SkipWithError("The Results page did not list every result.");
            return nullptr;
        }
        return workspace->list()->viewport();
    });
}
BENCHMARK(ResultsOpen)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One streamed piece of text on the running task, which belongs to no project, while the Projects
// page shows the detail of a project that one finished task in fifty was done for.
void ProjectDetailChange(benchmark::State& bench)
{
    OfficeState state = officeWithHistory(int(bench.range(0)), true);
    const OfficeProject project = catalogueProject(state);
    state.projects = QList<OfficeProject>{project};
    for (qsizetype at = 0; at + 1 < state.jobs.size(); at += 50)
        state.jobs[at].projectID = project.id;
    const DocumentFile document(state, true);
    RunningOffice office(document.path());
    OfficeView view(office.store);
    showAt(view, OfficePage{OfficePage::Kind::projects});
    auto* workspace = view.findChild<PortfolioWorkspace*>();
    if (!workspace) {
        bench.SkipWithError("The Projects page was not shown.");
        return;
    }
    workspace->model().selectProject(project.id);
    workspace->refresh();
    settle();
    if (!workspace->projectDetail()) {
        bench.SkipWithError("The project's detail was not shown.");
        return;
    }

    setRatio(bench, office.streamEachRound(bench), plainPassMilliseconds(office.store.state()));
}
BENCHMARK(ProjectDetailChange)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// What reading and decoding the document alone costs, the way the store does it at its start. The
// decoded office is let go of after the clock stops: the store's lives on after its start.
double decodeMilliseconds(const QString& path)
{
    StateFile file(path);
    const auto start = Clock::now();
    auto read = file.read();
    if (!read || !*read)
        return 0;
    DocumentNotes notes;
    auto decoded = decodeDocument<OfficeState>(**read, &notes);
    const double spent = millisecondsSince(start);
    benchmark::DoNotOptimize(decoded);
    return spent;
}

OfficeState handCheckOffice(int finished);

// The app's start: the store loads the office's own document (the default file, in a data folder
// of its own, so that what the app does only with that file runs too) and makes the writes it
// needs, the window is made and shown, and its first paint runs. Every round starts from the same
// file, the by-hand check's document, so that a write made at the start is in every round, not
// only in the first; reading and decoding that file alone is timed in the same round, on the same
// file and caches. "first_ms" is the first round's start, "ratio" the start over the decoding.
void Startup(benchmark::State& bench)
{
    const QTemporaryDir data;
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString path = OfficeStore::defaultFile();
    const QString folder = QFileInfo(path).absolutePath();
    // As after a quit: no task was left running, so nothing is settled at the start. The file is
    // the one the app's earlier run left on its own path, so that its one-time upgrades of a new
    // file (the Codex profile's, which copies the file aside and writes it again) are done, as at
    // every later start.
    const DocumentFile document(handCheckOffice(int(bench.range(0))), false);
    QDir().mkpath(folder);
    QFile::copy(document.path(), path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    { const OfficeStore earlier(path); }
    const QString asLeft = data.path() + QStringLiteral("/as-left.json");
    QFile::copy(path, asLeft);
    double total = 0;
    double decoding = 0;
    double loading = 0;
    double making = 0;
    std::optional<double> first;
    for (auto _ : bench) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::copy(asLeft, path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        decoding += decodeMilliseconds(path);
        const auto start = Clock::now();
        OfficeStore store(path);
        loading += millisecondsSince(start);
        OfficeView view(store);
        making += millisecondsSince(start);
        view.resize(1440, 900);
        view.show();
        settle();
        const double spent = millisecondsSince(start);
        bench.SetIterationTime(spent / 1000.0);
        total += spent;
        if (!first)
            first = spent;
    }
    if (savedHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedHome);
    const double rounds = double(bench.iterations());
    bench.counters["first_ms"] = first.value_or(0);
    bench.counters["store_ms"] = loading / rounds;
    bench.counters["window_ms"] = (making - loading) / rounds;
    setRatio(bench, total / rounds, decoding / rounds);
}
BENCHMARK(Startup)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

// ---- The window's memory ----------------------------------------------------------------------

// The process's resident memory now, from the kernel's count of its pages.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the heap hands out now, small blocks and mapped ones.
double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Scrolls a list a page at a time to its end (or its start), as the owner does with the wheel,
// letting each step paint; a list that makes more rows as it nears an end grows on the way.
void scrollThrough(QAbstractScrollArea* area, bool towardsEnd)
{
    if (!area)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    for (int step = 0; step < 20000; ++step) {
        const int before = bar->value();
        bar->setValue(towardsEnd ? before + bar->pageStep() : before - bar->pageStep());
        settle();
        // Rows that scroll far away are deleted later: with no event loop running, only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (bar->value() == before && bar->value() == (towardsEnd ? bar->maximum() : bar->minimum()))
            return;
    }
}

// The office of the by-hand look at a long history: that of the other benchmarks, with a quarter
// of its tasks on the first agent, so that one conversation is long.
OfficeState handCheckOffice(int finished)
{
    OfficeState state = officeWithHistory(finished, false);
    const QUuid busiest = state.desks[1].id;
    for (qsizetype index = 0; index < state.jobs.size() / 4; ++index)
        state.jobs[index].deskID = busiest;
    return state;
}

// Writes the office of the by-hand look to the file that LNH_BENCH_KEEP_DOCUMENT names, as the app
// last wrote it; the app reads it as its own document (the company set up long ago). WindowMemory
// runs it in a process of its own, so that making the document leaves nothing in the one measured.
void WindowDocument(benchmark::State& bench)
{
    const QString keep = qEnvironmentVariable("LNH_BENCH_KEEP_DOCUMENT");
    if (keep.isEmpty()) {
        bench.SkipWithError("LNH_BENCH_KEEP_DOCUMENT names no file to write.");
        return;
    }
    for (auto _ : bench) {
        const DocumentFile document(handCheckOffice(int(bench.range(0))), false);
        QFile::remove(keep);
        if (!QFile::copy(document.path(), keep)) {
            bench.SkipWithError("The document could not be written.");
            return;
        }
    }
    bench.counters["document_mb"] = double(QFileInfo(keep).size()) / (1024.0 * 1024.0);
}
BENCHMARK(WindowDocument)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window's resident memory with a long history shown, beside the empty window's and the
// decoded document's size (the heap's growth from decoding it). "ratio" is the long history's
// resident memory after the owner's scrolls over the sum of the other two; the heap's figures
// tell what of the resident memory the heap holds in use. Run one case per process: memory that
// an earlier case gave back may stay with the process.
void WindowMemory(benchmark::State& bench)
{
    for (auto _ : bench) {
        // A fresh office, as on the first start.
        {
            const QTemporaryDir fresh;
            OfficeStore store(fresh.path() + QStringLiteral("/office.json"));
            OfficeView view(store);
            view.resize(1440, 900);
            view.show();
            settle();
            bench.counters["empty_window_mb"] = residentMegabytes();
        }
        const QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/office.json");
        {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LNH_BENCH_KEEP_DOCUMENT"), path);
            writer.setProcessEnvironment(environment);
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--benchmark_filter=^WindowDocument/%1/").arg(bench.range(0))});
            writer.waitForFinished(-1);
            if (!QFileInfo::exists(path)) {
                bench.SkipWithError("The document was not written.");
                return;
            }
        }

        {
            const double heapBefore = heapMegabytes();
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                bench.SkipWithError("The document could not be read.");
                return;
            }
            const auto start = Clock::now();
            const auto decoded = decodeDocument<OfficeState>(in.readAll());
            bench.counters["decode_ms"] = millisecondsSince(start);
            bench.counters["decoded_mb"] = heapMegabytes() - heapBefore;
            benchmark::DoNotOptimize(decoded);
        }
        malloc_trim(0);

        OfficeStore store(path);
        const auto hold = store.holdSaves();
        OfficeView view(store);
        view.resize(1440, 900);
        view.show();
        settle();
        bench.counters["first_paint_mb"] = residentMegabytes();
        bench.counters["first_paint_heap_mb"] = heapMegabytes();

        view.state().page = OfficePage{OfficePage::Kind::board};
        view.refresh();
        settle();
        if (auto* board = view.findChild<OfficeBoard*>())
            scrollThrough(board->columnView(panels::board::Column::done), true);
        bench.counters["board_mb"] = residentMegabytes();

        view.state().page = OfficePage::agent(store.state().desks[1].id);
        view.refresh();
        settle();
        if (auto* desk = view.findChild<DeskView*>()) {
            scrollThrough(desk->conversation(), false);
            scrollThrough(desk->conversation(), true);
        }
        bench.counters["agent_mb"] = residentMegabytes();

        view.state().page = OfficePage{OfficePage::Kind::inbox};
        view.refresh();
        settle();
        if (auto* inbox = view.findChild<OfficeInbox*>()) {
            scrollThrough(inbox->decisionsArea(), true);
            inbox->setShowsActivity(true);
            settle();
            scrollThrough(inbox->activityList()->findChild<QScrollArea*>(), true);
        }
        const double scrolled = residentMegabytes();
        bench.counters["rss_mb"] = scrolled;
        bench.counters["heap_mb"] = heapMegabytes();
        // What of it the heap only keeps for later.
        malloc_trim(0);
        bench.counters["rss_trimmed_mb"] = residentMegabytes();
        bench.counters["ratio"] = scrolled / (bench.counters["decoded_mb"] + bench.counters["empty_window_mb"]);
    }
}
BENCHMARK(WindowMemory)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lnh::bench::runDrawingBenchmarks<QApplication>(argc, argv);
}
