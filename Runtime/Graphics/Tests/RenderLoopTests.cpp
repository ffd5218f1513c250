// The render loops on the recording device: sort distances, render objects split
// at queue 2500, the forward orders and the render-list sort, the forward loop's
// draw order with its command-buffer events and custom-callback nodes, and
// command buffers (record layout, checks before use, events and their masks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightUtil.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DepthAndReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/LightPrePassRenderLoop.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Camera/Culling/PerObjectLightCulling.h"
#include "Runtime/Graphics/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Fills the few context fields that the expected distances depend on. With the camera at the
// origin and y as the custom axis, each expected number in SortDistancesByMode can be worked out
// by hand from the point and the bias alone.
void SortContext(CameraRenderContext& context, int32_t mode)
{
    context.transparencySortMode = mode;
    context.worldToCamera.SetIdentity();
    context.worldToCamera.Get(2, 2) = -1.0f;  // looking down -z: view z = -world z
    context.cameraPosition = Vector3f(0, 0, 0);
    context.customSortAxis = Vector3f(0, 1, 0);
}
} // namespace

// Runs ComputeSortDistance once per mode and compares both outputs. In perspective mode the
// distance is the negated square of length plus bias: 3 + 1 = 4 gives -16. When that sum is
// negative the sign flips, so 3 - 5 = -2 gives +4. Orthographic mode takes view z minus the bias,
// -3 - 0.5 = -3.5. Custom axis mode takes the negated sum of the projection on the axis and the
// bias, -(2 + 1) = -3, while view z stays -3.
TEST(RenderLoopSort, SortDistancesByMode)
{
    struct Case
    {
        int32_t mode;
        Vector3f p;
        float bias;
        float distance, viewZ;
    } cases[] = {
        {kSortPerspective, {0, 0, 3}, 0.0f, -9.0f, -3.0f},
        {kSortPerspective, {0, 0, 3}, 1.0f, -16.0f, -3.0f},
        {kSortPerspective, {0, 0, 3}, -5.0f, 4.0f, -3.0f},  // h = -2: +h squared
        {kSortOrthographic, {4, 0, 3}, 0.5f, -3.5f, -3.0f},
        {kSortCustomAxis, {0, 2, 3}, 1.0f, -3.0f, -3.0f},
        {7, {0, 2, 3}, 1.0f, 99.0f, 99.0f},  // unknown modes leave both alone
    };
    for (const Case& c : cases)
    {
        CameraRenderContext context(kMemTempAlloc);
        SortContext(context, c.mode);
        // Both outputs start at 99, a value none of the three known modes produces here, so the
        // row with mode 7 can show that an unknown mode writes neither of them.
        float d = 99.0f, z = 99.0f;
        ComputeSortDistance(context, c.p, d, z, c.bias);
        EXPECT_FLOAT_EQ(c.distance, d) << "mode " << c.mode << " bias " << c.bias;
        EXPECT_FLOAT_EQ(c.viewZ, z) << "mode " << c.mode;
    }
}

// Checks IntroSortRenderList on plain ints against std::sort. Equal ints cannot be told apart, so
// every correct sort yields the same vector and the order of ties does not matter here. The sizes
// include 0 and 1, where there is nothing to compare, and the neighbours 31 and 32, 64 and 65.
TEST(RenderLoopSort, IntroSortMatchesAStableReferenceAtEverySize)
{
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing size
    // and shape fails again on the next run.
    std::mt19937 generator(7);
    for (int n : {0, 1, 2, 31, 32, 64, 65, 200, 1000})
        for (int shape = 0; shape < 4; ++shape)
        {
            std::vector<int> values(static_cast<size_t>(n), 0);
            // Four input shapes: random values from 0 to 49, which at n = 1000 must contain many
            // duplicates; already ascending; descending from n to 1; and a mix with 5 at each odd
            // position and the index itself at the even ones.
            for (int i = 0; i < n; ++i)
                values[size_t(i)] = shape == 0 ? int(generator() % 50) : shape == 1 ? i : shape == 2 ? n - i : (i % 2 ? 5 : i);
            std::vector<int> expected = values;
            std::sort(expected.begin(), expected.end());
            IntroSortRenderList(values.data(), values.data() + values.size(), [](int a, int b) { return a < b; });
            EXPECT_EQ(expected, values) << n << " shape " << shape;
        }
}

// Sorts the same items with the opaque and the transparent comparison and reads the result as a
// string of object indices. The object data is laid out so that a different criterion decides for
// each pair: the fingerprint for object 3, the queue for object 2, and the distance between
// objects 0 and 1.
TEST(RenderLoopSort, ForwardOrders)
{
    // Objects: 0 near, 1 far (same queue and layer), 2 a later queue, 3 a lower layer.
    RenderNode nodes[4];
    RenderObject objects[4];
    // Sort distances are negative, so the larger value is the nearer object: -1 is in front of
    // -100. Objects 0 and 2 have the same distance, which leaves the queue alone to separate them.
    const float distances[4] = {-1.0f, -100.0f, -1.0f, -50.0f};
    for (int i = 0; i < 4; ++i)
    {
        objects[i].nodeIndex = uint32_t(i);
        objects[i].renderQueue = 2000;
        objects[i].sortDistance = distances[i];
        objects[i].sortingFingerprint = 0x80008000u;
        objects[i].sortKey = 0x100u;  // one material: distance decides
    }
    objects[2].renderQueue = 2450;
    // The upper half of the fingerprint drops from 0x8000 to 0x7FFF, which puts object 3 on a
    // lower layer. It then comes first in both orders although its distance of -50 lies between
    // the others.
    objects[3].sortingFingerprint = 0x7FFF8000u;
    std::vector<ForwardDrawItem> items;
    for (uint32_t i = 0; i < 4; ++i)
    {
        ForwardDrawItem item;
        item.objectIndex = i;
        item.flags = kItemFirstPass;
        items.push_back(item);
    }
    const ForwardSortData buckets = {objects, nodes, true};
    // The lambda captures the item list by reference and sorts a copy of it. Both directions
    // therefore start from the same unsorted input, and the call after the second pass has been
    // pushed sees five items without another lambda.
    auto order = [&](bool opaque) {
        std::vector<ForwardDrawItem> sorted = items;
        IntroSortRenderList(sorted.data(), sorted.data() + sorted.size(), [&](const ForwardDrawItem& a, const ForwardDrawItem& b) {
            return opaque ? ForwardOpaqueLess(buckets, a, b) : ForwardTransparentLess(buckets, a, b);
        });
        std::string out;
        for (const ForwardDrawItem& item : sorted)
            out += std::to_string(item.objectIndex);
        return out;
    };
    EXPECT_EQ("3012", order(true));   // layer, queue, then near before far
    EXPECT_EQ("3102", order(false));  // layer, queue, then far before near

    // A second pass of the near object comes after every first pass of the queue.
    ForwardDrawItem second = items[0];
    // Replacing the flags drops kItemFirstPass, which makes this copy of item 0 a later pass of
    // the same object. Its index stays 0, so it prints as a second 0: after object 1, the last
    // first pass of queue 2000, and before object 2 in queue 2450.
    second.flags = 1;
    items.push_back(second);
    EXPECT_EQ("30102", order(true));
}

// Table test of ForwardPassUsable, where neighbouring rows mostly differ in one input so that a
// failure points at one rule. A forward base pass is refused for vertex-lit objects and an
// additive pass needs additional lights. The lightmap input chooses between the Vertex and
// VertexLM passes, and pass flag 1 needs soft vegetation.
TEST(RenderLoopSort, PassFilter)
{
    dynamic_array<uint32_t> noneDisabled(kMemTempAlloc);
    dynamic_array<uint32_t> baseDisabled(kMemTempAlloc);
    // The disabled list holds tag value ids, not pass type numbers, so the pass type has to go
    // through kLightModeValueIDs. The bare enum value would be an id of another kind.
    baseDisabled.push_back(uint32_t(ShaderTags::kLightModeValueIDs[kPassForwardBase]));
    struct Case
    {
        int32_t passFlags, type;
        bool lightmap, vertexLit, additional, softVegetation;
        const dynamic_array<uint32_t>* disabled;
        bool usable;
    } cases[] = {
        {0, kPassAlways, false, false, false, false, &noneDisabled, true},
        {0, kPassForwardBase, false, false, false, false, &noneDisabled, true},
        {0, kPassForwardBase, false, false, false, false, &baseDisabled, false},
        {0, kPassForwardAdd, false, false, false, false, &noneDisabled, false},
        {0, kPassForwardAdd, false, false, true, false, &noneDisabled, true},
        {0, kPassForwardBase, false, true, false, false, &noneDisabled, false},
        {0, kPassVertex, false, true, false, false, &noneDisabled, true},
        {0, kPassVertex, true, true, false, false, &noneDisabled, false},
        {0, kPassVertexLM, true, true, false, false, &noneDisabled, true},
        {1, kPassAlways, false, false, false, false, &noneDisabled, false},
        {1, kPassAlways, false, false, false, true, &noneDisabled, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(c.usable, ForwardPassUsable(c.softVegetation, c.passFlags, c.type, c.lightmap, c.vertexLit,
            c.additional, c.disabled)) << "case " << i;
    }
}

// Pins the byte layout of the command stream. A record is a 4-byte type followed by its payload,
// and the payload is aligned to what its type asks for, so the gap between the two depends on
// where the record starts. Code that walks the stream has to apply the same padding, so a change
// in the writer alone would misread each record after the first gap.
TEST(CommandBufferRecords, AlignmentAndSizes)
{
    RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "align");
    buffer->SetInvertCulling(true);  // type at 0, one byte at 4
    // Four bytes of type and one of payload make 5. No padding is added behind the last record;
    // the gap up to offset 8 appears only when the next record is appended.
    EXPECT_EQ(5u, buffer->GetStream().size());
    const uint64_t handle = 0x1122334455667788ull;
    // The next type starts at 8 (8k): its 8-aligned payload 8 bytes later.
    EXPECT_EQ(16u, buffer->AppendRecord(kRenderCommandBeginSample, &handle, 8));
    // Type at 24 = 8k: payload at 32; then a 4-aligned record puts the next type at 8k+4.
    EXPECT_EQ(32u, buffer->AppendRecord(kRenderCommandEndSample, &handle, 8));
    // The offsets compared here are those of the payload, which is what AppendRecord returns. For
    // this record the type takes bytes 40 to 43 and the 4-byte name index follows directly at 44,
    // with no gap.
    const int32_t name = 5;
    EXPECT_EQ(44u, buffer->AppendRecord(kRenderCommandReleaseTemporaryRT, &name, 4));
    // Type at 48 = 8k: payload at 56.
    EXPECT_EQ(56u, buffer->AppendRecord(kRenderCommandBeginSample, &handle, 8));
    // Type at 64, then a 4-byte payload, then a type at 8k+4 = 76 with payload at 80.
    EXPECT_EQ(68u, buffer->AppendRecord(kRenderCommandReleaseTemporaryRT, &name, 4));
    EXPECT_EQ(80u, buffer->AppendRecord(kRenderCommandEndSample, &handle, 8));
    // Samples of the per-type table, with the type given as a number on purpose: the numbers are
    // what the stream stores, so renumbering the enum shows up here. The columns are payload
    // alignment, fixed payload size, and whether the command is allowed on an async queue.
    const struct
    {
        int32_t type;
        uint32_t alignment, size;
        bool async;
    } table[] = {{0, 4, 12, false}, {1, 4, 80, false}, {3, 8, 96, false}, {15, 4, 144, false}, {24, 4, 56, false},
        {26, 4, 60, true}, {38, 4, 132, false}, {49, 8, 48, false}, {51, 1, 1, false}, {53, 8, 48, false},
        {29, 4, 8, true}, {55, 4, 12, false}};
    for (const auto& t : table)
    {
        EXPECT_EQ(t.alignment, GetRenderCommandAlignment(t.type)) << GetRenderCommandName(t.type);
        EXPECT_EQ(t.size, GetRenderCommandFixedSize(t.type)) << GetRenderCommandName(t.type);
        EXPECT_EQ(t.async, IsRenderCommandAsync(t.type)) << GetRenderCommandName(t.type);
    }
    // An id past the last one in the table gets an empty string and not a null pointer, so the
    // result can be streamed into a message without a check.
    EXPECT_STREQ("", GetRenderCommandName(56));
    RenderingCommandBuffer* copy = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    // Changing the original after the copy was made shows that the queue type is held separately.
    // The copy still reports 3, the value the buffer had before this call, while the streams
    // remain equal in size.
    buffer->SetQueueType(1);
    EXPECT_EQ(3, copy->GetQueueType());
    EXPECT_EQ(buffer->GetStream().size(), copy->GetStream().size());
    copy->Release();
    buffer->Release();
}

