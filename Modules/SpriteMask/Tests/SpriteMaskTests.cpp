// The sprite mask's sorting range, its loaded values and its stored form.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/SpriteMask/SpriteMask.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

// These tests drive a sprite mask through its two render nodes: node 0 increments the stencil at
// the back of the range and node 1 decrements it at the front. Range fields feed a 32-bit key per
// node, which shares a 64-bit word with that node's sorting group. Setting a field directly leaves
// the keys alone until a refresh such as UpdateSortingKey or SetCustomRangeActive. Later tests
// write a mask to bytes and read it back, whole and damaged, then draw one on a logging test
// device and compare the stencil calls.
TEST(SpriteMaskRange, BackNeverLiesAboveFrontAndWholeRangeWithoutCustomRange)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
    EXPECT_EQ(mask->GetNodeSortingKey(0), SpriteMask::SortingKey(0, 0)) << "both nodes start at layer 0, order 0";
    mask->UpdateSortingKey(false);
    EXPECT_EQ(mask->GetNodeSortingKey(0), 0u) << "without a custom range the increment node sorts first";
    EXPECT_EQ(mask->GetNodeSortingKey(1), 0xFFFFFFFFu) << "and the decrement node last";
    // The word holds the group ID in its top 20 bits, the group order in the next 12 and the key
    // in the low 32. An ID of all ones means that the node is in no group.
    EXPECT_EQ(mask->GetNodeSortingWord(0) >> 44, 0xFFFFFu) << "no sorting group";

    struct Case
    {
        // Back layer is limited by front layer first, and the orders matter only when the layers
        // end up equal. In the first row layer 5 drops to 2, then the smaller of orders 7 and 3 is
        // kept. In the third row back order 9 may exceed front order 1, because layer 2 already
        // sorts below layer 4.
        int16_t frontLayer, frontOrder, backLayer, backOrder;
        int16_t expectBackLayer, expectBackOrder;
    } const cases[] = {
        {2, 7, 5, 3, 2, 3},   // back layer lowered to 2; orders: the smaller
        {2, 1, 5, 3, 2, 1},
        {4, 1, 2, 9, 2, 9},   // already below: untouched
        {3, 0, 3, -2, 3, -2},
    };
    for (const Case& c : cases)
    {
        mask->m_FrontSortingLayer = c.frontLayer;
        mask->m_FrontSortingOrder = c.frontOrder;
        mask->m_BackSortingLayer = c.backLayer;
        mask->m_BackSortingOrder = c.backOrder;
        // The fields were written directly, so this call is what clamps the back end and rebuilds
        // both keys.
        mask->SetCustomRangeActive(true);
        EXPECT_EQ(mask->m_BackSortingLayer, c.expectBackLayer);
        EXPECT_EQ(mask->m_BackSortingOrder, c.expectBackOrder);
        EXPECT_EQ(mask->GetNodeSortingKey(1), SpriteMask::SortingKey(c.frontLayer, c.frontOrder));
        EXPECT_LE(mask->GetNodeSortingKey(0), mask->GetNodeSortingKey(1));
    }
    // Layer fills the high half and order the low half, each shifted up by 0x8000 so that signed
    // values compare correctly as unsigned. Layer -1 gives 0x7FFF and order -32768 gives 0x0000.
    EXPECT_EQ(SpriteMask::SortingKey(0, 0), 0x80008000u);
    EXPECT_EQ(SpriteMask::SortingKey(-1, -32768), 0x7FFF0000u);

    gameobject_test::LogCapture log;
    // The setter takes a layer's unique ID, not its index, so an ID that belongs to no layer is
    // reported along with the node number.
    mask->SetSortingLayer(0, 123456);
    EXPECT_TRUE(log.Contains("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list). UniqueID : 123456 Node : 0"));

    mask->m_MaskAlphaCutoff = 1.7f;
    mask->CheckConsistency();
    EXPECT_EQ(mask->m_MaskAlphaCutoff, 1.0f);
    DestroyObjectImmediate(mask);
}

