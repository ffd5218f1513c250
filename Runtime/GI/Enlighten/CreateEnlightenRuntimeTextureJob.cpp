/*
 * Builds a texture that shows one kind of a system's runtime data. CreateRuntimeTexture finds the
 * system in the scene mapping, asks GetRuntimeTextureSize for the size that kind has, creates the
 * texture and lets Fill write its pixels before the upload. Fill reads the albedo and emission
 * from the data store, the irradiance and directionality from the atlas textures, and the
 * sample-point light from the update manager's worker. That last kind makes the calling thread
 * wait until the worker has run all it was given.
 */
#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/Enlighten/GeoSolverInput.h"
#include "Platform/Enlighten/UpdateManager.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/GIHelpers.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Half.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
enum FillResult
{
    kFilled = 0,
    kNoSize = 2,
    kNotMapped = 3,
    kNoSource = 4,
    kNotProduced = 5,
    kNoTarget = 6,
};

Geo::GeoGuid GuidOf(const Hash128& hash)
{
    return Geo::GeoGuid {hash.hashData.u64[0], hash.hashData.u64[1]};
}

// The identifier is an input system hash while the store is keyed by radiosity system hash, so the
// manager's id table translates first. An id that is not registered gives the zero hash.
RadiosityData* SystemData(EnlightenRuntimeManager& manager, const Hash128& identifier)
{
    return manager.GetDataStore().FindSystemData(manager.FindSystemDataHash(GuidOf(identifier)));
}

