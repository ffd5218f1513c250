#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GI/GIHelpers.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/GIHashes.h"
#include "Runtime/GI/Tests/RoomScene.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/GI/GIDebugDrawing.h"
#include "Runtime/GI/GIDebugTextureView.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Image/TextureDecompression.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RendererAnimationBinding.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"

namespace
{
using gameobject_test::LogCapture;
using Faces = std::array<std::array<uint8_t, 3>, 6>;

const Faces kGrey = {{{180, 180, 180}, {180, 180, 180}, {180, 180, 180}, {180, 180, 180}, {180, 180, 180},
                      {180, 180, 180}}};
// The left wall red, the rest white.
const Faces kRedLeft = {{{230, 230, 230}, {230, 230, 230}, {230, 20, 20}, {230, 230, 230}, {230, 230, 230},
                         {230, 230, 230}}};

const float kDown[4] = {0.70710678f, 0.0f, 0.0f, 0.70710678f};     // forward (0, -1, 0)
const float kTowardsMinusX[4] = {0.0f, -0.70710678f, 0.0f, 0.70710678f};  // forward (-1, 0, 0)

Hash128 SystemHash(uint64_t n)
{
    return Hash128(0x5157E0 + n, 0xC0DE);
}

// The hash as the messages print it: two digits a byte, in memory order.
std::string HashToString(const Hash128& hash)
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + i * 2, 3, "%02x", hash.hashData.bytes[i]);
    return text;
}

struct GIRuntimeTest : ::testing::Test
{
    static void SetUpTestSuite() { gameobject_test::EnsureEngine(); }
    void SetUp() override
    {
        char pattern[] = "/tmp/sedge-gi-runtime-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        settings = made.Make<LightmapSettings>();
        SetManagerInstance(kLightmapSettings, settings);
        if (GetGraphicsSettingsPtr() == nullptr)
            SetManagerInstance(kGraphicsSettings, made.Make<GraphicsSettings>());
        GetGraphicsSettings().GetActiveTierSettings().realtimeGICPUUsage = 0;
        InitializeEnlightenModule();
        manager = GetEnlightenRuntimeManager();
    }
    void TearDown() override
    {
        CleanupEnlightenModule();
        SetManagerInstance(kLightmapSettings, nullptr);
        made.DestroyAll();
        std::filesystem::remove_all(folder);
    }

    // Writes the systems' files and loads the scene the way a scene load does.
    void Load(const std::vector<room_scene::PlacedSystem>& systems, const std::vector<Faces>& albedo,
              int32_t atlases = 1, int32_t atlasSize = 16, const std::vector<Hash128>& probeSets = {})
    {
        for (size_t s = 0; s < systems.size(); ++s)
            ASSERT_TRUE(room_scene::WriteRoom(Folder(), systems[s].hash, albedo[s]));
        settings->GetEnlightenSceneMapping() = room_scene::Mapping(systems, atlases, atlasSize);
        for (const Hash128& set : probeSets)
            settings->GetEnlightenSceneMapping().GetProbesets().push_back(set);
        Sync();
    }
    void Sync()
    {
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        manager->SuspendUpdates();
        EXPECT_TRUE(manager->LoadSceneGIData(1, Folder(), mapping));
        manager->SyncToSceneMapping(1, Folder(), mapping);
        manager->UpdateAllMaterials();
    }
    void SetSun(const float quaternion[4], float intensity = 2.0f)
    {
        const float white[3] = {1.0f, 1.0f, 1.0f};
        const auto record = room_scene::DirectionalRecord(42, quaternion, white, intensity);
        manager->SetSceneLightRecords(record.data(), 1);
    }
    // One frame through the player loop, then the solve it started.
    void Frame()
    {
        PlayerLoopUpdateFunction update = *GetPlayerLoopSlot("PostLateUpdate/EnlightenRuntimeUpdate");
        ASSERT_NE(nullptr, update);
        update();
        if (manager->GetUpdateManager() != nullptr)
            manager->GetUpdateManager()->FlushAndWait();
    }
    // The irradiance of every face of the system at (x, y) of atlas 0, decoded from the atlas texture.
    std::array<std::array<float, 3>, 6> Faces(int32_t x, int32_t y)
    {
        std::array<std::array<float, 3>, 6> faces {};
        Texture2D* texture = manager->GetSystemOutputTexture(
            settings->GetEnlightenSceneMapping().GetSystems()[0].radiositySystemHash, 0,
            settings->GetEnlightenSceneMapping());
        EXPECT_NE(nullptr, texture);
        if (texture == nullptr)
            return faces;
        const uint8_t* pixels = texture->GetWritableImageData(0);
        const int32_t size = texture->GetDataWidth();
        for (int32_t ty = 0; ty < room_scene::kOutputHeight; ++ty)
            for (int32_t tx = 0; tx < room_scene::kOutputWidth; ++tx)
            {
                uint32_t packed;
                std::memcpy(&packed, pixels + (size_t(y + ty) * size_t(size) + size_t(x + tx)) * 4, 4);
                const ColorRGBAf colour = DecodeRGB9E5(packed);
                auto& face = faces[size_t(room_scene::FaceOfTexel(tx, ty))];
                face = {colour.r, colour.g, colour.b};
            }
        return faces;
    }
    core::string Folder() const { return core::string(folder.c_str()); }

    std::string folder;
    MadeObjects made;
    LightmapSettings* settings = nullptr;
    EnlightenRuntimeManager* manager = nullptr;
};

// Two probes of the room system: one at its centre, seeing every face (the
// solver's centre probe), one that sees only the left wall (face 2).
// Damaged: an entry names a system the set does not list (the kit refuses the set).
bool WriteRoomProbes(const core::string& folder, const Hash128& set, const Hash128& system, int32_t probes = 2,
                     bool damaged = false)
{
    Enlighten::ProbeGraph graph = box_scene::CentreProbe(room_scene::IdOf(system));
    if (damaged)
        graph.entries[0].system = 3;
    if (probes > 1)
    {
        Enlighten::ProbeGraph::Entry wall {0, 2, {}};
        wall.weights[0] = 0.8f;
        graph.entries.push_back(wall);
        graph.rowStart.push_back(int32_t(graph.entries.size()));
        graph.skyWeights.insert(graph.skyWeights.end(), 9, 0.0f);
    }
    Geo::RadProbeSetCore* core = box_scene::ProbeCore(graph);
    const Hash128 id(set.hashData.u64[0] + 0x1D, 0x1D);
    std::memcpy(core->header, id.hashData.bytes, 16);
    ProbeSetPositions positions(kMemDynamicArray);
    positions.resize_initialized(size_t(probes), Vector4f(0.5f, 0.5f, 0.5f, 1.0f));
    const bool ok = WriteProbeSetFiles(folder, set, *core, positions);
    Geo::Release(core);
    return ok;
}

int s_ProbeChanges = 0;
void CountProbeChange()
{
    ++s_ProbeChanges;
}

size_t Brightest(const std::array<std::array<float, 3>, 6>& faces)
{
    size_t best = 0;
    for (size_t f = 1; f < 6; ++f)
        if (faces[f][1] > faces[best][1])
            best = f;
    return best;
}
}

TEST(GIRuntime, SceneFoldersFollowTheScenePath)
{
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {
        {"Levels/Main.x", "Levels/GI/Main"},
        {"Main.x", "GI/Main"},
        {"a/b/Room.scene", "a/b/GI/Room"},
        {"Levels//Main", "Levels/GI/Main"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.folder), SceneGIDataFolder(c.path).c_str()) << c.path;
}

TEST_F(GIRuntimeTest, ModuleOwnsTheInterfaceAndThePlayerLoopSlot)
{
    EXPECT_EQ(static_cast<IEnlighten*>(manager), GetEnlightenInterface());
    EXPECT_EQ(&UpdateEnlightenRuntime, *GetPlayerLoopSlot("PostLateUpdate/EnlightenRuntimeUpdate"));
    CleanupEnlightenModule();
    EXPECT_EQ(nullptr, GetEnlightenInterface());
    EXPECT_EQ(nullptr, *GetPlayerLoopSlot("PostLateUpdate/EnlightenRuntimeUpdate"));
    InitializeEnlightenModule();
    manager = GetEnlightenRuntimeManager();
}

