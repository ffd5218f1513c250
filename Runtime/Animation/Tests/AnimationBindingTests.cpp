// Custom animation bindings: the registry finds bindings by slot and by class,
// binding keeps or clears its output, and value access converts per binding type.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/BaseClasses/TypeManager.h"

namespace
{
// Binds one float property, named by `m_Attribute`, stored in the binding itself.
class FloatPropertyBinding final : public IAnimationBinding
{
public:
    // Keeps the attribute pointer without copying the text, so the string must outlive the
    // binding; the tests pass literals.
    FloatPropertyBinding(const char* attribute, uint32_t id) : m_Attribute(attribute), m_ID(id) {}

    float GetFloatValue(const BoundCurve&) const override { return value; }
    void SetFloatValue(const BoundCurve&, float v) const override { value = v; }
    void SetPPtrValue(const BoundCurve&, int32_t instanceID) const override { reference = instanceID; }
    int32_t GetPPtrValue(const BoundCurve&) const override { return reference; }
    // Claims only non-reference curves whose name matches exactly. The attribute is rewritten on
    // success alone, so a refusal leaves the caller's value as it was.
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override
    {
        if (pptrCurve || std::strcmp(attribute.c_str(), m_Attribute) != 0)
            return false;
        binding.attribute = m_ID;
        return true;
    }
    // Accepts only the id that GenerateBinding wrote, and points the curve at this binding's own
    // value instead of a field of the target.
    const TypeRecord* BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const override
    {
        if (binding.attribute != m_ID)
            return nullptr;
        bound.targetPtr = &value;
        return FindTypeRecordByClassID(kClassFloat);
    }

    // Mutable because the binding interface's setters are const, yet the values live in the
    // binding itself.
    mutable float value = 0.0f;
    mutable int32_t reference = 0;

private:
    const char* m_Attribute;
    uint32_t m_ID;
};

// Each test gets its own cache with empty slots, so slot numbers can be reused between tests.
// Objects from Make are recorded in `created` and deleted in TearDown, while the bindings and the
// cache still exist.
class AnimationBindingTest : public ObjectModelTest
{
protected:
    void TearDown() override
    {
        for (Object* o : created)
            DeleteObjectAndUnregister(o);
    }
    template<class T>
    T* Make()
    {
        T* o = Object::Produce<T>();
        created.push_back(o);
        return o;
    }

