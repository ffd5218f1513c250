// Cameras culling a small scene on the recording device: visible counts per
// camera, the renderer scene's "OnBecameVisible" / "OnBecameInvisible" across
// frames and cameras, and the same transcript with and without job workers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culling/CullingGroup.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Transform/Transform.h"

namespace
{
std::string* s_Transcript = nullptr;

const MessageIdentifier* FindMessage(const char* name)
{
    MessageHandler& h = MessageHandler::Get();
    for (int i = 0; i < h.GetMessageCount(); ++i)
        if (const MessageIdentifier* m = h.GetMessageForID(i))
            if (std::strcmp(m->messageName, name) == 0)
                return m;
    return nullptr;
}

template<int Which>
void RecordVisibility(Object* receiver, int, MessageData&)
{
    static const char* const kNames[] = {"OnBecameVisible", "OnBecameInvisible"};
    if (s_Transcript != nullptr)
        *s_Transcript += std::string(kNames[Which]) + " "
            + static_cast<Sedge::Component*>(receiver)->GetGameObject().GetName() + "\n";
}

struct CameraCullingTest : texturetest::TextureDeviceTest
{
    const TypeRecord* listener = nullptr;

    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // A stand-in component class that hears the renderers' visibility messages.
        listener = gameobject_test::EnableTableClass<kClassAudioSource>();
        const char* names[] = {"OnBecameVisible", "OnBecameInvisible"};
        MessageHandler::MessageCallback callbacks[] = {&RecordVisibility<0>, &RecordVisibility<1>};
        for (int i = 0; i < 2; ++i)
        {
            const MessageIdentifier* message = FindMessage(names[i]);
            ASSERT_NE(message, nullptr) << names[i];
            MessageHandler::Get().SetClassMessageCallback(listener, *message, callbacks[i], nullptr);
        }
        MessageHandler::Get().ResolveCallbacks();
    }
    void TearDown() override
    {
        s_Transcript = nullptr;
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->CleanupAll();
        TextureDeviceTest::TearDown();
    }
    GameObject& Object(std::initializer_list<const char*> components, const std::string& name)
    {
        std::vector<const char*> names(components);
        GameObject& go = CreateGameObject(name.c_str(), names.data(), names.size());
        created.push_back(go.GetInstanceID());
        return go;
    }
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
    // Five quads on the x axis, 4 units apart from x = -8.
    void QuadRow()
    {
        Mesh* mesh = Quad();
        for (int i = 0; i < 5; ++i)
        {
            GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "R" + std::to_string(i));
            go.QueryTransform()->SetPosition(Vector3f(float(4 * i - 8), 0, 0));
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
            go.QueryComponent<MeshRenderer>()->SetMaterialCount(1);
        }
    }
    // An orthographic camera 10 units behind the row, seeing x in [x - 5, x + 5].
    Camera& OrthoCamera(const char* name, float x)
    {
        GameObject& go = Object({"Transform", "Camera"}, name);
        go.QueryTransform()->SetPosition(Vector3f(x, 0, -10));
        Camera& camera = *go.QueryComponent<Camera>();
        camera.SetOrthographic(true);
        camera.SetOrthographicSize(5.0f);
        camera.SetAspect(1.0f);
        return camera;
    }
    void DestroyCreated()
    {
        for (int32_t id : created)
            Destroy(id);
        created.clear();
    }

    // One frame: each camera culls and renders, then the frame ends.
    void Frame(std::initializer_list<Camera*> cameras, std::string& out)
    {
        for (Camera* camera : cameras)
        {
            CullResults results;
            const bool culled = camera->Cull(results, nullptr, "");
            int32_t visible = 0;
            for (int32_t l = 0; l < results.sceneCulling.listCount; ++l)
                visible += results.sceneCulling.lists[l].size;
            CompleteJobFence(results.lightCullingCombineFence);
            out += camera->GetGameObject().GetName() + std::string(culled ? " culled " : " refused ")
                + std::to_string(visible) + " lights " + std::to_string(results.activeLights.lights.size()) + "\n";
            camera->StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
            if (results.sharedScene != nullptr)
                out += "  nodes " + std::to_string(results.sharedScene->renderNodeQueue.filledCount) + "\n";
        }
        UpdateRendererSceneFrame();
        out += "end of frame\n";
    }

    std::string Scenario()
    {
        std::string out;
        s_Transcript = &out;
        Mesh* mesh = Quad();
        for (int i = 0; i < 11; ++i)
        {
            const int x = -20 + 4 * i;
            GameObject& go = Object({"MeshFilter", "MeshRenderer"}, "R" + std::to_string(x));
            go.QueryTransform()->SetPosition(Vector3f(float(x), 0, 0));
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
            go.QueryComponent<MeshRenderer>()->SetMaterialCount(1);
            EXPECT_NE(AddComponent(go, listener, nullptr, nullptr), nullptr);
        }
        GameObject& sun = Object({"Transform", "Light"}, "Sun");
        sun.QueryComponent<Light>()->SetType(kLightDirectional);

        Camera& left = OrthoCamera("Left", -5.0f);
        Camera& right = OrthoCamera("Right", 5.0f);
        Frame({&left, &right}, out);
        // The right camera moves on: two renderers leave it, three come in.
        right.GetGameObject().QueryTransform()->SetPosition(Vector3f(15, 0, -10));
        Frame({&left, &right}, out);
        Frame({&left, &right}, out);
        // A camera with an empty viewport is neither culled nor rendered.
        left.SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
        Frame({&left}, out);
        s_Transcript = nullptr;
        DestroyCreated();
        return out;
    }
};
} // namespace

