#pragma once
// Static script methods the engine calls by name: reading asset data from a
// script stream, resolving types that later API versions moved, a class kept in
// the build for the engine, and the handles of platform notifications.
#include "Platform/ScriptRuntime/System/IO/Stream.h"
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
struct ManagedStreamHelpers : System::Object
{
    static void ValidateLoadFromStream(System::IO::Stream* stream);
    // Each writes its answer at the result address (int32 bytes read, int64
    // position, int64 length). The address is checked first, then the stream.
    static void ManagedStreamRead(sr::Array<uint8_t>* buffer, int32_t offset, int32_t count, System::IO::Stream* stream,
        void* returnValueAddress);
    static void ManagedStreamSeek(int64_t offset, uint32_t origin, System::IO::Stream* stream, void* returnValueAddress);
    static void ManagedStreamLength(System::IO::Stream* stream, void* returnValueAddress);
};

namespace _Scripting::APIUpdating
{
struct APIUpdaterRuntimeHelpers : System::Object
{
    static bool GetMovedFromAttributeDataForType(System::Type* sourceType, sr::Out<System::String*> assembly,
        sr::Out<System::String*> nsp, sr::Out<System::String*> klass);
    static bool GetObsoleteTypeRedirection(System::Type* sourceType, sr::Out<System::String*> assemblyName,
        sr::Out<System::String*> nsp, sr::Out<System::String*> className);
};
}

struct LowerResBlitTexture : System::Object
{
    static void LowerResBlitTextureDontStripMe() {}
};

namespace iOS
{
struct LocalNotification : System::Object
{
    void* notificationWrapper;
    // Ticks of 2001-01-01 00:00:00 UTC, the platform's reference date.
    static inline int64_t m_NSReferenceDateTicks;
    static void StaticConstructor();
    void Finalize() override;
};

struct RemoteNotification : System::Object
{
    void* notificationWrapper;
    void Finalize() override;
};
}

void RegisterEngineHelpers(sr::Image* image);
}
