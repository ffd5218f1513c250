// Light probe proxy volume textures on the recording device acting as a
// renderer that runs volumes (16): the double-buffered 3D textures of the grid,
// the probe terms each cell writes, when a volume refills them, and the render
// data that points at them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Puts a recording device in place of the main, API and texture devices, lets the manager fill
// volume textures on it, and reads the texels and render records back. SetUp also replaces the
// graphics settings, the 3D texture capabilities and the manager's probe data, which are global,
// so TearDown has to put back or clear what it changed. A test makes a volume, calls Update on the
// manager and then Keep, which hands the textures' ids to the fixture for cleanup. The device type
// re-exports SetRenderer so that a test can switch between renderers that run volumes and ones
// that don't.
struct VolumeRendererDevice : GfxDeviceRecording
{
    using GfxDevice::SetRenderer;
};

struct LPPVTextureTest : ::testing::Test
{
    VolumeRendererDevice* device = nullptr;
    // Ids and not pointers, because an object may be gone or listed twice by the time of TearDown;
    // an id that no longer finds an object is skipped.
    std::vector<int32_t> created;
    Object* previousSettings = nullptr;
    bool saved3D = false;
    uint32_t savedUsage = 0;
    // The probe data points at this member, so both live in the fixture and last as long as the
    // test.
    SphericalHarmonicsL2 probe;
    LightProbeProxyVolumeProbeData probes;

    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        device = new VolumeRendererDevice();
        device->SetRenderer(16);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetTextureGfxDevice(device);
        // Later tests take the pool for granted, whichever test made it.
        if (GetRenderBufferManager() == nullptr)
            CreateRenderBufferManager();
        GraphicsCaps& caps = GetGraphicsCaps();
        saved3D = caps.supports3DTextures;
        savedUsage = caps.formatUsage[52];
        caps.supports3DTextures = true;
        // Adds one usage bit and keeps the others. The whole word was saved above, so TearDown
        // restores it exactly.
        caps.formatUsage[52] |= 1u;
        previousSettings = ManagerInstanceAtOrNull(kGraphicsSettings);
        GraphicsSettings* settings = Object::Produce<GraphicsSettings>();
        settings->Reset();
        created.push_back(settings->GetInstanceID());
        settings->GetTierSettings(caps.activeTier).enableLPPV = true;
        SetManagerInstance(kGraphicsSettings, settings);
        // One probe lights the whole grid.
        probe.AddAmbient(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
        // Ambient light alone would leave the directional terms at zero. A red light from one
        // direction makes terms and channels differ, so a swapped pair shows up in the texel
        // comparison.
        probe.AddDirectionalLight(Vector3f(0, 1, 0), ColorRGBAf(1, 0, 0, 1));
        probes.tetrahedralization.probeCount = 1;
        probes.coefficients = &probe;
        // Made by the render settings' registration, which an earlier test may not have run.
        LightProbeProxyVolumeManager::Create();
        GetLightProbeProxyVolumeManager()->SetProbeData(&probes);
    }
    void TearDown() override
    {
        // The manager outlives the fixture, so it must let go of the probe data before that member
        // is destroyed.
        GetLightProbeProxyVolumeManager()->SetProbeData(nullptr);
        // Runs while the device is still installed, since the textures among these objects were
        // made on it.
        for (int32_t id : created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
        SetManagerInstance(kGraphicsSettings, previousSettings);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supports3DTextures = saved3D;
        caps.formatUsage[52] = savedUsage;
        SetTextureGfxDevice(nullptr);
        SetMainGfxDevice(nullptr);
        SetApiGfxDevice(nullptr);
        // Last, once none of the three global device pointers refers to it.
        delete device;
    }
    LightProbeProxyVolume& MakeVolume(int x, int y, int z, int refreshMode)
    {
        const char* names[] = {"Transform", "LightProbeProxyVolume"};
        GameObject& go = CreateGameObject("Volume", names, 2);
        created.push_back(go.GetInstanceID());
        LightProbeProxyVolume& volume = *go.QueryComponent<LightProbeProxyVolume>();
        volume.m_BoundingBoxMode = kLPPVBoxCustom;
        volume.m_BoundingBoxSize = Vector3f(4, 2, 6);
        // The custom resolution makes the grid exactly x by y by z, independent of the box size
        // and density.
        volume.m_ResolutionMode = 1;
        volume.m_ResolutionX = x;
        volume.m_ResolutionY = y;
        volume.m_ResolutionZ = z;
        volume.m_RefreshMode = refreshMode;
        return volume;
    }
    static LightProbeProxyVolumeManager& Manager() { return *GetLightProbeProxyVolumeManager(); }
    // Textures of a volume destroyed with it: they belong to the test.
    void Keep(const LightProbeProxyVolume& volume)
    {
        // A resize replaces the textures and their ids, so this has to run after each Update that
        // may have made new ones. Ids added twice do no harm.
        for (int32_t id : volume.combinedTextures)
            created.push_back(id);
        for (int32_t id : volume.realtimeTextures)
            created.push_back(id);
    }
};
} // namespace

