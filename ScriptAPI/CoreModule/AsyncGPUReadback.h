#pragma once
// SedgeEngine.Rendering.AsyncGPUReadback: a script asks for the pixels of one
// mip level of a texture without stalling the frame; the delegate it passes is
// called with the request once the GPU copy arrived (from the player loop's
// early update), or at once when the request was refused. The request value
// answers whether it is done, failed and the data, which stays readable until
// the next frame's update.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine::Rendering
{
struct AsyncGPUReadbackRequest
{
    void* m_Ptr;
    int32_t m_Version;

    static constexpr bool kPointerFree = true;

    bool get_done();
    bool get_hasError();
    int32_t get_layerDataSize();
    // A copy of one layer's bytes; null (logged) before the data is there.
    sr::Array<uint8_t>* GetData(int32_t layer = 0);
};

struct AsyncGPUReadback : System::Object
{
    static AsyncGPUReadbackRequest Request(Texture* src, int32_t mipIndex,
        System::Action<AsyncGPUReadbackRequest>* callback);
};

void RegisterAsyncGPUReadback(sr::Image* image);
}
