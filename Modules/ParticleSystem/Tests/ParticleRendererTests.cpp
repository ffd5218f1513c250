// The particle renderer component: what a new one holds, its mesh slots, the
// material that makes the layout stale, its whole stored form (and damaged
// copies of it), the bounds it reports for each simulation space and alignment,
// and culling through a camera: a system whose renderer leaves the view stops,
// resumes when it comes back, and a stopped, empty system leaves the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleTrailGeometry.h"
#include "Modules/ParticleSystem/ParticleVertexStreams.h"
#include "Modules/ParticleSystem/ScriptBindings/ParticleSystemBindings.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/ParticleSystemModule/ParticleSystem.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RendererScene.h"
#include "Modules/ParticleSystem/ParticleRenderNodes.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"

using Stream = ParticleSystemVertexStream;

namespace
{
// Fixture shared by the tests below. A test builds its systems with System or MeshSystem, steps
// them with ParticleFrame, Frame or RenderedFrame, and then reads the renderer's data, the pass's
// bytes or the recording device's log. The helpers write settings straight into the components, so
// a test that changes a value another step depends on has to run that step itself.
struct ParticleRendererTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // A step of 0.25 is exact in binary floating point, so times add up without rounding.
        // ParticleFrame advances time by the same amount, and at System's rate of 10 particles a
        // second one frame emits about 2.5 of them.
        GetTimeManager().SetFixedDeltaTime(0.25f);
    }
    void TearDown() override
    {
        // Comes before the material and the device go, so that no particle work is still under way
        // when what it may use is torn down.
        SyncAllParticleSystems();
        // Rendered renderers without a material drew with the shared empty-slot one.
        Material::ReleaseEmptySlotMaterial();
        TextureDeviceTest::TearDown();
        // The time manager outlives the fixture, so the 0.25 of SetUp has to be replaced here or
        // tests that run later would step with it.
        GetTimeManager().SetFixedDeltaTime(0.02f);
    }
    // Notes the new object's instance ID at the end of created. The newest object is therefore the
    // last entry, which the loop over damaged copies relies on when it destroys a system and drops
    // its ID with pop_back.
    GameObject& Object(std::initializer_list<const char*> components, const char* name)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name, names.data(), names.size());
        created.push_back(go.GetInstanceID());
        return go;
    }
    // A looping system that emits 10 still particles a second, with its renderer.
    ParticleSystem& System(const char* name)
    {
        // The system and its renderer sit on one game object. RendererOf depends on that when it
        // goes from a system back to its renderer.
        GameObject& go = Object({"Transform", "ParticleSystem", "ParticleSystemRenderer"}, name);
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        // Stopped before its modules are set, so that each test decides with Play, Emit or
        // Simulate when particles appear.
        ps.Stop(false);
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        // Five seconds are 20 frames of 0.25. A test that runs only a few frames keeps every
        // particle it emitted, and counts do not fall in the middle of a check.
        ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        ps.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
        ps.GetMainSettings().looping = true;
        return ps;
    }
    static ParticleSystemRenderer& RendererOf(ParticleSystem& ps)
    {
        return *ps.GetGameObject().QueryComponent<ParticleSystemRenderer>();
    }
    Mesh* Quad(bool readable = true, bool keepVertices = false, int subMeshes = 1)
    {
        // Makes a square of side 2 in the xy plane. The two flags decide whether the vertex data
        // can be read on the CPU: the mesh slot test takes a mesh with either flag on as drawable
        // and one with both off as having no data. With several submeshes each gets the same two
        // triangles.
        Mesh* mesh = Make<Mesh>();
        const Vector3f positions[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        mesh->SetVertices(positions, 4);
        const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        mesh->SetSubMeshCount(subMeshes, false);
        for (int s = 0; s < subMeshes; ++s)
            mesh->SetIndices(triangles, 6, s, kPrimitiveTriangles, true, 0);
        mesh->SetIsReadable(readable);
        mesh->SetKeepVertices(keepVertices);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    }
    // The renderer's node at the queue's end, filled as the render loops fill it.
    static int32_t FillNode(ParticleSystemRenderer& r, RenderNodeQueue& queue)
    {
        // The index is taken before AddNode, so it names the node about to be added: 0 in an empty
        // queue, 1 after one node. The renderer returns that index when it filled the node and -1
        // when it has nothing to draw, which is why callers compare the result with the expected
        // index.
        RenderNodeFillArgs args;
        args.nodeIndex = int32_t(queue.GetNodeCount());
        queue.AddNode();
        return r.FillRenderNode(queue, args);
    }
    // The pass's bytes, wherever its jobs wrote them.
    const uint8_t* VertexBytes(const ParticleFrameGeometry& g) const
    {
        // onDevice tells where the pass's jobs wrote: into the device's mapped buffer, or into the
        // geometry's CPU array when mapping failed. Offsets in the render data count from the
        // start of either, so callers need not know which it was.
        return g.onDevice ? device->GetBufferData(g.vertexBuffer) : g.vertices.data();
    }
    const uint8_t* IndexBytes(const ParticleFrameGeometry& g, bool wide = false) const
    {
        // On the device 16-bit and 32-bit indices lie in two buffers, so the caller has to pass
        // the width its renderer uses. In CPU memory both lie in one array and wide makes no
        // difference.
        return g.onDevice ? device->GetBufferData(wide ? g.indexBuffer32 : g.indexBuffer) : g.indices.data();
    }
    // A system of mesh particles of the mesh, simulated when out of view.
    ParticleSystem& MeshSystem(Mesh* mesh)
    {
        ParticleSystem& ps = System("Meshes");
        ps.GetModules().shape.enabled = false;
        // Keeps a system simulating that no camera has seen yet, so its particle count depends on
        // the frames run and not on visibility.
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        ParticleSystemRenderer& r = RendererOf(ps);
        r.GetStoredSettings().m_Mesh = mesh;
        r.GetRenderSettings().m_RenderMode = kParticleRenderMesh;
        // The settings above are written directly, which does not resolve the meshes.
        // RebuildMeshSet takes them from the stored slots into the set that the geometry passes
        // draw from.
        r.RebuildMeshSet();
        // A hash of 0 marks the vertex layout as stale. Without it the layout of the billboard
        // mode could be kept for the mesh mode just set.
        r.GetRenderSettings().vertexLayoutHash = 0;
        return ps;
    }
    // The particle steps of one frame of the player loop.
    static void ParticleFrame()
    {
        // Time moves first, since the begin step simulates by the frame's delta. The end step
        // follows at once here, so the particles are up to date when this returns and a test can
        // move objects before it culls.
        GetTimeManager().NextFrame(0.25);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }
    // A frame of the game: particles, then the camera culls, then the frame ends.
    static void Frame(Camera& camera)
    {
        // The results are local and the culling jobs work on them, so the fence is completed
        // before they go out of scope. UpdateRendererSceneFrame comes last because the frame's end
        // is where a renderer that no camera saw is noticed.
        ParticleFrame();
        CullResults results;
        camera.Cull(results, nullptr, "");
        CompleteJobFence(results.lightCullingCombineFence);
        UpdateRendererSceneFrame();
    }
    // A frame the camera also renders: its pass prepares the particle geometry.
    static void RenderedFrame(Camera& camera)
    {
        // Same order as Frame with the camera's rendering between culling and the frame's end.
        // Each call makes one particle geometry pass per camera, so the pass counter rises by one;
        // the data of that pass stay readable through GetRenderData and GetParticleFrameGeometry
        // until the next pass.
        ParticleFrame();
        CullResults results;
        camera.Cull(results, nullptr, "");
        CompleteJobFence(results.lightCullingCombineFence);
        camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
        UpdateRendererSceneFrame();
    }
    // An orthographic camera 10 units in front of the origin, seeing x and y in [-5, 5].
    Camera& OrthoCamera()
    {
        GameObject& go = Object({"Transform", "Camera"}, "Camera");
        go.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
        Camera& camera = *go.QueryComponent<Camera>();
        camera.SetOrthographic(true);
        // The orthographic size is half the view's height. With an aspect of 1 the half width is 5
        // too: a system at x = 2 is in view and one at x = 50 is far outside.
        camera.SetOrthographicSize(5.0f);
        camera.SetAspect(1.0f);
        return camera;
    }
};

void ExpectBox(const AABB& box, const Vector3f& center, const Vector3f& extent, const char* what)
{
    // Compares axis by axis, so a failure names the axis. With a zero extent it also serves to
    // compare points and directions, as the quad test does with the camera's position.
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_NEAR(box.GetCenter()[a], center[a], 1e-4f) << what << " centre " << a;
        EXPECT_NEAR(box.GetExtent()[a], extent[a], 1e-4f) << what << " extent " << a;
    }
}
} // namespace

TEST_F(ParticleRendererTest, ANewRendererDrawsBillboardsWithTwoMaterialSlotsAndNoShadows)
{
    ParticleSystemRenderer& r = RendererOf(System("New"));
    const ParticleRenderSettings& s = r.GetRenderSettings();
    EXPECT_EQ(r.GetMaterialCount(), 2);
    EXPECT_EQ(s.m_RenderMode, kParticleRenderBillboard);
    // These four streams give the 36-byte vertex that later tests count with: 12 bytes of
    // position, 12 of normal, 4 of colour and 8 of texture coordinates. Their order fixes the
    // offsets, with the normal at 12, the colour at 24 and the coordinates at 28.
    const uint8_t streams[] = {Stream::Position, Stream::Normal, Stream::Color, Stream::UV};
    ASSERT_EQ(s.m_VertexStreams.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.m_VertexStreams.codes[i], streams[i]) << i;
    EXPECT_EQ(s.m_EnableGPUInstancing, 1);
    EXPECT_EQ(s.m_ApplyActiveColorSpace, 1);
    EXPECT_EQ(r.GetCastShadows(), 0);
    EXPECT_FALSE(r.GetReceiveShadows());
    // Both probe usages share the flag word. Masking with the two together and comparing with 0
    // shows that neither is set.
    EXPECT_EQ(r.GetRendererFlags() & (kRendererReflectionProbeUsageMask | kRendererLightProbeUsageMask), 0u);
    EXPECT_EQ(r.GetRendererType(), uint32_t(kRendererParticleSystem));
}

TEST_F(ParticleRendererTest, TheMaskSettingReachesTheRenderersOwnProperties)
{
    static const FastPropertyName kMask("_MaskInteractionEnabled");
    const struct
    {
        // Inside and outside both give 1: the property says only that a mask applies. Which side
        // of the mask is shown is decided by the stencil state, tested further down.
        int32_t mask;
        float expected;
    } cases[] = {{ParticleMaskInteraction::None, 0.0f}, {ParticleMaskInteraction::VisibleInsideMask, 1.0f}, {ParticleMaskInteraction::VisibleOutsideMask, 1.0f}};
    ParticleSystemRenderer& r = RendererOf(System("Mask"));
    for (const auto& c : cases)
    {
        r.GetStoredSettings().m_MaskInteraction = c.mask;
        // The setting is written directly, so nothing has reached the property sheet yet. Waking
        // the renderer is the step that copies it there, and it is repeated for each case, so the
        // value has to change in both directions of the list and not just once.
        r.AwakeFromLoad(kDefaultAwakeFromLoad);
        const ShaderPropertySheet* sheet = r.GetCustomProperties();
        ASSERT_NE(sheet, nullptr);
        const int index = sheet->FindPropertyIndex(kMask, kShaderPropFloat);
        ASSERT_GE(index, 0);
        EXPECT_EQ(sheet->GetFloat(index), c.expected) << c.mask;
    }
}

TEST_F(ParticleRendererTest, MeshSlotsResolveInSlotOrderAndVertexKeepingMeshesCount)
{
    ParticleSystemRenderer& r = RendererOf(System("Meshes"));
    Mesh* a = Quad();
    Mesh* b = Quad();
    Mesh* kept = Quad(false, true);
    Mesh* closed = Quad(false, false);
    ParticleSystemRendererSettings& stored = r.GetStoredSettings();
    // Slot 1 stays empty on purpose. The resolved list closes the gap: a, kept and b take places
    // 0, 1 and 2 although they come from slots 0, 2 and 3.
    stored.m_Mesh = a;
    stored.m_Mesh2 = kept;
    stored.m_Mesh3 = b;
    r.RebuildMeshSet();
    EXPECT_EQ(r.GetMeshCount(), 3);
    // Room for two of the three meshes. The result is the number written, 2, and not the number
    // there are, so the function must not write past the count it is given.
    Mesh* out[2] = {nullptr, nullptr};
    EXPECT_EQ(r.GetMeshes(out, 2), 2);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], kept);
    // A mesh that keeps its vertices on the CPU is drawable though not script-readable.
    const Mesh* const* resolved = r.GetRenderSettings().resolvedMeshes;
    EXPECT_EQ(resolved[0], a);
    EXPECT_EQ(resolved[1], kept);
    EXPECT_EQ(resolved[2], b);
    EXPECT_EQ(resolved[3], nullptr);

    // This mesh is neither readable nor keeps its vertices. The rebuild reports it and leaves it
    // out of the resolved list, so place 1 still holds kept. GetMeshCount nevertheless rises to 4,
    // because it counts the slots that name a mesh and not those that can be drawn.
    stored.m_Mesh1 = closed;
    {
        gfxtest::ConsoleCapture console;
        r.RebuildMeshSet();
        EXPECT_TRUE(console.Contains("No mesh data available for mesh")) << gfxtest::ConsoleText();
    }
    EXPECT_EQ(resolved[1], kept);
    EXPECT_EQ(r.GetMeshCount(), 4);
}

