#pragma once
// The temporary target (or pair of per-eye targets) a camera or the camera stack
// renders into when it needs an intermediate target, borrowed from the temporary
// render-texture pool between Allocate and Release.
#include "Runtime/Graphics/RenderTexture.h"

class StereoRenderTexture
{
public:
    StereoRenderTexture() = default;
    ~StereoRenderTexture();
    StereoRenderTexture(const StereoRenderTexture&) = delete;
    StereoRenderTexture& operator=(const StereoRenderTexture&) = delete;

    // Stereo usage 1 takes one texture per eye; 3 leaves it to the VR device
    // (one texture without one); anything else one texture. A second Allocate
    // is an error and changes nothing.
    void Allocate(const RenderTextureDesc& descriptor);
    // Returns the textures to the pool; an error when nothing is allocated.
    void Release();
    bool IsEmpty() const { return m_EyeTextures[0] == nullptr; }
    bool IsAllocated() const { return m_Allocated; }
    // The eye's texture, or the first one when there is only one.
    RenderTexture* GetEye(int eye) const;

private:
    RenderTexture* m_EyeTextures[2] = {nullptr, nullptr};
    bool m_Allocated = false;
};
