#pragma once
// The sampler state every texture carries (stored as "GLTextureSettings"), its
// consistency clamp, its adjustment to what the device can filter, the global
// anisotropy limits and the parameter block the device receives.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"

class GfxDevice;

enum TextureFilterMode : int32_t { kTexFilterNearest = 0, kTexFilterBilinear = 1, kTexFilterTrilinear = 2 };
enum TextureWrapMode : int32_t { kTexWrapRepeat = 0, kTexWrapClamp = 1, kTexWrapMirror = 2, kTexWrapMirrorOnce = 3 };
enum AnisotropicMode : int32_t { kAnisoDisabled = 0, kAnisoEnabled = 1, kAnisoForceEnabled = 2 };

// The sampling features of the device that the parameter block depends on.
struct SamplerDeviceSupport
{
    bool restrictedNonPowerOfTwo = false;  // non-power-of-two 2D textures only clamp
    bool mirrorOnce = false;
};

struct TextureSettings
{
    int32_t m_FilterMode = kTexFilterBilinear;
    int32_t m_Aniso = 1;
    float m_MipBias = 0.0f;
    int32_t m_WrapU = kTexWrapRepeat;
    int32_t m_WrapV = kTexWrapRepeat;
    int32_t m_WrapW = kTexWrapRepeat;

    static const char* GetTypeString() { return "GLTextureSettings"; }

    // Filter into 0-2, wraps into 0-3 (anisotropy and bias are left alone).
    void CheckConsistency();
    // Point filtering when the format the device samples this texture format with cannot filter linearly.
    void AdjustForTextureFormat(int32_t textureFormat);
    // The same for a render texture's graphics format.
    void AdjustForGraphicsFormat(uint32_t graphicsFormat);

    GfxTextureSamplerParams BuildParams(int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t shadowSamplingMode,
        bool notPowerOfTwo, const SamplerDeviceSupport& support) const;
    // Builds the block for the device and sends it.
    void Apply(GfxDevice& device, TextureID texture, int32_t dimension, bool hasMipMaps, int32_t colorSpace, int32_t shadowSamplingMode,
        bool notPowerOfTwo) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(m_FilterMode, "m_FilterMode");
        transfer.Transfer(m_Aniso, "m_Aniso");
        transfer.Transfer(m_MipBias, "m_MipBias");
        if constexpr (requires { transfer.StoredVersionIs(1); })
        {
            if (transfer.StoredVersionIs(1))
            {
                int32_t wrap = m_WrapU;
                transfer.Transfer(wrap, "m_WrapMode");
                m_WrapU = m_WrapV = m_WrapW = wrap;
                return;
            }
        }
        transfer.Transfer(m_WrapU, "m_WrapU");
        transfer.Transfer(m_WrapV, "m_WrapV");
        transfer.Transfer(m_WrapW, "m_WrapW");
    }
};

// The anisotropy every texture is held within; logs (and keeps) values outside 1-16.
void SetAnisoLimits(int32_t minimum, int32_t maximum);
void GetAnisoLimits(int32_t& minimum, int32_t& maximum);
// Stores the mode and its limits (nothing when unchanged unless forced). The
// texture classes re-apply their settings after calling it.
bool SetAnisotropicMode(int32_t mode, bool force);
int32_t GetAnisotropicMode();
