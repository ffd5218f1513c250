// Stored quality, lightmap, graphics and render settings read by the sequential reader and
// by the tolerant reader against the class's own tree (with and without byte
// swapping), then repaired and woken the way the loader does; the lightmap
// settings' realtime-GI lookups then run over whatever indices were read.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
void Lookups(EnlightenSceneMapping& mapping)
{
    const int32_t systems = int32_t(mapping.GetSystems().size());
    for (int32_t s = -1; s <= systems; ++s)
    {
        const EnlightenRendererInformation* renderers = mapping.GetSystemRenderers(s);
        for (int32_t r = 0; renderers != nullptr && r < mapping.GetSystemRendererCount(s); ++r)
            mapping.GetRendererInputSystemHash(renderers[r].renderer.GetInstanceID());
        if (s >= 0 && s < systems)
        {
            const EnlightenSystemInformation& system = mapping.GetSystems()[size_t(s)];
            mapping.FindSystemAtlas(system.inputSystemHash);
            int32_t nx = 0, ny = 0;
            mapping.GetTerrainChunkCountsForSystem(system.inputSystemHash, nx, ny);
        }
    }
    for (const EnlightenTerrainChunksInformation& terrain : mapping.GetTerrainChunks())
    {
        (void)terrain;
        Vector4f st;
        int32_t first = 0, nx = 0, ny = 0;
        if (!mapping.GetRenderers().empty())
        {
            const int32_t id = mapping.GetRenderers()[0].renderer.GetInstanceID();
            mapping.GetTerrainChunkInfoForRenderer(id, first, nx, ny);
            mapping.GetTerrainChunkScaleOffset(id, Hash128(), st);
        }
    }
    mapping.ResetSceneRanges(1);
    EnlightenSceneMapping copy = mapping;
    mapping.AppendScene(2, copy);
    while (!mapping.GetSceneRanges().empty())
        mapping.RemoveScene(mapping.GetSceneRanges().size() - 1);
}
}

// The first byte picks the class (0 quality, 1 lightmaps, 2 graphics, 3 render
// settings; seeds written before the last two keep their bytes); the rest is the
// stored object.
SEDGE_FUZZ_TARGET(SettingsManagers)
{
    if (size < 1)
        return 0;
    const int kind = data[0] & 3;
    const bool quality = kind == 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        if (kind == 2)
        {
            GraphicsSettings* settings = ReadFuzzObject<GraphicsSettings>(reader, data + 1, size - 1);
            for (int k = -1; k <= 8; ++k)
                (void)settings->GetBuiltinShaderSettings(k);
            settings->SelectPlatformShaderDefines();
            DeleteObjectAndUnregister(settings);
        }
        else if (kind == 3)
        {
            RenderSettings* settings = ReadFuzzObject<RenderSettings>(reader, data + 1, size - 1);
            settings->CheckConsistency();
            settings->UpdateAmbientProbe();
            settings->UpdateFogGlobals();
            settings->UpdateIndirectSpecularColor();
            DeleteObjectAndUnregister(settings);
        }
        else if (quality)
        {
            QualitySettings* settings = ReadFuzzObject<QualitySettings>(reader, data + 1, size - 1);
            settings->CheckConsistency();
            settings->GetCurrent();
            DeleteObjectAndUnregister(settings);
        }
        else
        {
            LightmapSettings* settings = ReadFuzzObject<LightmapSettings>(reader, data + 1, size - 1);
            settings->AwakeFromLoad(kDidLoadThreaded);
            Lookups(settings->GetEnlightenSceneMapping());
            DeleteObjectAndUnregister(settings);
        }
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(SettingsManagers)
{
    auto emit = [&](const char* name, uint8_t kind, Object& object) {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.push_back(kind);
        SequentialBinaryWrite out(bytes, 0);
        object.WriteBinary(out);
        write(name, bytes.data(), bytes.size());
    };
    QualitySettings* quality = Object::Produce<QualitySettings>();
    quality->Reset();
    emit("quality-six-levels", 0, *quality);
    DeleteObjectAndUnregister(quality);

    LightmapSettings* lightmaps = Object::Produce<LightmapSettings>();
    lightmaps->Reset();
    dynamic_array<LightmapData> data(kMemTempAlloc);
    data.resize_initialized(2);
    lightmaps->SetLightmaps(data);
    EnlightenSceneMapping& mapping = lightmaps->GetEnlightenSceneMapping();
    for (int s = 0; s < 2; ++s)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = uint32_t(s);
        system.rendererSize = 1;
        system.atlasIndex = s;
        system.inputSystemHash = Hash128(uint64_t(s + 1), 0);
        mapping.GetSystems().push_back(system);
        EnlightenRendererInformation renderer;
        renderer.systemId = s;
        mapping.GetRenderers().push_back(renderer);
        EnlightenSystemAtlasInformation atlas;
        atlas.firstSystemId = s;
        mapping.GetSystemAtlases().push_back(atlas);
    }
    EnlightenTerrainChunksInformation terrain;
    terrain.firstSystemId = 1;
    terrain.numChunksInX = 1;
    terrain.numChunksInY = 1;
    mapping.GetTerrainChunks().push_back(terrain);
    mapping.GetProbesets().push_back(Hash128(9, 9));
    emit("lightmaps-two-systems", 1, *lightmaps);
    DeleteObjectAndUnregister(lightmaps);

    GraphicsSettings* graphics = Object::Produce<GraphicsSettings>();
    graphics->Reset();
    graphics->ResetFromContext();
    PlatformShaderDefines defines;
    defines.shaderPlatform = 9;
    defines.defines_Tier[2].bits = 0x11;
    graphics->GetShaderDefinesPerShaderCompiler().push_back(defines);
    graphics->GetAlwaysIncludedShaders().push_back(PPtr<Shader>());
    emit("graphics-one-define-entry", 2, *graphics);
    DeleteObjectAndUnregister(graphics);

    RenderSettings* render = Object::Produce<RenderSettings>();
    render->Reset();
    render->m_Fog = true;
    render->m_FogMode = RenderSettings::kFogLinear;
    render->m_AmbientMode = RenderSettings::kAmbientTrilight;
    emit("render-linear-fog-trilight", 3, *render);
    DeleteObjectAndUnregister(render);
}
