#pragma once
// SedgeEngine.Profiling.Profiler (sampling calls that cost one crossing and do
// nothing in this player) and the memory-snapshot hooks of
// SedgeEngine.Profiling.Memory.Experimental.MemoryProfiler, which the engine
// calls by name: the metadata of a snapshot as bytes, and the finished callback.
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
struct Object;
struct Texture2D;

namespace Profiling
{
struct Profiler : System::Object
{
    static void BeginSample(System::String* name);
    static void EndSample();
};

namespace Memory::Experimental
{
struct MetaData : System::Object
{
    System::String* content;
    System::String* platform;
    Texture2D* screenshot;
};

struct MemoryProfiler : System::Object
{
    static inline System::Action<System::String*, bool>* snapshotFinished;
    static inline System::Action<MetaData*>* createMetaData;

    // The metadata record the registered callback fills, written as
    // little-endian lengths with UTF-16 texts and the screenshot's raw data.
    static sr::Array<uint8_t>* PrepareMetadata();
    // The finished callback runs once: its slot is cleared before the call.
    static void FinalizeSnapshot(System::String* path, bool result);
};
}
}

void RegisterProfiler(sr::Image* image);
}
