// Renderers marked for real-time GI: the scene's system files in its GI folder,
// the lightmap settings' mapping and each renderer's realtime lightmap place;
// records the GI cannot lay out fail with the reason.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/ProbeSet.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GI/HashFile.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
using namespace databuilder_test;
// A unit square centred on the origin in the z = 0 plane, facing -z when unrotated. Its UVs run
// from 0 to 1 along x and y, so the whole unit UV square is covered and the UV midpoint is the
// middle of the quad. The two materials differ in colour so that an albedo texel shows which
// renderer it came from.
const char kQuad[] = "asset Mesh Quad vertices=-0.5,-0.5,0,-0.5,0.5,0,0.5,0.5,0,0.5,-0.5,0 indices=0,1,2,0,2,3 "
                     "uv=0,0,0,1,1,1,1,0\n"
                     "asset Material White shader=Standard.shader color=0.8,0.8,0.8,1\n"
                     "asset Material Red shader=Standard.shader color=1,0,0,1\n";
// A floor (turned to face up, 4 x 4 at y = 0) and a red wall facing -z, both marked.
const char kFloorAndWall[] =
    "object Floor\n  Transform position=0,0,2 rotation=0.70710678,0,0,0.70710678 scale=4,4,1\n"
    "  MeshFilter mesh=Quad\n  MeshRenderer materials=White realtimeGI=true\n"
    "object Wall\n  Transform position=0,1,4 scale=4,2,1\n"
    "  MeshFilter mesh=Quad\n  MeshRenderer materials=Red realtimeGI=true\n";
}

