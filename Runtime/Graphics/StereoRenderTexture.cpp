/*
 * Borrows one or two render textures from the render buffer manager's temporary pool and hands
 * them back on Release or destruction. The allocated flag is tracked apart from the texture
 * pointers, and it alone decides whether Allocate and Release are accepted.
 */
#include "Runtime/Graphics/StereoRenderTexture.h"

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"

StereoRenderTexture::~StereoRenderTexture()
{
    if (m_Allocated)
        Release();
}

void StereoRenderTexture::Allocate(const RenderTextureDesc& descriptor)
{
    if (m_Allocated)
    {
        ErrorString("StereoRenderTexture already allocated.");
        return;
    }
    // Set before the manager is looked up: without a manager the object counts as allocated yet
    // empty, and needs Release before another Allocate.
    m_Allocated = true;
    // Usage 3 asks the VR device whether it shares one texture for both eyes;
    // this program has no VR device, so it takes one texture.
    const bool perEye = descriptor.vrUsage == 1;
    RenderBufferManager* manager = GetRenderBufferManager();
    if (manager == nullptr)
        return;
    RenderTextureDesc first = descriptor;
    m_EyeTextures[0] = manager->GetTextures().GetTempBuffer(first);
    if (perEye)
    {
        RenderTextureDesc second = descriptor;
        m_EyeTextures[1] = manager->GetTextures().GetTempBuffer(second);
    }
}

void StereoRenderTexture::Release()
{
    if (!m_Allocated)
    {
        ErrorString("Can't release a temp StereoRenderTexture that is not allocated.");
        return;
    }
    if (RenderBufferManager* manager = GetRenderBufferManager())
        for (RenderTexture*& texture : m_EyeTextures)
            if (texture != nullptr)
                manager->GetTextures().ReleaseTempBuffer(texture);
    // Cleared even when no manager is there to take the textures.
    m_EyeTextures[0] = m_EyeTextures[1] = nullptr;
    m_Allocated = false;
}

// An eye outside 0 and 1 gets the first texture, never an out-of-range index.
RenderTexture* StereoRenderTexture::GetEye(int eye) const
{
    if (m_EyeTextures[1] != nullptr && (eye == 0 || eye == 1))
        return m_EyeTextures[eye];
    return m_EyeTextures[0];
}