TEST_F(LPPVTextureTest, EachCellWritesTheProbeTermsAndTheRenderDataPointsAtTheTexture)
{
    LightProbeProxyVolume& volume = MakeVolume(2, 1, 3, 0);
    // The counter runs on across tests, so only the difference counts.
    const uint32_t before = Manager().GetRefreshCount();
    Manager().Update();
    Keep(volume);
    ASSERT_TRUE(Manager().IsEnabled());
    EXPECT_EQ(1u, Manager().GetRefreshCount() - before);
    Texture3D* texture = GetLPPVTexture(volume, false);
    ASSERT_NE(nullptr, texture);
    EXPECT_STREQ("LPPV_CombinedSHCoefficients", texture->GetName());
    // Four terms lie side by side along x: 2 cells x 4 terms = 8 texels.
    EXPECT_EQ(8, texture->GetDataWidth());
    EXPECT_EQ(1, texture->GetDataHeight());
    EXPECT_EQ(3, texture->GetDepth());
    EXPECT_EQ(52u, texture->GetGraphicsFormat());
    EXPECT_EQ(nullptr, GetLPPVTexture(volume, true)) << "no real-time data is wanted";

    Vector4f constants[kSHShaderConstantCount];
    probe.GetShaderConstants(constants);
    const float* texels = reinterpret_cast<const float*>(texture->GetPixelData());
    // The first and last cells of the grid. A wrong stride in x or z would move the second one.
    const int32_t cells[][3] = {{0, 0, 0}, {1, 0, 2}};
    for (const auto& cell : cells)
        for (int term = 0; term < 4; ++term)
        {
            // The index counts texels and the data is read as floats, four to a texel, hence the
            // factor 4. For cell (1, 0, 2) and term 3 the x position is 1 + 3 x 2 = 7, and two
            // slices of 8 texels come before it, so the index is 23. Terms 0 to 2 hold the shader
            // constants; term 3 is 1 in each channel.
            const float* texel = texels + 4 * LPPVTexelIndex(volume.resolution, cell[0], cell[1], cell[2], term);
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(term < 3 ? constants[term][c] : 1.0f, texel[c]) << cell[0] << cell[2] << " term " << term;
        }
    // Cell (1, 0, 2) owns texels 1, 3, 5 and 7 of row 0 in slice 2.
    EXPECT_EQ(2u * 8u + 7u, LPPVTexelIndex(volume.resolution, 1, 0, 2, 3));

    const LightProbeProxyVolumeRenderData& data = Manager().GetRenderData()[0];
    EXPECT_EQ(texture->GetTextureID(), data.combinedTextureID);
    EXPECT_EQ(0u, data.realtimeTextureID);
    EXPECT_FLOAT_EQ(1.0f / 8.0f, data.texelSizeX);
    // Stretched so that the outer probes sit on the edge texels: x 2 -> 2 x 2/1, z 3 -> 3 x 3/2.
    EXPECT_FLOAT_EQ(4.0f, data.boxExtent.x);
    // With one cell on y, the stretch n / (n - 1) would divide by zero, so the half size 1 stays
    // as it is.
    EXPECT_FLOAT_EQ(1.0f, data.boxExtent.y);
    EXPECT_FLOAT_EQ(4.5f, data.boxExtent.z);
}

TEST_F(LPPVTextureTest, WhenAVolumeRefillsItsTextures)
{
    struct Case
    {
        const char* name;
        int refreshMode;
        int renderer;
        bool growBetween;
        uint32_t refreshes;  // over two updates
        // Whether the second update moved currentBuffer. A refill writes the other buffer of the
        // pair, so this is true exactly where two refills are expected. The renderer without
        // support makes none, even in the mode that refills at every update.
        bool flippedAgain;
    } cases[] = {
        {"dirty once", 0, 16, false, 1, false},
        {"every update", 1, 16, false, 2, true},
        {"a new grid size", 0, 16, true, 2, true},
        {"unsupported renderer", 1, 11, false, 0, false},
    };
    for (const Case& c : cases)
    {
        // Set before the volume is made, so that both updates of the case run on the same
        // renderer.
        device->SetRenderer(c.renderer);
        const uint32_t before = Manager().GetRefreshCount();
        LightProbeProxyVolume& volume = MakeVolume(2, 2, 2, c.refreshMode);
        Manager().Update();
        // Records the first textures now: after a resize the volume no longer holds their ids.
        Keep(volume);
        const uint32_t firstBuffer = volume.currentBuffer;
        const int32_t firstTexture = volume.combinedTextures[0];
        if (c.growBetween)
            volume.m_ResolutionX = 4;
        Manager().Update();
        Keep(volume);
        EXPECT_EQ(c.refreshes, Manager().GetRefreshCount() - before) << c.name;
        EXPECT_EQ(c.flippedAgain, volume.currentBuffer != firstBuffer) << c.name;
        if (c.growBetween)
        {
            EXPECT_NE(firstTexture, volume.combinedTextures[0]) << "remade at the new size";
            // Guards the dereference below, where 4 cells x 4 terms give a width of 16.
            ASSERT_NE(nullptr, GetLPPVTexture(volume, false));
            EXPECT_EQ(16, GetLPPVTexture(volume, false)->GetDataWidth());
        }
        // Takes the volume off the manager's list. Otherwise one that refills at every update
        // would add to the refresh count of the next case.
        volume.SetEnabled(false);
    }
}