    GenericAnimationBindingCache cache;
    FloatPropertyBinding speed{"m_Speed", 1};
    FloatPropertyBinding weight{"m_Weight", 2};
    std::vector<Object*> created;
};

TEST_F(AnimationBindingTest, RegistrationRefusesBadSlotsAndKeepsTheFirstOwner)
{
    const TypeRecord* base = TestBaseObject::GetTypeStatic();
    struct Case
    {
        const TypeRecord* type;
        int32_t index;
        IAnimationBinding* binding;
    };
    // One case per refusal: null type, null binding, slot 0, a negative slot, and the first index
    // past the end. Slot 0 cannot be used because FindCustomBindingIndex returns 0 for "none
    // found".
    const Case refused[] = {
        {nullptr, 21, &speed}, {base, 21, nullptr}, {base, 0, &speed}, {base, -1, &speed},
        {base, kCustomBindingSlotCount, &speed},
    };
    for (const Case& c : refused)
    {
        EXPECT_FALSE(cache.RegisterIAnimationBinding(c.type, c.index, c.binding)) << c.index;
        // The lookup is also made with -1 and kCustomBindingSlotCount, so it must answer null for
        // indices outside the slots.
        EXPECT_EQ(cache.GetIAnimationBinding(c.index), nullptr) << c.index;
    }

    // The highest usable slot is kCustomBindingSlotCount - 1. The first binding takes it, and a
    // second binding for the same slot is refused without displacing the first.
    EXPECT_TRUE(cache.RegisterIAnimationBinding(base, kCustomBindingSlotCount - 1, &speed));
    EXPECT_FALSE(cache.RegisterIAnimationBinding(base, kCustomBindingSlotCount - 1, &weight));
    EXPECT_EQ(cache.GetIAnimationBinding(kCustomBindingSlotCount - 1), &speed);

    // A slot freed by another binding's owner stays taken.
    cache.UnregisterIAnimationBinding(kCustomBindingSlotCount - 1, &weight);
    EXPECT_EQ(cache.GetIAnimationBinding(kCustomBindingSlotCount - 1), &speed);
}

TEST_F(AnimationBindingTest, LookupByClassFollowsDerivationAndRegistrationOrder)
{
    // Registered out of index order: the search goes by registration.
    FloatPropertyBinding speedToo{"m_Speed", 9};
    // The derived class is registered first but in the higher slot. A search by slot number would
    // reach 22 before 30 and give a different answer for m_Speed.
    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestDerivedObject::GetTypeStatic(), 30, &speedToo));
    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestBaseObject::GetTypeStatic(), 22, &speed));
    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestBaseObject::GetTypeStatic(), 23, &weight));

    struct Case
    {
        const TypeRecord* type;
        const char* attribute;
        bool pptr;
        int32_t index;
        uint32_t attributeAfter;
    };
    // 77 is the attribute preset before each lookup, so seeing it afterwards shows that no binding
    // claimed the property. For the derived class, m_Weight is rejected by slots 30 and 22 and
    // accepted by 23, which writes id 2. An unrelated class, a reference curve, an unknown name
    // and a null type all give index 0.
    const Case cases[] = {
        {TestDerivedObject::GetTypeStatic(), "m_Speed", false, 30, 9},
        {TestBaseObject::GetTypeStatic(), "m_Speed", false, 22, 1},
        {TestDerivedObject::GetTypeStatic(), "m_Weight", false, 23, 2},
        {TestOtherObject::GetTypeStatic(), "m_Speed", false, 0, 77},
        {TestBaseObject::GetTypeStatic(), "m_Speed", true, 0, 77},
        {TestBaseObject::GetTypeStatic(), "m_Missing", false, 0, 77},
        {nullptr, "m_Speed", false, 0, 77},
    };
    for (const Case& c : cases)
    {
        GenericBinding binding;
        binding.attribute = 77;
        EXPECT_EQ(cache.FindCustomBindingIndex(c.type, core::string(c.attribute), c.pptr, binding), c.index)
            << c.attribute;
        EXPECT_EQ(binding.attribute, c.attributeAfter) << c.attribute;
    }

    // Withdrawn bindings are neither found by slot nor by class.
    cache.UnregisterIAnimationBinding(30, &speedToo);
    GenericBinding binding;
    EXPECT_EQ(cache.GetIAnimationBinding(30), nullptr);
    // With slot 30 withdrawn, the derived class falls back to the binding registered for its base,
    // in slot 22.
    EXPECT_EQ(cache.FindCustomBindingIndex(TestDerivedObject::GetTypeStatic(), core::string("m_Speed"), false, binding),
        22);
    // A freed slot can be taken by a different binding. speedToo is local to this test, so it had
    // to be unregistered before going out of scope ahead of the cache.
    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestDerivedObject::GetTypeStatic(), 30, &weight));
    EXPECT_EQ(cache.GetIAnimationBinding(30), &weight);
}

TEST_F(AnimationBindingTest, BindingThroughACustomBindingKeepsOrClearsTheOutput)
{
    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestBaseObject::GetTypeStatic(), 22, &speed));
    Object& target = *Make<TestBaseObject>();

    GenericBinding binding;
    binding.customType = 22;
    // 1 is the id `speed` was built with, so its BindValue accepts the curve.
    binding.attribute = 1;
    BoundCurve bound;
    EXPECT_EQ(cache.BindCustom(binding, target, bound), FindTypeRecordByClassID(kClassFloat));
    EXPECT_EQ(bound.targetType, 22);
    EXPECT_EQ(bound.customBinding, &speed);
    EXPECT_EQ(bound.targetObject, &target);
    EXPECT_EQ(bound.targetPtr, &speed.value);

    // A rejected attribute, or a slot with no binding, leaves nothing bound.
    for (uint8_t customType : {uint8_t(22), uint8_t(23), uint8_t(200)})
    {
        binding.customType = customType;
        // Slot 22 has a binding, so it gets the unknown id 5 to make BindValue refuse. Slots 23
        // and 200 hold no binding, so they fail whatever the attribute is.
        binding.attribute = customType == 22 ? 5 : 1;
        // Starts with leftovers from an earlier bind, to show that a failed bind clears them and
        // does not merely leave the output alone.
        BoundCurve stale;
        stale.targetType = 5;
        stale.targetObject = &target;
        EXPECT_EQ(cache.BindCustom(binding, target, stale), nullptr) << int(customType);
        EXPECT_EQ(stale.targetType, 0);
        EXPECT_EQ(stale.targetObject, nullptr);
        EXPECT_EQ(stale.customBinding, nullptr);
    }
}

