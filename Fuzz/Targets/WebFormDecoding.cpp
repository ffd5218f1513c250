// Form and URL text on the script side: the bytes percent-decoded, escaped as
// form data and Q-encoded. Form-data escaping must decode back to the same bytes.
#include <cstring>
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequestModule.h"

namespace
{
void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterSedgeWebRequestModule(sr::GetOrCreateImage(SedgeEngine::kSedgeWebRequestModuleAssembly));
    });
}

// Kept out of line so that the local pointers to script objects belong to a frame that has ended
// before the target calls CollectFuzzScriptObjects.
__attribute__((noinline)) void Transcode(const uint8_t* data, size_t size)
{
    using SedgeEngineInternal::UrlTranscoder;
    // Empty input still makes an array, of length 0, and the copy is skipped.
    auto* input = sr::Array<uint8_t>::New(intptr_t(size));
    if (size != 0)
        std::memcpy(input->data(), data, size);
    (void)UrlTranscoder::PercentDecode(input);
    auto* encoded = UrlTranscoder::FormDataEncode(input);
    if (!UrlTranscoder::IsSevenBitClean(encoded))
        __builtin_trap();
    auto* decoded = UrlTranscoder::PercentDecode(encoded);
    // Lengths are compared first, so memcmp runs only on arrays of equal size. Three input bytes
    // must come back as the same three.
    if (decoded->get_Length() != input->get_Length() || (size != 0 && std::memcmp(decoded->data(), data, size) != 0))
        __builtin_trap();
    // Inside this block a script exception counts as a failure: neither Q-encoding nor HexToByte
    // may throw, whatever the bytes are.
    try
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        (void)UrlTranscoder::QEncode(sr::NewStringFromUtf8(text.data(), text.size()), System::Text::Encoding::get_UTF8());
        // The bound leaves two bytes from i onwards, so a 3-byte input tries 0 and 1. The cap of
        // 64 keeps long inputs cheap.
        for (int32_t i = 0; i + 1 < input->get_Length() && i < 64; ++i)
            (void)UrlTranscoder::HexToByte(input, i);
    }
    catch (const sr::ScriptException&)
    {
        __builtin_trap();
    }
}
}

SEDGE_FUZZ_INIT(WebFormDecoding)
{
    Start();
}

SEDGE_FUZZ_TARGET(WebFormDecoding)
{
    Start();
    Transcode(data, size);
    CollectFuzzScriptObjects();
    return 0;
}

SEDGE_FUZZ_SEEDS(WebFormDecoding)
{
    Start();
    // Bodies as our own form writes them: URL-encoded, and multipart with a file.
    auto* form = sr::New<SedgeEngine::WebForm>();
    form->AppendField(sr::Str("name"), sr::Str("a b&c=d/\xc3\xa9"));
    form->AppendField(sr::Str("count"), 42);
    auto* body = form->BuildBody();
    write("urlencoded", body->data(), size_t(body->get_Length()));
    auto* png = sr::Array<uint8_t>::New(12);
    const uint8_t bytes[12] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    std::memcpy(png->data(), bytes, sizeof(bytes));
    // The same form is built a second time, so the multipart body also carries the two text fields
    // added earlier.
    form->AddBinary(sr::Str("caf\xc3\xa9 pic"), png, nullptr);
    body = form->BuildBody();
    write("multipart", body->data(), size_t(body->get_Length()));
    // These cover digits that are not hex, an escape cut short by another percent sign, both
    // letter cases, and a percent sign as the very last byte.
    const char* broken[][2] = {{"escapes", "%41%zz%4%%+%2B%c3%A9"}, {"trailing", "abc%"}};
    for (const auto& b : broken)
        write(b[0], b[1], std::strlen(b[1]));
}
