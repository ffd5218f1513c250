// The 2D internal calls as the script runtime resolves them: the scene ray cast
// by handle (all zero without a hit or a scene), the settings switch, and the
// rigid body's pose, velocity and force calls on the native object behind a
// wrapper.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/ScriptBindings/Physics2DBindings.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The scene as the internal call takes it: a pointer to a struct holding the handle and nothing
// else.
struct SceneArgument
{
    int32_t handle;
};

// A script object's layout as the bindings read it: the native pointer after the header.
struct FakeWrapper
{
    // Header plus one pointer, which is all the bindings need to find the native object. The
    // alignment lets the buffer be read as an object holding a pointer.
    alignas(8) unsigned char bytes[kScriptObjectFirstFieldOffset + sizeof(void*)] = {};
    // Stores the bare native pointer. The wrapper does not own the object, which must outlive
    // every call made through it.
    explicit FakeWrapper(Object* native) { SetFirstFieldPointer(Self(), native); }
    ScriptingObjectPtr Self() { return reinterpret_cast<ScriptingObjectPtr>(bytes); }
};

// Looks an internal call up by its full script name and casts it to F. Nothing checks that F
// matches the registered function, so each typedef in the tests must repeat the native signature
// exactly.
template<class F>
F Resolve(const char* name)
{
    const void* function = sr::ResolveInternalCall(name);
    // EXPECT does not stop the test, so a missing name comes back as null. Callers that want a
    // clean stop add their own ASSERT_NE.
    EXPECT_NE(function, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(function));
}

class Physics2DBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // Resolve finds a call only once its class is registered, so these three come before any
        // test body. The first covers the scene ray cast, the others the settings switch and the
        // rigid body calls.
        RegisterBindings_SedgeEngine_PhysicsScene2D();
        RegisterBindings_SedgeEngine_Physics2D();
        RegisterBindings_SedgeEngine_Rigidbody2D();
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
    }
    void TearDown() override
    {
        // Raw pointers are kept here, so a test must not destroy a box itself or this loop would
        // touch it a second time.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroyObjectHighLevel(*it);
        // Restored before the delete so that the manager slot does not hold a deleted object.
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    GameObject& Box(const Vector3f& at, bool body)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Box", components, 1);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(at);
        // Without gravity, a simulated step moves the body only by what the test itself asked for.
        if (body)
            static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr))->SetGravityScale(0.0f);
        AddComponentByName(go, "BoxCollider2D", nullptr);
        return go;
    }
    std::vector<GameObject*> m_Objects;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
};

TEST_F(Physics2DBindingsTest, SceneRaycastAndSettingsSwitch)
{
    GameObject& go = Box(Vector3f(3, 0, 0), false);
    // Vectors and filter go in by pointer and the hit comes back through the last parameter, as
    // the call returns nothing.
    typedef void (*RaycastCall)(const SceneArgument*, const Vector2f*, const Vector2f*, float, const ContactFilter*, RaycastHit2D*);
    RaycastCall raycast = Resolve<RaycastCall>("SedgeEngine.PhysicsScene2D::Raycast_Internal_Injected");
    ASSERT_NE(raycast, nullptr);
    const SceneArgument scene{GetPhysicsManager2D()->GetDefaultPhysicsScene()};
    const Vector2f origin(0, 0), right(1, 0), up(0, 1);
    const ContactFilter filter;
    RaycastHit2D hit;
    raycast(&scene, &origin, &right, 10.0f, &filter, &hit);
    EXPECT_EQ(hit.collider, go.QueryComponent<BoxCollider2D>()->GetInstanceID());
    // The box is centred on x 3 and is one unit wide, so a ray from 0 meets its left face at 3 -
    // 0.5 = 2.5.
    EXPECT_FLOAT_EQ(hit.point.x, 2.5f);
    // No hit, or a handle that names no scene: the result is all zero.
    raycast(&scene, &origin, &up, 10.0f, &filter, &hit);
    // `hit` still held the box from the first cast, so a zero here shows that a miss overwrites
    // the result and does not leave it as it was.
    EXPECT_EQ(hit.collider, 0);
    EXPECT_EQ(hit.distance, 0.0f);
    const SceneArgument gone{4242};
    raycast(&gone, &origin, &right, 10.0f, &filter, &hit);
    EXPECT_EQ(hit.collider, 0);

    typedef bool (*FlagCall)();
    FlagCall hitsTriggers = Resolve<FlagCall>("SedgeEngine.Physics2D::get_queriesHitTriggers");
    ASSERT_NE(hitsTriggers, nullptr);
    // The field is written directly and both values are tried, so the call has to read the
    // installed settings object each time it is made.
    m_Settings->m_QueriesHitTriggers = false;
    EXPECT_FALSE(hitsTriggers());
    m_Settings->m_QueriesHitTriggers = true;
    EXPECT_TRUE(hitsTriggers());
}