TEST_F(GIRuntimeTest, WorkerCountFollowsTheTiersShareOfTheProcessors)
{
    const struct
    {
        int32_t percent, processors, workers;
    } cases[] = {{0, 8, 1}, {25, 8, 2}, {50, 7, 3}, {100, 8, 8}, {150, 8, 8}, {-20, 8, 1}, {10, 8, 1}, {100, 1, 1}};
    for (const auto& c : cases)
    {
        GetGraphicsSettings().GetActiveTierSettings().realtimeGICPUUsage = c.percent;
        EXPECT_EQ(c.workers, EnlightenRuntimeManager::WorkerCountFor(c.processors)) << c.percent << " " << c.processors;
    }
}

TEST_F(GIRuntimeTest, TheSolverFillsTheAtlasAndALightTurnMovesItWithinFrames)
{
    Load({{SystemHash(1), 0, 5, 3}}, {kRedLeft});
    SetSun(kDown);
    int frames = 0;
    for (; frames < 400 && !manager->IsConverged(); ++frames)
        Frame();
    // Converged: every output uploaded, and the solver has stopped writing them.
    EXPECT_TRUE(manager->IsConverged());
    EXPECT_GT(frames, 10);
    EXPECT_TRUE(manager->AreAllOutputsReady());

    auto lit = Faces(5, 3);
    // Lit from above the floor is brightest; the red wall bleeds red onto the floor and ceiling.
    EXPECT_EQ(0u, Brightest(lit));
    EXPECT_GT(lit[0][0], lit[0][1] * 1.02f);
    EXPECT_GT(lit[1][0], lit[1][1] * 1.05f);
    // Bounced light reaches the ceiling, which the sun does not light.
    EXPECT_GT(lit[1][1], 0.05f);
    // Texels outside the system's rectangle stay black.
    Texture2D* irradiance = manager->GetSystemOutputTexture(SystemHash(1), 0, settings->GetEnlightenSceneMapping());
    ASSERT_NE(nullptr, irradiance);
    const uint32_t* texels = reinterpret_cast<const uint32_t*>(irradiance->GetWritableImageData(0));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
        {
            if (x < 5 || x >= 11 || y < 3 || y >= 7)
            {
                ASSERT_EQ(0u, texels[y * 16 + x] & 0x07FFFFFFu) << x << "," << y;
            }
        }
    // The atlases are the scene's real-time lightmaps.
    ASSERT_EQ(1u, settings->GetSharedData().realtime.size());
    EXPECT_EQ(irradiance->GetTextureID(), settings->GetSharedData().realtime[0].color);

    const int32_t outputs = manager->GetOutputUpdateCounter();
    SetSun(kTowardsMinusX);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    // The wall facing +x (the left one) takes the light.
    auto turned = Faces(5, 3);
    EXPECT_EQ(2u, std::max_element(turned.begin(), turned.end(),
                                   [](const auto& a, const auto& b) { return a[0] < b[0]; }) -
                      turned.begin());
    EXPECT_LT(turned[0][1], lit[0][1] * 0.5f);
    EXPECT_GT(manager->GetOutputUpdateCounter(), outputs);
}

TEST_F(GIRuntimeTest, WithRealtimeGIOffTheUpdateChangesNothing)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    settings->GetGISettings().m_EnableRealtimeLightmaps = false;
    const int32_t albedo = manager->GetAlbedoUpdateCounter();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(0u, manager->GetUpdateCount());
    EXPECT_EQ(albedo, manager->GetAlbedoUpdateCounter());
    EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());
    EXPECT_FALSE(manager->IsConverged());
}

TEST_F(GIRuntimeTest, SynchronousModeSolvesUntilNoSystemIsForced)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    SetSun(kDown);
    manager->SetSynchronousMode(true);
    Frame();
    EXPECT_GE(manager->GetUpdateCount(), 1u);
    Enlighten::CpuSystem* system = manager->GetUpdateManager()->FindSystem(room_scene::IdOf(SystemHash(1)));
    ASSERT_NE(nullptr, system);
    EXPECT_LE(system->GetForcedUpdateCount(), 0);
    // The frame waited for its solve: the floor is already lit.
    EXPECT_GT(Faces(0, 0)[0][1], 0.5f);
}

TEST_F(GIRuntimeTest, SystemsInOneAtlasShareItsTextureSet)
{
    Load({{SystemHash(1), 0, 0, 0}, {SystemHash(2), 0, 8, 8}}, {kGrey, kGrey});
    ASSERT_EQ(1u, manager->GetAtlasTextureSets().size());
    AtlasTextureSet* set = manager->GetAtlasTextureSets().begin()->second;
    manager->GetUpdateManager()->FlushAndWait();
    EXPECT_EQ(4, set->users.load());
    EXPECT_NE(0, set->textures[0]);
    // The directionality and system textures exist also for a non-directional scene.
    EXPECT_NE(0, set->textures[1]);
    EXPECT_NE(0, set->textures[2]);

    // The second system leaves the scene: once the solver has let it go, its two uses are back.
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    mapping = room_scene::Mapping({{SystemHash(1), 0, 0, 0}}, 1, 16);
    manager->SyncToSceneMapping(1, Folder(), mapping);
    manager->GetUpdateManager()->FlushAndWait();
    EXPECT_EQ(2, set->users.load());
    EXPECT_EQ(std::vector<Hash128>({SystemHash(1)}), manager->GetRegisteredSystems());

    // A set still in use keeps its textures when asked to go.
    LogCapture log;
    const int32_t irradiance = set->textures[0];
    EXPECT_FALSE(manager->ReleaseAtlasTextureSet(set));
    EXPECT_TRUE(log.Contains("Attempting to release atlas texture that is in use. Cannot release texture."));
    EXPECT_NE(nullptr, Object::IDToPointer(irradiance));

    // All gone: the next update frees the set and its textures.
    mapping = room_scene::Mapping({}, 0, 16);
    manager->SyncToSceneMapping(1, Folder(), mapping);
    manager->GetUpdateManager()->FlushAndWait();
    Frame();
    EXPECT_TRUE(manager->GetAtlasTextureSets().empty());
    EXPECT_EQ(nullptr, Object::IDToPointer(irradiance));
    EXPECT_TRUE(manager->AreAllOutputsReady());
}

TEST_F(GIRuntimeTest, MissingOrDamagedSystemsAreReportedAndLeftOut)
{
    LogCapture log;
    // System 2's files are never written; system 3 sits in an atlas the mapping lacks;
    // the 6 x 4 rectangles of systems 4 and 5 would reach past the bottom and the right edge;
    // system 6's ends at the atlas's corner.
    for (uint64_t n : {1, 3, 4, 5, 6})
        ASSERT_TRUE(room_scene::WriteRoom(Folder(), SystemHash(n), kGrey));
    settings->GetEnlightenSceneMapping() =
        room_scene::Mapping({{SystemHash(1), 0, 0, 0}, {SystemHash(2), 0, 8, 0}, {SystemHash(3), 5, 0, 0},
                             {SystemHash(4), 0, 2, 13}, {SystemHash(5), 0, 11, 8}, {SystemHash(6), 0, 10, 12}},
                            1, 16);
    Sync();
    EXPECT_EQ(std::vector<Hash128>({SystemHash(1), SystemHash(6)}), manager->GetRegisteredSystems());
    EXPECT_TRUE(log.Contains("Error adding Enlighten system data: " + HashToString(SystemHash(2)) +
                             ". RadiosityData is missing."));
    for (uint64_t n : {3, 4, 5})
        EXPECT_TRUE(log.Contains("Error adding Enlighten system " + HashToString(SystemHash(n)) +
                                 ": Failed to get the system texture pointer.")) << n;
    // The left-out systems gave back what they took: the two registered ones hold a use per output.
    manager->GetUpdateManager()->FlushAndWait();
    EXPECT_EQ(4, manager->GetAtlasTextureSets().begin()->second->users.load());
}

