#pragma once
// RenderTexture: a texture the GPU renders into. A twelve-word descriptor says
// what it is; up to three device surfaces (colour, resolved colour for
// multisampling, depth) exist once it is created. The descriptor is editable only
// until then. Making it the render target and the GPU work on it (resolve, mips,
// grab, clear) live here too. Main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture.h"

class ShaderPropertySheet;

struct RenderTextureDesc
{
    int32_t width = 256;
    int32_t height = 256;
    int32_t antiAliasing = 1;
    int32_t volumeDepth = 1;
    int32_t mipCount = -1;
    uint32_t colorFormat = 8;
    uint32_t depthFormat = 2;
    uint32_t dimension = 2;
    uint32_t shadowSamplingMode = 2;
    uint32_t vrUsage = 0;
    uint32_t flags = 0x82;
    uint32_t memoryless = 0;
};
static_assert(sizeof(RenderTextureDesc) == 48, "the descriptor is copied to and from scripts as twelve words");

// The bits of RenderTextureDesc::flags.
struct RenderTextureFlags
{
    enum : uint32_t
    {
        MipMap = 0x1,
        AutoGenerateMips = 0x2,
        SRGBReadWrite = 0x4,
        NoAnisotropicFiltering = 0x8,
        EnableRandomWrite = 0x10,
        CreatedFromScript = 0x20,
        DepthSurfaceHint = 0x40,
        AllowVerticalFlip = 0x80,
        NoResolvedColorSurface = 0x100,
        KeepDepthOnlyTexture = 0x200,
        DynamicScale = 0x400,
        BindMS = 0x800,
        ReadableDepth = 0x1000,
        DisableCompatibleFormat = 0x2000,
    };
};

enum RenderTextureMemoryless : uint32_t { kRTMemorylessColor = 1, kRTMemorylessDepth = 2, kRTMemorylessMSAA = 4 };

// Colour formats that stand for a depth-only render texture and a shadow map.
enum { kRTFormatDepth = 142, kRTFormatShadowMap = 143 };

// SetActive flags.
enum RenderTextureActivateFlags : uint32_t
{
    kRTActivateKeepViewport = 0x1,
    kRTActivateResolveBound = 0x2,
    kRTActivateDontLoadColor = 0x4,
    kRTActivateDontLoadDepth = 0x8,
    kRTActivateDevice = 0x10,
    kRTActivateNoResolve = 0x20,
};

// What the device can do with render targets beyond the per-format use masks and
// sizes of GraphicsCaps. The defaults are those of the OpenGL ES device on Mesa.
struct RenderTextureCaps
{
    bool textureCoordsStartAtBottom = true;
    bool depthTextures = true;
    bool shadowMaps = true;
    bool depthCubemaps = true;
    bool renderTexture2DArray = true;
    bool renderTextureCubeArray = false;
    bool renderTexture3D = true;
    bool renderTexture3DOnlyWithRandomWrite = false;
    bool multisampled = true;
    bool multisampled2DArray = false;
    bool multisampledColorCarriesTexture = false;
    bool multisampledArrayColorCarriesTexture = false;
    bool boundDepthCarriesTexture = true;
    bool memoryless = false;
    bool memorylessMultisampled = false;
    bool dynamicResolution = false;
    // Copies from a render texture into a texture (what texture conversion needs).
    bool copyRenderTextureToTexture = true;
};
RenderTextureCaps& GetRenderTextureCaps();

class RenderTexture : public Texture
{
    DECLARE_OBJECT_CLASS(RenderTexture, Texture)
public:
    RenderTexture(MemLabelId label, ObjectCreationMode mode);
    ~RenderTexture() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    int GetDataWidth() const override { return m_Desc.width; }
    int GetDataHeight() const override { return m_Desc.height; }
    TextureDimension GetDimension() const override { return TextureDimension(m_Desc.dimension); }
    int GetElementCount() const override;
    bool IsDepthTexture() const override;
    bool IsRenderTarget() const override { return true; }
    bool IsMemoryless() const override;
    bool GetBindMS() const override { return (m_Desc.flags & RenderTextureFlags::BindMS) != 0; }
    bool GetEnableRandomWrite() const override { return (m_Desc.flags & RenderTextureFlags::EnableRandomWrite) != 0; }
    uint32_t GetVRUsage() const override { return m_Desc.vrUsage; }
    uint32_t GetShadowSamplingMode() const override { return m_Desc.shadowSamplingMode; }

    // Descriptor setters: each refuses (logged) once the surfaces exist.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetColorFormat(uint32_t format);
    void SetDepthFormat(uint32_t format);
    void SetMipMap(bool mipMap);
    void SetMipCount(int32_t count);
    void SetAutoGenerateMips(bool generate);
    void SetSRGBReadWrite(bool sRGB);
    void SetUseDynamicScale(bool scale);
    void SetAntiAliasing(int32_t samples);
    void SetBindTextureMS(bool bind);
    void SetVolumeDepth(int32_t depth);
    void SetDimension(uint32_t dimension);
    void SetShadowSamplingMode(uint32_t mode);
    void SetRenderTextureDesc(const RenderTextureDesc& desc);
    void SetRenderTextureDescFromScript(const RenderTextureDesc& desc);
    const RenderTextureDesc& GetRenderTextureDesc() const { return m_Desc; }
    void SetTextureFlag(uint32_t flag, bool on) { m_Desc.flags = on ? (m_Desc.flags | flag) : (m_Desc.flags & ~flag); }

