/*
 * Forwards profiler samples to the engine and serves the two ends of a memory snapshot.
 * PrepareMetadata asks a script callback for descriptive data and packs it into one byte array
 * through ByteWriter, while FinalizeSnapshot reports the result to a callback that is used once.
 * The size of the array is computed before anything is written, so the size formula and the
 * sequence of writes must change together.
 */
#include "ScriptAPI/CoreModule/Profiler.h"

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<void (*)(System::String*, ScriptObjectPtr)> s_BeginSampleImpl(
    "SedgeEngine.Profiling.Profiler::BeginSampleImpl(System.String,SedgeEngine.Object)");
sr::InternalCall<void (*)()> s_EndSample("SedgeEngine.Profiling.Profiler::EndSample()");

// Writes into the array at a running position; a write past the end raises
// the index error, as any array write does.
struct ByteWriter
{
    sr::Array<uint8_t>* bytes;
    int32_t position = 0;

    void Byte(uint8_t value) { (*bytes)[position++] = value; }
    // Writes the lowest byte first, whatever the byte order of the machine: 0x01020304 becomes 04
    // 03 02 01. The unsigned copy keeps the shifts free of sign bits.
    void Int32(int32_t value)
    {
        const uint32_t bits = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            Byte(static_cast<uint8_t>(bits >> shift));
    }
    // The prefix counts UTF-16 units, not bytes, so a reader must take twice as many bytes. Each
    // unit goes low byte first: U+20AC becomes AC 20.
    void Text(System::String* text)
    {
        Int32(text->get_Length());
        for (int32_t i = 0; i < text->get_Length(); ++i)
        {
            const char16_t unit = text->Chars()[i];
            Byte(static_cast<uint8_t>(unit & 0xff));
            Byte(static_cast<uint8_t>(unit >> 8));
        }
    }
};
}

namespace Profiling
{
// Passes null for the object that the engine call takes as its second argument.
void Profiler::BeginSample(System::String* name) { s_BeginSampleImpl()(name, nullptr); }
void Profiler::EndSample() { s_EndSample()(); }

namespace Memory::Experimental
{
sr::Array<uint8_t>* MemoryProfiler::PrepareMetadata()
{
    System::Action<MetaData*>* callback = createMetaData;
    // Without a callback the result is an empty array, not null.
    if (callback == nullptr)
        return sr::Array<uint8_t>::New(0);
    auto* data = sr::New<MetaData>();
    callback->Invoke(data);
    // The callback may leave either text unset; both are filled in here because their lengths are
    // read below.
    if (data->content == nullptr)
        data->content = sr::Str("");
    if (data->platform == nullptr)
        data->platform = sr::Str("");

    const int32_t texts = 2 * (data->content->get_Length() + data->platform->get_Length());
    const bool hasImage = SedgeEngine::Object::op_Implicit(data->screenshot);
    sr::Array<uint8_t>* raw = hasImage ? data->screenshot->GetRawTextureData() : nullptr;
    const int32_t rawLength = raw != nullptr ? raw->get_Length() : 0;
    // The fixed part is three int32 values, 12 bytes: two text lengths and the image length. An
    // image adds width, height and format, another 12. Texts "ab" and "pc" without an image need
    // 12 + 8 = 20 bytes; with 16 bytes of image data they need 24 + 8 + 16 = 48.
    const int32_t size = hasImage ? 24 + texts + rawLength : 12 + texts;

    ByteWriter out{sr::Array<uint8_t>::New(size)};
    out.Text(data->content);
    out.Text(data->platform);
    if (hasImage)
    {
        out.Int32(rawLength);
        for (int32_t i = 0; i < rawLength; ++i)
            out.Byte(raw->data()[i]);
        out.Int32(data->screenshot->get_width());
        out.Int32(data->screenshot->get_height());
        out.Int32(data->screenshot->get_format());
    }
    else
        out.Int32(0);
    // Catches a size formula that reserves more than was written; writing too much already raises
    // in Byte.
    Assertions::Assert::AreEqual(size, out.position);
    return out.bytes;
}

void MemoryProfiler::FinalizeSnapshot(System::String* path, bool result)
{
    if (System::Action<System::String*, bool>* callback = snapshotFinished)
    {
        // Cleared before the call, so the callback can install a handler for the next snapshot
        // without it being wiped afterwards.
        snapshotFinished = nullptr;
        callback->Invoke(path, result);
    }
}
}
}

void RegisterProfiler(sr::Image* image)
{
    using P = Profiling::Profiler;
    sr::DefineClass<P, System::Object>(image, "SedgeEngine.Profiling", "Profiler")
        .Method<&P::BeginSample>("BeginSample", {"name"})
        .Method<&P::EndSample>("EndSample");
    namespace M = Profiling::Memory::Experimental;
    sr::DefineClass<M::MetaData, System::Object>(image, "SedgeEngine.Profiling.Memory.Experimental", "MetaData")
        .Field("content", &M::MetaData::content)
        .Field("platform", &M::MetaData::platform)
        .Field("screenshot", &M::MetaData::screenshot);
    sr::DefineClass<M::MemoryProfiler, System::Object>(image, "SedgeEngine.Profiling.Memory.Experimental", "MemoryProfiler")
        .StaticField("snapshotFinished", &M::MemoryProfiler::snapshotFinished, sr::kFieldPrivate)
        .StaticField("createMetaData", &M::MemoryProfiler::createMetaData, sr::kFieldPrivate)
        .Method<&M::MemoryProfiler::PrepareMetadata>("PrepareMetadata", {}, sr::kMethodPrivate)
        .Method<&M::MemoryProfiler::FinalizeSnapshot>("FinalizeSnapshot", {"path", "result"}, sr::kMethodPrivate);
}
}