TEST_F(AnimationBindingTest, FieldValuesConvertPerBindingType)
{
    struct Case
    {
        int32_t type;
        float write;
        float readBack;
        bool changed;
    };
    // Each field starts at zero, so `changed` tells whether the converted value differs from zero.
    // A bool goes by magnitude: 0.0005 and -0.0005 count as false, -0.002 as true. Integers and
    // enums round to the nearest whole number with halves going up: 2.5 gives 3, -2.5 gives -2,
    // 0.49 gives 0 and 6.7 gives 7.
    const Case cases[] = {
        {kBindFloat, 0.25f, 0.25f, true},  {kBindFloat, 0.0f, 0.0f, false},
        {kBindBool, 0.0005f, 0.0f, false}, {kBindBool, -0.0005f, 0.0f, false},
        {kBindBool, -0.002f, 1.0f, true},  {kBindBool, 0.5f, 1.0f, true},
        {kBindInt, 2.5f, 3.0f, true},      {kBindInt, -2.5f, -2.0f, true},
        {kBindInt, 0.49f, 0.0f, false},    {kBindEnum, 6.7f, 7.0f, true},
    };
    for (const Case& c : cases)
    {
        // One block of storage serves every binding type, since the bound pointer is untyped and
        // targetType alone decides how the bytes are read.
        union
        {
            float f;
            uint8_t b;
            int32_t i;
        } field;
        // Clears all four bytes, so the float, bool and int views all begin as zero.
        field.i = 0;
        BoundCurve bound;
        bound.targetType = c.type;
        bound.targetPtr = &field;
        EXPECT_EQ(GenericAnimationBindingCache::SetFloatValue(bound, c.write), c.changed) << c.type << " " << c.write;
        EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), c.readBack) << c.type << " " << c.write;
        // Writing the same value again reports no change because the comparison is made after
        // conversion: 2.5 becomes 3, which the field already holds.
        EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(bound, c.write)) << "rewrite " << c.type;
    }

    // A bool stored by another writer as any non-zero byte reads as one.
    uint8_t raw = 0x40;
    // The stored byte is 64, yet the read gives 1.0, so callers see only 0 or 1 for a bool.
    BoundCurve flag;
    flag.targetType = kBindBool;
    flag.targetPtr = &raw;
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(flag), 1.0f);
}

TEST_F(AnimationBindingTest, ActiveFlagAndCustomBindingsReportNoChange)
{
    GameObject* go = Make<GameObject>();
    BoundCurve active;
    active.targetType = kBindGameObjectActive;
    active.targetObject = go;
    // 0.0009 is small enough to count as false, so the object becomes inactive. The result is
    // still false, because this path never reports a change.
    EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(active, 0.0009f));
    EXPECT_FALSE(go->IsActive());
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(active), 0.0f);
    // A negative value activates the object, as the sign is ignored.
    EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(active, -1.0f));
    EXPECT_TRUE(go->IsActive());
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(active), 1.0f);

    BoundCurve custom;
    // Access goes through customBinding for this target type; targetPtr and targetObject stay
    // unset here, and FloatPropertyBinding does not use them.
    custom.targetType = 22;
    custom.customBinding = &speed;
    EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(custom, 4.5f));
    EXPECT_EQ(speed.value, 4.5f);
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(custom), 4.5f);
    EXPECT_FALSE(GenericAnimationBindingCache::SetPPtrValue(custom, 1234));
    EXPECT_EQ(GenericAnimationBindingCache::GetPPtrValue(custom), 1234);

    // Nothing bound: reads give zero and writes do nothing.
    BoundCurve none;
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(none), 0.0f);
    EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(none, 1.0f));
    EXPECT_EQ(GenericAnimationBindingCache::GetPPtrValue(none), 0);
}

// Shared storage at file scope, because the table takes plain functions that cannot capture a
// test's state. The template argument picks the element, so a test can tell which entry's
// accessors ran.
float g_Stored[4];
template<int I>
float GetStored(Object&)
{
    return g_Stored[I];
}
template<int I>
void SetStored(Object&, float value)
{
    g_Stored[I] = value;
}

