// The localisation manager's language table: reading a 2,000-entry JSON table
// into the manager (the script-side JSON utility into script records, then the
// dictionary) and 100,000 lookups with the line-break markers turned into line
// breaks, against RapidJSON into a std::unordered_map with the same lookups.
// Goal: at most twice the baseline's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <rapidjson/document.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Game/Services/LocalizationManager.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

#include "Game/GameModule.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace BenchLocalization
{
constexpr int kEntries = 2000;
// Each of the 2,100 key numbers that Start draws from comes up 47 or 48 times. The size also keeps
// the product there within an int: 99,999 * 7919 is about 792 million.
constexpr int kLookups = 100000;

// The same table and keys are held twice, as std::string for the baseline and as script strings
// for the manager, so neither side's timed run pays for converting its input.
std::string g_Json;
System::String* g_ManagedJson = nullptr;
std::vector<std::string> g_Keys;
sr::Array<System::String*>* g_ManagedKeys = nullptr;

// Must run once, after the engine's set-up in main and before either side: it appends to g_Keys,
// whose entry i has to stay the same key as entry i of g_ManagedKeys.
void Start()
{
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
        SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
        Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {Game::kGameAssembly, 2}});

    g_Json = "{\"items\": [";
    for (int i = 0; i < kEntries; ++i)
    {
        // One text in ten spans two lines.
        const std::string text = "The text of entry " + std::to_string(i) + (i % 10 == 0 ? " on one line\\\\nand the next" : " of the game's screens");
        // The comma goes before every entry but the first, as JSON allows none after the last. The
        // four backslashes in the literal above are two in the JSON, which the parser reads as
        // one, so the loaded text holds a backslash and an n, not a line break.
        g_Json += std::string(i ? "," : "") + "\n  {\"key\": \"screen_text_" + std::to_string(i) + "\", \"text\": \"" + text + "\"}";
    }
    g_Json += "\n]}";
    g_ManagedJson = sr::Str(g_Json.c_str());
    // Lookups spread over the table, one in twenty for a key it lacks.
    g_ManagedKeys = sr::Array<System::String*>::New(kLookups);
    for (int i = 0; i < kLookups; ++i)
    {
        // 7919 shares no factor with 2,100, so any 2,100 lookups in a row reach every number once.
        // Numbers from 2,000 up are the absent keys: i = 1 gives screen_text_1619, i = 22 gives
        // absent_2018.
        const int n = (i * 7919) % (kEntries + kEntries / 20);
        g_Keys.push_back(n < kEntries ? "screen_text_" + std::to_string(n) : "absent_" + std::to_string(n));
        (*g_ManagedKeys)[i] = sr::Str(g_Keys.back().c_str());
    }
}

size_t OursOnce()
{
    // A new manager and table on each call, so every iteration pays for the load as well as the
    // lookups.
    auto* manager = sr::New<LocalizationManager>();
    manager->entries = sr::New<LocalizationManager::TextTable>();
    manager->Fill(g_ManagedJson);
    size_t length = 0;
    for (int i = 0; i < kLookups; ++i)
        length += static_cast<size_t>(manager->Text((*g_ManagedKeys)[i])->get_Length());
    return length;
}

size_t BaselineOnce()
{
    rapidjson::Document dom;
    // Parse leaves its input untouched, so g_Json serves every iteration.
    dom.Parse(g_Json.c_str());
    std::unordered_map<std::string, std::string> table;
    for (const rapidjson::Value& item : dom["items"].GetArray())
        table.emplace(std::string(item["key"].GetString(), item["key"].GetStringLength()),
                      std::string(item["text"].GetString(), item["text"].GetStringLength()));
    const std::string missing = LocalizationManager::kMissingText;
    size_t length = 0;
    for (const std::string& key : g_Keys)
    {
        auto it = table.find(key);
        // Both branches are existing strings, so the reference binds without a copy.
        const std::string& text = it != table.end() ? it->second : missing;
        // The same marker turned into a line break.
        if (text.find("\\n") == std::string::npos)
        {
            // Nine entries in ten end here, with no string built.
            length += text.size();
            continue;
        }
        std::string replaced;
        // Two characters become one, so the result never outgrows the source.
        replaced.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            // The bounds test comes before the look ahead, so a final backslash is copied as it
            // is. Entry 10's text goes from 46 characters to 45.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
            {
                replaced.push_back('\n');
                ++i;
            }
            else
                replaced.push_back(text[i]);
        }
        length += replaced.size();
    }
    return length;
}

void LocalizationLoadAndGet(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OursOnce());
}
// main finds the time by this function's name, so the two change together.
BENCHMARK(LocalizationLoadAndGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void RapidJsonMapLoadAndFind(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BaselineOnce());
}
BENCHMARK(RapidJsonMapLoadAndFind)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    // The engine gets these fixed arguments; the real command line goes to the benchmark library.
    static const char* args[] = {"bench-localization", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    BenchLocalization::Start();
    // Both read the same table and look up the same texts, or the comparison means nothing
    // (UTF-16 code units against bytes: the texts are ASCII).
    const size_t ours = BenchLocalization::OursOnce(), theirs = BenchLocalization::BaselineOnce();
    // A mismatch ends the run before anything is timed.
    if (ours != theirs)
    {
        std::fprintf(stderr, "The lookups differ: %zu and %zu characters\n", ours, theirs);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mine = reporter.RealTimeNs("LocalizationLoadAndGet"), baseline = reporter.RealTimeNs("RapidJsonMapLoadAndFind");
    std::printf("\nA %d-entry language table read and %d lookups against RapidJSON into std::unordered_map "
                "(ratio = our time / baseline time; goal at most 2.00)\n",
                BenchLocalization::kEntries, BenchLocalization::kLookups);
    // Times are in nanoseconds, so 1e6 gives milliseconds: 3,000,000 against 2,000,000 prints
    // ratio 1.50.
    if (mine > 0 && baseline > 0)
        std::printf("ratio %.2f (ours %.3f ms, baseline %.3f ms)\n", mine / baseline, mine / 1e6, baseline / 1e6);
    return 0;
}
