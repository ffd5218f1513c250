// JSON text given to the script-side JSON utility: parsed, then read into a
// script object with nested values, lists, arrays and managed references. What
// was read is written, read back and written again: both texts must agree.
#include <cstring>
#include <string>

#include "Fuzz/Targets/ScriptFieldsFuzzScripts.h"

namespace
{
core::string WriteRecord(FuzzScripts::Record* record)
{
    JSONWrite writer(0);
    WriteScriptObjectToJSON(writer, record, FuzzScripts::RecordClass());
    core::string json;
    writer.OutputToString(json);
    return json;
}

// The engine reads back what it wrote, to the same text.
void CheckRoundTrip(FuzzScripts::Record* record)
{
    const core::string first = WriteRecord(record);
    FuzzScripts::Record* again = nullptr;
    try
    {
        again = static_cast<FuzzScripts::Record*>(
            SedgeEngine::JsonUtility::FromJson(sr::Str(first.c_str()), sr::TypeObjectOf(FuzzScripts::RecordClass())));
    }
    catch (const sr::ScriptException&)
    {
        __builtin_trap();
    }
    if (again == nullptr || !(WriteRecord(again) == first))
        __builtin_trap();
}
}

SEDGE_FUZZ_INIT(ScriptJSON)
{
    FuzzScripts::Start();
}

namespace
{
// Apart from the target so that no pointer to this input's objects stays in a live
// frame when the collector runs.
__attribute__((noinline)) void ReadJSON(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzScripts::Record* read = nullptr;
    try
    {
        FuzzScripts::Record* target = FuzzScripts::SampleRecord();
        SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str(text.c_str()), target);
        read = static_cast<FuzzScripts::Record*>(
            SedgeEngine::JsonUtility::FromJson(sr::Str(text.c_str()), sr::TypeObjectOf(FuzzScripts::RecordClass())));
    }
    catch (const sr::ScriptException&)
    {
        // Parse errors and non-object roots are argument exceptions: fine.
    }
    if (read != nullptr)
        CheckRoundTrip(read);
}
}

SEDGE_FUZZ_TARGET(ScriptJSON)
{
    FuzzScripts::Start();
    ReadJSON(data, size);
    CollectFuzzScriptObjects();
    return 0;
}

SEDGE_FUZZ_SEEDS(ScriptJSON)
{
    FuzzScripts::Start();
    JSONWrite writer(0);
    WriteScriptObjectToJSON(writer, FuzzScripts::SampleRecord(), FuzzScripts::RecordClass());
    core::string json;
    writer.OutputToString(json);
    write("record", json.c_str(), json.size());
    core::string pretty;
    writer.OutputToString(pretty, 1);
    write("record-pretty", pretty.c_str(), pretty.size());
    const char* small = "{\"number\": \"12abc\", \"ints\": [1, \"2\", null, 2.9], \"big\": 1e20, \"first\": {\"id\": 7}}";
    write("conversions", small, std::strlen(small));
}