namespace
{
// Base fixture for tests that execute command buffers on the recording device. It owns one buffer
// and one pass context per test, and the checks read the device log or the captured console
// afterwards.
struct CommandBufferTest : texturetest::TextureDeviceTest
{
    ShaderPassContext context{kMemShader};
    RenderingCommandBuffer* buffer = nullptr;
    void SetUp() override
    {
        // The base fixture goes first because the steps after it build on its device: the caps are
        // filled in for that device, and the render buffer manager hands out textures made on it.
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        CreateRenderBufferManager();
        // Some messages are logged a single time and then suppressed. Forgetting that here lets a
        // test find its message even when an earlier test in the same process already caused it.
        ClearLogMessagesOnce();
        buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "checks");
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp. The buffer and the manager's pooled textures are let go and the
        // global caps reset before the base fixture takes down its own part, so no change to
        // global caps leaks into the next test.
        buffer->Release();
        GetRenderBufferManager()->CleanupAll();
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    // Executes the fixture's buffer against a cleared log, so that Count and the log checks see
    // this run only. With keepState false the device state changed by the buffer is put back
    // afterwards; TemporariesAndStateRestore tests both settings.
    void Run(bool keepState = false)
    {
        device->ClearLog();
        ExecuteCommandBuffer(*buffer, context, nullptr, keepState, nullptr, 3, nullptr);
    }
    size_t Count(const std::string& prefix) { return Lines(prefix).size(); }
};
} // namespace

// An empty buffer must be free of side effects: not even a debug group or a state reset may appear
// in the log.
TEST_F(CommandBufferTest, EmptyBufferTouchesNothing)
{
    Run();
    EXPECT_TRUE(device->GetLog().empty());
}

// Tells two kinds of bad record apart. If only a slot is out of range, the size of the record is
// still known, so the walk can step over it and go on. If the size itself cannot be believed, or
// the type is unknown, the start of the next record cannot be found and the walk has to stop.
TEST_F(CommandBufferTest, BadRecordsAreSkippedOnceAndUnknownTypesEndTheWalk)
{
    struct Case
    {
        const char* what;
        std::function<void(RenderingCommandBuffer&)> record;
        const char* message;
        bool walkContinues;
    } cases[] = {
        {"material slot", [](RenderingCommandBuffer& b) {
             // Slot 4 points into a material list to which nothing has been added. The payload has
             // its full 12 bytes, so only the range check on the slot can reject it.
             const int32_t d[3] = {4, 0, 0};
             b.AppendRecord(kRenderCommandDrawRenderer, d, 12);
         }, "DrawRenderer record at offset 0 has a material or node slot outside its list", true},
        {"blit target slot", [](RenderingCommandBuffer& b) {
             // The source is slot 0 and the target slot 3, with no render target added to the
             // buffer. The record is written by the normal Blit call, which shows that slots are
             // checked when the buffer is executed and not when it is recorded.
             b.Blit(RenderTargetRef{0, 0, -1}, RenderTargetRef{3, 0, -1}, -1, 0);
         }, "Blit record at offset 0 has a texture, target or material slot outside its list", true},
        {"array count", [](RenderingCommandBuffer& b) {
             // The record claims 1000 floats but the stream ends right after the 12-byte header.
             // The count has to be held against the bytes that are left before any value is read.
             const int32_t d[3] = {FastPropertyName("_Arr").index, 1000, 0};
             b.AppendRecord(kRenderCommandSetGlobalFloatArray, d, 12);
         }, "SetGlobalFloatArray record at offset 0 has a size beyond the end of the stream", false},
        {"negative count", [](RenderingCommandBuffer& b) {
             // A negative count needs its own case: compared as a signed number, -4 elements would
             // pass a plain test against the end of the stream.
             const int32_t d[2] = {FastPropertyName("_Arr").index, -4};
             b.AppendRecord(kRenderCommandSetGlobalVectorArray, d, 8);
         }, "SetGlobalVectorArray record at offset 0 has a size beyond the end of the stream", false},
        {"short payload", [](RenderingCommandBuffer& b) {
             // Eight bytes are far fewer than two matrices need. The fixed size of the type has to
             // be checked against the end of the stream, not only counts stored inside the
             // payload.
             const int32_t d[2] = {0, 0};
             b.AppendRecord(kRenderCommandSetViewProjectionMatrices, d, 8);
         }, "SetViewProjectionMatrices record at offset 0 has a size beyond the end of the stream", false},
        {"unknown type", [](RenderingCommandBuffer& b) {
             const int32_t d = 0;
             b.AppendRecord(77, &d, 4);
         }, "Unknown RenderingCommandBuffer command: 77 (previous command: ) in checks", false},
    };
    for (const Case& c : cases)
    {
        // Clearing puts the bad record at the start of the stream, which is why the expected
        // messages say offset 0 and why the unknown type reports an empty previous command.
        buffer->Clear();
        console.Clear();
        c.record(*buffer);
        // A valid record behind the bad one serves as the probe: its SetViewport line appears in
        // the log exactly when the walk got past the bad record.
        buffer->SetViewport(1, 2, 3, 4);
        Run();
        EXPECT_TRUE(console.Contains(c.message)) << c.what << ": " << gfxtest::ConsoleText();
        // The viewport record after a skipped one still runs; after a broken stream nothing does.
        EXPECT_EQ(c.walkContinues ? 1u : 0u, Count("SetViewport")) << c.what;
        // The second run repeats the same bad buffer. The console is emptied first because the
        // text of the first run would otherwise still be found and the check for logging once
        // would fail.
        console.Clear();
        Run();
        EXPECT_FALSE(console.Contains(c.message)) << c.what << ": logged once";
    }
}

// A blit from a temporary texture that was never created has to be dropped as a whole. The log is
// checked for a draw, a texture copy and a grab, so none of these ways to carry out a blit may
// have started.
TEST_F(CommandBufferTest, BlitWithAMissingSourceIsSkipped)
{
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(16, 16, 0, 8, 0, 1);
    ASSERT_NE(nullptr, target);
    target->Create();
    const int32_t slot = buffer->AddRenderTarget(target->GetInstanceID());
    // A target reference names a texture in one of two ways: by slot in the buffer's target list,
    // or, with slot -1, by the property name index of a temporary. The source here uses the second
    // form, so it can only be resolved during execution; the target uses the first.
    buffer->Blit(RenderTargetRef{-1, 0, FastPropertyName("_NeverMade").index}, RenderTargetRef{slot, 0, -1}, -1, 0);
    Run();
    EXPECT_TRUE(console.Contains("CommandBuffer: temporary render texture _NeverMade not found while executing checks (Blit source)"));
    EXPECT_EQ(0u, Count("DrawBuffers"));
    EXPECT_EQ(0u, Count("CopyTexture"));
    EXPECT_EQ(0u, Count("GrabIntoRenderTexture"));
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
}

// Runs one buffer twice. The first run checks that a temporary can be created, bound, published as
// a global texture and released within one buffer, and that device state is restored. The second
// run, with keepState, checks that the state stays.
TEST_F(CommandBufferTest, TemporariesAndStateRestore)
{
    const int32_t name = FastPropertyName("_CBTemp").index;
    buffer->GetTemporaryRT(name, 8, 8, 0, 0);
    buffer->SetRenderTarget(RenderTargetRef{-1, 0, name});
    buffer->SetGlobalTexture(FastPropertyName("_CBSeen").index, RenderTargetRef{-1, 0, name});
    buffer->ReleaseTemporaryRT(name);
    // Releasing a name that was never requested is part of the recorded sequence. The records
    // after it, such as the depth bias, still have to run for the later checks to hold.
    buffer->ReleaseTemporaryRT(FastPropertyName("_CBNever").index);
    // No recording method is used for the depth bias; the payload is appended raw, with the bias
    // first and the slope second. The later check for 3 reads the first of the two.
    const float depthBias[2] = {3.0f, 4.0f};
    buffer->AppendRecord(kRenderCommandSetGlobalDepthBias, depthBias, 8);
    Run();
    const int index = context.properties.FindPropertyIndex(FastPropertyName("_CBSeen"), kShaderPropTexture);
    ASSERT_GE(index, 0);
    // The global texture was set while the temporary existed, and the temporary was released later
    // in the same buffer. The property must still hold the texture id it was given and not fall
    // back to 0.
    EXPECT_NE(0u, context.properties.GetTextureValue(index).binding.textureID);
    // Starting at -1 keeps an output that is never written from passing as the restored value 0.
    float bias = -1, slope = -1;
    device->GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(0.0f, bias);  // restored
    Run(true);
    device->GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(3.0f, bias);  // kept
}

// Covers the rules of the per-camera event lists: buffers run only at their own event and when
// their mask shares a bit with the caller's, the lists hold references, and a copied list can be
// run after its source has been cleared.
TEST_F(CommandBufferTest, EventsRunByMaskAndCopiesOwnTheirBuffers)
{
    RenderingEvents events(kMemTempAlloc, kCameraEventCount);
    EXPECT_EQ(0, events.CountCommandBuffers());
    buffer->SetViewport(0, 0, 8, 8);
    // A second, separate buffer with the same viewport command. If mask 0 were ignored, the
    // SetViewport count further down would be 2 and not 1.
    RenderingCommandBuffer* never = RenderingCommandBuffer::CopyFrom(kMemTempAlloc, *buffer);
    events.AddCommandBuffer(kCameraEventAfterForwardOpaque, buffer, 1);
    events.AddCommandBuffer(kCameraEventAfterForwardOpaque, never, 0);  // mask 0: never runs
    // The list took its own reference when the buffer was added, so the test can give up the one
    // it created. The buffer still counts towards the two found in the copy below.
    never->Release();
    device->ClearLog();
    events.ExecuteCommandBuffers(kCameraEventBeforeForwardOpaque, 0xFFFFFFFFu, context, nullptr, nullptr, 0);
    EXPECT_TRUE(device->GetLog().empty());  // no buffers: no debug group
    // Marker names are passed as an array indexed by event number, so it needs an entry for each
    // of the kCameraEventCount events, not just the one being run. The call above could pass null
    // because its event had no buffers.
    const char* const* names = nullptr;
    std::vector<const char*> markers;
    for (int e = 0; e < kCameraEventCount; ++e)
        markers.push_back(GetCameraEventMarkerName(e));
    names = markers.data();
    events.ExecuteCommandBuffers(kCameraEventAfterForwardOpaque, 0xFFFFFFFFu, context, nullptr, names, 0);
    EXPECT_EQ(1u, Count("SetViewport"));
    EXPECT_EQ(1u, Count("BeginDebugGroup CommandBuffer.AfterForwardOpaque"));

    RenderingEvents copy(kMemTempAlloc, kCameraEventCount);
    copy.CopyFrom(events);
    EXPECT_EQ(2, copy.CountCommandBuffers());
    // Note the direction: after CopyFrom it is the destination that holds the original pointer,
    // and the source that holds a different buffer at the same place. Code that keeps a pointer to
    // a buffer it added must not expect to find it in the source list afterwards.
    EXPECT_EQ(buffer, copy.GetCommandBuffers(kCameraEventAfterForwardOpaque)[0]);
    EXPECT_NE(buffer, events.GetCommandBuffers(kCameraEventAfterForwardOpaque)[0]);
    // Clearing the source must leave the copy intact. The copy then runs the viewport once more
    // and still leaves out the buffer with mask 0, so the masks were copied as well.
    events.ClearAll();
    EXPECT_EQ(0, events.CountCommandBuffers());
    device->ClearLog();
    copy.ExecuteCommandBuffers(kCameraEventAfterForwardOpaque, 0xFFFFFFFFu, context, nullptr, names, 0);
    EXPECT_EQ(1u, Count("SetViewport"));
}

