/*
 * Turns a render texture's descriptor into device surfaces and looks after them until release: a
 * color surface, a depth surface and, for some multisampled textures, a resolved color surface.
 * Descriptor setters mostly work only before creation; creation then validates the descriptor,
 * settles formats and sample count with the device, and enters the color and depth surfaces in
 * RenderTextureMap, through which a bound surface leads back to its texture. Activation gathers
 * surfaces into a target setup, and BindSetup resolves outgoing multisampled targets before
 * switching. Surfaces and texture IDs belong to one device generation, which SurfaceDevice checks.
 * Awake textures are linked in a list so that device cleanup can release them.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include "Runtime/Camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

IMPLEMENT_OBJECT_CLASS(RenderTexture, kClassRenderTexture)
IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRenderTexture, &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass)

RenderTextureCaps& GetRenderTextureCaps()
{
    // Built on first use and handed out by mutable reference, so a capability set through it is
    // seen by all later checks here.
    static RenderTextureCaps caps;
    return caps;
}

// Every awake render texture, in order of its last awakening.
struct RenderTextureList
{
    // Head and tail sit in function-local statics, so they are null before the first texture is
    // linked. The links themselves are members of the texture, so linking allocates nothing.
    static RenderTexture*& Head()
    {
        static RenderTexture* head = nullptr;
        return head;
    }
    static RenderTexture*& Tail()
    {
        static RenderTexture* tail = nullptr;
        return tail;
    }
    static void Unlink(RenderTexture* t)
    {
        // m_InList tells a lone element from a texture that is not linked, since both have null
        // links. Without this test, unlinking a texture outside the list would set Head() and
        // Tail() to null and drop the whole list. It also lets CleanupBeforeDestroy and the
        // destructor both call this.
        if (!t->m_InList)
            return;
        (t->m_ListPrev ? t->m_ListPrev->m_ListNext : Head()) = t->m_ListNext;
        (t->m_ListNext ? t->m_ListNext->m_ListPrev : Tail()) = t->m_ListPrev;
        t->m_ListPrev = t->m_ListNext = nullptr;
        t->m_InList = false;
    }
    static void PushBack(RenderTexture* t)
    {
        // A texture already linked is moved to the end rather than added twice: with A, B, C in
        // the list, awakening A again gives B, C, A.
        Unlink(t);
        // Reads the old tail before it is replaced. In an empty list it is null, and the texture
        // becomes the head as well.
        t->m_ListPrev = Tail();
        (Tail() ? Tail()->m_ListNext : Head()) = t;
        Tail() = t;
        t->m_InList = true;
    }
};

namespace
{
enum : int32_t { kUsageRender = 4, kUsageRandomWrite = 10 };

// v & (v - 1) clears the lowest set bit, so a power of two leaves zero: 8 & 7 is 0, while 6 & 5 is
// 4. The v > 0 test keeps out zero, which would pass otherwise.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

bool IsGammaProject() { return GetActiveColorSpace() == 0; }
bool IsLinearProject() { return GetActiveColorSpace() == 1; }

// Render-target use of a sample count: 1 -> 4, 2 -> 11, 4 -> 12, 8 -> 13.
int32_t SampleUsage(int32_t samples)
{
    switch (samples)
    {
        case 2: return 11;
        case 4: return 12;
        case 8: return 13;
        default: return kUsageRender;
    }
}

bool Supports(uint32_t format, int32_t use) { return GetGraphicsCaps().IsFormatSupported(int32_t(format), use, 0); }

// The depth-buffer format a render texture's depth surface is made in (0: none).
uint32_t DepthBufferGraphicsFormat(uint32_t depthFormat, int32_t use)
{
    if (depthFormat == 0)
        return 0;
    static const uint32_t k16[] = {90, 92, 94};
    static const uint32_t k24[] = {92, 94};
    // Depth format 1 has three candidates and any other non-zero value two. The lists share their
    // last two entries, so a request for format 1 can end in the same format as one for 2.
    const uint32_t* list = depthFormat == 1 ? k16 : k24;
    const int count = depthFormat == 1 ? 3 : 2;
    // The first candidate that can be rendered to is the answer, and only that one is tested for
    // the requested use; a failure there gives 0 and does not move on to the next. The chosen
    // format is thus the same for each use, so CreateSurfaces, which asks again with kUsageRender,
    // gets the format its sample loop tested.
    for (int i = 0; i < count; ++i)
        if (Supports(list[i], kUsageRender))
            return Supports(list[i], use) ? list[i] : 0;
    return 0;
}

// A depth-only texture still gets a color surface, and this picks its format. The last choice, 8,
// is returned without a test.
uint32_t PickDepthOnlyColorFormat()
{
    if (Supports(66, kUsageRender))
        return 66;
    if (Supports(67, kUsageRender))
        return 67;
    return 8;
}

// A surface object may exist and still stand for a failed creation, so a null test alone is not
// enough. Used both for surfaces just made and for shares passed in.
bool IsUsable(const RenderSurfaceBase* s)
{
    return s != nullptr && (s->flags & kSurfaceCreateFailed) == 0;
}
} // namespace

namespace
{
void ReleaseRenderTexturesAtDeviceCleanup()
{
    // The pool may be absent, and is emptied first when present. ReleaseAll then drops the
    // surfaces of the textures still in the list; the texture objects stay alive and can be
    // created again.
    if (RenderBufferManager* pool = GetRenderBufferManager())
        pool->CleanupAll();
    RenderTexture::ReleaseAll();
}
} // namespace

void RenderTexture::InitializeClass()
{
    // The callback uses the pool, so it is registered after the pool is made, and CleanupClass
    // takes the two steps back in reverse order.
    CreateRenderBufferManager();
    GfxDeviceCleanupCallbacks().Register(ReleaseRenderTexturesAtDeviceCleanup);
}

void RenderTexture::CleanupClass()
{
    GfxDeviceCleanupCallbacks().Unregister(ReleaseRenderTexturesAtDeviceCleanup);
    DestroyRenderBufferManager();
}

RenderTexture::RenderTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode)
{
    // Only a starting value from the device's coordinate origin; CreateSurfaces, BindSetup and
    // ResolveAntiAliasedSurface update it later.
    m_Flipped = !GetRenderTextureCaps().textureCoordsStartAtBottom;
}

RenderTexture::~RenderTexture()
{
    // SurfaceDevice is null once the device or generation that issued the ID is gone, so the ID is
    // never handed to a device that did not make it.
    if (GfxDevice* device = SurfaceDevice(); device != nullptr && m_DepthTextureID != 0)
        device->FreeTextureID(m_DepthTextureID);
    RenderTextureList::Unlink(this);
}

void RenderTexture::Reset()
{
    Super::Reset();
}

void RenderTexture::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Must run before UpdateMipInfo, which derives texel size and mip count from the descriptor:
    // sizes are then at least 1, and a depth format has already lost its MipMap flag. No surfaces
    // are made here; that waits for Create or the first use.
    SanitizeDesc(m_Desc);
    RenderTextureList::PushBack(this);
    UpdateMipInfo((m_Desc.flags & RenderTextureFlags::MipMap) != 0);
}

void RenderTexture::CleanupBeforeDestroy()
{
    // Cameras drawing into this texture go back to the screen.
    Camera::OnRenderTextureDestroyed(this);
    // Release may still warn with this object and unbind it as the active target, so it runs while
    // the object is whole and before the base class cleans up.
    Release();
    RenderTextureList::Unlink(this);
    Super::CleanupBeforeDestroy();
}

int RenderTexture::GetElementCount() const
{
    switch (m_Desc.dimension)
    {
        case kTexDim3D:
        case kTexDim2DArray:
        // For a cube array volumeDepth is returned as it stands; the fixed six applies to a single
        // cube map.
        case kTexDimCubeArray: return m_Desc.volumeDepth;
        case kTexDimCube: return 6;
        default: return 1;
    }
}

bool RenderTexture::IsDepthTexture() const { return IsDepthFormat(m_Desc.colorFormat); }

// --- Descriptor ---------------------------------------------------------------

bool RenderTexture::RefuseWhenCreated(const char* message)
{
    // True means the error has been logged and the setter must leave the descriptor alone. The
    // surfaces were made from that descriptor, so a later change would leave its size, format or
    // sample count at odds with them.
    if (!IsCreated())
        return false;
    ErrorStringObject(message, this);
    return true;
}

void RenderTexture::SetWidth(int32_t width)
{
    // There is no comparison with the current value first, so setting even the same width on a
    // created texture logs an error; setters such as SetDepthFormat accept an unchanged value
    // silently. The width is not clamped here: one below 1 is rejected by ValidateDescForCreate.
    if (RefuseWhenCreated("Setting width of already created render texture is not supported!"))
        return;
    m_Desc.width = width;
    UpdateMipInfo((m_Desc.flags & RenderTextureFlags::MipMap) != 0);
}

void RenderTexture::SetHeight(int32_t height)
{
    if (RefuseWhenCreated("Setting height of already created render texture is not supported!"))
        return;
    m_Desc.height = height;
    UpdateMipInfo((m_Desc.flags & RenderTextureFlags::MipMap) != 0);
}

void RenderTexture::SetColorFormat(uint32_t format)
{
    // The comparison is unsigned, so a negative number converted by the caller is refused too.
    if (format > kGraphicsFormatLast)
    {
        ErrorString("Invalid format used to a RenderTexture object");
        return;
    }
    if (RefuseWhenCreated("Setting color format of already created render texture is not supported!"))
        return;
    m_Desc.colorFormat = format;
}

void RenderTexture::SetDepthFormat(uint32_t format)
{
    if (format >= 3)
    {
        ErrorString("Invalid DepthBufferFormat!");
        return;
    }
    // Tested before RefuseWhenCreated, so that repeating the current value on a created texture is
    // not an error.
    if (format == m_Desc.depthFormat)
        return;
    if (RefuseWhenCreated("Setting depth format of already created render texture is not supported!"))
        return;
    m_Desc.depthFormat = format;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (RefuseWhenCreated("Setting mipmap mode of already created render texture is not supported!"))
        return;
    SetTextureFlag(RenderTextureFlags::MipMap, mipMap);
    UpdateMipInfo(mipMap);
}

void RenderTexture::SetMipCount(int32_t count)
{
    if (RefuseWhenCreated("Setting mipmap count of already created render texture is not supported!"))
        return;
    // Zero is stored as -1, and a negative count means no limit, as UpdateMipInfo applies mipCount
    // only when it is not negative. For a mipmapped 256 x 256 texture, 3 gives 3 levels and 0
    // gives the full 9.
    m_Desc.mipCount = count == 0 ? -1 : count;
    UpdateMipInfo((m_Desc.flags & RenderTextureFlags::MipMap) != 0);
}

void RenderTexture::SetAutoGenerateMips(bool generate)
{
    if (((m_Desc.flags & RenderTextureFlags::AutoGenerateMips) != 0) == generate)
        return;
    if (RefuseWhenCreated("Setting mipmap generation of already created render texture is not supported!"))
        return;
    SetTextureFlag(RenderTextureFlags::AutoGenerateMips, generate);
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    if (((m_Desc.flags & RenderTextureFlags::SRGBReadWrite) != 0) != sRGB
        && RefuseWhenCreated("Setting sRGB mode of already created render texture is not supported!"))
        return;
    SetTextureFlag(RenderTextureFlags::SRGBReadWrite, sRGB);
    // Keeps the color format in step with the flag by switching to its sRGB or linear member. A
    // format without such a member yields kGraphicsFormatNone and stays as it is.
    const uint32_t member = sRGB ? GetSRGBFormat(m_Desc.colorFormat) : GetLinearFormat(m_Desc.colorFormat);
    if (member != kGraphicsFormatNone)
        m_Desc.colorFormat = member;
}

void RenderTexture::SetUseDynamicScale(bool scale)
{
    if (((m_Desc.flags & RenderTextureFlags::DynamicScale) != 0) == scale)
        return;
    if (RefuseWhenCreated("Setting dynamic scaling of already created render texture is not supported!"))
        return;
    SetTextureFlag(RenderTextureFlags::DynamicScale, scale);
}

void RenderTexture::SetAntiAliasing(int32_t samples)
{
    if (samples <= 0)
    {
        ErrorStringObject("Invalid antiAliasing value (must be at least 1)", this);
        return;
    }
    // Any positive count is stored, 3 or 64 included. CreateSurfaces limits it to 32 and, with a
    // depth format present, halves it until the device accepts it.
    if (samples == m_Desc.antiAliasing)
        return;
    if (RefuseWhenCreated("Setting anti-aliasing of already created render texture is not supported!"))
        return;
    m_Desc.antiAliasing = samples;
}

void RenderTexture::SetBindTextureMS(bool bind)
{
    // Turning the flag on depends on the dimension already stored, so SetDimension has to come
    // first, as in SetRenderTextureDesc. Turning it off is allowed for each dimension.
    if (bind && m_Desc.dimension != kTexDim2D && m_Desc.dimension != kTexDim2DArray)
    {
        ErrorStringObject("Invalid operation for this texture type", this);
        return;
    }
    if (((m_Desc.flags & RenderTextureFlags::BindMS) != 0) == bind)
        return;
    if (RefuseWhenCreated("Setting bind as Texture2DMS of already created render texture is not supported!"))
        return;
    SetTextureFlag(RenderTextureFlags::BindMS, bind);
}

void RenderTexture::SetVolumeDepth(int32_t depth)
{
    if (depth == m_Desc.volumeDepth)
        return;
    if (RefuseWhenCreated("Setting volume depth of already created render texture is not supported!"))
        return;
    m_Desc.volumeDepth = depth;
}

void RenderTexture::SetDimension(uint32_t dimension)
{
    if (dimension < kTexDim2D || dimension > kTexDimCubeArray)
    {
        ErrorStringObject(FormatText("Setting unsupported RenderTexture dimension %d (only 2D, Cube, 3D, 2DArray, "
                                     "CubeArray are supported)",
                              int(dimension)),
            this);
        return;
    }
    if (dimension == m_Desc.dimension)
        return;
    if (RefuseWhenCreated("Setting dimension of already created render texture is not supported!"))
        return;
    m_Desc.dimension = dimension;
}

void RenderTexture::SetShadowSamplingMode(uint32_t mode)
{
    // Ignored without a message unless the texture is a shadow map. There is no created test
    // because the mode is a sampling setting and not part of the surfaces: ApplySettings passes it
    // to the device at once, or returns early when there are no surfaces yet.
    if (mode == m_Desc.shadowSamplingMode || m_Desc.colorFormat != kRTFormatShadowMap)
        return;
    m_Desc.shadowSamplingMode = mode;
    ApplySettings();
}

void RenderTexture::SetRenderTextureDesc(const RenderTextureDesc& desc)
{
    if (RefuseWhenCreated("Setting render texture desc of already created render texture is not supported!"))
        return;
    // Stored first, then each value goes through its setter so that a refused one
    // is not left behind: the previous descriptor's value stays for that field.
    const RenderTextureDesc previous = m_Desc;
    m_Desc = desc;
    m_Desc.colorFormat = previous.colorFormat;
    m_Desc.depthFormat = previous.depthFormat;
    m_Desc.antiAliasing = previous.antiAliasing;
    m_Desc.dimension = previous.dimension;
    const uint32_t kept = RenderTextureFlags::SRGBReadWrite | RenderTextureFlags::DynamicScale | RenderTextureFlags::BindMS;
    // MipMap starts cleared and is set through SetMipMap below, and the three kept flags start
    // from the old descriptor. The remaining flags, such as EnableRandomWrite and
    // AutoGenerateMips, are taken from desc here without a check.
    m_Desc.flags = (desc.flags & ~(RenderTextureFlags::MipMap | kept)) | (previous.flags & kept);
    SetWidth(desc.width);
    SetHeight(desc.height);
    SetColorFormat(desc.colorFormat);
    SetDepthFormat(desc.depthFormat);
    SetMipMap((desc.flags & RenderTextureFlags::MipMap) != 0);
    SetMipCount(desc.mipCount);
    // Has to follow SetColorFormat, because it replaces the stored format with its sRGB or linear
    // member; in the other order the format from desc would overwrite that choice.
    SetSRGBReadWrite((desc.flags & RenderTextureFlags::SRGBReadWrite) != 0);
    SetTextureFlag(RenderTextureFlags::KeepDepthOnlyTexture, (desc.flags & RenderTextureFlags::KeepDepthOnlyTexture) != 0);
    SetUseDynamicScale((desc.flags & RenderTextureFlags::DynamicScale) != 0);
    SetAntiAliasing(desc.antiAliasing);
    // Comes before SetBindTextureMS, which judges the new flag by the stored dimension.
    SetDimension(desc.dimension);
    SetBindTextureMS((desc.flags & RenderTextureFlags::BindMS) != 0);
    m_Desc.shadowSamplingMode = previous.shadowSamplingMode;
    SetShadowSamplingMode(desc.shadowSamplingMode);
    // SetShadowSamplingMode ignores formats other than the shadow map, so for those the mode is
    // stored directly. The format tested is the one now stored, which is the previous one if
    // desc's was refused.
    if (m_Desc.colorFormat != kRTFormatShadowMap)
        m_Desc.shadowSamplingMode = desc.shadowSamplingMode;
}

void RenderTexture::SetRenderTextureDescFromScript(const RenderTextureDesc& desc)
{
    SetRenderTextureDesc(desc);
    // Set last, since SetRenderTextureDesc replaces the flags with those of desc.
    SetTextureFlag(RenderTextureFlags::CreatedFromScript, true);
}

void RenderTexture::SanitizeDesc(RenderTextureDesc& desc)
{
    desc.width = std::max(desc.width, 1);
    desc.height = std::max(desc.height, 1);
    desc.volumeDepth = std::max(desc.volumeDepth, 1);
    // Out-of-range values are clamped without a message: a loaded count of 0 becomes 1 and 100
    // becomes 32.
    desc.antiAliasing = std::clamp(desc.antiAliasing, 1, 32);
    if (IsDepthFormat(desc.colorFormat))
        desc.flags &= ~RenderTextureFlags::MipMap;
    // Cube faces are square, and the width wins. The width is already at least 1 here, so the
    // height is too.
    if (desc.dimension == kTexDimCube)
        desc.height = desc.width;
}

bool RenderTexture::IsNativeDepthOnlyFormat(uint32_t format)
{
    const RenderTextureCaps& caps = GetRenderTextureCaps();
    // The format alone does not decide; the device must support that kind of depth texture.
    // Without the capability the same format is handled like a color format and goes through the
    // fallback lookup in GetCompatibleColorFormat.
    return (format == kRTFormatDepth && caps.depthTextures) || (format == kRTFormatShadowMap && caps.shadowMaps);
}

// Stops at the first failure, but is not a pure check: size, memoryless bits, depthFormat and
// shadowSamplingMode may be rewritten in desc, and changes made before a later failure remain. The
// texture may be null, in which case the requested format is tested as it is, without fallback.
bool RenderTexture::ValidateDescForCreate(RenderTextureDesc& desc, const RenderTexture* texture)
{
    const GraphicsCaps& gcaps = GetGraphicsCaps();
    const RenderTextureCaps& caps = GetRenderTextureCaps();
    if (desc.width < 1 || desc.height < 1)
    {
        ErrorStringObject("RenderTexture.Create failed: width & height must be larger than 0", texture);
        return false;
    }
    if (desc.dimension == kTexDimCube && (!IsPowerOfTwo(desc.width) || desc.width != desc.height))
    {
        ErrorStringObject("RenderTexture.Create failed: cube maps must be power of two and width must match height",
            texture);
        return false;
    }
    const int32_t maxSize = gcaps.maxRenderTextureSize;
    if (desc.width > maxSize || desc.height > maxSize)
    {
        if (!IsPowerOfTwo(desc.width) || !IsPowerOfTwo(desc.height))
        {
            ErrorStringObject("RenderTexture.Create failed: requested size is too large.", texture);
            return false;
        }
        // The loop below does not take a side under 4, so with a smaller maximum it would never
        // end.
        if (maxSize < 4)
        {
            ErrorStringObject(FormatText("RenderTexture.Create failed: maxRenderTextureSize(%d) is too small", maxSize),
                texture);
            return false;
        }
        // Only sizes with two power-of-two sides get here; others were refused above. Both sides
        // are halved together, which keeps the aspect ratio until one reaches 4: with a maximum of
        // 2048, 8192 x 16 becomes 4096 x 8 and then 2048 x 4.
        while (desc.width > maxSize || desc.height > maxSize)
        {
            desc.width = std::max(desc.width / 2, 4);
            desc.height = std::max(desc.height / 2, 4);
        }
    }
    // Tests the format that creation will really use after fallback. The lookup may log its own
    // warning or error about the requested format.
    const uint32_t tested = texture
        ? texture->GetCompatibleColorFormat(desc.colorFormat, (desc.flags & RenderTextureFlags::DisableCompatibleFormat) == 0)
        : desc.colorFormat;
    const bool depthOnly = IsNativeDepthOnlyFormat(desc.colorFormat);
    // A native depth-only format is exempt because its color surface does not use it;
    // PickDepthOnlyColorFormat supplies that surface's format.
    if (!depthOnly && !Supports(tested, kUsageRender))
    {
        ErrorStringObject(FormatText("RenderTexture.Create failed: format unsupported - %s (%d).",
                              GraphicsFormatToString(tested).c_str(), int(desc.colorFormat)),
            texture);
        return false;
    }
    // Random writes are judged by the linear member, so an sRGB texture passes when its linear
    // counterpart supports them.
    if ((desc.flags & RenderTextureFlags::EnableRandomWrite) && !Supports(GetLinearFormat(tested), kUsageRandomWrite))
    {
        ErrorStringObject(FormatText("RenderTexture.Create failed: format unsupported for random writes - %s (%d).",
                              GraphicsFormatToString(tested).c_str(), int(desc.colorFormat)),
            texture);
        return false;
    }
    if (desc.dimension == kTexDimCube && !caps.depthCubemaps && IsDepthFormat(desc.colorFormat))
    {
        ErrorStringObject("RenderTexture.Create failed: depth cubemap not supported.", texture);
        return false;
    }
    if (desc.dimension == kTexDimCubeArray && !caps.renderTextureCubeArray)
    {
        ErrorStringObject("RenderTexture.Create failed: CubeArray textures are not supported.", texture);
        return false;
    }
    if (desc.dimension == kTexDim2DArray && !caps.renderTexture2DArray)
    {
        ErrorStringObject("RenderTexture.Create failed: 2DArray textures are not supported.", texture);
        return false;
    }
    const bool randomWrite = (desc.flags & RenderTextureFlags::EnableRandomWrite) != 0;
    if (desc.dimension == kTexDim3D && (!caps.renderTexture3D || (caps.renderTexture3DOnlyWithRandomWrite && !randomWrite)))
    {
        ErrorStringObject("RenderTexture.Create failed: volume texture not supported.", texture);
        return false;
    }
    if ((desc.flags & RenderTextureFlags::EnableRandomWrite) && (desc.memoryless & kRTMemorylessColor))
    {
        WarningStringObject("RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not "
                            "compatible, excluding RenderTextureMemoryles.Color.",
            texture);
        // Random write wins over memoryless color: just that one bit is dropped and creation goes
        // on.
        desc.memoryless &= ~kRTMemorylessColor;
    }
    if (desc.dimension == kTexDim3D)
    {
        if (depthOnly || desc.depthFormat != 0)
        {
            ErrorStringObject("RenderTexture.Create failed: 3D textures with depth are not supported.", texture);
            return false;
        }
    }
    else if (depthOnly && desc.depthFormat == 0)
    {
        WarningStringObject("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                            "Changing to a 16 bit depth buffer.",
            texture);
        // The depth surface is the content of a depth-only texture, so it cannot do without one.
        // The descriptor itself is changed, and the texture reports the new depth format
        // afterwards.
        desc.depthFormat = 1;
    }
    // A mode stored before creation does not survive validation of a shadow map;
    // SetShadowSamplingMode can change it once the texture exists.
    if (desc.colorFormat == kRTFormatShadowMap)
        desc.shadowSamplingMode = 0;
    return true;
}

uint32_t RenderTexture::GetCompatibleColorFormat(uint32_t format, bool allowFallback) const
{
    // Native depth-only formats come back unchanged and never reach the color-format lookup or its
    // messages.
    if (IsNativeDepthOnlyFormat(format))
        return format;
    const uint32_t compatible = uint32_t(GetGraphicsCaps().FindSupportedAlternativeFormat(int32_t(format), kUsageRender));
    if (compatible == kGraphicsFormatNone)
    {
        ErrorStringObject(FormatText("Failed to create RenderTexture with %s (%d) format. The platform doesn't support "
                                     "that format, and it doesn't have a compatible format.",
                              GraphicsFormatToString(format).c_str(), int(format)),
            this);
        return kGraphicsFormatNone;
    }
    // Computed from the requested format, not from the alternative found. An sRGB format in a
    // gamma project is reported as such even when the device itself could render to it.
    const bool gammaSRGB = IsGammaProject() && IsSRGBFormat(format);
    if (allowFallback)
    {
        if (gammaSRGB)
        {
            WarningStringObject("Requested RenderTexture with sRGB format. sRGB formats are not supported in gamma mode, "
                                "fallback to a UNorm format.",
                this);
            const uint32_t linear = GetLinearFormat(format);
            // Prefers the linear member of the requested format and takes the device's general
            // alternative only when that member cannot be rendered to.
            return Supports(linear, kUsageRender) ? linear : compatible;
        }
        if (compatible != format)
            WarningStringObject(FormatText("Requested RenderTexture format %s (%d) is not supported on this platform, "
                                           "using %s (%d) fallback format",
                                    GraphicsFormatToString(format).c_str(), int(format),
                                    GraphicsFormatToString(compatible).c_str(), int(compatible)),
                this);
        return compatible;
    }
    if (gammaSRGB)
        ErrorStringObject("Failed to create RenderTexture with an sRGB format. sRGB formats are not supported in gamma "
                          "mode.",
            this);
    else if (compatible != format)
        ErrorStringObject(FormatText("Failed to create RenderTexture with %s (%d) format. That format isn't supported. "
                                     "You can use %s (%d) format instead.",
                              GraphicsFormatToString(format).c_str(), int(format),
                              GraphicsFormatToString(compatible).c_str(), int(compatible)),
            this);
    // The errors above only report. The requested format is returned as it is, and
    // ValidateDescForCreate decides from a support test whether creation fails.
    return format;
}

uint32_t RenderTexture::GetGraphicsFormat() const
{
    // More than a plain read: each call repeats the lookup and may log a fallback message again.
    // The descriptor keeps the requested format.
    return GetCompatibleColorFormat(m_Desc.colorFormat, (m_Desc.flags & RenderTextureFlags::DisableCompatibleFormat) == 0);
}

bool RenderTexture::IsSRGBColorFormat() const { return IsSRGBFormat(m_Desc.colorFormat); }

bool RenderTexture::NeedsSRGBWrite() const
{
    // Float formats store linear values, so they get no sRGB conversion even with the flag set.
    // The format tested is the one after fallback.
    return (m_Desc.flags & RenderTextureFlags::SRGBReadWrite) && IsLinearProject() && !IsFloatFormat(GetGraphicsFormat());
}

bool RenderTexture::UsesDynamicScale() const
{
    return (m_Desc.flags & RenderTextureFlags::DynamicScale) && GetRenderTextureCaps().dynamicResolution;
}

bool RenderTexture::IsFlipProjection() const
{
    // Only devices whose texture coordinates start at the top need an inverted projection, and the
    // texture must allow it. BindSetup uses the answer for the projection and for m_Flipped.
    return (m_Desc.flags & RenderTextureFlags::AllowVerticalFlip) && !GetRenderTextureCaps().textureCoordsStartAtBottom;
}

void RenderTexture::UpdateMipInfo(bool hasMips)
{
    int32_t count = 1;
    // With a zero side the texel size stays as it was, which avoids a division by zero, and the
    // count stays 1.
    if (m_Desc.width != 0 && m_Desc.height != 0)
    {
        SetTexelSize(Vector2f(1.0f / float(m_Desc.width), 1.0f / float(m_Desc.height)));
        count = hasMips ? CalculateMipMapCount3D(m_Desc.width, m_Desc.height, 1) : 1;
        // mipCount is an upper limit and cannot lengthen the chain: 12 on a 64 x 64 texture still
        // gives 7 levels.
        if (m_Desc.mipCount >= 0)
            count = std::min(m_Desc.mipCount, count);
    }
    // A mipCount of 0 read from a file would bring the count down to 0; a texture has at least its
    // base level.
    Texture::SetMipCount(std::max(count, 1));
}

void RenderTexture::CorrectVerticalTexelSize(bool flipped)
{
    if (GetRenderTextureCaps().textureCoordsStartAtBottom)
        return;
    Vector2f size = GetTexelSize();
    // The sign of the height carries the orientation, negative for content that is not flipped.
    // Taking the absolute value first makes repeated calls harmless: 1/256 becomes -1/256 and
    // stays there on a second call.
    size.y = flipped ? std::fabs(size.y) : -std::fabs(size.y);
    SetTexelSize(size);
}

// --- Surfaces -----------------------------------------------------------------

GfxDevice* RenderTexture::SurfaceDevice() const
{
    // Null unless the current device is the one that issued this texture's IDs and surfaces.
    // Comparing pointers is not enough, as a new device can be allocated at the address of the old
    // one; the generation tells them apart.
    GfxDevice* device = GetTextureGfxDevice();
    return device != nullptr && device == m_SurfaceDevice && m_SurfaceGeneration == GetTextureGfxDeviceGeneration()
        ? device
        : nullptr;
}

bool RenderTexture::Create(bool skipValidation) { return CreateSurfaces(nullptr, nullptr, skipValidation); }

// Either share may be null; a usable one is aliased in place of a new surface. On a texture that
// is already created the call succeeds at once and both shares are ignored. The result is all or
// nothing: on failure no surface is kept.
bool RenderTexture::CreateSurfaces(RenderSurfaceBase* colorShare, RenderSurfaceBase* depthShare, bool skipValidation)
{
    if (IsCreated())
        return true;
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
    {
        ErrorStringObject("RenderTexture.Create failed", this);
        return false;
    }
    if (!skipValidation && !ValidateDescForCreate(m_Desc, this))
        return false;
    // Texture IDs named by an earlier device are not this one's to reuse.
    if (m_SurfaceDevice != device || m_SurfaceGeneration != GetTextureGfxDeviceGeneration() || m_TexID == 0)
    {
        m_TexID = device->CreateTextureID();
        m_DepthTextureID = device->CreateTextureID();
        // Recording device and generation is what lets SurfaceDevice return a device for this
        // texture from now on.
        m_SurfaceDevice = device;
        m_SurfaceGeneration = GetTextureGfxDeviceGeneration();
    }
    RegisterTextureID();
    const GraphicsCaps& gcaps = GetGraphicsCaps();
    const RenderTextureCaps& caps = GetRenderTextureCaps();
    // From here on this is the format after fallback, which may differ from m_Desc.colorFormat.
    const uint32_t colorFormat = GetGraphicsFormat();
    const bool sRGBWrite = NeedsSRGBWrite();
    const bool depthOnly = IsNativeDepthOnlyFormat(colorFormat);
    const bool is2D = m_Desc.dimension == kTexDim2D;
    const bool is2DArray = m_Desc.dimension == kTexDim2DArray;
    bool mips = (m_Desc.flags & RenderTextureFlags::MipMap) != 0;
    // Only the local value is cleared; the MipMap flag in the descriptor stays set.
    // UpdateMipInfo(mips) at the end then reports a single level.
    if (mips && (!IsPowerOfTwo(m_Desc.width) || !IsPowerOfTwo(m_Desc.height)) && gcaps.npot < 2)
        mips = false;

    int32_t samples = std::max(1, std::min(m_Desc.antiAliasing, 32));
    if (m_Desc.depthFormat != 0)
    {
        int32_t accepted = 1;
        // Halves the count until color and depth formats both support it: 8 on a device that
        // manages 4 tries 8, then 4, and keeps 4. A depth-only texture skips the color test. If
        // nothing fits, or the dimension cannot be multisampled, the count is 1.
        if (caps.multisampled && (is2D || (is2DArray && caps.multisampled2DArray)))
            for (int32_t count = samples; count >= 2; count /= 2)
            {
                const int32_t use = SampleUsage(count);
                const bool colorOK = depthOnly || Supports(colorFormat, use);
                if (colorOK && DepthBufferGraphicsFormat(m_Desc.depthFormat, use) != 0)
                {
                    accepted = count;
                    break;
                }
            }
        samples = accepted;
    }
    const bool multisampled = samples >= 2;
    bool colorCarriesTexture = true;
    if (multisampled)
    {
        mips = false;
        // Decides which surface owns m_TexID, the ID shaders sample. With BindMS, or where the
        // device capability says so, it is the multisampled surface itself; otherwise it goes to
        // the separate resolved surface.
        colorCarriesTexture = (m_Desc.flags & RenderTextureFlags::BindMS) || (is2D && caps.multisampledColorCarriesTexture)
                              || (is2DArray && caps.multisampledArrayColorCarriesTexture);
    }

    TextureID colorID = 0, resolvedID = 0, depthID = 0;
    m_DepthReadable = false;
    if (depthOnly)
    {
        // Shaders sample the depth surface of a depth-only texture, so that surface takes the main
        // ID. When multisampled it does so only if one of the two flags asks for it, and otherwise
        // depthID stays 0.
        if (!multisampled || (m_Desc.flags & (RenderTextureFlags::BindMS | RenderTextureFlags::KeepDepthOnlyTexture)))
            depthID = m_TexID;
    }
    else
    {
        (colorCarriesTexture ? colorID : resolvedID) = m_TexID;
        bool readable = false;
        const bool readableFlag = (m_Desc.flags & RenderTextureFlags::ReadableDepth) != 0;
        // On devices where the bound depth surface can carry a texture, single-sampled 2D and 2D
        // array depth becomes readable without being asked for. Multisampled depth needs the
        // ReadableDepth flag, except in an array with vrUsage set whose color surface carries the
        // texture. The other dimensions, and other devices, follow the flag alone.
        if (caps.boundDepthCarriesTexture && m_Desc.depthFormat != 0)
        {
            if (is2D)
                readable = !multisampled || readableFlag;
            else if (is2DArray)
                readable = readableFlag || !multisampled || (colorCarriesTexture && m_Desc.vrUsage != 0);
            else
                readable = readableFlag;
        }
        else
            readable = readableFlag;
        if (readable)
        {
            depthID = m_DepthTextureID;
            m_DepthReadable = true;
        }
    }

    // The two bits split by sample count: the color bit applies at 1 and the MSAA bit from 2 up.
    // Both go by the antiAliasing asked for, not by the count accepted above.
    const bool memorylessColor = ((m_Desc.memoryless & kRTMemorylessColor) && m_Desc.antiAliasing == 1)
                                 || ((m_Desc.memoryless & kRTMemorylessMSAA) && m_Desc.antiAliasing >= 2);
    uint32_t colorFlags = 0;
    // Uses the local mips and sRGBWrite, which take device limits, multisampling and project color
    // space into account, and not the descriptor flags of the same purpose.
    if (mips)
        colorFlags |= 0x2;
    if (sRGBWrite)
        colorFlags |= 0x4;
    if (m_Desc.flags & RenderTextureFlags::EnableRandomWrite)
        colorFlags |= 0x10;
    if (m_Desc.flags & RenderTextureFlags::AutoGenerateMips)
        colorFlags |= 0x80;
    if (!(m_Desc.flags & RenderTextureFlags::AllowVerticalFlip))
        colorFlags |= 0x8000;
    // The same bit is later tested in a surface's flags by SetActive and GrabPixels to recognize a
    // memoryless surface.
    if (memorylessColor)
        colorFlags |= 0x2000;
    if (UsesDynamicScale())
        colorFlags |= 0x100;
    if (depthOnly || (colorID == 0 && !multisampled))
        colorFlags |= kSurfaceCreateNoTexture;
    if (m_Desc.vrUsage != 0)
        colorFlags |= 0x200;
    if (m_Desc.flags & RenderTextureFlags::BindMS)
        colorFlags |= 0x4000;
    const uint32_t surfaceColorFormat = depthOnly ? PickDepthOnlyColorFormat() : colorFormat;
    // A 2D or cube texture is made with depth 1 whatever volumeDepth holds.
    const int32_t depth = (is2D || m_Desc.dimension == kTexDimCube) ? 1 : m_Desc.volumeDepth;

    // A share that failed or has no texture ID is passed over, and the texture gets a surface of
    // its own.
    if (IsUsable(colorShare) && colorShare->textureID != 0)
        m_ColorSurface = device->AliasRenderSurface(colorID, *colorShare);
    else
        m_ColorSurface = device
                             ->CreateRenderColorSurfaceWithMips(colorID, m_Desc.width, m_Desc.height, samples, depth,
                                 m_Desc.mipCount, m_Desc.dimension, int32_t(surfaceColorFormat), colorFlags)
                             .object;
    // A single-sampled surface for ResolveColorSurface to fill, needed only when the multisampled
    // one does not carry the texture. kSurfaceCreateNoTexture is masked off because, for a color
    // format, this is the surface that shaders sample.
    if (multisampled && !colorCarriesTexture &&
        !(m_Desc.flags & (RenderTextureFlags::BindMS | RenderTextureFlags::NoResolvedColorSurface)))
        m_ResolvedColorSurface = device
                                     ->CreateRenderColorSurfaceWithMips(resolvedID, m_Desc.width, m_Desc.height, 1, depth,
                                         m_Desc.mipCount, m_Desc.dimension, int32_t(surfaceColorFormat),
                                         colorFlags & ~kSurfaceCreateNoTexture)
                                     .object;
    if (multisampled && !caps.textureCoordsStartAtBottom)
        m_Flipped = true;

    uint32_t depthFlags = 0;
    if (m_Desc.colorFormat == kRTFormatShadowMap)
        depthFlags |= 0x8;
    if (m_Desc.flags & RenderTextureFlags::DepthSurfaceHint)
        depthFlags |= 0x20;
    if (!(m_Desc.flags & RenderTextureFlags::AllowVerticalFlip))
        depthFlags |= 0x8000;
    if (m_Desc.memoryless & kRTMemorylessDepth)
        depthFlags |= 0x2000;
    if (UsesDynamicScale())
        depthFlags |= 0x100;
    // A depth surface is made even without a depth format: the format passed is then 0, and these
    // flags mark the case. The test further down requires a usable depth surface for each texture,
    // so it cannot simply be left out.
    if (m_Desc.depthFormat == 0)
    {
        depthFlags |= 0x1000;
        if (depthID == 0)
            depthFlags |= kSurfaceCreateNoTexture;
    }
    if (m_Desc.vrUsage != 0)
        depthFlags |= 0x200;
    m_DepthBoundMultisampled = false;
    if ((m_Desc.flags & RenderTextureFlags::BindMS) || (multisampled && (m_Desc.flags & RenderTextureFlags::ReadableDepth)))
    {
        depthFlags |= 0x4000;
        m_DepthBoundMultisampled = true;
    }
    if (IsUsable(depthShare) && depthShare->textureID != 0)
        m_DepthSurface = device->AliasRenderSurface(depthID, *depthShare);
    else
        m_DepthSurface = device
                             ->CreateRenderDepthSurface(depthID, m_Desc.width, m_Desc.height, samples, depth,
                                 m_Desc.dimension, int32_t(DepthBufferGraphicsFormat(m_Desc.depthFormat, kUsageRender)),
                                 depthFlags)
                             .object;

    // The resolved surface is optional, so null is no failure here; only one that was made and
    // failed counts.
    const bool resolvedMissing = m_ResolvedColorSurface != nullptr && !IsUsable(m_ResolvedColorSurface);
    if (!IsUsable(m_ColorSurface) || !IsUsable(m_DepthSurface) || resolvedMissing)
    {
        ErrorStringObject("RenderTexture.Create failed", this);
        // Takes down whatever was made, including surface objects that only record a failure,
        // hence the plain null test instead of IsUsable. Nulling the members keeps later calls
        // away from destroyed surfaces.
        for (RenderSurfaceBase** s : {&m_ColorSurface, &m_ResolvedColorSurface, &m_DepthSurface})
            if (*s)
            {
                RenderSurfaceHandle handle(*s);
                device->DestroyRenderSurface(handle);
                *s = nullptr;
            }
        return false;
    }
    device->SetRenderSurfaceName(m_ColorSurface, GetName());
    device->SetRenderSurfaceName(m_DepthSurface, GetName());
    // Entered only once all surfaces are known to be good. The resolved surface gets no entry, so
    // Release has to compare it by pointer.
    RenderTextureMap::Insert(m_ColorSurface, this);
    RenderTextureMap::Insert(m_DepthSurface, this);
    // Stored before ApplySettings, which reads it back; UpdateMipInfo goes ahead of it for the
    // same reason, as the mip count is passed to the device too.
    SetStoredColorSpaceNoApply(sRGBWrite ? 1 : 0);
    UpdateMipInfo(mips);
    ApplySettings();
    return true;
}

void RenderTexture::Release()
{
    if (!IsCreated())
        return;
    // Null when the device of these surfaces has gone. Nothing can then be bound, and
    // DestroySurfaces only clears the pointers.
    GfxDevice* device = SurfaceDevice();
    if (device != nullptr)
    {
        bool warned = false;
        if (GetActive(0) == this)
        {
            WarningStringObject("Releasing render texture that is set to be RenderTexture.active!", this);
            warned = true;
        }
        else
        {
            // GetActive(0) misses a texture bound in a higher slot, and the map does not know the
            // resolved surface, so each slot is compared directly. One warning is enough, hence
            // the !warned condition.
            for (int32_t i = 0; i < kMaxSupportedRenderTargets && !warned; ++i)
            {
                const RenderSurfaceBase* bound = device->GetActiveRenderColorSurface(i);
                if (bound != nullptr && (bound == m_ColorSurface || bound == m_ResolvedColorSurface || bound == m_DepthSurface))
                {
                    WarningStringObject("Releasing render texture that has a target bound as an active color surface!",
                        this);
                    warned = true;
                }
            }
            if (!warned && m_DepthSurface != nullptr && device->GetActiveRenderDepthSurface() == m_DepthSurface)
            {
                WarningStringObject("Releasing render texture that has a target bound as an active depth surface!", this);
                warned = true;
            }
        }
        // Returns to the back buffer before the surfaces are destroyed, so the device does not
        // keep a dead target bound. The switch may also resolve this texture in BindSetup, which
        // still needs its surfaces.
        if (warned)
            SetActive(nullptr, 0, -1, 0, 0);
    }
    DestroySurfaces();
}

void RenderTexture::DestroySurfaces()
{
    // Removed from the map first, so that a lookup made during the camera callbacks below no
    // longer finds this texture through them.
    RenderTextureMap::Erase(m_ColorSurface);
    RenderTextureMap::Erase(m_DepthSurface);
    // Cameras targeting these surfaces let go of them first.
    for (RenderSurfaceBase* surface : {m_ColorSurface, m_DepthSurface})
        if (surface != nullptr)
            Camera::OnRenderSurfaceReleased(surface, this);
    // Surfaces of a device that has since gone went with it.
    GfxDevice* device = SurfaceDevice();
    // Walks the addresses of the members so that each pointer is cleared, whether or not there was
    // a device left to destroy the surface with.
    for (RenderSurfaceBase** s : {&m_ColorSurface, &m_ResolvedColorSurface, &m_DepthSurface})
    {
        if (*s != nullptr && device != nullptr)
        {
            RenderSurfaceHandle handle(*s);
            device->DestroyRenderSurface(handle);
        }
        *s = nullptr;
    }
}

void RenderTexture::ReleaseAll()
{
    // Unbinding once up front spares the loop a warning and a target switch for a texture that is
    // still active.
    if (GetTextureGfxDevice() != nullptr)
        SetActive(nullptr, 0, -1, 0, 0);
    // Release does not unlink the texture, so m_ListNext remains usable after the call.
    for (RenderTexture* t = RenderTextureList::Head(); t != nullptr; t = t->m_ListNext)
        t->Release();
}

uint64_t RenderTexture::GetRuntimeMemorySize() const
{
    if (!IsCreated())
        return 0;
    const RenderTextureCaps& caps = GetRenderTextureCaps();
    const uint64_t area = uint64_t(m_Desc.width) * uint64_t(m_Desc.height);
    const uint64_t block = GetGraphicsFormatBlockSize(m_Desc.colorFormat);
    const bool memorylessSupported = m_Desc.antiAliasing > 1 ? caps.memorylessMultisampled : caps.memoryless;
    uint64_t color = area * block;
    if (m_ColorSurface == nullptr || (IsMemoryless() && memorylessSupported))
        color = 0;
    if (m_Desc.dimension == kTexDim3D || m_Desc.dimension == kTexDim2DArray || m_Desc.dimension == kTexDimCubeArray)
        color *= uint64_t(m_Desc.volumeDepth);
    else if (m_Desc.dimension == kTexDimCube)
        color *= 6;
    // The smaller levels add 1/4 + 1/16 + ... of the base, about a third: 1024 x 1024 at 4 bytes
    // is 4194304 bytes plus 1398101.
    if (m_Desc.flags & RenderTextureFlags::MipMap)
        color += color / 3;
    static const uint64_t kDepthBytes[3] = {0, 2, 4};
    uint64_t depth = area * kDepthBytes[m_Desc.depthFormat < 3 ? m_Desc.depthFormat : 0];
    if ((m_Desc.memoryless & kRTMemorylessDepth) && memorylessSupported)
        depth = 0;
    // An estimate from the antiAliasing asked for. A 256 x 256 2D texture with 4-byte color, depth
    // format 2 and 4 samples comes to (262144 + 262144) * 4 = 2097152 bytes, and a resolved
    // surface adds another 262144.
    uint64_t total = (color + depth) * uint64_t(m_Desc.antiAliasing);
    if (m_ResolvedColorSurface != nullptr)
        total += area * block;
    return total;
}

bool RenderTexture::IsMemoryless() const
{
    // The bit that counts is the one for the texture's main content: depth for a depth format,
    // color for the others.
    return IsDepthTexture() ? (m_Desc.memoryless & kRTMemorylessDepth) != 0 : (m_Desc.memoryless & kRTMemorylessColor) != 0;
}

void RenderTexture::ApplySettings()
{
    GfxDevice* device = SurfaceDevice();
    if (!IsCreated() || device == nullptr)
        return;
    // The adjustments below go into a copy. m_TextureSettings keeps the values the user chose,
    // which are also the ones serialized.
    TextureSettings settings = m_TextureSettings;
    const uint32_t format = GetGraphicsFormat();
    if (!Supports(format, 1))
        settings.m_FilterMode = kTexFilterNearest;
    // Depth is sampled clamped and without anisotropy. As both Apply calls share these settings, a
    // readable depth surface imposes this on the color texture as well.
    if (IsDepthFormat(format) || m_DepthReadable)
    {
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
    }
    if (m_Desc.flags & RenderTextureFlags::NoAnisotropicFiltering)
        settings.m_Aniso = 0;
    const int32_t colorSpace = IsLinearProject() ? GetStoredColorSpace() : 0;
    const bool npot = !IsPowerOfTwo(m_Desc.width) || !IsPowerOfTwo(m_Desc.height);
    settings.Apply(*device, m_TexID, int32_t(m_Desc.dimension), GetMipmapCount() > 1, colorSpace,
        int32_t(GetShadowSamplingMode()), npot);
    // The separate depth ID gets the same settings but is declared without mips, even when the
    // color texture has them.
    if (m_DepthReadable)
        settings.Apply(*device, m_DepthTextureID, int32_t(m_Desc.dimension), false, colorSpace,
            int32_t(GetShadowSamplingMode()), npot);
}

// --- Activation and GPU operations ----------------------------------------------

RenderTexture* RenderTexture::GetActive(int32_t index)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return nullptr;
    // With no color surface in the slot, the bound depth surface identifies the texture instead.
    // An empty higher slot therefore also answers with the owner of the bound depth surface.
    if (RenderSurfaceBase* color = device->GetActiveRenderColorSurface(index))
        return RenderTextureMap::Find(color);
    return RenderTextureMap::Find(device->GetActiveRenderDepthSurface());
}

void RenderTexture::SetActive(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags)
{
    // Activation creates missing surfaces on demand. If that fails the texture is treated as null,
    // so the back buffer becomes the target instead of the previous one staying bound.
    if (texture != nullptr && !texture->IsCreated() && !texture->CreateSurfaces(nullptr, nullptr, false))
        texture = nullptr;
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceBase* color = texture ? texture->m_ColorSurface : device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = texture ? texture->m_DepthSurface : device->GetBackBufferDepthSurface();
    int32_t mip = 0;
    // Limits the level by the texture's own mip count, which mipCount may have shortened. The
    // overload called below knows only the surface size and clamps against the full chain.
    if (texture != nullptr && texture->GetMipmapCount() > 1 && mipLevel >= 0)
        mip = std::min(mipLevel, texture->GetMipmapCount() - 1);
    RenderTexture* owners[1] = {texture};
    SetActive(1, &color, depth, owners, mip, cubeFace, depthSlice, flags);
}

void RenderTexture::SetActive(int32_t colorCount, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
    RenderTexture* const* owners, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return;
    // At least one target is set up, so colors must hold at least one entry. That entry may be
    // null, which stands for the back buffer.
    colorCount = std::clamp(colorCount, 1, int32_t(kMaxSupportedRenderTargets));
    RenderTargetSetup setup;
    setup.colorCount = uint32_t(colorCount);
    for (int32_t i = 0; i < colorCount; ++i)
    {
        RenderSurfaceBase* s = colors[i] ? colors[i] : device->GetBackBufferColorSurface();
        setup.colorSurfaces[i] = s;
        if (s == nullptr)
            continue;
        // Load and store actions serve one activation: they are copied into the setup and then
        // reset to 0 on the surface, so the next activation starts fresh. Memoryless surfaces keep
        // theirs. The don't-load flag overrides the load action of each color target.
        setup.colorLoadActions[i] = (flags & kRTActivateDontLoadColor) ? uint8_t(kLoadActionDontCare) : s->loadAction;
        setup.colorStoreActions[i] = s->storeAction;
        if (!(s->flags & 0x2000))
            s->loadAction = s->storeAction = 0;
    }
    setup.depthSurface = depth ? depth : device->GetBackBufferDepthSurface();
    if (RenderSurfaceBase* d = setup.depthSurface)
    {
        setup.depthLoadAction = (flags & kRTActivateDontLoadDepth) ? uint8_t(kLoadActionDontCare) : d->loadAction;
        setup.depthStoreAction = d->storeAction;
        if (!(d->flags & 0x2000))
            d->loadAction = d->storeAction = 0;
    }
    const RenderSurfaceBase* first = setup.colorSurfaces[0];
    // The back buffer is bound at level 0. For other surfaces the level stays inside the chain of
    // the first target: with 256 x 256 the highest is 8.
    if (mipLevel < 0 || first == nullptr || first->isBackBuffer)
        setup.mipLevel = 0;
    else
        setup.mipLevel = std::min(mipLevel, CalculateMipMapCount3D(first->width, first->height, 1) - 1);
    setup.cubemapFace = cubeFace;
    setup.depthSlice = depthSlice;
    // Translates activation flags into setup bits and passes two through unchanged. BindSetup
    // reads the resolve bits from setup.flags but kRTActivateKeepViewport from the original flags,
    // which is why it gets both.
    setup.flags = ((flags & kRTActivateDontLoadColor) ? 0x1u : 0u) | ((flags & kRTActivateDontLoadDepth) ? 0x2u : 0u)
                  | ((flags & kRTActivateResolveBound) ? 0x8u : 0u) | (flags & (kRTActivateDevice | kRTActivateNoResolve));
    GraphicsHelper::ValidateMemorylessActions(setup);
    // Only the first owner goes along, and it alone decides the projection flip and has its
    // m_Flipped updated.
    BindSetup(setup, owners ? owners[0] : nullptr, flags);
}

void RenderTexture::BindToPropertySheet(int32_t nameID, ShaderPropertySheet& sheet) const
{
    const FastPropertyName name = FastPropertyName::FromID(nameID);
    sheet.SetTextureID(name, GetTextureID(), int32_t(GetDimension()), 0);
    // Scale 1 and offset 0 are set along with the texture, so that values stored earlier under
    // this name do not distort it.
    sheet.SetTextureScaleOffset(TexturePropertyNames(name), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
}

void RenderTexture::BindSetup(RenderTargetSetup& setup, RenderTexture* target, uint32_t flags)
{
    // Needs a device; SetActive has already returned if there is none.
    GfxDevice& device = *GetTextureGfxDevice();
    // Multisampled targets being unbound are resolved first.
    if (!(setup.flags & kRTActivateNoResolve))
        for (int32_t i = 0; i < device.GetActiveRenderTargetCount(); ++i)
        {
            // Runs before SetRenderTargets, while the device still lists the outgoing targets. The
            // map gives the owner, and surfaces without one, such as those of the back buffer, are
            // passed over.
            RenderSurfaceBase* bound = device.GetActiveRenderColorSurface(i);
            RenderTexture* owner = bound ? RenderTextureMap::Find(bound) : nullptr;
            if (owner == nullptr || owner->m_Desc.antiAliasing <= 1
                || (owner->m_Desc.flags & (RenderTextureFlags::NoResolvedColorSurface | RenderTextureFlags::BindMS)))
                continue;
            bool staysBound = false;
            for (uint32_t j = 0; j < setup.colorCount; ++j)
                staysBound = staysBound || setup.colorSurfaces[j] == bound;
            // A target that is also in the new setup is still being drawn into, so its resolve
            // waits until it is unbound, unless bit 0x8, set from kRTActivateResolveBound, asks
            // for it now.
            if (!staysBound || (setup.flags & 0x8))
                owner->ResolveColorSurface();
        }
    device.SetRenderTargets(setup);

    const RenderSurfaceBase* first = setup.colorSurfaces[0];
    const bool backBuffer = first == nullptr || first->isBackBuffer;
    if (!(flags & kRTActivateKeepViewport))
    {
        RectInt viewport;
        viewport.x = viewport.y = 0;
        if (!backBuffer)
        {
            // The viewport covers the chosen mip level and is at least one pixel: 256 x 16 at
            // level 5 gives 8 x 1, where the shift alone would make the height 0.
            viewport.width = std::max(1, int32_t(first->width) >> setup.mipLevel);
            viewport.height = std::max(1, int32_t(first->height) >> setup.mipLevel);
        }
        else
        {
            viewport.width = first ? first->width : 0;
            viewport.height = first ? first->height : 0;
        }
        device.SetViewport(viewport);
    }
    // The back buffer and targets without a known owner are drawn without inversion.
    const bool flip = !backBuffer && target != nullptr && target->IsFlipProjection();
    device.SetInvertProjectionMatrix(flip);
    if (target != nullptr)
        target->m_Flipped = !flip;
}

void RenderTexture::ResolveColorSurface()
{
    GfxDevice* device = SurfaceDevice();
    // Without a resolved surface there is nothing to do; that covers single-sampled textures and
    // those whose multisampled surface carries the texture itself.
    if (device == nullptr || m_ResolvedColorSurface == nullptr)
        return;
    device->BeginDebugGroup("RenderTexture.ResolveAA");
    device->ResolveColorSurface(m_ColorSurface, m_ResolvedColorSurface);
    device->EndDebugGroup("RenderTexture.ResolveAA");
}

void RenderTexture::ResolveAntiAliasedSurface(RenderTexture* source, RenderTexture* target)
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr || source == nullptr || target == nullptr || target->m_ColorSurface == nullptr
        || source->m_ColorSurface == nullptr)
        return;
    device->BeginDebugGroup("RenderTexture.ResolveAA");
    device->ResolveColorSurface(source->m_ColorSurface, target->m_ColorSurface);
    device->EndDebugGroup("RenderTexture.ResolveAA");
    // The resolve copies the image as it is, so its orientation has to travel with it.
    target->m_Flipped = source->m_Flipped;
}

bool RenderTexture::GenerateMips()
{
    if (m_ColorSurface == nullptr)
    {
        ErrorStringObject("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not have "
                          "a color surface.",
            this);
        return false;
    }
    if (!(m_Desc.flags & RenderTextureFlags::MipMap))
    {
        ErrorStringObject("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to "
                          "true).",
            this);
        return false;
    }
    if (m_Desc.flags & RenderTextureFlags::AutoGenerateMips)
    {
        ErrorStringObject("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated "
                          "automatically (set autoGenerateMips to false to disable that behavior).",
            this);
        return false;
    }
    // True means the request passed the checks above; without a live device no mips are generated.
    if (GfxDevice* device = SurfaceDevice())
        device->GenerateMips(m_TexID);
    return true;
}

void RenderTexture::ClampGrabRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    // A negative origin is cut off by shrinking the rectangle: x = -10 with width 100 becomes x =
    // 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Desc.width);
    height = std::min(height, m_Desc.height);
}

void RenderTexture::GrabPixels(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!IsCreated() && !CreateSurfaces(nullptr, nullptr, false))
        return;
    // Pixels for a multisampled texture go into its resolved surface. Where it has none, the null
    // test below ends the call.
    RenderSurfaceBase* target = m_Desc.antiAliasing > 1 ? m_ResolvedColorSurface : m_ColorSurface;
    GfxDevice* device = SurfaceDevice();
    if (target == nullptr || device == nullptr)
        return;
    ClampGrabRect(x, y, width, height);
    if (target->flags & 0x2000)
    {
        ErrorString("Cannot grab pixels into RenderTexture from memoryless texture. Remove memoryless flag from Texture.");
        return;
    }
    device->GrabIntoRenderTexture(RenderSurfaceHandle(target), RenderSurfaceHandle(m_DepthSurface), x, y, width, height);
}

void RenderTexture::DiscardContents(bool color, bool depth)
{
    GfxDevice* device = SurfaceDevice();
    if (!IsCreated() || device == nullptr)
        return;
    // The resolved surface holds the same image, so it is discarded along with the color surface.
    // The surfaces themselves stay created.
    if (color)
        for (RenderSurfaceBase* s : {m_ColorSurface, m_ResolvedColorSurface})
            if (s)
            {
                RenderSurfaceHandle handle(s);
                device->DiscardSurface(handle);
            }
    if (depth && m_DepthSurface)
    {
        RenderSurfaceHandle handle(m_DepthSurface);
        device->DiscardSurface(handle);
    }
}

void RenderTexture::ClearContents()
{
    GfxDevice* device = SurfaceDevice();
    if (!IsCreated() || device == nullptr)
        return;
    const float black[4] = {0, 0, 0, 0};
    // If the texture is already a color target, it is cleared in place and no target switch or
    // restore is needed.
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_ColorSurface != nullptr && device->GetActiveRenderColorSurface(i) == m_ColorSurface)
        {
            device->Clear(7, black, 1.0f, 0);
            return;
        }
    RenderSurfaceBase* colors[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depth = nullptr;
    // At least one target is restored; a null entry there makes SetActive return to the back
    // buffer. Targets and viewport must both be read before the SetActive below replaces them.
    const int32_t count = std::max(1, device->GetActiveRenderSurfaces(colors, &depth));
    const RectInt viewport = device->GetViewport();
    const bool array = m_Desc.dimension == kTexDim2DArray;
    SetActive(this, 0, -1, array ? -1 : 0, 0);
    device->Clear(7, black, 1.0f, 0);
    RenderTexture* owners[kMaxSupportedRenderTargets] = {};
    // The owners are looked up again from the saved surfaces, so that BindSetup can restore the
    // projection flip of the first one.
    for (int32_t i = 0; i < count; ++i)
        owners[i] = colors[i] ? RenderTextureMap::Find(colors[i]) : nullptr;
    const bool boundArray = colors[0] != nullptr && colors[0]->dimension == kTexDim2DArray;
    SetActive(count, colors, depth, owners, 0, device->GetActiveCubemapFace(), boundArray ? -1 : 0, 0);
    // Comes last because SetActive has just set the viewport to the whole target.
    device->SetViewport(viewport);
}

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A pass that only remaps object references is done after the base class, since the fields
    // below hold none.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(3);
        // Signed copies carry the formats through the transfer, so a negative or too large number
        // from a file can be recognized before it reaches the descriptor.
        int32_t colorFormat = int32_t(m_Desc.colorFormat), depthFormat = int32_t(m_Desc.depthFormat);
        transfer.Transfer(m_Desc.width, "m_Width");
        transfer.Transfer(m_Desc.height, "m_Height");
        transfer.Transfer(m_Desc.antiAliasing, "m_AntiAliasing");
        transfer.Transfer(m_Desc.mipCount, "m_MipCount");
        transfer.Transfer(depthFormat, "m_DepthFormat");
        transfer.Transfer(colorFormat, "m_ColorFormat");
        // The flags are stored as separate bools. The compatible-format flag is inverted on the
        // way, as the descriptor records it being disabled; the reading branch turns it back.
        bool mipMap = m_Desc.flags & RenderTextureFlags::MipMap, generate = m_Desc.flags & RenderTextureFlags::AutoGenerateMips,
             sRGB = m_Desc.flags & RenderTextureFlags::SRGBReadWrite, scale = m_Desc.flags & RenderTextureFlags::DynamicScale,
             bindMS = m_Desc.flags & RenderTextureFlags::BindMS,
             compatible = !(m_Desc.flags & RenderTextureFlags::DisableCompatibleFormat);
        transfer.Transfer(mipMap, "m_MipMap");
        transfer.Transfer(generate, "m_GenerateMips");
        transfer.Transfer(sRGB, "m_SRGB");
        transfer.Transfer(scale, "m_UseDynamicScale");
        transfer.Transfer(bindMS, "m_BindMS");
        transfer.Transfer(compatible, "m_EnableCompatibleFormat");
        // Pads the stream after the run of bools. The order of the transfers is part of the binary
        // layout, so moving a field changes the format.
        transfer.Align();
        transfer.Transfer(m_TextureSettings, "m_TextureSettings");
        int32_t dimension = int32_t(m_Desc.dimension);
        transfer.Transfer(dimension, "m_Dimension");
        transfer.Transfer(m_Desc.volumeDepth, "m_VolumeDepth");
        if constexpr (TransferFunction::IsReading())
        {
            SetTextureFlag(RenderTextureFlags::MipMap, mipMap);
            SetTextureFlag(RenderTextureFlags::AutoGenerateMips, generate);
            SetTextureFlag(RenderTextureFlags::DynamicScale, scale);
            SetTextureFlag(RenderTextureFlags::BindMS, bindMS);
            SetTextureFlag(RenderTextureFlags::DisableCompatibleFormat, !compatible);
            // Values a file can hold but a render texture cannot are put back in range.
            m_Desc.colorFormat = colorFormat >= 0 && colorFormat <= kGraphicsFormatLast ? uint32_t(colorFormat) : 8u;
            m_Desc.depthFormat = depthFormat >= 0 && depthFormat < 3 ? uint32_t(depthFormat) : 2u;
            m_Desc.dimension = dimension >= kTexDim2D && dimension <= kTexDimCubeArray ? uint32_t(dimension) : 2u;
            // A stored sRGB setting counts only in a linear project. In a gamma project the flag
            // is dropped and the format switched to its linear member, so the two agree. This has
            // to follow the range check on colorFormat, which both lookups take as input.
            const bool linearSRGB = IsLinearProject() && sRGB;
            SetTextureFlag(RenderTextureFlags::SRGBReadWrite, linearSRGB);
            const uint32_t member = linearSRGB ? GetSRGBFormat(m_Desc.colorFormat) : GetLinearFormat(m_Desc.colorFormat);
            if (member != kGraphicsFormatNone)
                m_Desc.colorFormat = member;
        }
    }
}