// Follows two marked renderers from the level's mapping to the system's files and back to single
// texels. The floor is the unit quad turned a quarter turn about x, since 0.7071 is both the sine
// and the cosine of 45 degrees, which takes its -z face to +y. The third object, Plain, uses the
// same mesh but is not marked and must stay out of the mapping.
TEST(GIRecords, MarkedRenderersBecomeOneSystemInTheScenesGIFolder)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // The floor and the wall, and an unmarked quad.
    ASSERT_TRUE(BuildScene(folder,
        std::string(kQuad) +
            kFloorAndWall +
            "object Plain\n  Transform position=0,1,-1\n  MeshFilter mesh=Quad\n  MeshRenderer materials=White\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    std::vector<LightmapSettings*> settings = LoadAll<LightmapSettings>(level);
    std::vector<MeshRenderer*> renderers = LoadAll<MeshRenderer>(level);
    ASSERT_EQ(1u, settings.size());
    ASSERT_EQ(3u, renderers.size());
    const EnlightenSceneMapping& mapping = settings[0]->GetEnlightenSceneMapping();
    // The floor and the wall share one system and one atlas; the two renderer entries, not three,
    // show that Plain was left out.
    ASSERT_EQ(1u, mapping.GetSystems().size());
    ASSERT_EQ(1u, mapping.GetSystemAtlases().size());
    ASSERT_EQ(2u, mapping.GetRenderers().size());
    const EnlightenSystemInformation& system = mapping.GetSystems()[0];
    EXPECT_EQ(0, system.atlasIndex);
    EXPECT_EQ(0, mapping.GetSystemAtlases()[0].firstSystemId);

    // The system's files lie where the runtime looks for the scene's GI data.
    GISystemFiles files;
    // The folder follows the scene's path with the scene's name as its last part, and the files
    // inside are found by the system's radiosity hash.
    ASSERT_TRUE(ReadSystemFiles((folder + "/out/Assets/Scenes/GI/T").c_str(), system.radiositySystemHash, files));
    Enlighten::ClusterGraph graph;
    ASSERT_TRUE(Enlighten::ReadClusterGraph(*files.systemCore, graph));
    // The texels are copied out because they are read in the loop below, after Release has given
    // the files up. The cluster graph is likewise read before that call.
    std::vector<uint32_t> albedo(files.albedoTexture->GetTexels(),
                                 files.albedoTexture->GetTexels() +
                                     size_t(files.albedoTexture->GetWidth()) * size_t(files.albedoTexture->GetHeight()));
    files.Release();
    const int32_t atlasSize = mapping.GetSystemAtlases()[0].atlasSize;
    // The atlas is square while a system's output need not be, so it has to hold the larger of the
    // two sides.
    EXPECT_GE(atlasSize, std::max(graph.outputWidth, graph.outputHeight));

    // Index 0 is the floor and 1 the wall, in the order of the scene source. The instance ID
    // comparison confirms that the mapping lists them in the same order as the level.
    for (size_t k = 0; k < 2; ++k)
    {
        const EnlightenRendererInformation& info = mapping.GetRenderers()[k];
        MeshRenderer* renderer = renderers[k];
        EXPECT_EQ(renderer->GetInstanceID(), info.renderer.GetInstanceID()) << k;
        // The upper 16 bits hold the realtime lightmap index: 0 is the first atlas, and 0xFFFF
        // means none, as checked for Plain below.
        EXPECT_EQ(0u, renderer->GetLightmapIndices() >> 16) << k;
        // The renderer's atlas place is its place in the system, scaled from the system's output to the atlas.
        const Vector4f inSystem = info.dynamicLightmapSTInSystem, inAtlas = renderer->GetLightmapSTDynamic();
        // x is a scale and w an offset, so one of each kind is checked. For example, a scale of
        // 0.5 in an output 16 texels wide becomes 0.5 * 16 / 32 = 0.25 in an atlas of 32.
        EXPECT_FLOAT_EQ(inSystem.x * float(graph.outputWidth) / float(atlasSize), inAtlas.x) << k;
        EXPECT_FLOAT_EQ(inSystem.w * float(graph.outputHeight) / float(atlasSize), inAtlas.w) << k;
        // The texel at the middle of the renderer's square is a cluster of the renderer, in world space on it.
        const int32_t x = int32_t((0.5f * inSystem.x + inSystem.z) * float(graph.outputWidth));
        // x and y hold the scale, z and w the offset, so UV 0.5 is mapped into the system and then
        // to texels. With scale 0.5, offset 0.25 and a width of 16, the result is (0.25 + 0.25) *
        // 16 = 8.
        const int32_t y = int32_t((0.5f * inSystem.y + inSystem.w) * float(graph.outputHeight));
        // Texels are stored row by row. A negative value marks a texel without a cluster, so it
        // must be ruled out before the value is used as an index.
        const int32_t cluster = graph.texelCluster[size_t(y * graph.outputWidth + x)];
        ASSERT_GE(cluster, 0);
        // Its albedo texel carries the colour of the renderer's material.
        const uint32_t colour = albedo[size_t((y / 2) * (graph.outputWidth / 2) + x / 2)];
        // Red is in the lowest byte and alpha in the highest. The white material's 0.8 becomes 0.8
        // * 255 = 204, or 0xCC, in each colour byte, and pure red leaves only the low byte and
        // alpha set.
        EXPECT_EQ(k == 0 ? 0xFFCCCCCCu : 0xFF0000FFu, colour) << k;
        const float* p = &graph.position[size_t(cluster) * 3];
        const float* n = &graph.normal[size_t(cluster) * 3];
        if (k == 0)
        {
            // The height and the normal are exact to rounding because the floor is flat. Along z
            // the floor runs from 0 to 4 about its centre at 2, and the wide tolerance allows for
            // a cluster that lies beside the exact middle.
            EXPECT_NEAR(0.0f, p[1], 1e-4f);
            EXPECT_NEAR(1.0f, n[1], 1e-4f);
            EXPECT_NEAR(2.0f, p[2], 0.6f);
        }
        else
        {
            // The unrotated wall keeps the quad's -z normal at z = 4. Its height of 2 about y = 1
            // gives the middle that the last check allows to be off by 0.6.
            EXPECT_NEAR(4.0f, p[2], 1e-4f);
            EXPECT_NEAR(-1.0f, n[2], 1e-4f);
            EXPECT_NEAR(1.0f, p[1], 0.6f);
        }
    }
    // An unmarked renderer keeps no realtime lightmap.
    EXPECT_EQ(0xFFFFu, renderers[2]->GetLightmapIndices() >> 16);
    // Looking a renderer up by instance ID leads to its system's input hash, the same hash by
    // which a probe set names the system that lights it.
    EXPECT_EQ(mapping.GetRendererInputSystemHash(renderers[0]->GetInstanceID()), system.inputSystemHash);

    for (MeshRenderer* renderer : renderers)
        DestroyObjectImmediate(&renderer->GetGameObject());
    // The settings belong to no game object and are destroyed directly.
    for (LightmapSettings* s : settings)
        DestroyObjectImmediate(s);
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile((folder + "/out/sharedassets0.assets").c_str(), true);
}

TEST(GIRecords, RenderersTheGICannotLayOutFailWithTheReason)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Most of these fail while the GI is laid out rather than when a line is parsed, so the
    // message names the object or the scene. The mesh Bare has no UVs at all, while Far has them
    // with one u of 2, past the allowed 1. A probe list must hold whole triples, so 0,1 is
    // refused.
    const struct
    {
        const char* records;
        const char* message;
    } cases[] = {
        {"object A\n  MeshFilter mesh=Quad\n  MeshRenderer materials=White realtimeGI=maybe\n",
         "realtimeGI is not true or false"},
        {"object A\n  MeshRenderer materials=White realtimeGI=true\n", "realtime GI renderer of \"A\" has no mesh"},
        {"asset Mesh Bare vertices=0,0,0,1,0,0,0,1,0 indices=0,1,2\n"
         "object A\n  MeshFilter mesh=Bare\n  MeshRenderer materials=White realtimeGI=true\n",
         "realtime GI renderer of \"A\" needs a mesh with positions and UVs"},
        {"asset Mesh Far vertices=0,0,0,1,0,0,0,1,0 indices=0,1,2 uv=0,0,2,0,0,1\n"
         "object A\n  MeshFilter mesh=Far\n  MeshRenderer materials=White realtimeGI=true\n",
         "realtime GI of Assets/Scenes/T.sedge: surface 0 has UVs outside [0, 1]"},
        {"lightProbes positions=0,1,0\n", "light probes need renderers with realtimeGI=true to light them"},
        {"lightProbes positions=0,1\n", "lightProbes needs positions=<x,y,z,...>"},
        {"lightProbes positions=0,1,0 spacing=2\n", "spacing"},
        {"lightProbes positions=0,1,0\nlightProbes positions=0,2,0\n", "a scene has one lightProbes record"},
    };
    for (const auto& c : cases)
    {
        // The quad's records come first so that mesh=Quad and materials=White resolve and each
        // case reaches the fault it is meant to show.
        EXPECT_FALSE(BuildScene(folder, std::string(kQuad) + c.records, error)) << c.records;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.records << ": " << error;
    }
}