// Group setters take the node as their last argument while the sorting setters take it first, so
// check the order of arguments when adding calls here.
TEST(SpriteMaskRange, EachNodeKeepsItsOwnSortingGroupThroughRefreshes)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
    EXPECT_EQ(mask->GetSortingGroupSlotCount(), 2);
    mask->SetCustomRangeActive(true);
    mask->SetSortingGroupID(7, 1);
    mask->SetSortingGroupOrder(3, 1);
    // ID 7 shifted by 12 plus order 3 makes 0x7003 in the upper half of the word. The untouched
    // node shows 0xFFFFF000: no group, order 0.
    EXPECT_EQ(mask->GetNodeSortingWord(1) >> 32, (7u << 12) | 3u);
    EXPECT_EQ(mask->GetNodeSortingWord(0) >> 32, 0xFFFFF000u) << "the other node stays out of groups";
    EXPECT_EQ(mask->GetNodeSortingKey(1), SpriteMask::SortingKey(0, 0)) << "group changes leave the keys";

    // Only the front node lies in a group: a refresh must not drop it from there.
    mask->SetSortingOrder(1, 4);
    EXPECT_EQ(mask->GetSortingGroupID(1), 7u);
    EXPECT_EQ(mask->GetSortingGroupOrder(1), 3u);
    EXPECT_EQ(mask->GetSortingGroupID(0), 0xFFFFFu);
    EXPECT_EQ(mask->GetNodeSortingKey(1), SpriteMask::SortingKey(0, 4));
    mask->UpdateSortingKey(true);
    EXPECT_EQ(mask->GetSortingGroupID(1), 7u);

    // Out-of-range IDs and orders keep to their fields.
    mask->SetSortingGroupID(0xFFFFFFFFu, 0);
    mask->SetSortingGroupOrder(0x1234u, 0);
    // The ID is cut to 20 bits, giving 0xFFFFF, and order 0x1234 to 12 bits, giving 0x234. Without
    // the cut, a large order would spill into the ID above it.
    EXPECT_EQ(mask->GetNodeSortingWord(0) >> 32, 0xFFFFF234u);
    EXPECT_EQ(mask->GetNodeSortingKey(0), SpriteMask::SortingKey(0, 0));

    // A forced refresh with no node in a group clears them all.
    mask->SetSortingGroupID(0xFFFFFu, 1);
    mask->UpdateSortingKey(true);
    EXPECT_EQ(mask->GetSortingGroupID(0), 0xFFFFFu);
    EXPECT_EQ(mask->GetSortingGroupID(1), 0xFFFFFu);

    // The upper half is 0x00005000, so the ID is 5 and the group order 0, and the lower half comes
    // back unchanged as the key.
    mask->SetNodeSortingWord(0, 0x0000500012345678ull);
    EXPECT_EQ(mask->GetSortingGroupID(0), 5u);
    EXPECT_EQ(mask->GetNodeSortingKey(0), 0x12345678u);
    DestroyObjectImmediate(mask);
}

TEST(SpriteMaskRange, TheRenderersOwnSortingChangesRefreshBothNodes)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
    mask->m_IsCustomRangeActive = true;
    mask->m_FrontSortingLayer = 1;
    mask->m_FrontSortingOrder = 2;
    mask->m_BackSortingLayer = 3;
    mask->m_BackSortingOrder = 5;
    // The cast picks the renderer's one-argument setter instead of the mask's setter, which also
    // takes a node. Order 9 lands in the renderer's own fingerprint, while the node keys still
    // come from the range fields: back (3, 5) is pulled down to front (1, 2).
    static_cast<Renderer*>(mask)->SetSortingOrder(9);
    EXPECT_EQ(mask->GetSortingFingerprint(), Renderer::ComputeSortingFingerprint(0, 9));
    EXPECT_EQ(mask->GetNodeSortingKey(1), SpriteMask::SortingKey(1, 2));
    EXPECT_EQ(mask->GetNodeSortingKey(0), SpriteMask::SortingKey(1, 2)) << "back end pulled down to the front end";
    DestroyObjectImmediate(mask);
}

