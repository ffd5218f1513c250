#pragma once
// Blits: one quad over the whole destination with an orthographic projection,
// drawn once per selected shader pass, with a small property sheet of its own
// (the source as "_MainTex" and its scale and offset) applied over the
// material's values. A null destination stands for the back buffer. The
// built-in blit materials are made on first use from the built-in shaders.
// Main thread.
#include <cstdint>

#include <vector>

#include "Runtime/Math/Vector2.h"

class Material;
class RenderTexture;
class Texture;
struct ShaderPassContext;

namespace ImageFilters
{
enum BlitFlags : uint32_t
{
    kBlitSetRenderTarget = 1,
    kBlitSetMainTexture = 2,
    kBlitKeepViewport = 4,
};

enum BuiltinBlitMaterial
{
    kBlitCopy = 0,
    kBlitTexArraySlice = 1,
    kBlitCopyDepth = 2,
    kBlitConvertTexture = 3,
    kBlitToDepth = 4,
    kBlitToDepthMSAA = 5,
    kBlitTexArraySliceToDepth = 6,
    kBlitTexArraySliceToDepthMSAA = 7,
    kBlitFromTex2DToTexArraySlice = 8,
    kBuiltinBlitMaterialCount = 9
};

// The cached built-in material; made from its shader on first use. Null, with
// "Unable to blit. Shader is not yet initialized!", while the shader is missing.
Material* GetBlitMaterial(int32_t index);
Material* GetConvertTextureMaterial();
// Forgets the cached materials (shutdown); they are not destroyed.
void ClearBlitMaterialCache();

// Each returns true when something was drawn (or grabbed).
// Copy with a built-in material. A null source grabs the back buffer into dest.
bool Blit(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t sourceSlice, int32_t destSlice,
    const Vector2f& scale, const Vector2f& offset, uint32_t flags);
// Pass -1 draws every pass; cubeFace -1 for none.
bool BlitMaterial(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t destSlice, Material& material,
    int32_t pass, uint32_t flags, int32_t cubeFace, const Vector2f& scale, const Vector2f& offset);
// Every pass of the material, each quad carrying one texture coordinate set per
// offset (offsets in texels of the source); "_BlurOffsets" gets the first.
bool BlitMultiTap(ShaderPassContext& context, Texture* source, RenderTexture* dest, int32_t destSlice, Material& material,
    int32_t offsetCount, const Vector2f* offsets, int32_t cubeFace);
}

// Image effects: components that post-process a camera's image, called back
// with a source and a destination texture (null: the back buffer).
typedef void (*ImageEffectCallback)(void* userData, RenderTexture* source, RenderTexture* destination);

enum ImageEffectKind
{
    kImageEffectOpaque = 0,
    kImageEffectFinal = 1,
    kImageEffectAfterScale = 2,
};

struct ImageEffectEntry
{
    void* userData = nullptr;
    ImageEffectCallback callback = nullptr;
    bool transformsToLDR = false;
    bool usesCommandBuffer = false;
    int32_t kind = kImageEffectFinal;
    // The component's index among its game object's components (-1 when not found).
    int32_t position = -1;
    bool operator==(const ImageEffectEntry& o) const { return userData == o.userData && callback == o.callback; }
};

// A camera's registered effects: the opaque ones and the final ones (after
// scale among them), each list ordered by kind, then position.
class ImageEffectList
{
public:
    void Add(const ImageEffectEntry& entry);
    void Remove(const ImageEffectEntry& entry);
    const std::vector<ImageEffectEntry>& GetOpaque() const { return m_Opaque; }
    const std::vector<ImageEffectEntry>& GetFinal() const { return m_Final; }
    int32_t GetCommandBufferEffectCount() const { return m_CommandBufferCount; }

private:
    std::vector<ImageEffectEntry> m_Opaque;
    std::vector<ImageEffectEntry> m_Final;
    int32_t m_CommandBufferCount = 0;
};

namespace ImageFilters
{
// Runs the effects in order from source to destination through temporaries of
// the pool ("ImageEffects Temp"), each returned once the next effect read it;
// the caller's source is never returned.
void RenderImageEffects(ShaderPassContext& context, RenderTexture* source, RenderTexture* destination,
    const std::vector<ImageEffectEntry>& effects);
// The current camera stack's opaque effects (from its current source into itself)
// and final effects (from its current source into its final target). Both return
// the texture the camera renders into from then on (null: the back buffer).
RenderTexture* RenderOpaqueImageEffects(const ImageEffectList& effects);
RenderTexture* RenderFinalImageEffects(const ImageEffectList& effects);
}
