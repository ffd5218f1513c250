// JsonUtility.FromJson of a 1 MB document into script objects (a list of records
// with numbers, a string, a vector and an int array each) against RapidJSON
// parsing the same text into a DOM and copying it by hand into plain C++
// structs. Ratio = baseline time / FromJson time. Goal: at least 0.70.
//
// The same document written back to JSON text by the engine's writer (the
// script object's fields through the JSON executors) against RapidJSON's
// streaming Writer writing the plain structs to the same text. Both end with
// the text in a string. Ratio = baseline time / ours. Goal: at least 0.80.
#include <cstdio>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Benchmarks/BenchSummary.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "Modules/JSONSerialize/Public/JSONScriptObject.h"

namespace BenchJson
{
// Start registers these fields by name through member pointers, and the names are the keys in the
// JSON text. A field added here also needs a Field call there, a value in the generated text and a
// matching line in each hand-written copy and writer. The vector is held inside the record, while
// the string and the array are references to separate script objects.
struct Record : System::Object
{
    int32_t id;
    float weight;
    bool active;
    System::String* name;
    SedgeEngine::Vector3 position;
    sr::Array<int32_t>* tags;
};
struct Document : System::Object
{
    int32_t version;
    System::Collections::Generic::List<Record*>* records;
};

// The same data as plain structs, for the baseline.
struct PlainRecord
{
    // The defaults don't show in the results: both hand-written copies set each of these fields
    // from the DOM.
    int32_t id = 0;
    float weight = 0;
    bool active = false;
    std::string name;
    float position[3] = {};
    std::vector<int32_t> tags;
};
struct PlainDocument
{
    int32_t version = 0;
    std::vector<PlainRecord> records;
};

// Input of both readers and of PrepareWrite, built once by Start so that all of them parse the
// same bytes.
std::string g_Text;
// The same text as a script string, made ahead so that the conversion stays out of the FromJson
// timing.
System::String* g_ManagedText;
// Number of records written into the text; both readers check their result against it.
size_t g_RecordCount = 0;

// Has to run before any benchmark. The classes are registered while the runtime starts, and the
// script string at the end can be made only once the runtime is up.
void Start()
{
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterJSONSerializeModule(sr::GetOrCreateImage(SedgeEngine::kJSONSerializeModuleAssembly));
        sr::Image* image = sr::GetOrCreateImage("BenchJson.dll");
        sr::DefineClass<Record, System::Object>(image, "BenchJson", "Record")
            .Flags(sr::kClassSerializable)
            .Field("id", &Record::id).Field("weight", &Record::weight).Field("active", &Record::active)
            .Field("name", &Record::name).Field("position", &Record::position).Field("tags", &Record::tags);
        sr::DefineClass<Document, System::Object>(image, "BenchJson", "Document")
            .Flags(sr::kClassSerializable)
            .Field("version", &Document::version).Field("records", &Document::records);
    });
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {"BenchJson.dll", 2}});

    g_Text = "{\"version\": 3, \"records\": [";
    // The size is tested before a record is added, so the text ends at or just past 1,048,576
    // bytes, over by less than one record plus the closing brackets.
    for (size_t i = 0; g_Text.size() < (1u << 20); ++i)
    {
        if (i != 0)
            g_Text += ",";
        // For i = 3 this gives id 3, weight 0.750000, active true, name "record number 3", z 3.0
        // and tags [1, 2, 3, 3]. Weights are multiples of 0.25 and, like 1.5 and -2.25, fit a
        // float exactly at this document size, so narrowing from double loses nothing.
        g_Text += "{\"id\": " + std::to_string(i) + ", \"weight\": " + std::to_string(double(i) * 0.25) +
                  ", \"active\": " + (i % 2 ? "true" : "false") + ", \"name\": \"record number " + std::to_string(i) +
                  "\", \"position\": {\"x\": 1.5, \"y\": -2.25, \"z\": " + std::to_string(i) + ".0}, \"tags\": [1, 2, 3, " +
                  std::to_string(i) + "]}";
        g_RecordCount = i + 1;
    }
    g_Text += "]}";
    g_ManagedText = sr::Str(g_Text.c_str());
}

