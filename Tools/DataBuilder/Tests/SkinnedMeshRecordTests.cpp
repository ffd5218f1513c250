// Skinned meshes in scene sources: the mesh's bone weights and bind poses (its
// lists going on over indented lines) and the renderer naming its bones and root
// bone are written as the engine's classes; the loaded renderer skins the mesh,
// so a bone moved carries the vertices weighted to it. Bad records fail with
// their line.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

namespace
{
// Two bones, the tip one unit above the root; vertices 0-1 on the root, 2-3 on
// the tip, 4 shared half and half. Bind poses: identity, and one unit down.
const char kArm[] =
    "asset Mesh Arm indices=0,1,2,1,3,2,0,4,1\n"
    "  vertices 0,0,0,1,0,0\n"
    "  vertices 0,2,0,1,2,0,0.5,1,0\n"
    "  boneIndices 0,0,0,0,0,0,0,0,1,0,0,0,1,0,0,0,0,1,0,0\n"
    "  boneWeights 1,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,0.5,0.5,0,0\n"
    "  bindposes 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,1,0,0,0,0,1,0,-1,0,0,1,0,0,0,0,1\n";
}

// Builds and loads a level with the two-bone arm, checks that mesh and renderer kept their data,
// then skins the mesh with the tip at two places and compares all five vertices.
TEST(SkinnedMeshRecords, TheLoadedRendererSkinsItsMeshByTheBonesItNames)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Root and Tip stand before Body because a renderer can only name bones that are objects above
    // it.
    ASSERT_TRUE(BuildScene(folder,
        std::string(kArm) +
            "object Root\n  Transform\n"
            "object Tip parent=Root\n  Transform position=0,1,0\n"
            "object Body parent=Root\n  Transform\n  SkinnedMeshRenderer mesh=Arm bones=Root,Tip rootBone=Root\n",
        error)) << error;
    std::vector<int32_t> loaded;
    std::vector<std::string> remapped;
    ASSERT_TRUE(LoadBuiltLevel(folder + "/out", 0, loaded, remapped));
    GameObject* body = FindLoaded(loaded, "Body");
    ASSERT_NE(body, nullptr);
    SkinnedMeshRenderer* renderer = body->QueryComponent<SkinnedMeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    Mesh* mesh = renderer->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The two vertices lines carry 6 and 9 numbers, which join into 15, so 5 vertices. The 32
    // bindposes numbers make 2 matrices of 16.
    EXPECT_EQ(mesh->GetVertexCount(), 5u);
    EXPECT_EQ(mesh->GetBindPoseCount(), 2);
    EXPECT_EQ(mesh->GetBonesPerVertex(), 4);
    Transform* root = FindLoaded(loaded, "Root")->QueryTransform();
    Transform* tip = FindLoaded(loaded, "Tip")->QueryTransform();
    ASSERT_EQ(renderer->GetBoneCount(), 2u);
    // The order of bones= is what boneIndices and bindposes count by: 0 is Root and 1 is Tip.
    // Swapped bones would give each vertex the wrong matrix.
    EXPECT_EQ(renderer->GetBones()[0].Get(), root);
    EXPECT_EQ(renderer->GetBones()[1].Get(), tip);
    EXPECT_EQ(renderer->GetRootBone().Get(), root);

    // Vertex 4 in the second pose, worked through: the root leaves (0.5, 1, 0) where it is. The
    // tip's bind pose takes it down to (0.5, 0, 0), and the tip at (1, 1, 0) brings it to (1.5, 1,
    // 0). Half of each gives (1, 1, 0).
    const struct
    {
        Vector3f tipAt;
        Vector3f expected[5];
    } poses[] = {
        // At rest the skinned copy is the mesh as written.
        {Vector3f(0, 1, 0), {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(1, 2, 0), Vector3f(0.5f, 1, 0)}},
        // The tip moved one unit along x: its vertices follow, the shared one half way.
        {Vector3f(1, 1, 0), {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 2, 0), Vector3f(2, 2, 0), Vector3f(1, 1, 0)}},
    };
    for (const auto& pose : poses)
    {
        // Root keeps its default transform, so the tip's local position is also its place in the
        // world.
        tip->SetLocalPosition(pose.tipAt);
        // The skinned copy is made from the bones as they stand at this call, so each move of the
        // tip needs a new one before the vertices are read.
        ASSERT_TRUE(renderer->SkinOnCPU());
        Mesh* skinned = renderer->GetSkinnedMesh();
        ASSERT_NE(skinned, nullptr);
        const StridedChannel positions = skinned->GetPositionChannel();
        for (int v = 0; v < 5; ++v)
        {
            // The stride is the distance in bytes from one vertex's position to the next, so the
            // step is made on the byte pointer before the cast to float.
            const float* p = reinterpret_cast<const float*>(positions.data + size_t(v) * positions.stride);
            SCOPED_TRACE("vertex " + std::to_string(v) + " with the tip at x " + std::to_string(pose.tipAt.x));
            EXPECT_NEAR(p[0], pose.expected[v].x, 1e-5f);
            EXPECT_NEAR(p[1], pose.expected[v].y, 1e-5f);
            EXPECT_NEAR(p[2], pose.expected[v].z, 1e-5f);
        }
    }

    // The loaded objects go first, then the files they came from are closed, together with the
    // names that were remapped for them.
    DestroyLoaded(loaded);
    CloseBuiltFiles(folder + "/out", remapped);
}

