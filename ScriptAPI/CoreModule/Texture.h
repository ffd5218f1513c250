#pragma once
// SedgeEngine.Texture and SedgeEngine.RenderTexture: render textures made from a
// descriptor, a copy, sizes with a format, or borrowed from the engine's pool.
// Descriptors and formats are checked here before the engine sees them.
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct Texture : Object
{
    // The mip count that asks for the full chain.
    static constexpr int32_t GenerateAllMips = -1;
    static constexpr int32_t kSampleUsage = 0;

    // True when the device supports the format for the usage; otherwise logs an
    // error naming both with this texture as context.
    bool ValidateFormat(int32_t graphicsFormat, int32_t usage);
    // A texture format the device cannot sample: a compressed one only warns
    // (true), any other logs an error (false).
    bool ValidateTextureFormat(int32_t textureFormat);
    System::Exception* CreateNonReadableException();

    virtual int32_t get_width();
    virtual int32_t get_height();
    void set_width(int32_t value);  // not implemented: raises
    void set_height(int32_t value); // not implemented: raises
    virtual bool get_isReadable();
    int32_t get_wrapMode();
    void set_wrapMode(int32_t value);
    void set_filterMode(int32_t value);
    void set_anisoLevel(int32_t value);
    Vector2 get_texelSize();

    // Only initialises the script object: the engine makes wrappers of its textures through it.
    Texture() {}
};

struct Texture2D : Texture
{
    Texture2D() {}
    // RGBA32 (4) with the full mip chain.
    Texture2D(int32_t width, int32_t height);
    Texture2D(int32_t width, int32_t height, int32_t textureFormat, bool mipChain, bool linear = false);
    // A texture over a native texture of the graphics device (which its caller
    // keeps owning): sampled as it is, with no pixels of its own to read or upload.
    Texture2D(int32_t width, int32_t height, int32_t textureFormat, bool mipChain, bool linear, void* nativeTexture);
    static Texture2D* CreateExternalTexture(int32_t width, int32_t height, int32_t textureFormat, bool mipChain,
        bool linear, void* nativeTexture);

    static Texture2D* get_whiteTexture();
    int32_t get_format();
    bool get_isReadable() override;
    sr::Array<uint8_t>* GetRawTextureData();
    void SetPixel(int32_t x, int32_t y, Color color);
    Color GetPixelBilinear(float u, float v);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    bool Resize(int32_t width, int32_t height);
    bool Resize(int32_t width, int32_t height, int32_t textureFormat, bool hasMipMap);
    void ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps = true);
    sr::Array<Color>* GetPixels(int32_t miplevel = 0);
    sr::Array<Color32>* GetPixels32(int32_t miplevel = 0);

private:
    void Create(int32_t width, int32_t height, int32_t textureFormat, int32_t mipCount, bool linear,
        void* nativeTexture = nullptr);
    void CheckReadable();
};

struct Texture2DArray : Texture
{
    Texture2DArray() {}
    Texture2DArray(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, bool mipChain, bool linear = false);
    Texture2DArray(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount, bool linear);
    // A graphics format checked for sampling first (nothing is made when it fails);
    // the mip count -1 makes the whole chain.
    static Texture2DArray* FromGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
        int32_t flags, int32_t mipCount = GenerateAllMips);
    // A DefaultFormat code, resolved by the device.
    static Texture2DArray* FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat,
        int32_t flags);
    bool get_isReadable() override;

private:
    void Create(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount, bool linear);
    void CreateWithGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t flags,
        int32_t mipCount);
};

struct Texture3D : Texture
{
    Texture3D() {}
    // Always converted as linear: the volume texture has no sRGB form here.
    Texture3D(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, bool mipChain);
    Texture3D(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount);
    static Texture3D* FromGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat,
        int32_t flags, int32_t mipCount = GenerateAllMips);
    static Texture3D* FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat, int32_t flags);
    bool get_isReadable() override;
    void SetPixels(sr::Array<Color>* colors, int32_t miplevel = 0);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);

private:
    void Create(int32_t width, int32_t height, int32_t depth, int32_t textureFormat, int32_t mipCount);
    void CreateWithGraphicsFormat(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t flags,
        int32_t mipCount);
};