TEST_F(AnimationBindingTest, PropertyTableBindsByNameHashAndRefusesOverflow)
{
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    const TypeRecord* boolType = FindTypeRecordByClassID(kClassBool);
    GenericPropertyBindingT<3> table;
    EXPECT_TRUE(table.AddProperty("m_Size.x", floatType, &GetStored<0>, &SetStored<0>));
    // The last argument is a flag that GenerateBinding copies to isIntCurve, checked below as 1
    // for m_Flag and 0 for m_Size.x.
    EXPECT_TRUE(table.AddProperty("m_Flag", boolType, &GetStored<1>, &SetStored<1>, 1));
    // A repeated name never wins over the first.
    EXPECT_TRUE(table.AddProperty("m_Size.x", floatType, &GetStored<2>, &SetStored<2>));
    // The repeated name still used up an entry, so the table of three is full and a fourth
    // property is refused.
    EXPECT_FALSE(table.AddProperty("m_Extra", floatType, &GetStored<3>, &SetStored<3>));
    EXPECT_EQ(table.GetPropertyCount(), 3u);

    ASSERT_TRUE(cache.RegisterIAnimationBinding(TestBaseObject::GetTypeStatic(), 26, &table));
    Object& target = *Make<TestBaseObject>();
    struct Case
    {
        const char* attribute;
        const TypeRecord* type;
        int stored;
        uint8_t flags;
    };
    const Case cases[] = {{"m_Size.x", floatType, 0, 0}, {"m_Flag", boolType, 1, 1}};
    for (const Case& c : cases)
    {
        GenericBinding binding;
        // The table is registered for the base class and looked up through the derived one. The
        // lookup replaces the attribute with the CRC-32 of the name, the key BindValue later
        // searches by.
        ASSERT_EQ(cache.FindCustomBindingIndex(TestDerivedObject::GetTypeStatic(), core::string(c.attribute), false,
            binding), 26) << c.attribute;
        EXPECT_EQ(binding.attribute, Crc32Compute(c.attribute, std::strlen(c.attribute)));
        EXPECT_EQ(binding.isIntCurve, c.flags);
        binding.customType = 26;
        BoundCurve bound;
        EXPECT_EQ(cache.BindCustom(binding, target, bound), c.type) << c.attribute;
        // Reset for each case, so a value left by the previous one cannot satisfy the check.
        std::fill(std::begin(g_Stored), std::end(g_Stored), 0.0f);
        GenericAnimationBindingCache::SetFloatValue(bound, 0.75f);
        EXPECT_EQ(g_Stored[c.stored], 0.75f) << c.attribute;
        EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), 0.75f) << c.attribute;
    }
    EXPECT_EQ(g_Stored[2], 0.0f);

    // Object-reference curves, unknown names and bound indices past the table.
    GenericBinding binding;
    // m_Flag is in the table, so only the object-reference argument makes this fail. m_Extra fails
    // because its AddProperty was refused.
    EXPECT_FALSE(table.GenerateBinding(core::string("m_Flag"), true, binding));
    EXPECT_FALSE(table.GenerateBinding(core::string("m_Extra"), false, binding));
    // The hash is a known one (6 is the length of "m_Flag"), which leaves isPPtrCurve as the only
    // reason for BindValue to refuse.
    binding.attribute = Crc32Compute("m_Flag", 6);
    binding.isPPtrCurve = 1;
    BoundCurve bound;
    EXPECT_EQ(table.BindValue(target, binding, bound), nullptr);
    bound.targetObject = &target;
    // For a property table targetPtr carries an entry index, not an address, and must not be
    // dereferenced. Index 7 lies past the three entries, so reads give 0 and writes do nothing.
    bound.targetPtr = reinterpret_cast<void*>(uintptr_t(7));
    g_Stored[0] = 5.0f;
    EXPECT_EQ(table.GetFloatValue(bound), 0.0f);
    table.SetFloatValue(bound, 9.0f);
    EXPECT_EQ(g_Stored[0], 5.0f);
}

TEST_F(AnimationBindingTest, ModulePublishesItsInterfaceWhileRunning)
{
    // Engine start-up may have started it already; a second start changes nothing.
    const bool wasRunning = GetAnimationInterface() != nullptr;
    InitializeAnimationModule();
    IAnimation* module = GetAnimationInterface();
    ASSERT_NE(module, nullptr);
    InitializeAnimationModule();
    EXPECT_EQ(GetAnimationInterface(), module);

    // The module registers in the global cache, not the fixture's. `speed` dies with this test, so
    // it must be unregistered or the global cache would keep a dangling pointer.
    module->RegisterAnimationBinding(TestBaseObject::GetTypeStatic(), 40, &speed);
    EXPECT_EQ(GetGenericAnimationBindingCache().GetIAnimationBinding(40), &speed);
    module->UnregisterAnimationBinding(40, &speed);
    EXPECT_EQ(GetGenericAnimationBindingCache().GetIAnimationBinding(40), nullptr);

    CleanupAnimationModule();
    EXPECT_EQ(GetAnimationInterface(), nullptr);
    // A second cleanup must be harmless, like the second start above.
    CleanupAnimationModule();
    // Puts the module back as it was found, since other tests in the same process may rely on it.
    if (wasRunning)
        InitializeAnimationModule();
}
}
