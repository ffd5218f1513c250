// The transform internal calls as script code reaches them: by name, with
// wrappers whose native pointer follows the script header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bindings/TransformBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace TransformBindingTests
{
struct Wrapper : System::Object
{
    void* m_CachedPtr;
};
}

namespace
{
using TransformBindingTests::Wrapper;

sr::Class* WrapperClass()
{
    static sr::Class* klass = [] {
        sr::Initialize();
        sr::DefineClass<Wrapper, System::Object>(sr::GetOrCreateImage("TransformBindingTests.dll"),
            "TransformBindingTests", "Wrapper");
        return sr::ClassOf<Wrapper>();
    }();
    return klass;
}

class TransformBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        RegisterBindings_SedgeEngine_Transform();
    }
    void TearDown() override
    {
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
    }
    Transform* Make(const char* name)
    {
        GameObject& go = CreateGameObject(name);
        m_Created.push_back(go.GetInstanceID());
        return go.QueryTransform();
    }
    // A wrapper pointing at the object; the collector keeps it alive from the stack.
    static System::Object* WrapperOf(Object* object)
    {
        Wrapper* w = static_cast<Wrapper*>(sr::NewObject(WrapperClass()));
        w->m_CachedPtr = object;
        return w;
    }
    template<class F>
    static F Resolve(const char* signature)
    {
        return reinterpret_cast<F>(const_cast<void*>(sr::ResolveInternalCall(signature)));
    }
    std::vector<int32_t> m_Created;
};

TEST_F(TransformBindingTest, GetChildOutOfRangeRaisesScriptException)
{
    typedef System::Object* (*GetChild)(System::Object*, int32_t);
    typedef int32_t (*ChildCount)(System::Object*);
    GetChild getChild = Resolve<GetChild>("SedgeEngine.Transform::GetChild(System.Int32)");
    ChildCount childCount = Resolve<ChildCount>("SedgeEngine.Transform::get_childCount()");
    ASSERT_NE(nullptr, getChild);
    ASSERT_NE(nullptr, childCount);

    Transform* parent = Make("Parent");
    Transform* child = Make("Child");
    ASSERT_TRUE(child->SetParent(parent));
    System::Object* self = WrapperOf(parent);
    EXPECT_EQ(1, childCount(self));
    EXPECT_NO_THROW(getChild(self, 0));
    for (int32_t index : {-1, 1, 1000})
    {
        std::string message;
        try
        {
            getChild(self, index);
        }
        catch (const sr::ScriptException& e)
        {
            message = sr::ExceptionMessage(e.Object());
        }
        EXPECT_EQ("Transform child out of bounds", message) << index;
    }

    // A receiver whose object is gone raises the null-reference exception.
    System::Object* dead = WrapperOf(nullptr);
    bool nullReference = false;
    try
    {
        childCount(dead);
    }
    catch (const sr::ScriptException& e)
    {
        nullReference = e.Is<System::NullReferenceException>();
    }
    EXPECT_TRUE(nullReference);
}

TEST_F(TransformBindingTest, SetParentAndDetachThroughCalls)
{
    typedef void (*SetParent)(System::Object*, System::Object*, bool);
    typedef void (*Detach)(System::Object*);
    SetParent setParent = Resolve<SetParent>("SedgeEngine.Transform::SetParent(SedgeEngine.Transform,System.Boolean)");
    Detach detach = Resolve<Detach>("SedgeEngine.Transform::DetachChildren()");
    ASSERT_NE(nullptr, setParent);
    ASSERT_NE(nullptr, detach);

    Transform* parent = Make("Parent");
    Transform* child = Make("Child");
    parent->SetLocalPosition(Vector3f(0, 4, 0));
    child->SetLocalPosition(Vector3f(1, 0, 0));
    setParent(WrapperOf(child), WrapperOf(parent), false); // local values stay
    ASSERT_EQ(parent, child->GetParent());
    EXPECT_FLOAT_EQ(4.0f, child->GetPosition().y);
    detach(WrapperOf(parent));
    EXPECT_EQ(nullptr, child->GetParent());
    EXPECT_FLOAT_EQ(4.0f, child->GetPosition().y);
    setParent(WrapperOf(child), nullptr, true);
    EXPECT_EQ(nullptr, child->GetParent());
}

