/*
 * Precomputes realtime GI for one scene and records the result in its lightmap settings. Each
 * renderer is first turned into a world-space surface with a flat colour; all surfaces together
 * are solved as one system, whose files are written before the settings are touched. The system is
 * then placed in a single atlas and every renderer gets its scale and offset there. Light probes
 * come last, because they are precomputed against the finished system. Hashes made from the scene
 * path tie the files to the entries in the settings.
 */
#include "Tools/DataBuilder/GIRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIScenePrecompute.h"
#include "Runtime/GI/HashFile.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SedgePropertySheet.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Returns the first component of the type, or null if the object has none; the caller has to
// check.
MeshFilter* FilterOf(GameObject& go)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (auto* filter = dynamic_cast<MeshFilter*>(go.GetComponentPtrAtIndex(i)))
            return filter;
    return nullptr;
}

// Works as FilterOf does, and null is likewise a normal result that SurfaceOf tests for.
Transform* TransformOf(GameObject& go)
{
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (auto* transform = dynamic_cast<Transform*>(go.GetComponentPtrAtIndex(i)))
            return transform;
    return nullptr;
}

// Clamps before scaling, so a colour of 2.0 gives 255 rather than wrapping round. It rounds to the
// nearest value: 0.5 * 255 = 127.5 becomes 128.
uint8_t Byte(float f)
{
    return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}

// The renderer's mesh in world space, coloured by its first material.
bool SurfaceOf(MeshRenderer& renderer, GISurface& surface, std::string& error)
{
    GameObject& go = renderer.GetGameObject();
    const std::string name = go.GetName();
    MeshFilter* filter = FilterOf(go);
    Mesh* mesh = filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMesh()) : nullptr;
    Transform* transform = TransformOf(go);
    // A missing filter, mesh or transform and a mesh without vertices all end here with the same
    // message, so later code can use all of them freely.
    if (mesh == nullptr || transform == nullptr || mesh->GetVertexCount() == 0)
    {
        error = "realtime GI renderer of \"" + name + "\" has no mesh";
        return false;
    }
    const uint32_t vertices = mesh->GetVertexCount();
    const StridedChannel positions = mesh->GetPositionChannel();
    if (positions.data == nullptr || (mesh->GetChannelMask() & (1u << kVertexChannelTexCoord0)) == 0)
    {
        error = "realtime GI renderer of \"" + name + "\" needs a mesh with positions and UVs";
        return false;
    }
    const Matrix4x4f world = transform->GetLocalToWorldMatrix();
    // Positions are packed as three floats per vertex, so vertex 2 fills elements 6 to 8.
    surface.positions.resize(size_t(vertices) * 3);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        Vector3f p;
        // The source is raw bytes with its own stride, so the position is copied out rather than
        // read through a cast pointer, which would assume alignment.
        std::memcpy(&p, positions.data + size_t(v) * positions.stride, sizeof(p));
        const Vector3f w = world.MultiplyPoint3(p);
        surface.positions[size_t(v) * 3] = w.x;
        surface.positions[size_t(v) * 3 + 1] = w.y;
        surface.positions[size_t(v) * 3 + 2] = w.z;
    }
    surface.uv.resize(size_t(vertices) * 2);
    mesh->GetUv(0, surface.uv.data(), 2);
    dynamic_array<uint32_t> indices;
    mesh->GetIndices(indices, 0, true);
    surface.indices.assign(indices.begin(), indices.end());
    // White stays in use when the renderer has no material, the ID leads to no Material, or the
    // material has no saved _Color.
    ColorRGBAf colour(1, 1, 1, 1);
    if (renderer.GetMaterialCount() > 0)
        if (auto* material = dynamic_cast<Material*>(Object::IDToPointer(renderer.GetMaterialInstanceID(0))))
        {
            // The saved properties: the material's runtime sheet is built only once it is loaded.
            const auto& colours = material->GetSavedProperties().m_Colors;
            const auto found = colours.find(FastPropertyName::PropertyToID("_Color"));
            if (found != colours.end())
                colour = found->second;
        }
    // Red is in the lowest byte and alpha is forced to 255, whatever the material says: the colour
    // (1, 0.5, 0) packs to 0xFF0080FF.
    surface.albedo = uint32_t(Byte(colour.r)) | uint32_t(Byte(colour.g)) << 8 | uint32_t(Byte(colour.b)) << 16 |
                     0xFF000000u;
    return true;
}
}

namespace
{
// Precomputes the probes against the scene's finished system and writes their files. The settings
// and the light probes object are changed only after the files are written, so a failure here adds
// no probe set to either.
bool BuildSceneProbeSet(const std::vector<GISurface>& surfaces, const GIPrecomputeResult& system,
                        const std::vector<Vector3f>& probes, const std::string& scenePath, const core::string& folder,
                        LightmapSettings& settings, LightProbes& lightProbes, std::string& error)
{
    Enlighten::ProbeGraph graph;
    std::string why;
    if (!PrecomputeGIProbeSet(surfaces, system, probes, 1024, graph, why))
    {
        error = "light probes of " + scenePath + ": " + why;
        return false;
    }
    // Two suffixes give two different hashes from one path: one names the files and the mapping
    // entry, the other goes into the core as its identifier. Both depend on the path alone, so
    // building the same scene again gives the same values.
    const std::string setKey = scenePath + "#probes0", idKey = scenePath + "#probeset0";
    const Hash128 hash = ComputeHash128(setKey.data(), setKey.size());
    const Hash128 id = ComputeHash128(idKey.data(), idKey.size());
    std::vector<uint8_t> bytes;
    Geo::RadProbeSetCore* core = Geo::CreateRadProbeSetCore();
    // The kit knows a probe set by the first 16 bytes of its core.
    std::memcpy(core->header, id.hashData.bytes, 16);
    ProbeSetPositions positions(kMemDynamicArray);
    for (const Vector3f& p : probes)
        positions.push_back(Vector4f(p.x, p.y, p.z, 1.0f));
    // The steps depend on each other and the chain stops at the first that fails: the graph
    // becomes bytes, the bytes go into the core, and the core is written. The result is kept in a
    // variable so that the core is released on both outcomes.
    const bool written = Enlighten::WriteProbeGraph(graph, bytes) &&
                         Geo::AssignDataBlock(core->m_ProbeSetPrecomp, bytes.data(), int32_t(bytes.size()), 1, 0) &&
                         WriteProbeSetFiles(folder, hash, *core, positions);
    Geo::Release(core);
    if (!written)
    {
        error = "cannot write the light probe files of " + scenePath + " to " + folder.c_str();
        return false;
    }
    // This must be the same hash that the files were written under, since it is what connects the
    // mapping, the files and the light probes object.
    settings.GetEnlightenSceneMapping().GetProbesets().push_back(hash);
    lightProbes.AddProbeSet(hash, probes);
    settings.SetLightProbes(&lightProbes);
    return true;
}
}

