// The backend client's JSON reader on a 1 MB ranking answer (the envelope with
// a list of ranking rows) against RapidJSON parsing the same text into its DOM.
// Ours reads the UTF-16 text the transports hand it, RapidJSON the UTF-8 bytes.
// Ratio = baseline time / ours. Goal: at least 0.5.
#include <cstdio>
#include <string>

#include <rapidjson/document.h>

#include "Backend/Client/BackendHttp.h"
#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace
{
// Main builds one JSON text, keeps it as UTF-8 bytes and as a runtime string, and both benchmarks
// parse that unchanged input over and over. The two globals must be filled before the benchmarks
// run, and the string needs the script runtime started first.
std::string g_Text;
System::String* g_String;

// Rows are added until the text reaches the requested size, so the result overshoots it by part of
// a row plus the closing members.
std::string MakeRankingAnswer(size_t size)
{
    std::string text = "{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"entries\":[";
    for (int i = 0; text.size() < size; ++i)
    {
        if (i > 0)
            text += ',';
        // Each row mixes escaped quotes, a two-byte UTF-8 character, a null, integers and a
        // fraction with six decimals. The value falls from 2400 to 101 over 2300 rows and then
        // starts again.
        text += "{\"playerId\":\"" + std::to_string(0x5EDCE000u + i) + "A1B2\",\"displayName\":\"Player \\\"" + std::to_string(i) +
                "\\\" \xc3\xa9\",\"profile\":null,\"position\":" + std::to_string(i) + ",\"value\":" + std::to_string(2400 - i % 2300) +
                ",\"ratio\":" + std::to_string(i * 0.37) + "}";
    }
    return text + "],\"nextReset\":\"2026-12-28T00:00:00Z\",\"version\":3}}";
}

void BM_BackendJsonParse(benchmark::State& state)
{
    for (auto _ : state)
    {
        System::Object* value = Backend::Client::BackendJson::Deserialize(g_String);
        benchmark::DoNotOptimize(value);
    }
    // Both sides count the UTF-8 size, so their byte rates stay comparable although this one reads
    // UTF-16.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Text.size()));
}

void BM_RapidJsonDom(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The document is built and destroyed inside the loop, so allocating and freeing the DOM
        // is part of the measured time.
        rapidjson::Document document;
        document.Parse(g_Text.c_str(), g_Text.size());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Text.size()));
}

BENCHMARK(BM_BackendJsonParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sr::Initialize();
    Backend::Client::RegisterBackendClient(sr::GetOrCreateImage(Backend::Client::kBackendClientAssembly));
    g_Text = MakeRankingAnswer(1u << 20);
    g_String = sr::NewStringFromUtf8(g_Text.data(), g_Text.size());
    // The global is a plain native pointer, so the handle is what keeps the string alive for the
    // whole run.
    sr::NewStrongHandle(g_String);

    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("BM_BackendJsonParse");
    const double baseline = reporter.RealTimeNs("BM_RapidJsonDom");
    // With ours at 10 ms and RapidJSON at 4 ms the ratio is 0.40, short of the goal.
    if (ours > 0 && baseline > 0)
        std::printf("\n%zu bytes: backend JSON %.2f ms, RapidJSON DOM %.2f ms: ratio %.2f (goal 0.50)\n", g_Text.size(), ours / 1e6,
                    baseline / 1e6, baseline / ours);
    benchmark::Shutdown();
    return 0;
}