void FromJson(benchmark::State& state)
{
    // Looked up outside the loop, so only the read itself is timed.
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<Document>());
    // Each run starts from the same heap: the garbage of runs before it would
    // otherwise bring a collection in at a different iteration each time.
    sr::CollectGarbage();
    for (auto _ : state)
    {
        auto* document = static_cast<Document*>(SedgeEngine::JsonUtility::FromJson(g_ManagedText, type));
        // The count catches a read that stopped early or dropped records, which would otherwise
        // look like a fast run.
        if (document == nullptr || size_t(document->records->get_Count()) != g_RecordCount)
            state.SkipWithError("the document did not read");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Text.size()));
}
// main finds the result by this function's name as a string, so a rename has to be made there too.
// Wall time is what gets compared; the unit only affects how Google Benchmark prints it.
BENCHMARK(FromJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void RapidJsonDomAndCopy(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The DOM and the structs live inside the iteration, so building and freeing them both
        // count in the baseline's time.
        rapidjson::Document dom;
        dom.Parse(g_Text.c_str());
        PlainDocument document;
        document.version = dom["version"].GetInt();
        const rapidjson::Value& records = dom["records"];
        // Sized once from the DOM's count, so the records are not moved while they are filled.
        document.records.resize(records.Size());
        for (rapidjson::SizeType i = 0; i < records.Size(); ++i)
        {
            const rapidjson::Value& r = records[i];
            PlainRecord& out = document.records[i];
            out.id = r["id"].GetInt();
            out.weight = float(r["weight"].GetDouble());
            out.active = r["active"].GetBool();
            // Passing the length saves a scan for the terminator and would keep a zero character
            // inside the name.
            out.name.assign(r["name"].GetString(), r["name"].GetStringLength());
            const rapidjson::Value& p = r["position"];
            out.position[0] = float(p["x"].GetDouble());
            out.position[1] = float(p["y"].GetDouble());
            out.position[2] = float(p["z"].GetDouble());
            const rapidjson::Value& tags = r["tags"];
            out.tags.resize(tags.Size());
            for (rapidjson::SizeType t = 0; t < tags.Size(); ++t)
                out.tags[t] = tags[t].GetInt();
        }
        if (document.records.size() != g_RecordCount)
            state.SkipWithError("the document did not read");
        benchmark::DoNotOptimize(document.records.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Text.size()));
}
BENCHMARK(RapidJsonDomAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The document read once, as script objects and as plain structs, for the writers.
Document* g_Document = nullptr;
// Filled by appending, so PrepareWrite must run only once; a second run would double the records.
PlainDocument g_Plain;

bool g_WritePrepared = false;
// Starts true, so a run in which no writer benchmark is selected still exits with 0.
bool g_WritersAgree = true;

void PrepareWrite()
{
    g_WritePrepared = true;
    g_Document = static_cast<Document*>(SedgeEngine::JsonUtility::FromJson(g_ManagedText, sr::TypeObjectOf(sr::ClassOf<Document>())));
    rapidjson::Document dom;
    dom.Parse(g_Text.c_str());
    g_Plain.version = dom["version"].GetInt();
    for (const rapidjson::Value& r : dom["records"].GetArray())
    {
        PlainRecord out;
        out.id = r["id"].GetInt();
        out.weight = float(r["weight"].GetDouble());
        out.active = r["active"].GetBool();
        out.name = r["name"].GetString();
        const rapidjson::Value& p = r["position"];
        out.position[0] = float(p["x"].GetDouble());
        out.position[1] = float(p["y"].GetDouble());
        out.position[2] = float(p["z"].GetDouble());
        for (const rapidjson::Value& t : r["tags"].GetArray())
            out.tags.push_back(t.GetInt());
        g_Plain.records.push_back(std::move(out));
    }
}

core::string WriteOurs()
{
    JSONWrite writer(0);
    WriteScriptObjectToJSON(writer, g_Document, sr::ClassOf<Document>());
    core::string out(kMemTempAlloc);
    writer.OutputToString(out);
    return out;
}

// The keys follow the order of the Field calls in Start. The result is compared with WriteOurs
// byte for byte, so order, spacing and number format all matter.
std::string WriteBaseline()
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("version");
    w.Int(g_Plain.version);
    w.Key("records");
    w.StartArray();
    for (const PlainRecord& r : g_Plain.records)
    {
        w.StartObject();
        w.Key("id");
        w.Int(r.id);
        w.Key("weight");
        // Widening to double is exact, but the digits printed are those of the double: 0.1f would
        // come out as 0.10000000149 and more digits, while a multiple of 0.25 stays short, such as
        // 0.75.
        w.Double(double(r.weight));
        w.Key("active");
        w.Bool(r.active);
        w.Key("name");
        w.String(r.name.c_str(), rapidjson::SizeType(r.name.size()));
        w.Key("position");
        w.StartObject();
        w.Key("x");
        w.Double(double(r.position[0]));
        w.Key("y");
        w.Double(double(r.position[1]));
        w.Key("z");
        w.Double(double(r.position[2]));
        w.EndObject();
        w.Key("tags");
        w.StartArray();
        for (int32_t t : r.tags)
            w.Int(t);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The writers' documents are made when the first writer runs: held alive during
// the read benchmarks, they would be marked by every collection those runs take.
bool EnsureWriteDocuments(benchmark::State& state)
{
    // Google Benchmark may call a benchmark function several times, so the flag keeps the
    // preparation and the comparison to the first call. Both happen before the caller's timed
    // loop.
    if (!g_WritePrepared)
    {
        PrepareWrite();
        // Both writers make the same text, or the comparison means nothing.
        const core::string ourCore = WriteOurs();
        // Copied into std::string because the two writers return different string types.
        const std::string ourText(ourCore.c_str(), ourCore.size()), theirText = WriteBaseline();
        if (ourText != theirText)
        {
            // Both sizes are printed, but only the first 200 bytes of each text, as the whole is
            // large.
            std::fprintf(stderr, "The writers' texts differ (%zu and %zu bytes): %.200s\n%.200s\n", ourText.size(),
                theirText.size(), ourText.c_str(), theirText.c_str());
            g_WritersAgree = false;
        }
    }
    // Tested on each call, so after a mismatch both writer benchmarks report the error, not just
    // the one that found it.
    if (!g_WritersAgree)
        state.SkipWithError("the writers' texts differ");
    return g_WritersAgree;
}

void JSONWriteScriptObject(benchmark::State& state)
{
    if (!EnsureWriteDocuments(state))
        return;
    // Clears what the read benchmarks and the preparation left on the script heap before timing
    // starts.
    sr::CollectGarbage();
    size_t bytes = 0;
    for (auto _ : state)
    {
        core::string text = WriteOurs();
        // Taken from the output, not from g_Text: the written text has no spaces and shorter
        // numbers (0.75 for 0.750000), so the input's size would overstate the throughput.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(JSONWriteScriptObject)->Unit(benchmark::kMillisecond)->UseRealTime();

void RapidJsonStreamingWriter(benchmark::State& state)
{
    if (!EnsureWriteDocuments(state))
        return;
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::string text = WriteBaseline();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(RapidJsonStreamingWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The engine gets its own fixed arguments, and the real command line goes to Google Benchmark.
// Threads, allocators, initializers and the file system are set up before Start brings up the
// script runtime, and the benchmarks run last because they read the globals Start fills.
int main(int argc, char** argv)
{
    static const char* args[] = {"bench-json", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    BenchJson::Start();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("FromJson"), baseline = reporter.RealTimeNs("RapidJsonDomAndCopy");
    std::printf("\nFromJson of %.2f MB (%zu records) against RapidJSON DOM + hand copy "
                "(ratio = baseline time / FromJson time; goal 0.70)\n",
        double(BenchJson::g_Text.size()) / (1 << 20), BenchJson::g_RecordCount);
    // The row needs both times, since the ratio divides one by the other. Nanoseconds over 1e6
    // give milliseconds: 10 ms for FromJson against 8 ms for the baseline prints 0.800, which
    // meets the goal.
    if (ours > 0 && baseline > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "FromJson", ours / 1e6, baseline / 1e6, baseline / ours);
    const double write = reporter.RealTimeNs("JSONWriteScriptObject"), writeBaseline = reporter.RealTimeNs("RapidJsonStreamingWriter");
    std::printf("\nJSONWrite of the same document against RapidJSON's streaming Writer over plain structs "
                "(ratio = baseline time / ours; goal 0.80)\n");
    if (write > 0 && writeBaseline > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "JSONWrite", write / 1e6, writeBaseline / 1e6, writeBaseline / write);
    // Differing texts make the process fail, so a calling script notices even if nobody reads the
    // table.
    return BenchJson::g_WritersAgree ? 0 : 1;
}
