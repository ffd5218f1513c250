// The memoryless-depth policy over the player setting and the automatic flag,
// the sprite-mask stencil states as the device receives them, vertex colours in
// the active colour space, tiling mesh resizes and barycentric weights.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// Player settings for the test's duration (made when the process has none).
struct PlayerSettingsScope
{
    // The comma operator brings the engine up before the pointer is fetched. Members are
    // initialized in the order of their declaration, so this happens before the rest of the scope
    // is set up.
    PlayerSettings* settings = (InitializeEngineNoGraphics(), GetPlayerSettingsPtr());
    bool made = false;
    int32_t savedMode = 0;
    int32_t savedColorSpace = 0;
    MadeObjects objects;

    // When the process has no settings object, one is made and installed as the manager, so that
    // code asking for the player settings finds the same object that the test changes. The old
    // values are read after that, when the pointer is known to be set.
    PlayerSettingsScope()
    {
        if (settings == nullptr)
        {
            settings = objects.Make<PlayerSettings>();
            SetManagerInstance(kPlayerSettings, settings);
            made = true;
        }
        savedMode = settings->framebufferDepthMemorylessMode;
        savedColorSpace = settings->m_ActiveColorSpace;
    }
    // Both fields are put back even if the object was made here. The automatic flag is not saved
    // but set to true, its value at start-up.
    ~PlayerSettingsScope()
    {
        settings->framebufferDepthMemorylessMode = savedMode;
        settings->m_ActiveColorSpace = savedColorSpace;
        SetAutomaticMemorylessFlag(true);
        if (made)
        {
            // The global pointer is cleared before the object is destroyed, so it does not point
            // to a dead object in between.
            SetManagerInstance(kPlayerSettings, nullptr);
            objects.DestroyAll();
        }
    }
};
} // namespace