namespace
{
// Counted apart from the log, so the test can tell that the callback ran exactly once over both
// loops.
int g_CallbackRuns = 0;
// Draw callback for a custom node. It leaves a viewport 2000 wide in the log, which Sequence
// prints as E2000; the camera events used in the same test have small numbers, so the two cannot
// be confused. It goes to the main device, so that must be the recording device of the fixture.
void CallbackNode(RenderNodeQueue&, uint32_t, uint32_t, int32_t)
{
    ++g_CallbackRuns;
    MainGfxDevice().SetViewport(RectInt(0, 0, 2000, 1));
}

// Fixture for whole render loops. It adds a loaded one-pass shader, builders for quads and game
// objects, and Sequence, which turns the device log into a short string so that a draw order can
// be compared in one line.
struct ForwardLoopTest : CommandBufferTest
{
    Shader* shader = nullptr;
    // A 2 x 2 quad in the plane z = 0, made of the triangles 0 1 2 and 0 2 3. As its vertices have
    // no depth of their own, the z of the object's world matrix alone says which object a draw
    // belongs to.
    Mesh* Quad()
    {
        Mesh* mesh = Make<Mesh>();
        const Vector3f positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetIndices(triangles, 6, 0, kPrimitiveTriangles, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    }
    // Creates an object from a list of component names and notes its id in the fixture's created
    // list. Components are passed by name, so a misspelled one shows up only when QueryComponent
    // is used on the object.
    GameObject& Object(std::initializer_list<const char*> components, const char* name)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        created.push_back(go.GetInstanceID());
        return go;
    }
    void SetUp() override
    {
        CommandBufferTest::SetUp();
        // Camera-sized temporaries (depth, motion vectors, G-buffer) ask the render
        // manager's size hook, which other tests may have replaced.
        InitializeRenderManager();
        // The renderer for shader blobs is global state and has to be set before LoadShader, since
        // the sample program is loaded for that renderer. TearDown sets it back to the null
        // renderer.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        shader = drawtest::LoadShader("Test/ForwardLoop", texturedquad::kSampleProgram.c_str(),
            texturedquad::kSampleProgram.size());
        created.push_back(shader->GetInstanceID());
    }
    void TearDown() override
    {
        SetShaderBlobRenderer(kGfxRendererNull);
        // Camera event lists hold references to command buffers and live outside the cameras, so
        // they are dropped here, before the device and its managers go.
        DestroyAllCameraRenderingEvents();
        CommandBufferTest::TearDown();
    }
    // The drawn sequence: "E<n>" for a viewport of width n (events and the callback), "D<z>" for a draw at depth z.
    std::string Sequence()
    {
        // Draw lines in the log carry no position. The last world matrix line is kept and decoded
        // when a draw arrives, which works because an object's matrix is logged before its draw. A
        // draw with no matrix before it comes out as D0.
        std::string out, world;
        for (const std::string& line : device->GetLog())
        {
            if (line.rfind("SetWorldMatrix ", 0) == 0)
                world = line;
            else if (line.rfind("SetViewport ", 0) == 0)
            {
                int x, y, w, h;
                if (std::sscanf(line.c_str(), "SetViewport (%d %d %d %d)", &x, &y, &w, &h) == 4)
                    out += "E" + std::to_string(w) + " ";
            }
            else if (line.rfind("DrawBuffers", 0) == 0)
            {
                // The translation's z is the 15th value.
                float m[16] = {};
                std::sscanf(world.c_str(), "SetWorldMatrix (%g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g)", &m[0],
                    &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11], &m[12], &m[13],
                    &m[14], &m[15]);
                // The cast cuts off decimals, so the test scenes place objects at whole z values.
                // Two objects at 1.2 and 1.8 would both print as D1.
                out += "D" + std::to_string(int(m[14])) + " ";
            }
        }
        return out;
    }
};
} // namespace

// Builds the render nodes by hand and runs both forward loops over them, without the camera's
// cull. From the camera at z = -10 a smaller z is nearer, so the opaque objects 5, 1, 3 must draw
// as 1 3 5 and the transparent ones 2, 4 as 4 2. Each loop has to sit between its own pair of
// events.
TEST_F(ForwardLoopTest, OpaqueFrontToBackTransparentBackToFrontBetweenTheirEvents)
{
    Material* opaque = Material::CreateMaterial(shader, 0);
    Material* transparent = Material::CreateMaterial(shader, 0);
    created.push_back(opaque->GetInstanceID());
    created.push_back(transparent->GetInstanceID());
    // A queue of 3000 lies above the split at 2500, so BuildRenderObjects puts this material's
    // objects in the transparent list. Nothing else distinguishes the two materials.
    transparent->SetCustomRenderQueue(3000);
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();

    RenderNodeQueue queue(kMemTempAlloc);
    const struct
    {
        float z;
        Material* material;
    } objects[] = {{5, opaque}, {2, transparent}, {1, opaque}, {4, transparent}, {3, opaque}};
    uint32_t count = 0;
    for (const auto& o : objects)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, o.z));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(o.material->GetInstanceID(), 0);
        // The renderer's transform data is refreshed by hand after the move, because no cull or
        // update pass runs in this test to do it before the node is filled.
        renderer.UpdateTransformInfo();
        queue.ResizeNodes(count + 1);
        RenderNodeFillArgs args;
        args.nodeIndex = int32_t(count);
        ASSERT_EQ(int32_t(count), renderer.FillRenderNode(queue, args));
        ++count;
    }
    // The count is set to the five nodes that FillRenderNode wrote, before the queue grows by one
    // for the callback. The callback node is written field by field and is not part of
    // filledCount.
    queue.filledCount = count;
    // A custom-callback node at queue 2000.
    queue.ResizeNodes(count + 1);
    // The reference is taken after the resize, as growing the queue may move its nodes.
    RenderNode& callback = queue.GetNode(count);
    // Kind 2 marks a node that draws through a callback instead of materials. For such a node the
    // layer field carries the queue at which it runs: 2000 puts it ahead of the opaque objects, in
    // the opaque loop only.
    callback.nodeKind = 2;
    callback.layer = 2000;
    callback.drawCallback = &CallbackNode;

    for (int event : {kCameraEventBeforeForwardOpaque, kCameraEventAfterForwardOpaque, kCameraEventBeforeForwardAlpha,
             kCameraEventAfterForwardAlpha})
    {
        RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
        // The width of the viewport is the event number, so each marker names its event in the
        // log. BeforeForwardOpaque prints as E10, for example.
        marker->SetViewport(0, 0, float(event), 1);
        GetCameraRenderingEvents(camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
        marker->Release();
    }

    g_CallbackRuns = 0;
    CameraRenderContext* slot = nullptr;
    CameraRenderContext& context = *BeginCameraRenderContext(camera, nullptr, queue, &slot);
    // The sorting data goes into the context before the render objects are built, because sort
    // distances are computed from the context's sort mode, camera matrix and position.
    PrepareSortingCameraData(context, false);
    BuildRenderObjects(context);
    // Three and two add up to the five renderers. The callback node yields no render object; the
    // loop takes it from the node queue and not from these lists.
    EXPECT_EQ(3u, context.opaque.size());
    EXPECT_EQ(2u, context.transparent.size());
    device->ClearLog();
    RunForwardShaderRenderLoop(context, context.opaque, true, false, false, 0);
    RunForwardShaderRenderLoop(context, context.transparent, false, false, false, 0);
    EXPECT_EQ("E10 E2000 D1 D3 D5 E11 E16 D4 D2 E17 ", Sequence());
    EXPECT_EQ(1, g_CallbackRuns);
    // The subshader chosen is written back into the caller's list.
    EXPECT_EQ(0, context.opaque[0].subShaderIndex);
    ReleaseCameraRenderContext(&slot);
    // Releasing also clears the caller's pointer, which guards against using the context after it
    // has gone back.
    EXPECT_EQ(nullptr, slot);
    queue.Clear(false);
}

// Shows how one node turns into render objects. Each material slot gives one object; queues up to
// and including 2500 go to the opaque list and 2501 upwards to the transparent one. Nodes that
// only cast shadows or have no materials give none, so all five objects come from node 0.
TEST_F(ForwardLoopTest, RenderObjectsSplitAtQueue2500AndFollowStaticBatches)
{
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    Camera& camera = *eye.QueryComponent<Camera>();
    SharedMaterialData* shared = material->AcquireSharedDataForRender(*device);
    ASSERT_NE(nullptr, shared);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(3);
    RenderNodeMaterial slots[5];
    // 2500 and 2501 stand on both sides of the split. The -1 means that the slot sets no queue of
    // its own, so the shader's queue is used, which comes out as 2000 below.
    const int32_t queues[5] = {2500, 2501, -1, 1000, 4000};
    for (int i = 0; i < 5; ++i)
        slots[i] = RenderNodeMaterial{shared, queues[i]};
    // Node 0: five slots over a static batch of 3 sub-meshes from 10; node 1 casts shadows only.
    RenderNode& batched = queue.GetNode(0);
    batched.materials = slots;
    batched.materialCount = 5;
    batched.staticBatchFirstSubMesh = 10;
    batched.staticBatchSubMeshCount = 3;
    RenderNode& shadowOnly = queue.GetNode(1);
    shadowOnly.materials = slots;
    shadowOnly.materialCount = 1;
    // These flag bits make the node cast shadows only. It has a valid material slot, so the flags
    // are the only reason it gives no render object.
    shadowOnly.rendererFlags = 0xC0u;
    queue.GetNode(2).materialCount = 0;
    CameraRenderContext* slot = nullptr;
    CameraRenderContext& context = *BeginCameraRenderContext(camera, nullptr, queue, &slot);
    PrepareSortingCameraData(context, false);
    BuildRenderObjects(context);
    std::string opaque, transparent;
    for (const RenderObject& o : context.opaque)
        opaque += std::to_string(o.renderQueue) + ":" + std::to_string(o.subMeshIndex) + " ";
    for (const RenderObject& o : context.transparent)
        transparent += std::to_string(o.renderQueue) + ":" + std::to_string(o.subMeshIndex) + " ";
    // Sub-meshes follow the slot up to the end of the batch: slot 0 gives 10, slot 1 gives 11 and
    // slot 2 gives 12. Slots 3 and 4 go past the three sub-meshes and stay on the last one, 12.
    // The lists are in build order here, still unsorted, so 1000 comes after 2500.
    EXPECT_EQ("2500:10 2000:12 1000:12 ", opaque);
    EXPECT_EQ("2501:11 4000:12 ", transparent);
    // The material slot is stored shifted left by one, which leaves the lowest bit free. The
    // second opaque object came from slot 2, so the field holds 4, and readers have to shift it
    // back before using it as an index.
    EXPECT_EQ(2u << 1, context.opaque[1].materialSlot);
    ReleaseCameraRenderContext(&slot);
    shared->Release();
    // The nodes point into the local slots array, which was declared after the queue and so is
    // destroyed before it. Resetting the nodes keeps the queue's destructor from seeing pointers
    // to materials that are gone.
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
        queue.GetNode(i) = RenderNode();
}