// The first change to the settings comes after the system's files are written. If the probes fail
// after that, the result is false although the system and its renderers are already in the
// mapping.
bool BuildSceneGI(const std::vector<MeshRenderer*>& renderers, const std::vector<Vector3f>& probes,
                  const std::string& scenePath, const std::string& outputFolder, LightmapSettings& settings,
                  LightProbes* lightProbes, std::string& error)
{
    // Runs parallel to `renderers`: index i means the same renderer here, in result.surfaceST and
    // in the loops below.
    std::vector<GISurface> surfaces(renderers.size());
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        if (!SurfaceOf(*renderers[i], surfaces[i], error))
            return false;
        // The key holds the position in the list, such as #renderer0 for the first, so passing the
        // renderers in another order changes their hashes.
        const std::string key = scenePath + "#renderer" + std::to_string(i);
        surfaces[i].instance = ComputeHash128(key.data(), key.size());
    }
    // The scene's path names its system; the kit's identifier is another hash of it.
    const std::string systemKey = scenePath + "#system0", inputKey = scenePath + "#input0";
    const Hash128 systemHash = ComputeHash128(systemKey.data(), systemKey.size());
    const Hash128 inputHash = ComputeHash128(inputKey.data(), inputKey.size());
    GIPrecomputeResult result;
    std::string why;
    if (!PrecomputeGISystem(surfaces, GIPrecomputeSettings(), Geo::GeoGuid {inputHash.hashData.u64[0], inputHash.hashData.u64[1]},
                            result, why))
    {
        error = "realtime GI of " + scenePath + ": " + why;
        return false;
    }
    GISystemFiles files;
    if (!BuildSystemFiles(result.source, files))
    {
        error = "realtime GI of " + scenePath + ": the solver refuses its system";
        return false;
    }
    const core::string folder = core::string(outputFolder.c_str()) + "/" + SceneGIDataFolder(scenePath.c_str());
    const bool written = WriteSystemFiles(folder, systemHash, files);
    // Released before the outcome is tested, so the error return needs no cleanup of its own.
    files.Release();
    if (!written)
    {
        error = "cannot write the GI files of " + scenePath + " to " + folder.c_str();
        return false;
    }

    // One system at the corner of one square atlas.
    const int32_t width = result.source.graph.outputWidth, height = result.source.graph.outputHeight;
    // The square takes the longer side, so the system fits whichever way it is stretched: an
    // output of 128 by 64 gives an atlas of 128.
    const int32_t atlasSize = std::max(width, height);
    EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
    EnlightenSystemInformation system;
    system.rendererIndex = 0;
    system.rendererSize = uint32_t(renderers.size());
    system.inputSystemHash = inputHash;
    system.radiositySystemHash = systemHash;
    mapping.GetSystems().push_back(system);
    EnlightenSystemAtlasInformation atlas;
    atlas.atlasSize = atlasSize;
    atlas.atlasHash = systemHash;
    atlas.firstSystemId = 0;
    mapping.GetSystemAtlases().push_back(atlas);
    // Converts from fractions of the system to fractions of the atlas. For 128 by 64 the factors
    // are 1 and 0.5, so a scale-offset of (0.5, 0.5, 0.25, 0.5) becomes (0.5, 0.25, 0.25, 0.25).
    const float toAtlasX = float(width) / float(atlasSize), toAtlasY = float(height) / float(atlasSize);
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        const Vector4f st = result.surfaceST[i];
        EnlightenRendererInformation info;
        info.renderer.SetInstanceID(renderers[i]->GetInstanceID());
        // The mapping keeps the scale-offset relative to the system, while the renderer itself
        // gets the one relative to the atlas below.
        info.dynamicLightmapSTInSystem = st;
        info.systemId = 0;
        info.instanceHash = surfaces[i].instance;
        mapping.GetRenderers().push_back(info);
        // The scene's one atlas is its realtime lightmap 0.
        renderers[i]->SetLightmapIndices(renderers[i]->GetLightmapIndices() & 0xFFFFu);
        renderers[i]->SetLightmapSTDynamic(Vector4f(st.x * toAtlasX, st.y * toAtlasY, st.z * toAtlasX, st.w * toAtlasY));
    }
    // Comes after the loop so that the index covers every renderer just added.
    mapping.RebuildRendererIndex();
    // The empty test comes first so that `lightProbes` is dereferenced only when there are probes;
    // with probes it must not be null.
    return probes.empty() || BuildSceneProbeSet(surfaces, result, probes, scenePath, folder, settings, *lightProbes, error);
}
