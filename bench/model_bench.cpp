// Cost of the record layer: decoding and encoding a large office document, beside a plain
// QJsonDocument parse and serialization of the same bytes, and beside simdjson's parsers on the
// same bytes (what a reader that builds nothing can reach); and decoding one small record, as the
// messages of peers are.

#include "SyntheticOffice.h"
#include "model/OfficeState.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <optional>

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

// The decoded document is let go of outside the clock, as the store keeps its own for the whole
// run: freeing tens of thousands of texts is not part of reading them.
void BM_DecodeDocument(benchmark::State& state)
{
    const QByteArray& bytes = documentBytes();
    std::optional<std::expected<OfficeState, json::DecodeError>> decoded;
    for (auto _ : state) {
        decoded = decodeDocument<OfficeState>(bytes);
        if (!*decoded)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        decoded.reset();
        state.ResumeTiming();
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

// simdjson reads from a copy with its padding after the text, made once before the clock starts.
const simdjson::padded_string& paddedBytes()
{
    static const simdjson::padded_string padded(documentBytes().constData(), std::size_t(documentBytes().size()));
    return padded;
}

// Visits every value, unescaping every key and string and converting every number, which the
// on-demand parser does only for what is asked of it.
std::size_t visit(simdjson::ondemand::value value)
{
    switch (value.type()) {
    case simdjson::ondemand::json_type::object: {
        std::size_t sum = 0;
        for (auto field : value.get_object()) {
            sum += field.unescaped_key().value().size();
            sum += visit(field.value());
        }
        return sum;
    }
    case simdjson::ondemand::json_type::array: {
        std::size_t sum = 0;
        for (auto element : value.get_array())
            sum += visit(element.value());
        return sum;
    }
    case simdjson::ondemand::json_type::string:
        return value.get_string().value().size();
    case simdjson::ondemand::json_type::number:
        return std::size_t(value.get_double().value() != 0);
    case simdjson::ondemand::json_type::boolean:
        return std::size_t(value.get_bool().value());
    case simdjson::ondemand::json_type::null:
        return std::size_t(value.is_null());
    }
    return 0;
}

void BM_SimdjsonOnDemandEveryValue(benchmark::State& state)
{
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        try {
            auto parsed = parser.iterate(paddedBytes());
            const std::size_t sum = visit(parsed.get_value().value());
            benchmark::DoNotOptimize(sum);
        } catch (const simdjson::simdjson_error& e) {
            state.SkipWithError(e.what());
        }
    }
    state.SetBytesProcessed(state.iterations() * documentBytes().size());
}

void BM_SimdjsonDom(benchmark::State& state)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(paddedBytes()).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson parse failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(state.iterations() * documentBytes().size());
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

// One step of a run, some 170 bytes: the size of most messages that peers send.
void BM_DecodeSmallRecord(benchmark::State& state)
{
    const QByteArray bytes = encodeJson(document().jobs.first().runSteps->first());
    for (auto _ : state) {
        auto decoded = decodeJson<RunStep>(bytes);
        if (!decoded)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonOnDemandEveryValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSmallRecord);

} // namespace