TEST_F(ParticleRendererTest, OnlyTheFirstMaterialMakesTheLayoutStale)
{
    ParticleSystemRenderer& r = RendererOf(System("Materials"));
    const struct
    {
        int index;
        bool stale;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases)
    {
        // 77 stands for some current layout; only the change to 0 matters. It has to be set again
        // before each call, or the mark left by one call would be taken for that of the next.
        r.GetRenderSettings().vertexLayoutHash = 77;
        // The first argument is the material's instance ID, here 0 for none, and the second the
        // slot. The mark is expected even when the slot already held no material.
        r.SetMaterial(0, c.index);
        EXPECT_EQ(r.GetRenderSettings().vertexLayoutHash == 0, c.stale) << c.index;
        // Through the base class, as the script setters reach it.
        r.GetRenderSettings().vertexLayoutHash = 77;
        // The call through a Renderer reference has to reach the particle renderer's own handling.
        // If it did not, a material set by a caller that knows only the base class would go on
        // drawing with the old layout.
        static_cast<Renderer&>(r).SetMaterial(0, c.index);
        EXPECT_EQ(r.GetRenderSettings().vertexLayoutHash == 0, c.stale) << c.index;
    }
}

TEST_F(ParticleRendererTest, TheWholeStoredFormComesBackAndDamagedCopiesReadSafely)
{
    ParticleSystemRenderer& source = RendererOf(System("Source"));
    ParticleRenderSettings& s = source.GetRenderSettings();
    // Stretch mode and a list of two streams differ from a new renderer's billboards and four
    // streams, so these values can only have come back through the stored bytes. The floats are
    // exact in binary, which allows plain equality below.
    s.m_RenderMode = kParticleRenderStretch;
    s.m_LengthScale = 3.5f;
    s.m_Pivot = Vector3f(0.5f, -1.0f, 2.0f);
    s.m_AllowRoll = 0;
    const uint8_t streams[] = {Stream::Position, Stream::Color};
    s.m_VertexStreams.Assign(streams, 2);
    source.GetStoredSettings().m_MaskInteraction = ParticleMaskInteraction::VisibleOutsideMask;
    source.SetSortingOrder(7);
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(source);

    ParticleSystemRenderer& read = RendererOf(System("Read"));
    // Set to a value other than 0 beforehand, so that the 0 checked below shows that reading the
    // stored form marks the layout stale. A layout kept from before would belong to other streams.
    read.GetRenderSettings().vertexLayoutHash = 5;
    texturetest::ReadStored(read, bytes.data(), bytes.size());
    const ParticleRenderSettings& t = read.GetRenderSettings();
    EXPECT_EQ(t.m_RenderMode, kParticleRenderStretch);
    EXPECT_EQ(t.m_LengthScale, 3.5f);
    EXPECT_EQ(t.m_Pivot.y, -1.0f);
    EXPECT_EQ(t.m_AllowRoll, 0);
    ASSERT_EQ(t.m_VertexStreams.Count(), 2);
    EXPECT_EQ(t.m_VertexStreams.codes[1], Stream::Color);
    EXPECT_EQ(t.vertexLayoutHash, 0u);
    EXPECT_EQ(read.GetStoredSettings().m_MaskInteraction, ParticleMaskInteraction::VisibleOutsideMask);
    EXPECT_EQ(read.GetSortingOrder(), 7);

    // The generator starts from a fixed seed and its sequence is laid down by the C++ standard, so
    // each run damages the bytes in the same way and a failing round can be repeated.
    std::mt19937 random(117);
    for (int round = 0; round < 200; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        ParticleSystemRenderer& target = RendererOf(System("Damaged"));
        texturetest::ReadStored(target, damaged.data(), damaged.size());
        // The same steps as for an object that was loaded: read, make consistent, wake. The limits
        // below are required only after these steps, because the bytes read may hold any value.
        target.CheckConsistency();
        target.AwakeFromLoad(kDefaultAwakeFromLoad);
        const ParticleRenderSettings& d = target.GetRenderSettings();
        // The stream codes lie in an array of fixed length, so a larger count would make later
        // loops read past its end.
        EXPECT_LE(d.m_VertexStreams.Count(), kMaxParticleVertexStreams);
        // A NaN compares false both ways and fails these two checks, so together they also require
        // the value to be a number.
        EXPECT_GE(d.m_NormalDirection, 0.0f);
        EXPECT_LE(d.m_NormalDirection, 1.0f);
        // Destroyed in its own round, so 200 systems do not pile up in the scene. System put the
        // object's ID last in created, and pop_back takes out that same ID.
        DestroyObjectImmediate(&target.GetGameObject());
        created.pop_back();
    }
}

TEST_F(ParticleRendererTest, BoundsFollowTheSimulationSpaceAndTheAlignment)
{
    // Particle bounds (-1, -1, -1)..(1, 3, 1) of a system at (10, 0, 0) scaled (2, 1, 1).
    const struct
    {
        const char* what;
        int32_t space;
        int32_t alignment;
        Vector3f localCenter, localExtent, worldCenter, worldExtent;
    } cases[] = {
        {"local, world-aligned", kSimulationSpaceLocal, kParticleRenderSpaceWorld, {0, 1, 0}, {1, 2, 1}, {10, 1, 0},
            {2, 2, 1}},
        // View-facing quads are bounded as under the uniform scale 2.
        {"local, view-facing", kSimulationSpaceLocal, kParticleRenderSpaceView, {0, 1, 0}, {1, 2, 1}, {10, 2, 0},
            {2, 4, 2}},
        {"world", kSimulationSpaceWorld, kParticleRenderSpaceView, {-5, 1, 0}, {0.5f, 2, 1}, {0, 1, 0}, {1, 2, 1}},
    };
    // The local box has its centre at (0, 1, 0) and extent (1, 2, 1). World-aligned, the scale (2,
    // 1, 1) gives extent (2, 2, 1) about (10, 1, 0). View-facing, the largest scale counts on
    // every axis: extent (2, 4, 2) about (10, 2, 0). In world space the box is already the
    // world's, and the local one is its inverse: (0 - 10) / 2 = -5 for the centre and 1 / 2 for
    // the extent in x.
    for (const auto& c : cases)
    {
        ParticleSystem& ps = System(c.what);
        Transform& t = *ps.GetGameObject().QueryTransform();
        t.SetPosition(Vector3f(10, 0, 0));
        t.SetLocalScale(Vector3f(2, 1, 1));
        ps.GetMainSettings().moveWithTransform = c.space;
        ps.GetMainSettings().scalingMode = kScalingModeLocal;
        // No frame runs in this test, so the emitter's matrices have to be computed by hand once
        // position, scale, space and scaling mode are set. The particle bounds are written after
        // it for the same reason.
        ps.ComputeEmitterMatrices();
        ps.GetState().boundsMin = Vector3f(-1, -1, -1);
        ps.GetState().boundsMax = Vector3f(1, 3, 1);
        ParticleSystemRenderer& r = RendererOf(ps);
        r.GetRenderSettings().m_RenderAlignment = c.alignment;
        const TransformInfo& info = r.GetUpdatedTransformInfo();
        ExpectBox(info.localAABB, c.localCenter, c.localExtent, c.what);
        ExpectBox(info.worldAABB, c.worldCenter, c.worldExtent, c.what);
    }
    // A renderer without a system is a point at its transform.
    AABB local, world;
    Matrix4x4f m;
    m.SetTRS(Vector3f(10, 0, 0), Quaternionf::identity(), Vector3f(2, 1, 1));
    // The system may be null. The matrix then gives only a position: its scale of 2 has nothing to
    // enlarge, so the world box is the point (10, 0, 0) and the local box is the origin.
    ParticleSystemRenderer::ComputeBounds(nullptr, ParticleRenderSettings(), m, local, world);
    ExpectBox(world, {10, 0, 0}, {0, 0, 0}, "no system");
    ExpectBox(local, {0, 0, 0}, {0, 0, 0}, "no system");
}

TEST_F(ParticleRendererTest, ASystemOutOfViewPausesAndResumesWhenSeenAgain)
{
    Camera& camera = OrthoCamera();
    ParticleSystem& ps = System("Culled");
    ps.GetMainSettings().cullingMode = kCullingPause;
    ParticleSystemRenderer& r = RendererOf(ps);
    Transform& t = *ps.GetGameObject().QueryTransform();
    ps.Play();
    // Four frames make one second, enough for about ten particles. The system must have been seen
    // and running before it leaves the view, or the pause tested below would show nothing.
    for (int f = 0; f < 4; ++f)
        Frame(camera);
    EXPECT_TRUE(r.IsInScene());
    EXPECT_TRUE(r.IsVisibleInScene());
    EXPECT_FALSE(ps.GetState().culled);
    EXPECT_GT(ps.GetParticleCount(), 0u);

    // Out of view: the frame's end finds the renderer unseen and the system stops.
    t.SetPosition(Vector3f(50, 0, 0));
    // The renderer is found unseen only at the end of a frame, after that frame's particles have
    // been updated. A second frame lets the pause settle before the count and the time are noted.
    Frame(camera);
    Frame(camera);
    EXPECT_FALSE(r.IsVisibleInScene());
    EXPECT_TRUE(ps.GetState().culled);
    // Noted once the system is paused. Four further frames would add a full second and about ten
    // particles, so exact equality, even for the float, shows that no step ran at all.
    const size_t culledCount = ps.GetParticleCount();
    const float culledCycle = ps.GetState().timeInCycle;
    for (int f = 0; f < 4; ++f)
        Frame(camera);
    EXPECT_EQ(ps.GetParticleCount(), culledCount);
    EXPECT_EQ(ps.GetState().timeInCycle, culledCycle);

    // Back in view: the culled system's bounds follow its transform, culling sees
    // it, and it runs again from where it paused.
    t.SetPosition(Vector3f(0, 0, 0));
    // One frame is enough to be seen and to clear the paused mark at its end. The next one is the
    // first that is sure to simulate, which is why the time is compared only after that.
    Frame(camera);
    EXPECT_TRUE(r.IsVisibleInScene());
    EXPECT_FALSE(ps.GetState().culled);
    Frame(camera);
    EXPECT_GT(ps.GetState().timeInCycle, culledCycle);
    // Two frames of 0.25 can add at most 0.5. A system that made up for the second or more it
    // spent paused would pass the limit of 0.6.
    EXPECT_LT(ps.GetState().timeInCycle, culledCycle + 0.6f);
}

// A custom space moved after the particles' update (as a late script moves it)
// is where the pass draws its particles from: the pass takes the frame of every
// system whose frame comes from another transform again first.
TEST_F(ParticleRendererTest, ACustomSpaceMovedAfterTheUpdateIsWhereItsParticlesAreDrawn)
{
    Camera& camera = OrthoCamera();
    Transform& space = *Object({"Transform"}, "Space").QueryTransform();
    ParticleSystem& ps = System("InASpace");
    ps.GetModules().shape.enabled = false;
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceCustom;
    ps.GetMainSettings().moveWithCustomTransform = &space;
    ps.Play();
    // The first frame runs with the space at the origin, so the system has particles and a frame
    // of reference that later becomes out of date.
    RenderedFrame(camera);
    EXPECT_GT(ps.GetParticleCount(), 0u);
    // Two positions, so that the second round cannot pass on what the first left behind.
    for (const float x : {2.0f, -1.5f})
    {
        ParticleFrame();
        // The steps of RenderedFrame are spelled out here so that the move can fall between the
        // particles' update and the culling. At this point the matrix computed by the update still
        // has the old position; only the pass can bring it up to date.
        space.SetPosition(Vector3f(x, 0.5f, 0));
        CullResults results;
        camera.Cull(results, nullptr, "");
        CompleteJobFence(results.lightCullingCombineFence);
        camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
        // The translation of this matrix is where the space's origin lies in the world. Particles
        // are simulated in that space, so it moves all of them with the transform.
        const Vector3f drawnFrom = ps.GetState().simulationToWorld.GetPosition();
        EXPECT_NEAR(drawnFrom.x, x, 1e-5f);
        EXPECT_NEAR(drawnFrom.y, 0.5f, 1e-5f);
        UpdateRendererSceneFrame();
    }
}

TEST_F(ParticleRendererTest, AStoppedEmptySystemLeavesTheSceneUntilItPlaysAgain)
{
    Camera& camera = OrthoCamera();
    ParticleSystem& ps = System("Stopped");
    // The lifetime is shorter than the frames that follow the stop, 0.5 against 4 times 0.25, so
    // by then no particle can be left. Both being stopped and being empty are needed before the
    // renderer leaves the scene.
    ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 0.5f);
    ParticleSystemRenderer& r = RendererOf(ps);
    ps.Play();
    for (int f = 0; f < 3; ++f)
        Frame(camera);
    // An ASSERT, because a renderer that never entered the scene would make the later check for
    // its absence pass without meaning.
    ASSERT_TRUE(r.IsInScene());
    ps.Stop(true);
    for (int f = 0; f < 4; ++f)
        Frame(camera);
    EXPECT_TRUE(ps.IsStopped());
    EXPECT_FALSE(r.IsInScene());
    ps.Play();
    // Playing again has to bring the renderer back by itself: nothing here adds it to the scene.
    // Two frames give the system time to emit and to be entered again.
    Frame(camera);
    Frame(camera);
    EXPECT_TRUE(r.IsInScene());
    EXPECT_GT(ps.GetParticleCount(), 0u);
}