// Clamped, then rounded to the nearest: 0.5 gives 127.5 + 0.5 = 128, and 2.0 gives 255.
uint8_t ToByte(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The light the kit's worker holds for each sample point, as 8-bit colours.
FillResult LitSamplePoints(EnlightenRuntimeManager& manager, const Hash128& identifier, int32_t width, int32_t height,
                           std::vector<ColorRGBA32>& pixels)
{
    HLRTManager* updateManager = manager.GetOrCreateUpdateManager();
    RadiosityData* data = SystemData(manager, identifier);
    if (updateManager == nullptr || data == nullptr || data->inputWorkspace == nullptr)
        return kNotProduced;
    float* lighting = nullptr;
    int32_t points = 0;
    // The command carries the addresses of these two locals and the worker writes through them, so
    // this function must not return before the wait below is over.
    Enlighten::CopyInputLightingBufferInfo info {GuidOf(identifier), &lighting, &points};
    updateManager->EnqueueCommand(std::make_unique<Enlighten::WorkerFunctionParameterCommand<Enlighten::CopyInputLightingBufferInfo>>(
        &Enlighten::CpuUpdateManager::CopyInputLightingBuffer, info));
    updateManager->FlushAndWait();
    if (lighting == nullptr)
        return kNotProduced;
    pixels.assign(size_t(width) * size_t(height), ColorRGBA32(0, 0, 0, 0));
    // Bounded by the points copied, the system's clusters and the texels. Texels past the count
    // keep alpha 0, which tells them from a black point with alpha 255.
    const int32_t count = std::min(points, std::min(Geo::GetClusterCount(*data->inputWorkspace), width * height));
    for (int32_t i = 0; i < count; ++i)
        pixels[size_t(i)] = ColorRGBA32(ToByte(lighting[i * 3]), ToByte(lighting[i * 3 + 1]),
                                        ToByte(lighting[i * 3 + 2]), 255);
    // The worker's copy belongs to this function once the wait is over, so it is freed here.
    Geo::GeoFree(lighting, __FILE__, __LINE__, "InputLightingCopy");
    return kFilled;
}

FillResult Fill(EnlightenRuntimeManager& manager, const Hash128& identifier, const EnlightenSystemInformation& system,
                int32_t kind, Texture2D* source, Texture2D& target)
{
    const int32_t width = target.GetDataWidth(), height = target.GetDataHeight();
    const size_t texels = size_t(width) * size_t(height);
    RadiosityData* data = SystemData(manager, identifier);
    // With RGB9E5 output, emission and irradiance pass through float colours, so values above 1
    // are not cut to 1 as ToByte would do.
    if (IsIrradianceRGB9E5() && (kind == 2 || kind == 3))
    {
        std::vector<ColorRGBAf> colours(texels);
        if (kind == 3)
        {
            if (source == nullptr ||
                !source->GetPixels(system.atlasOffsetX, system.atlasOffsetY, width, height, 0, colours.data()))
                return kNoSource;
        }
        else
        {
            if (data == nullptr || data->emissiveTextureData == nullptr)
                return kNotProduced;
            const uint16_t* half = static_cast<const uint16_t*>(data->emissiveTextureData);
            for (size_t i = 0; i < texels; ++i)
                colours[i] = ColorRGBAf(HalfToFloat(half[i * 4]), HalfToFloat(half[i * 4 + 1]),
                                        HalfToFloat(half[i * 4 + 2]), HalfToFloat(half[i * 4 + 3]));
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                target.SetPixel(0, x, y, colours[size_t(y) * size_t(width) + size_t(x)]);
        return kFilled;
    }
    std::vector<ColorRGBA32> pixels(texels);
    if (kind == 3 || kind == 4)
    {
        if (source == nullptr ||
            !source->GetPixels32Rect(system.atlasOffsetX, system.atlasOffsetY, width, height, 0, pixels.data()))
            return kNoSource;
    }
    else if (kind == 1)
    {
        if (data == nullptr || data->albedoTextureData == nullptr)
            return kNotProduced;
        // Copies as many texels as the target has, so the target must have the size
        // GetRuntimeTextureSize gives for this kind; a larger one would read past the albedo data.
        std::memcpy(pixels.data(), data->albedoTextureData, texels * 4);
    }
    else if (kind == 2)
    {
        // The half-float emission as 8-bit colours.
        if (data == nullptr || data->emissiveTextureData == nullptr)
            return kNotProduced;
        const uint16_t* half = static_cast<const uint16_t*>(data->emissiveTextureData);
        for (size_t i = 0; i < texels; ++i)
            pixels[i] = ColorRGBA32(ToByte(HalfToFloat(half[i * 4])), ToByte(HalfToFloat(half[i * 4 + 1])),
                                    ToByte(HalfToFloat(half[i * 4 + 2])), ToByte(HalfToFloat(half[i * 4 + 3])));
    }
    else if (kind == 7)
    {
        const FillResult lit = LitSamplePoints(manager, identifier, width, height, pixels);
        if (lit != kFilled)
            return lit;
    }
    else
        return kNotProduced;
    target.SetPixels32(0, pixels.data(), pixels.size());
    return kFilled;
}
}

bool GetRuntimeTextureSize(EnlightenRuntimeManager& manager, const Hash128& identifier, int32_t kind, int32_t& width,
                           int32_t& height)
{
    RadiosityData* data = SystemData(manager, identifier);
    if (data == nullptr || data->systemCore == nullptr)
        return false;
    switch (kind)
    {
        case 0:
        case 3:
        case 4: return Geo::GetTextureSize(data->systemCore, 0, width, height);
        case 1:
            return data->albedoTextureData != nullptr && Geo::GetTextureSize(data->systemCore, 1, width, height);
        case 2:
            return data->emissiveTextureData != nullptr && Geo::GetTextureSize(data->systemCore, 1, width, height);
        case 7:
        {
            const int32_t points = data->inputWorkspace != nullptr ? Geo::GetClusterCount(*data->inputWorkspace) : -1;
            if (points < 1)
                return false;
            // Nearly square, with a spare row so that no point is lost: 10 points give width 3 and
            // height 10 / 3 + 1 = 4, room for 12. An exact square gets the extra row too: 9 points
            // give 3 x 4.
            width = std::max(int32_t(std::sqrt(double(points))), 1);
            height = points / width + 1;
            return true;
        }
        default: return false;
    }
}

Texture2D* CreateRuntimeTexture(EnlightenRuntimeManager& manager, const Hash128& identifier, int32_t kind)
{
    LightmapSettings* settings = GetLightmapSettings();
    const EnlightenSystemInformation* system =
        settings != nullptr ? settings->GetEnlightenSceneMapping().FindSystem(identifier) : nullptr;
    int32_t width = 0, height = 0;
    if (system == nullptr || !GetRuntimeTextureSize(manager, identifier, kind, width, height) || width <= 0 ||
        height <= 0)
        return nullptr;
    Texture2D* source = nullptr;
    // Only these two kinds read an atlas texture: output 0 for kind 3 and output 1 for kind 4. A
    // null source is not tested here, as Fill refuses it.
    if (kind == 3 || kind == 4)
        source = manager.GetSystemOutputTexture(system->radiositySystemHash, kind == 3 ? 0 : 1,
                                                settings->GetEnlightenSceneMapping());
    Texture2D* target = BuildSystemTexture(width, height, kind);
    if (target == nullptr)
        return nullptr;
    // Nothing else holds the new texture yet, so a failed fill has to destroy it here.
    if (Fill(manager, identifier, *system, kind, source, *target) != kFilled)
    {
        DestroyObjectImmediate(target);
        return nullptr;
    }
    target->UploadAsIs();
    return target;
}