// Twelve 32-bit words, copied to and from the engine as they are.
struct RenderTextureDescriptor
{
    int32_t _width_k__BackingField;
    int32_t _height_k__BackingField;
    int32_t _msaaSamples_k__BackingField;
    int32_t _volumeDepth_k__BackingField;
    int32_t _mipCount_k__BackingField;
    int32_t _graphicsFormat;
    int32_t _depthBufferBits; // index into kDepthBits
    int32_t _dimension_k__BackingField;
    int32_t _shadowSamplingMode_k__BackingField;
    int32_t _vrUsage_k__BackingField;
    int32_t _flags;
    int32_t _memoryless_k__BackingField;

    static constexpr int32_t kDefaultFlags = 0x2 | 0x80;
    static constexpr int32_t kSRGBFlag = 0x4;
    static constexpr int32_t kCreatedFromScriptFlag = 0x20;
    static constexpr int32_t kDynamicScaleFlag = 0x400;

    static RenderTextureDescriptor Make(int32_t width, int32_t height, int32_t graphicsFormat, int32_t depthBufferBits,
        int32_t mipCount = Texture::GenerateAllMips);

    int32_t get_depthBufferBits() const; // an index outside the table raises IndexOutOfRangeException
    void set_depthBufferBits(int32_t bits);
    void set_graphicsFormat(int32_t format);
    void SetFlag(int32_t flag, bool on) { _flags = on ? (_flags | flag) : (_flags & ~flag); }
};
static_assert(sizeof(RenderTextureDescriptor) == 48);

// A render texture's surface as the engine hands it out.
struct RenderBuffer
{
    int32_t m_RenderTextureInstanceID;
    int32_t m_Padding;
    void* m_BufferPtr;
};

struct RenderTexture : Texture
{
    // Wrapper of an existing engine render texture.
    RenderTexture() {}
    explicit RenderTexture(RenderTextureDescriptor desc);
    explicit RenderTexture(RenderTexture* textureToCopy);
    // An unsupported format logs an error and leaves the object without an engine texture.
    RenderTexture(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat);
    RenderTexture(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat, int32_t mipCount);
    // RenderTextureFormat and read-write mode; the format defaults to 7.
    static RenderTexture* FromRenderTextureFormat(int32_t width, int32_t height, int32_t depth, int32_t format = kDefaultFormat,
        int32_t readWrite = 0);

    // RenderTextureFormat with a mip count, read-write mode 0.
    static RenderTexture* FromRenderTextureFormatWithMips(int32_t width, int32_t height, int32_t depth, int32_t format,
        int32_t mipCount);
    // A DefaultFormat code, resolved by the device.
    static RenderTexture* FromDefaultFormat(int32_t width, int32_t height, int32_t depth, int32_t defaultFormat);

    static constexpr int32_t kDefaultFormat = 7;
    static constexpr int32_t kRenderUsage = 4;

    int32_t get_width();
    void set_width(int32_t value);
    int32_t get_height();
    void set_height(int32_t value);
    void set_depth(int32_t value);
    int32_t get_graphicsFormat();
    void set_graphicsFormat(int32_t value);
    int32_t get_format();
    RenderBuffer get_colorBuffer();
    RenderBuffer get_depthBuffer();
    void DiscardContents(bool discardColor, bool discardDepth);
    void DiscardContents() { DiscardContents(true, true); }
    void MarkRestoreExpected();
    RenderTextureDescriptor get_descriptor();
    void set_descriptor(RenderTextureDescriptor desc) { SetRenderTextureDescriptor(desc); }
    void SetRenderTextureDescriptor(RenderTextureDescriptor desc);
    void SetSRGBReadWrite(bool sRGB);

    static void set_active(RenderTexture* rt);
    static RenderTexture* GetTemporary(RenderTextureDescriptor desc);
    static RenderTexture* GetTemporary(int32_t width, int32_t height, int32_t depthBuffer = 0,
        int32_t format = kDefaultFormat, int32_t readWrite = 0);
    static void ReleaseTemporary(RenderTexture* temp);
    // The graphics format for the pair, replaced by the device's compatible one with a warning.
    static int32_t GetCompatibleFormat(int32_t renderTextureFormat, int32_t readWrite);
    static void ValidateRenderTextureDesc(const RenderTextureDescriptor& desc);

private:
    static RenderTexture* GetTemporaryImpl(int32_t width, int32_t height, int32_t depthBuffer, int32_t graphicsFormat,
        int32_t antiAliasing, int32_t memoryless, int32_t vrUsage, bool useDynamicScale);
    void CreateFromSizes(int32_t width, int32_t height, int32_t depth, int32_t graphicsFormat);
};

void RegisterTextures(sr::Image* image);
}
