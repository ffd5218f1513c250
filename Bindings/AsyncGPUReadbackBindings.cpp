/*
 * Lets scripts ask for a texture's pixels and poll for them while the GPU works. The request call
 * gives the script a small value made of a request pointer and a version, and the later calls pass
 * that value through one check that yields null once the request was recycled. The status of a
 * live request then decides the answer, and sizes and data are given out only when it is done.
 */
#include "Bindings/AsyncGPUReadbackBindings.h"

#include <algorithm>
#include <cstring>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// The request a script value names, or null once it was recycled (its data is gone).
AsyncGPUReadbackManagedRequest* Current(const AsyncGPUReadbackScriptRequest* value)
{
    if (value == nullptr || value->request == nullptr)
        return nullptr;
    // The pointer alone is not enough: a recycled request may already serve another readback at
    // the same address, and only the version tells the two apart.
    return AsyncGPUReadbackManager::IsCurrent({value->request, uint32_t(value->version)}) ? value->request : nullptr;
}

// "SedgeEngine.Rendering.AsyncGPUReadback::Request_Internal_Texture_Injected": the
// whole of one mip level in the texture's own format; the delegate is called once
// the data arrived, at once when the request was refused.
void AsyncGPUReadback_Request_Internal_Texture_Injected(ScriptingObjectPtr source, int32_t mipIndex,
    ScriptingObjectPtr callback, AsyncGPUReadbackScriptRequest* out)
{
    Texture* texture = NativeOrNull<Texture>(source);
    // A null texture or a negative mip index leaves width, height and format at zero. The request
    // is still made, so that refusal and its callback are handled in one place.
    uint32_t width = 0, height = 0, depth = 1, format = 0;
    if (texture != nullptr && mipIndex >= 0)
    {
        const uint32_t mip = uint32_t(mipIndex);
        // Each mip level halves the size, but not below 1: a width of 256 is 32 at mip 3 and 1 at
        // mip 10. The shift is capped at 31 because shifting a 32-bit int by 32 or more is
        // undefined.
        width = uint32_t(std::max(1, texture->GetGPUWidth() >> std::min(mip, 31u)));
        height = uint32_t(std::max(1, texture->GetGPUHeight() >> std::min(mip, 31u)));
        // The element count is not shifted by the mip level, so the request covers all elements at
        // every mip.
        depth = uint32_t(std::max(1, texture->GetElementCount()));
        format = GetTextureGraphicsFormat(*texture);
    }
    const AsyncGPUReadbackRequestHandle handle = RequestTextureReadbackWithCallback(
        texture, uint32_t(std::max(mipIndex, 0)), 0, width, 0, height, 0, depth, format, callback);
    // Written after the request call returns, so when a refused request runs its callback at once,
    // the callback runs before this value is filled. The version is stored as signed and cast back
    // in Current, which keeps its bits.
    if (out != nullptr)
        *out = AsyncGPUReadbackScriptRequest {handle.request, int32_t(handle.version)};
}

// A recycled or refused request counts as done with an error.
bool AsyncGPUReadbackRequest_IsDone_Injected(AsyncGPUReadbackScriptRequest* self)
{
    AsyncGPUReadbackManagedRequest* request = Current(self);
    // True for failed requests as well, so a script has to ask HasError before it reads the data.
    return request == nullptr || request->buffer.GetStatus() != kReadbackInFlight;
}

bool AsyncGPUReadbackRequest_HasError_Injected(AsyncGPUReadbackScriptRequest* self)
{
    AsyncGPUReadbackManagedRequest* request = Current(self);
    // False while the request is in flight, so this alone does not mean that the data is there.
    return request == nullptr || request->buffer.GetStatus() == kReadbackError;
}

int32_t AsyncGPUReadbackRequest_GetLayerDataSize_Injected(AsyncGPUReadbackScriptRequest* self)
{
    AsyncGPUReadbackManagedRequest* request = Current(self);
    if (request == nullptr || request->buffer.GetStatus() != kReadbackDone)
        return 0;
    // Capped because scripts receive a signed 32-bit size; GetData refuses layers larger than
    // that.
    return int32_t(std::min<uint64_t>(request->buffer.GetLayerSize(), INT32_MAX));
}

// A new byte array with one layer's data; null (logged) before the data arrived.
System::Array* AsyncGPUReadbackRequest_GetData_Injected(AsyncGPUReadbackScriptRequest* self, int32_t layer)
{
    AsyncGPUReadbackManagedRequest* request = Current(self);
    if (request == nullptr || request->buffer.GetStatus() != kReadbackDone)
    {
        ErrorString("AsyncGPUReadback - Cannot access the data as it is not available");
        return nullptr;
    }
    const uint64_t layerSize = request->buffer.GetLayerSize();
    // The order matters: the sign is tested before the cast to unsigned, and a zero layer size
    // before the division. With a capacity of 4096 and layers of 1024 bytes, layers 0 to 3 pass
    // and 4 is refused.
    if (layer < 0 || layerSize == 0 || uint64_t(layer) >= request->buffer.GetCapacity() / layerSize ||
        layerSize > uint64_t(INT32_MAX))
    {
        ErrorString(FormatText("AsyncGPUReadback - Invalid layer index: %d", layer));
        return nullptr;
    }
    sr::Array<uint8_t>* data = sr::Array<uint8_t>::New(intptr_t(layerSize));
    // The layer is widened to 64 bits before the multiplication, so the offset of a late, large
    // layer does not overflow. The script gets its own copy, which stays valid after the request
    // is recycled.
    std::memcpy(data->data(), request->buffer.GetData() + uint64_t(layer) * layerSize, size_t(layerSize));
    return data;
}
}

void RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadback()
{
    AddInternalCall("SedgeEngine.Rendering.AsyncGPUReadback::Request_Internal_Texture_Injected",
        &AsyncGPUReadback_Request_Internal_Texture_Injected);
}

void RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadbackRequest()
{
    AddInternalCall("SedgeEngine.Rendering.AsyncGPUReadbackRequest::IsDone_Injected", &AsyncGPUReadbackRequest_IsDone_Injected);
    AddInternalCall("SedgeEngine.Rendering.AsyncGPUReadbackRequest::HasError_Injected",
        &AsyncGPUReadbackRequest_HasError_Injected);
    AddInternalCall("SedgeEngine.Rendering.AsyncGPUReadbackRequest::GetLayerDataSize_Injected",
        &AsyncGPUReadbackRequest_GetLayerDataSize_Injected);
    AddInternalCall("SedgeEngine.Rendering.AsyncGPUReadbackRequest::GetData_Injected",
        &AsyncGPUReadbackRequest_GetData_Injected);
}
