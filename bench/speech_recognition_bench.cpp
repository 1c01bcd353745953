// The on-device recogniser's time on a spoken phrase of 10 seconds (espeak-ng, made 16 kHz mono
// and exactly 10 seconds long by sox), from the start of a session to its final event, including
// the loading of the model. The counter "realtime" is that time against the phrase's length.

#include "capture/SpeechRecognition.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr double phraseSeconds = 10;

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The phrase, made once per program.
QString phrase(QTemporaryDir& folder)
{
    const QString spoken = folder.filePath(u"spoken.wav"_s);
    const QString path = folder.filePath(u"phrase.wav"_s);
    const QString text = u"Please send the weekly report to the whole team before noon, and ask the director to review "
                         "the budget for the next quarter when she is back in the office on Monday."_s;
    if (!run(u"espeak-ng"_s, {u"-v"_s, u"en-us"_s, u"-s"_s, u"150"_s, u"-w"_s, spoken, text})
        || !run(u"sox"_s, {spoken, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, path, u"pad"_s, u"0"_s,
                           u"10"_s, u"trim"_s, u"0"_s, u"10"_s}))
        return {};
    return path;
}

void BM_RecogniseTenSecondPhrase(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = phrase(folder);
    if (path.isEmpty() || !lnh::speech::available(u"en-US"_s)) {
        state.SkipWithError("espeak-ng, sox or the pocketsphinx model is missing");
        return;
    }
    QString last;
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        auto session = lnh::speech::recognize(u"en-US"_s, path, [&](lnh::VoiceRecognitionEvent event) {
            const std::lock_guard guard(lock);
            if (event.final || event.error) {
                last = event.text.value_or(event.error.value_or(QString()));
                finished = true;
                done.notify_one();
            }
        });
        if (!session) {
            state.SkipWithError("the recogniser cannot start");
            return;
        }
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished; });
    }
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * phraseSeconds,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(last.left(60).toStdString());
}
BENCHMARK(BM_RecogniseTenSecondPhrase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
