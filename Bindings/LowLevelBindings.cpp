#include "Bindings/LowLevelBindings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// --- Sedge.Collections.LowLevel.Unsafe.UnsafeUtility

void UnsafeUtility_Free(void* memory, int32_t allocator)
{
    switch (allocator)
    {
        case 3: FreeWithLabel(memory, kMemTempJobAlloc); break;
        case 4: FreeWithLabel(memory, kMemNativeArray); break;
        case 5:
            // Audio kernel memory belongs to the audio DSP graph, which this build does not have.
            RaiseInvalidOperationException("Invalid context for freeing audio kernel memory");
        default:
            // The other allocators (none, invalid, temporary) own nothing freeable here.
            break;
    }
}

int32_t UnsafeUtility_SizeOf(System::Type* type)
{
    sr::Class* klass = ClassOfTypeArgument(type);
    if (klass == nullptr)
        RaiseArgumentNullException("type");
    return int32_t(ManagedClassInstanceSize(klass)) - 16;
}

bool UnsafeUtility_IsBlittable(System::Type* type)
{
    sr::Class* klass = ClassOfTypeArgument(type);
    if (klass == nullptr)
        RaiseArgumentNullException("type");
    return ManagedClassIsBlittable(klass);
}

// --- Sedge.Jobs.JobHandle

void JobHandle_ScheduleBatchedJobs()
{
    ScheduleBatchedJobs();
}

// --- SedgeEngine.PlayerConnectionInternal: no editor connection in this player.

bool PlayerConnectionInternal_IsConnected()
{
    return false;
}

void PlayerConnectionInternal_Nothing()
{
}

void PlayerConnectionInternal_DropString(System::String* text)
{
    MarshalledString dropped(text);
    dropped.EnsureConverted();
}

void PlayerConnectionInternal_SendMessage(System::String* messageId, System::Array* data, int32_t playerId)
{
    (void)playerId;
    MarshalledString dropped(messageId);
    dropped.EnsureConverted();
    MarshalledArray(data).ToByteView();
}

// --- SedgeEngine.UnhandledExceptionHandler

std::mutex g_CrashTextsMutex;
ManagedExceptionCrashTexts g_CrashTexts;

void UnhandledExceptionHandler_iOSNativeUnhandledExceptionHandler(System::String* name, System::String* message,
    System::String* stackTrace)
{
    if (!IsMainThread())
        return;
    {
        std::lock_guard<std::mutex> lock(g_CrashTextsMutex);
        g_CrashTexts.exceptionName = MarshalledString(name).ToCore();
        g_CrashTexts.message = MarshalledString(message).ToCore();
        g_CrashTexts.stackTrace = MarshalledString(stackTrace).ToCore();
        g_CrashTexts.causedByScriptException = true;
    }
    // The crash report carries the texts; the process ends at once.
    std::fprintf(stderr, "Unhandled script exception %s: %s\n%s\n", g_CrashTexts.exceptionName.c_str(),
        g_CrashTexts.message.c_str(), g_CrashTexts.stackTrace.c_str());
    std::fflush(stderr);
    std::abort();
}
}

ManagedExceptionCrashTexts GetManagedExceptionCrashTexts()
{
    std::lock_guard<std::mutex> lock(g_CrashTextsMutex);
    return g_CrashTexts;
}

void RegisterBindings_Sedge_Collections_LowLevel_Unsafe_UnsafeUtility()
{
    AddInternalCall("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::Free", &UnsafeUtility_Free);
    AddInternalCall("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::SizeOf", &UnsafeUtility_SizeOf);
    AddInternalCall("Sedge.Collections.LowLevel.Unsafe.UnsafeUtility::IsBlittable", &UnsafeUtility_IsBlittable);
}

void RegisterBindings_Sedge_Jobs_JobHandle()
{
    AddInternalCall("Sedge.Jobs.JobHandle::ScheduleBatchedJobs", &JobHandle_ScheduleBatchedJobs);
}

void RegisterBindings_SedgeEngine_PlayerConnectionInternal()
{
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::IsConnected", &PlayerConnectionInternal_IsConnected);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::Initialize", &PlayerConnectionInternal_Nothing);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::RegisterInternal", &PlayerConnectionInternal_DropString);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::UnregisterInternal", &PlayerConnectionInternal_DropString);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::SendMessage", &PlayerConnectionInternal_SendMessage);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::PollInternal", &PlayerConnectionInternal_Nothing);
    AddInternalCall("SedgeEngine.PlayerConnectionInternal::DisconnectAll", &PlayerConnectionInternal_Nothing);
}

void RegisterBindings_SedgeEngine_UnhandledExceptionHandler()
{
    AddInternalCall("SedgeEngine.UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler",
        &UnhandledExceptionHandler_iOSNativeUnhandledExceptionHandler);
}