// Both caches remember what they last wrote and skip the builtin parameter when nothing relevant
// changed. The cases form a sequence: each one depends on the value left by the one before, so
// their order matters.
TEST(PerObjectShaderState, LodFadeAndLightmapsWriteOnlyOnChange)
{
    BuiltinShaderParamValues builtins;
    builtins.Reset();
    GfxDeviceRecording device;
    RenderNodeQueue queue(kMemTempAlloc);
    RenderNodeBatcher batcher;
    batcher.Init(device, queue, false, false, false);
    LodFadeCache fade;
    fade.Init(batcher, builtins);
    const int lodIndex = FastPropertyName("sedge_LODFade").BuiltinIndex();
    // Worked values: 0x8000 / 65535 is about 0.5. 0x8FFF shares the top four bits with it, so the
    // old 0.5 stays, although a write would have given about 0.56. Mode 3 stores the fade with a
    // negative sign, so 0x4000 gives about -0.25.
    struct Case
    {
        uint16_t fade;
        uint8_t mode;
        float x;
    } cases[] = {
        {0x8000, 2, float(0x8000) / 65535.0f},
        {0x8FFF, 2, float(0x8000) / 65535.0f},  // same top nibble: no write
        {0x4000, 3, -float(0x4000) / 65535.0f},
        {0x0000, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        fade.Set(c.fade, c.mode);
        EXPECT_FLOAT_EQ(c.x, builtins.vectors[lodIndex].x) << c.fade << " mode " << int(c.mode);
    }

    LightmapCache lightmaps;
    lightmaps.Init(batcher, builtins);
    const int st = FastPropertyName("sedge_LightmapST").BuiltinIndex();
    RenderNode lit;
    lit.lightmapIndex = 0;
    lit.lightmapST = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    // A node left at its defaults has no lightmap. Setting it after the lit one has to bring the
    // scale back to 1; otherwise an object without a lightmap would draw with the scale of the
    // object before it.
    RenderNode plain;
    lightmaps.Set(lit);
    EXPECT_EQ(0.5f, builtins.vectors[st].x);
    lightmaps.Set(plain);
    EXPECT_EQ(1.0f, builtins.vectors[st].x);
    SetLightmapMatrix(builtins, lit);
    const Matrix4x4f& m = builtins.matrices[FastPropertyName("sedge_LightmapMatrix").BuiltinIndex()];
    // The lightmap matrix carries the same four numbers as the vector: the x scale 0.5 ends up on
    // the diagonal and the last component, the y offset 0.2, in element (3, 1).
    EXPECT_EQ(0.5f, m.Get(0, 0));
    EXPECT_EQ(0.2f, m.Get(3, 1));
}

namespace
{
// The draw-related lines of a device log, without what differs between runs.
std::vector<std::string> DrawLines(const std::vector<std::string>& log)
{
    // No prefix in the list is the start of another, so a log line is kept at most once. The order
    // of the log is preserved, which makes the comparison between runs one of order as well as
    // content.
    std::vector<std::string> lines;
    for (const std::string& line : log)
        for (const char* wanted : {"SetWorldMatrix", "DrawBuffers", "Clear", "SetViewport", "BeginDebugGroup"})
            if (line.rfind(wanted, 0) == 0)
            {
                // Buffer names and positions in the dynamic vertex buffer differ between runs.
                std::string kept;
                // Each line is split into words and rebuilt without those that name buffers or
                // offsets. What is left, such as matrices, counts and group names, must be
                // identical between runs.
                std::istringstream words(line);
                for (std::string word; words >> word;)
                    if (word.rfind("first=", 0) != 0 && word.rfind("base=", 0) != 0 && word.rfind("ib=", 0) != 0 &&
                        word.rfind("streams=", 0) != 0)
                        kept += word + " ";
                lines.push_back(kept);
            }
    return lines;
}

// One camera render of eight quads (five opaque, three transparent) through the
// culling and the loops; the device's draw-related log lines.
std::vector<std::string> RenderScene(ForwardLoopTest& test)
{
    Material* opaque = Material::CreateMaterial(test.shader, 0);
    Material* transparent = Material::CreateMaterial(test.shader, 0);
    transparent->SetCustomRenderQueue(3000);
    // Ids of what this call creates, so that it can all be destroyed before returning. The test
    // calls the function twice, and objects left from the first call would be drawn again in the
    // second.
    std::vector<int32_t> made = {opaque->GetInstanceID(), transparent->GetInstanceID()};
    Mesh* mesh = test.Quad();
    GameObject& eye = test.Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    made.push_back(eye.GetInstanceID());
    for (int i = 0; i < 8; ++i)
    {
        GameObject& go = test.Object({"MeshFilter", "MeshRenderer"}, "Thing");
        // As 5 and 8 share no factor, i * 5 % 8 gives each depth from 0 to 7 once: 0 5 2 7 4 1 6
        // 3. Creation order therefore never matches depth order, and each draw can be recognised
        // by its z.
        go.QueryTransform()->SetPosition(Vector3f(float(i % 3) - 1.0f, 0, float((i * 5) % 8)));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        // The indices 2 and 5 get the transparent material. By the formula above they stand at z =
        // 2 and z = 1, in front of most of the opaque quads, so drawing them last cannot come from
        // depth.
        renderer.SetMaterial((i % 3 == 2 ? transparent : opaque)->GetInstanceID(), 0);
        made.push_back(go.GetInstanceID());
    }
    test.device->ClearLog();
    CullResults results;
    EXPECT_TRUE(camera.Cull(results, nullptr, ""));
    camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
    std::vector<std::string> lines = DrawLines(test.device->GetLog());
    for (int32_t id : made)
        texturetest::TextureDeviceTest::Destroy(id);
    return lines;
}
} // namespace

// Renders the same scene without a job queue and then with eight workers and compares the filtered
// logs line by line. Splitting the work into jobs may not change the order or the content of the
// draws.
TEST_F(ForwardLoopTest, NoWorkersAndEightWorkersDrawTheSame)
{
    // The first render is the single-threaded reference only if no job queue exists yet, so this
    // is an assertion and not just an expectation.
    ASSERT_EQ(nullptr, GetJobQueue());
    const std::vector<std::string> inline_ = RenderScene(*this);
    CreateJobQueue("Job", "Worker", 8);
    const std::vector<std::string> workers = RenderScene(*this);
    DestroyJobQueue();
    // Six opaque quads front to back, then two transparent ones back to front (no
    // build settings here: no dynamic batching).
    std::string depths;
    for (const std::string& line : inline_)
        if (line.rfind("SetWorldMatrix", 0) == 0)
        {
            // The matrix values start after the bracket. Sixteen floats are read in logged order,
            // and index 14 is the z of the translation, the same place Sequence uses.
            std::istringstream words(line.substr(line.find('(') + 1));
            float m[16] = {};
            for (float& v : m)
                words >> v;
            depths += std::to_string(int(m[14])) + " ";
        }
    EXPECT_EQ("0 3 4 5 6 7 2 1 ", depths);
    EXPECT_EQ(inline_, workers);
}

// Adds the markers in the reverse of the order in which they must run, so a camera that simply ran
// its buffers in the order of adding would fail. The scene has no renderers, which also shows that
// events run when there is nothing to draw.
TEST_F(ForwardLoopTest, CameraRunsItsEventsInOrder)
{
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    const int events[] = {kCameraEventAfterEverything, kCameraEventAfterForwardAlpha, kCameraEventBeforeForwardAlpha,
        kCameraEventAfterImageEffectsOpaque, kCameraEventBeforeImageEffectsOpaque, kCameraEventAfterForwardOpaque,
        kCameraEventBeforeForwardOpaque};
    for (int event : events)
    {
        RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
        marker->SetViewport(0, 0, float(event), 1);
        GetCameraRenderingEvents(camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
        marker->Release();
    }
    device->ClearLog();
    CullResults results;
    ASSERT_TRUE(camera.Cull(results, nullptr, ""));
    camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
    std::string order;
    for (const std::string& line : device->GetLog())
    {
        int x, y, w, h;
        // The markers are one unit high. Viewports that the camera sets for itself are taller and
        // are left out by the height test.
        if (std::sscanf(line.c_str(), "SetViewport (%d %d %d %d)", &x, &y, &w, &h) == 4 && h == 1)
            order += std::to_string(w) + " ";
    }
    EXPECT_EQ("10 11 12 13 16 17 20 ", order);
}

// Checks the pieces of the depth and replacement passes that need no device: the bit layout of the
// sort key, the number of jobs for a number of items, and how ties are broken.
TEST(DepthAndReplacementPasses, SortKeysJobSplitsAndOrders)
{
    RenderNode plain;
    // The inputs are wider than their fields in the key, so the checks also show the truncation:
    // 0x12345 leaves 0x2345 in 16 bits, and 0x1AB leaves 0xAB in 8.
    plain.typeSortKey = 0x12345;
    plain.staticBatchFirstSubMesh = 0x1AB;
    RenderNode batched = plain;
    batched.staticBatchSubMeshCount = 2;
    const float d = -3.0f;
    uint32_t bits;
    // Copies the bit pattern of the float without breaking aliasing rules. For -3.0f it is
    // 0xC0400000, and shifted right by 22 this is 0x301: sign, exponent and one bit of mantissa.
    // Depth in the key is therefore coarse.
    std::memcpy(&bits, &d, 4);
    const uint64_t key = MakeDepthSortKey(plain, 0x2F6, 5, d);
    EXPECT_EQ(0x2345u, key & 0xFFFFu);
    EXPECT_EQ(0xABu, (key >> 16) & 0xFFu);
    EXPECT_EQ(0x7Bu, (key >> 24) & 0xFFu);  // 0x2F6 >> 1 = 0x17B
    EXPECT_EQ(uint64_t(bits >> 22), (key >> 32) & 0x3FFu);
    // This field separates batched from unbatched nodes. A node with no static batch gets all 14
    // bits set, while a batched node gets the low bits of its type key, 0x2345, as the check on
    // the batched node shows.
    EXPECT_EQ(0x3FFFu, (key >> 42) & 0x3FFFu);
    // The value 5 takes the top eight bits, from bit 56 up, so in a numeric comparison it
    // outweighs the depth and all the other fields.
    EXPECT_EQ(5u, key >> 56);
    EXPECT_EQ(0x2345u, (MakeDepthSortKey(batched, 0x2F6, 5, d) >> 42) & 0x3FFFu);

    // The job count stays between one and the suggested number. 600 items get 3 of 4 suggested
    // jobs, 5000 are capped at 4, and both 10 items and none at all still give one job.
    struct Split
    {
        uint32_t items, suggested, jobs;
    } splits[] = {{600, 4, 3}, {10, 4, 1}, {100, 1, 1}, {5000, 4, 4}, {0, 4, 1}};
    for (const Split& s : splits)
        EXPECT_EQ(s.jobs, DepthPassJobCount(s.items, s.suggested)) << s.items;

    // Equal depth keys keep material-slot order; equal replacement keys draw in descending batch order.
    DepthItem a, b;
    a.sortKey = b.sortKey = 7;
    a.materialSlot = 0;
    b.materialSlot = 1;
    EXPECT_TRUE(DepthItemLess(a, b));
    EXPECT_FALSE(DepthItemLess(b, a));
    ReplacementItem r1, r2, r3;
    r1.sortKey = r2.sortKey = 3;
    r1.batchOrder = 1;
    r2.batchOrder = 9;
    r3.sortKey = 1;
    r3.sortingFingerprint = 0x80018000u;  // a later layer goes last whatever its key
    // The list starts with the layer-bound item in the middle. Its key of 1 is the smallest, so by
    // key alone it would come first; the fingerprint has to be compared before the key for it to
    // end up last.
    ReplacementItem list[3] = {r1, r3, r2};
    IntroSortRenderList(list, list + 3, &ReplacementItemLess);
    EXPECT_EQ(9, list[0].batchOrder);
    EXPECT_EQ(1, list[1].batchOrder);
    EXPECT_EQ(0x80018000u, list[2].sortingFingerprint);
}

// Feeds one node with two material slots to the builders of the depth pass and the replacement
// pass. The depth pass needs a shadow caster pass in the shader; a replacement by shader needs
// only a matching shader and ignores the queue limit.
TEST_F(ForwardLoopTest, DepthItemsSkipTransparentQueuesAndShadowlessShaders)
{
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());
    SharedMaterialData* shared = material->AcquireSharedDataForRender(*device);
    ASSERT_NE(nullptr, shared);
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(1);
    // The queues stand on both sides of the 2500 split, so the two items found for the replacement
    // show that it takes transparent queues as well.
    RenderNodeMaterial slots[2] = {{shared, 2500}, {shared, 2501}};
    queue.GetNode(0).materials = slots;
    queue.GetNode(0).materialCount = 2;
    Matrix4x4f view;
    view.SetIdentity();
    dynamic_array<DepthItem> items(kMemTempAlloc);
    // An empty ReplacementPair asks for the ordinary depth items, chosen by the object's own
    // shader.
    BuildDepthItemsForQueue(queue, view, ReplacementPair(), items);
    // The test shader's one pass is no shadow caster: nothing for either slot.
    EXPECT_EQ(0u, items.size());
    // A replacement by the object's own shader (no tag) draws every slot, whatever its queue.
    dynamic_array<ReplacementItem> replaced(kMemTempAlloc);
    BuildReplacementItemsForQueue(queue, view, ReplacementPair{shader, 0}, replaced);
    EXPECT_EQ(2u, replaced.size());
    shared->Release();
    // The node still points at the local slots array, which goes out of scope before the queue
    // does, and at material data whose reference was given back on the line above.
    queue.GetNode(0) = RenderNode();
}

namespace
{
// "E<n>" for an event marker (a viewport n x 1), "D<z>" for a draw at depth z.
std::string EventsAndDraws(const std::vector<std::string>& log)
{
    // Works like ForwardLoopTest::Sequence but on a given log, and it counts only viewports one
    // unit high. Full camera renders set viewports of their own, which would otherwise appear as
    // events.
    std::string out, world;
    for (const std::string& line : log)
    {
        int x, y, w, h;
        if (line.rfind("SetWorldMatrix ", 0) == 0)
            world = line;
        else if (std::sscanf(line.c_str(), "SetViewport (%d %d %d %d)", &x, &y, &w, &h) == 4 && h == 1)
            out += "E" + std::to_string(w) + " ";
        else if (line.rfind("DrawBuffers", 0) == 0)
        {
            // If no world matrix has been logged yet, find returns npos, adding 1 wraps it to 0,
            // and the empty string leaves all values at 0. The draw then prints as D0 instead of
            // failing.
            std::istringstream words(world.substr(world.find('(') + 1));
            float m[16] = {};
            for (float& v : m)
                words >> v;
            out += "D" + std::to_string(int(m[14])) + " ";
        }
    }
    return out;
}
} // namespace

// Renders a camera that asks for a depth texture. The four objects cover the cases: two opaque
// casters that belong in the depth pass, a transparent caster just above the queue limit, and an
// object whose shader has no caster pass. In the opaque forward step it is the other way round and
// only the plain object draws.
TEST_F(ForwardLoopTest, DepthTextureStepDrawsOpaqueCastersBetweenItsEvents)
{
    // The tag map gives the shader's pass the ShadowCaster light mode. The depth pass draws with
    // such passes; the forward loop has no use for them, so these objects do not appear between
    // E10 and E11.
    Shader* caster = drawtest::LoadShader("Test/Caster", texturedquad::kSampleProgram.c_str(),
        texturedquad::kSampleProgram.size(), {}, ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kShadowCaster}});
    created.push_back(caster->GetInstanceID());
    Material* opaqueCaster = Material::CreateMaterial(caster, 0);
    Material* transparentCaster = Material::CreateMaterial(caster, 0);
    Material* plain = Material::CreateMaterial(shader, 0);
    // 2501 is the first queue on the transparent side, so this object tests the limit itself. Its
    // shader would otherwise qualify for the depth pass.
    transparentCaster->SetCustomRenderQueue(2501);
    for (Material* m : {opaqueCaster, transparentCaster, plain})
        created.push_back(m->GetInstanceID());
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    camera.SetDepthTextureMode(Camera::kDepthTextureDepth);
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    struct Thing
    {
        float z;
        Material* material;
    } things[] = {{3, opaqueCaster}, {1, opaqueCaster}, {2, plain}, {4, transparentCaster}};
    for (const Thing& t : things)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, t.z));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(t.material->GetInstanceID(), 0);
    }
    for (int event : {kCameraEventBeforeDepthTexture, kCameraEventAfterDepthTexture, kCameraEventBeforeForwardOpaque,
             kCameraEventAfterForwardOpaque})
    {
        RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
        // Event 0 shows as a viewport 100 wide.
        marker->SetViewport(0, 0, float(event == 0 ? 100 : event), 1);
        GetCameraRenderingEvents(camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
        marker->Release();
    }
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    // The depth pass draws the two opaque casters near to far; the queue-2501 caster
    // and the shader without a caster pass stay out of it.
    const std::string sequence = EventsAndDraws(device->GetLog());
    // Searching backwards from position 0 matches only at the start, so this tests a prefix: the
    // depth step has to be the first thing the camera does. The objects were created with z = 3
    // before z = 1, so D1 D3 comes from sorting.
    EXPECT_EQ(0u, sequence.rfind("E100 D1 D3 E1 E10 ", 0)) << sequence;
    EXPECT_NE(std::string::npos, sequence.find("E10 D2 E11")) << sequence;
    EXPECT_TRUE(GlobalShaderPassContext->properties.HasProperty(FastPropertyName("_CameraDepthTexture")));
}

