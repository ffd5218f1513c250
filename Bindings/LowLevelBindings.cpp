/*
 * Serves a set of small script classes that need raw native access: memory and type queries, the
 * job kick, compute buffers, the player connection and the handler for uncaught script exceptions.
 * A compute buffer's life runs through its script object, whose first field carries the native
 * address from creation until DestroyBuffer clears it. The connection calls accept their arguments
 * and do nothing with them. The exception handler stores its texts in a global guarded by a mutex,
 * where GetManagedExceptionCrashTexts can fetch them, and then aborts the process.
 */
#include "Bindings/LowLevelBindings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// --- Sedge.Collections.LowLevel.Unsafe.UnsafeUtility

void UnsafeUtility_Free(void* memory, int32_t allocator)
{
    // The number script passes selects the memory label the block is returned under, so it has to
    // name the allocator the block came from.
    switch (allocator)
    {
        case 3: FreeWithLabel(memory, kMemTempJobAlloc); break;
        case 4: FreeWithLabel(memory, kMemNativeArray); break;
        // No break is needed after the raise: falling into the default case would do nothing.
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
    // A missing type is turned into a script exception here, before its class is asked for a size.
    if (klass == nullptr)
        RaiseArgumentNullException("type");
    // The result is the managed instance size less 16 bytes, so an instance size of 28 is reported
    // as 12.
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

// --- SedgeEngine.ComputeBuffer: the script object holds the native buffer's address.

void* ComputeBuffer_InitBuffer(int32_t count, int32_t stride, int32_t type, int32_t mode)
{
    // Negative sizes from a direct call make an empty buffer, not a huge one.
    return SEDGE_NEW(ComputeBuffer, kMemDefault)(uint64_t(count < 0 ? 0 : count), uint64_t(stride < 0 ? 0 : stride),
        uint32_t(type), uint32_t(mode));
}

void ComputeBuffer_DestroyBuffer(ScriptingObjectPtr buffer)
{
    // A null address means there is nothing to destroy, and the call ends quietly instead of
    // raising.
    ComputeBuffer* native = static_cast<ComputeBuffer*>(FirstFieldPointer(buffer));
    if (native == nullptr)
        return;
    // Cleared first so a repeated call finds nothing to free.
    SetFirstFieldPointer(buffer, nullptr);
    // The label must stay the same as the one ComputeBuffer_InitBuffer allocates with.
    SEDGE_DELETE(native, kMemDefault);
}

void ComputeBuffer_InternalSetData(ScriptingObjectPtr self, System::Array* data, int32_t managedStartIndex,
    int32_t bufferStartIndex, int32_t count, int32_t elementSize)
{
    ComputeBuffer& buffer = OwnedValueOrRaise<ComputeBuffer>(self);
    // The holder stays in scope until the function ends, because the element address taken from it
    // is used by the copy below.
    const MarshalledArray holder(data);
    const uint32_t length = holder.Length();
    // The array's size counted in elements of the size the script names, so a
    // larger claimed size can never read past the array.
    int64_t elements = length;
    // Ten 4-byte array elements read as 16-byte ones count as 10 * 4 / 16 = 2; the division rounds
    // down, so a partial last element is left out. The product is taken in 64 bits so a large
    // array can't overflow it. An elementSize of zero or less skips the division and keeps the
    // array's own length.
    if (length != 0 && elementSize > 0)
        elements = int64_t(uint64_t(length) * ScriptingArrayElementSize(data) / uint64_t(elementSize));
    std::string error;
    // An empty array is passed as a null address with 0 elements. The start indices and the count
    // go on as script gave them, and a refusal comes back as false with its reason in error.
    const bool written = buffer.SetDataFromScript(length != 0 ? holder.ElementAddress() : nullptr, elements,
        managedStartIndex, bufferStartIndex, count, elementSize, error);
    // The reason is passed as an argument to "%s", so a percent sign in it is not taken for a
    // format.
    if (!written)
        RaiseArgumentException("%s", error.c_str());
}

void ComputeBuffer_CopyCount(ScriptingObjectPtr source, ScriptingObjectPtr destination, int32_t destinationOffset)
{
    // Both addresses are read straight from the script objects, so a buffer that DestroyBuffer has
    // cleared reaches CopyCount as null.
    ComputeBuffer::CopyCount(static_cast<ComputeBuffer*>(FirstFieldPointer(source)),
        static_cast<ComputeBuffer*>(FirstFieldPointer(destination)), uint32_t(destinationOffset));
}

// --- SedgeEngine.PlayerConnectionInternal: no editor connection in this player.

bool PlayerConnectionInternal_IsConnected()
{
    return false;
}

// One empty function serves Initialize, PollInternal and DisconnectAll, so scripts can call them
// without a connection.
void PlayerConnectionInternal_Nothing()
{
}

void PlayerConnectionInternal_DropString(System::String* text)
{
    // Bound to both RegisterInternal and UnregisterInternal. The text is converted as an argument
    // would be for a real call, and the result is dropped.
    MarshalledString dropped(text);
    dropped.EnsureConverted();
}

void PlayerConnectionInternal_SendMessage(System::String* messageId, System::Array* data, int32_t playerId)
{
    (void)playerId;
    // The id and the payload are both marshalled and then discarded; nothing is sent.
    MarshalledString dropped(messageId);
    dropped.EnsureConverted();
    MarshalledArray(data).ToByteView();
}

// --- SedgeEngine.UnhandledExceptionHandler

std::mutex g_CrashTextsMutex;
// Stays empty, with causedByScriptException false, until the exception handler fills it just
// before the process ends.
ManagedExceptionCrashTexts g_CrashTexts;

void UnhandledExceptionHandler_iOSNativeUnhandledExceptionHandler(System::String* name, System::String* message,
    System::String* stackTrace)
{
    // An exception reported from another thread leaves no texts and does not end the process here.
    if (!IsMainThread())
        return;
    {
        // The inner block releases the mutex before the printing and the abort. If it were still
        // held, code run during the abort that asks for the texts would wait on it forever.
        std::lock_guard<std::mutex> lock(g_CrashTextsMutex);
        g_CrashTexts.exceptionName = MarshalledString(name).ToCore();
        g_CrashTexts.message = MarshalledString(message).ToCore();
        g_CrashTexts.stackTrace = MarshalledString(stackTrace).ToCore();
        g_CrashTexts.causedByScriptException = true;
    }
    // The crash report carries the texts; the process ends at once.
    std::fprintf(stderr, "Unhandled script exception %s: %s\n%s\n", g_CrashTexts.exceptionName.c_str(),
        g_CrashTexts.message.c_str(), g_CrashTexts.stackTrace.c_str());
    // abort does not promise to write out buffered streams, so the text is flushed by hand first.
    std::fflush(stderr);
    std::abort();
}
}

ManagedExceptionCrashTexts GetManagedExceptionCrashTexts()
{
    std::lock_guard<std::mutex> lock(g_CrashTextsMutex);
    // The texts are copied into the return value while the lock is still held, so the caller gets
    // a consistent set of its own.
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

void RegisterBindings_SedgeEngine_ComputeBuffer()
{
    AddInternalCall("SedgeEngine.ComputeBuffer::InitBuffer", &ComputeBuffer_InitBuffer);
    AddInternalCall("SedgeEngine.ComputeBuffer::DestroyBuffer", &ComputeBuffer_DestroyBuffer);
    AddInternalCall("SedgeEngine.ComputeBuffer::InternalSetData", &ComputeBuffer_InternalSetData);
    AddInternalCall("SedgeEngine.ComputeBuffer::CopyCount", &ComputeBuffer_CopyCount);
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