TEST_F(ParticleRendererTest, TheVertexLayoutFollowsTheStreamsOrTheMesh)
{
    struct Case
    {
        // stride is the size of a whole vertex in bytes, staged the part that goes into the
        // texture coordinate channels, and texCoords the number of UV sets among the streams. In
        // the channel list, 0 is the position, 1 the normal, 3 the colour and 4 onward the texture
        // coordinates.
        const char* what;
        bool custom, mesh;
        std::vector<uint8_t> streams;
        uint16_t stride, staged, texCoords;
        std::vector<std::pair<int, int>> channels; // channel, dimension
    };
    const Case cases[] = {
        {"the default billboard streams", false, false, {}, 36, 8, 1, {{0, 3}, {1, 3}, {3, 4}, {4, 2}}},
        {"custom: position, colour, size xy, age", true, false, {0, 3, 13, 21}, 28, 12, 0, {{0, 3}, {3, 4}, {4, 3}}},
        {"custom: two UV sets, centre, speed", true, false, {0, 4, 5, 10, 20}, 12 + 32, 32, 2, {{0, 3}, {4, 4}, {5, 4}}},
        {"a mesh with normals and two UV sets", false, true, {}, 52, 16, 2, {{0, 3}, {1, 3}, {3, 4}, {4, 2}, {5, 4}}},
    };
    // The strides add up by stream. Position, colour, size xy and age make 12 + 4 + 8 + 4 = 28,
    // and the last 12 bytes travel as three floats in channel 4. Two UV sets, centre and speed
    // make 8 + 8 + 12 + 4 = 32 bytes, which fill channels 4 and 5 with four floats each. The mesh
    // has 12 + 12 + 4 + 8 + 16 = 52, its second UV set taking a four-float channel.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemRenderer& r = RendererOf(System(c.what));
        ParticleRenderSettings& s = r.GetRenderSettings();
        s.m_UseCustomVertexStreams = c.custom ? 1 : 0;
        if (!c.streams.empty())
            s.m_VertexStreams.Assign(c.streams.data(), c.streams.size());
        if (c.mesh)
        {
            Mesh* mesh = Quad();
            const Vector3f normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
            mesh->SetNormals(normals, 4);
            const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
            mesh->SetUv(0, uv, 2, 4);
            mesh->SetUv(1, uv, 2, 4);
            r.GetStoredSettings().m_Mesh = mesh;
            s.m_RenderMode = kParticleRenderMesh;
            r.RebuildMeshSet();
        }
        // The mode and the streams were changed directly, so the layout has to be marked stale by
        // hand; otherwise the rebuild below would keep what it has.
        s.vertexLayoutHash = 0;
        VertexChannelsInfo channels;
        r.RebuildVertexLayout(false, &channels);
        EXPECT_EQ(s.vertexStride, c.stride);
        EXPECT_EQ(s.customStreamBytes, c.staged);
        EXPECT_EQ(s.texCoordStreamCount, c.texCoords);
        EXPECT_NE(s.vertexLayoutHash, 0u);
        // Each expected channel adds one and each valid channel takes one away. The expected ones
        // were matched by dimension, so a result other than 0 means that the layout holds a
        // channel the list does not name.
        int present = 0;
        for (const auto& [channel, dimension] : c.channels)
        {
            EXPECT_EQ(channels.channels[channel].dimension, dimension) << "channel " << channel;
            ++present;
        }
        for (int ch = 0; ch < kShaderChannelCount; ++ch)
            present -= channels.channels[ch].IsValid() ? 1 : 0;
        EXPECT_EQ(present, 0) << "no other channel";
        // A current layout is kept until something makes it stale.
        const uint32_t hash = s.vertexLayoutHash;
        // The streams are emptied without touching the hash. The rebuild must not look at them
        // while the hash is not 0, so hash and stride stay as they were. Code that edits the
        // streams therefore has to clear the hash as well.
        s.m_VertexStreams.Clear();
        r.RebuildVertexLayout(false, nullptr);
        EXPECT_EQ(s.vertexLayoutHash, hash);
        EXPECT_EQ(s.vertexStride, c.stride);
    }
}

namespace
{
// The camera as its culling pass hands it to the particle geometry.
ParticleCameraParameters ParametersOf(Camera& camera)
{
    // Reads the camera's matrix at the moment of the call, so the camera has to be in place
    // before.
    CameraCullingInfo info;
    CameraCullingInfo::FromCamera(info, camera, camera.GetWorldToCameraMatrix());
    return ParticleCameraParametersOf(info);
}
} // namespace

TEST_F(ParticleRendererTest, AQuadSeenByACameraFacesItAtItsClampedSize)
{
    // A perspective camera at (0, 0, -10) looking at a system at (3, 0, 0) that
    // holds one still particle of size 2 at its origin.
    GameObject& cameraObject = Object({"Transform", "Camera"}, "Eye");
    cameraObject.QueryTransform()->SetPosition(Vector3f(0, 0, -10));
    Camera& camera = *cameraObject.QueryComponent<Camera>();
    camera.SetFieldOfView(60.0f);
    camera.SetAspect(1.0f);
    // The view's width at depth 10 is 2 * 10 * tan(30 degrees), about 11.55, since the field of
    // view of 60 degrees is split by the axis. Depth is measured along the view direction, so the
    // system's offset of 3 to the side does not count.
    const float widthAtTen = 20.0f * std::tan(30.0f * 0.017453292f);
    struct Case
    {
        const char* what;
        float maxParticleSize;
        float half;
    };
    // The size limit is a share of the view's width. With 0.5 it is about 5.77, above the
    // particle's 2, and the half size stays 1. With 0.1 it is about 1.155, which cuts the particle
    // down to a half size of about 0.577.
    const Case cases[] = {
        {"no limit reached", 0.5f, 1.0f},
        {"a tenth of the view's width at most", 0.1f, 0.05f * widthAtTen},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = System(c.what);
        ps.GetGameObject().QueryTransform()->SetPosition(Vector3f(3, 0, 0));
        ps.GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 2.0f);
        // With a rate of 0 the Emit call below is the only source of particles, so there is
        // exactly one and its quad comes first in the output.
        ps.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
        ps.GetModules().shape.enabled = false;
        ps.Play();
        ps.Emit(1);
        ParticleFrame();
        ASSERT_EQ(ps.GetParticleCount(), 1u);
        ParticleSystemRenderer& r = RendererOf(ps);
        r.GetRenderSettings().m_MaxParticleSize = c.maxParticleSize;
        // Has to precede PrepareFrame, which hands out a copy of the settings: the copy carries
        // the stride and streams that the generator writes by.
        r.RebuildVertexLayout(false, nullptr);
        ParticleGeometryFrame frame;
        ParticleRenderSettings settings;
        r.PrepareFrame(&ps, ParametersOf(camera), frame, settings, false);
        CompleteGeometryFrame(frame, settings);
        ExpectBox(AABB(frame.cameraPosition, Vector3f(0, 0, 0)), {0, 0, -10}, {0, 0, 0}, "camera position");
        // The camera looks along positive z, yet the frame holds negative z: the vector points
        // from the particles back to the camera. Code that offsets along it has to mind the sign.
        ExpectBox(AABB(frame.cameraForward, Vector3f(0, 0, 0)), {0, 0, -1}, {0, 0, 0}, "towards the camera");

        // Room for four quads although there is one particle: quads are written in groups of four,
        // the rest as padding. That is 4 * 4 * 36 = 576 bytes, and the cursor has to end exactly
        // there. A buffer sized by the particle count alone would be too short.
        std::vector<uint8_t> out(4 * 4 * size_t(settings.vertexStride));
        BillboardGeometryInput in;
        in.frame = &frame;
        in.settings = &settings;
        in.particles = &ps.GetParticles();
        uint8_t* cursor = out.data();
        GenerateBillboardGeometry(in, nullptr, cursor);
        ASSERT_EQ(size_t(cursor - out.data()), out.size());
        // The order in which a quad's corners are written: top left, top right, bottom right,
        // bottom left. The index pattern and the texture coordinates of the sprite sheet test
        // follow the same order.
        const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int corner = 0; corner < 4; ++corner)
        {
            float p[3];
            std::memcpy(p, out.data() + size_t(corner) * settings.vertexStride, 12);
            // The quad's normals face the camera: flat, along the camera's direction.
            float n[3];
            // The normal follows the 12 bytes of position in the default streams.
            std::memcpy(n, out.data() + size_t(corner) * settings.vertexStride + 12, 12);
            EXPECT_NEAR(p[0], 3.0f + signs[corner][0] * c.half, 1e-3f) << corner;
            EXPECT_NEAR(p[1], signs[corner][1] * c.half, 1e-3f) << corner;
            EXPECT_NEAR(p[2], 0.0f, 1e-4f) << corner;
            EXPECT_NEAR(n[2], -1.0f, 1e-4f) << corner;
        }
    }
}

TEST_F(ParticleRendererTest, ScriptGetMeshesFillsTheArrayWithTheSlotsThatResolve)
{
    // The script side has to be up and the bindings registered before the call can be looked up by
    // its managed signature. Each step ends the test on failure, since a null function would be
    // called next.
    ASSERT_TRUE(StartScriptingWithTestAssembly(SedgeEngine::kParticleSystemModuleAssembly, &SedgeEngine::RegisterParticleSystemModule));
    RegisterBindings_SedgeEngine_ParticleSystemRenderer();
    using Call = int32_t (*)(ScriptingObjectPtr, System::Array*);
    const auto call = reinterpret_cast<Call>(const_cast<void*>(
        sr::ResolveInternalCall("SedgeEngine.ParticleSystemRenderer::GetMeshes(SedgeEngine.Mesh[])")));
    ASSERT_NE(call, nullptr);
    sr::Class* meshClass = FindManagedClassInAssembly(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "Mesh");
    ASSERT_NE(meshClass, nullptr);

    ParticleSystemRenderer& r = RendererOf(System("Script"));
    Mesh* a = Quad();
    Mesh* b = Quad();
    Mesh* c = Quad();
    Mesh* other = Quad();
    r.GetStoredSettings().m_Mesh = a;
    r.GetStoredSettings().m_Mesh2 = b;
    r.GetStoredSettings().m_Mesh3 = c;
    // An element of an array of references is itself a pointer, hence the stride of a pointer's
    // size and the extra dereference. Wrappers are then compared by identity.
    auto element = [](System::Array* array, int i) {
        return *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(array, i, sizeof(void*)));
    };
    // Two places: the slot-0 and slot-2 meshes.
    System::Array* two = NewManagedArray(meshClass, sizeof(void*), 2);
    EXPECT_EQ(call(ScriptingWrapperFor(&r), two), 2);
    EXPECT_EQ(element(two, 0), ScriptingWrapperFor(a));
    EXPECT_EQ(element(two, 1), ScriptingWrapperFor(b));
    // More places than meshes: the last keeps what it held.
    System::Array* five = NewManagedArray(meshClass, sizeof(void*), 5);
    SetManagedArrayElementRef(five, 4, ScriptingWrapperFor(other));
    // Three meshes are written although the slots used are 0, 2 and 3, so the gap at slot 1 does
    // not show in the array. The return value tells the script how many places are valid; what
    // lies behind them is not cleared.
    EXPECT_EQ(call(ScriptingWrapperFor(&r), five), 3);
    EXPECT_EQ(element(five, 2), ScriptingWrapperFor(c));
    EXPECT_EQ(element(five, 3), nullptr);
    EXPECT_EQ(element(five, 4), ScriptingWrapperFor(other));
}

TEST_F(ParticleRendererTest, ALinearProjectConvertsTheColoursOfRenderersThatAskForIt)
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    // Player settings may already exist in this process. Only when there are none does the test
    // make its own and note the ID in created.
    const bool made = settings == nullptr;
    if (made)
    {
        settings = Object::Produce<PlayerSettings>();
        created.push_back(settings->GetInstanceID());
    }
    texturetest::ManagerSlotScope slot(kPlayerSettings, settings);
    // Settings that existed before the test are shared with others, so the colour space is put
    // back at the end. The checks in the loop are EXPECTs, which go on after a failure, so the
    // line that restores it is reached.
    const int32_t savedSpace = settings->m_ActiveColorSpace;
    const struct
    {
        // Conversion takes both conditions, the project's space 1 and the renderer's own setting.
        // The second and third case each leave one of them out.
        int32_t colorSpace;
        bool apply, converts;
    } cases[] = {{1, true, true}, {1, false, false}, {0, true, false}};
    ParticleSystem& ps = System("Colours");
    ParticleSystemRenderer& r = RendererOf(ps);
    for (const auto& c : cases)
    {
        settings->m_ActiveColorSpace = c.colorSpace;
        r.GetRenderSettings().m_ApplyActiveColorSpace = c.apply ? 1 : 0;
        ParticleGeometryFrame frame;
        ParticleRenderSettings copy;
        // A default camera is enough, because the conversion flag depends only on the project and
        // the renderer. The flag lands in the frame that the geometry jobs read, so they need not
        // ask the player settings.
        r.PrepareFrame(&ps, ParticleCameraParameters(), frame, copy, false);
        EXPECT_EQ((frame.flags & kGeometryConvertToLinear) != 0, c.converts) << c.colorSpace << c.apply;
    }
    settings->m_ActiveColorSpace = savedSpace;
}