// Follows the state that is kept per camera outside the camera object: its event lists and its
// entry in the LOD cache. Destroying the game object must release both, or command buffers and
// cache entries of dead cameras would pile up.
TEST_F(ForwardLoopTest, CameraCleanupDropsItsEventsAndLodCache)
{
    // The engine's manager stays for later tests; one made here goes with the test.
    const bool madeHere = GetLODGroupManager() == nullptr;
    CreateLODGroupManager();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    Camera& camera = *eye.QueryComponent<Camera>();
    RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
    GetCameraRenderingEvents(camera).AddCommandBuffer(kCameraEventAfterEverything, marker, 1);
    LODParameters lod;
    lod.isOrthographic = 1;
    lod.orthoSize = 5.0f;
    // Computing the masks once for this camera id is what creates the cache entry that has to be
    // gone later.
    GetLODGroupManager()->CalculateLODMasks(camera.GetInstanceID(), lod, 0.0f);
    ASSERT_EQ(1u, GetLODGroupManager()->GetCameraCacheCount());
    // One reference belongs to the test and one to the event list. After the camera is destroyed
    // the count must be back at 1, and the Release near the end gives up the last one.
    ASSERT_EQ(2, marker->GetRefCount());
    Destroy(eye.GetInstanceID());
    EXPECT_EQ(1, marker->GetRefCount());
    EXPECT_EQ(0u, GetLODGroupManager()->GetCameraCacheCount());
    marker->Release();
    if (madeHere)
        DestroyLODGroupManager();
}

// Without its shader the function must return null and leave the device alone. The empty log shows
// that it gives up before creating or binding a target.
TEST_F(ForwardLoopTest, CombineDepthNormalsWithoutItsShaderGivesNothing)
{
    device->ClearLog();
    EXPECT_EQ(nullptr, CombineDepthNormalsTexture());
    EXPECT_EQ(nullptr, CombineDepthNormalsTexture());  // looked up again, still missing
    EXPECT_TRUE(device->GetLog().empty());
}

// The four low stencil bits say which light layers an object is on, so that a light can leave out
// layers it does not light. As there are only four channels for up to 32 layers, the table hands
// them out to the lowest layers in use.
TEST(DeferredShading, LightLayerStencilTableAndReferences)
{
    struct Case
    {
        uint32_t mask;
        int32_t count;
        // Channels are given from 3 down to 0 in rising layer order: layers 1, 3, 4 and 8 get 3,
        // 2, 1 and 0. Layer 9 is the fifth and gets -1. The count still says 5, so it tells how
        // many layers ask for a channel and must not be used as the number of channels in use.
        std::vector<std::pair<int, int>> channels;  // layer, channel
    } cases[] = {
        {0u, 0, {{0, -1}, {31, -1}}},
        {(1u << 1) | (1u << 3) | (1u << 4) | (1u << 8) | (1u << 9), 5, {{1, 3}, {3, 2}, {4, 1}, {8, 0}, {9, -1}, {0, -1}}},
        {1u << 31, 1, {{31, 3}}},
    };
    for (const Case& c : cases)
    {
        LightLayerStencilTable table;
        BuildLightLayerStencilTable(table, c.mask);
        EXPECT_EQ(c.count, table.count) << c.mask;
        for (const auto& [layer, channel] : c.channels)
            EXPECT_EQ(channel, table.channel[layer]) << c.mask << " layer " << layer;
    }
    LightLayerStencilTable table;
    BuildLightLayerStencilTable(table, (1u << 1) | (1u << 3) | (1u << 4) | (1u << 8) | (1u << 9));
    // The bits returned are those of the layers a light leaves out. A mask of -1 leaves out
    // nothing and gives 0, while a mask of 0 leaves out everything and sets all four bits.
    EXPECT_EQ(0u, GetLightLayerStencilBits(-1, table));
    // A light leaving out layers 1 and 9: only layer 1 has a channel (3).
    EXPECT_EQ(1u << 3, GetLightLayerStencilBits(int32_t(~((1u << 1) | (1u << 9))), table));
    EXPECT_EQ((1u << 3) | (1u << 2) | (1u << 1) | 1u, GetLightLayerStencilBits(0, table));

    // Reference values: 0xC0 for an object with neither lightmap nor light probes, and 0x80 once
    // it has one of them. The channel bit of its layer is added: layer 4 has channel 1, so 0xC0 |
    // 2 = 0xC2. Layer 9 has no channel and adds nothing.
    struct Ref
    {
        uint16_t lightmap;
        uint32_t probeMode;
        int32_t layer;
        uint32_t reference;
    } refs[] = {
        {0xFFFF, 0, 0, 0xC0}, {0xFFFE, 1, 0, 0xC0}, {3, 0, 0, 0x80}, {0xFFFF, 2, 0, 0x80}, {0xFFFF, 0, 4, 0xC2},
        {0xFFFF, 0, 9, 0xC0},
    };
    for (const Ref& r : refs)
    {
        RenderNode node;
        // Both 0xFFFF and 0xFFFE count as having no lightmap; only a real index such as 3 changes
        // the reference.
        node.lightmapIndex = r.lightmap;
        node.rendererFlags = r.probeMode << kRendererLightProbeUsageShift;
        node.layer = r.layer;
        EXPECT_EQ(r.reference, DeferredStencilReference(node, table, 0)) << r.lightmap << " " << r.layer;
    }
}

// Walks down the criteria of the deferred object order. In each row the criteria above the tested
// one are tied, and in the first two the sort key contradicts the expected result, so the test
// shows that queue and static batching are compared before the key.
TEST(DeferredShading, ObjectOrder)
{
    RenderNodeQueue queue(kMemTempAlloc);
    queue.ResizeNodes(4);
    // Node 1 is the only statically batched one. Nodes 2 and 3 share lightmap 1, so objects on
    // them tie on lightmap and leave the decision to key, instancing word or distance. Node 0
    // keeps the default lightmap index 0xFFFF, which sorts after 1.
    queue.GetNode(1).staticBatchSubMeshCount = 2;
    queue.GetNode(2).lightmapIndex = 1;
    queue.GetNode(3).lightmapIndex = 1;
    DeferredSortData data;
    data.queue = &queue;
    auto object = [](uint32_t node, int16_t renderQueue, uint32_t key, uint32_t instancing, float distance) {
        RenderObject o;
        o.nodeIndex = node;
        o.renderQueue = renderQueue;
        o.sortKey = key;
        o.instancingWord = instancing;
        o.sortDistance = distance;
        return o;
    };
    struct Case
    {
        RenderObject a, b;
        bool useDistance;
        bool aFirst;
    } cases[] = {
        {object(0, 1000, 9, 0, -1), object(0, 2000, 1, 0, -1), true, true},       // lower queue first
        {object(1, 2000, 9, 0, -1), object(0, 2000, 1, 0, -1), false, true},      // statically batched first
        {object(0, 2000, 9, 0, -1), object(2, 2000, 1, 0, -1), false, false},     // lightmap 0xFFFF after 1
        {object(2, 2000, 1, 0, -1), object(3, 2000, 2, 0, -1), false, true},      // lower key
        {object(2, 2000, 1, 5, -1), object(3, 2000, 1, 7, -1), false, false},     // higher instancing word first
        {object(2, 2000, 1, 0, -1), object(3, 2000, 1, 0, -9), false, true},      // nearer first
        {object(0, 2000, 1, 0, -1e30f), object(0, 2000, 1, 0, -1), true, false},  // distance byte decides
    };
    for (const Case& c : cases)
    {
        data.useDistance = c.useDistance;
        // The pointer difference is the row number, so a failure names the case.
        EXPECT_EQ(c.aFirst, CompareDeferredObjects(data, c.a, c.b)) << &c - cases;
    }
    // The layer part of the fingerprint differs in the lower digits of the upper half, 0x8001
    // against 0x8000. It is checked in both directions, since a comparison that returned true both
    // ways would break the sort.
    RenderObject late = object(0, 2000, 1, 0, -1), early = late;
    late.sortingFingerprint = 0x80018000u;
    early.sortingFingerprint = 0x80008000u;
    EXPECT_TRUE(CompareDeferredObjects(data, early, late));
    EXPECT_FALSE(CompareDeferredObjects(data, late, early));
}