// Each case breaks one rule of the mesh or of its renderer, and the message must name the line of
// the record that broke it.
TEST(SkinnedMeshRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const std::string bones = "object Root\n  Transform\nobject Tip parent=Root\n  Transform\n";
    // The mesh has three vertices, so 12 bone numbers and 12 weights are a full set and 4 are too
    // few. The text ends in a space and not in a line break, so that a case can go on with fields
    // of the same record.
    const std::string quad = "asset Mesh Q vertices=0,0,0,1,0,0,1,1,0 indices=0,1,2 ";
    const std::string identity = "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1";
    // The values are picked so that one check alone can refuse them. Weights 1.5 and -0.5 add up
    // to 1 and fail only for the sign, while 0.5 and 0.2 are positive and fail for their sum of
    // 0.7. Bone 1 is out of range because a single bind pose allows only bone 0. The mesh without
    // bind poses is refused at the renderer's line, not at its own.
    const struct
    {
        std::string scene;
        const char* message;
    } cases[] = {
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0\n",
            "scene.txt:1: a skinned mesh needs boneIndices=, boneWeights= and bindposes= together"},
        {quad + "boneIndices=0,0,0,0 boneWeights=1,0,0,0 bindposes=" + identity + "\n",
            "scene.txt:1: boneIndices needs four bone numbers a vertex"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0 bindposes=1,0,0\n",
            "scene.txt:1: bindposes needs 16 numbers a bone"},
        {quad + "boneIndices=0,0,0,0,1,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0 bindposes=" + identity + "\n",
            "scene.txt:1: vertex 1 names a bone without a bind pose"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,0.5,0.2,0,0,1,0,0,0 bindposes=" + identity + "\n",
            "scene.txt:1: the bone weights of vertex 1 do not add up to 1"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1.5,-0.5,0,0,1,0,0,0 bindposes=" + identity + "\n",
            "scene.txt:1: vertex 1 has a negative bone weight"},
        {quad + "\n  colors 1,2,3\n", "scene.txt:2: a mesh's indented line is <list field> <numbers>"},
        {quad + "\n" + bones + "object B\n  Transform\n  SkinnedMeshRenderer mesh=Q bones=Root\n",
            "scene.txt:8: mesh \"Q\" has no bind poses: it is not skinned"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0 bindposes=" + identity + "\n" + bones +
                "object B\n  Transform\n  SkinnedMeshRenderer mesh=Q bones=Root,Tip\n",
            "scene.txt:8: 2 bones for the mesh's 1 bind poses"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0 bindposes=" + identity + "\n" +
                "object B\n  Transform\n  SkinnedMeshRenderer mesh=Q bones=Later\nobject Later\n  Transform\n",
            "scene.txt:4: bone \"Later\" is not an object above"},
        {quad + "boneIndices=0,0,0,0,0,0,0,0,0,0,0,0 boneWeights=1,0,0,0,1,0,0,0,1,0,0,0 bindposes=" + identity + "\n" + bones +
                "object B\n  Transform\n  SkinnedMeshRenderer mesh=Q bones=Root rootBone=Nowhere\n",
            "scene.txt:8: rootBone \"Nowhere\" is not an object above"},
        {bones + "object B\n  Transform\n  SkinnedMeshRenderer bones=Root\n", "scene.txt:7: SkinnedMeshRenderer needs mesh=<a Mesh above>"},
    };
    // All cases build in the same folder, each writing its scene over the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
