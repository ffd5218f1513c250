// SedgeEngine.Object: layout, engine-null, instance ID, creation and search.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/CoreModule/SedgeException.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine;

class ObjectTest : public CoreModuleTest
{
};

TEST_F(ObjectTest, CachedPtrFollowsTheHeaderAndTheEngineFindsItByName)
{
    auto* go = sr::New<GameObject>();
    // The engine reads the native pointer at a fixed place, directly behind the 16-byte object
    // header. A field or virtual base added in front of it would move it.
    EXPECT_EQ(reinterpret_cast<char*>(&go->m_CachedPtr) - reinterpret_cast<char*>(go), 16);
    sr::Field* field = sr::FindField(sr::ClassOf<GameObject>(), "m_CachedPtr");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->offset, 16);
    // 16 header bytes plus one 8-byte pointer give 24, so no other instance field may be present.
    EXPECT_EQ(sr::ClassOf<GameObject>()->instanceSize, 24u);
    EXPECT_EQ(sr::FindClass(CoreImage(), "SedgeEngine", "Object"), sr::ClassOf<Object>());
}

TEST_F(ObjectTest, EngineNullComparison)
{
    auto* a = sr::New<GameObject>();
    auto* b = sr::New<GameObject>();
    Bind(a);
    Bind(b);
    Object* none = nullptr;

    EXPECT_TRUE(Object::op_Equality(none, none));
    EXPECT_TRUE(Object::op_Equality(a, a));
    EXPECT_FALSE(Object::op_Equality(a, b));
    EXPECT_FALSE(Object::op_Equality(a, none));
    EXPECT_FALSE(Object::op_Equality(none, a));
    EXPECT_TRUE(Object::op_Implicit(a));
    EXPECT_FALSE(Object::op_Implicit(none));

    Unbind(a);
    Unbind(b);
    // Unbinding changes only the native side. The script pointer a is still non-null, yet it now
    // compares equal to null in both argument orders.
    EXPECT_TRUE(Object::op_Equality(a, none));
    EXPECT_TRUE(Object::op_Equality(none, a));
    EXPECT_FALSE(Object::op_Inequality(a, none));
    EXPECT_FALSE(Object::op_Implicit(a));
    // Two destroyed wrappers are still two objects.
    EXPECT_FALSE(Object::op_Equality(a, b));
    // Equality with null is therefore not transitive: a and b each equal none, but not each other.
    EXPECT_TRUE(Object::op_Equality(a, a));
}

TEST_F(ObjectTest, ScriptCallersSeeTheSameEngineNull)
{
    auto* a = sr::New<GameObject>();
    Bind(a);
    // Operators are found by name and argument count. Both are static, so Invoke gets a null
    // target below.
    sr::Method* equality = sr::FindMethod(sr::ClassOf<Object>(), "op_Equality", 2);
    sr::Method* truth = sr::FindMethod(sr::ClassOf<Object>(), "op_Implicit", 1);
    ASSERT_NE(equality, nullptr);
    ASSERT_NE(truth, nullptr);
    auto call = [](sr::Method* m, void** args) {
        System::Exception* exception = nullptr;
        bool result = sr::Unbox<bool>(sr::Invoke(m, nullptr, args, &exception));
        EXPECT_EQ(exception, nullptr);
        return result;
    };
    // Reference arguments are passed as the object pointers themselves. The arrays are reused
    // after Unbind, so only the native state of a differs between the two rounds.
    void* compare[] = {a, nullptr};
    void* test[] = {a};
    EXPECT_FALSE(call(equality, compare));
    EXPECT_TRUE(call(truth, test));
    Unbind(a);
    EXPECT_TRUE(call(equality, compare));
    EXPECT_FALSE(call(truth, test));
}

TEST_F(ObjectTest, EqualsAndHashCode)
{
    auto* a = sr::New<GameObject>();
    Bind(a);
    System::Object* plain = sr::Str("not an engine object");
    // Taken while the object is alive and compared after Unbind: a hash that changed on
    // destruction would lose the object in any hash table keyed by it.
    const int32_t hash = a->GetHashCode();

    EXPECT_TRUE(a->Equals(a));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_FALSE(a->Equals(plain));
    Unbind(a);
    // Once destroyed, the object equals null but still no foreign script object.
    EXPECT_TRUE(a->Equals(nullptr));
    EXPECT_FALSE(a->Equals(plain));
    EXPECT_EQ(a->GetHashCode(), hash);
}

