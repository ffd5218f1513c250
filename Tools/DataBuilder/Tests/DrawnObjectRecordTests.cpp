// Drawn objects in scene sources: materials naming a built-in shader with their
// colour, meshes with normals, mesh filters and renderers pointing at them, and
// a camera's rendering path; bad records fail with their line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Shaders/Material.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

namespace
{
using namespace databuilder_test;
const char kTriangle[] = "asset Mesh Tri vertices=0,0,0,1,0,0,0,1,0 normals=0,0,-1,0,0,-1,0,0,-1 indices=0,1,2\n";
} // namespace

TEST(DrawnObjectRecords, MaterialsMeshesFiltersRenderersAndCameraPathReadBack)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        std::string(kTriangle) +
            "asset Material Red shader=Standard.shader color=0.75,0.25,0,1\n"
            "object Eye\n  Camera renderingPath=1\n"
            "object Thing\n  MeshFilter mesh=Tri\n  MeshRenderer materials=Red,Red castShadows=0 receiveShadows=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    const std::string assets = folder + "/out/sharedassets0.assets";
    PersistentManager& pm = GetPersistentManager();

    // The tests own what LoadAll brings in: the objects found here stay loaded until the destroy
    // loops at the end.
    std::vector<Material*> materials = LoadAll<Material>(assets);
    // An assertion rather than an expectation, because the next lines index element 0 and an empty
    // list would be read out of range.
    ASSERT_EQ(1u, materials.size());
    const auto& colors = materials[0]->GetSavedProperties().m_Colors;
    // Saved colours are keyed by the property's ID, not its text, so the name is converted first.
    // The iterator has to be checked against end() before it is dereferenced.
    auto color = colors.find(FastPropertyName::PropertyToID("_Color"));
    ASSERT_NE(colors.end(), color);
    EXPECT_EQ(0.25f, color->second.g);

    std::vector<Mesh*> meshes = LoadAll<Mesh>(assets);
    ASSERT_EQ(1u, meshes.size());
    const StridedChannel normals = meshes[0]->GetNormalChannel();
    ASSERT_NE(nullptr, normals.data);
    float normal[3];
    // Reads the third vertex's normal by stepping two strides from the channel's start, as the
    // channel need not be tightly packed. Copying 12 bytes into a local array makes no demand on
    // the data's alignment. The source gives 0,0,-1 there, so the last component is -1.
    std::memcpy(normal, normals.data + 2 * normals.stride, sizeof(normal));
    EXPECT_EQ(-1.0f, normal[2]);

    std::vector<MeshFilter*> filters = LoadAll<MeshFilter>(level);
    std::vector<MeshRenderer*> renderers = LoadAll<MeshRenderer>(level);
    std::vector<Camera*> cameras = LoadAll<Camera>(level);
    ASSERT_EQ(1u, filters.size());
    ASSERT_EQ(1u, renderers.size());
    ASSERT_EQ(1u, cameras.size());
    // The level names the shared file as the player sees it (by its plain name):
    // references are compared by their place in that file.
    auto pathID = [&pm](int32_t instanceID) {
        // An instance ID that does not resolve gives -1, which keeps the comparisons below to
        // plain numbers.
        GlobalObjectRef ref;
        return pm.InstanceIDToObjectRef(instanceID, ref) ? ref.pathID : int64_t(-1);
    };
    EXPECT_EQ(pathID(meshes[0]->GetInstanceID()), pathID(filters[0]->GetSharedMesh().GetInstanceID()));
    // The record names Red twice, so the renderer must keep two slots and not merge duplicates;
    // the next line reads slot 1 and relies on that count.
    ASSERT_EQ(2, renderers[0]->GetMaterialCount());
    EXPECT_EQ(pathID(materials[0]->GetInstanceID()), pathID(renderers[0]->GetMaterialInstanceID(1)));
    // Equal path IDs above could also come from two failed look-ups, both -1. Requiring the
    // material and the mesh to differ rules out that case.
    EXPECT_NE(pathID(materials[0]->GetInstanceID()), pathID(meshes[0]->GetInstanceID()));
    EXPECT_EQ(0, renderers[0]->GetCastShadows());
    EXPECT_FALSE(renderers[0]->GetReceiveShadows());
    EXPECT_EQ(1, cameras[0]->GetRenderingPath());
    // Components go with their game object, while materials and meshes are destroyed directly. The
    // filter and the renderer share the object Thing, so the loop over filters removes both, and a
    // further loop over renderers would touch a destroyed component.
    for (Camera* camera : cameras)
        DestroyObjectImmediate(&camera->GetGameObject());
    for (MeshFilter* filter : filters)
        DestroyObjectImmediate(&filter->GetGameObject());
    for (Material* m : materials)
        DestroyObjectImmediate(m);
    for (Mesh* m : meshes)
        DestroyObjectImmediate(m);
    // The files are closed last, once the objects loaded from them have been destroyed.
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile(assets.c_str(), true);
}

TEST(DrawnObjectRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Each case pairs a faulty record with a part of the message it must give. Several sit right
    // beside a valid form: castShadows=4 is one past the range 0-3, and normals=0,1 gives two
    // numbers where the mesh's single vertex needs three.
    const struct
    {
        const char* record;
        const char* message;
    } cases[] = {
        {"asset Material M shader=Nowhere.shader\n", "Material needs shader=<a built-in shader file>"},
        {"asset Material M shader=Standard.shader texture=Tri\n", "texture \"Tri\" is not a Texture2D above"},
        {"asset Material M shader=Standard.shader color=1,1\n", "color is not r,g,b,a"},
        {"asset Mesh N vertices=0,0,0 normals=0,1 indices=0\n", "normals needs three numbers per vertex"},
        {"object A\n  MeshFilter mesh=Missing\n", "MeshFilter needs mesh=<a Mesh above>"},
        {"object A\n  MeshRenderer materials=Tri\n", "material \"Tri\" is not a Material above"},
        {"object A\n  MeshRenderer castShadows=4\n", "castShadows is not 0-3"},
        {"object A\n  MeshRenderer receiveShadows=maybe\n", "receiveShadows is not true or false"},
        {"object A\n  Camera renderingPath=5\n", "renderingPath is not -1-3"},
    };
    for (const auto& c : cases)
    {
        // The triangle goes in front so that texture=Tri and materials=Tri name an asset that
        // exists but has the wrong type. Without it those cases would test a missing name instead.
        EXPECT_FALSE(BuildScene(folder, std::string(kTriangle) + c.record, error)) << c.record;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.record << ": " << error;
        EXPECT_NE(std::string::npos, error.find("scene.txt:")) << error;
    }
}
