/*
 * Copies the current render target into temporary textures from the pool and binds them as shader
 * texture properties. Two routes lead through GetGrabTexture: GrabPassNow copies the pixels at
 * once, while GrabPasses::Prepare only reserves the texture and records a rectangle, and Apply
 * copies the pixels when the draw needs them. Both share the file-wide default texture and list of
 * named textures. ReleaseGrabTextures ends the life of these pointers, so a GrabPasses object must
 * not be applied after it.
 */
#include "Runtime/Shaders/ShaderImpl/GrabPasses.h"

#include <cmath>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Borrowed, not owned: the camera must outlive the render it is set for.
const GrabCamera* s_Camera = nullptr;
// The texture holding the current default-name grab, and the named grabs of this
// frame (property id, texture) in first-use order.
RenderTexture* DefaultGrabTexture = nullptr;
// An entry may hold null when the pool gave no texture; GetGrabTexture passes over it and tries
// again.
std::vector<std::pair<int32_t, RenderTexture*>> NamedGrabTextures;
// Property id of "_GrabTexture".
int32_t DefaultGrabTextureName = -1;

// Each alternative value is its counterpart plus 4: 1158 = 1154 + 4, and 134 = 130 + 4, where 130
// is the description's own default.
const uint32_t kFlagsAntiAliased = 1154, kAlternativeAntiAliased = 1158, kAlternativePlain = 134;

// Returns null when there is no pool or it has no texture to give. The caller must hand the result
// back through GiveBack.
RenderTexture* TakeTemporary(const RenderTextureDesc& source)
{
    RenderBufferManager* pool = GetRenderBufferManager();
    if (pool == nullptr)
        return nullptr;
    RenderTextureDesc desc = source;
    RenderTexture* texture = pool->GetTextures().GetTempBuffer(desc);
    if (texture != nullptr)
        texture->SetName("GrabPass Temp");
    return texture;
}

// Accepts null, and does nothing once the pool is gone.
void GiveBack(RenderTexture* texture)
{
    if (texture != nullptr)
        if (RenderBufferManager* pool = GetRenderBufferManager())
            pool->GetTextures().ReleaseTempBuffer(texture);
}