TEST_F(TransformBindingTest, PositionAndRotationInOneCallMatchTheTwoCalls)
{
    typedef void (*GetBoth)(System::Object*, Vector3f*, Quaternionf*);
    typedef void (*GetPosition)(System::Object*, Vector3f*);
    typedef void (*GetRotation)(System::Object*, Quaternionf*);
    GetBoth both = Resolve<GetBoth>("SedgeEngine.Transform::GetPositionAndRotation_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
    GetPosition position = Resolve<GetPosition>("SedgeEngine.Transform::get_position_Injected(SedgeEngine.Vector3&)");
    GetRotation rotation = Resolve<GetRotation>("SedgeEngine.Transform::get_rotation_Injected(SedgeEngine.Quaternion&)");
    ASSERT_NE(nullptr, both);
    ASSERT_NE(nullptr, position);
    ASSERT_NE(nullptr, rotation);

    // A root, a child under a turned and scaled parent, and a grandchild below it.
    Transform* root = Make("Root");
    Transform* child = Make("Child");
    Transform* grandchild = Make("Grandchild");
    root->SetLocalPosition(Vector3f(3, -2, 5));
    root->SetLocalRotation(EulerToQuaternion(Vector3f(0.3f, 1.1f, -0.4f)));
    root->SetLocalScale(Vector3f(2, 1, 0.5f));
    ASSERT_TRUE(child->SetParent(root));
    child->SetLocalPosition(Vector3f(1, 4, -1));
    child->SetLocalRotation(EulerToQuaternion(Vector3f(-0.7f, 0.2f, 2.5f)));
    ASSERT_TRUE(grandchild->SetParent(child));
    grandchild->SetLocalPosition(Vector3f(0, 0, 2));
    for (Transform* t : {root, child, grandchild})
    {
        Vector3f p1(9, 9, 9), p2;
        Quaternionf r1(9, 9, 9, 9), r2;
        System::Object* self = WrapperOf(t);
        both(self, &p1, &r1);
        position(self, &p2);
        rotation(self, &r2);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p2[i], p1[i]) << t->GetName() << " " << i;
        EXPECT_EQ(r2.x, r1.x) << t->GetName();
        EXPECT_EQ(r2.y, r1.y) << t->GetName();
        EXPECT_EQ(r2.z, r1.z) << t->GetName();
        EXPECT_EQ(r2.w, r1.w) << t->GetName();
    }

    // A receiver whose object is gone raises the null-reference exception.
    Vector3f p;
    Quaternionf r;
    bool nullReference = false;
    try
    {
        both(WrapperOf(nullptr), &p, &r);
    }
    catch (const sr::ScriptException& e)
    {
        nullReference = e.Is<System::NullReferenceException>();
    }
    EXPECT_TRUE(nullReference);
}