TEST_F(ObjectTest, InstanceIDIsReadFromNativeMemoryAfterOneQuery)
{
    // The offset is cached in a static that earlier tests may have filled. With -1 restored, the
    // first GetInstanceID has to ask the engine again.
    Object::OffsetOfInstanceIDInCPlusPlusObject = -1;
    auto* a = sr::New<GameObject>();
    auto* b = sr::New<GameObject>();
    Bind(a);
    Bind(b);
    // Read straight from the fake native object, so the expected value does not depend on the code
    // under test.
    const int32_t idA = static_cast<FakeNative*>(a->m_CachedPtr)->instanceID;
    EXPECT_EQ(a->GetInstanceID(), idA);
    // The fake hands out IDs in steps of -2 in Bind order: if a had -10, b would have -12.
    EXPECT_EQ(b->GetInstanceID(), idA - 2);
    EXPECT_EQ(a->GetInstanceID(), idA);
    // Three reads on two objects cost one query, since the offset is shared by all objects.
    EXPECT_EQ(Engine().offsetQueries, 1);
    Unbind(a);
    EXPECT_EQ(a->GetInstanceID(), 0);
}

TEST_F(ObjectTest, NameAndToString)
{
    auto* a = sr::New<GameObject>();
    Bind(a, "Board");
    EXPECT_EQ(sr::ToUtf8(a->get_name()), "Board");
    a->set_name(sr::Str("Tile"));
    // The text is the name followed by the full class name in brackets. "Tile" instead of "Board"
    // also shows that set_name took effect.
    EXPECT_EQ(sr::ToUtf8(a->ToString()), "Tile (SedgeEngine.GameObject)");
    Unbind(a);
    // ToString tolerates a destroyed object, while set_name on the same object raises.
    EXPECT_EQ(sr::ToUtf8(a->ToString()), "null");
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { a->set_name(sr::Str("x")); }));
}

TEST_F(ObjectTest, InstantiateRefusals)
{
    const Vector3 at{};
    const Quaternion identity{0, 0, 0, 1};
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { Object::Instantiate(nullptr, at, identity); }));

    auto* asset = sr::New<ScriptableObject>();
    // The asset is bound, so it is refused for its kind and not for being engine-null.
    Bind(asset);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { Object::Instantiate(asset, at, identity); }));
    // Both refusals happened on the script side.
    EXPECT_EQ(Engine().engineCalls, 0);

    // A destroyed source passes the argument check and fails in the engine.
    auto* source = sr::New<GameObject>();
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { Object::Instantiate(source, at, identity); }));

    // A clone that is engine-null after creation.
    Bind(source);
    // The clone is never bound, so it is a non-null pointer that counts as engine-null.
    // Instantiate has to treat it like the plain null answer tried afterwards.
    auto* clone = sr::New<GameObject>();
    g_Answer = clone;
    EXPECT_TRUE(Raises<SedgeException>([&] { Object::Instantiate(source, at, identity); }));
    g_Answer = nullptr;
    EXPECT_TRUE(Raises<SedgeException>([&] { Object::Instantiate(source, at, identity); }));
}

TEST_F(ObjectTest, DestroyDefaultsToNoDelay)
{
    auto* a = sr::New<GameObject>();
    // A non-zero delay goes first, so that the 0 seen after the second call cannot be a leftover
    // initial value.
    Object::Destroy(a, 2.5f);
    EXPECT_EQ(Engine().lastTime, 2.5f);
    Object::Destroy(a);
    EXPECT_EQ(Engine().lastTime, 0.0f);
    EXPECT_EQ(g_Seen, a);
}

TEST_F(ObjectTest, FindObjectOfType)
{
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<GameObject>());
    auto* found = sr::New<GameObject>();
    // Only the first slot is filled, and the first element is the one returned.
    auto* objects = sr::Array<Object*>::New(2);
    (*objects)[0] = found;
    g_Answer = objects;
    EXPECT_EQ(Object::FindObjectOfType(type), found);
    g_Answer = sr::Array<Object*>::New(0);
    EXPECT_EQ(Object::FindObjectOfType(type), nullptr);
    // The engine refused the type: no array.
    g_Answer = nullptr;
    // A null array raises, whereas the empty array above is an ordinary miss that gives null.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { Object::FindObjectOfType(type); }));
}
}
}