// The grab texture under that name, scale 1,1 and offset 0,0.
void PublishTexture(ShaderPropertySheet& sheet, int32_t name, const RenderTexture& texture)
{
    const FastPropertyName property = FastPropertyName::FromID(name);
    sheet.SetTextureID(property, texture.GetTextureID(), int32_t(texture.GetDimension()), 0);
    sheet.SetTextureScaleOffset(TexturePropertyNames(property), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

// Copies the binding but sets scale and offset to 1,1 and 0,0 instead of copying them. A source
// without the property leaves the target sheet as it was.
void CopyTextureProperty(const ShaderPropertySheet& from, int32_t name, ShaderPropertySheet& to)
{
    const FastPropertyName property = FastPropertyName::FromID(name);
    const int index = from.FindPropertyIndex(property, kShaderPropTexture);
    if (index < 0)
        return;
    const ShaderTextureValue value = from.GetTextureValue(index);
    to.SetTextureID(property, value.binding.textureID, value.binding.dimension, value.binding.textureExtra);
    to.SetTextureScaleOffset(TexturePropertyNames(property), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}
}

void SetCurrentGrabCamera(const GrabCamera* camera) { s_Camera = camera; }
const GrabCamera* GetCurrentGrabCamera() { return s_Camera; }

// Looked up on first use and then kept; ids do not change while the program runs, so the kept
// value stays valid.
int32_t GetDefaultGrabTextureName()
{
    if (DefaultGrabTextureName == -1)
        DefaultGrabTextureName = FastPropertyName::PropertyToID("_GrabTexture");
    return DefaultGrabTextureName;
}

RenderTexture* GetDefaultGrabTexture() { return DefaultGrabTexture; }

RenderTexture* FindNamedGrabTexture(int32_t name)
{
    for (const auto& entry : NamedGrabTextures)
        if (entry.first == name)
            return entry.second;
    return nullptr;
}

size_t GetNamedGrabTextureCount() { return NamedGrabTextures.size(); }

// An active target decides size, anti-aliasing, dimension and format, and the rectangle starts at
// 0,0. Without one the camera's pixel rectangle is rounded: x 10.4, y 0, width 1279.6, height 720
// gives {10, 0, 1280, 720}.
RenderTextureDesc GetGrabTextureDesc(const GrabCamera& camera, int32_t rect[4])
{
    RenderTextureDesc desc;  // 256 x 256, format 8, depth 2, dimension 2, flags 130
    uint32_t alternative = kAlternativePlain;
    const RenderTexture* active = RenderTexture::GetActive();
    if (active != nullptr)
    {
        const RenderTextureDesc& target = active->GetRenderTextureDesc();
        desc.width = target.width;
        desc.height = target.height;
        desc.antiAliasing = target.antiAliasing;
        desc.dimension = target.dimension;
        desc.colorFormat = target.colorFormat;
        if (target.flags & RenderTextureFlags::SRGBReadWrite)
        {
            desc.flags = kFlagsAntiAliased;
            alternative = kAlternativeAntiAliased;
        }
    }
    else
    {
        desc.width = int32_t(std::lround(camera.pixelRect.width));
        desc.height = int32_t(std::lround(camera.pixelRect.height));
        desc.colorFormat = camera.defaultColorFormat;
        if (camera.allowMSAA)
        {
            desc.flags = kFlagsAntiAliased;
            alternative = kAlternativeAntiAliased;
        }
    }
    desc.depthFormat = 0;
    // The alternative was picked in the branch above, so the choice made there survives: 1154
    // becomes 1158, and the default 130 becomes 134.
    if (desc.colorFormat != camera.deviceDefaultColorFormat)
        desc.flags = alternative;
    rect[0] = active ? 0 : int32_t(std::lround(camera.pixelRect.x));
    rect[1] = active ? 0 : int32_t(std::lround(camera.pixelRect.y));
    rect[2] = desc.width;
    rect[3] = desc.height;
    return desc;
}

// With grabNow false the texture is reserved but its pixels are left for a later GrabPixels.
// alreadyGrabbed reports that a named texture was taken earlier, whether or not its pixels have
// been copied yet.
RenderTexture* GetGrabTexture(const GrabCamera& camera, int32_t name, bool defaultName, bool grabNow, bool& alreadyGrabbed)
{
    int32_t rect[4];
    const RenderTextureDesc desc = GetGrabTextureDesc(camera, rect);
    alreadyGrabbed = false;
    RenderTexture* texture = nullptr;
    if (defaultName)
    {
        // The previous default texture goes back first, so at most one is held. Pointers kept from
        // an earlier default grab must not be used after this.
        GiveBack(DefaultGrabTexture);
        DefaultGrabTexture = texture = TakeTemporary(desc);
    }
    else
    {
        for (const auto& entry : NamedGrabTextures)
            if (entry.first == name && entry.second != nullptr)
            {
                alreadyGrabbed = true;
                return entry.second;
            }
        texture = TakeTemporary(desc);
        NamedGrabTextures.emplace_back(name, texture);
    }
    if (texture == nullptr)
        return nullptr;
    // The texture must exist on the device before pixels are copied into it.
    if (!texture->IsCreated())
        texture->Create();
    texture->CorrectVerticalTexelSize(false);
    if (grabNow)
        texture->GrabPixels(rect[0], rect[1], rect[2], rect[3]);
    texture->GetSettings().m_FilterMode = kTexFilterBilinear;
    texture->ApplySettings();
    return texture;
}

// Takes -1 for the default name. A named texture that is already held is only bound again, without
// a new copy; with no current camera nothing happens.
void GrabPassNow(int32_t grabName, ShaderPassContext& context)
{
    const GrabCamera* camera = GetCurrentGrabCamera();
    if (camera == nullptr)
        return;
    const bool defaultName = grabName == -1;
    const int32_t name = defaultName ? GetDefaultGrabTextureName() : grabName;
    bool alreadyGrabbed = false;
    if (RenderTexture* texture = GetGrabTexture(*camera, name, defaultName, true, alreadyGrabbed))
        PublishTexture(context.properties, name, *texture);
}

// Clears the pointers as well, so a second call finds nothing to return.
void ReleaseGrabTextures()
{
    GiveBack(DefaultGrabTexture);
    DefaultGrabTexture = nullptr;
    for (const auto& entry : NamedGrabTextures)
        GiveBack(entry.second);
    NamedGrabTextures.clear();
}

void ForgetGrabTextures()
{
    DefaultGrabTexture = nullptr;
    NamedGrabTextures.clear();
}

GrabPasses::~GrabPasses()
{
    // Only the records are deleted. Their textures belong to the file-wide state and go back
    // through ReleaseGrabTextures.
    for (auto& entry : m_Records)
        SEDGE_DELETE(entry.second, m_Label);
    m_Records.clear();
}

// Passes with the same name share one record, and so one texture. False means no record was made,
// and Apply will then do nothing for the name.
bool GrabPasses::Prepare(const ShaderPass& pass, const GrabCamera& camera)
{
    const bool defaultName = pass.grabTextureName == -1;
    const int32_t name = defaultName ? GetDefaultGrabTextureName() : pass.grabTextureName;
    auto found = m_Records.find(name);
    if (found != m_Records.end())
    {
        // The flag is only ever added to the record's description; the texture itself is not made
        // again.
        if (const RenderTexture* active = RenderTexture::GetActive())
            found->second->desc.flags |= active->GetRenderTextureDesc().flags & RenderTextureFlags::SRGBReadWrite;
        return true;
    }
    bool alreadyGrabbed = false;
    RenderTexture* texture = GetGrabTexture(camera, name, defaultName, false, alreadyGrabbed);
    if (texture == nullptr || texture->GetColorSurface() == nullptr)
        return false;
    Record* record = SEDGE_NEW(Record, m_Label)(m_Label);
    record->texture = texture;
    if (camera.stereoEyeTextures)
    {
        // Without a target texture the rectangle stays all zero until the clamp.
        if (camera.targetTexture != nullptr)
        {
            record->rect[2] = camera.targetTexture->GetDataWidth();
            record->rect[3] = camera.targetTexture->GetDataHeight();
        }
    }
    else
    {
        record->rect[0] = int32_t(std::lround(camera.pixelRect.x));
        record->rect[1] = int32_t(std::lround(camera.pixelRect.y));
        record->rect[2] = int32_t(std::lround(camera.pixelRect.width));
        record->rect[3] = int32_t(std::lround(camera.pixelRect.height));
    }
    // The rectangle comes from the camera while the texture may be sized after the active target,
    // so the two can disagree.
    texture->ClampGrabRect(record->rect[0], record->rect[1], record->rect[2], record->rect[3]);
    PublishTexture(record->sheet, name, *texture);
    record->flags = (defaultName ? kDefaultName : 0) | (alreadyGrabbed ? kGrabbed : 0);
    record->desc = texture->GetRenderTextureDesc();
    m_Records.emplace(name, record);
    // Binds the name globally before any pixels are copied; Apply later binds it in the sheet of
    // the draw.
    CopyTextureProperty(record->sheet, name, GlobalShaderPassContext->properties);
    return true;
}

// A named grab goes from flags 0 to 2 on its first Apply, and later calls only bind it. A default
// grab goes from 1 to 3, still fails the test because of bit 1, and so copies the target each
// time.
void GrabPasses::Apply(int32_t grabName, ShaderPassContext& context)
{
    const int32_t name = grabName == -1 ? GetDefaultGrabTextureName() : grabName;
    auto found = m_Records.find(name);
    if (found == m_Records.end())
        return;
    Record& record = *found->second;
    const bool namedAndGrabbed = (record.flags & kGrabbed) && !(record.flags & kDefaultName);
    if (!namedAndGrabbed)
    {
        record.texture->GrabPixels(record.rect[0], record.rect[1], record.rect[2], record.rect[3]);
        record.flags |= kGrabbed;
    }
    CopyTextureProperty(record.sheet, name, context.properties);
}
