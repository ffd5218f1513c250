#pragma once
// SedgeEngine.ComputeBuffer: a script handle on an engine GPU buffer for compute
// kernels. The script object holds the native buffer's address (0 once released)
// and must be released explicitly; collection only warns.
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
enum class ComputeBufferType : int32_t
{
    Default = 0,
    Raw = 1,
    Append = 2,
    Counter = 4,
    Constant = 8,
    Structured = 16,
    IndirectArguments = 256,
};

enum class ComputeBufferMode : int32_t
{
    Immutable = 0,
    Dynamic = 1,
    Circular = 2,
    StreamOut = 3,
    SubUpdates = 4,
};

struct ComputeBuffer : System::Object
{
    void* nativePtr;

    ComputeBuffer(int32_t count, int32_t stride) : ComputeBuffer(count, stride, ComputeBufferType::Default) {}
    ComputeBuffer(int32_t count, int32_t stride, ComputeBufferType type) : ComputeBuffer(count, stride, type, ComputeBufferMode::Immutable) {}
    ComputeBuffer(int32_t count, int32_t stride, ComputeBufferType type, ComputeBufferMode mode);
    void Finalize() override;

    void Dispose(bool disposing);
    void Dispose();
    void Release() { Dispose(); }

    // The whole array, from its first element to the buffer's start.
    void SetData(System::Array* data);
    // `count` elements from `managedBufferStartIndex` of the array to element
    // `computeBufferStartIndex` of the buffer (both counted in the array's elements).
    void SetData(System::Array* data, int32_t managedBufferStartIndex, int32_t computeBufferStartIndex, int32_t count);

    static void* InitBuffer(int32_t count, int32_t stride, ComputeBufferType type, ComputeBufferMode usage);
    static void DestroyBuffer(ComputeBuffer* buffer);
    void InternalSetData(System::Array* data, int32_t managedBufferStartIndex, int32_t computeBufferStartIndex,
        int32_t count, int32_t elementSize);
    static void CopyCount(ComputeBuffer* src, ComputeBuffer* dst, int32_t dstOffsetBytes);
};

void RegisterComputeBuffer(sr::Image* image);
}