TEST_F(Physics2DBindingsTest, RigidbodyCallsReachTheNativeBody)
{
    GameObject& go = Box(Vector3f(1, 2, 0), true);
    Rigidbody2D* rb = go.QueryComponent<Rigidbody2D>();
    FakeWrapper wrapper(rb);
    typedef void (*GetVector)(ScriptingObjectPtr, Vector2f*);
    typedef void (*SetVector)(ScriptingObjectPtr, const Vector2f*);
    typedef float (*GetFloat)(ScriptingObjectPtr);
    typedef void (*SetFloat)(ScriptingObjectPtr, float);
    typedef void (*AddForce)(ScriptingObjectPtr, const Vector2f*, int32_t);

    Vector2f v;
    // Nothing has set the body's pose yet: 1 and 2 come from the Transform placed in Box, whose z
    // is dropped.
    Resolve<GetVector>("SedgeEngine.Rigidbody2D::get_position_Injected")(wrapper.Self(), &v);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    const Vector2f to(5, 6);
    Resolve<SetVector>("SedgeEngine.Rigidbody2D::set_position_Injected")(wrapper.Self(), &to);
    // Read from the native body with no step in between, so set_position acts at once, unlike
    // MoveRotation below.
    EXPECT_FLOAT_EQ(rb->GetPosition().x, 5.0f);
    Resolve<SetFloat>("SedgeEngine.Rigidbody2D::set_rotation")(wrapper.Self(), 30.0f);
    EXPECT_NEAR(Resolve<GetFloat>("SedgeEngine.Rigidbody2D::get_rotation")(wrapper.Self()), 30.0f, 1e-4f);
    const Vector2f speed(2, 0);
    Resolve<SetVector>("SedgeEngine.Rigidbody2D::set_velocity_Injected")(wrapper.Self(), &speed);
    Resolve<GetVector>("SedgeEngine.Rigidbody2D::get_velocity_Injected")(wrapper.Self(), &v);
    EXPECT_FLOAT_EQ(v.x, 2.0f);
    Resolve<SetFloat>("SedgeEngine.Rigidbody2D::set_angularVelocity")(wrapper.Self(), 90.0f);
    EXPECT_NEAR(Resolve<GetFloat>("SedgeEngine.Rigidbody2D::get_angularVelocity")(wrapper.Self()), 90.0f, 1e-3f);
    const Vector2f kick(0, 3);
    Resolve<AddForce>("SedgeEngine.Rigidbody2D::AddForce_Injected")(wrapper.Self(), &kick, kForceMode2DImpulse);
    // An impulse changes velocity by impulse / mass at once. The y velocity was 0 after
    // set_velocity, so 3 / mass is the whole of it.
    EXPECT_NEAR(rb->GetVelocity().y, 3.0f / rb->GetBody()->GetMass(), 1e-4f);
    // The move is carried out by the next step. The body stands at 30 and turns at 90 per second,
    // which alone would bring it to 30 + 90 * 0.02 = 31.8; ending at 45 shows that the requested
    // angle wins.
    Resolve<SetFloat>("SedgeEngine.Rigidbody2D::MoveRotation_Angle")(wrapper.Self(), 45.0f);
    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(rb->GetScene(), 0.02f));
    EXPECT_NEAR(rb->GetRotation(), 45.0f, 1e-3f);
}
} // namespace