TEST_F(GIRuntimeTest, AlbedoIsRenderedOnePerFrameOnAZeroBudgetAndAFailedIssueStaysFirst)
{
    Load({{SystemHash(1), 0, 0, 0}, {SystemHash(2), 0, 8, 8}}, {kGrey, kGrey});
    settings->GetGISettings().loadingTimeBudgetMs = 0;
    ASSERT_EQ(2u, manager->GetPendingMaterialUpdateCount());
    Frame();
    // One system rendered; the frame stalls before the solve.
    EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());
    EXPECT_EQ(0u, manager->GetUpdateCount());
    const Geo::GeoGuid first = manager->GetPendingAlbedoIssue().at(0);

    // Its data goes away before it is issued.
    manager->GetDataStore().RemoveSystem(manager->FindSystemDataHash(first));
    Frame();
    EXPECT_EQ(0u, manager->GetPendingMaterialUpdateCount());
    LogCapture log;
    const int32_t counter = manager->GetAlbedoUpdateCounter();
    Frame();
    EXPECT_EQ(counter + 1, manager->GetAlbedoUpdateCounter());
    ASSERT_FALSE(manager->GetPendingAlbedoIssue().empty());
    EXPECT_EQ(first, manager->GetPendingAlbedoIssue().front());
    EXPECT_EQ(1, std::count_if(log.messages.begin(), log.messages.end(),
                               [](const std::string& m) { return m == "Failed to issue albedo update."; }));
}

TEST_F(GIRuntimeTest, ChangingTheTiersShareRebuildsTheUpdateManager)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    SetSun(kDown);
    Frame();
    EXPECT_EQ(1, manager->GetWorkerCount());
    GetGraphicsSettings().GetActiveTierSettings().realtimeGICPUUsage = 100;
    Frame();
    EXPECT_EQ(EnlightenRuntimeManager::WorkerCountFor(std::max(GetProcessorCount(), 1)), manager->GetWorkerCount());
    EXPECT_EQ(manager->GetWorkerCount(), manager->GetUpdateManager()->GetThreadGroup()->GetNumThreads());
    EXPECT_EQ(std::vector<Hash128>({SystemHash(1)}), manager->GetRegisteredSystems());
    // The lights were sent again to the new solver.
    EXPECT_EQ(1u, manager->GetUpdateManager()->GetLightIds().size());
}

TEST_F(GIRuntimeTest, LightChangesReachTheSolverAsRemovalsAndAdditions)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    const float white[3] = {1, 1, 1}, red[3] = {1, 0, 0};
    const auto a = room_scene::DirectionalRecord(1, kDown, white, 1.0f);
    auto b = room_scene::DirectionalRecord(2, kTowardsMinusX, white, 1.0f);
    auto off = room_scene::DirectionalRecord(3, kDown, white, 0.0f);
    std::vector<uint8_t> records(a.begin(), a.end());
    records.insert(records.end(), b.begin(), b.end());
    records.insert(records.end(), off.begin(), off.end());
    manager->SetSceneLightRecords(records.data(), 3);
    Frame();
    const std::vector<Geo::GeoGuid> first = manager->GetUpdateManager()->GetLightIds();
    // The light without intensity is not sent.
    ASSERT_EQ(2u, first.size());

    b = room_scene::DirectionalRecord(2, kTowardsMinusX, red, 1.0f);
    std::copy(b.begin(), b.end(), records.begin() + 88);
    manager->SetSceneLightRecords(records.data(), 3);
    Frame();
    const std::vector<Geo::GeoGuid> second = manager->GetUpdateManager()->GetLightIds();
    ASSERT_EQ(2u, second.size());
    // One identifier stayed (a's), one was replaced (b's).
    std::vector<Geo::GeoGuid> kept;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(kept));
    EXPECT_EQ(1u, kept.size());
    const Enlighten::LightingInput lighting = manager->GetUpdateManager()->GetLighting();
    ASSERT_EQ(2u, lighting.lights.size());
    const bool redArrived = std::any_of(lighting.lights.begin(), lighting.lights.end(), [](const auto& light) {
        return light.colour[0] == 1.0f && light.colour[1] == 0.0f;
    });
    EXPECT_TRUE(redArrived);
}

TEST_F(GIRuntimeTest, FalloffTablesFollowTheirCurvesAndAreShared)
{
    const float* t = Enlighten::kFalloffSamplePositions;
    const float range = 6.0f;
    const auto linear = manager->GetFalloffTable(2, range);
    const auto windowed = manager->GetFalloffTable(0, range);
    const auto square = manager->GetFalloffTable(1, range);
    const auto legacy = manager->GetFalloffTable(3, range);
    for (int32_t i = 2; i <= 14; ++i)
    {
        EXPECT_FLOAT_EQ(float(i - 1) / 13.0f * range, linear->values[i]) << i;
        EXPECT_FLOAT_EQ(InverseSquareWindowedFalloff(t[i] * range * t[i] * range, 1.0f / (range * range)),
                        windowed->values[i])
            << i;
        EXPECT_FLOAT_EQ(InverseSquareFalloff(t[i] * range * t[i] * range), square->values[i]) << i;
        const float x = t[i] * t[i];
        const float a = 1.0f / (25.0f * x + 1.0f);
        EXPECT_FLOAT_EQ(x < 0.64000005f ? a : a * ((x - 0.64000005f) / -0.35999995f + 1.0f), legacy->values[i]) << i;
    }
    for (const auto& table : {linear, windowed, square, legacy})
    {
        EXPECT_EQ(0.0f, table->values[0]);
        EXPECT_EQ(0.0f, table->values[1]);
        EXPECT_EQ(1.0f, table->values[15]);
    }
    EXPECT_EQ(windowed, manager->GetFalloffTable(0, range));
    EXPECT_EQ(legacy, manager->GetFalloffTable(4, 99.0f));
    EXPECT_NE(windowed, manager->GetFalloffTable(0, range + 1.0f));
}

TEST_F(GIRuntimeTest, EnvironmentDataOfTheWrongLengthIsRefused)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    Frame();
    const Hash128 before = manager->GetEnvironmentHash();
    std::vector<float> sky(kEnvironmentFloatCount, 0.25f);
    EXPECT_FALSE(manager->SetEnvironmentData(sky.data(), sky.size() - 1));
    EXPECT_EQ(before, manager->GetEnvironmentHash());
    EXPECT_TRUE(manager->SetEnvironmentData(sky.data(), sky.size()));
    manager->GetUpdateManager()->FlushAndWait();
    // The room's system takes the sky the manager sent.
    EXPECT_FLOAT_EQ(0.25f, manager->GetUpdateManager()->GetSkyOf(room_scene::IdOf(SystemHash(1)))[1]);
    EXPECT_TRUE(manager->SetEnvironmentData(nullptr, 0));
    EXPECT_EQ(Hash128(), manager->GetEnvironmentHash());
    manager->InvalidateEnvironment();
    EXPECT_EQ(Hash128(~0ull, ~0ull), manager->GetEnvironmentHash());
}

TEST_F(GIRuntimeTest, RendererMaterialUpdatesQueueTheirSystemOnce)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    SetSun(kDown);
    Frame();
    EXPECT_EQ(0u, manager->GetPendingMaterialUpdateCount());
    EXPECT_FALSE(manager->UpdateRendererMaterials(999));
    EXPECT_EQ(0u, manager->GetPendingMaterialUpdateCount());
    EXPECT_TRUE(manager->UpdateRendererMaterials(1000));
    EXPECT_TRUE(manager->UpdateRendererMaterials(1000));
    EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());
}

