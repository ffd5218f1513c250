#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"

using namespace gameobject_test;

namespace
{
class TagManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_Tags = Object::Produce<TagManager>();
    }
    void TearDown() override { DestroyObjectHighLevel(m_Tags); }
    TagManager* m_Tags = nullptr;
};

TEST_F(TagManagerTest, BuiltInNamesAfterReset)
{
    EXPECT_EQ(m_Tags->TagFromName("Player"), 6);
    EXPECT_EQ(m_Tags->TagToName(7), "GameController");
    EXPECT_EQ(m_Tags->GetLayerName(2), "Ignore Raycast");
    EXPECT_EQ(m_Tags->GetLayerName(3), "");
    LogCapture logs;
    EXPECT_EQ(m_Tags->GetLayerName(32), "");
    EXPECT_TRUE(logs.Contains("Layer index out of bounds"));
    ASSERT_EQ(m_Tags->GetSortingLayers().size(), 1u);
    EXPECT_EQ(m_Tags->GetSortingLayers()[0].name, "Default");
}

TEST_F(TagManagerTest, StoredTagsAndLayers)
{
    dynamic_array<core::string> tags(kMemTempAlloc);
    tags.push_back("Enemy");
    tags.push_back("Player");
    dynamic_array<core::string> layers(kMemTempAlloc);
    for (int i = 0; i < 32; ++i)
        layers.push_back(FormatText("L%d", i));
    LogCapture logs;
    m_Tags->ApplyStoredSettings(&tags, &layers, nullptr);
    EXPECT_TRUE(logs.Contains("Default GameObject Tag: Player already registered"));
    EXPECT_EQ(m_Tags->TagFromName("Enemy"), 20000);
    EXPECT_EQ(m_Tags->TagFromName("Player"), 6);
    EXPECT_EQ(m_Tags->TagToName(20001), "Player");
    EXPECT_EQ(m_Tags->GetLayerName(0), "Default");
    EXPECT_EQ(m_Tags->GetLayerName(3), "");
    EXPECT_EQ(m_Tags->GetLayerName(8), "L8");
    dynamic_array<core::string> written(kMemTempAlloc);
    m_Tags->CollectUserTags(written);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "Player");
}

TEST_F(TagManagerTest, SortingLayers)
{
    dynamic_array<SortingLayerEntry> stored(kMemTempAlloc);
    SortingLayerEntry a, def, b;
    a.name = "A"; a.uniqueID = 5;
    def.name = "Default"; def.uniqueID = 0;
    b.name = "B"; b.uniqueID = 9;
    stored.push_back(a);
    stored.push_back(def);
    stored.push_back(b);
    m_Tags->ApplyStoredSettings(nullptr, nullptr, &stored);
    EXPECT_EQ(m_Tags->SortingLayerValueFromID(5), -1);
    EXPECT_EQ(m_Tags->SortingLayerValueFromID(9), 1);
    EXPECT_EQ(m_Tags->SortingLayerValueFromID(77), 0);
    EXPECT_EQ(m_Tags->SortingLayerIDFromValue(-1), 5u);
    EXPECT_EQ(m_Tags->SortingLayerIDFromValue(2), 0u);
    EXPECT_EQ(m_Tags->SortingLayerIDFromName("B"), 9u);
    EXPECT_EQ(m_Tags->SortingLayerIDFromName(""), 0u);
    EXPECT_TRUE(m_Tags->IsValidSortingLayerID(0));
    EXPECT_FALSE(m_Tags->IsValidSortingLayerID(6));

    stored.erase(stored.begin() + 1); // no default
    m_Tags->ApplyStoredSettings(nullptr, nullptr, &stored);
    ASSERT_EQ(m_Tags->GetSortingLayers().size(), 3u);
    EXPECT_EQ(m_Tags->GetSortingLayers()[0].name, "Default");
    EXPECT_EQ(m_Tags->GetDefaultSortingLayerIndex(), 0);
}
}

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
TEST_F(TagManagerTest, BinaryRoundTrip)
{
    dynamic_array<core::string> tags(kMemTempAlloc);
    tags.push_back("Enemy");
    dynamic_array<core::string> layers(kMemTempAlloc);
    layers.resize(32);
    layers[9] = "Water2";
    dynamic_array<SortingLayerEntry> sorting(kMemTempAlloc);
    SortingLayerEntry back;
    back.name = "Back";
    back.uniqueID = 42;
    sorting.push_back(back);
    m_Tags->ApplyStoredSettings(&tags, &layers, &sorting);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite w(bytes, 0);
    m_Tags->WriteBinary(w);
    TagManager* other = Object::Produce<TagManager>();
    SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
    other->ReadBinary(r);
    EXPECT_EQ(other->TagFromName("Enemy"), 20000);
    EXPECT_EQ(other->GetLayerName(9), "Water2");
    EXPECT_EQ(other->GetLayerName(1), "TransparentFX");
    ASSERT_EQ(other->GetSortingLayers().size(), 2u);
    EXPECT_EQ(other->GetSortingLayers()[1].uniqueID, 42u);
    EXPECT_EQ(other->SortingLayerValueFromID(42), 1);
    DestroyObjectHighLevel(other);
}
}