// Mode 0 turns memoryless depth off and mode 1 turns it on, both whatever the flag says; mode 2
// follows the flag. Forced is true for mode 1 alone, so mode 2 with the flag set is memoryless but
// not forced.
TEST(MemorylessDepth, ModeAndAutomaticFlagTable)
{
    PlayerSettingsScope scope;
    struct Case
    {
        int32_t mode;
        bool flag;
        bool memoryless;
        bool forced;
    } const cases[] = {
        {0, true, false, false}, {0, false, false, false}, {1, true, true, true},
        {1, false, true, true},  {2, true, true, false},   {2, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flag " << c.flag);
        scope.settings->framebufferDepthMemorylessMode = c.mode;
        SetAutomaticMemorylessFlag(c.flag);
        EXPECT_EQ(ShouldUseMemorylessDepth(), c.memoryless);
        // This form takes the flag as an argument. It gets the value just stored globally, so both
        // forms must agree.
        EXPECT_EQ(ShouldUseMemorylessDepth(c.flag), c.memoryless);
        EXPECT_EQ(IsMemorylessDepthForced(), c.forced);
    }
}

TEST(MemorylessDepth, RefusedGrabHoldsUntilTheNextSceneUnload)
{
    PlayerSettingsScope scope;
    scope.settings->framebufferDepthMemorylessMode = kMemorylessDepthAutomatic;
    // The flag is global. This holds after other tests because PlayerSettingsScope sets it back to
    // true when it ends.
    EXPECT_TRUE(GetAutomaticMemorylessFlag()) << "set at start-up";
    SetAutomaticMemorylessFlag(false); // what the device does after a refused grab
    EXPECT_FALSE(ShouldUseMemorylessDepth());
    // The callback is invoked directly, so no scene is unloaded; what counts is that a handler
    // listening to it sets the flag again.
    GetGlobalCallbacks().sceneUnloaded.Invoke(7);
    EXPECT_TRUE(GetAutomaticMemorylessFlag());
    EXPECT_TRUE(ShouldUseMemorylessDepth());
}

struct MaskInteractionStencilTest : gfxtest::RecordingDeviceTest
{
};

// Kind 0 has the stencil test off. Kinds 1 and 2 have it on with a write mask of 0, so they test
// the mask and leave it unchanged. Against reference 1, LessEqual passes where the stored value is
// 1 or more, and Greater passes where it is 0.
TEST_F(MaskInteractionStencilTest, KindsGiveTheirStatesAndOthersNothing)
{
    const char* const expected[] = {
        "enable=0 read=255 write=255 front=(Always Keep Keep Keep) back=(Always Keep Keep Keep)",
        "enable=1 read=255 write=0 front=(LessEqual Keep Keep Keep) back=(LessEqual Keep Keep Keep)",
        "enable=1 read=255 write=0 front=(Greater Keep Keep Keep) back=(Greater Keep Keep Keep)",
    };
    for (int32_t kind = 0; kind < 3; ++kind)
    {
        // Cleared for each kind, so the single line expected below belongs to this call.
        device->ClearLog();
        const DeviceStencilState* state = CreateMaskInteractionStencilState(*device, kind);
        ASSERT_NE(state, nullptr) << kind;
        const std::vector<std::string> lines = Lines("CreateStencilState");
        ASSERT_EQ(lines.size(), 1u) << kind;
        EXPECT_NE(lines[0].find(expected[kind]), std::string::npos) << lines[0];
    }
    device->ClearLog();
    EXPECT_EQ(CreateMaskInteractionStencilState(*device, 3), nullptr);
    EXPECT_EQ(CreateMaskInteractionStencilState(*device, -1), nullptr);
    EXPECT_TRUE(device->GetLog().empty()) << "the device was asked for an unknown kind";

    // The state is made before the log is cleared, so that the log holds just what applying it
    // does.
    const DeviceStencilState* inside = CreateMaskInteractionStencilState(*device, 1);
    device->ClearLog();
    ApplyMaskInteractionStencilState(*device, inside);
    const std::vector<std::string> set = Lines("SetStencilState");
    ASSERT_EQ(set.size(), 1u);
    // The reference value is not part of the state object: it is handed over when the state is
    // set.
    EXPECT_NE(set[0].find(" ref=1"), std::string::npos) << set[0];
}

// In gamma space the channels are clamped, scaled by 255 and rounded: 0.5 gives 127.5 and so 128,
// and 0.25 gives 63.75 and so 64. In linear space 0.5 first becomes 0.2140, which gives 54.6 and
// so 55.
TEST(ColorToActiveColorSpace, GammaPacksAndLinearConvertsFirst)
{
    PlayerSettingsScope scope;
    scope.settings->m_ActiveColorSpace = 0;
    EXPECT_EQ(ColorToActiveColorSpace32(ColorRGBAf(0.5f, 0.0f, 1.0f, 0.5f)), ColorRGBA32(128, 0, 255, 128));
    EXPECT_EQ(ColorToActiveColorSpace32(ColorRGBAf(-1.0f, 2.0f, 0.25f, 1.0f)), ColorRGBA32(0, 255, 64, 255));

    scope.settings->m_ActiveColorSpace = 1;
    EXPECT_NEAR(GammaToLinearSpaceChannel(0.5f), 0.2140f, 1e-4f);
    // Near black the curve is a straight line, so 0.04 is simply divided by 12.92.
    EXPECT_NEAR(GammaToLinearSpaceChannel(0.04f), 0.04f / 12.92f, 1e-7f);
    EXPECT_EQ(GammaToLinearSpaceChannel(1.0f), 1.0f);
    // Above 1 a plain power of 2.2 takes over, so bright values are not clamped: 2 becomes about
    // 4.59.
    EXPECT_NEAR(GammaToLinearSpaceChannel(2.0f), std::pow(2.0f, 2.2f), 1e-5f);
    // Alpha keeps its value; red, green and blue are converted.
    EXPECT_EQ(ColorToActiveColorSpace32(ColorRGBAf(0.5f, 1.0f, 0.0f, 0.5f)), ColorRGBA32(55, 255, 0, 128));
}

TEST(TilingMeshResize, KeepsOnlyPositionAndFirstTextureCoordinate)
{
    SharedMeshData* mesh = SEDGE_NEW(SharedMeshData, kMemTempAlloc)(kMemTempAlloc);
    // The mesh starts with colours and normals and without texture coordinates, so the resize has
    // channels to drop and one to add.
    mesh->m_VertexData.Resize(3, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) |
        (1u << kVertexChannelNormal), 0, kDefaultChannelOrder, kDefaultChannelFormats);
    ResizeTilingVertices(*mesh, 8);
    // 0x11 has bits 0 and 4 set, one for each channel kept. The 20 bytes per vertex are three
    // floats of position and two of texture coordinate.
    EXPECT_EQ(mesh->m_VertexData.GetChannelMask(), 0x11u);
    EXPECT_EQ(mesh->m_VertexData.GetVertexCount(), 8u);
    EXPECT_EQ(mesh->m_VertexData.GetVertexSize(), 20u);
    ASSERT_NE(mesh->m_VertexData.GetDataPtr(), nullptr);

    // Set to the other format on purpose, so that the change to 16 bits is visible.
    mesh->m_IndexFormat = kIndexFormat32;
    ResizeTilingIndices(*mesh, 9);
    EXPECT_EQ(mesh->m_IndexFormat, kIndexFormat16);
    // The buffer size is in bytes: 9 indices of 2 bytes each.
    EXPECT_EQ(mesh->m_IndexBuffer.size(), 18u);
    // Zero is a valid size and leaves a mesh without indices.
    ResizeTilingIndices(*mesh, 0);
    EXPECT_EQ(mesh->GetIndexCount(), 0u);
    mesh->Release();
}

// The point is built from known weights, and the function has to find them again. A triangle with
// its normal along x has the same x at all corners, so projecting it along another axis would
// flatten it to a line; the first three cases ask for a different projection each.
TEST(TriangleBarycentricCoordinates, WeightsRebuildThePointInEveryProjectionPlane)
{
    struct Case
    {
        const char* name;
        Vector3f a, b, c;
    } const cases[] = {
        {"normal along z", Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0)},
        {"normal along x", Vector3f(1, 0, 0), Vector3f(1, 3, 0), Vector3f(1, 0, 3)},
        {"normal along y", Vector3f(0, 5, 0), Vector3f(0, 5, 2), Vector3f(2, 5, 0)},
        {"slanted", Vector3f(1, 2, 3), Vector3f(4, -1, 2), Vector3f(0, 3, -2)},
    };
    // Each row adds up to 1. The last has a negative weight, so its point lies outside the
    // triangle and must not be clamped.
    const float weights[][3] = {{0.2f, 0.3f, 0.5f}, {1.0f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.5f}};
    for (const Case& c : cases)
        for (const auto& w : weights)
        {
            SCOPED_TRACE(c.name);
            const Vector3f p = c.a * w[0] + c.b * w[1] + c.c * w[2];
            const Vector3f got = TriangleBarycentricCoordinates(c.a, c.b, c.c, p);
            EXPECT_NEAR(got.x, w[0], 1e-5f);
            EXPECT_NEAR(got.y, w[1], 1e-5f);
            EXPECT_NEAR(got.z, w[2], 1e-5f);
        }
}