TEST_F(ParticleRendererTest, PreparedMeshesGiveTheIndexWidthAndTheTotalsOfTheParticles)
{
    struct Case
    {
        const char* what;
        int particles;
        bool supports32, prepared, indices32;
        uint32_t vertices, indices;
    };
    const Case cases[] = {
        {"a few quads in 16-bit indices", 3, true, true, false, 12, 18},
        {"many quads take 32-bit indices where the device has them", 20000, true, true, true, 80000, 120000},
        {"without them the particles stop below 65,535 vertices", 20000, false, true, false, 65532, 98298},
    };
    // Each quad brings 4 vertices and 6 indices: 3 particles give 12 and 18. With 20000 particles
    // there are 80000 vertices, more than 16 bits can address, so the indices become 32-bit. Where
    // the device lacks them, 16383 particles remain, with 65532 vertices and 98298 indices; one
    // more would make 65536.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = System(c.what);
        ParticleSystemRenderer& r = RendererOf(ps);
        r.GetStoredSettings().m_Mesh = Quad();
        r.GetRenderSettings().m_RenderMode = kParticleRenderMesh;
        r.RebuildMeshSet();
        ParticleSystemParticles& particles = ps.GetParticles();
        // The particles are only counted here, so the array is resized without filling it. They
        // are removed again at the end of the round, before anything could simulate them.
        particles.Resize(size_t(c.particles));
        ParticleMeshSet prepared;
        TestLogCapture log;
        EXPECT_EQ(r.PrepareMeshes(particles, c.supports32, prepared), c.prepared);
        EXPECT_EQ(prepared.meshCount, 1);
        EXPECT_EQ(prepared.indices32, c.indices32);
        EXPECT_EQ(prepared.totalVertexCount, c.vertices);
        EXPECT_EQ(prepared.totalIndexCount, c.indices);
        // The message is expected exactly where particles had to be left out. In this table that
        // is the one case without 32-bit support, so the flag can stand for it.
        EXPECT_EQ(log.Contains("too many vertices"), !c.supports32);
        particles.Resize(0);
    }
}

TEST_F(ParticleRendererTest, EachRenderedPassPreparesTheVisibleSystemsGeometry)
{
    // The orthographic camera sees a billboard system and a stretched one; a
    // third system lies out of view.
    Camera& camera = OrthoCamera();
    struct Setup
    {
        const char* name;
        Vector3f position;
        uint16_t mode;
    };
    const Setup setups[] = {
        {"Billboards", {-2, 0, 0}, kParticleRenderBillboard},
        {"Streaks", {2, 0, 0}, kParticleRenderStretch},
        {"Away", {50, 0, 0}, kParticleRenderBillboard},
    };
    std::vector<ParticleSystem*> systems;
    for (const Setup& s : setups)
    {
        ParticleSystem& ps = System(s.name);
        ps.GetGameObject().QueryTransform()->SetPosition(s.position);
        ps.GetModules().shape.enabled = false;
        ps.GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 1.0f);
        // Makes the system out of view simulate like the others. That it gets no geometry below is
        // then due to its not being visible, and not to its having no particles.
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        RendererOf(ps).GetRenderSettings().m_RenderMode = s.mode;
        ps.Play();
        systems.push_back(&ps);
    }
    // The counter runs on for the whole process, so only the difference says anything: three
    // rendered frames of one camera are three passes.
    const uint32_t passesBefore = GetParticleFrameGeometry().passes;
    for (int f = 0; f < 3; ++f)
        RenderedFrame(camera);
    EXPECT_EQ(GetParticleFrameGeometry().passes, passesBefore + 3);
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(setups[k].name);
        const ParticleRenderData& draw = RendererOf(*systems[size_t(k)]).GetRenderData();
        ASSERT_EQ(draw.particleCount, systems[size_t(k)]->GetParticleCount());
        ASSERT_GT(draw.particleCount, 0u);
        EXPECT_EQ(draw.drawVertexStride, 36u);
        // Checked before the bytes are read. One particle takes 4 * 36 = 144 bytes from the
        // renderer's offset on, and that range has to end within the pass's buffer.
        ASSERT_LE(draw.vertexOffset + draw.particleCount * 4 * 36, geometry.vertexBytes);
        // Every corner lies within a particle's reach of its system.
        for (uint32_t v = 0; v < draw.particleCount * 4; ++v)
        {
            float p[3];
            std::memcpy(p, VertexBytes(geometry) + draw.vertexOffset + v * 36, 12);
            // Start speed 1 over at most 0.75 seconds moves a particle less than a unit, and the
            // quad adds its own reach. The limit of 4 is wide enough for that; vertices read at a
            // wrong offset would tend to miss it.
            EXPECT_NEAR(p[0], setups[k].position.x, 4.0f) << v;
            EXPECT_NEAR(p[2], 0.0f, 4.0f) << v;
        }
    }
    EXPECT_EQ(RendererOf(*systems[2]).GetRenderData().particleCount, 0u) << "not visible, not prepared";
    // The billboards' node draws their quads from the pass's geometry: one indexed
    // range of six indices per particle.
    RenderNodeQueue queue(kMemTempAlloc);
    // The queue is filled by hand and the callback called as a render loop would. The callback
    // finds the geometry through the node, so it can be called after the pass without the camera.
    ParticleSystemRenderer& drawn = RendererOf(*systems[0]);
    ASSERT_EQ(FillNode(drawn, queue), 0);
    const RenderNode& node = queue.GetNode(0);
    ASSERT_NE(node.drawCallback, nullptr);
    device->ClearLog();
    node.drawCallback(queue, 0, 0, 0);
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 1u);
    // The space at the end belongs to the search: without it a count of 42 would also be found in
    // a count of 420.
    const std::string count = "count=" + std::to_string(6 * drawn.GetRenderData().particleCount) + " ";
    EXPECT_NE(draws[0].find(count), std::string::npos) << draws[0];
    // The trail slot and a system left with nothing draw nothing.
    device->ClearLog();
    node.drawCallback(queue, 0, 0, 1);
    EXPECT_TRUE(Lines("DrawBuffers").empty());
    RenderNodeFillArgs second;
    second.nodeIndex = 0;
    // The renderer out of view has no particles in this pass, so it declines the node with -1 and
    // a caller must not draw it.
    EXPECT_EQ(RendererOf(*systems[2]).FillRenderNode(queue, second), -1);
    // Shadow passes prepare geometry of their own and leave the camera pass's as it
    // was, so the camera's nodes, filled before them, draw after them as before.
    const uint32_t passes = GetParticleFrameGeometry().passes;
    // A copy, because GetRenderData returns a reference to what the next pass overwrites. The
    // camera pass's bytes are copied below for the same reason.
    const ParticleRenderData before = drawn.GetRenderData();
    const std::vector<uint8_t> cameraBytes(VertexBytes(geometry), VertexBytes(geometry) + geometry.vertexBytes);
    CameraCullingInfo shadow;
    shadow.isShadowView = 1;
    BaseRenderer* none[1] = {&drawn};
    std::vector<uint8_t> shadowBytes[2];
    for (float bias : {0.0f, 0.5f})
    {
        drawn.GetRenderSettings().m_ShadowBias = bias;
        PrepareParticleGeometryJobs(none, 1, shadow);
        const ParticleRenderData& cast = drawn.GetRenderData();
        // The render data point to the geometry of the pass that wrote them last. Offsets are
        // valid only together with that geometry: read against the camera's, a shadow pass's
        // offsets would name other bytes.
        ASSERT_NE(cast.geometry, nullptr);
        ASSERT_NE(cast.geometry, &geometry);
        // The jobs write the vertices, so they have to be complete before the bytes are read.
        CompleteParticleGeometryJobs();
        EXPECT_EQ(cast.particleCount, before.particleCount);
        ASSERT_LE(cast.vertexOffset + cast.particleCount * 4 * 36, cast.geometry->vertexBytes);
        ASSERT_NE(cast.geometry->vertexBuffer, geometry.vertexBuffer) << "buffers of its own";
        const uint8_t* bytes = VertexBytes(*cast.geometry) + cast.vertexOffset;
        shadowBytes[bias > 0.0f ? 1 : 0].assign(bytes, bytes + cast.particleCount * 4 * 36);
    }
    EXPECT_EQ(GetParticleFrameGeometry().passes, passes);
    EXPECT_EQ(cameraBytes, std::vector<uint8_t>(VertexBytes(geometry), VertexBytes(geometry) + geometry.vertexBytes));
    // The caster's bias moves each quad half its size (1) along the pass's forward axis.
    for (uint32_t v = 0; v < before.particleCount * 4; ++v)
    {
        float a[3], b[3];
        std::memcpy(a, shadowBytes[0].data() + v * 36, 12);
        std::memcpy(b, shadowBytes[1].data() + v * 36, 12);
        // The sum of the three differences equals the distance only for a move along one axis, as
        // here. A bias of 0.5 on size 1 gives 0.5.
        EXPECT_NEAR(std::fabs(b[2] - a[2]) + std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]), 0.5f, 1e-4f) << v;
    }
    device->ClearLog();
    // The node was filled before the shadow passes and is drawn after them. It has to hold on to
    // the camera's geometry, because the renderer's own data now belong to the last shadow pass.
    node.drawCallback(queue, 0, 0, 0);
    ASSERT_EQ(Lines("DrawBuffers").size(), 1u) << "the camera's node after the shadow passes";
    EXPECT_NE(Lines("DrawBuffers")[0].find(count), std::string::npos);
    RenderNodeQueue shadowQueue(kMemTempAlloc);
    // A node filled now takes the data of the last pass instead. The particle count is the same,
    // so the same index count is expected from the other buffers.
    ASSERT_EQ(FillNode(drawn, shadowQueue), 0);
    device->ClearLog();
    shadowQueue.GetNode(0).drawCallback(shadowQueue, 0, 0, 0);
    ASSERT_EQ(Lines("DrawBuffers").size(), 1u) << "the shadow pass's node";
    EXPECT_NE(Lines("DrawBuffers")[0].find(count), std::string::npos);
    // The billboards share the quad indices after the last pass's mesh indices.
    const ParticleRenderData& billboards = RendererOf(*systems[0]).GetRenderData();
    uint16_t quad[6];
    // Skipping 12 bytes, one quad's six 16-bit indices, leads to the second quad. Its indices are
    // those of the first plus 4, from 4 at its start to 7 at its end.
    std::memcpy(quad, IndexBytes(geometry) + billboards.indexOffset + 12, 12);
    EXPECT_EQ(quad[0], 4);
    EXPECT_EQ(quad[5], 7);
}

TEST_F(ParticleRendererTest, AMeshParticleNodeDrawsItsMeshesWithTheirIndices)
{
    Camera& camera = OrthoCamera();
    ParticleSystem& ps = MeshSystem(Quad());
    ParticleSystemRenderer& r = RendererOf(ps);
    ps.Play();
    RenderedFrame(camera);
    // The pass's geometry in the device's buffers, or (a device that cannot map
    // them) in CPU memory, which the draw copies into the dynamic buffer.
    for (const bool mapped : {true, false})
    {
        SCOPED_TRACE(mapped ? "mapped" : "not mapped");
        // The failure is switched on only for this frame, so the pass falls back to CPU memory
        // while the draws below run on a working device.
        device->SetFailures(mapped ? 0u : uint32_t(GfxDeviceRecording::kFailBufferMapping));
        RenderedFrame(camera);
        device->SetFailures(0);
        ASSERT_EQ(GetParticleFrameGeometry().onDevice, mapped);
        const ParticleRenderData& draw = r.GetRenderData();
        ASSERT_GT(draw.particleCount, 0u);
        EXPECT_EQ(draw.totalVertexCount, 4 * draw.particleCount);
        EXPECT_EQ(draw.totalIndexCount, 6 * draw.particleCount);
        RenderNodeQueue queue(kMemTempAlloc);
        ASSERT_EQ(FillNode(r, queue), 0);
        device->ClearLog();
        queue.GetNode(0).drawCallback(queue, 0, 0, 0);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].find("count=" + std::to_string(draw.totalIndexCount) + " "), std::string::npos) << draws[0];
        // A textured pass on meshes without texture coordinates: the device gets an
        // input for each channel it reads, from its default stream beside the
        // buffers, or as constants after every copied vertex.
        device->ClearLog();
        // The third argument of the callback is the mask of channels that the shader reads. The
        // quad has no texture coordinates, so channel 4 is asked for without being in the layout.
        const uint32_t textured = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
        ASSERT_FALSE(r.GetVertexChannels().channels[kShaderChannelTexCoord0].IsValid());
        queue.GetNode(0).drawCallback(queue, 0, textured, 0);
        const std::vector<std::string> texturedDraws = Lines("DrawBuffers");
        ASSERT_EQ(texturedDraws.size(), 1u);
        const std::vector<std::string> declarations = Lines("CreateVertexDeclaration");
        ASSERT_EQ(declarations.size(), 1u);
        const std::string stride = std::to_string(draw.drawVertexStride);
        if (mapped)
        {
            EXPECT_NE(texturedDraws[0].find("/" + stride + " buf"), std::string::npos) << texturedDraws[0];
            // From device buffers the stride stays as it is, and channel 4 comes from a second
            // stream at offset 0.
            EXPECT_NE(declarations[0].find(" ch4=s1+0 "), std::string::npos) << declarations[0];
        }
        else
        {
            // From CPU memory the vertices are copied anyway, so each gets two zero floats at its
            // end: channel 4 lies at the old stride in stream 0 and the stride grows by 8 bytes.
            EXPECT_NE(texturedDraws[0].find("/" + std::to_string(draw.drawVertexStride + 8) + "]"), std::string::npos)
                << texturedDraws[0];
            EXPECT_NE(declarations[0].find(" ch4=s0+" + stride + " f0 x2"), std::string::npos) << declarations[0];
        }
    }
}

