#pragma once
// The engine textures of a GI system: the real-time lightmap outputs and the
// views of its runtime data, each kind with its own format and settings.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/String.h"

class Texture2D;

enum GITextureKind : int32_t
{
    kGITextureCharting = 0,
    kGITextureAlbedo = 1,
    kGITextureEmissive = 2,
    kGITextureIrradiance = 3,
    kGITextureDirectionality = 4,
    kGITextureBaked = 5,
    kGITextureBakedDirectional = 6,
    kGITextureInputWorkspace = 7,
    kGITextureBakedAlbedo = 9,
    kGITextureBakedEmissive = 10,
    kGITextureBakedCharting = 11,
    kGITextureBakedTexelValidity = 12,
    kGITextureBakedUVOverlap = 13,
    kGITextureBakedLightmapCulling = 14,
};

struct GITextureKindInfo
{
    const char* suffix;  // "" for a kind without one
    int32_t format;
    int32_t colorSpace;
    int32_t lightmapFormat;
    uint32_t creationFlags;
    bool pointFilter;
    bool known;  // false: the defaults of a kind outside the table
};

// The irradiance kind's format depends on whether the device samples RGB9e5.
GITextureKindInfo GetGITextureKindInfo(int32_t kind, bool rgb9e5Supported);
// "Sedge GI (WxH)" and the kind's suffix.
core::string GetSystemTextureName(int32_t width, int32_t height, int32_t kind, bool rgb9e5Supported);

// A hidden, unsaved texture of the kind, all texels zero and uploaded; null when
// it cannot be made. With a label the pixels are kept under it.
Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t kind, const MemLabelId* label = nullptr);
