// The sprite mask's sorting range, its loaded values and its stored form.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/SpriteMask/SpriteMask.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

TEST(SpriteMaskRange, BackNeverLiesAboveFrontAndWholeRangeWithoutCustomRange)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
    EXPECT_EQ(mask->GetNodeSortingKey(0), SpriteMask::SortingKey(0, 0)) << "both nodes start at layer 0, order 0";
    mask->RefreshNodeSorting();
    EXPECT_EQ(mask->GetNodeSortingKey(0), 0u) << "without a custom range the increment node sorts first";
    EXPECT_EQ(mask->GetNodeSortingKey(1), 0xFFFFFFFFu) << "and the decrement node last";
    EXPECT_EQ(mask->GetNodeSortingWord(0) >> 44, 0xFFFFFu) << "no sorting group";

    struct Case
    {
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
        mask->SetCustomRangeActive(true);
        EXPECT_EQ(mask->m_BackSortingLayer, c.expectBackLayer);
        EXPECT_EQ(mask->m_BackSortingOrder, c.expectBackOrder);
        EXPECT_EQ(mask->GetNodeSortingKey(1), SpriteMask::SortingKey(c.frontLayer, c.frontOrder));
        EXPECT_LE(mask->GetNodeSortingKey(0), mask->GetNodeSortingKey(1));
    }
    EXPECT_EQ(SpriteMask::SortingKey(0, 0), 0x80008000u);
    EXPECT_EQ(SpriteMask::SortingKey(-1, -32768), 0x7FFF0000u);

    gameobject_test::LogCapture log;
    mask->SetSortingLayer(0, 123456);
    EXPECT_TRUE(log.Contains("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list). UniqueID : 123456 Node : 0"));

    mask->m_MaskAlphaCutoff = 1.7f;
    mask->CheckConsistency();
    EXPECT_EQ(mask->m_MaskAlphaCutoff, 1.0f);
    DestroyObjectImmediate(mask);
}

TEST(SpriteMaskStoredForm, RoundTripsAndSurvivesDamage)
{
    gameobject_test::EnsureEngine();
    SpriteMask* mask = Object::Produce<SpriteMask>();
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
        d->CheckConsistency();
        EXPECT_GE(d->m_MaskAlphaCutoff, 0.0f);
        EXPECT_LE(d->m_MaskAlphaCutoff, 1.0f);
        EXPECT_LE(d->m_BackSortingLayer, d->m_FrontSortingLayer);
        DestroyObjectImmediate(d);
    }
    DestroyObjectImmediate(mask);
}