namespace
{
// A material of one pass, marked for procedural instancing or not.
Material* InstancingMaterial(bool procedural, std::vector<int32_t>& created)
{
    // The program is a character array, so its size less one is the text's length without the
    // closing zero. Shader and material are both noted in created, as neither belongs to a game
    // object.
    Shader* shader = drawtest::LoadShader("Test/ParticleInstancing", drawtest::kVertexColorProgram,
        sizeof(drawtest::kVertexColorProgram) - 1, {}, {}, 1, procedural);
    created.push_back(shader->GetInstanceID());
    Material* material = Material::CreateMaterial(shader, 0);
    created.push_back(material->GetInstanceID());
    return material;
}
}

TEST_F(ParticleRendererTest, MeshParticlesAreInstancedWhenAskedForAndTheDeviceAndTheShaderAllowIt)
{
    // The capabilities have to be computed first: the renderer's decision rests on them, and the
    // case where all allow it would fail without them.
    ComputeInstancingCaps();
    ASSERT_TRUE(IsInstancingAvailable());
    Material* procedural = InstancingMaterial(true, created);
    Material* plain = InstancingMaterial(false, created);
    struct Case
    {
        const char* what;
        Material* material;
        bool enabled, custom, vertexStorage, instanced;
        int sheetMode = -1; // off
    };
    // Each case after the first changes one condition against it, so a wrong answer points to that
    // condition. Only the sheet of tiles leaves the answer at true.
    const Case cases[] = {
        {"all allow it", procedural, true, false, true, true},
        {"not asked for", procedural, false, false, true, false},
        {"a shader without the pass", plain, true, false, true, false},
        {"no material", nullptr, true, false, true, false},
        {"custom streams (longer records)", procedural, true, true, true, false},
        {"vertex stages without storage buffers", procedural, true, false, false, false},
        {"a sheet of tiles", procedural, true, false, true, true, 0},
        {"a sheet of sprites (the shader reads the tile grid)", procedural, true, false, true, false, 1},
    };
    ParticleSystem& system = MeshSystem(Quad());
    ParticleSystemRenderer& r = RendererOf(system);
    ParticleRenderSettings& s = r.GetRenderSettings();
    const uint8_t custom[] = {Stream::Position, Stream::Color};
    // Assigned once for all cases. The list counts only where m_UseCustomVertexStreams is 1, so
    // the other cases also show that an unused list does not prevent instancing.
    s.m_VertexStreams.Assign(custom, sizeof(custom));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        r.SetMaterialCount(2);
        // Setting slot 0 also makes the vertex layout stale, even with the material it already
        // holds, so the rebuild further down takes up the case's settings.
        r.SetMaterial(c.material != nullptr ? c.material->GetInstanceID() : 0, 0);
        s.m_EnableGPUInstancing = c.enabled ? 1 : 0;
        s.m_UseCustomVertexStreams = c.custom ? 1 : 0;
        GetGraphicsCaps().hasVertexStorageBuffers = c.vertexStorage;
        system.GetModules().uv.enabled = c.sheetMode >= 0;
        // -1 means that the sheet is off and is no mode, so it is raised to 0 before it is stored.
        system.GetModules().uv.mode = std::max(c.sheetMode, 0);
        EXPECT_EQ(r.CanUseGPUInstancing(), c.instanced);
        // The instanced layout: the records carry transform, colour and sheet frame.
        r.RebuildVertexLayout(true, nullptr);
        EXPECT_EQ(r.IsVertexLayoutInstanced(), c.instanced);
        // The end mark is compared as well, so that a longer layout which begins with the same
        // three streams does not count as the instanced one.
        const uint8_t instancedStreams[] = {Stream::Position, Stream::Color, Stream::SheetFrame, Stream::EndOfStreams};
        EXPECT_EQ(std::memcmp(s.activeVertexStreams.codes, instancedStreams, sizeof(instancedStreams)) == 0, c.instanced);
    }
    // The capabilities are shared by the whole process, and the last cases changed them.
    GetGraphicsCaps().hasVertexStorageBuffers = true;
}

// The records of instanced mesh particles place each mesh where the vertex path
// puts it, the particles of each mesh together; one instanced draw per mesh.
TEST_F(ParticleRendererTest, InstancedMeshParticlesDrawTheirMeshesWhereTheVertexPathPutsThem)
{
    ComputeInstancingCaps();
    Camera& camera = OrthoCamera();
    Material* material = InstancingMaterial(true, created);
    Mesh* triangle = Make<Mesh>();
    // The corners are uneven in all directions and one lies off the plane, so swapped axes or a
    // wrong turn show up. On a symmetric mesh they might not.
    const Vector3f corners[3] = {{0, 2, 1}, {-2, -1, 0}, {3, -1, 0}};
    triangle->SetVertices(corners, 3);
    const uint32_t one[3] = {0, 1, 2};
    triangle->SetIndices(one, 3, 0, kPrimitiveTriangles, true, 0);
    triangle->AwakeFromLoad(kDefaultAwakeFromLoad);
    for (const int meshCount : {1, 2})
    {
        SCOPED_TRACE(meshCount);
        ParticleSystem& ps = MeshSystem(Quad());
        ParticleSystemRenderer& r = RendererOf(ps);
        if (meshCount == 2)
            r.GetStoredSettings().m_Mesh1 = triangle;
        r.RebuildMeshSet();
        // Particles of several sizes and turns, spread over the shape.
        ps.GetModules().initial.startRotation.Reset(kMinMaxCurveTwoConstants, 6.0f);
        // Reset sets the upper end of the range and minScalar the lower one: turns from 0 to 6 and
        // sizes from 0.5 to 2. With the varied values a record that loses its rotation or its
        // scale cannot match.
        ps.GetModules().initial.startRotation.minScalar = 0.0f;
        ps.GetModules().initial.startSize.Reset(kMinMaxCurveTwoConstants, 2.0f);
        ps.GetModules().initial.startSize.minScalar = 0.5f;
        ps.GetModules().shape.enabled = true;
        r.SetMaterialCount(2);
        r.SetMaterial(material->GetInstanceID(), 0);
        ps.Play();
        for (int f = 0; f < 4; ++f)
            RenderedFrame(camera);
        CameraCullingInfo pass;
        CameraCullingInfo::FromCamera(pass, camera, camera.GetWorldToCameraMatrix());
        BaseRenderer* renderers[1] = {&r};
        // The vertex path's vertices, then the instanced path's records, of the same particles.
        r.GetRenderSettings().m_EnableGPUInstancing = 0;
        // Two passes over the same particles, with no simulation step between them. Only the path
        // differs, so each vertex of the first can be compared with what the second's record makes
        // of the mesh.
        PrepareParticleGeometryJobs(renderers, 1, pass);
        const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
        ASSERT_FALSE(r.GetRenderData().instanced);
        const uint32_t stride = r.GetRenderData().drawVertexStride;
        // Copied out, because the instanced pass that follows may write over the same buffers.
        const std::vector<uint8_t> vertices(VertexBytes(geometry) + r.GetRenderData().vertexOffset,
            VertexBytes(geometry) + r.GetRenderData().vertexOffset + r.GetRenderData().totalVertexCount * stride);
        const ChannelInfo color = r.GetVertexChannels().channels[kShaderChannelColor];
        ASSERT_TRUE(color.IsValid());
        r.GetRenderSettings().m_EnableGPUInstancing = 1;
        device->ClearLog();
        PrepareParticleGeometryJobs(renderers, 1, pass);
        CompleteParticleGeometryJobs();
        const ParticleRenderData draw = r.GetRenderData();
        ASSERT_TRUE(draw.instanced);
        const size_t n = ps.GetParticleCount();
        ASSERT_EQ(draw.particleCount, n);
        ComputeBuffer* buffer = r.GetInstanceBuffer();
        ASSERT_NE(buffer, nullptr);
        // A record holds 12 floats of transform, 4 bytes of colour and 4 of sheet frame: 48 + 4 +
        // 4 = 56. A shader that reads the records has to use the same layout.
        EXPECT_EQ(buffer->GetStride(), 56u);
        // The buffer grows in steps of 32 records, so a slowly rising particle count does not make
        // a new one in every frame. The records past n are spare.
        EXPECT_TRUE(buffer->GetCount() >= n && buffer->GetCount() % 32 == 0) << buffer->GetCount();
        EXPECT_EQ(draw.instanceHandle, device->GetBufferSheetHandle(buffer->GetGfxBuffer()));
        EXPECT_EQ(Lines("SetComputeBufferData").size(), 1u) << "uploaded once its job is complete";
        EXPECT_TRUE(Lines("CreateBuffer").empty()) << "the buffer is kept from frame to frame";
        const uint8_t* records = device->GetBufferData(buffer->GetGfxBuffer());
        ASSERT_NE(records, nullptr);
        // Slots by mesh, in particle order within a mesh; the vertex path writes particle after particle.
        const std::vector<Vector3f> positions[2] = {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
            std::vector<Vector3f>(corners, corners + 3)};
        // The next free record of each mesh. With 3 particles of mesh 0 and 2 of mesh 1, the first
        // takes records 0 to 2 and the second starts at 3. The vertex path keeps particle order
        // instead, so the loop walks the vertices straight through and picks the records by mesh.
        uint32_t next[2] = {0, draw.meshParticleCounts[0]};
        EXPECT_EQ(draw.meshParticleCounts[0] + draw.meshParticleCounts[1], n);
        size_t vertex = 0;
        for (size_t i = 0; i < n; ++i)
        {
            // The choice is made by the same function for a given particle, so both paths give it
            // the same mesh. The fixed 2 fits because only the round with two meshes asks.
            const uint32_t m = meshCount == 1 ? 0 : SelectParticleMeshIndex(2, ps.GetParticles(), i);
            const uint8_t* record = records + size_t(next[m]++) * 56;
            float c[12];
            std::memcpy(c, record, sizeof(c));
            // The colour lies right behind the 48 bytes of transform. It is compared bytewise with
            // the colour of the particle's first vertex.
            EXPECT_EQ(std::memcmp(record + 48, vertices.data() + vertex * stride + color.offset, 4), 0) << "colour " << i;
            for (const Vector3f& p : positions[m])
            {
                float expected[3];
                std::memcpy(expected, vertices.data() + vertex * stride, 12);
                // The record's floats 0 to 2, 3 to 5 and 6 to 8 are the images of the x, y and z
                // axes, and 9 to 11 the position. For the corner (1, -1, 0) the x result is c[9] +
                // c[0] - c[3].
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(c[9 + a] + c[a] * p.x + c[3 + a] * p.y + c[6 + a] * p.z, expected[a], 1e-4f)
                        << "particle " << i << " vertex " << vertex << " axis " << a;
                ++vertex;
            }
        }
        // One instanced draw per mesh that has particles, from the first record of its mesh.
        RenderNodeQueue queue(kMemTempAlloc);
        ASSERT_EQ(FillNode(r, queue), 0);
        EXPECT_EQ(queue.GetNode(0).batchFlag, 13u);
        device->ClearLog();
        queue.GetNode(0).drawCallback(queue, 0, 0, 0);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        std::vector<std::string> expected;
        // first adds up the counts of the meshes before. Counts of 3 and 2 give the texts
        // inst=3/0} and inst=2/3}. A mesh that no particle chose gets no draw, and the next one
        // still starts at the right record.
        for (int k = 0, first = 0; k < meshCount; first += int(draw.meshParticleCounts[k]), ++k)
            if (draw.meshParticleCounts[k] > 0)
                expected.push_back("inst=" + std::to_string(draw.meshParticleCounts[k]) + "/" + std::to_string(first) + "}");
        ASSERT_EQ(draws.size(), expected.size());
        for (size_t d = 0; d < draws.size(); ++d)
            EXPECT_NE(draws[d].find(expected[d]), std::string::npos) << draws[d];
        const std::vector<std::string> sheets = Lines("SetShaderProperties");
        ASSERT_FALSE(sheets.empty());
        for (const char* name : {"sedge_ParticleInstanceData", "sedge_BaseInstanceID", "sedge_ParticleUVShiftData"})
            EXPECT_NE(sheets.back().find(name), std::string::npos) << name;
        // The system of this round is emptied and its buffer given back, so that neither takes
        // part in the frames of the next round.
        ps.Stop(true);
        r.ReleaseInstanceBuffer();
    }
}

