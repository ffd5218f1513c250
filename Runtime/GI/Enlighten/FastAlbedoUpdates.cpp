#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/Renderer.h"

dynamic_array<AlbedoRendererEntry> BuildAlbedoRendererEntries(const EnlightenSceneMapping& mapping,
                                                              int32_t systemIndex)
{
    dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
    const EnlightenRendererInformation* renderers = mapping.GetSystemRenderers(systemIndex);
    const int32_t count = renderers != nullptr ? mapping.GetSystemRendererCount(systemIndex) : 0;
    if (count == 0)
        return entries;
    const Hash128& system = mapping.GetSystems()[size_t(systemIndex)].inputSystemHash;
    for (int32_t i = 0; i < count; ++i)
    {
        const EnlightenRendererInformation& info = renderers[i];
        AlbedoRendererEntry entry;
        entry.instanceID = info.renderer.GetInstanceID();
        // The meta pass lays the renderer out by its real-time scale-offset:
        // its place in the system's texture, which is what is drawn here.
        Vector4f place = EnlightenSceneMapping::GetRendererDynamicLightmapST(nullptr, info);
        Vector4f chunk(1.0f, 1.0f, 0.0f, 0.0f);
        if (mapping.GetTerrainChunkScaleOffset(entry.instanceID, system, chunk))
        {
            // A chunk system holds part of the terrain's lightmap: the terrain
            // renderer's own scale-offset comes first.
            Vector4f terrain(1.0f, 1.0f, 0.0f, 0.0f);
            Object* object = Object::IDToPointer(entry.instanceID);
            if (object != nullptr && object->Is<Renderer>())
                terrain = static_cast<Renderer*>(object)->GetLightmapST();
            place.z += place.x * terrain.z;
            place.w += place.y * terrain.w;
            place.x *= terrain.x;
            place.y *= terrain.y;
        }
        entry.lightmapST = chunk;
        entry.realtimeLightmapST = place;
        entries.push_back(entry);
    }
    return entries;
}
