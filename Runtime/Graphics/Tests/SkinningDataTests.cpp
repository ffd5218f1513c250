// Variable bone weights and their fixed forms, blend-shape sampling, the skinning
// pose and skin-matrix job data of skinned renderers, and the normalised and
// half vertex formats by name.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Variable weights from per-vertex lists of (16-bit weight, bone).
VariableBoneCountWeights Weights(std::initializer_list<std::vector<std::pair<uint32_t, uint32_t>>> vertices)
{
    VariableBoneCountWeights w;
    // Offsets index into m_Data itself, so the first influence sits just past the table of
    // vertices + 1 offsets. For the lists {two influences}, {one influence} the offsets are 3, 5,
    // 6 and the array ends up with six words.
    uint32_t next = uint32_t(vertices.size()) + 1;
    for (const auto& v : vertices)
    {
        w.m_Data.push_back(next);
        next += uint32_t(v.size());
    }
    // The closing offset gives the last vertex its end. A vertex's influence count is the
    // difference of two neighbouring offsets, so an empty list shows as two equal offsets.
    w.m_Data.push_back(next);
    // Weight goes in the high 16 bits and bone in the low 16, so both must stay within 0xFFFF: a
    // larger bone would spill into the weight.
    for (const auto& v : vertices)
        for (const auto& influence : v)
            w.m_Data.push_back((influence.first << 16) | influence.second);
    return w;
}
}

TEST(VariableBoneWeights, FixedFormsTakeTheFirstInfluencesRenormalised)
{
    const VariableBoneCountWeights w = Weights({
        {{30000, 5}, {10000, 9}},
        {{0xFFFF, 1}, {0xFFFF, 2}, {0xFFFF, 3}, {0xFFFF, 4}, {0xFFFF, 6}},
        {},
        {{0x8000, 7}},
    });
    BoneWeights2 two[4];
    w.ToBoneWeights2(two, 4);
    // 30000 / (30000 + 10000) = 0.75: the raw weights need not add up to 0xFFFF, because the kept
    // ones are divided by their own sum.
    EXPECT_FLOAT_EQ(0.75f, two[0].weight[0]);
    EXPECT_FLOAT_EQ(0.25f, two[0].weight[1]);
    EXPECT_EQ(5, two[0].boneIndex[0]);
    EXPECT_EQ(9, two[0].boneIndex[1]);
    // Three of the five equal influences are dropped before the division, so the two that stay
    // weigh a half each and not a fifth.
    EXPECT_FLOAT_EQ(0.5f, two[1].weight[1]);
    EXPECT_EQ(0.0f, two[2].weight[0]);  // no influences: zeros
    EXPECT_FLOAT_EQ(1.0f, two[3].weight[0]);  // one influence alone weighs 1

    BoneWeights4 four[4];
    w.ToBoneWeights4(four, 4);
    // Five influences: the first four, each a quarter.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(0.25f, four[1].weight[k]);
        EXPECT_EQ(k + 1, four[1].boneIndex[k]);
    }
    EXPECT_EQ(0.0f, four[0].weight[2]);

    int32_t first[4] = {-1, -1, -1, -1};
    w.GetFirstBoneIndices(first, 4);
    // Filling with -1 beforehand shows that the vertex without influences is really written, with
    // bone 0.
    EXPECT_EQ((std::vector<int32_t>{5, 1, 0, 7}), std::vector<int32_t>(first, first + 4));
    EXPECT_EQ(9, w.GetMaxBoneIndex(4));

    std::vector<std::vector<uint32_t>> lists;
    const VariableBoneCountWeights twice = Weights({{{1, 2}, {1, 2}}, {{1, 0}}});
    twice.GetBoneVertexLists(lists, 2);
    // Lists are indexed by bone and hold vertex numbers. The highest bone used is 2, which makes
    // three lists, with an empty one for the unused bone 1.
    ASSERT_EQ(3u, lists.size());
    EXPECT_EQ((std::vector<uint32_t>{1}), lists[0]);
    EXPECT_TRUE(lists[1].empty());
    EXPECT_EQ((std::vector<uint32_t>{0, 0}), lists[2]);  // two influences on one bone list the vertex twice
}

