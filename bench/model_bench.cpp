// Cost of the record layer: decoding and encoding a large office document, beside a plain
// QJsonDocument parse and serialization of the same bytes.

#include "SyntheticOffice.h"
#include "model/OfficeState.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace lnh;

const OfficeState& document()
{
    static const OfficeState state = bench::syntheticDocument(5000);
    return state;
}

const QByteArray& documentBytes()
{
    static const QByteArray bytes = encodeDocument(document());
    return bytes;
}

void BM_DecodeDocument(benchmark::State& state)
{
    const QByteArray& bytes = documentBytes();
    for (auto _ : state) {
        auto decoded = decodeDocument<OfficeState>(bytes);
        if (!decoded)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_PlainParse(benchmark::State& state)
{
    const QByteArray& bytes = documentBytes();
    for (auto _ : state) {
        QJsonDocument parsed = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_EncodeDocument(benchmark::State& state)
{
    const OfficeState& doc = document();
    for (auto _ : state) {
        QByteArray bytes = encodeDocument(doc);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * documentBytes().size());
}

void BM_PlainSerialize(benchmark::State& state)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(documentBytes());
    for (auto _ : state) {
        QByteArray bytes = parsed.toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * documentBytes().size());
}

BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSerialize)->Unit(benchmark::kMillisecond);

} // namespace