    // The colour format actually used (a supported compatible one when allowed).
    uint32_t GetGraphicsFormat() const;
    uint32_t GetCompatibleColorFormat(uint32_t format, bool allowFallback) const;
    bool IsSRGBColorFormat() const;
    // The colour surface writes sRGB: SRGBReadWrite set in a linear project, for a colour format that is not float.
    bool NeedsSRGBWrite() const;
    bool UsesDynamicScale() const;
    bool IsFlipProjection() const;
    bool IsFlipped() const { return m_Flipped; }

    // Clamps sizes and samples and squares cubes.
    static void SanitizeDesc(RenderTextureDesc& desc);
    // Whether the device can create the descriptor (fix-ups written back, logged).
    static bool ValidateDescForCreate(RenderTextureDesc& desc, const RenderTexture* texture);
    static bool IsNativeDepthOnlyFormat(uint32_t format);

    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    bool Create(bool skipValidation = false);
    // Shared surfaces make the new ones aliases of them.
    bool CreateSurfaces(RenderSurfaceBase* colorShare, RenderSurfaceBase* depthShare, bool skipValidation);
    void Release();
    // Releases every awake render texture (device reset).
    static void ReleaseAll();

    RenderSurfaceBase* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceBase* GetResolvedColorSurface() const { return m_ResolvedColorSurface; }
    RenderSurfaceBase* GetDepthSurface() const { return m_DepthSurface; }
    TextureID GetDepthTextureID() const { return m_DepthTextureID; }
    bool IsDepthReadable() const { return m_DepthReadable; }
    bool GetDepthBoundMultisampled() const { return m_DepthBoundMultisampled; }

    uint64_t GetRuntimeMemorySize() const;
    void ApplySettings() override;
    void UpdateMipInfo(bool hasMips);
    void CorrectVerticalTexelSize(bool flipped);

    // The render texture whose colour (else depth) surface is bound at the slot.
    static RenderTexture* GetActive(int32_t index = 0);
    // Makes the texture (null: the back buffer) the render target.
    static void SetActive(RenderTexture* texture, int32_t mipLevel = 0, int32_t cubeFace = -1, int32_t depthSlice = 0,
        uint32_t flags = 0);
    // Several targets; a null colour or depth surface stands for the back buffer's.
    static void SetActive(int32_t colorCount, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
        RenderTexture* const* owners, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice, uint32_t flags);

    // Sets the sheet's texture property to this texture, scale (1, 1), no companions.
    void BindToPropertySheet(int32_t nameID, ShaderPropertySheet& sheet) const;

    void ResolveColorSurface();
    static void ResolveAntiAliasedSurface(RenderTexture* source, RenderTexture* target);
    bool GenerateMips();
    void GrabPixels(int32_t x, int32_t y, int32_t width, int32_t height);
    void ClampGrabRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    void DiscardContents(bool color, bool depth);
    void ClearContents();
    // Device hints both devices of this system ignore.
    void SetSurfaceHintA(int32_t) {}
    void SetSurfaceHintB(uint32_t, int32_t, int32_t, int32_t, float) {}
    void MarkRestoreExpected() {}

    // The temporary pool's entry for this texture (null: not temporary).
    void* GetTemporaryEntry() const { return m_TemporaryEntry; }
    void SetTemporaryEntry(void* entry) { m_TemporaryEntry = entry; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Creates the temporary pool; at device clean-up the pool is emptied and every
    // render texture gives its surfaces back while the device still exists.
    static void InitializeClass();
    static void CleanupClass();

private:
    bool RefuseWhenCreated(const char* message);
    void DestroySurfaces();
    // The device the surfaces were made on, when it is still the texture device.
    GfxDevice* SurfaceDevice() const;
    static void BindSetup(RenderTargetSetup& setup, RenderTexture* target, uint32_t flags);

    RenderTextureDesc m_Desc;
    TextureID m_DepthTextureID = 0;
    RenderSurfaceBase* m_ColorSurface = nullptr;
    RenderSurfaceBase* m_ResolvedColorSurface = nullptr;
    RenderSurfaceBase* m_DepthSurface = nullptr;
    RenderTexture* m_ListPrev = nullptr;
    RenderTexture* m_ListNext = nullptr;
    bool m_InList = false;
    bool m_DepthReadable = false;
    bool m_DepthBoundMultisampled = false;
    bool m_Flipped = false;
    void* m_TemporaryEntry = nullptr;
    GfxDevice* m_SurfaceDevice = nullptr;
    uint32_t m_SurfaceGeneration = 0;

    friend struct RenderTextureList;
};