// One camera carried through the stages of the deferred path: plain frame, frame with job workers,
// frame with a directional light, frame with a depth texture, and finally a refused lighting
// shader. The stages share the scene and run in order, so anything added in one, such as the sun,
// is still there in the next unless it is destroyed.
TEST_F(ForwardLoopTest, DeferredPathDrawsTheGBufferLightsAndFinalPassThenForwardObjects)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    ::Object* previousSettings = ManagerInstanceAtOrNull(kGraphicsSettings);
    // The graphics settings are a global manager, swapped for one that belongs to the test. The
    // previous one has to be put back at the end, as later tests would otherwise find a pointer to
    // an object destroyed with this test.
    SetManagerInstance(kGraphicsSettings, settings);
    // The caps are global as well, but the fixture's TearDown resets them, so this line needs no
    // counterpart here.
    GetGraphicsCaps().supportsDeferred = true;
    const std::string& program = texturedquad::kSampleProgram;
    // The last argument gives the shader two passes. The deferred path refuses a custom lighting
    // shader with fewer, which the last stage of the test relies on.
    Shader* lighting = drawtest::LoadShader("Test/DeferredLighting", program.c_str(), program.size(), {}, {}, 2);
    Shader* surface = drawtest::LoadShader("Test/DeferredSurface", program.c_str(), program.size(), {},
        ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassDeferred]}});
    created.push_back(lighting->GetInstanceID());
    created.push_back(surface->GetInstanceID());
    BuiltinShaderSettings& deferred = settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred);
    deferred.m_Mode = 1;
    deferred.m_Shader.SetInstanceID(lighting->GetInstanceID());

    Material* gbuffer = Material::CreateMaterial(surface, 0);
    Material* plain = Material::CreateMaterial(shader, 0);
    created.push_back(gbuffer->GetInstanceID());
    created.push_back(plain->GetInstanceID());
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    camera.SetRenderingPath(3);
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    // Checks that the requested path is the one in force. Without deferred support or a usable
    // target the camera could report another one, and the later comparisons would be hard to read.
    ASSERT_EQ(3, camera.GetRenderingPath());
    const struct
    {
        float z;
        Material* material;
    } things[] = {{1, gbuffer}, {2, plain}, {3, gbuffer}};
    for (const auto& t : things)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, t.z));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(t.material->GetInstanceID(), 0);
    }
    // Marks each event number from BeforeGBuffer, 4, to AfterForwardOpaque, 11. The run E5 E6 E7
    // E8 without a D in between then shows that nothing was drawn in the lighting step.
    for (int event = kCameraEventBeforeGBuffer; event <= kCameraEventAfterForwardOpaque; ++event)
    {
        RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
        marker->SetViewport(0, 0, float(event), 1);
        GetCameraRenderingEvents(camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
        marker->Release();
    }
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    const std::string sequence = EventsAndDraws(device->GetLog());
    // The two G-buffer objects near to far, no light, the final pass's full-screen
    // draw, then the object without a deferred pass in the forward loop.
    EXPECT_NE(std::string::npos, sequence.find("E4 D1 D3 E5 E6 E7 E8 ")) << sequence;
    // Matching resumes at E9, because the full-screen draw of the final pass between E8 and E9 has
    // no meaningful depth of its own.
    EXPECT_NE(std::string::npos, sequence.find(" E9 E10 D2 E11")) << sequence;
    EXPECT_EQ(1u, Count("BeginDebugGroup RenderDeferred.FinalPass"));
    EXPECT_EQ(1u, Count("BeginDebugGroup RenderDeferred.GBuffer"));
    // The OpenGL ES 3 device cannot sample the bound depth: it is copied after the G-buffer.
    {
        // The log is copied into one vector so that the iterators below belong to the same
        // sequence and can be compared for order.
        const auto log = device->GetLog();
        const auto copy = std::find(log.begin(), log.end(), "BeginDebugGroup RenderDeferred.CopyDepth");
        ASSERT_NE(log.end(), copy);
        EXPECT_LT(std::find(log.begin(), log.end(), "EndDebugGroup RenderDeferred.GBuffer"), copy);
        const auto resolve = std::find_if(copy, log.end(),
            [](const std::string& line) { return line.rfind("ResolveDepthIntoTexture", 0) == 0; });
        // The resolve must be found before the copy group ends. If there were none, find_if would
        // return the end of the log and the comparison would fail.
        EXPECT_LT(resolve, std::find(copy, log.end(), "EndDebugGroup RenderDeferred.CopyDepth"));
    }
    auto lightsDrawn = [&]() {
        const auto log = device->GetLog();
        // Whole lines are compared, so other debug groups whose names only begin the same way are
        // not counted.
        return std::count(log.begin(), log.end(), "BeginDebugGroup RenderDeferred.Light");
    };
    EXPECT_EQ(0, lightsDrawn());

    // The same frame with eight job workers draws the same.
    const std::vector<std::string> inlineLines = DrawLines(device->GetLog());
    CreateJobQueue("Job", "Worker", 8);
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    const std::vector<std::string> workerLines = DrawLines(device->GetLog());
    DestroyJobQueue();
    EXPECT_EQ(inlineLines, workerLines);

    // A directional light is drawn over the light buffer.
    GameObject& sun = Object({"Transform", "Light"}, "Sun");
    sun.QueryComponent<Light>()->SetType(kLightDirectional);
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ(1, lightsDrawn());
    // The expected text stops at E6 now: with a light in the scene a draw follows between E6 and
    // E7, while the part before it must be unchanged.
    EXPECT_NE(std::string::npos, EventsAndDraws(device->GetLog()).find("E4 D1 D3 E5 E6 ")) << EventsAndDraws(device->GetLog());

    // With a depth texture asked for, an object the G-buffer cannot take (a shadow
    // caster only) reaches the depth copy through the depth pass's render jobs.
    {
        Shader* caster = drawtest::LoadShader("Test/Caster", program.c_str(), program.size(), {},
            ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kShadowCaster}});
        created.push_back(caster->GetInstanceID());
        Material* casterOnly = Material::CreateMaterial(caster, 0);
        created.push_back(casterOnly->GetInstanceID());
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "CasterOnly");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, 4));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(casterOnly->GetInstanceID(), 0);
        camera.SetDepthTextureMode(Camera::kDepthTextureDepth);
        device->ClearLog();
        camera.Render(Camera::kRenderSetViewport, nullptr, "");
        // The depth mode is switched off again before the checks, so that the frame after this
        // block renders without the depth step.
        camera.SetDepthTextureMode(0);
        const auto log = device->GetLog();
        const auto copied = std::find(log.begin(), log.end(), "EndDebugGroup RenderDeferred.CopyDepth");
        // Each search starts where the previous one ended, so success proves the order: copy
        // finished, then the forward objects group, then a job inside it. A missing line makes all
        // later searches return the end of the log, and the assertions catch that.
        const auto into = std::find(copied, log.end(), "BeginDebugGroup RenderDeferred.ForwardObjectsIntoDepth");
        ASSERT_NE(log.end(), into);
        const auto job = std::find(into, log.end(), "BeginDebugGroup DepthPass.Job");
        const auto jobEnd = std::find(job, log.end(), "EndDebugGroup DepthPass.Job");
        ASSERT_NE(log.end(), jobEnd);
        // A draw has to lie between the beginning and the end of the job group. A draw somewhere
        // later in the frame would not count.
        EXPECT_NE(jobEnd, std::find_if(job, jobEnd, [](const std::string& line) { return line.rfind("DrawBuffers", 0) == 0; }));
        // Removed at once so the object does not take part in the last stage.
        DestroyObjectImmediate(&go);
    }

    // A lighting shader of one pass is refused: everything draws forward.
    BuiltinShaderSettings& refused = settings->GetBuiltinShaderSettings(kBuiltinShaderDeferred);
    // This is the same settings record as before, now pointing at the fixture's shader with its
    // single pass. The path has to notice the change on the next render, log its message and fall
    // back to forward.
    refused.m_Shader.SetInstanceID(shader->GetInstanceID());
    device->ClearLog();
    {
        gameobject_test::LogCapture log;
        camera.Render(Camera::kRenderSetViewport, nullptr, "");
        EXPECT_TRUE(log.Contains("This custom render path shader needs to have at least 2 passes."));
    }
    EXPECT_EQ(0u, Count("BeginDebugGroup RenderDeferred.GBuffer"));
    // The surface shader has no forward pass: only the plain object draws.
    EXPECT_NE(std::string::npos, EventsAndDraws(device->GetLog()).find("E10 D2 E11")) << EventsAndDraws(device->GetLog());
    ReleaseDeferredShadingMaterials();
    SetManagerInstance(kGraphicsSettings, previousSettings);
}

// Tests which objects take part in motion vectors, how items are divided among jobs, and the item
// order, all without a device. The rows of the first table change the mode, the movement and the
// update frame separately.
TEST(MotionVectors, WhichNodesDrawAndJobSizes)
{
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(1, 0, 0));
    struct Case
    {
        uint32_t mode;
        bool lastPositions, moves, updatedNow, ownPass;
        bool drawn;
    } cases[] = {
        {0, false, true, true, true, false},    // mode 0 never draws, even moving
        {1, false, true, true, false, true},    // moved this frame
        {1, false, false, true, false, false},  // still
        {1, false, true, false, false, false},  // moved in an earlier frame only
        {1, false, false, true, true, true},    // still, but its shader moves vertices
        {2, false, false, true, false, true},   // forced, drawn with no motion
        {1, true, false, false, false, true},   // last-position data present
    };
    for (const Case& c : cases)
    {
        RenderNode node;
        node.rendererFlags = (c.mode << kRendererMotionVectorsShift) | (c.lastPositions ? 1u << 9 : 0u);
        // A transform counts as moved in this frame only if its update index equals the current
        // one, here 7. With 6 the matrices still differ but the movement belongs to an earlier
        // frame, so mode 1 does not draw it.
        node.transformUpdateIndex = c.updatedNow ? 7 : 6;
        if (c.moves)
            node.prevWorldMatrix = moved;
        EXPECT_EQ(c.drawn, MotionVectorNodeDrawn(node, 7, c.ownPass)) << &c - cases;
    }
    struct Split
    {
        // 1000 items for 4 workers give 1000 / 4 + 1 = 251 per job. Small counts stay at 128, so
        // tiny jobs are not made, and zero workers gives 128 as well and must not divide by zero.
        uint32_t items, workers, perJob;
    } splits[] = {{100, 4, 128}, {1000, 4, 251}, {10, 0, 128}, {0, 8, 128}};
    for (const Split& s : splits)
        EXPECT_EQ(s.perJob, MotionVectorItemsPerJob(s.items, s.workers)) << s.items;

    RenderObject objects[3];
    RenderNode n0, n1, n2;
    // Objects 0 and 1 tie on queue, so the batch order of 5 is what puts object 1 ahead of object
    // 0. Object 2 comes first through its lower queue, giving 2 1 0, the reverse of the input.
    n1.batchOrder = 5;
    const RenderNode* nodes[3] = {&n0, &n1, &n2};
    objects[0].renderQueue = 2000;
    objects[1].renderQueue = 2000;
    objects[2].renderQueue = 1000;
    MotionVectorItem items[3];
    for (int i = 0; i < 3; ++i)
        items[i].objectIndex = i;
    IntroSortRenderList(items, items + 3,
        [&](const MotionVectorItem& a, const MotionVectorItem& b) { return MotionVectorItemLess(objects, nodes, a, b); });
    // Lower queue first; equal otherwise: higher batch order first.
    EXPECT_EQ(2, items[0].objectIndex);
    EXPECT_EQ(1, items[1].objectIndex);
    EXPECT_EQ(0, items[2].objectIndex);
}

// Renders motion vectors for three still objects, one for each mode 0, 1 and 2. With nothing
// moving, only the forced mode 2 object may be drawn in addition to the camera's own full-screen
// pass.
TEST_F(ForwardLoopTest, MotionVectorsDrawTheCameraPassAndForcedObjects)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    ::Object* previousSettings = ManagerInstanceAtOrNull(kGraphicsSettings);
    SetManagerInstance(kGraphicsSettings, settings);
    const std::string& program = texturedquad::kSampleProgram;
    Shader* motion = drawtest::LoadShader("Test/MotionVectors", program.c_str(), program.size(), {},
        ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassMotionVectors]}}, 3);
    created.push_back(motion->GetInstanceID());
    BuiltinShaderSettings& record = settings->GetBuiltinShaderSettings(kBuiltinShaderMotionVectors);
    record.m_Mode = 1;
    record.m_Shader.SetInstanceID(motion->GetInstanceID());
    Material* plain = Material::CreateMaterial(shader, 0);
    created.push_back(plain->GetInstanceID());
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(16);
    target->SetHeight(16);
    camera.SetTargetTexture(target);
    for (uint32_t mode : {1u, 2u, 0u})
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
        // The mode doubles as the z position, so in a failing log the world matrix tells which
        // object was drawn.
        go.QueryTransform()->SetPosition(Vector3f(0, 0, float(mode)));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(plain->GetInstanceID(), 0);
        // The mode occupies a few bits of the renderer's flags. They are cleared before the new
        // mode is set, as the default mode would otherwise be mixed into it by the OR.
        renderer.SetRendererFlags((renderer.GetRendererFlags() & ~uint32_t(kRendererMotionVectorsMask)) |
                                  (mode << kRendererMotionVectorsShift));
    }
    // Collects the first word of each draw and target line between the begin and end of the motion
    // vector group. Draws of the other passes in the same frame are left out.
    auto motionDraws = [&]() {
        std::string out;
        bool inside = false;
        for (const std::string& line : device->GetLog())
        {
            if (line == "BeginDebugGroup Render.MotionVectors")
                inside = true;
            else if (line == "EndDebugGroup Render.MotionVectors")
                inside = false;
            else if (inside && (line.rfind("DrawBuffers", 0) == 0 || line.rfind("ImmediateEnd", 0) == 0 ||
                                   line.rfind("SetRenderTargets", 0) == 0))
                out += line.substr(0, line.find(' ')) + " ";
        }
        return out;
    };
    // Only the depth bit: nothing.
    camera.SetDepthTextureMode(Camera::kDepthTextureDepth);
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ("", motionDraws());

    camera.SetDepthTextureMode(Camera::kDepthTextureDepth | Camera::kDepthTextureMotionVectors);
    // The first frame with motion vectors only sets up the history of the camera and the objects.
    // Its log is thrown away and the next frame is the one checked.
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    device->ClearLog();
    // A later frame: nothing moved since the first.
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
        updates->SetCounter(updates->GetCounter() + 1);
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    // The motion target, the camera's full-screen pass, the forced (mode 2) object
    // only, then the camera target again.
    const std::string draws = motionDraws();
    EXPECT_EQ(0u, draws.find("SetRenderTargets ")) << draws;
    EXPECT_EQ(1u, Count("BeginDebugGroup MotionVector.Render"));
    size_t drawCount = 0;
    // Counts occurrences by resuming one character after the previous hit. The target change at
    // the start and the return to the camera target are in the string too but are not counted.
    for (size_t at = draws.find("DrawBuffers"); at != std::string::npos; at = draws.find("DrawBuffers", at + 1))
        ++drawCount;
    EXPECT_EQ(2u, drawCount) << draws;  // the camera quad (immediate) and one object
    EXPECT_TRUE(GlobalShaderPassContext->properties.HasProperty(FastPropertyName("_CameraMotionVectorsTexture")));
    ReleaseMotionVectorMaterial();
    SetManagerInstance(kGraphicsSettings, previousSettings);
}