TEST_F(GIRuntimeTest, RuntimeTexturesShowTheSystemsData)
{
    Load({{SystemHash(1), 0, 4, 2}}, {kRedLeft});
    SetSun(kDown);
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    const Hash128 id = room_scene::InputHashOf(SystemHash(1));
    const struct
    {
        int32_t kind;
        bool made;
        int32_t width, height;
    } sizes[] = {{0, true, 6, 4}, {1, true, 3, 2}, {2, true, 3, 2}, {3, true, 6, 4},
                 {4, true, 6, 4}, {7, true, 2, 4}, {5, false, 0, 0}, {8, false, 0, 0}};
    for (const auto& c : sizes)
    {
        int32_t width = -1, height = -1;
        EXPECT_EQ(c.made, GetRuntimeTextureSize(*manager, id, c.kind, width, height)) << c.kind;
        if (c.made)
        {
            EXPECT_EQ(std::make_pair(c.width, c.height), std::make_pair(width, height)) << c.kind;
        }
    }
    int32_t width = 0, height = 0;
    EXPECT_FALSE(GetRuntimeTextureSize(*manager, Hash128(5, 5), 0, width, height));

    auto texels = [](Texture2D* texture) {
        std::vector<ColorRGBA32> out(size_t(texture->GetDataWidth() * texture->GetDataHeight()));
        texture->GetPixels32(0, out.data(), out.size());
        return out;
    };
    // Albedo: the wall colours, one texel a face.
    Texture2D* albedo = manager->CreateSystemRuntimeTexture(SystemHash(1), kGITextureAlbedo);
    ASSERT_NE(nullptr, albedo);
    made.ids.push_back(albedo->GetInstanceID());
    const std::vector<ColorRGBA32> albedoTexels = texels(albedo);
    for (int32_t face = 0; face < 6; ++face)
    {
        EXPECT_EQ(kRedLeft[size_t(face)][0], albedoTexels[size_t(face)].r) << face;
        EXPECT_EQ(kRedLeft[size_t(face)][1], albedoTexels[size_t(face)].g) << face;
    }
    // Irradiance: the system's rectangle of the atlas.
    Texture2D* irradiance = manager->CreateSystemRuntimeTexture(SystemHash(1), kGITextureIrradiance);
    ASSERT_NE(nullptr, irradiance);
    made.ids.push_back(irradiance->GetInstanceID());
    Texture2D* atlas = manager->GetSystemOutputTexture(SystemHash(1), 0, settings->GetEnlightenSceneMapping());
    ASSERT_NE(nullptr, atlas);
    for (int32_t y = 0; y < room_scene::kOutputHeight; ++y)
        for (int32_t x = 0; x < room_scene::kOutputWidth; ++x)
        {
            ColorRGBAf copied, original;
            ASSERT_TRUE(irradiance->GetPixels(x, y, 1, 1, 0, &copied));
            ASSERT_TRUE(atlas->GetPixels(x + 4, y + 2, 1, 1, 0, &original));
            EXPECT_GT(original.g, 0.0f);
            EXPECT_NEAR(original.g, copied.g, original.g * 0.01f) << x << "," << y;
        }
    // Lit sample points: the direct light of each cluster, the floor's clamped to white, then zeros.
    Texture2D* lit = manager->CreateSystemRuntimeTexture(SystemHash(1), kGITextureInputWorkspace);
    ASSERT_NE(nullptr, lit);
    made.ids.push_back(lit->GetInstanceID());
    const std::vector<ColorRGBA32> points = texels(lit);
    ASSERT_EQ(8u, points.size());
    EXPECT_EQ(255, points[0].r);
    EXPECT_EQ(255, points[0].a);
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(0, points[i].g) << i;
    for (size_t i = 6; i < 8; ++i)
        EXPECT_EQ(0, points[i].a) << i;
    EXPECT_EQ(nullptr, manager->CreateSystemRuntimeTexture(SystemHash(9), kGITextureAlbedo));

    // The content key moves with the counter of the kind's data only.
    const Hash128 albedoKey = manager->GetRuntimeTextureHash(SystemHash(1), 1);
    const Hash128 outputKey = manager->GetRuntimeTextureHash(SystemHash(1), 3);
    const Hash128 chartKey = manager->GetRuntimeTextureHash(SystemHash(1), 0);
    SetSun(kTowardsMinusX);
    Frame();
    Frame();
    EXPECT_EQ(albedoKey, manager->GetRuntimeTextureHash(SystemHash(1), 1));
    EXPECT_NE(outputKey, manager->GetRuntimeTextureHash(SystemHash(1), 3));
    EXPECT_EQ(chartKey, manager->GetRuntimeTextureHash(SystemHash(1), 0));
    EXPECT_NE(chartKey, manager->GetRuntimeTextureHash(SystemHash(1), 4));
}

TEST_F(GIRuntimeTest, ALoadedSceneRegistersItsSystemsFromItsOwnFolder)
{
    // The scene at <folder>/Room.x keeps its GI files in <folder>/GI/Room.
    SedgeScene* scene = GetSceneManager().CreateScene((folder + "/Room.x").c_str());
    ASSERT_NE(nullptr, scene);
    core::string sceneFolder;
    manager->GetSceneGIDataFolder(scene->GetHandle(), sceneFolder);
    EXPECT_EQ(folder + "/GI/Room", sceneFolder.c_str());
    ASSERT_TRUE(room_scene::WriteRoom(sceneFolder, SystemHash(1), kGrey));
    settings->GetEnlightenSceneMapping() = room_scene::Mapping({{SystemHash(1), 0, 0, 0}}, 1, 16);

    AwakeFromLoadQueue queue;
    LightmapSettingsManager::HandleSceneLoaded(scene->GetHandle(), queue, 0);
    EXPECT_EQ(std::vector<Hash128>({SystemHash(1)}), manager->GetRegisteredSystems());
    EXPECT_FALSE(manager->IsSuspended());
    EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());

    // The scene leaves: its systems go, and so does their data.
    settings->GetEnlightenSceneMapping().ResetSceneRanges(scene->GetHandle());
    LightmapSettingsManager::HandleSceneUnloaded(scene->GetHandle());
    EXPECT_TRUE(manager->GetRegisteredSystems().empty());
    EXPECT_EQ(nullptr, manager->GetDataStore().FindSystemData(SystemHash(1)));
    GetSceneManager().UnloadScene(scene);
}

TEST_F(GIRuntimeTest, TheFramesLightsReachTheSolverOnceEach)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    auto makeLight = [](float intensity, float bounce) {
        SharedLightData* light = SharedLightData::Create(kMemTempAlloc);
        light->m_Type = 1;
        light->m_Color = ColorRGBAf(1, 1, 1, 1);
        light->m_Intensity = intensity;
        light->m_BounceIntensity = bounce;
        light->ComputeFinalColor(false);
        return light;
    };
    SharedLightData* half = makeLight(0.5f, 1.0f);
    SharedLightData* same = makeLight(0.5f, 1.0f);
    SharedLightData* noBounce = makeLight(1.0f, 0.0f);
    SharedLightData* bright = makeLight(2.0f, 1.0f);
    const SharedLightData* lights[] = {half, same, noBounce, bright};
    manager->SetFrameLights(lights, 4);
    // Equal lights are one entry; a light without bounce is left out.
    ASSERT_EQ(2u, manager->GetFrameLights().size());
    Frame();
    const Enlighten::LightingInput lighting = manager->GetUpdateManager()->GetLighting();
    ASSERT_EQ(2u, lighting.lights.size());
    std::vector<float> reds = {lighting.lights[0].colour[0], lighting.lights[1].colour[0]};
    std::sort(reds.begin(), reds.end());
    // Gamma to linear: 0.5 gives 0.21404114, and above 1 the 2.2 power (2^2.2), not clamped.
    EXPECT_NEAR(0.21404114f, reds[0], 1e-6f);
    EXPECT_NEAR(4.594794f, reds[1], 1e-5f);
    for (SharedLightData* light : {half, same, noBounce, bright})
        light->Release();
}