TEST_F(ParticleRendererTest, APassWritesTheSameBytesIntoTheDevicesBuffersAsIntoCPUMemory)
{
    Camera& camera = OrthoCamera();
    // A strip's triangle list takes 32-bit indices: they go into the pass's 32-bit index buffer.
    Mesh* strip = Quad();
    // As a strip these four indices make the two triangles of the quad, which the mesh set has to
    // spell out as a list of six.
    const uint32_t order[4] = {0, 1, 3, 2};
    strip->SetIndices(order, 4, 0, kPrimitiveTriangleStrip, true, 0);
    strip->AwakeFromLoad(kDefaultAwakeFromLoad);
    struct Setup
    {
        uint16_t mode;
        Mesh* mesh;
    };
    // The order matters below: systems[1] draws the 16-bit quad and systems[3] the strip with
    // 32-bit indices. The billboards and streaks between them show that all offsets fit together
    // in one pass.
    const Setup setups[] = {{kParticleRenderBillboard, nullptr}, {kParticleRenderMesh, Quad()}, {kParticleRenderStretch, nullptr},
        {kParticleRenderMesh, strip}};
    std::vector<ParticleSystem*> systems;
    for (const Setup& setup : setups)
    {
        ParticleSystem& ps = setup.mesh != nullptr ? MeshSystem(setup.mesh) : System("Billboards");
        ps.GetModules().shape.enabled = false;
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        RendererOf(ps).GetRenderSettings().m_RenderMode = setup.mode;
        ps.Play();
        systems.push_back(&ps);
    }
    for (int f = 0; f < 3; ++f)
        RenderedFrame(camera);
    // Both index widths have to occur in the pass, or the checks of the two index buffers would
    // test only one of them.
    ASSERT_FALSE(RendererOf(*systems[1]).GetRenderData().indices32);
    ASSERT_TRUE(RendererOf(*systems[3]).GetRenderData().indices32);
    CameraCullingInfo pass;
    CameraCullingInfo::FromCamera(pass, camera, camera.GetWorldToCameraMatrix());
    std::vector<BaseRenderer*> renderers;
    for (ParticleSystem* ps : systems)
        renderers.push_back(&RendererOf(*ps));
    // The particles do not move between the passes: each writes the same bytes.
    std::vector<uint8_t> bytes[2];
    for (const bool mapped : {true, false})
    {
        SCOPED_TRACE(mapped ? "mapped" : "not mapped");
        device->SetFailures(mapped ? 0u : uint32_t(GfxDeviceRecording::kFailBufferMapping));
        // Finishes what the last rendered frame left, so that the log cleared next holds the
        // writes of this pass alone.
        CompleteParticleGeometryJobs();
        device->ClearLog();
        PrepareParticleGeometryJobs(renderers.data(), int32_t(renderers.size()), pass);
        const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
        // Whether mapping succeeds is settled while the pass is prepared, so the failure can be
        // switched off as soon as that returns.
        device->SetFailures(0);
        ASSERT_EQ(geometry.onDevice, mapped);
        std::vector<uint8_t>& out = bytes[mapped ? 0 : 1];
        for (ParticleSystem* ps : systems)
        {
            const ParticleRenderData& d = RendererOf(*ps).GetRenderData();
            ASSERT_GT(d.particleCount, 0u);
            const bool mesh = RendererOf(*ps).GetRenderSettings().m_RenderMode == kParticleRenderMesh;
            // Meshes count their vertices in totalVertexCount, the other modes have four per
            // particle. The quads padding a slot are left out, so only bytes that a particle
            // stands for are compared.
            const uint32_t vertexBytes = (mesh ? d.totalVertexCount : 4 * d.particleCount) * d.drawVertexStride;
            ASSERT_LE(d.vertexOffset + vertexBytes, geometry.vertexBytes);
            out.insert(out.end(), VertexBytes(geometry) + d.vertexOffset, VertexBytes(geometry) + d.vertexOffset + vertexBytes);
            // Six 16-bit indices per particle are the 12 bytes of a billboard or streak; a mesh
            // has its own total at 2 or 4 bytes each.
            const uint32_t indexBytes = mesh ? (d.indices32 ? 4 : 2) * d.totalIndexCount : 12 * d.particleCount;
            ASSERT_LE(d.indexOffset + indexBytes, geometry.indexBytes);
            const uint8_t* indices = IndexBytes(geometry, d.indices32) + d.indexOffset;
            out.insert(out.end(), indices, indices + indexBytes);
        }
        if (!mapped)
            continue;
        // Kept from the frame before; written once each (vertices, 16-bit, 32-bit
        // indices), and each mesh node draws from the buffer of its index width.
        EXPECT_TRUE(Lines("CreateBuffer").empty()) << "the buffers are kept from frame to frame";
        const std::vector<std::string> writes = Lines("WriteBuffer");
        ASSERT_EQ(writes.size(), 3u);
        // Cuts the buffer's name out of a log line: the word WriteBuffer and its space are 12
        // characters, and the name ends at the next space.
        auto name = [](const std::string& line) { return line.substr(12, line.find(' ', 12) - 12); };
        for (const size_t k : {size_t(1), size_t(3)})
        {
            RenderNodeQueue queue(kMemTempAlloc);
            ASSERT_EQ(FillNode(RendererOf(*systems[k]), queue), 0);
            device->ClearLog();
            queue.GetNode(0).drawCallback(queue, 0, 0, 0);
            const std::vector<std::string> draws = Lines("DrawBuffers");
            ASSERT_EQ(draws.size(), 1u);
            // The writes come in the order vertices, 16-bit indices, 32-bit indices. The quad's
            // node therefore has to draw from the buffer named in writes[1] and the strip's from
            // the one in writes[2].
            const std::string ib = "ib=" + name(writes[k == 3 ? 2 : 1]) + " ";
            EXPECT_NE(draws[0].find(ib), std::string::npos) << ib << " in " << draws[0];
        }
    }
    EXPECT_EQ(bytes[0], bytes[1]);
}

TEST_F(ParticleRendererTest, NodesOfOneBatchDrawInOneCallAndMaskedNodesWithTheirStencilTest)
{
    Camera& camera = OrthoCamera();
    std::vector<ParticleSystem*> systems;
    for (float x : {-2.0f, 2.0f})
    {
        ParticleSystem& ps = System("Billboards");
        ps.GetGameObject().QueryTransform()->SetPosition(Vector3f(x, 0, 0));
        ps.GetModules().shape.enabled = false;
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        ps.Play();
        systems.push_back(&ps);
    }
    for (int f = 0; f < 3; ++f)
        RenderedFrame(camera);
    const uint32_t n0 = RendererOf(*systems[0]).GetRenderData().particleCount;
    const uint32_t n1 = RendererOf(*systems[1]).GetRenderData().particleCount;
    ASSERT_GT(n0, 0u);
    ASSERT_GT(n1, 0u);
    // The render loops batch nodes with equal callbacks, class and key.
    auto draw = [&](std::initializer_list<uint32_t> order) {
        RenderNodeQueue queue(kMemTempAlloc);
        RenderNodeBatchEntry entries[2];
        // The nodes are filled in the order of the systems, so node k belongs to system k. The
        // order given to draw applies only to the batch's entries, which name the nodes by index.
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(FillNode(RendererOf(*systems[k]), queue), int32_t(k));
        uint32_t e = 0;
        for (uint32_t k : order)
            entries[e++].nodeIndex = k;
        const RenderNode& a = queue.GetNode(0);
        const RenderNode& b = queue.GetNode(1);
        EXPECT_TRUE(a.drawCallback == b.drawCallback && a.drawBatchCallback == b.drawBatchCallback &&
                    a.batchFlag == b.batchFlag && a.batchHash == b.batchHash);
        EXPECT_EQ(a.batchFlag & 1u, 1u) << "billboards batch";
        RenderNodeBatch batch;
        batch.entries = entries;
        batch.count = 2;
        // Cleared just before the batch is drawn, so that the log the caller reads holds this call
        // alone.
        device->ClearLog();
        a.drawBatchCallback(queue, batch, 0);
    };
    // Ranges from the pass's buffers: slots that follow one another in the batch's
    // order share one, over the quads padding the first slot to a group of four,
    // which are points (no area, nothing drawn).
    const ParticleRenderData& d0 = RendererOf(*systems[0]).GetRenderData();
    const ParticleRenderData& d1 = RendererOf(*systems[1]).GetRenderData();
    // Three frames at 10 a second emit about 7 particles, which is no multiple of 4. Seven quads
    // are padded to 8, so the second slot begins 8 * 4 * 36 = 1152 bytes after the first. A count
    // without padding would leave the merging over it untested.
    ASSERT_NE(n0 % 4, 0u) << "the first slot is padded";
    ASSERT_EQ(d1.vertexOffset, d0.vertexOffset + 4 * 36 * ((n0 + 3) / 4 * 4));
    auto range = [](uint32_t quads, uint32_t vertexOffset) {
        return "count=" + std::to_string(6 * quads) + " base=" + std::to_string(vertexOffset / 36) + " ";
    };
    struct Case
    {
        std::initializer_list<uint32_t> order;
        std::vector<std::string> ranges;
    };
    // In the order of the buffer the slots touch, and one range runs from the first slot over its
    // padding to the end of the second. In the reverse order the second slot does not follow on
    // the first, so two ranges remain, and each starts at its own vertex and leaves the padding
    // out.
    const Case cases[] = {
        {{0, 1}, {range((n0 + 3) / 4 * 4 + n1, d0.vertexOffset)}},
        {{1, 0}, {range(n1, d1.vertexOffset), range(n0, d0.vertexOffset)}},
    };
    for (const Case& c : cases)
    {
        draw(c.order);
        const std::vector<std::string> draws = Lines("DrawBuffers");
        ASSERT_EQ(draws.size(), 1u) << "one draw for both nodes";
        size_t at = 0;
        for (const std::string& expected : c.ranges)
        {
            // Each search starts where the last hit was, so the ranges have to appear in the
            // batch's order. A miss gives npos, from which the next search fails too.
            at = draws[0].find(expected, at);
            EXPECT_NE(at, std::string::npos) << expected << " in " << draws[0];
        }
        // Each range is logged in a brace of its own, so counting the braces rules out ranges
        // beyond those expected.
        EXPECT_EQ(std::count(draws[0].begin(), draws[0].end(), '{'), std::ptrdiff_t(c.ranges.size())) << draws[0];
    }
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    ASSERT_TRUE(geometry.onDevice);
    // The vertices behind the last real quad up to the full group: 28 to 31 for seven particles.
    // They have to be zero, because the merged range above does draw over them, and leftover bytes
    // would appear as stray quads.
    for (uint32_t v = 4 * n0; v < 4 * ((n0 + 3) / 4 * 4); ++v)
    {
        float p[3];
        std::memcpy(p, VertexBytes(geometry) + d0.vertexOffset + v * 36, 12);
        EXPECT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) << v;
    }
    EXPECT_TRUE(Lines("SetStencilState").empty());

    // The second inside the sprite masks: callbacks of its own, so the render
    // loops batch it apart; its draw follows the mask's stencil test.
    CreateMaskStencilStates();
    // Changed after the last frame, without a new pass. The mask takes effect when the node is
    // filled, so the geometry already prepared can still be used.
    RendererOf(*systems[1]).GetStoredSettings().m_MaskInteraction = ParticleMaskInteraction::VisibleInsideMask;
    RenderNodeQueue queue(kMemTempAlloc);
    for (uint32_t k = 0; k < 2; ++k)
        ASSERT_EQ(FillNode(RendererOf(*systems[k]), queue), int32_t(k));
    // Nodes with different callbacks are never put in one batch. If they were, one stencil state
    // would apply to masked and unmasked particles alike.
    EXPECT_NE(queue.GetNode(0).drawBatchCallback, queue.GetNode(1).drawBatchCallback);
    EXPECT_NE(queue.GetNode(0).drawCallback, queue.GetNode(1).drawCallback);
    device->ClearLog();
    for (uint32_t k = 0; k < 2; ++k)
    {
        RenderNodeBatchEntry entry;
        entry.nodeIndex = k;
        RenderNodeBatch batch;
        batch.entries = &entry;
        batch.count = 1;
        queue.GetNode(k).drawBatchCallback(queue, batch, 0);
    }
    std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].find("count=" + std::to_string(6 * n0) + " "), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find("count=" + std::to_string(6 * n1) + " "), std::string::npos) << draws[1];
    const std::vector<std::string> stencils = Lines("SetStencilState");
    ASSERT_EQ(stencils.size(), 1u);
    EXPECT_NE(stencils[0].find("ref=1"), std::string::npos) << stencils[0];
    std::vector<std::string> order;
    // Keeps just the first word of the draw and stencil lines. Their sequence matters: the stencil
    // state has to come between the two draws, after the unmasked one and before the masked one.
    for (const std::string& line : device->GetLog())
        if (line.rfind("DrawBuffers", 0) == 0 || line.rfind("SetStencilState", 0) == 0)
            order.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(order, (std::vector<std::string>{"DrawBuffers", "SetStencilState", "DrawBuffers"}));
}