TEST_F(CameraCullingTest, CamerasCullTheSceneAndVisibilityMessagesFollowTheFrames)
{
    ASSERT_EQ(GetJobQueue(), nullptr);
    const std::string serial = Scenario();
    const char* expected =
        // Frame 1: the centre renderer is seen by both cameras, one message.
        "OnBecameVisible R-8\nOnBecameVisible R-4\nOnBecameVisible R0\n"
        "Left culled 3 lights 1\n  nodes 3\n"
        "OnBecameVisible R4\nOnBecameVisible R8\n"
        "Right culled 3 lights 1\n  nodes 3\n"
        "end of frame\n"
        // Frame 2: the renderers the right camera left go invisible at the frame's end.
        "Left culled 3 lights 1\n  nodes 3\n"
        "OnBecameVisible R12\nOnBecameVisible R16\nOnBecameVisible R20\n"
        "Right culled 3 lights 1\n  nodes 3\n"
        "OnBecameInvisible R4\nOnBecameInvisible R8\n"
        "end of frame\n"
        "Left culled 3 lights 1\n  nodes 3\n"
        "Right culled 3 lights 1\n  nodes 3\n"
        "end of frame\n"
        // Frame 4: nothing culled, everything goes invisible.
        "Left refused 0 lights 0\n"
        "OnBecameInvisible R-8\nOnBecameInvisible R-4\nOnBecameInvisible R0\n"
        "OnBecameInvisible R12\nOnBecameInvisible R16\nOnBecameInvisible R20\n"
        "end of frame\n";
    EXPECT_EQ(expected, serial);

    CreateJobQueue("Job", "Worker", 8);
    const std::string parallel = Scenario();
    DestroyJobQueue();
    EXPECT_EQ(serial, parallel);
}

TEST_F(CameraCullingTest, LayerCullDistancesBecomePlanesOrSpheres)
{
    GameObject& go = Object({"Transform", "Camera"}, "Eye");
    go.QueryTransform()->SetPosition(Vector3f(0, 0, 4));
    Camera& camera = *go.QueryComponent<Camera>();
    camera.SetFar(100.0f);
    float distances[Camera::kLayerCount] = {};
    distances[3] = 10.0f;
    camera.SetLayerCullDistances(distances);

    // Planar: a layer's plane is the far plane pulled in to its distance; 0 means the far plane.
    SceneCullingParameters planar;
    camera.CalculateCullingParameters(planar);
    EXPECT_EQ(kLayerCullPlanar, planar.layerCullMode);
    EXPECT_EQ(10.0f, planar.layerCullDistances[3]);
    EXPECT_EQ(100.0f, planar.layerCullDistances[0]);
    const Plane layer3(planar.layerCullPlaneNormal, planar.layerCullDistances[3] + planar.layerCullPlaneOffset);
    EXPECT_GT(layer3.GetDistanceToPoint(Vector3f(0, 0, 4 + 9.5f)), 0.0f);
    EXPECT_LT(layer3.GetDistanceToPoint(Vector3f(0, 0, 4 + 10.5f)), 0.0f);
    const Plane far(planar.layerCullPlaneNormal, planar.layerCullDistances[0] + planar.layerCullPlaneOffset);
    EXPECT_NEAR(far.GetDistanceToPoint(Vector3f(0, 0, 4 + 100.0f)), 0.0f, 1e-3f);
    EXPECT_EQ(6, planar.cullingPlaneCount);
    EXPECT_EQ(int32_t(camera.GetCullingMask()), planar.cullingMask);

    // Spherical: the stored distances pass unchanged, 0 included.
    camera.SetLayerCullSpherical(true);
    SceneCullingParameters spherical;
    camera.CalculateCullingParameters(spherical);
    EXPECT_EQ(kLayerCullSpherical, spherical.layerCullMode);
    EXPECT_EQ(10.0f, spherical.layerCullDistances[3]);
    EXPECT_EQ(0.0f, spherical.layerCullDistances[0]);
    EXPECT_EQ(Vector3f(0, 0, 4), spherical.position);
}