TEST_F(GIRuntimeTest, ARenderersEmissionReachesTheSolverWithoutRendering)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    Frame();
    // The mapping's renderer is a real object: its instance ID finds the floor's material.
    MeshRenderer* renderer = made.Make<MeshRenderer>();
    settings->GetEnlightenSceneMapping().GetRenderers()[0].renderer.SetInstanceID(renderer->GetInstanceID());
    settings->GetEnlightenSceneMapping().RebuildRendererIndex();
    MeshRenderer* stranger = made.Make<MeshRenderer>();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_FALSE(manager->SetRendererEmission(stranger, grey));
    EXPECT_FALSE(manager->SetRendererEmission(nullptr, grey));
    EXPECT_TRUE(manager->GetPendingAlbedoIssue().empty());

    const struct
    {
        float colour[4];
        float linear;
    } cases[] = {{{0.5f, 0.5f, 0.5f, 1.0f}, 0.21404114f}, {{2.0f, 2.0f, 2.0f, 1.0f}, 4.594794f}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(manager->SetRendererEmission(renderer, c.colour));
        EXPECT_EQ(std::vector<Geo::GeoGuid>({room_scene::IdOf(SystemHash(1))}), manager->GetPendingAlbedoIssue());
        Frame();
        EXPECT_TRUE(manager->GetPendingAlbedoIssue().empty());
        // The floor's cluster now emits the linear colour; the other faces emit nothing.
        const RadiosityData* data = manager->GetDataStore().FindSystemData(SystemHash(1));
        ASSERT_NE(nullptr, data);
        const float* emission = &data->emissiveBuffer->values[0][0];
        EXPECT_NEAR(c.linear, emission[0], 1e-5f) << c.colour[0];
        for (int32_t face = 1; face < 6; ++face)
            EXPECT_EQ(0.0f, emission[face * 4]) << face;
    }
    // With no light at all the floor glows and lights the ceiling.
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    const auto faces = Faces(0, 0);
    EXPECT_GT(faces[1][0], 0.1f);
}

TEST_F(GIRuntimeTest, AnAnimatedEmissionColourTakesTheFastPathOnItsBlueChannel)
{
    Load({{SystemHash(1), 0, 0, 0}}, {kGrey});
    Frame();
    ASSERT_EQ(static_cast<IEnlighten*>(manager), GetEnlightenInterface());
    MeshRenderer* renderer = made.Make<MeshRenderer>();
    settings->GetEnlightenSceneMapping().GetRenderers()[0].renderer.SetInstanceID(renderer->GetInstanceID());
    settings->GetEnlightenSceneMapping().RebuildRendererIndex();

    // What an animation clip's curves on "material._EmissionColor.r/g/b" write.
    RendererMaterialAnimationBinding binding;
    auto bind = [&](Renderer& target, const char* path) {
        GenericBinding generic;
        EXPECT_TRUE(binding.GenerateBinding(core::string(path), false, generic)) << path;
        BoundCurve bound;
        EXPECT_NE(nullptr, binding.BindValue(target, generic, bound)) << path;
        return bound;
    };
    const struct
    {
        uint32_t realtimeLightmap;
        const char* channels;
        bool reachesGI;
    } cases[] = {
        {0, "rg", false},       // red and green alone: not yet
        {0, "rgb", true},       // the blue channel hands the colour over
        {0xFFFD, "b", true},    // the last realtime index still has a lightmap
        {0xFFFE, "rgb", false}, // no realtime lightmap
        {0xFFFF, "rgb", false},
    };
    for (const auto& c : cases)
    {
        renderer->SetLightmapIndices(c.realtimeLightmap << 16);
        for (const char* channel = c.channels; *channel != 0; ++channel)
        {
            const std::string path = std::string("material._EmissionColor.") + *channel;
            binding.SetFloatValue(bind(*renderer, path.c_str()), 0.5f);
        }
        if (!c.reachesGI)
        {
            EXPECT_TRUE(manager->GetPendingAlbedoIssue().empty()) << c.realtimeLightmap << " " << c.channels;
            continue;
        }
        EXPECT_EQ(std::vector<Geo::GeoGuid>({room_scene::IdOf(SystemHash(1))}), manager->GetPendingAlbedoIssue())
            << c.realtimeLightmap << " " << c.channels;
        Frame();
        const RadiosityData* data = manager->GetDataStore().FindSystemData(SystemHash(1));
        ASSERT_NE(nullptr, data);
        // 0.5 from gamma to linear.
        EXPECT_NEAR(0.21404114f, data->emissiveBuffer->values[0][0], 1e-5f);
        EXPECT_NEAR(0.21404114f, data->emissiveBuffer->values[0][2], 1e-5f);
    }
    // Another property's blue channel is no emission.
    renderer->SetLightmapIndices(0);
    binding.SetFloatValue(bind(*renderer, "material._Color.b"), 0.5f);
    EXPECT_TRUE(manager->GetPendingAlbedoIssue().empty());
}

TEST_F(GIRuntimeTest, ATerrainsChunkSystemsDrawItsRendererAtTheirPlaceInTheTerrain)
{
    // System 0 a plain renderer's; systems 1-4 the 2 x 2 chunks of a terrain drawn by
    // one renderer (lightmap scale-offset (0.5, 0.25, 0.1, 0.2)); system 5 holds that
    // renderer too but is no chunk; systems 6-7 a terrain whose renderer is no renderer.
    MeshRenderer* plain = made.Make<MeshRenderer>();
    MeshRenderer* terrain = made.Make<MeshRenderer>();
    terrain->SetLightmapST(Vector4f(0.5f, 0.25f, 0.1f, 0.2f));
    Material* notARenderer = made.Make<Material>();
    const Vector4f place(0.5f, 0.5f, 0.25f, 0.5f);
    EnlightenSceneMapping mapping;
    const Object* owners[8] = {plain, terrain, terrain, terrain, terrain, terrain, notARenderer, notARenderer};
    for (int32_t s = 0; s < 8; ++s)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = uint32_t(s);
        system.rendererSize = 1;
        system.inputSystemHash = SystemHash(uint64_t(s) + 100);
        mapping.GetSystems().push_back(system);
        EnlightenRendererInformation entry;
        entry.renderer.SetInstanceID(owners[s]->GetInstanceID());
        entry.dynamicLightmapSTInSystem = place;
        entry.systemId = s;
        mapping.GetRenderers().push_back(entry);
    }
    mapping.GetTerrainChunks().push_back({1, 2, 2});
    mapping.GetTerrainChunks().push_back({6, 2, 1});
    mapping.RebuildRendererIndex();

    const Vector4f identity(1.0f, 1.0f, 0.0f, 0.0f);
    // Composed with the terrain's scale-offset: offsets first, from the old scales.
    const Vector4f composed(0.25f, 0.125f, 0.25f + 0.5f * 0.1f, 0.5f + 0.5f * 0.2f);
    const struct
    {
        int32_t system;
        Vector4f chunk, place;
    } cases[] = {
        {0, identity, place},
        {1, {0.5f, 0.5f, 0.0f, 0.0f}, composed},
        {2, {0.5f, 0.5f, 0.5f, 0.0f}, composed},
        {3, {0.5f, 0.5f, 0.0f, 0.5f}, composed},
        {4, {0.5f, 0.5f, 0.5f, 0.5f}, composed},
        {5, identity, place},
        {7, {0.5f, 1.0f, 0.5f, 0.0f}, place},
    };
    for (const auto& c : cases)
    {
        const dynamic_array<AlbedoRendererEntry> entries = BuildAlbedoRendererEntries(mapping, c.system);
        ASSERT_EQ(1u, entries.size()) << c.system;
        EXPECT_EQ(owners[c.system]->GetInstanceID(), entries[0].instanceID) << c.system;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(c.chunk[k], entries[0].lightmapST[k]) << c.system << " " << k;
            EXPECT_FLOAT_EQ(c.place[k], entries[0].realtimeLightmapST[k]) << c.system << " " << k;
        }
    }
    for (int32_t outside : {-1, 8})
        EXPECT_TRUE(BuildAlbedoRendererEntries(mapping, outside).empty()) << outside;
}

