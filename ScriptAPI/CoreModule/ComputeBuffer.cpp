/*
 * Wraps a GPU buffer owned through nativePtr. The constructor checks the sizes and asks the engine
 * for the buffer, SetData checks the array and uploads from it, and Dispose gives the buffer back.
 * A null nativePtr means there is nothing to release, and the finaliser depends on that to decide
 * whether to warn. Explicit disposal also cancels the finaliser, so a buffer released in time
 * causes no warning later.
 */
#include "ScriptAPI/CoreModule/ComputeBuffer.h"

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/LowLevel.h"

namespace SedgeEngine
{
namespace
{
// Creation has no receiver and returns the raw handle, while destruction takes the wrapper object
// itself.
sr::InternalCall<void* (*)(int32_t, int32_t, ComputeBufferType, ComputeBufferMode)> s_InitBuffer(
    "SedgeEngine.ComputeBuffer::InitBuffer(System.Int32,System.Int32,SedgeEngine.ComputeBufferType,SedgeEngine.ComputeBufferMode)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_DestroyBuffer("SedgeEngine.ComputeBuffer::DestroyBuffer(SedgeEngine.ComputeBuffer)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::Array*, int32_t, int32_t, int32_t, int32_t)> s_InternalSetData(
    "SedgeEngine.ComputeBuffer::InternalSetData(System.Array,System.Int32,System.Int32,System.Int32,System.Int32)");
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr, int32_t)> s_CopyCount(
    "SedgeEngine.ComputeBuffer::CopyCount(SedgeEngine.ComputeBuffer,SedgeEngine.ComputeBuffer,System.Int32)");

using Sedge::Collections::LowLevel::Unsafe::UnsafeUtility;

// The size in bytes of one element of a non-null array of blittable values;
// anything else raises before the engine is asked.
int32_t BlittableElementSizeOrRaise(System::Array* data)
{
    // Must come first, because the later steps read the array's class and length.
    if (data == nullptr)
        sr::Raise<System::ArgumentNullException>("data");
    if (!UnsafeUtility::IsArrayOfBlittableValues(data))
        sr::Raise(sr::New<System::ArgumentException>(
            sr::Format("Array passed to ComputeBuffer.SetData(array) must be blittable.\n{0}", UnsafeUtility::DescribeNonBlittableArray(data))));
    // Taken from the array's element class, not from the buffer's stride: a float array gives 4
    // whatever stride the buffer was created with.
    return UnsafeUtility::SizeOf(sr::TypeObjectOf(data->GetClass()->elementClass));
}
}

ComputeBuffer::ComputeBuffer(int32_t count, int32_t stride, ComputeBufferType type, ComputeBufferMode mode)
{
    // Cleared before the checks can raise, so a finaliser running on a half-built object finds
    // null and logs no warning.
    nativePtr = nullptr;
    if (count <= 0)
        sr::Raise<System::ArgumentException>("A compute buffer needs at least one element.", "count");
    if (stride <= 0)
        sr::Raise<System::ArgumentException>("A compute buffer's stride must be positive.", "stride");
    // Reached only with both sizes positive; the type and mode are forwarded without a check.
    nativePtr = InitBuffer(count, stride, type, mode);
}

