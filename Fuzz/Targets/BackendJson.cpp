// The backend client's JSON reader on damaged answers: a tree that reads is
// written back and must read again; the same text is read as a model too.
#include <cstdlib>
#include <string>

#include "Backend/Client/BackendHttp.h"
#include "Fuzz/FuzzTarget.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace
{
using namespace Backend::Client;

struct FuzzEntry : System::Object
{
    System::String* name;
    int32_t value;
};

struct FuzzAnswer : System::Object
{
    System::Collections::Generic::List<FuzzEntry*>* entries;
    bool flag;
    uint64_t big;
    double ratio;
    System::TimeSpan span;
    sr::Array<int32_t>* numbers;
};

void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    sr::Initialize();
    sr::Image* image = sr::GetOrCreateImage(kBackendClientAssembly);
    RegisterBackendClient(image);
    sr::DefineClass<FuzzEntry, System::Object>(image, "Fuzz", "FuzzEntry")
        .Field("name", &FuzzEntry::name)
        .Field("value", &FuzzEntry::value);
    sr::DefineClass<FuzzAnswer, System::Object>(image, "Fuzz", "FuzzAnswer")
        .Field("entries", &FuzzAnswer::entries)
        .Field("flag", &FuzzAnswer::flag)
        .Field("big", &FuzzAnswer::big)
        .Field("ratio", &FuzzAnswer::ratio)
        .Field("span", &FuzzAnswer::span)
        .Field("numbers", &FuzzAnswer::numbers);
}
}

SEDGE_FUZZ_INIT(BackendJson)
{
    Start();
}

SEDGE_FUZZ_TARGET(BackendJson)
{
    Start();
    System::String* text = sr::NewStringFromUtf8(reinterpret_cast<const char*>(data), size);
    try
    {
        System::Object* tree = nullptr;
        if (BackendJson::TryDeserialize(text, tree))
        {
            System::String* written = BackendJson::Serialize(tree);
            System::Object* again = nullptr;
            if (written == nullptr || !BackendJson::TryDeserialize(written, again))
                std::abort(); // our own text must read back
        }
    }
    catch (const sr::ScriptException&)
    {
        // An escape naming a lone low surrogate.
    }
    try
    {
        BackendJsonService::Deserialize<FuzzAnswer>(text);
    }
    catch (const sr::ScriptException&)
    {
        // Not JSON, or members of the wrong kind: errors, never a crash.
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(BackendJson)
{
    Start();
    auto* answer = sr::New<FuzzAnswer>();
    answer->entries = sr::New<System::Collections::Generic::List<FuzzEntry*>>();
    for (int32_t i = 0; i < 3; ++i)
    {
        auto* entry = sr::New<FuzzEntry>();
        entry->name = sr::Str(i == 0 ? "Rating" : i == 1 ? "q\"\\\t\xc3\xa9" : "\xf0\x9f\x98\x80");
        entry->value = i * 100 - 50;
        answer->entries->Add(entry);
    }
    answer->flag = true;
    answer->big = 18446744073709551615ull;
    answer->ratio = -1.25e-7;
    answer->span = System::TimeSpan::FromTicks(15000000);
    answer->numbers = sr::Array<int32_t>::New(2);
    (*answer->numbers)[1] = -2147483647 - 1;
    const std::string model = sr::ToUtf8(BackendJsonService::Serialize(answer));
    write("model", model.data(), model.size());
    const std::string lenient = "{,\"a\" : [1 2,,3] \"a\":{\"b\":\"\\ud83d\\ude00\\u00e9\\q\"},\"c\":-9223372036854775808 }";
    write("lenient", lenient.data(), lenient.size());
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    write("too-deep", deep.data(), deep.size());
    // A fraction at 2^64, one past the largest unsigned member: its conversion once overflowed.
    const std::string edge = "{\"big\":1.8446744073709552e19}";
    write("fraction-one-past-the-largest-member", edge.data(), edge.size());
}