TEST_F(GIRuntimeTest, DebugViewStepsThroughTheMappedObjectsOncePerInterval)
{
    // Three objects in three systems; the first is lit by a fourth entry too and listed once.
    Material* objects[3] = {made.Make<Material>(), made.Make<Material>(), made.Make<Material>()};
    EnlightenSceneMapping mapping;
    for (int32_t s = 0; s < 4; ++s)
    {
        EnlightenSystemInformation system;
        system.radiositySystemHash = SystemHash(uint64_t(s) + 1);
        mapping.GetSystems().push_back(system);
        EnlightenRendererInformation entry;
        entry.renderer.SetInstanceID(objects[s % 3]->GetInstanceID());
        entry.systemId = s;
        mapping.GetRenderers().push_back(entry);
    }
    mapping.RebuildRendererIndex();

    GIDebugTextureView view;
    // Cycling is off by default: no step whenever it is asked.
    EXPECT_FALSE(view.Cycle(100.0, mapping));
    EXPECT_EQ(0, view.GetSelectedObject());
    view.SetCycling(true);
    const struct
    {
        double now;
        bool stepped;
        int32_t index;
    } frames[] = {{0.5, true, 1}, {1.0, false, 1}, {2.4, false, 1}, {2.6, true, 2},
                  {4.7, true, 0}, {4.7, false, 0}, {6.8, true, 1}};
    for (const auto& f : frames)
    {
        EXPECT_EQ(f.stepped, view.Cycle(f.now, mapping)) << f.now;
        EXPECT_EQ(f.index, view.GetCurrentIndex()) << f.now;
        EXPECT_EQ(objects[f.index]->GetInstanceID(), view.GetSelectedObject()) << f.now;
        EXPECT_EQ(SystemHash(uint64_t(f.index) + 1), view.GetSystemHash()) << f.now;
    }
    view.SetPaused(true);
    EXPECT_FALSE(view.Cycle(100.0, mapping));
    // Steps backwards and past the end wrap; an empty mapping leaves the selection.
    view.StepThrough(-2, mapping);
    EXPECT_EQ(2, view.GetCurrentIndex());
    view.StepThrough(4, mapping);
    EXPECT_EQ(0, view.GetCurrentIndex());
    view.StepThrough(1, EnlightenSceneMapping());
    EXPECT_EQ(0, view.GetCurrentIndex());
    EXPECT_EQ(objects[0]->GetInstanceID(), view.GetSelectedObject());
}

TEST_F(GIRuntimeTest, DebugViewMakesItsTextureOncePerContentChange)
{
    Load({{SystemHash(1), 0, 4, 2}}, {kRedLeft});
    SetSun(kDown);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    GIDebugTextureView view;
    Material* object = made.Make<Material>();
    view.SetSelectedObject(object->GetInstanceID(), SystemHash(1));
    view.RefreshTexture();
    Texture2D* first = view.GetTexture();
    ASSERT_NE(nullptr, first);
    // Irradiance, the default kind: the system's 6 x 4 texels.
    EXPECT_EQ(std::make_pair(6, 4), std::make_pair(first->GetDataWidth(), first->GetDataHeight()));
    EXPECT_EQ(manager->GetRuntimeTextureHash(SystemHash(1), 3), view.GetTextureHash());
    view.RefreshTexture();
    EXPECT_EQ(first, view.GetTexture());
    // A new solve changes the irradiance: the old texture goes, a new one is made.
    // A frame may stop at its loading time budget before it publishes (a loaded
    // machine): frames go on until the new output is out.
    SetSun(kTowardsMinusX);
    for (int frame = 0; frame < 100 && manager->GetRuntimeTextureHash(SystemHash(1), 3) == view.GetTextureHash(); ++frame)
        Frame();
    ASSERT_NE(manager->GetRuntimeTextureHash(SystemHash(1), 3), view.GetTextureHash());
    const int32_t firstID = first->GetInstanceID();
    view.RefreshTexture();
    ASSERT_NE(nullptr, view.GetTexture());
    EXPECT_EQ(nullptr, Object::IDToPointer(firstID));
    // A system that cannot give a texture: none, and its hash is kept so it is not asked again.
    view.SetSelectedObject(object->GetInstanceID(), SystemHash(9));
    view.RefreshTexture();
    EXPECT_EQ(nullptr, view.GetTexture());
    EXPECT_EQ(manager->GetRuntimeTextureHash(SystemHash(9), 3), view.GetTextureHash());
    view.Reset();
    EXPECT_EQ(0, view.GetSelectedObject());
    EXPECT_EQ(3, view.GetViewKind());
}

TEST(GIDebugDrawing, TextureViewSizeFitsTheScreenShare)
{
    const struct
    {
        int32_t width, height, screenWidth, screenHeight;
        float scale;
        int32_t shownWidth, shownHeight;
    } cases[] = {
        {256, 128, 1000, 700, 1.0f, 990, 495},  // width-bound: a 992 x 497 frame
        {256, 128, 1000, 700, 0.0f, 256, 128},  // own size
        {256, 128, 1000, 700, -1.0f, 256, 128},
        {256, 128, 1000, 700, 0.5f, 494, 247},
        {64, 256, 1000, 700, 1.0f, 172, 690},   // height-bound
        {32, 32, 110, 60, 1.0f, 50, 50},
    };
    for (const auto& c : cases)
    {
        int32_t w = 0, h = 0;
        GITextureViewSize(c.width, c.height, c.screenWidth, c.screenHeight, c.scale, w, h);
        EXPECT_EQ(std::make_pair(c.shownWidth, c.shownHeight), std::make_pair(w, h))
            << c.width << "x" << c.height << " at " << c.scale;
    }
}

namespace
{
// A recording device that draws (not the null renderer) and reads back
// asynchronously: requests stay in flight until the test finishes them, each
// then filled with one byte value, or fails them.
class AsyncReadbackDevice : public GfxDeviceRecording
{
public:
    AsyncReadbackDevice() { SetRenderer(kGfxRendererOpenGLES3x); }
    bool SupportsAsyncReadback() const override { return true; }
    void RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request) override
    {
        data->status.store(GfxAsyncReadbackData::kStatusInFlight);
        requests.push_back({data, request});
    }
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override
    {
        requests.erase(std::remove_if(requests.begin(), requests.end(),
                           [data](const auto& entry) { return entry.first == data; }),
            requests.end());
        GfxDeviceRecording::DeleteAsyncReadbackData(data);
    }
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override
    {
        if (wait && data->status.load() == GfxAsyncReadbackData::kStatusInFlight)
            data->status.store(GfxAsyncReadbackData::kStatusDone);
    }
    void Finish(uint8_t value, bool fail)
    {
        for (auto& [data, request] : requests)
        {
            if (data->status.load() != GfxAsyncReadbackData::kStatusInFlight)
                continue;
            if (!fail && request.destination != nullptr)
                std::memset(request.destination, value,
                    size_t(request.width) * size_t(request.height) * GetGraphicsFormatBlockSize(uint32_t(request.format)));
            data->status.store(fail ? GfxAsyncReadbackData::kStatusError : GfxAsyncReadbackData::kStatusDone);
        }
    }
    size_t InFlight() const
    {
        size_t n = 0;
        for (const auto& entry : requests)
            n += entry.first->status.load() == GfxAsyncReadbackData::kStatusInFlight ? 1 : 0;
        return n;
    }
    std::vector<std::pair<GfxAsyncReadbackData*, AsyncReadbackRequest>> requests;
};
} // namespace

