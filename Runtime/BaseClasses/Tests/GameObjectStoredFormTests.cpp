/*
 * Loads game objects from stored layouts, each a type tree with its bytes, to check that older and
 * differing forms still read correctly. Plain structs play the stored form: StoreLayout turns
 * their fields into a layout named GameObject, and ReadStoredLayout applies it to a live object,
 * converting types where they differ. Fields that a layout lacks keep the value the object had. A
 * list that was read only refers to components that belong elsewhere, so the tests empty it with
 * ForgetComponents before the fixture destroys its objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

using namespace gameobject_test;

namespace
{
// Searches the direct children only and returns the first with that name, or a null cursor if
// there is none. Deeper nodes are reached one level at a time, as with "Array" and then "data" for
// a list element.
TypeTreeCursor Child(const TypeTreeCursor& parent, const char* name)
{
    for (TypeTreeCursor c = parent.FirstChild(); !c.IsNull(); c = c.NextSibling())
        if (std::strcmp(c.GetName(), name) == 0)
            return c;
    return TypeTreeCursor();
}

// Entry of the old component list, a number beside the reference. The number has to be stored
// because it is part of the layout, but the class of the loaded entry does not depend on it.
struct PairV4
{
    int32_t first = 0;
    PPtr<Sedge::Component> second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(first, "first"); t.Transfer(second, "second"); }
};

// Stored form whose component list holds pairs. The version is a field and not a constant, so the
// same struct can be written as version 2, 3, 4 or 6.
struct GameObjectV4
{
    GameObjectV4() : components(kMemTempAlloc) {}
    int32_t version = 4;
    dynamic_array<PairV4> components;
    uint32_t layer = 0;
    core::string name;
    uint16_t tag = 0;
    bool active = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        // Transfer types without DeclareVersion drop this call at compile time, so one template
        // serves them all.
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(version);
        t.Transfer(components, "m_Component");
        t.Transfer(layer, "m_Layer");
        t.Transfer(name, "m_Name");
        t.Transfer(tag, "m_Tag");
        t.Transfer(active, "m_IsActive");
    }
};

class GameObjectStoredFormTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureEngine(); }
    // Each object may be registered once, and a component that sits in an owned game object not at
    // all, since the game object destroys it and the pointer kept here would dangle.
    void TearDown() override
    {
        for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it)
            DestroyObjectHighLevel(*it);
    }
    template<class T>
    T* Own(T* object)
    {
        m_Owned.push_back(object);
        return object;
    }
    // Empties a game object's list without touching the components (they were
    // only referenced by the stored data).
    void ForgetComponents(GameObject& go)
    {
        // Reading an empty list replaces the one in the object. The defaults of the other fields
        // are read too, so name, layer, tag and active flag are lost and have to be checked before
        // this call.
        GameObjectV4 empty;
        empty.version = 6;
        StoredLayout s;
        StoreLayout(s, empty, "GameObject");
        ReadStoredLayout(go, s);
    }
    std::vector<Object*> m_Owned;
};

TEST_F(GameObjectStoredFormTest, CurrentFormTreeAndRoundTrip)
{
    GameObject* source = Own(NewGameObject("Source"));
    TestBehaviour* b = NewBehaviour("b");
    source->AppendComponent(b);
    source->SetLayer(9);
    source->SetTag(uint16_t(6));

    StoredLayout s;
    {
        // The live object writes both tree and bytes itself, so the layout is the current form and
        // not one rebuilt by a struct.
        TypeTreeBuilder builder(s.tree, 0);
        source->BuildTypeTree(builder);
        SequentialBinaryWrite writer(s.bytes, 0);
        source->WriteBinary(writer);
    }
    const TypeTreeCursor root = s.tree.Root();
    EXPECT_STREQ(root.GetTypeName(), "GameObject");
    EXPECT_EQ(root.GetNode().m_Version, 6);
    std::vector<std::string> names;
    for (TypeTreeCursor c = root.FirstChild(); !c.IsNull(); c = c.NextSibling())
        names.push_back(c.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"m_Component", "m_Layer", "m_Name", "m_Tag", "m_IsActive"}));

    const TypeTreeCursor components = Child(root, "m_Component");
    // The mask picks the bits 0x10000000, 0x40 and 0x1. All three must be set, while other flags
    // are ignored.
    EXPECT_EQ(components.GetNode().m_MetaFlag & 0x10000041u, 0x10000041u);
    const TypeTreeCursor element = Child(Child(components, "Array"), "data");
    EXPECT_STREQ(element.GetTypeName(), "ComponentPair");
    EXPECT_STREQ(Child(element, "component").GetTypeName(), "PPtr<Component>");
    const struct { const char* name; const char* type; int32_t size; } fixed[] = {
        {"m_Layer", "unsigned int", 4}, {"m_Tag", "UInt16", 2}, {"m_IsActive", "bool", 1}};
    for (const auto& f : fixed)
    {
        const TypeTreeCursor node = Child(root, f.name);
        EXPECT_STREQ(node.GetTypeName(), f.type) << f.name;
        EXPECT_EQ(node.GetNode().m_ByteSize, f.size) << f.name;
        EXPECT_EQ(node.GetNode().m_MetaFlag, 0u) << f.name;
    }

    GameObject* copy = Own(NewGameObject("Copy", false));
    // Afterwards the copy lists b although b still belongs to source. Without ForgetComponents
    // both game objects would destroy it.
    ReadStoredLayout(*copy, s);
    EXPECT_EQ(copy->GetName(), std::string("Source"));
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), uint16_t(6));
    EXPECT_TRUE(copy->IsActive());
    ASSERT_EQ(copy->GetComponentCount(), 1);
    EXPECT_EQ(&copy->GetComponentAtIndex(0), b);
    EXPECT_EQ(copy->FindComponentExact(b->GetTypeRecord()), b);
    ForgetComponents(*copy);
    EXPECT_EQ(copy->GetComponentCount(), 0);
}

TEST_F(GameObjectStoredFormTest, OldPairListKeepsEveryComponentWithItsOwnClass)
{
    TestBehaviour* b1 = Own(NewBehaviour("b1"));
    TestBehaviour* b2 = Own(NewBehaviour("b2"));
    GameObject* notAComponent = Own(NewGameObject("Other"));

    GameObjectV4 old;
    old.name = "Old";
    old.layer = 3;
    old.tag = 5;
    old.active = true;
    // Of these four entries the null one and the one that refers to a game object are dropped,
    // which leaves b1 and b2 in their stored order. The numbers 4 and 0 differ although both
    // components are of the same class.
    const std::pair<int32_t, Object*> entries[] = {{4, b1}, {114, nullptr}, {1, notAComponent}, {0, b2}};
    for (const auto& e : entries)
    {
        PairV4 pair;
        pair.first = e.first;
        pair.second.SetInstanceID(e.second ? e.second->GetInstanceID() : 0);
        old.components.push_back(pair);
    }
    StoredLayout s;
    StoreLayout(s, old, "GameObject");

    GameObject* go = Own(NewGameObject("Target", false));
    ReadStoredLayout(*go, s);
    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(&go->GetComponentAtIndex(0), b1);
    EXPECT_EQ(&go->GetComponentAtIndex(1), b2);
    // The lookup gives the first entry of that class. Both behaviours share one type record, so
    // asking with the record of b2 finds b1.
    EXPECT_EQ(go->FindComponentExact(b2->GetTypeRecord()), b1); // class taken from the component
    EXPECT_EQ(go->GetName(), std::string("Old"));
    EXPECT_EQ(go->GetLayer(), 3u);
    EXPECT_EQ(go->GetTag(), 5);
    EXPECT_TRUE(go->IsActive());
    ForgetComponents(*go);
}

TEST_F(GameObjectStoredFormTest, VeryOldFilesMakeTheirGameObjectsActive)
{
    // Up to version 3 a persistent object becomes active whatever was stored: version 3 with false
    // gives true. The same data in an object that is not persistent stays false, and from version
    // 4 on the stored flag counts.
    const struct { int32_t version; bool persistent; bool stored; bool expected; } cases[] = {
        {3, true, false, true},
        {2, true, true, true},
        {3, false, false, false},
        {4, true, false, false},
        {6, true, false, false},
    };
    for (const auto& c : cases)
    {
        GameObjectV4 old;
        old.version = c.version;
        old.active = c.stored;
        StoredLayout s;
        StoreLayout(s, old, "GameObject");
        GameObject* go = Own(NewGameObject("Target", false));
        // The rule looks at persistence while reading, so it is set before the read. It is cleared
        // again before the fixture destroys the object.
        go->SetIsPersistent(c.persistent);
        ReadStoredLayout(*go, s);
        EXPECT_EQ(go->IsActive(), c.expected) << "version " << c.version << " persistent " << c.persistent;
        go->SetIsPersistent(false);
    }
}

// A stored layout of other field types, under the swap flag or not.
struct OtherTypes
{
    // Each field differs from the live one: 16 bits against 32, 32 against 16, and a number
    // against a bool. Each value must therefore be converted and not copied byte by byte.
    int16_t layer = 0;
    int32_t tag = 0;
    uint16_t active = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(6);
        t.Transfer(layer, "m_Layer");
        t.Transfer(tag, "m_Tag");
        t.Transfer(active, "m_IsActive");
    }
};

// Has exactly the live field types, so only the byte order is at stake when it is read with the
// swap flag.
struct SameTypes
{
    uint32_t layer = 0;
    uint16_t tag = 0;
    bool active = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(1); })
            t.DeclareVersion(6);
        t.Transfer(layer, "m_Layer");
        t.Transfer(tag, "m_Tag");
        t.Transfer(active, "m_IsActive");
    }
};

TEST_F(GameObjectStoredFormTest, SwappedAndConvertedFieldsKeepTheComponentsWhenTheListIsNotStored)
{
    GameObject* go = Own(NewGameObject("Target", false));
    TestBehaviour* b = NewBehaviour("b");
    go->AppendComponent(b);

    SameTypes swapped;
    // The values are stored byte-reversed and the reader turns them back: 0x1234 lies in the data
    // as 0x3412 and is read as 0x1234. The bool is a single byte and needs no reversal.
    swapped.layer = SwapEndianBytes(uint32_t(17));
    swapped.tag = SwapEndianBytes(uint16_t(0x1234));
    swapped.active = true;
    StoredLayout s1;
    StoreLayout(s1, swapped, "GameObject");
    ReadStoredLayout(*go, s1, kSwapEndianess);
    EXPECT_EQ(go->GetLayer(), 17u);
    EXPECT_EQ(go->GetTag(), 0x1234);
    EXPECT_TRUE(go->IsActive());

    OtherTypes other;
    other.layer = 21;
    other.tag = 20001;
    other.active = 0;
    StoredLayout s2;
    StoreLayout(s2, other, "GameObject");
    ReadStoredLayout(*go, s2);
    EXPECT_EQ(go->GetLayer(), 21u);
    EXPECT_EQ(go->GetTag(), 20001);
    EXPECT_FALSE(go->IsActive());

    // Neither layout held a component list or a name, so both must have survived the two reads
    // unchanged.
    ASSERT_EQ(go->GetComponentCount(), 1);
    EXPECT_EQ(&go->GetComponentAtIndex(0), b);
    EXPECT_EQ(go->GetName(), std::string("Target"));
}
}
