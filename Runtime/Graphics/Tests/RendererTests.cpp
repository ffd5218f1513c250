// The renderer base: material slots refuse indices outside the list, per-slot
// property sheets follow the material count, the type switch and the sorting
// fingerprint, and the visibility event callbacks around the messages.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"

namespace
{
// Gives each test a renderer on a new game object and drives it through its public setters. Make
// notes the game object's ID in the fixture's created list. RecordEvent is registered with a
// renderer and appends the event code to the vector behind Events(). That vector is static and
// outlives a test, so it has to be cleared before a callback is added.
struct RendererTest : texturetest::TextureDeviceTest
{
    MeshRenderer& Make()
    {
        const char* names[] = {"MeshFilter", "MeshRenderer"};
        GameObject& go = CreateGameObject("Renderer", names, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<MeshRenderer>();
    }
};

std::vector<int>& Events()
{
    static std::vector<int> events;
    return events;
}
void RecordEvent(void*, void*, int event) { Events().push_back(event); }
} // namespace

TEST_F(RendererTest, MaterialIndicesOutsideTheListAreRefused)
{
    MeshRenderer& renderer = Make();
    renderer.SetMaterialCount(2);
    renderer.SetMaterial(77, 1);
    struct Case
    {
        int index;
        bool valid;
    } cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}, {1000, false}};
    for (const Case& c : cases)
    {
        // A new capture for each index, so a message from the case before cannot be found again.
        ConsoleCapture console;
        renderer.SetMaterial(55, c.index);
        const int32_t id = renderer.GetMaterialID(c.index);
        // With two slots, index 1 reads back 55 and logs nothing, while index 2 is refused by the
        // setter and reads back 0.
        EXPECT_EQ(c.valid ? 55 : 0, id) << c.index;
        EXPECT_EQ(!c.valid, console.Text().find("Material index") != std::string::npos) << c.index;
    }
    EXPECT_EQ(2, renderer.GetMaterialCount());
}

TEST_F(RendererTest, PerMaterialSheetsFollowTheMaterialCount)
{
    MeshRenderer& renderer = Make();
    renderer.SetMaterialCount(3);
    ShaderPropertySheet* sheet = new ShaderPropertySheet(kMemShader);
    renderer.SetMaterialPropertySheet(2, sheet);
    renderer.SetMaterialPropertySheet(0, sheet);
    // One reference from creation and one from each of the two slots.
    EXPECT_EQ(3, sheet->GetRefCount());
    EXPECT_EQ(sheet, renderer.GetMaterialPropertySheet(2));
    EXPECT_EQ(nullptr, renderer.GetMaterialPropertySheet(1));
    // Shrinking releases the sheets past the new end; the same count changes nothing.
    renderer.SetMaterialCount(2);
    // The test's own reference and that of slot 0 are left.
    EXPECT_EQ(2, sheet->GetRefCount());
    // A slot beyond the count reads as null, like a slot without a sheet.
    EXPECT_EQ(nullptr, renderer.GetMaterialPropertySheet(2));
    renderer.SetMaterialCount(2);
    EXPECT_EQ(sheet, renderer.GetMaterialPropertySheet(0));
    renderer.SetMaterialPropertySheet(0, nullptr);
    EXPECT_EQ(1, sheet->GetRefCount());
    // The slots have let go, so this gives back the last reference and the sheet must not be used
    // after it.
    sheet->Release();
}

// The layer fills the upper 16 bits and the order the lower 16, each moved up by 0x8000 so that
// negative values sort first as unsigned numbers. Layer -1 gives 0x7FFF and order -5 gives 0x7FFB,
// together 0x7FFF7FFB, which is below 0x80008000 for (0, 0).
TEST_F(RendererTest, SortingFingerprints)
{
    struct Case
    {
        int16_t layer, order;
        uint32_t fingerprint;
    } cases[] = {
        {0, 0, 0x80008000u},
        {-1, -5, (uint32_t(0x8000 - 1) << 16) | uint32_t(0x8000 - 5)},
        {1, 2, 0x80018002u},
        {32767, 32767, 0xFFFFFFFFu},
        {-32768, -32768, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fingerprint, Renderer::ComputeSortingFingerprint(c.layer, c.order)) << c.layer << "," << c.order;
    EXPECT_LT(Renderer::ComputeSortingFingerprint(-1, -5), Renderer::ComputeSortingFingerprint(0, 0));
    MeshRenderer& renderer = Make();
    EXPECT_EQ(0x80008000u, renderer.GetSortingFingerprint());
    renderer.SetSortingOrder(-5);
    // The layer is still 0, so only the lower half moves: 0x8000 - 5 = 0x7FFB.
    EXPECT_EQ(0x80007FFBu, renderer.GetSortingFingerprint());
}

TEST_F(RendererTest, TypeSwitchAndVisibilityEvents)
{
    MeshRenderer& renderer = Make();
    // Without a scene that takes the renderer, none of the checks below could hold.
    if (!renderer.IsInScene())
        GTEST_SKIP() << "no renderer scene";
    renderer.SetTypeRenderingSwitch(false);
    EXPECT_FALSE(renderer.IsInScene());
    renderer.SetTypeRenderingSwitch(true);
    EXPECT_TRUE(renderer.IsInScene());

    Events().clear();
    AddEventCallback(&renderer, &RecordEvent, nullptr);
    // Called directly, with no culling; this records event 0.
    renderer.BecameVisible();
    EXPECT_TRUE(renderer.IsVisibleInScene());
    // Leaving the scene while visible makes it invisible once.
    renderer.SetEnabled(false);
    renderer.SetEnabled(true);
    renderer.SetEnabled(false);
    RemoveEventCallback(&renderer, &RecordEvent, nullptr);
    // 0 is the event for becoming visible and 1 for becoming invisible. The second disabling adds
    // nothing, because enabling the renderer again did not make it visible.
    EXPECT_EQ((std::vector<int>{0, 1}), Events());
    EXPECT_FALSE(renderer.IsVisibleInScene());
}