TEST(VariableBoneWeights, ResizeKeepsInfluencesAndGivesNewVerticesBoneZero)
{
    VariableBoneCountWeights w = Weights({{{10, 3}}, {{20, 4}, {30, 5}}});
    // Growing from two to four vertices lengthens the offset table in front of the influences, so
    // they move and the old offsets must shift with them. Each added vertex gets one influence.
    w.Resize(2, 4);
    ASSERT_TRUE(w.IsConsistent(4));
    BoneWeights4 four[4];
    w.ToBoneWeights4(four, 4);
    EXPECT_EQ(3, four[0].boneIndex[0]);
    EXPECT_EQ(5, four[1].boneIndex[1]);
    for (int v = 2; v < 4; ++v)
    {
        EXPECT_EQ(0, four[v].boneIndex[0]);
        EXPECT_FLOAT_EQ(1.0f, four[v].weight[0]);
    }
    w.Resize(4, 1);
    ASSERT_TRUE(w.IsConsistent(1));
    EXPECT_EQ(3u, w.m_Data.size());  // one offset pair and one influence left
    EXPECT_EQ(3, w.GetMaxBoneIndex(1));

    // Offsets pointing outside the array give zeros, not reads past the end.
    VariableBoneCountWeights damaged = Weights({{{10, 3}}});
    // Word 1 is the end offset of the only vertex. It was 3, the size of the array, and now points
    // far beyond it.
    damaged.m_Data[1] = 100;
    EXPECT_FALSE(damaged.IsConsistent(1));
    int32_t first = -1;
    damaged.GetFirstBoneIndices(&first, 1);
    EXPECT_EQ(0, first);
    std::vector<std::vector<uint32_t>> lists;
    damaged.GetBoneVertexLists(lists, 1);
    EXPECT_TRUE(lists.empty());
}

TEST(BlendShapeSampling, ActiveFramesBlendAndExtrapolate)
{
    // One channel of two frames (full weights 50 and 100); each moves vertex 2 in x.
    BlendShapeData shapes;
    for (float dx : {1.0f, 3.0f})
    {
        BlendShapeVertex v;
        v.index = 2;
        v.vertex = Vector3f(dx, 0, 0);
        v.normal = Vector3f(0, dx, 0);
        MeshBlendShape frame;
        // Read before the push below, so it is the index of the delta about to be added: 0 for the
        // first frame, 1 for the second.
        frame.firstVertex = uint32_t(shapes.vertices.size());
        frame.vertexCount = 1;
        frame.hasNormals = true;
        shapes.vertices.push_back(v);
        shapes.shapes.push_back(frame);
    }
    shapes.fullWeights.push_back(50.0f);
    shapes.fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.frameIndex = 0;
    channel.frameCount = 2;
    shapes.channels.push_back(channel);

    struct Case
    {
        const char* name;
        float weight;
        float upper;
        float expectedX;
    };
    // Up to the first frame the share is weight / 50, so 25 gives 0.5 of dx 1. Between frames it
    // is (weight - 50) / 50: 75 gives halfway from 1 to 3. Beyond the last frame the same ratio
    // goes on growing but scales the last frame alone: (150 - 50) / 50 = 2, and 2 * 3 = 6. An
    // upper bound of 1 holds that ratio at 1, which leaves 3.
    const Case cases[] = {
        {"below the first frame: a share of it", 25.0f, 10.0f, 0.5f},
        {"at the first frame", 50.0f, 10.0f, 1.0f},
        {"between two frames: linear", 75.0f, 10.0f, 2.0f},
        {"beyond the last: the last frame scaled up", 150.0f, 10.0f, 6.0f},
        {"beyond the last: capped by the upper bound", 150.0f, 1.0f, 3.0f},
        {"zero", 0.0f, 10.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BlendShapeSampleContext context;
        context.shapes = &shapes;
        context.channelWeights = &c.weight;
        context.channelWeightCount = 1;
        context.upperBound = c.upper;
        context.wantNormals = true;
        // Output slot i belongs to mesh vertex indices[i]. Vertex 2 is asked for twice, so slots 1
        // and 3 must both move, while 0 and 7 appear in no frame.
        const uint32_t indices[4] = {0, 2, 7, 2};
        // Four x values come first, then four y, then four z, so positions[1] is the x of slot 1.
        float positions[12] = {}, normals[12] = {};
        SampleBlendShapes(context, indices, positions, normals);
        EXPECT_NEAR(c.expectedX, positions[1], 1e-5f);
        EXPECT_NEAR(c.expectedX, positions[3], 1e-5f);
        EXPECT_EQ(0.0f, positions[0]);  // vertices the frames do not hold stay
        EXPECT_EQ(0.0f, positions[2]);
        EXPECT_NEAR(c.expectedX, normals[4 + 1], 1e-5f);  // component-major: y of vertex 1
    }
}

TEST(SkinningPoseRecord, OneAlignedBlockReleasedByItsLastHolder)
{
    SkinningPose* pose = SkinningPose::Create(3, 2);
    ASSERT_NE(nullptr, pose);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pose) & 63u);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pose->skinMatrices) & 63u);
    EXPECT_GT(reinterpret_cast<uint8_t*>(pose->skinMatrices), reinterpret_cast<uint8_t*>(pose));
    // The weights start right after the third matrix, so the matrix count passed to Create decides
    // where they lie.
    EXPECT_EQ(reinterpret_cast<float*>(pose->skinMatrices + 3), pose->blendShapeWeights);
    EXPECT_EQ(1, pose->flag);
    // A second holder is simulated by hand. The first Release only lowers the count to 1; the next
    // one gives up the block, after which pose must not be touched.
    pose->refCount.fetch_add(1);
    SkinningPose::Release(pose);
    EXPECT_EQ(1, pose->refCount.load());
    SkinningPose::Release(pose);
    SkinningPose::Release(nullptr);

    SkinningPose* bare = SkinningPose::Create(0, 0);
    EXPECT_NE(nullptr, bare->skinMatrices);  // room for one matrix even without bones
    EXPECT_EQ(nullptr, bare->blendShapeWeights);
    SkinningPose::Release(bare);
}