TEST(SpriteMaskStoredForm, RoundTripsAndSurvivesDamage)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
    // Cutoff, order and range flag all differ from those of a new mask, so a field that was
    // skipped in reading would show up in the copy.
    mask->m_MaskAlphaCutoff = 0.6f;
    mask->m_FrontSortingOrder = 12;
    mask->m_IsCustomRangeActive = true;
    mask->m_SpriteSortPoint = 1;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*mask);
    SpriteMask* copy = Object::Produce<SpriteMask>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(copy->m_MaskAlphaCutoff, 0.6f);
    EXPECT_EQ(copy->m_FrontSortingOrder, 12);
    EXPECT_TRUE(copy->m_IsCustomRangeActive);
    EXPECT_EQ(copy->m_SpriteSortPoint, 1);
    DestroyObjectImmediate(copy);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        mask->BuildTypeTree(builder);
    }
    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    for (uint32_t round = 0; round < 200; ++round)
    {
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 1500 + round);
        SpriteMask* d = Object::Produce<SpriteMask>();
        storedlayouttest::ReadStoredByRound(round, *d, damaged.data(), damaged.size(), tree);
        // Damaged bytes can hold any cutoff or layer, and this call is what restores the limits
        // checked below. A NaN cutoff must go too, since it would fail both comparisons.
        d->CheckConsistency();
        EXPECT_GE(d->m_MaskAlphaCutoff, 0.0f);
        EXPECT_LE(d->m_MaskAlphaCutoff, 1.0f);
        // Only the layers are compared, since a back order above the front order is valid when the
        // back layer is lower.
        EXPECT_LE(d->m_BackSortingLayer, d->m_FrontSortingLayer);
        DestroyObjectImmediate(d);
    }
    DestroyObjectImmediate(mask);
}

namespace
{
// The fixture adds the graphics start-up and shutdown callbacks around the base test's device,
// since the mask's stencil states are made by them.
struct SpriteMaskDraw : texturetest::TextureDeviceTest
{
    RenderNodeQueue queue {kMemTempAlloc};
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        GfxDeviceInitializedCallbacks().Invoke();
    }
    // Teardown runs against the order of set-up: queued nodes go first, then the materials, then
    // the callbacks' resources, and the device last, so that nothing is released after its device
    // is gone.
    void TearDown() override
    {
        queue.Clear(false);
        Material::ReleaseEmptySlotMaterial();
        // The masks' shared material, made for this test's device.
        DestroyObjectImmediate(SpriteMask::GetMaskMaterial());
        GfxDeviceCleanupCallbacks().Invoke();
        TextureDeviceTest::TearDown();
    }
    // 32 pixels at 32 pixels per unit make a sprite one unit wide, and the centred pivot gives the
    // extent of 0.5 that the draw test expects.
    Sprite* NewSprite()
    {
        Texture2D* texture = Make<Texture2D>();
        texture->CreatePixelStorage(32, 32, kTexFormatRGBA32, 0, 1, 1);
        Sprite* s = Make<Sprite>();
        s->SetRect(Rectf(0, 0, 32, 32));
        s->SetPixelsToUnits(32);
        s->SetPivot(Vector2f(0.5f, 0.5f));
        s->GetRenderData().texture = PPtr<Texture2D>(texture);
        s->GetRenderData().textureRect = Rectf(0, 0, 32, 32);
        return s;
    }
    // The sprite is assigned before AwakeFromLoad so that the mask wakes with it in place. A null
    // sprite is allowed and gives a mask that draws nothing.
    SpriteMask* NewMask(Sprite* sprite)
    {
        const char* components[] = {"Transform", "SpriteMask"};
        GameObject& go = CreateGameObject("Mask", components, 2);
        created.push_back(go.GetInstanceID());
        SpriteMask* mask = go.QueryComponent<SpriteMask>();
        mask->m_Sprite = PPtr<Sprite>(sprite);
        mask->AwakeFromLoad(kDefaultAwakeFromLoad);
        return mask;
    }
};
}  // namespace