// A node's draw by its render mode and mask interaction: without one no mask's
// stencil test; inside a mask the state that passes where the mask's value is at
// least 1, outside it the one that passes below 1.
TEST_F(ParticleRendererTest, MaskedParticlesDrawAfterTheirMasksStencilTestInEveryRenderMode)
{
    Camera& camera = OrthoCamera();
    device->ClearLog();
    // Released first, so that creating them again is sure to write the log lines from which the
    // names are read.
    ReleaseMaskStencilStates();
    CreateMaskStencilStates();
    std::vector<std::string> states;
    for (const std::string& line : Lines("CreateStencilState"))
        states.push_back(line.substr(std::string("CreateStencilState ").size(), line.find(" enable=") - 19));
    ASSERT_EQ(states.size(), 3u);
    struct Case
    {
        const char* name;
        bool mesh;
        int32_t mask;
        bool singleNode;
    };
    const Case cases[] = {
        {"billboards", false, ParticleMaskInteraction::None, false},
        {"billboards inside", false, ParticleMaskInteraction::VisibleInsideMask, false},
        {"billboards outside", false, ParticleMaskInteraction::VisibleOutsideMask, false},
        {"billboards outside, one node", false, ParticleMaskInteraction::VisibleOutsideMask, true},
        {"meshes", true, ParticleMaskInteraction::None, false},
        {"meshes inside", true, ParticleMaskInteraction::VisibleInsideMask, false},
        {"meshes inside, one node", true, ParticleMaskInteraction::VisibleInsideMask, true},
        {"meshes outside", true, ParticleMaskInteraction::VisibleOutsideMask, false},
        {"a stored kind past the three", false, 7, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem& ps = c.mesh ? MeshSystem(Quad()) : System("Billboards");
        ps.GetModules().shape.enabled = false;
        ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
        RendererOf(ps).GetStoredSettings().m_MaskInteraction = c.mask;
        ps.Play();
        for (int f = 0; f < 2; ++f)
            RenderedFrame(camera);
        // As the render loops call a node's callbacks: alone, or in a run of nodes.
        RenderNodeQueue queue(kMemTempAlloc);
        ASSERT_EQ(FillNode(RendererOf(ps), queue), 0);
        device->ClearLog();
        if (c.singleNode)
            queue.GetNode(0).drawCallback(queue, 0, 0, 0);
        else
        {
            RenderNodeBatchEntry entry;
            RenderNodeBatch batch;
            batch.entries = &entry;
            batch.count = 1;
            queue.GetNode(0).drawBatchCallback(queue, batch, 0);
        }
        // Any kind other than inside and outside counts as no mask, so the stored 7 has to draw
        // without a stencil state and must not be used as an index into the three.
        const int expected = c.mask == ParticleMaskInteraction::VisibleInsideMask || c.mask == ParticleMaskInteraction::VisibleOutsideMask ? c.mask : 0;
        int stencil = 0;
        bool drawn = false, drawnMasked = false;
        for (const std::string& line : device->GetLog())
        {
            // Remembers the state set last. State 0 is not looked for: particles without a mask
            // set none, and stencil stays 0 for them.
            for (int k = 1; k < 3; ++k)
                if (line == "SetStencilState " + states[size_t(k)] + " ref=1")
                    stencil = k;
            if (line.rfind("DrawBuffers", 0) == 0)
            {
                drawn = true;
                // Compared at the time of each draw, so a state set only after the draw does not
                // count.
                drawnMasked = drawnMasked || stencil == expected;
            }
        }
        EXPECT_TRUE(drawn);
        EXPECT_EQ(stencil, expected);
        EXPECT_TRUE(drawnMasked) << "a draw after the mask's state";
        // Read before the object is destroyed, because it cannot be asked afterwards. Its ID
        // leaves created with it, and the system takes no part in the frames of the next case.
        const int32_t id = ps.GetGameObject().GetInstanceID();
        DestroyObjectImmediate(&ps.GetGameObject());
        created.erase(std::find(created.begin(), created.end(), id));
    }
}

TEST_F(ParticleRendererTest, TheMaskStencilStatesTestAgainstTheMasksValue)
{
    device->ClearLog();
    ReleaseMaskStencilStates();
    CreateMaskStencilStates();
    // This local list of log lines hides the fixture's created within this test.
    const std::vector<std::string> created = Lines("CreateStencilState");
    ASSERT_EQ(created.size(), 3u);
    EXPECT_NE(created[0].find("enable=0 read=255 write=255 front=(Always Keep Keep Keep) back=(Always Keep Keep Keep)"),
        std::string::npos) << created[0];
    // The reference value is the left side of the comparison. With a reference of 1, LessEqual
    // passes where 1 <= the stored value, inside a mask, and Greater where 1 > the stored value,
    // outside. The write mask of 0 leaves the masks' values alone, so further particles can test
    // against them.
    EXPECT_NE(created[1].find("enable=1 read=255 write=0 front=(LessEqual Keep Keep Keep) back=(LessEqual Keep Keep Keep)"),
        std::string::npos) << created[1];
    EXPECT_NE(created[2].find("enable=1 read=255 write=0 front=(Greater Keep Keep Keep) back=(Greater Keep Keep Keep)"),
        std::string::npos) << created[2];
    for (int mask = 0; mask < 3; ++mask)
        EXPECT_NE(GetParticleMaskStencilState(mask), nullptr) << mask;
    // A kind past the last one gives null and not some neighbouring state, so callers can tell
    // that there is nothing to set.
    EXPECT_EQ(GetParticleMaskStencilState(3), nullptr);
}

namespace
{
Texture2D* SheetTexture(std::vector<int32_t>& created, int width, int height)
{
    Texture2D* texture = texturetest::MakeNoted<Texture2D>(created);
    // An EXPECT, since googletest's ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer.
    EXPECT_TRUE(texture->CreatePixelStorage(width, height, kTexFormatRGBA32, 0, 1, 1));
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

Sprite* SheetSprite(std::vector<int32_t>& created, Texture2D* texture, const Rectf& rect, const Vector2f& pivot,
    float downscale = 1.0f)
{
    // The rectangle is in pixels of the texture as stored. A downscale of 2 means that the
    // sprite's rectangle counts in a texture twice as coarse, so its pixels have to be multiplied
    // before they are divided by the texture's size.
    Sprite* sprite = texturetest::MakeNoted<Sprite>(created);
    sprite->SetPivot(pivot);
    sprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    sprite->GetRenderData().textureRect = rect;
    sprite->GetRenderData().downscaleMultiplier = downscale;
    return sprite;
}
} // namespace

TEST_F(ParticleRendererTest, TheSpriteTableTakesTheUsableSpritesInOrderOnTheirSharedTexture)
{
    Texture2D* wide = SheetTexture(created, 64, 32);
    Texture2D* small = SheetTexture(created, 16, 16);
    ASSERT_NE(wide->GetTextureID(), 0u);
    ASSERT_NE(wide->GetTextureID(), small->GetTextureID());
    // Sprite a: the left half of the wide texture's lower half; b: a quarter of its width,
    // stored at half size; c: on the small texture; d: without a texture.
    const int32_t a = SheetSprite(created, wide, Rectf(0, 0, 32, 16), Vector2f(0.5f, 0.5f))->GetInstanceID();
    const int32_t b = SheetSprite(created, wide, Rectf(16, 8, 8, 8), Vector2f(0, 1), 2.0f)->GetInstanceID();
    const int32_t c = SheetSprite(created, small, Rectf(0, 0, 16, 16), Vector2f(0.5f, 0))->GetInstanceID();
    const int32_t d = SheetSprite(created, nullptr, Rectf(0, 0, 4, 4), Vector2f(0.5f, 0.5f))->GetInstanceID();
    const int32_t notASprite = small->GetInstanceID();
    // For sprite a the coordinates run to 32 / 64 and 16 / 32, and its size is 32 by 16 over its
    // longer side: (1, 0.5). For b the rectangle doubles to (32, 16, 16, 16), giving u from 0.5 to
    // 0.75, v from 0.5 to 1 and a size of 16 / 32 beside a. The pivot entry is 0.5 less the pivot:
    // (0, 1) becomes (0.5, -0.5).
    const SpriteUVEntry entryA{{0, 0}, {0.5f, 0.5f}, {0, 0}, {1, 0.5f}};
    const SpriteUVEntry entryB{{0.5f, 0.5f}, {0.75f, 1}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    const SpriteUVEntry entryC{{0, 0}, {1, 1}, {0, 0.5f}, {1, 1}};
    // An empty table would leave nothing to index for a particle's frame, so one entry with no
    // rectangle and full size takes its place.
    const SpriteUVEntry fallback{{0, 0}, {0, 0}, {0, 0}, {1, 1}};
    struct Case
    {
        const char* name;
        std::vector<int32_t> sprites;
        std::vector<SpriteUVEntry> want;
        uint32_t textureID;
    };
    // Entries that are no sprite are dropped and shorten the table. Sprites on different textures
    // cannot be drawn in one go, so there the first sprite fills all three places and the number
    // of frames stays. A sprite without a texture gets no entry but still settles the sheet's
    // texture as 0.
    const Case cases[] = {
        {"two on one texture, a null and a texture between", {0, a, notASprite, b}, {entryA, entryB}, wide->GetTextureID()},
        {"two textures: every frame shows the first", {a, c, b}, {entryA, entryA, entryA}, wide->GetTextureID()},
        {"one sprite on the small texture", {c}, {entryC}, small->GetTextureID()},
        {"a first sprite without texture: its texture names the sheet", {d, c}, {entryC}, 0},
        {"nothing usable", {0, notASprite}, {fallback}, 0},
        {"an empty list", {}, {fallback}, 0},
    };
    ParticleSystem& ps = System("Sprites");
    ParticleSystemRenderer& r = RendererOf(ps);
    UVModule& sheet = ps.GetModules().uv;
    sheet.enabled = true;
    sheet.mode = 1;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        sheet.sprites.resize_initialized(k.sprites.size());
        for (size_t i = 0; i < k.sprites.size(); ++i)
            sheet.sprites[i].spriteInstanceID = k.sprites[i];
        // A value no case expects, so that an update which does not write the texture ID is
        // noticed, above all where 0 is wanted.
        r.GetRenderData().sheetTextureID = 12345;
        sheet.UpdateSpriteUVData(r);
        EXPECT_EQ(r.GetRenderData().sheetTextureID, k.textureID);
        ASSERT_EQ(sheet.spriteUVData.size(), k.want.size());
        for (size_t i = 0; i < k.want.size(); ++i)
        {
            const SpriteUVEntry& got = sheet.spriteUVData[i];
            const SpriteUVEntry& want = k.want[i];
            for (const auto& [g, w, what] : {std::tuple{got.uvMin, want.uvMin, "uvMin"}, {got.uvMax, want.uvMax, "uvMax"},
                     {got.pivotOffset, want.pivotOffset, "pivot"}, {got.sizeScale, want.sizeScale, "size"}})
            {
                EXPECT_FLOAT_EQ(g.x, w.x) << what << " of entry " << i;
                EXPECT_FLOAT_EQ(g.y, w.y) << what << " of entry " << i;
            }
        }
    }
    // Outside sprite mode the table stays and the sheet texture is the first
    // material's: none without a material.
    sheet.mode = 0;
    // The last case left the one fallback entry, and it is still there. Only the texture ID is set
    // anew in this mode.
    sheet.UpdateSpriteUVData(r);
    EXPECT_EQ(r.GetRenderData().sheetTextureID, 0u);
    EXPECT_EQ(sheet.spriteUVData.size(), 1u);
}

TEST_F(ParticleRendererTest, SpriteSheetParticlesShowTheirSpritesRectanglesAndDrawWithTheirTexture)
{
    Texture2D* wide = SheetTexture(created, 64, 32);
    const Sprite* left = SheetSprite(created, wide, Rectf(0, 0, 32, 32), Vector2f(0.5f, 0.5f));
    const Sprite* right = SheetSprite(created, wide, Rectf(32, 16, 32, 16), Vector2f(0.5f, 0.5f));
    Camera& camera = OrthoCamera();
    ParticleSystem& ps = System("Sprites");
    ps.GetModules().shape.enabled = false;
    ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
    UVModule& sheet = ps.GetModules().uv;
    sheet.enabled = true;
    sheet.mode = 1;
    sheet.sprites.resize_initialized(2);
    sheet.sprites[0].spriteInstanceID = left->GetInstanceID();
    sheet.sprites[1].spriteInstanceID = right->GetInstanceID();
    // Half the life on each sprite: frame over time rises from 0 to 1.
    ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 2.0f);
    ParticleSystem& plain = System("Plain");
    plain.GetModules().shape.enabled = false;
    plain.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
    ps.Play();
    plain.Play();
    for (int f = 0; f < 8; ++f)
        RenderedFrame(camera);
    ParticleSystemRenderer& r = RendererOf(ps);
    const ParticleRenderData& draw = r.GetRenderData();
    ASSERT_GT(draw.particleCount, 1u);
    EXPECT_EQ(draw.sheetTextureID, wide->GetTextureID());
    // Every quad shows one sprite's rectangle, corner by corner; both appear.
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    // The left sprite covers 32 of 64 pixels in width and the full height, the right one the upper
    // half of the other side: 32 / 64 to 1 and 16 / 32 to 1. All are exact fractions, so the loop
    // can compare them with ==.
    const float rects[2][4] = {{0, 0, 0.5f, 1}, {0.5f, 0.5f, 1, 1}}; // uMin, vMin, uMax, vMax
    bool seen[2] = {false, false};
    for (uint32_t q = 0; q < draw.particleCount; ++q)
    {
        float uv[4][2];
        // The coordinates lie 28 bytes into the vertex, behind position, normal and colour.
        for (int c = 0; c < 4; ++c)
            std::memcpy(uv[c], VertexBytes(geometry) + draw.vertexOffset + (q * 4 + uint32_t(c)) * 36 + 28, 8);
        int which = -1;
        // The corners follow the quad's order, with the top ones taking vMax: top left, top right,
        // bottom right, bottom left. A mirrored or turned rectangle would match neither sprite.
        for (int s = 0; s < 2; ++s)
            if (uv[0][0] == rects[s][0] && uv[0][1] == rects[s][3] && uv[1][0] == rects[s][2] && uv[1][1] == rects[s][3] &&
                uv[2][0] == rects[s][2] && uv[2][1] == rects[s][1] && uv[3][0] == rects[s][0] && uv[3][1] == rects[s][1])
                which = s;
        EXPECT_GE(which, 0) << "quad " << q << " u0 " << uv[0][0] << " v0 " << uv[0][1];
        if (which >= 0)
            seen[which] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // The texture enters the batch key and is bound for the draw.
    RenderNodeQueue queue(kMemTempAlloc);
    queue.AddNode();
    queue.AddNode();
    RenderNodeFillArgs args;
    args.nodeIndex = 0;
    ASSERT_EQ(r.FillRenderNode(queue, args), 0);
    args.nodeIndex = 1;
    ASSERT_EQ(RendererOf(plain).FillRenderNode(queue, args), 1);
    // The two systems differ here in their sheet texture. If their keys were equal, the render
    // loops could draw both in one batch, and the plain particles would show the sprites' texture.
    EXPECT_NE(queue.GetNode(0).batchHash, queue.GetNode(1).batchHash);
    device->ClearLog();
    queue.GetNode(0).drawCallback(queue, 0, 0, 0);
    // The renderer's own properties first, then the sheet texture over them.
    const std::vector<std::string> bound = Lines("SetShaderProperties");
    // The order counts: what is bound later wins, so the sheet texture has to come after the
    // renderer's own sheet.
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].find("_MainTex"), std::string::npos) << bound[0];
    EXPECT_EQ(bound[1], "SetShaderProperties _MainTex");
    device->ClearLog();
    queue.GetNode(1).drawCallback(queue, 1, 0, 0);
    for (const std::string& line : Lines("SetShaderProperties"))
        EXPECT_EQ(line.find("_MainTex"), std::string::npos) << "no sheet texture without a material: " << line;
}