// The scene's light probes become a probe set of its GI folder, lit by its
// system: the lightmap settings name the light probes object, the mapping the
// set, and a probe above the floor gathers mostly from the floor's clusters.
TEST(GIRecords, LightProbesBecomeAProbeSetLitByTheScenesSystem)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // The first probe hangs 0.3 above the middle of the floor, and the second is 0.1 in front of
    // the wall at a height of 1.5. Each is thus close to one surface, which the weight comparison
    // at the end depends on.
    ASSERT_TRUE(BuildScene(folder,
        std::string(kQuad) +
            kFloorAndWall +
            "lightProbes positions=0,0.3,2,0,1.5,3.9\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    std::vector<LightmapSettings*> settings = LoadAll<LightmapSettings>(level);
    std::vector<LightProbes*> probes = LoadAll<LightProbes>(level);
    ASSERT_EQ(1u, settings.size());
    ASSERT_EQ(1u, probes.size());
    // Compares pointers, so the settings must refer to the very object loaded from the level and
    // not to another copy.
    EXPECT_EQ(probes[0], settings[0]->GetLightProbes());
    ASSERT_EQ(2, probes[0]->GetProbeCount());
    EXPECT_FLOAT_EQ(3.9f, probes[0]->GetPositions()[1].z);
    const EnlightenSceneMapping& mapping = settings[0]->GetEnlightenSceneMapping();
    ASSERT_EQ(1u, mapping.GetProbesets().size());
    const Hash128 set = mapping.GetProbesets()[0];
    // The scene has one set, so its probes start at offset 0 in the light probes object.
    EXPECT_EQ(0, probes[0]->FindProbeSetOffset(set));

    const core::string giFolder = (folder + "/out/Assets/Scenes/GI/T").c_str();
    Geo::RadProbeSetCore* core = nullptr;
    ProbeSetPositions* positions = nullptr;
    // The same hash finds both the set's core file and its positions file. The caller owns what
    // the two reads return and gives them up differently: Geo::Release for the core, delete for
    // the positions.
    ASSERT_TRUE(ReadProbeSetCoreFile(core, giFolder, set));
    ASSERT_TRUE(ReadProbePositionsFile(positions, giFolder, set));
    EXPECT_EQ(2u, positions->size());
    EXPECT_FLOAT_EQ(0.3f, (*positions)[0].y);
    Enlighten::ProbeGraph graph;
    ASSERT_TRUE(Enlighten::ReadProbeGraph(core->m_ProbeSetPrecomp.data, size_t(core->m_ProbeSetPrecomp.length), graph));
    Geo::GeoGuid id;
    // The set's identifier is at the start of the header, copied out bytewise before the core is
    // released. It must differ from a default GeoGuid, or the set would have no identity of its
    // own.
    std::memcpy(&id, core->header, sizeof(id));
    EXPECT_NE(Geo::GeoGuid(), id);
    Geo::Release(core);
    delete positions;
    const Hash128 input = mapping.GetSystems()[0].inputSystemHash;
    ASSERT_EQ(1u, graph.systems.size());
    // The set refers to its system by the input hash, whose two 64-bit halves form the GeoGuid.
    // The radiosity hash used just below is a different one and serves to find the system's files.
    EXPECT_EQ((Geo::GeoGuid {input.hashData.u64[0], input.hashData.u64[1]}), graph.systems[0]);

    GISystemFiles files;
    ASSERT_TRUE(ReadSystemFiles(giFolder, mapping.GetSystems()[0].radiositySystemHash, files));
    Enlighten::ClusterGraph clusters;
    ASSERT_TRUE(Enlighten::ReadClusterGraph(*files.systemCore, clusters));
    files.Release();
    // What each probe gathers from the floor (y = 0) and from the wall (z = 4).
    for (int32_t p = 0; p < 2; ++p)
    {
        double floor = 0.0, wall = 0.0;
        // The entries of all probes lie in one array: those of probe p run from rowStart[p] up to
        // but not including rowStart[p + 1]. rowStart therefore has one element more than there
        // are probes.
        for (int32_t e = graph.rowStart[size_t(p)]; e < graph.rowStart[size_t(p) + 1]; ++e)
        {
            // The entry's cluster number indexes the system's cluster graph, where three floats
            // hold its position. A height within 0.001 of zero counts as floor and the rest as
            // wall, since the wall's clusters lie above its lower edge.
            const int32_t c = graph.entries[size_t(e)].cluster;
            (std::fabs(clusters.position[size_t(c) * 3 + 1]) < 1e-3f ? floor : wall) += graph.entries[size_t(e)].weights[0];
        }
        // The factors ask for a clear lead without fixing exact weights: the probe above the floor
        // must gather more than twice as much from it as from the wall, and the one at the wall
        // more than 1.5 times as much from the wall.
        if (p == 0)
            EXPECT_GT(floor, 2.0 * wall);
        else
            EXPECT_GT(wall, 1.5 * floor);
    }

    for (LightmapSettings* s : settings)
        DestroyObjectImmediate(s);
    for (LightProbes* l : probes)
        DestroyObjectImmediate(l);
    // The renderers are loaded here just to reach their game objects, so that nothing from the
    // level outlives the test.
    for (MeshRenderer* renderer : LoadAll<MeshRenderer>(level))
        DestroyObjectImmediate(&renderer->GetGameObject());
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile((folder + "/out/sharedassets0.assets").c_str(), true);
}
