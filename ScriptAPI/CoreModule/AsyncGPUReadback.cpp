/*
 * Forwards GPU readback requests from script code to the engine through internal call slots.
 * Request checks the texture, lets the engine fill in a request value and returns that value by
 * copy; the value's own methods then pass its address back to the engine to ask about progress and
 * data.
 */
#include "ScriptAPI/CoreModule/AsyncGPUReadback.h"

namespace SedgeEngine::Rendering
{
namespace
{
// Joins adjacent string literals into the full signature for calls whose only argument is the
// request by reference. Calls with further parameters spell their signature out.
#define SEDGE_READBACK_CALL(name) "SedgeEngine.Rendering.AsyncGPUReadbackRequest::" name "(SedgeEngine.Rendering.AsyncGPUReadbackRequest&)"
sr::InternalCall<bool (*)(AsyncGPUReadbackRequest*)> s_IsDone(SEDGE_READBACK_CALL("IsDone_Injected"));
sr::InternalCall<bool (*)(AsyncGPUReadbackRequest*)> s_HasError(SEDGE_READBACK_CALL("HasError_Injected"));
sr::InternalCall<int32_t (*)(AsyncGPUReadbackRequest*)> s_GetLayerDataSize(SEDGE_READBACK_CALL("GetLayerDataSize_Injected"));
#undef SEDGE_READBACK_CALL
sr::InternalCall<System::Array* (*)(AsyncGPUReadbackRequest*, int32_t)> s_GetData(
    "SedgeEngine.Rendering.AsyncGPUReadbackRequest::GetData_Injected(SedgeEngine.Rendering.AsyncGPUReadbackRequest&,System.Int32)");
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t, ScriptObjectPtr, AsyncGPUReadbackRequest*)> s_RequestTexture(
    "SedgeEngine.Rendering.AsyncGPUReadback::Request_Internal_Texture_Injected(SedgeEngine.Texture,System.Int32,"
    "System.Action`1[SedgeEngine.Rendering.AsyncGPUReadbackRequest],SedgeEngine.Rendering.AsyncGPUReadbackRequest&)");
}

// Nothing is cached in the request: each of these getters asks the engine again, so an answer can
// change between two calls.
bool AsyncGPUReadbackRequest::get_done() { return s_IsDone()(this); }
bool AsyncGPUReadbackRequest::get_hasError() { return s_HasError()(this); }
int32_t AsyncGPUReadbackRequest::get_layerDataSize() { return s_GetLayerDataSize()(this); }

sr::Array<uint8_t>* AsyncGPUReadbackRequest::GetData(int32_t layer)
{
    // The downcast is unchecked and relies on the engine returning a byte array; a null result
    // passes through as null.
    return static_cast<sr::Array<uint8_t>*>(s_GetData()(this, layer));
}

AsyncGPUReadbackRequest AsyncGPUReadback::Request(Texture* src, int32_t mipIndex,
    System::Action<AsyncGPUReadbackRequest>* callback)
{
    // Tested through the engine object's own conversion and not as a bare pointer. Raising here
    // keeps a rejected texture from reaching the engine call.
    if (!SedgeEngine::Object::op_Implicit(src))
        sr::Raise<System::ArgumentNullException>("src");
    // Zeroed first, so m_Ptr and m_Version hold defined values before the engine gets the address.
    AsyncGPUReadbackRequest request {};
    s_RequestTexture()(src, mipIndex, callback, &request);
    return request;
}

void RegisterAsyncGPUReadback(sr::Image* image)
{
    using R = AsyncGPUReadbackRequest;
    sr::DefineValueType<R>(image, "SedgeEngine.Rendering", "AsyncGPUReadbackRequest")
        .Field("m_Ptr", &R::m_Ptr, sr::kFieldPrivate)
        .Field("m_Version", &R::m_Version, sr::kFieldPrivate)
        .Method<&R::get_done>("get_done")
        .Method<&R::get_hasError>("get_hasError")
        .Method<&R::get_layerDataSize>("get_layerDataSize")
        .Method<&R::GetData>("GetData", {"layer"});
    sr::DefineClass<AsyncGPUReadback, System::Object>(image, "SedgeEngine.Rendering", "AsyncGPUReadback")
        .Method<&AsyncGPUReadback::Request>("Request", {"src", "mipIndex", "callback"});
}
}