TEST_F(GIRuntimeTest, AsynchronousAlbedoWaitsForItsReadBackAndUsesItsBytes)
{
    Load({{SystemHash(1), 0, 4, 2}}, {kGrey});
    SetSun(kDown);
    AsyncReadbackDevice* device = new AsyncReadbackDevice();
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    {
        texturetest::ScenarioScope scope(device);
        // The system's albedo texels as the solver's input holds them.
        auto albedoTexel = [&]() {
            const RadiosityData* data = manager->GetDataStore().FindSystemData(SystemHash(1));
            return data != nullptr && data->albedoTextureData != nullptr
                       ? int(static_cast<const uint8_t*>(data->albedoTextureData)[0])
                       : -1;
        };
        ASSERT_EQ(1u, manager->GetPendingMaterialUpdateCount());
        Frame();
        // Albedo and emission asked for; the system waits with its record.
        EXPECT_EQ(2u, device->InFlight());
        EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());
        Frame();
        EXPECT_EQ(2u, device->requests.size()) << "an unfinished read-back is not asked for again";
        EXPECT_EQ(1u, manager->GetPendingMaterialUpdateCount());
        // Done: its bytes are the system's albedo (not the stored grey 180) and it is issued.
        device->Finish(100, false);
        Frame();
        EXPECT_EQ(0u, manager->GetPendingMaterialUpdateCount());
        EXPECT_TRUE(manager->GetPendingAlbedoIssue().empty());
        EXPECT_EQ(100, albedoTexel());
        // A failed read-back drops the system without changing its albedo.
        manager->UpdateAllMaterials();
        Frame();
        EXPECT_EQ(2u, device->InFlight());
        device->Finish(0, true);
        Frame();
        EXPECT_EQ(0u, manager->GetPendingMaterialUpdateCount());
        EXPECT_EQ(100, albedoTexel());
        // Records still in flight go with the manager.
        manager->UpdateAllMaterials();
        Frame();
        EXPECT_EQ(2u, device->InFlight());
        CleanupEnlightenModule();
    }
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    delete device;
}

namespace
{
// A device that keeps every block an upload hands it by pointer, as a render
// thread that has not read it yet does, with a copy of its bytes at the upload.
class HoldingDevice : public GfxDeviceRecording
{
public:
    HoldingDevice() { SetRenderer(kGfxRendererOpenGLES3x); }
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
        int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) override
    {
        GfxDeviceRecording::UploadTexture2D(id, dimension, data, dataSize, width, height, format, mipCount, uploadFlags);
        if ((uploadFlags & kTextureUploadByPointer) != 0)
            uploads.push_back({id, data, std::vector<uint8_t>(data, data + dataSize), nullptr});
    }
    void ReleaseSharedTextureData(const SharedTextureData* data) override
    {
        if (!uploads.empty() && uploads.back().block == nullptr)
            uploads.back().block = data;
        else
            GfxDeviceRecording::ReleaseSharedTextureData(data);
    }
    void ReleaseAll()
    {
        for (Upload& upload : uploads)
            if (upload.block != nullptr)
                GfxDeviceRecording::ReleaseSharedTextureData(upload.block);
        uploads.clear();
    }
    struct Upload
    {
        TextureID id;
        const uint8_t* pixels;
        std::vector<uint8_t> bytes;
        const SharedTextureData* block;
    };
    std::vector<Upload> uploads;
};
} // namespace

// What an upload hands the device stays as it was while the device holds it:
// the solver's next frames go elsewhere, and the device still gets each new
// output (here the light turned onto the left wall).
TEST_F(GIRuntimeTest, AnUploadedAtlasIsNotWrittenWhileTheDeviceHoldsIt)
{
    Load({{SystemHash(1), 0, 5, 3}}, {kRedLeft});
    SetSun(kDown);
    for (int frames = 0; frames < 400 && !manager->IsConverged(); ++frames)
        Frame();
    ASSERT_TRUE(manager->IsConverged());
    Texture2D* irradiance = manager->GetSystemOutputTexture(SystemHash(1), 0, settings->GetEnlightenSceneMapping());
    ASSERT_NE(nullptr, irradiance);

    HoldingDevice* device = new HoldingDevice();
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetMainGfxDevice(device);
    SetApiGfxDevice(device);
    // In a function of its own, so that a failed check still restores the device below.
    auto turnTheSunAndCheckTheUploads = [&]() {
        SetSun(kTowardsMinusX);
        for (int frames = 0; frames < 400 && (frames < 3 || !manager->IsConverged()); ++frames)
            Frame();
        EXPECT_TRUE(manager->IsConverged());
        const HoldingDevice::Upload* last = nullptr;
        size_t irradianceUploads = 0;
        for (size_t u = 0; u < device->uploads.size(); ++u)
        {
            const HoldingDevice::Upload& upload = device->uploads[u];
            ASSERT_NE(nullptr, upload.block) << u;
            ASSERT_TRUE(std::equal(upload.bytes.begin(), upload.bytes.end(), upload.pixels))
                << "upload " << u << " of " << device->uploads.size() << " changed under the device";
            if (upload.id == irradiance->GetTextureID())
            {
                last = &upload;
                ++irradianceUploads;
            }
        }
        EXPECT_GT(irradianceUploads, 1u);
        // The last irradiance upload is the turned light: the left wall (face 2) the reddest.
        ASSERT_NE(nullptr, last);
        ASSERT_EQ(size_t(16 * 16 * 4), last->bytes.size());
        std::array<float, 6> red {};
        for (int32_t ty = 0; ty < room_scene::kOutputHeight; ++ty)
            for (int32_t tx = 0; tx < room_scene::kOutputWidth; ++tx)
            {
                uint32_t packed;
                std::memcpy(&packed, last->bytes.data() + (size_t(3 + ty) * 16 + size_t(5 + tx)) * 4, 4);
                red[size_t(room_scene::FaceOfTexel(tx, ty))] = DecodeRGB9E5(packed).r;
            }
        EXPECT_EQ(2, std::max_element(red.begin(), red.end()) - red.begin());
        EXPECT_TRUE(std::equal(last->bytes.begin(), last->bytes.end(), irradiance->GetWritableImageData(0)));
    };
    {
        texturetest::ScenarioScope scope(device);
        turnTheSunAndCheckTheUploads();
        device->ReleaseAll();
        CleanupEnlightenModule();
    }
    SetMainGfxDevice(nullptr);
    SetApiGfxDevice(nullptr);
    delete device;
}