namespace
{
int g_NotifiedCount = 0;
float g_NotifiedFar = 0.0f;
void CountNotified(void*, int32_t count, void* info)
{
    g_NotifiedCount += count;
    g_NotifiedFar = static_cast<CameraCullingInfo*>(info)->farClip;
}
} // namespace

TEST_F(CameraCullingTest, IntermediateRenderersNotifyTheRenderingCameraOnly)
{
    GameObject& go = Object({"Transform", "Camera"}, "Eye");
    Camera& camera = *go.QueryComponent<Camera>();
    camera.SetFar(250.0f);
    IntermediateRenderer renderer;
    const uint32_t type = renderer.GetRendererType();
    GetGlobalCallbacks().visibleRenderersByType[type].Register(&CountNotified);
    g_NotifiedCount = 0;
    RenderManager& manager = GetRenderManager();
    Camera* previous = manager.GetCurrentCamera();
    CameraStackRenderingState* previousStack = manager.GetCurrentRenderStack();
    manager.SetCurrentCamera(nullptr, nullptr);
    renderer.NotifyVisibleForCurrentCamera();
    EXPECT_EQ(0, g_NotifiedCount);
    manager.SetCurrentCamera(&camera, nullptr);
    renderer.NotifyVisibleForCurrentCamera();
    EXPECT_EQ(1, g_NotifiedCount);
    EXPECT_EQ(250.0f, g_NotifiedFar);
    manager.SetCurrentCamera(previous, previousStack);
    GetGlobalCallbacks().visibleRenderersByType[type].Unregister(&CountNotified);
}

namespace
{
double s_FakeClock = 0.0;
// A second passes between readings: every selection is recomputed.
double TickingClock() { return s_FakeClock += 1.0; }

// Names of the renderers a cull left visible, in list order.
std::string VisibleNames(const CullResults& results)
{
    std::string names;
    for (int32_t l = 0; l < results.sceneCulling.listCount; ++l)
        for (int32_t k = 0; k < results.sceneCulling.lists[l].size; ++k)
        {
            const SceneNode& node = results.parameters.rendererLists[l].nodes[results.sceneCulling.lists[l].indices[k]];
            names += std::string(" ") + static_cast<Renderer*>(node.renderer)->GetGameObject().GetName();
        }
    return names;
}
} // namespace