namespace
{
int g_PipelineRuns = 0;
int g_NestedCalls = 0;
// Pipeline callback that calls back into the render function as long as g_NestedCalls is above
// zero. The counter is lowered before each decision, so a value of 1 allows one nested call, and
// the inner run then sees 0 and stops.
bool NestingPipeline(ScriptableRenderContext& context, const dynamic_array<Camera*>& cameras)
{
    ++g_PipelineRuns;
    // The pipeline renders a camera from inside itself, which calls the pipeline again.
    if (g_NestedCalls-- > 0)
    {
        // The nested call gets its own context, as rendering a camera from inside a pipeline
        // would.
        ScriptableRenderContext nested;
        RenderScriptablePipeline(nested, cameras, nullptr, nullptr);
    }
    (void)context;
    return true;
}
} // namespace

// Exercises the guard against recursive rendering. With one nested call the pipeline runs twice
// and the error is logged. With three requested it still runs only twice: the second level is
// turned away before it reaches the callback, so the recursion ends there.
TEST(ScriptableRenderContext, NestedRenderCallsRestoreTheGuard)
{
    gameobject_test::EnsureEngine();
    ClearLogMessagesOnce();
    // The invoker is global, so the previous one is kept and set again at the end of the test.
    ScriptablePipelineInvoker previous = SetScriptablePipelineInvoker(&NestingPipeline);
    // The list stays empty because the callback only passes it on. The guard is tested without any
    // camera.
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    struct Case
    {
        int nested;
        int runs;
        bool logged;
    } cases[] = {{0, 1, false}, {1, 2, true}, {3, 2, true}};
    for (const Case& c : cases)
    {
        // The message is logged a single time until this is called, and both the second and the
        // third case expect to find it.
        ClearLogMessagesOnce();
        gameobject_test::LogCapture log;
        g_PipelineRuns = 0;
        g_NestedCalls = c.nested;
        ScriptableRenderContext context;
        RenderScriptablePipeline(context, cameras, nullptr, nullptr);
        EXPECT_EQ(c.runs, g_PipelineRuns) << c.nested;
        const bool logged = log.Contains("Recursive rendering is not supported in SRP (are you calling Camera.Render "
                                         "from within a render pipeline?).");
        EXPECT_EQ(c.logged, logged) << c.nested;
        // Once the outer call is over, a new call is not nested.
        g_PipelineRuns = 0;
        // Reuses the context after the outer call has returned. Two runs mean that the outer call
        // counted as the outer one again; a guard left raised would have refused its nested call.
        g_NestedCalls = 1;
        RenderScriptablePipeline(context, cameras, nullptr, nullptr);
        EXPECT_EQ(2, g_PipelineRuns) << c.nested;
    }
    SetScriptablePipelineInvoker(previous);
}

// Checks the lookups when no pipeline asset is set, and that a context holds references to the
// buffers handed to it. Valid material indices run from 0 to 7, and both ends as well as the
// values just outside are tried.
TEST(ScriptableRenderContext, DefaultMaterialsAndOwnership)
{
    gameobject_test::EnsureEngine();
    EXPECT_EQ(nullptr, GetRenderPipelineDefaultMaterialGetter(8));
    EXPECT_EQ(nullptr, GetRenderPipelineDefaultMaterialGetter(-1));
    EXPECT_STREQ("get_defaultMaterial", GetRenderPipelineDefaultMaterialGetter(0));
    EXPECT_STREQ("get_default2DMaterial", GetRenderPipelineDefaultMaterialGetter(7));
    EXPECT_EQ(nullptr, GetRenderPipelineDefaultMaterial(8));
    EXPECT_EQ(nullptr, GetRenderPipelineDefaultMaterial(0));  // no pipeline asset
    EXPECT_FALSE(IsScriptableRenderPipelineActive());

    RenderingCommandBuffer* buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "srp");
    {
        gameobject_test::LogCapture log;
        // The capture has to exist before this line, because the message about the blit shader is
        // logged while the context is being constructed.
        ScriptableRenderContext context;
        EXPECT_TRUE(log.Contains("Unable to use Blit. Shader is not yet initialized!"));
        EXPECT_EQ(128u, context.GetCommandListCapacity());
        context.AddCommandBuffer(buffer);
        // The context holds a second reference until the block ends. The count of 1 after the
        // block shows that its destructor gave the reference back, leaving the test as sole owner.
        EXPECT_EQ(2, buffer->GetRefCount());
    }
    EXPECT_EQ(1, buffer->GetRefCount());
    buffer->Release();
}

// Follows one pre-pass object and one plain object through the legacy deferred path. The pre-pass
// object at z = 1 has to be drawn twice, once before the lights and once after them, and the plain
// one at z = 2 only in the forward loop.
TEST_F(ForwardLoopTest, LightPrePassDrawsBaseLightsAndFinalThenForwardObjects)
{
    GraphicsSettings* settings = Make<GraphicsSettings>();
    ::Object* previousSettings = ManagerInstanceAtOrNull(kGraphicsSettings);
    SetManagerInstance(kGraphicsSettings, settings);
    GetGraphicsCaps().supportsDeferred = true;
    const std::string& program = texturedquad::kSampleProgram;
    Shader* lighting = drawtest::LoadShader("Test/PrePassLighting", program.c_str(), program.size(), {}, {}, 2);
    Shader* surface = drawtest::LoadShader("Test/PrePassSurface", program.c_str(), program.size(), {},
        ShaderTagMap{{ShaderTags::kLightMode, ShaderTags::kLightModeValueIDs[kPassPrePassBase]}}, 2);
    created.push_back(lighting->GetInstanceID());
    created.push_back(surface->GetInstanceID());
    // The second pass is the final one.
    ShaderImpl& impl = *surface->GetShaderImpl();
    // Both passes were loaded with the base light mode, so the second is changed to the final one
    // directly in the loaded shader. The sub-shader used for this render path is then set by hand
    // to match.
    impl.subShaders[0].passes[1].lightModeIndex = kPassPrePassFinal;
    impl.pathSubShader[kRenderPathLegacyDeferred] = 0;
    BuiltinShaderSettings& record = settings->GetBuiltinShaderSettings(kBuiltinShaderLegacyDeferred);
    record.m_Mode = 1;
    record.m_Shader.SetInstanceID(lighting->GetInstanceID());

    Material* prepass = Material::CreateMaterial(surface, 0);
    Material* plain = Material::CreateMaterial(shader, 0);
    created.push_back(prepass->GetInstanceID());
    created.push_back(plain->GetInstanceID());
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    camera.SetRenderingPath(2);
    RenderTexture* target = Make<RenderTexture>();
    // The target is 32 x 32 on purpose: the test counts surfaces of 16x16 further down, and a
    // target of that size would be counted as well.
    target->SetWidth(32);
    target->SetHeight(32);
    camera.SetTargetTexture(target);
    ASSERT_EQ(2, camera.GetRenderingPath());
    const struct
    {
        float z;
        Material* material;
    } things[] = {{1, prepass}, {2, plain}};
    for (const auto& t : things)
    {
        GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, t.z));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(t.material->GetInstanceID(), 0);
    }
    // Events 8 and 9 are not marked, so E7 is followed directly by the draw of the final pass and
    // then by E10.
    for (int event : {kCameraEventBeforeGBuffer, kCameraEventAfterGBuffer, kCameraEventBeforeLighting,
             kCameraEventAfterLighting, kCameraEventBeforeForwardOpaque, kCameraEventAfterForwardOpaque})
    {
        RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
        marker->SetViewport(0, 0, float(event), 1);
        GetCameraRenderingEvents(camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
        marker->Release();
    }
    device->ClearLog();
    camera.Render(Camera::kRenderSetViewport, nullptr, "");
    const std::string sequence = EventsAndDraws(device->GetLog());
    // The base pass, the lights, the final pass of the pre-pass object, then the
    // plain object in the forward loop.
    EXPECT_NE(std::string::npos, sequence.find("E4 D1 E5 E6 ")) << sequence;
    EXPECT_NE(std::string::npos, sequence.find(" E7 D1 E10 D2 E11")) << sequence;
    EXPECT_EQ(1u, Count("BeginDebugGroup RenderPrePass.FinalPass"));
    // No light drew: the final pass reads a 16 x 16 white stand-in.
    size_t small = 0, lights = 0;
    for (const std::string& line : device->GetLog())
    {
        // The spaces around the size make it match as a whole word, so sizes that merely contain
        // 16x16, such as 116x160, are not counted.
        if (line.rfind("CreateColorSurface", 0) == 0 && line.find(" 16x16 ") != std::string::npos)
            ++small;
        if (line == "BeginDebugGroup RenderPrePass.Light")
            ++lights;
    }
    EXPECT_EQ(0u, lights);
    EXPECT_EQ(1u, small);
    ReleaseLightPrePassMaterial();
    SetManagerInstance(kGraphicsSettings, previousSettings);
}

namespace
{
// A lit scene: one quad whose shader has a base and an additive pass, a sun and two
// point lights drawn per pixel. Returns the draw-related log of one camera render.
struct LitScene
{
    Camera* camera = nullptr;
    // Builds the scene into the given fixture, which owns the objects. The caller decides whether
    // the two point lights are added; the sun is always there, so the base pass has its main light
    // in both variants.
    void Make(ForwardLoopTest& test, bool withPointLights)
    {
        const std::string& program = texturedquad::kSampleProgram;
        Shader* lit = drawtest::LoadShader("Test/Lit", program.c_str(), program.size(), {}, {}, 2);
        test.created.push_back(lit->GetInstanceID());
        ShaderImpl& impl = *lit->GetShaderImpl();
        // The shader is loaded without light mode tags, so the modes of its two passes are written
        // in afterwards. The flag for the additive pass and the sub-shader of the forward path
        // have to be set along with them, since the loop reads those instead of looking through
        // the passes.
        impl.subShaders[0].passes[0].lightModeIndex = kPassForwardBase;
        impl.subShaders[0].passes[1].lightModeIndex = kPassForwardAdd;
        impl.subShaders[0].hasForwardAddPass = true;
        impl.pathSubShader[kRenderPathForward] = 0;
        Material* material = Material::CreateMaterial(lit, 0);
        test.created.push_back(material->GetInstanceID());
        Mesh* mesh = test.Quad();
        GameObject& eye = test.Object({"Transform", "Camera"}, "Eye");
        eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        camera = eye.QueryComponent<Camera>();
        GameObject& go = test.Object({"MeshFilter", "MeshRenderer"}, "Lit");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, 1));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
        GameObject& sun = test.Object({"Transform", "Light"}, "Sun");
        sun.QueryComponent<Light>()->SetType(kLightDirectional);
        if (!withPointLights)
            return;
        // Both lamps stand half a unit in front of the quad with a range of 4, so each reaches it.
        for (float x : {-0.5f, 0.5f})
        {
            GameObject& lamp = test.Object({"Transform", "Light"}, "Lamp");
            lamp.QueryTransform()->SetPosition(Vector3f(x, 0, 0.5f));
            Light& light = *lamp.QueryComponent<Light>();
            light.SetType(kLightPoint);
            light.SetRange(4.0f);
            // Marking the lights as important requests per-pixel lighting, which is what gives
            // each its own additive draw.
            light.SetRenderMode(kLightRenderImportant);
        }
    }
};