namespace
{
struct SkinnedHelpersTest : meshtest::MeshFixture
{
};

void Hook(const SkinMatricesJobData& data)
{
    // Writes data.count matrices, so output needs room for at least that many.
    for (uint32_t i = 0; i < data.count; ++i)
        data.output[i].SetIdentity();
}
}

// A record made anew when the mesh is changed while a reader holds the old one
// hands out the same fixed forms as the old one did.
TEST_F(SkinnedHelpersTest, AnUnsharedRecordHandsOutTheSameBoneWeights)
{
    Mesh* mesh = Quad();
    BoneWeights4 weights[4] = {};
    // The vertices get the bone pairs (3,0), (2,1), (1,2) and (0,3), all different, so swapped
    // vertices or influences would show in the byte comparison.
    for (int v = 0; v < 4; ++v)
    {
        weights[v].weight[0] = 0.75f;
        weights[v].weight[1] = 0.25f;
        weights[v].boneIndex[0] = 3 - v;
        weights[v].boneIndex[1] = v;
    }
    mesh->SetBoneWeights(weights, 4);
    // Holding this reference keeps the old record alive through the unshare, so both records can
    // be read side by side.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    mesh->UnshareMeshData();
    SharedMeshData* fresh = mesh->AcquireSharedMeshData();
    ASSERT_NE(held, fresh);
    for (int bones : {1, 2, 4})
    {
        size_t heldSize = 0, freshSize = 0;
        const void* before = held->GetBoneWeights(bones, heldSize);
        const void* after = fresh->GetBoneWeights(bones, freshSize);
        ASSERT_NE(nullptr, before);
        ASSERT_NE(nullptr, after);
        ASSERT_EQ(heldSize, freshSize) << bones << " bones";
        EXPECT_EQ(0, std::memcmp(before, after, heldSize)) << bones << " bones";
    }
    fresh->Release();
    held->Release();
}