// The camera cull selects the levels of each LOD group for this camera: a
// renderer in a group stays only when its levels meet the group's active mask,
// renderers outside groups are untouched, the LOD bias scales the selection, and
// the render nodes carry the renderer's level. 0 and 8 workers agree.
TEST_F(CameraCullingTest, CameraCullSelectsTheLevelsOfLODGroups)
{
    LODGroupManager* lods = GetLODGroupManager();
    ASSERT_NE(nullptr, lods);
    const float bias = lods->GetLODBias();
    // Every level may be chosen, whatever quality level an earlier test applied.
    const int32_t maximumLevel = lods->GetMaximumLODLevel();
    lods->SetMaximumLODLevel(0);
    SetTimeSource(&TickingClock);
    LODGroupRecord record;
    record.levelCount = 2;
    record.worldSize = 10.0f;
    record.switchDistances[0] = 20.0f;
    record.switchDistances[1] = 40.0f;
    record.maxDistance = 40.0f;
    const int32_t group = lods->AddGroupRecord(record);

    auto scenario = [&]() {
        std::string out;
        Mesh* mesh = Quad();
        const char* names[] = {"Near", "Far", "Plain"};
        const uint8_t levels[] = {1, 2, 0};
        std::vector<MeshRenderer*> renderers;
        for (int i = 0; i < 3; ++i)
        {
            GameObject& go = Object({"MeshFilter", "MeshRenderer"}, names[i]);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
            MeshRenderer* renderer = go.QueryComponent<MeshRenderer>();
            renderer->SetMaterialCount(1);
            EXPECT_GE(renderer->GetSceneHandle(), 0);
            if (levels[i] != 0)
            {
                SceneNode& node = GetRendererScene().GetNode(renderer->GetSceneHandle());
                node.flags = (node.flags & ~kSceneNodeLODIndexMask) | uint32_t(group);
                node.lodMask = levels[i];
            }
            renderers.push_back(renderer);
        }
        // Orthographic size 5: the selection value is 2 x 5 / bias.
        Camera& camera = OrthoCamera("Eye", 0.0f);
        for (float b : {1.0f, 0.4f, 0.25f, 2.0f})
        {
            lods->SetLODBias(b);
            CullResults results;
            EXPECT_TRUE(camera.Cull(results, nullptr, ""));
            EXPECT_EQ(1u, results.parameters.lodDataCount);
            const LODDataArray& data = results.parameters.lodData[0];
            if (data.count <= uint32_t(group))
            {
                ADD_FAILURE() << "no LOD record for the group";
                break;
            }
            out += "bias " + std::to_string(b) + " mask " + std::to_string(int(data.masks[group])) + ":" +
                VisibleNames(results) + " |";
            SharedRendererScene* scene = results.GetOrCreateSharedRendererScene();
            for (uint32_t n = 0; n < scene->renderNodeQueue.filledCount; ++n)
                out += " " + std::to_string(int(scene->renderNodeQueue.GetNode(n).lodMask));
            out += "\n";
        }
        DestroyCreated();
        return out;
    };
    const std::string serial = scenario();
    EXPECT_EQ("bias 1.000000 mask 1: Near Plain | 1 0\n"
              "bias 0.400000 mask 2: Far Plain | 2 0\n"
              "bias 0.250000 mask 0: Plain | 0\n"   // beyond the last level: culled
              "bias 2.000000 mask 1: Near Plain | 1 0\n",
        serial);
    CreateJobQueue("Job", "Worker", 8);
    const std::string parallel = scenario();
    DestroyJobQueue();
    EXPECT_EQ(serial, parallel);

    lods->RemoveGroupRecord(group);
    lods->SetMaximumLODLevel(maximumLevel);
    lods->SetLODBias(bias);
    SetTimeSource(nullptr);
}

namespace
{
struct GroupCall
{
    CullingGroup* group;
    std::vector<CullingGroupEvent> events;
};
std::vector<GroupCall> g_GroupCalls;
void RecordGroupEvents(CullingGroup& group, const CullingGroupEvent* events, int32_t count)
{
    g_GroupCalls.push_back(GroupCall{&group, std::vector<CullingGroupEvent>(events, events + count)});
}
} // namespace