TEST_F(SpriteMaskDraw, TwoNodesIncrementThenDecrementTheStencilWithTheSpriteShape)
{
    Sprite* sprite = NewSprite();
    SpriteMask* mask = NewMask(sprite);
    SpriteMask* empty = NewMask(nullptr);
    ASSERT_EQ(mask->GetCachedSprite(), sprite);
    ASSERT_EQ(mask->GetMaterialCount(), 1) << "a new mask draws with the built-in mask material";
    EXPECT_NE(mask->GetMaterialID(0), 0);
    const ShaderPropertySheet* sheet = mask->GetCustomProperties();
    ASSERT_NE(sheet, nullptr);
    const int cutoff = sheet->FindPropertyIndex(FastPropertyName("_Cutoff"), kShaderPropFloat);
    ASSERT_GE(cutoff, 0);
    EXPECT_FLOAT_EQ(sheet->GetFloat(cutoff), 0.2f);
    EXPECT_NEAR(mask->GetLocalAABB().GetExtent().x, 0.5f, 1e-6f) << "bounds of the 32-pixel sprite at 32 pixels per unit";

    RenderNodePrepareEntry entries[2];
    // The empty mask comes first, so a node wrongly used up by it would shift the indices checked
    // below.
    entries[0].renderer = empty;
    entries[1].renderer = mask;
    RenderNodePrepareContext context(queue);
    context.entries = entries;
    context.end = 2;
    GetRenderNodePrepareCallbacks(kRendererSpriteMask).mainThread(context);
    ASSERT_EQ(context.nextNode, 2u) << "the mask without a sprite draws nothing; the other takes two nodes";
    EXPECT_EQ(queue.GetNode(0).sortingFingerprint, 0u) << "increment at the back of the whole range";
    EXPECT_EQ(queue.GetNode(1).sortingFingerprint, 0xFFFFFFFFu) << "decrement at its front";
    EXPECT_EQ(queue.GetNode(0).rendererInstanceID, mask->GetInstanceID());

    bool increments = false, decrements = false;
    for (const std::string& line : Lines("CreateStencilState"))
    {
        increments = increments || line.find("front=(Always IncrSat Keep Keep)") != std::string::npos;
        decrements = decrements || line.find("front=(Always DecrSat Keep Keep)") != std::string::npos;
    }
    EXPECT_TRUE(increments && decrements) << "the two states were made when the device came up";
    // The creation lines have been read by now, and clearing them leaves only what the two draw
    // callbacks log.
    device->ClearLog();
    const uint32_t channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
    for (uint32_t i = 0; i < 2; ++i)
        queue.GetNode(i).drawCallback(queue, i, channels, 0);
    const std::vector<std::string> stencil = Lines("SetStencilState");
    ASSERT_EQ(stencil.size(), 2u);
    EXPECT_NE(stencil[0], stencil[1]) << "increment, then decrement";
    EXPECT_NE(stencil[0].find("ref=0"), std::string::npos);
    EXPECT_EQ(Lines("DrawBuffers").size(), 2u);

    // The generic fill writes the decrement node alone.
    queue.Clear(false);
    queue.AddNode();
    RenderNodeFillArgs args;
    // A result of -1 means nothing to draw, and the next call still fills node 0.
    EXPECT_EQ(empty->FillRenderNode(queue, args), -1);
    EXPECT_EQ(mask->FillRenderNode(queue, args), 0);
    EXPECT_EQ(queue.GetNode(0).sortingFingerprint, 0xFFFFFFFFu);

    // A destroyed sprite leaves the mask with nothing to draw.
    DestroyObjectImmediate(sprite);
    EXPECT_EQ(mask->GetCachedSprite(), nullptr);
}