// "B" a draw without a scissor rectangle set since the last draw or clear, "A" a draw after one.
std::string BaseAndAddDraws(const std::vector<std::string>& log)
{
    std::string out;
    // An additive draw is recognised by the scissor rectangle set for its light just before it.
    // The flag is cleared after each draw, so the second light has to set its own rectangle to be
    // counted as A.
    bool scissor = false;
    for (const std::string& line : log)
    {
        if (line.rfind("SetScissorRect", 0) == 0)
            scissor = true;
        else if (line.rfind("Clear ", 0) == 0)
            scissor = false;  // the camera's clear is scissored to its rectangle
        else if (line.rfind("DrawBuffers", 0) == 0)
        {
            out += scissor ? "A" : "B";
            scissor = false;
        }
    }
    return out;
}
} // namespace

// Two point lights and the sun give three draws of the one quad: B for the base pass and an A for
// each point light. The second render with job workers must produce the same log.
TEST_F(ForwardLoopTest, LitObjectDrawsItsBasePassThenOneAdditivePassPerPixelLight)
{
    LitScene scene;
    scene.Make(*this, true);
    device->ClearLog();
    scene.camera->Render(Camera::kRenderSetViewport, nullptr, "");
    // The sun lights the base pass; each point light gets its own clipped draw.
    EXPECT_EQ("BAA", BaseAndAddDraws(device->GetLog()));
    const std::vector<std::string> inlineLines = DrawLines(device->GetLog());

    CreateJobQueue("Job", "Worker", 8);
    device->ClearLog();
    scene.camera->Render(Camera::kRenderSetViewport, nullptr, "");
    const std::vector<std::string> workerLines = DrawLines(device->GetLog());
    DestroyJobQueue();
    EXPECT_EQ(inlineLines, workerLines);
}

// The shader still has its additive pass here, but the sun is handled in the base pass and no
// other light is left, so a single draw is expected.
TEST_F(ForwardLoopTest, WithoutPerPixelLightsTheAdditivePassIsNotDrawn)
{
    LitScene scene;
    scene.Make(*this, false);
    device->ClearLog();
    scene.camera->Render(Camera::kRenderSetViewport, nullptr, "");
    EXPECT_EQ("B", BaseAndAddDraws(device->GetLog()));
}

namespace
{
// The default render after keeping only the first light of every object's list
// from the cull: the loop must draw from those lists, not from lists of its own.
struct FirstCulledLightOnly : Camera::PerformRenderFunction
{
    // Shortens the light lists in place before passing on to the default render. Lists are stored
    // as one array of lights plus an array of offsets, where node n owns the range from offsets[n]
    // up to offsets[n + 1]. Offsets of 0 2 2 5 become 0 1 1 2: one light for the first node, none
    // for the second, one for the third.
    void Perform(Camera* camera, CullResults* results) override
    {
        PerObjectLightCullingOutput& lists = results->perObjectLights;
        // The lists may still be written by culling jobs, so the fence is completed before
        // anything is read or changed.
        CompleteJobFence(lists.fence);
        dynamic_array<PerObjectLightEntry> kept(kMemTempJobAlloc);
        // Written as node + 1 < size because size - 1 would wrap around for an empty offset array.
        for (size_t node = 0; node + 1 < lists.offsets.size(); ++node)
        {
            // The offsets carry extra bits above the index, which the mask removes. The next
            // node's offset is read before it is overwritten in the following round, so begin and
            // end both still refer to the old array.
            const uint32_t begin = lists.offsets[node] & kPerObjectLightOffsetMask;
            const uint32_t end = lists.offsets[node + 1] & kPerObjectLightOffsetMask;
            lists.offsets[node] = uint32_t(kept.size());
            if (begin < end)
                kept.push_back(lists.lights[begin]);
        }
        // The last entry belongs to no node and closes the range of the last one. It has to be the
        // new total, or that node would read beyond the shortened array.
        if (!lists.offsets.empty())
            lists.offsets.back() = uint32_t(kept.size());
        lists.lights.assign(kept.begin(), kept.end());
        ++runs;
        Camera::DefaultPerformRenderFunction::Instance().Perform(camera, results);
    }
    int runs = 0;
};
} // namespace

// Proves where the forward loop gets its lights from. The scene is the one that gives BAA with
// unchanged lists; after removing one light from the culled list the second A must disappear.
TEST_F(ForwardLoopTest, ObjectLightsComeFromTheCullsLists)
{
    LitScene scene;
    scene.Make(*this, true);
    FirstCulledLightOnly perform;
    device->ClearLog();
    scene.camera->Render(Camera::kRenderSetViewport, nullptr, "", perform);
    ASSERT_EQ(1, perform.runs);
    // The sun lights the base pass from outside the lists; of the two point lights
    // only the one left in the list gets its additive draw.
    EXPECT_EQ("BA", BaseAndAddDraws(device->GetLog()));
}

// Compares a camera that clears to the skybox with one that clears to a colour. In both the frame
// starts with a clear and the object, and only the first adds the sky, after the opaque object so
// that pixels already covered need not be shaded again.
TEST_F(ForwardLoopTest, SkyboxIsDrawnOnceAfterTheOpaqueObjects)
{
    RenderSettings* settings = Make<RenderSettings>();
    ::Object* previousSettings = ManagerInstanceAtOrNull(kRenderSettings);
    SetManagerInstance(kRenderSettings, settings);
    Material* sky = Material::CreateMaterial(shader, 0);
    Material* opaque = Material::CreateMaterial(shader, 0);
    created.push_back(sky->GetInstanceID());
    created.push_back(opaque->GetInstanceID());
    settings->m_SkyboxMaterial = sky;
    Mesh* mesh = Quad();
    GameObject& eye = Object({"Transform", "Camera"}, "Eye");
    eye.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *eye.QueryComponent<Camera>();
    GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "Thing");
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(opaque->GetInstanceID(), 0);
    const struct
    {
        int32_t clearFlags;
        const char* order;
    } cases[] = {{Camera::kSkybox, "clear draw sky "}, {Camera::kSolidColor, "clear draw "}};
    for (const auto& c : cases)
    {
        camera.SetClearFlags(uint32_t(c.clearFlags));
        device->ClearLog();
        camera.Render(Camera::kRenderSetViewport, nullptr, "");
        std::string order;
        // Draws inside the skybox group are not listed, as the group itself already adds the word
        // sky. The order then does not depend on how many draws the sky takes.
        bool inSky = false;
        for (const std::string& line : device->GetLog())
        {
            if (line == "BeginDebugGroup Camera.RenderSkybox")
            {
                order += "sky ";
                inSky = true;
            }
            else if (line == "EndDebugGroup Camera.RenderSkybox")
                inSky = false;
            else if (line.rfind("Clear ", 0) == 0)
                order += "clear ";
            else if (line.rfind("DrawBuffers", 0) == 0 && !inSky)
                order += "draw ";
        }
        EXPECT_EQ(c.order, order) << c.clearFlags;
    }
    // The settings object points at a material that the fixture destroys with the other created
    // objects, so the pointer is cleared while both still exist.
    settings->m_SkyboxMaterial = nullptr;
    SetManagerInstance(kRenderSettings, previousSettings);
}

namespace
{
// The generated textures made for a test, destroyed with it.
void DestroyGeneratedTexturesForTest()
{
    texturetest::DestroyGeneratedTextures();
}
} // namespace

// Calls SetupDeferredLight directly for each light type and checks what the lighting shader would
// see: keyword, position, direction, colour, falloff texture and the matrix from world to light
// space.
TEST_F(ForwardLoopTest, DeferredLightSetUpFromTheLightsShaderData)
{
    // The falloff texture compared below is one of the generated textures, so they have to exist
    // before the first light is set up.
    BuildGeneratedTextures();
    Material* deferred = Material::CreateMaterial(shader, 0);
    created.push_back(deferred->GetInstanceID());
    ShaderPassContext& passContext = *GlobalShaderPassContext;
    // SetupDeferredLight switches keywords in the global pass context. They are saved here and put
    // back at the end, so the last light's keyword does not stay on for other tests.
    const ShaderKeywordSet saved = passContext.keywords;
    int worldToLight = -1;
    ASSERT_TRUE(GetBuiltinMatrixPropertyIndex("sedge_WorldToLight", worldToLight));
    // Returns -9 in all components for a property that was never set. None of the expected values
    // is -9, so a missing property fails the comparison instead of passing as zero.
    auto vector = [&](const char* name) {
        const int index = passContext.properties.FindPropertyIndex(FastPropertyName(name), kShaderPropVector);
        return index >= 0 ? passContext.properties.GetVector(index) : Vector4f(-9, -9, -9, -9);
    };
    const struct
    {
        LightType type;
        int keyword;
    } cases[] = {{kLightPoint, kLightKeywordPoint}, {kLightSpot, kLightKeywordSpot}, {kLightDirectional, kLightKeywordDirectional}};
    for (const auto& c : cases)
    {
        SharedLightData* data = SharedLightData::Create(kMemDefault);
        data->m_Type = c.type;
        data->m_Range = 4.0f;
        data->m_SpotAngle = 90.0f;
        data->m_Color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
        data->m_Intensity = 1.0f;
        Matrix4x4f l2w = Matrix4x4f::identity, w2l = Matrix4x4f::identity;
        l2w.SetPosition(Vector3f(1, 2, 3));
        // The light is only moved and not rotated, so the inverse matrix is the negated
        // translation. Its forward direction stays (0, 0, 1), which is the expected _LightDir.
        w2l.SetPosition(Vector3f(-1, -2, -3));
        data->SetMatrices(l2w, w2l);
        // Comes after type, range, angle, colour and matrices are set, because the shader data
        // checked below is computed from them. Fields changed later would not reach it.
        data->Precalc(false);
        ActiveLight light;
        light.light = data;
        light.type = c.type;
        SetupDeferredLight(light, *deferred);
        // Exactly one of the three keywords may be on. The loop goes through all light types with
        // the same context, so this also shows that the previous light's keyword is switched off.
        for (int k : {kLightKeywordSpot, kLightKeywordDirectional, kLightKeywordPoint})
            EXPECT_EQ(k == c.keyword, passContext.keywords.IsEnabled(k)) << c.type << " " << k;
        const Vector4f pos = vector("_LightPos");
        // The w component is one over the range squared, 1 / (4 * 4). It is the same for all three
        // types, even the directional light.
        EXPECT_FLOAT_EQ(1.0f / 16.0f, pos.w) << c.type;
        EXPECT_EQ(Vector3f(1, 2, 3), Vector3f(pos.x, pos.y, pos.z)) << c.type;
        const Vector4f dir = vector("_LightDir");
        EXPECT_EQ(Vector3f(0, 0, 1), Vector3f(dir.x, dir.y, dir.z)) << c.type;
        const Vector4f color = vector("_LightColor");
        EXPECT_EQ(data->m_ShaderData.color.x, color.x) << c.type;
        EXPECT_EQ(data->m_ShaderData.color.y, color.y) << c.type;
        const ShaderPropertySheet& sheet = deferred->GetProperties();
        const int falloff = sheet.FindPropertyIndex(FastPropertyName("_LightTextureB0"), kShaderPropTexture);
        ASSERT_GE(falloff, 0);
        EXPECT_EQ(GetAttenuationTexture()->GetTextureID(), sheet.GetTextureValue(falloff).binding.textureID);
        const Matrix4x4f& m = device->GetBuiltinParamValues().matrices[worldToLight];
        if (c.type == kLightPoint)
        {
            // The light's own space: its position is the origin.
            const Vector3f origin = m.MultiplyPoint3(Vector3f(1, 2, 3));
            EXPECT_NEAR(0.0f, origin.x, 1e-5f);
            EXPECT_NEAR(0.0f, origin.z, 1e-5f);
        }
        else if (c.type == kLightSpot)
        {
            // As the forward passes have it: a point on the cone's axis projects to
            // its middle, one on its edge (45 degrees off) half a unit out.
            const Vector4f p = m.MultiplyVector4(Vector4f(1, 2, 5, 1));
            EXPECT_NEAR(0.0f, p.x / p.w, 1e-5f);
            EXPECT_NEAR(0.0f, p.y / p.w, 1e-5f);
            EXPECT_GT(p.w, 0.0f);
            // In the light's space this point is (2, 0, 2), which is 45 degrees off the axis and
            // so on the edge of the 90 degree cone. The half unit leaves the cone spanning -0.5 to
            // 0.5 after the division.
            const Vector4f edge = m.MultiplyVector4(Vector4f(3, 2, 5, 1));
            EXPECT_NEAR(0.5f, edge.x / edge.w, 1e-5f);
        }
        data->Release();
    }
    passContext.keywords = saved;
    DestroyGeneratedTexturesForTest();
}
