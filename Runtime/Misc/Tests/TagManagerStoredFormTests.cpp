#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

using namespace gameobject_test;

namespace
{
// The first layout: each layer in a field of its own; only some were written.
struct TagManagerV1
{
    TagManagerV1() : tags(kMemTempAlloc) {}
    dynamic_array<core::string> tags;
    core::string builtin0 = "Renamed";
    core::string user8 = "Ground";
    core::string user31 = "Last";
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(1);
        t.Transfer(tags, "tags");
        t.Transfer(builtin0, "Builtin Layer 0");
        t.Transfer(user8, "User Layer 8");
        t.Transfer(user31, "User Layer 31");
    }
};

// A current layout that lacks the tag and layer lists.
struct TagManagerSortingOnly
{
    TagManagerSortingOnly() : sorting(kMemTempAlloc) {}
    struct Entry
    {
        core::string name;
        uint32_t uniqueID = 0;
        static const char* GetTypeString() { return "SortingLayerEntry"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& t) { t.Transfer(name, "name"); t.Transfer(uniqueID, "uniqueID"); }
    };
    dynamic_array<Entry> sorting;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(2);
        t.Transfer(sorting, "m_SortingLayers");
    }
};

class TagManagerStoredFormTest : public ::testing::Test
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

TEST_F(TagManagerStoredFormTest, CurrentFormRoundTripsThroughTheTolerantReader)
{
    dynamic_array<core::string> tags(kMemTempAlloc);
    tags.push_back("Enemy");
    dynamic_array<core::string> layers(kMemTempAlloc);
    for (int i = 0; i < 32; ++i)
        layers.push_back(i == 9 ? "Water9" : "");
    m_Tags->ApplyStoredSettings(&tags, &layers, nullptr);

    StoredLayout s;
    {
        TypeTreeBuilder builder(s.tree, 0);
        m_Tags->BuildTypeTree(builder);
        SequentialBinaryWrite writer(s.bytes, 0);
        m_Tags->WriteBinary(writer);
    }
    EXPECT_STREQ(s.tree.Root().GetTypeName(), "TagManager");
    EXPECT_EQ(s.tree.Root().GetNode().m_Version, 2);

    TagManager* copy = Object::Produce<TagManager>();
    ReadStoredLayout(*copy, s);
    EXPECT_EQ(copy->TagFromName("Enemy"), 20000);
    EXPECT_EQ(copy->GetLayerName(9), "Water9");
    EXPECT_EQ(copy->GetLayerName(4), "Water");
    DestroyObjectHighLevel(copy);
}

TEST_F(TagManagerStoredFormTest, FirstFormRegistersEachStoredUserLayer)
{
    TagManagerV1 old;
    old.tags.push_back("Enemy");
    StoredLayout s;
    StoreLayout(s, old, "TagManager");
    ReadStoredLayout(*m_Tags, s);
    EXPECT_EQ(m_Tags->TagFromName("Enemy"), 20000);
    const struct { uint32_t layer; const char* name; } expected[] = {
        {0, "Default"}, // built-in names stay
        {8, "Ground"},
        {9, ""},
        {31, "Last"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(m_Tags->GetLayerName(e.layer), e.name) << e.layer;
}

TEST_F(TagManagerStoredFormTest, MissingListsRegisterNothing)
{
    TagManagerSortingOnly stored;
    TagManagerSortingOnly::Entry entry;
    entry.name = "Front";
    entry.uniqueID = 7;
    stored.sorting.push_back(entry);
    StoredLayout s;
    StoreLayout(s, stored, "TagManager");

    LogCapture logs;
    ReadStoredLayout(*m_Tags, s);
    EXPECT_FALSE(logs.Contains("already registered"));
    EXPECT_EQ(m_Tags->TagToName(20000), "");
    EXPECT_EQ(m_Tags->GetLayerName(5), "UI");
    EXPECT_EQ(m_Tags->GetLayerName(8), "");
    ASSERT_EQ(m_Tags->GetSortingLayers().size(), 2u);
    EXPECT_EQ(m_Tags->GetSortingLayers()[0].name, "Default");
    EXPECT_EQ(m_Tags->SortingLayerValueFromID(7), 1);
}
}