// The watch read by either call: the plain take, or the take that hands back the
// world pose (GetPositionAndRotation's, bit for bit) exactly when it answers true.
TEST_F(TransformBindingTest, TheSyncWatchSeesEveryMoveOfItselfOrItsParentsOnce)
{
    typedef bool (*Call)(System::Object*);
    typedef bool (*TakePose)(System::Object*, Vector3f*, Quaternionf*);
    typedef void (*GetBoth)(System::Object*, Vector3f*, Quaternionf*);
    const Call claim = Resolve<Call>("SedgeEngine.Transform::Internal_ClaimSyncWatch()"),
               plainTake = Resolve<Call>("SedgeEngine.Transform::Internal_TakeSyncChanged()");
    const TakePose takePose =
        Resolve<TakePose>("SedgeEngine.Transform::Internal_TakeSyncChangedPose_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
    const GetBoth getBoth = Resolve<GetBoth>("SedgeEngine.Transform::GetPositionAndRotation_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
    ASSERT_TRUE(claim != nullptr && plainTake != nullptr && takePose != nullptr && getBoth != nullptr);
    for (const bool withPose : {false, true})
    {
        SCOPED_TRACE(withPose ? "the take with the pose" : "the plain take");
        const auto take = [&](System::Object* self) {
            if (!withPose)
                return plainTake(self);
            const Vector3f unset(-7, -7, -7);
            const Quaternionf unsetRotation(-7, -7, -7, -7);
            Vector3f position = unset, expected;
            Quaternionf rotation = unsetRotation, expectedRotation;
            getBoth(self, &expected, &expectedRotation);
            const bool changed = takePose(self, &position, &rotation);
            if (!changed)
            {
                expected = unset;
                expectedRotation = unsetRotation;
            }
            EXPECT_EQ(0, std::memcmp(&position, &expected, sizeof position)) << "position, changed " << changed;
            EXPECT_EQ(0, std::memcmp(&rotation, &expectedRotation, sizeof rotation)) << "rotation, changed " << changed;
            return changed;
        };
        Transform* root = Make("Root");
        Transform* watched = Make("Watched");
        Transform* other = Make("Other");
        ASSERT_TRUE(watched->SetParent(root));
        System::Object* self = WrapperOf(watched);
        ASSERT_TRUE(claim(self));
        EXPECT_FALSE(claim(self)) << "a second writer";
        EXPECT_TRUE(take(self)) << "a fresh claim";
        EXPECT_FALSE(take(self)) << "nothing moved";

        struct Case
        {
            const char* name;
            void (*act)(Transform* root, Transform* watched, Transform* other);
            bool changed;
        };
        const Case cases[] = {
            {"moved", [](Transform*, Transform* w, Transform*) { w->SetPosition(Vector3f(1, 2, 3)); }, true},
            {"set where it is", [](Transform*, Transform* w, Transform*) { w->SetPosition(w->GetPosition()); }, false},
            {"turned", [](Transform*, Transform* w, Transform*) { w->SetLocalRotation(EulerToQuaternion(Vector3f(0, 1, 0))); }, true},
            {"scaled", [](Transform*, Transform* w, Transform*) { w->SetLocalScale(Vector3f(2, 2, 2)); }, true},
            {"parent moved", [](Transform* r, Transform*, Transform*) { r->SetPosition(Vector3f(0, 5, 0)); }, true},
            {"parent turned", [](Transform* r, Transform*, Transform*) { r->SetLocalRotation(EulerToQuaternion(Vector3f(0.5f, 0, 0))); }, true},
            {"parent scaled", [](Transform* r, Transform*, Transform*) { r->SetLocalScale(Vector3f(1, 3, 1)); }, true},
            {"another object moved", [](Transform*, Transform*, Transform* o) { o->SetPosition(Vector3f(7, 0, 0)); }, false},
            {"moved to another parent, local values kept", [](Transform*, Transform* w, Transform* o) { w->SetParent(o, Transform::kLocalPositionStays); }, true},
            {"moved to the root, world values kept, then moved", [](Transform*, Transform* w, Transform*) {
                w->SetParent(nullptr, Transform::kWorldPositionStays);
                w->SetPosition(Vector3f(4, 4, 4)); }, true},
        };
        for (const Case& c : cases)
        {
            c.act(root, watched, other);
            EXPECT_EQ(c.changed, take(self)) << c.name;
            EXPECT_FALSE(take(self)) << c.name << ", asked again";
        }
        EXPECT_TRUE(take(WrapperOf(other))) << "an unclaimed transform always reads as changed";
    }
}
} // namespace