// The room's probes, placed after a set the scene does not load, take the
// solved light through the per-frame update: the probe facing the red wall is
// red, the centre probe leans to the lit floor, and turning the sun moves its
// lean to the wall it now lights within a few frames; each new output reaches
// the light probes and raises their callbacks.
TEST_F(GIRuntimeTest, ProbesTakeTheSolvedLightAndFollowALightTurn)
{
    const Hash128 other(0x0DD, 1), set(0x9B0BE, 2);
    LightProbes* probes = made.Make<LightProbes>();
    ASSERT_TRUE(probes->AddProbeSet(other, {Vector3f(9, 9, 9)}));
    ASSERT_TRUE(probes->AddProbeSet(set, {Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.5f, 0.5f)}));
    settings->SetLightProbes(probes);
    ASSERT_TRUE(WriteRoomProbes(Folder(), set, SystemHash(1)));
    s_ProbeChanges = 0;
    GetGlobalCallbacks().lightProbesChanged.Register(&CountProbeChange);
    Load({{SystemHash(1), 0, 0, 0}}, {kRedLeft}, 1, 16, {set});
    EXPECT_EQ(std::vector<Hash128>({set}), manager->GetRegisteredProbeSets());

    SetSun(kDown);
    for (int frames = 0; frames < 400 && !manager->IsConverged(); ++frames)
        Frame();
    ASSERT_TRUE(manager->IsConverged());
    const dynamic_array<SphericalHarmonicsL2> lit = probes->GetRealtimeOutput();
    ASSERT_EQ(3u, lit.size());
    EXPECT_TRUE(lit[0] == SphericalHarmonicsL2());
    const SphericalHarmonicsL2& centre = lit[1];
    const SphericalHarmonicsL2& wall = lit[2];
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(centre.GetCoefficient(c, 0), 0.0f) << c;
    EXPECT_GT(wall.GetCoefficient(0, 0), 3.0f * wall.GetCoefficient(1, 0));
    // Lit from above, the floor outshines the ceiling (the y band, red) more
    // than the left wall the right (the x band).
    EXPECT_LT(centre.GetCoefficient(0, 1), centre.GetCoefficient(0, 3) - 0.3f);
    EXPECT_GT(s_ProbeChanges, 0);
    EXPECT_TRUE(std::equal(lit.begin(), lit.end(), manager->GetProbeOutput().begin()));

    const int changes = s_ProbeChanges;
    SetSun(kTowardsMinusX);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    const dynamic_array<SphericalHarmonicsL2>& turned = probes->GetRealtimeOutput();
    ASSERT_EQ(3u, turned.size());
    EXPECT_LT(turned[1].GetCoefficient(0, 3), turned[1].GetCoefficient(0, 1) - 0.3f);
    EXPECT_GT(turned[2].GetCoefficient(0, 0), 1.3f * wall.GetCoefficient(0, 0));
    EXPECT_TRUE(turned[0] == SphericalHarmonicsL2());
    EXPECT_GT(s_ProbeChanges, changes);
    // The probe set takes the sky the manager sends, as its system does.
    std::vector<float> sky(kEnvironmentFloatCount, 0.25f);
    ASSERT_TRUE(manager->SetEnvironmentData(sky.data(), sky.size()));
    manager->GetUpdateManager()->FlushAndWait();
    EXPECT_FLOAT_EQ(0.25f, manager->GetUpdateManager()->GetSkyOf({set.hashData.u64[0] + 0x1D, 0x1D})[2]);
    GetGlobalCallbacks().lightProbesChanged.Unregister(&CountProbeChange);
}

// An additively loaded scene whose light probes list its probe set and the
// current scene's (after it) grows the probe output to their probe count and
// places both sets again: the current set's probes, now after the added one,
// keep their light.
TEST_F(GIRuntimeTest, AnAddedScenesProbeSetsExtendTheLightProbesAndEverySetIsPlacedAgain)
{
    const Hash128 own(0x9B0BE, 4), added(0x9B1BE, 5);
    ASSERT_TRUE(WriteRoomProbes(Folder(), own, SystemHash(1)));
    LightProbes* before = made.Make<LightProbes>();
    ASSERT_TRUE(before->AddProbeSet(own, {Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.5f, 0.5f)}));
    settings->SetLightProbes(before);
    Load({{SystemHash(1), 0, 0, 0}}, {kRedLeft}, 1, 16, {own});
    SetSun(kDown);
    for (int frames = 0; frames < 400 && !manager->IsConverged(); ++frames)
        Frame();
    ASSERT_TRUE(manager->IsConverged());
    const dynamic_array<SphericalHarmonicsL2> lit = before->GetRealtimeOutput();
    ASSERT_EQ(2u, lit.size());

    SedgeScene* scene = GetSceneManager().CreateScene((folder + "/Added.x").c_str());
    ASSERT_NE(nullptr, scene);
    core::string addedFolder;
    manager->GetSceneGIDataFolder(scene->GetHandle(), addedFolder);
    ASSERT_TRUE(room_scene::WriteRoom(addedFolder, SystemHash(2), kGrey));
    ASSERT_TRUE(WriteRoomProbes(addedFolder, added, SystemHash(2), 1));
    LightmapSettings* loaded = made.Make<LightmapSettings>();
    EnlightenSceneMapping& mapping = loaded->GetEnlightenSceneMapping();
    mapping = room_scene::Mapping({{SystemHash(2), 0, 0, 0}}, 1, 16);
    mapping.GetSystemAtlases()[0].atlasHash = Hash128(0xADDED, 2);
    mapping.GetProbesets().push_back(added);
    LightProbes* after = made.Make<LightProbes>();
    ASSERT_TRUE(after->AddProbeSet(added, {Vector3f(0.5f, 0.5f, 0.5f)}));
    ASSERT_TRUE(after->AddProbeSet(own, {Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.5f, 0.5f)}));
    loaded->SetLightProbes(after);
    AwakeFromLoadQueue queue;
    queue.Add(*loaded);
    LightmapSettingsManager::HandleSceneLoaded(scene->GetHandle(), queue, 1);

    EXPECT_EQ(after, settings->GetLightProbes());
    EXPECT_EQ(3u, manager->GetProbeOutput().size());
    std::vector<Hash128> registered = manager->GetRegisteredProbeSets();
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(std::vector<Hash128>({own, added}), registered);
    for (int frames = 0; frames < 400 && (frames < 3 || !manager->IsConverged()); ++frames)
        Frame();
    ASSERT_TRUE(manager->IsConverged());
    const dynamic_array<SphericalHarmonicsL2>& moved = after->GetRealtimeOutput();
    ASSERT_EQ(3u, moved.size());
    // The added room is grey: its probe sees no red bounce.
    EXPECT_GT(moved[0].GetCoefficient(1, 0), 0.0f);
    EXPECT_NEAR(moved[0].GetCoefficient(0, 0), moved[0].GetCoefficient(1, 0), 1e-3f);
    for (size_t p = 0; p < 2; ++p)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(lit[p].GetCoefficient(c, k), moved[p + 1].GetCoefficient(c, k), 1e-3f)
                    << p << " " << c << " " << k;
    GetSceneManager().UnloadScene(scene);
}

// A probe set is registered only where the light probes give it a place that
// holds all its probes.
TEST_F(GIRuntimeTest, ProbeSetsWithoutAPlaceInTheLightProbesAreLeftOut)
{
    const Hash128 set(0x9B0BE, 3);
    const struct
    {
        bool lightProbes;
        int32_t placed;  // probes the light probes give the set; -1 none
        bool damaged;
        const char* error;
    } cases[] = {
        {true, 2, false, nullptr},
        {false, -1, false, nullptr},
        {true, -1, false, nullptr},
        {true, 1, false, "Error adding Enlighten probe set: Failed to allocate probe set "},
        {true, 2, true, "Error adding Enlighten probe set: Failed to add probe set "},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(WriteRoomProbes(Folder(), set, SystemHash(1), 2, c.damaged));
        LogCapture log;
        LightProbes* probes = nullptr;
        if (c.lightProbes)
        {
            probes = made.Make<LightProbes>();
            probes->AddProbeSet(Hash128(5, 5), {Vector3f(0, 0, 0)});
            if (c.placed >= 0)
                probes->AddProbeSet(set, std::vector<Vector3f>(size_t(c.placed), Vector3f(0, 0, 0)));
        }
        settings->SetLightProbes(probes);
        Load({{SystemHash(1), 0, 0, 0}}, {kGrey}, 1, 16, {set});
        // The kit reads the set's data as its add runs on its thread: a set it
        // refused is let go by the frame after.
        Frame();
        Frame();
        const bool registered = c.lightProbes && c.placed == 2 && !c.damaged;
        EXPECT_EQ(registered ? std::vector<Hash128>({set}) : std::vector<Hash128>(), manager->GetRegisteredProbeSets())
            << c.placed;
        EXPECT_EQ(probes != nullptr ? size_t(probes->GetProbeCount()) : 0u, manager->GetProbeOutput().size());
        if (c.error != nullptr)
            EXPECT_TRUE(log.Contains(c.error + HashToString(set) + (c.damaged ? " to update manager." : ".")))
                << c.placed;
        else
            EXPECT_TRUE(log.messages.empty()) << c.placed << ": " << (log.messages.empty() ? "" : log.messages[0]);
        // The next scene starts from nothing.
        settings->SetLightProbes(nullptr);
        settings->GetEnlightenSceneMapping() = EnlightenSceneMapping();
        manager->SyncToSceneMapping(1, Folder(), settings->GetEnlightenSceneMapping());
        EXPECT_TRUE(manager->GetRegisteredProbeSets().empty());
    }
}