// Each camera cull updates every culling group against that camera and sends
// events only to the groups targeted at it: the other camera's group gets its
// distance bands with the visible bit clear, and hears nothing until its camera culls.
TEST_F(CameraCullingTest, CameraCullUpdatesCullingGroupsAndSendsItsOwnEvents)
{
    ASSERT_NE(nullptr, GetCullingGroupManagerPtr());
    SetCullingGroupSendEventsFunction(&RecordGroupEvents);
    for (int workers : {0, 8})
    {
        if (workers > 0)
            CreateJobQueue("Job", "Worker", workers);
        g_GroupCalls.clear();
        Camera& left = OrthoCamera("Left", -5.0f);    // sees x in [-10, 0]
        Camera& right = OrthoCamera("Right", 5.0f);   // sees x in [0, 10]
        const BoundingSphere spheres[] = {{-5, 0, 0, 0.5f}, {5, 0, 0, 0.5f}};
        CullingGroup* mine = SEDGE_NEW(CullingGroup, kMemCulling)();
        mine->SetBoundingSpheres(spheres, 2);
        mine->SetTargetCamera(left.GetInstanceID());
        CullingGroup* theirs = SEDGE_NEW(CullingGroup, kMemCulling)();
        theirs->SetBoundingSpheres(spheres, 2);
        theirs->SetTargetCamera(right.GetInstanceID());
        theirs->SetReferencePoint(Vector3f(-5, 0, 0));
        const float distance = 3.0f;
        ASSERT_TRUE(theirs->SetBoundingDistances(&distance, 1));
        theirs->SetKeepBeyondLastBand(true);

        {
            CullResults results;
            ASSERT_TRUE(left.Cull(results, nullptr, ""));
        }
        ASSERT_EQ(2u, g_GroupCalls.size()) << workers;
        EXPECT_EQ(mine, g_GroupCalls[0].group);
        ASSERT_EQ(1u, g_GroupCalls[0].events.size());
        EXPECT_EQ(0, g_GroupCalls[0].events[0].index);
        EXPECT_EQ(0, g_GroupCalls[0].events[0].previousState);
        EXPECT_EQ(kCullingGroupVisible, g_GroupCalls[0].events[0].currentState);
        EXPECT_TRUE(g_GroupCalls[1].events.empty());
        EXPECT_EQ(0, theirs->GetState(0));
        EXPECT_EQ(1, theirs->GetState(1));

        g_GroupCalls.clear();
        {
            CullResults results;
            ASSERT_TRUE(right.Cull(results, nullptr, ""));
        }
        ASSERT_EQ(2u, g_GroupCalls.size()) << workers;
        EXPECT_EQ(theirs, g_GroupCalls[0].group);
        ASSERT_EQ(1u, g_GroupCalls[0].events.size());
        EXPECT_EQ(1, g_GroupCalls[0].events[0].index);
        EXPECT_EQ(kCullingGroupVisible | 1, g_GroupCalls[0].events[0].currentState);
        EXPECT_TRUE(g_GroupCalls[1].events.empty());
        // The left camera's group lost its visible bit when the right camera culled.
        EXPECT_EQ(0, mine->GetState(0));
        EXPECT_EQ(kCullingGroupVisible, mine->GetPreviousState(0));

        SEDGE_DELETE(mine, kMemCulling);
        SEDGE_DELETE(theirs, kMemCulling);
        DestroyCreated();
        if (workers > 0)
            DestroyJobQueue();
    }
    SetCullingGroupSendEventsFunction(nullptr);
}

// The camera's cull gives each shadowed light a caster record: the sun's from the
// main thread, the spot light's from light culling's combine job; an unshadowed
// light gets none. The same with eight job workers.
namespace
{
// Set while a test's camera renders: what the cull of that render still ran when
// the pre-render update began.
const CullResults* s_RenderingResults = nullptr;
int32_t s_UpdatesSeen = 0;
int32_t s_FencesPendingAtUpdate = 0;

RendererUpdateJobData* CountPendingCullFences(const RendererUpdateContext&, MemLabelId)
{
    if (s_RenderingResults == nullptr)
        return nullptr;
    const CullResults& r = *s_RenderingResults;
    const JobFence fences[] = {r.sceneCullingFence, r.occlusionCullingFence, r.shadowOcclusionBuffersFence,
        r.lightCullingCombineFence, r.lightCullingFence, r.reflectionProbeCullingFence, r.reflectionProbeCombineFence,
        r.rendererTypeSplitFence};
    ++s_UpdatesSeen;
    for (const JobFence& fence : fences)
        s_FencesPendingAtUpdate += fence.IsEmpty() ? 0 : 1;
    for (int32_t i = 0; i < r.shadowCullingRecordCount; ++i)
        s_FencesPendingAtUpdate += r.shadowCullingRecords[i].casterCullingFence.IsEmpty() ? 0 : 1;
    return nullptr;
}
void NoUpdate(void*, unsigned, const TransformAccess*, const uint64_t*, unsigned) {}
void NoFinalize(RendererUpdateJobData*, MemLabelId) {}
}