void ComputeBuffer::Finalize()
{
    // The base finaliser runs also when the release fails.
    try
    {
        Dispose(false);
    }
    catch (...)
    {
        // Runs the base finaliser on the failing path, then passes the same exception on. The call
        // after the block serves the normal path, so the base runs once either way.
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// With disposing true the engine is asked to destroy the buffer; with false, the finaliser's case,
// nothing is destroyed and a warning is logged if a handle is still held.
void ComputeBuffer::Dispose(bool disposing)
{
    if (disposing)
        DestroyBuffer(this);
    else if (nativePtr != nullptr)
        // Collection runs off the render loop: the GPU buffer is left to the engine's teardown.
        Debug::LogWarning(sr::Str("A ComputeBuffer was collected without being released. Call Release() or Dispose() when done with it."));
    // Cleared on both paths, so a later Dispose(false) sees null and stays silent.
    nativePtr = nullptr;
}

void ComputeBuffer::Dispose()
{
    Dispose(true);
    // Comes after the release on purpose: if Dispose(true) raises, this line is not reached and
    // the finaliser stays armed.
    sr::SuppressFinalize(this);
}

void ComputeBuffer::SetData(System::Array* data)
{
    const int32_t elementSize = BlittableElementSizeOrRaise(data);
    // Uploads the whole array to the start of the buffer. For 100 floats the arguments are 0, 0,
    // 100 and 4.
    InternalSetData(data, 0, 0, data->get_Length(), elementSize);
}

// Checks the array just as the short overload does, but passes the indices and count on as given.
// They count elements, with the element size sent alongside.
void ComputeBuffer::SetData(System::Array* data, int32_t managedBufferStartIndex, int32_t computeBufferStartIndex, int32_t count)
{
    const int32_t elementSize = BlittableElementSizeOrRaise(data);
    InternalSetData(data, managedBufferStartIndex, computeBufferStartIndex, count, elementSize);
}

void* ComputeBuffer::InitBuffer(int32_t count, int32_t stride, ComputeBufferType type, ComputeBufferMode usage)
{
    return s_InitBuffer()(count, stride, type, usage);
}
void ComputeBuffer::DestroyBuffer(ComputeBuffer* buffer) { s_DestroyBuffer()(buffer); }
void ComputeBuffer::InternalSetData(System::Array* data, int32_t managedBufferStartIndex, int32_t computeBufferStartIndex,
    int32_t count, int32_t elementSize)
{
    s_InternalSetData()(this, data, managedBufferStartIndex, computeBufferStartIndex, count, elementSize);
}
// The offset into the destination is in bytes, unlike the element indices of SetData.
void ComputeBuffer::CopyCount(ComputeBuffer* src, ComputeBuffer* dst, int32_t dstOffsetBytes) { s_CopyCount()(src, dst, dstOffsetBytes); }

void RegisterComputeBuffer(sr::Image* image)
{
    // Pairs each script-side name with its C++ value, so a new enumerator needs a line here before
    // scripts can see it by name.
    sr::DefineEnum<ComputeBufferType>(image, "SedgeEngine", "ComputeBufferType")
        .EnumValue("Default", ComputeBufferType::Default)
        .EnumValue("Raw", ComputeBufferType::Raw)
        .EnumValue("Append", ComputeBufferType::Append)
        .EnumValue("Counter", ComputeBufferType::Counter)
        .EnumValue("Constant", ComputeBufferType::Constant)
        .EnumValue("Structured", ComputeBufferType::Structured)
        .EnumValue("IndirectArguments", ComputeBufferType::IndirectArguments);
    sr::DefineEnum<ComputeBufferMode>(image, "SedgeEngine", "ComputeBufferMode")
        .EnumValue("Immutable", ComputeBufferMode::Immutable)
        .EnumValue("Dynamic", ComputeBufferMode::Dynamic)
        .EnumValue("Circular", ComputeBufferMode::Circular)
        .EnumValue("StreamOut", ComputeBufferMode::StreamOut)
        .EnumValue("SubUpdates", ComputeBufferMode::SubUpdates);
    using C = ComputeBuffer;
    using SetDataRange = void (C::*)(System::Array*, int32_t, int32_t, int32_t);
    // SetData and Dispose are overloaded, so casts select the version for each entry. The checked
    // functions are public; the raw engine calls InitBuffer, DestroyBuffer and InternalSetData are
    // marked private, as is the handle field.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "ComputeBuffer")
        .Field("nativePtr", &C::nativePtr, sr::kFieldPrivate)
        .Method<static_cast<void (C::*)(bool)>(&C::Dispose)>("Dispose", {"disposing"}, sr::kMethodPrivate)
        .Method<static_cast<void (C::*)()>(&C::Dispose)>("Dispose")
        .Method<&C::Release>("Release")
        .Method<static_cast<void (C::*)(System::Array*)>(&C::SetData)>("SetData", {"data"})
        .Method<static_cast<SetDataRange>(&C::SetData)>("SetData", {"data", "managedBufferStartIndex", "computeBufferStartIndex", "count"})
        .Method<&C::InitBuffer>("InitBuffer", {"count", "stride", "type", "usage"}, sr::kMethodPrivate)
        .Method<&C::DestroyBuffer>("DestroyBuffer", {"buf"}, sr::kMethodPrivate)
        .Method<&C::InternalSetData>("InternalSetData",
            {"data", "managedBufferStartIndex", "computeBufferStartIndex", "count", "elemSize"}, sr::kMethodPrivate)
        .Method<&C::CopyCount>("CopyCount", {"src", "dst", "dstOffsetBytes"});
}
}