// Keeps every worker of the job queue busy until released, so that jobs
// scheduled meanwhile cannot start.
struct HeldWorkers
{
    // Shared between the test's thread and the workers, hence atomic: started counts the workers
    // that have arrived, and released is what they wait for.
    std::atomic<int> started{0};
    std::atomic<bool> released{false};
    JobFence fence;
    // Covers a test that leaves early through a failed ASSERT. Without it the workers would spin
    // on, reading members of an object that is gone.
    ~HeldWorkers()
    {
        if (!released)
            Release();
    }
    static void Hold(void* user, unsigned)
    {
        HeldWorkers& held = *static_cast<HeldWorkers*>(user);
        // Counts itself in first and then spins, yielding its time slice. The count can therefore
        // reach the number of workers only when each of them is caught in a call of its own.
        held.started.fetch_add(1);
        while (!held.released.load())
            std::this_thread::yield();
    }
    bool Hold(int workers)
    {
        // One index per worker, spread so that each takes one. The address of Hold picks the
        // static overload by its parameters, and this is passed as the user pointer.
        ScheduleJobForEach(fence, &HeldWorkers::Hold, this, uint32_t(workers), nullptr,
            JobQueue::kImmediateMode | JobQueue::kSpreadFlag);
        // The wait is bounded, so a queue that does not start all the jobs fails the test instead
        // of hanging it. The steady clock does not jump when the system's time is set.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started.load() < workers && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return started.load() == workers;
    }
    void Release()
    {
        // The flag has to be set before the wait, or the wait would never end. Once the fence is
        // complete no worker reads this object any longer.
        released = true;
        CompleteJobFence(fence);
    }
};

TEST_F(ParticleRendererTest, AStripMeshSetRebuiltOrGoneWhileItsParticleJobsWaitLeavesThemTheListTheyRead)
{
    // The queue is shared by the process. It is made here only when there is none, and only then
    // destroyed at the end.
    const bool hadQueue = GetJobQueue() != nullptr;
    if (!hadQueue)
        CreateJobQueue("Particles", "Worker", 2);
    Camera& camera = OrthoCamera();
    // Two strips over the same quad whose triangle lists differ.
    auto strip = [this](std::initializer_list<uint32_t> order) {
        Mesh* mesh = Quad();
        // The temporary vector lives until the end of the full expression, so its data are valid
        // for the whole call.
        mesh->SetIndices(std::vector<uint32_t>(order).data(), 4, 0, kPrimitiveTriangleStrip, true, 0);
        mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mesh;
    };
    enum Change { kLoadsTheOtherStrip, kRendererDestroyed };
    for (Change change : {kLoadsTheOtherStrip, kRendererDestroyed})
    {
        SCOPED_TRACE(change == kLoadsTheOtherStrip ? "the renderer loads the other strip" : "the renderer is destroyed");
        Mesh* first = strip({0, 1, 3, 2});
        Mesh* second = strip({2, 3, 1, 0});
        ParticleSystem& ps = MeshSystem(first);
        ParticleSystemRenderer& r = RendererOf(ps);
        ps.Play();
        for (int f = 0; f < 2; ++f)
            RenderedFrame(camera);
        const size_t particles = ps.GetParticleCount();
        ASSERT_GT(particles, 0u);
        const dynamic_array<uint32_t>& list = r.GetMeshSet().GetTriangleList(0);
        // A copy, since the list belongs to the renderer's mesh set, which this test rebuilds or
        // destroys before the comparison.
        const std::vector<uint32_t> firstList(list.begin(), list.end());
        ASSERT_EQ(firstList.size(), 6u);

        // The camera's pass prepares the jobs while no worker is free to run
        // them; the renderer changes before they start.
        CullResults results;
        camera.Cull(results, nullptr, "");
        // Culling is finished before the workers are held, because it schedules jobs of its own.
        // held is declared after the results and so destroyed first, which frees the workers even
        // when the test ends early.
        CompleteJobFence(results.lightCullingCombineFence);
        HeldWorkers held;
        ASSERT_TRUE(held.Hold(GetJobQueue()->GetWorkerCount())) << "the workers did not all start";
        CameraCullingInfo info;
        CameraCullingInfo::FromCamera(info, camera, camera.GetWorldToCameraMatrix());
        // Runs the step of the camera's rendering that schedules the particle jobs. They are
        // queued behind the held workers, so none of them has read the triangle list when this
        // returns.
        InvokeVisibleRendererCallbacks(results.visibleRenderersByType, info);
        // A copy again: in the second round the renderer is destroyed before these values are
        // used.
        const ParticleRenderData draw = r.GetRenderData();
        if (change == kLoadsTheOtherStrip)
        {
            r.GetStoredSettings().m_Mesh = second;
            r.AwakeFromLoad(kDefaultAwakeFromLoad);
            const dynamic_array<uint32_t>& rebuilt = r.GetMeshSet().GetTriangleList(0);
            // Shows that the renderer really has the other list by now. If both were equal, the
            // check at the end could not tell which one the jobs read.
            EXPECT_NE(std::vector<uint32_t>(rebuilt.begin(), rebuilt.end()), firstList);
        }
        else
            DestroyObjectImmediate(&r);
        // Only now can the jobs start, after the change. They have to hold the first list
        // themselves for it to be still there.
        held.Release();

        // The pass's indices are the first strip's list, particle after particle.
        const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
        ASSERT_TRUE(draw.indices32);
        ASSERT_EQ(draw.totalIndexCount, particles * 6);
        ASSERT_LE(draw.indexOffset + draw.totalIndexCount * 4, geometry.indexBytes);
        for (uint32_t i = 0; i < draw.totalIndexCount; ++i)
        {
            uint32_t index;
            std::memcpy(&index, IndexBytes(geometry, true) + draw.indexOffset + 4 * i, 4);
            // Each particle repeats the list of six, moved on by its four vertices. For i = 8 that
            // is particle 1 and place 2 of the list: 4 + firstList[2].
            EXPECT_EQ(index, i / 6 * 4 + firstList[i % 6]) << i;
        }
        DestroyObjectImmediate(&ps.GetGameObject());
    }
    if (!hadQueue)
        DestroyJobQueue();
}

TEST_F(ParticleRendererTest, AMeshEditedWhileItsParticleJobsRunLeavesThemTheRecordTheyRead)
{
    Camera& camera = OrthoCamera();
    Mesh* mesh = Quad();
    ParticleSystem& ps = MeshSystem(mesh);
    ParticleSystemRenderer& r = RendererOf(ps);
    ps.Play();
    for (int f = 0; f < 2; ++f)
        RenderedFrame(camera);
    ASSERT_GT(ps.GetParticleCount(), 0u);
    CompleteParticleGeometryJobs();
    // The mesh's own reference is the one left. A job that kept its reference after completion
    // would force a copy at every later edit.
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 1) << "no reference left once the jobs are complete";

    // A pass prepared; the jobs hold the mesh's record until they are complete.
    CameraCullingInfo pass;
    CameraCullingInfo::FromCamera(pass, camera, camera.GetWorldToCameraMatrix());
    BaseRenderer* renderers[1] = {&r};
    PrepareParticleGeometryJobs(renderers, 1, pass);
    const SharedMeshData* read = &mesh->GetSharedData();
    // One reference of the mesh and one of the pass. A count above 1 is what tells an edit that
    // somebody else still reads the record.
    EXPECT_EQ(read->GetRefCount(), 2);
    // An edit now makes the mesh a record of its own: the jobs' stays whole.
    const Vector3f moved[4] = {{-9, -9, 0}, {9, -9, 0}, {9, 9, 0}, {-9, 9, 0}};
    mesh->SetVertices(moved, 4);
    // read is compared only as an address. The mesh has moved to a new record, while the old one
    // stays with the jobs and goes when they let go of it.
    EXPECT_NE(&mesh->GetSharedData(), read);
    CompleteParticleGeometryJobs();
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 1);
    // The pass's vertices come from the record the jobs read: the unit quad.
    const ParticleRenderData& draw = r.GetRenderData();
    ASSERT_GT(draw.totalVertexCount, 0u);
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    ASSERT_LE(draw.vertexOffset + draw.totalVertexCount * draw.drawVertexStride, geometry.vertexBytes);
    for (uint32_t v = 0; v < draw.totalVertexCount; ++v)
    {
        float p[3];
        std::memcpy(p, VertexBytes(geometry) + draw.vertexOffset + v * draw.drawVertexStride, 12);
        // The edited corners lie at 9 and those the jobs were given at 1, so 5 separates the two:
        // a single vertex from the edited record would exceed it.
        EXPECT_LT(std::fabs(p[0]), 5.0f) << v;
        EXPECT_LT(std::fabs(p[1]), 5.0f) << v;
    }
}

// A system with trails: its pass reserves the trail strip the trail module's
// points need, and the trail job writes it in world space around the particles'
// paths (orthographic camera 10 units in front).
TEST_F(ParticleRendererTest, APassReservesAndWritesTheTrailStripOfASystemWithTrails)
{
    Camera& camera = OrthoCamera();
    ParticleSystem& ps = System("Comets");
    ps.GetModules().shape.enabled = false;
    // The particle emitted below by hand is then the only one, and its trail is trail 0.
    ps.GetModules().emission.enabled = false;
    ps.GetModules().trail.enabled = true;
    // With no least distance every step adds a point, so three steps give the three points checked
    // below.
    ps.GetModules().trail.minVertexDistance = 0.0f;
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
    ps.GetMainSettings().cullingMode = kCullingAlwaysSimulate;
    // Starts from all zeros, so what is not set here, such as the position, is zero. Start and
    // remaining lifetime are set alike, which makes the particle newly born.
    ParticleRecord record{};
    record.velocity = Vector3f(2, 0, 0);
    record.startSize = Vector3f(0.5f, 0.5f, 0.5f);
    record.startLifetime = record.remainingLifetime = 10.0f;
    record.startColor = 0xFFFFFFFFu;
    ps.EmitParticleExternal(record);
    for (int k = 0; k < 3; ++k)
        ps.Simulate(0, 0.25f);
    ASSERT_EQ(ps.GetParticles().trails.GetCount(0), 3);
    ParticleSystemRenderer& r = RendererOf(ps);
    CameraCullingInfo pass;
    CameraCullingInfo::FromCamera(pass, camera, camera.GetWorldToCameraMatrix());
    BaseRenderer* renderers[1] = {&r};
    PrepareParticleGeometryJobs(renderers, 1, pass);
    CompleteParticleGeometryJobs();
    const ParticleRenderData& draw = r.GetRenderData();
    ASSERT_EQ(draw.trailVertexCount, 10u);
    EXPECT_FALSE(draw.trailHasLightingData);
    EXPECT_EQ(r.GetRenderSettings().trailsWithLightingData, 0);
    const ParticleFrameGeometry& geometry = GetParticleFrameGeometry();
    // Trail vertices are read from an array of their own in CPU memory, with an offset apart from
    // that of the particles' vertices.
    ASSERT_GE(geometry.trailVertices.size(), draw.trailVertexOffset + 10u * sizeof(TrailVertex));
    TrailVertex v[10];
    std::memcpy(v, geometry.trailVertices.data() + draw.trailVertexOffset, sizeof(v));
    // The head at the particle (x 1.5), the oldest point at x 0.5; the strip half a unit wide about y 0.
    EXPECT_NEAR(v[1].x, 1.5f, 1e-4f);
    // The strip runs from the newest point to the oldest, so v[1] and v[2] are the two edges at
    // the head and the last vertex lies at the tail. The width of 0.5 is the particle's start
    // size.
    EXPECT_NEAR(v[9].x, 0.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(v[1].y - v[2].y), 0.5f, 1e-4f);
    EXPECT_NEAR(v[1].z, 0.0f, 1e-4f);
    // Lit strips take the 52-byte form and batch apart; without the module nothing is reserved.
    ps.GetModules().trail.generateLightingData = true;
    PrepareParticleGeometryJobs(renderers, 1, pass);
    CompleteParticleGeometryJobs();
    EXPECT_TRUE(r.GetRenderData().trailHasLightingData);
    // The mark is -1 where the strip carries lighting data and 0 where it does not. The longer
    // vertex needs another layout, so the two kinds must not meet in one draw.
    EXPECT_EQ(r.GetRenderSettings().trailsWithLightingData, -1);
    ps.GetModules().trail.enabled = false;
    PrepareParticleGeometryJobs(renderers, 1, pass);
    CompleteParticleGeometryJobs();
    // The count has to go back to 0 in the next pass. A count left from before would make the
    // renderer draw a strip that this pass did not write.
    EXPECT_EQ(r.GetRenderData().trailVertexCount, 0u);
}