// The cull's jobs (the sun's caster culling among them) read the renderers' bounds,
// which the camera's pre-render update rewrites for renderers its callbacks moved:
// every job of the cull is done before that update runs.
TEST_F(CameraCullingTest, TheCullsJobsAreDoneBeforeThePreRenderUpdate)
{
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    ASSERT_NE(updates, nullptr);
    // A renderer type no renderer of this scene has watches the update. It stays
    // registered (the manager unregisters only all types at once) and is idle
    // outside this test.
    uint32_t watcher = kRendererTypeCount;
    for (uint32_t t = kRendererTypeCount - 1; t > kRendererUnknown && watcher == kRendererTypeCount; --t)
        if (updates->GetEntry(t).prepare == &CountPendingCullFences)
            watcher = t;
    for (uint32_t t = kRendererTypeCount - 1; t > kRendererUnknown && watcher == kRendererTypeCount; --t)
        if (!updates->GetEntry(t).registered)
        {
            ASSERT_TRUE(updates->RegisterRendererType(t, 0, &NoUpdate, &CountPendingCullFences, nullptr, &NoFinalize));
            watcher = t;
        }
    ASSERT_NE(watcher, kRendererTypeCount);
    s_UpdatesSeen = 0;
    s_FencesPendingAtUpdate = 0;

    QuadRow();
    GameObject& sun = Object({"Transform", "Light"}, "Sun");
    sun.QueryComponent<Light>()->SetType(kLightDirectional);
    sun.QueryComponent<Light>()->SetShadows(kShadowHard);
    Camera& camera = OrthoCamera("Eye", 0.0f);
    CreateJobQueue("Job", "Worker", 8);
    for (int frame = 0; frame < 3; ++frame)
    {
        CullResults results;
        ASSERT_TRUE(camera.Cull(results, nullptr, ""));
        ASSERT_EQ(results.directionalShadowRecordCount, 1);
        s_RenderingResults = &results;
        camera.StandaloneRender(results, Camera::kRenderSetViewport, nullptr, nullptr);
        s_RenderingResults = nullptr;
    }
    DestroyJobQueue();
    DestroyCreated();
    EXPECT_EQ(s_UpdatesSeen, 3);
    EXPECT_EQ(s_FencesPendingAtUpdate, 0);
}

TEST_F(CameraCullingTest, CameraCullCullsTheCastersOfEachShadowedLight)
{
    ASSERT_EQ(GetJobQueue(), nullptr);
    // Local lights cast shadows only within a shadow distance. The settings outlive
    // both runs (each run destroys what it made).
    QualitySettings* quality = Make<QualitySettings>();
    created.clear();
    texturetest::ManagerSlotScope qualitySlot(kQualitySettings, quality);
    ASSERT_FALSE(quality->GetLevels().empty());
    quality->GetLevelsForWriting()[size_t(quality->GetCurrentIndex())].shadowDistance = 50.0f;
    auto scenario = [&]() {
        std::string out;
        QuadRow();
        const struct
        {
            const char* name;
            LightType type;
            int32_t shadows;
            Vector3f position;
        } lights[] = {
            {"Sun", kLightDirectional, kShadowHard, Vector3f(0, 0, 0)},
            {"Lamp", kLightPoint, 0, Vector3f(0, 0, -2)},
            {"Spot", kLightSpot, kShadowSoft, Vector3f(-4, 0, -3)},  // looks down +z at the second quad
        };
        for (const auto& l : lights)
        {
            GameObject& go = Object({"Transform", "Light"}, l.name);
            go.QueryTransform()->SetPosition(l.position);
            Light& light = *go.QueryComponent<Light>();
            light.SetType(l.type);
            light.SetRange(10.0f);
            light.SetSpotAngle(30.0f);
            light.SetShadows(l.shadows);
        }
        Camera& camera = OrthoCamera("Eye", 0.0f);
        CullResults results;
        EXPECT_TRUE(camera.Cull(results, nullptr, ""));
        results.CompleteAllJobs();
        out += "records " + std::to_string(results.shadowCullingRecordCount) + ", directional "
            + std::to_string(results.directionalShadowRecordCount) + "\n";
        for (const ActiveLight& light : results.activeLights.lights)
        {
            out += std::string(light.type == kLightDirectional ? "sun" : light.type == kLightSpot ? "spot" : "lamp");
            if (light.shadowRecordIndex < 0)
            {
                out += " none\n";
                continue;
            }
            const ShadowCasterCullingRecord& record = results.shadowCullingRecords[light.shadowRecordIndex];
            EXPECT_EQ(&light, &results.activeLights.lights[size_t(record.activeLightIndex)]);
            int32_t casters = 0;
            for (int32_t l = 0; l < record.casters.listCount; ++l)
                casters += record.casters.lists[l].size;
            out += " casters " + std::to_string(casters) + "\n";
        }
        DestroyCreated();
        return out;
    };
    const std::string serial = scenario();
    EXPECT_EQ("records 2, directional 1\nsun casters 5\nspot casters 1\nlamp none\n", serial);
    CreateJobQueue("Job", "Worker", 8);
    const std::string parallel = scenario();
    DestroyJobQueue();
    EXPECT_EQ(serial, parallel);
    created.push_back(quality->GetInstanceID());
}
