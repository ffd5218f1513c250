#pragma once
// How the GI kit writes a system's outputs into memory the engine owns: a GPU
// texture wraps an updater, which says where the system's first texel is, how
// far apart its rows are and which texel format it takes.
#include <cstdint>

namespace Enlighten
{
// Texel formats of an output texture.
enum : int32_t
{
    kGpuTextureRGBA8 = 3,   // 8-bit RGBA; irradiance goes in as RGBM
    kGpuTextureRGB9E5 = 11,  // shared-exponent RGB in 32 bits
};

// Irradiance output formats of the update manager's properties.
enum : int32_t
{
    kIrradianceOutputRGB9E5 = 5,
    kIrradianceOutputRGBM = 6,
};

// RGBM irradiance decodes as rgb * a * kRgbmRange.
constexpr float kRgbmRange = 5.0f;

class IGpuTextureUpdater
{
public:
    virtual void Release() = 0;
    virtual ~IGpuTextureUpdater() = default;
    virtual void* GetTexelAddress(int32_t mip) = 0;
    virtual int32_t GetRowPitch() const = 0;
    virtual int32_t GetSlicePitch() const = 0;
    // More than 1 for a cube map.
    virtual int32_t GetCount() const = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // Sent after new output has been written.
    virtual void OutputWritten() = 0;
    virtual void Invalidate() = 0;
    virtual bool IsFormatCompatible(int32_t format) const = 0;
};

class IGpuTexture
{
public:
    virtual void Release() = 0;
    virtual ~IGpuTexture() = default;
    virtual IGpuTextureUpdater* GetTextureUpdater() = 0;
};

uint32_t EncodeRGB9E5(float r, float g, float b);
uint32_t EncodeRGBM(float r, float g, float b);
}