TEST_F(SkinnedHelpersTest, ActiveBlendShapesBonesPerVertexAndJobData)
{
    Mesh* mesh = Quad();
    BlendShapeVertex delta;
    delta.index = 0;
    delta.vertex = Vector3f(0, 1, 0);
    mesh->GetBlendShapes().vertices.push_back(delta);
    for (int c = 0; c < 3; ++c)
    {
        MeshBlendShape frame;
        frame.vertexCount = 1;
        mesh->GetBlendShapes().shapes.push_back(frame);
        mesh->GetBlendShapes().fullWeights.push_back(100.0f);
        MeshBlendShapeChannel channel;
        channel.frameIndex = c;
        channel.frameCount = 1;
        mesh->GetBlendShapes().channels.push_back(channel);
    }
    SkinnedMeshRenderer* renderer = Make<SkinnedMeshRenderer>();
    EXPECT_EQ(0, renderer->GetActiveBlendShapeCount());
    EXPECT_EQ(0, renderer->GetBonesPerVertex(false));  // no mesh
    EXPECT_EQ(nullptr, renderer->PreparePose());
    renderer->SetMesh(mesh);
    renderer->SetBlendShapeWeight(0, 0.5f);
    renderer->SetBlendShapeWeight(1, 0.0f);
    // Not zero, yet too small to count as active, which leaves channel 0 as the only active one.
    renderer->SetBlendShapeWeight(2, 0.00005f);
    EXPECT_EQ(1, renderer->GetActiveBlendShapeCount());
    mesh->GetBlendShapes().fullWeights[2] = -1.0f;  // a negative full weight counts every channel
    EXPECT_EQ(3, renderer->GetActiveBlendShapeCount());
    // Put back before the pose is prepared, since the pose is expected to count one active shape.
    mesh->GetBlendShapes().fullWeights[2] = 100.0f;

    SkinningPose* pose = renderer->PreparePose();
    ASSERT_NE(nullptr, pose);
    EXPECT_EQ(1, pose->activeBlendShapeCount);
    EXPECT_EQ(0.5f, pose->blendShapeWeights[0]);
    EXPECT_EQ(int32_t(mesh->GetVertexCount()), pose->vertexCount);
    EXPECT_NE(nullptr, pose->sharedMeshData);
    SkinningPose::Release(pose);

    BoneWeights4 weights[4];
    for (BoneWeights4& w : weights)
        w = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    mesh->SetBoneWeights(weights, 4);
    struct Case
    {
        int32_t quality;
        int expected;
    };
    // Only 1 and 2 limit the bones; 0, 3 and 7 all give 4. The weights put everything on a single
    // bone, so the result follows the quality setting and not the number of non-zero weights.
    for (const Case& c : {Case{0, 4}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{7, 4}})
    {
        renderer->SetQuality(c.quality);
        EXPECT_EQ(c.expected, renderer->GetBonesPerVertex(false)) << c.quality;
    }

    // Skin-matrix job data needs a bound skeleton and the animation module's hook.
    alignas(16) Matrix4x4f out[2];
    EXPECT_EQ(nullptr, renderer->PrepareSkinMatricesJobData(out, 2));
    const int32_t skeleton[2] = {3, 4};
    renderer->BindSkeletonBones(skeleton, 2, 1);
    EXPECT_EQ(nullptr, renderer->PrepareSkinMatricesJobData(out, 2));
    SetSkinMatricesHook(&Hook);
    // Taken before the job data exists, so the checks below can show that it holds exactly one
    // mesh reference until it is released.
    const int32_t references = mesh->GetSharedData().GetRefCount();
    SkinMatricesJobData* data = renderer->PrepareSkinMatricesJobData(out, 2, true, 77);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(references + 1, mesh->GetSharedData().GetRefCount());
    EXPECT_EQ(2u, data->count);
    EXPECT_EQ(1, data->rootBoneIndex);
    EXPECT_EQ(77u, data->value);
    EXPECT_EQ(4, data->skeletonBoneIndices[1]);
    SkinnedMeshRenderer::ReleaseSkinMatricesJobData(data);
    EXPECT_EQ(references, mesh->GetSharedData().GetRefCount());
    EXPECT_EQ(nullptr, renderer->PrepareSkinMatricesJobData(out, 3));  // more than are bound
    // The hook is set globally, not on this renderer, so it is cleared to keep it from reaching
    // later tests.
    SetSkinMatricesHook(nullptr);
}

TEST(VertexFormats, NormalisedBytesWidenToHalvesByTheirNames)
{
    struct Case
    {
        VertexFormat::Code from;
        uint8_t byte;
        uint16_t half;
    };
    // UNorm8 divides by 255: 128 / 255 is about 0.50196, and the nearest half is 0.5 * (1 +
    // 4/1024), or 0x3804. SNorm8 divides by 127 without clamping: 0x81 is -127 and gives exactly
    // -1, while 0x80 is -128 and gives about -1.0079, or 0xBC08.
    const Case cases[] = {
        {VertexFormat::UNorm8, 0, 0x0000}, {VertexFormat::UNorm8, 1, 0x1C04}, {VertexFormat::UNorm8, 128, 0x3804},
        {VertexFormat::UNorm8, 255, 0x3C00}, {VertexFormat::SNorm8, 1, 0x2008}, {VertexFormat::SNorm8, 127, 0x3C00},
        {VertexFormat::SNorm8, 0x81, 0xBC00}, {VertexFormat::SNorm8, 0x80, 0xBC08},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.byte));
        ChannelFormatList source{}, destination{};
        source[kVertexChannelTexCoord0] = {c.from, 1};
        destination[kVertexChannelTexCoord0] = {VertexFormat::Float16, 1};
        VertexData a, b;
        const uint32_t mask = 1u << kVertexChannelTexCoord0;
        a.Resize(1, mask, 0, kDefaultChannelOrder, source);
        a.AllocateBuffer();
        // The texture coordinate is the only channel in the layout and has one component, so its
        // byte is the first in the buffer.
        a.GetDataPtr()[0] = c.byte;
        b.Resize(1, mask, 0, kDefaultChannelOrder, destination);
        b.AllocateBuffer();
        // Source and destination formats differ, so this copy has to convert the value rather than
        // move bytes.
        b.CopyChannelsFrom(1, mask, a);
        uint16_t half = 0;
        std::memcpy(&half, b.GetDataPtr(), 2);
        EXPECT_EQ(c.half, half);
    }
    EXPECT_EQ(4u, GetVertexFormatSize(VertexFormat::Float32));
    EXPECT_EQ(2u, GetVertexFormatSize(VertexFormat::SNorm16));
    EXPECT_EQ(4u, GetVertexFormatSize(VertexFormat::SInt32));
}
