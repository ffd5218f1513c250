// The scene queries as a game's scripts call them, against several colliders
// made in no particular order: the ray answers the nearest first and its
// array form every hit by distance along the ray; the circle overlap answers
// its colliders by the depth of their Transforms, nearest the camera first.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;
// Assembly the suite starts scripting with. It stays in every list passed to UseTestAssemblies
// below, while the physics module's assembly is the one taken out and put back.
constexpr char kAssembly[] = "Physics2DQueryScriptTest.dll";

// The image handed in is ignored. The module's classes go into an image of their own name, so they
// are found under kPhysics2DModuleAssembly and not under the test assembly.
void Register(sr::Image*)
{
    S::RegisterPhysics2DModule(sr::GetOrCreateImage(S::kPhysics2DModuleAssembly));
}

class Physics2DBindingsScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(kAssembly, &Register));
        // Class lookups go through this list, so both names are needed: with the module's left
        // out, RaycastHit2D cannot be found, which the second test uses on purpose.
        UseTestAssemblies({kAssembly, S::kPhysics2DModuleAssembly});
    }
    void SetUp() override
    {
        // The settings slot is shared by the whole process. Its present occupant is kept here so
        // that TearDown can put it back, and the fixture's own reset object stands in meanwhile,
        // giving each test the default settings.
        m_PreviousSettings = ManagerInstanceAt(kPhysics2DSettings);
        m_Settings = Object::Produce<Physics2DSettings>();
        m_Settings->Reset();
        SetManagerInstance(kPhysics2DSettings, m_Settings);
    }
    void TearDown() override
    {
        // Newest first, and by id instead of by pointer: an object that is already gone gives null
        // from IDToPointer and is skipped, so a test may destroy things itself.
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        GetPhysicsManager2D()->ReleaseScriptObjects();
        // The old settings go back into the slot before the fixture's object is deleted, otherwise
        // the slot would point at a deleted object in between.
        SetManagerInstance(kPhysics2DSettings, m_PreviousSettings);
        DeleteObjectAndUnregister(m_Settings);
    }
    // A static unit box; the id of its collider.
    int32_t Box(const Vector3f& at)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Box", components, 1);
        m_Made.push_back(go.GetInstanceID());
        // The box is placed before it gets its collider. No Rigidbody2D is added, which is what
        // makes it static, and the z given here is the depth the overlap results are sorted by.
        go.QueryComponent<Transform>()->SetPosition(at);
        // The collider's id is returned and not the GameObject's, because hits name what they
        // struck by m_Collider.
        return AddComponentByName(go, "BoxCollider2D", nullptr)->GetInstanceID();
    }

    // Ids of the GameObjects, in the order they were made. The collider ids returned by Box are
    // not kept here, since colliders go with their GameObject.
    std::vector<int32_t> m_Made;
    Object* m_PreviousSettings = nullptr;
    Physics2DSettings* m_Settings = nullptr;
};

TEST_F(Physics2DBindingsScriptTest, RayAndCircleAnswerTheirHitsSorted)
{
    // Made out of order along x and in depth: x 7, 3, 5, 9 at z 2, -1, 4, 0.
    const int32_t at7 = Box(Vector3f(7, 0, 2)), at3 = Box(Vector3f(3, 0, -1)), at5 = Box(Vector3f(5, 0, 4)), at9 = Box(Vector3f(9, 0, 0));
    ASSERT_TRUE(GetPhysicsManager2D()->Simulate(GetPhysicsManager2D()->GetPhysicsScene(GetPhysicsManager2D()->GetDefaultPhysicsScene()), 0.02f));
    const float inf = std::numeric_limits<float>::infinity();
    // All layers and a depth range without ends, so boxes at z from -1 to 4 all pass and only the
    // ray's geometry decides what is hit.
    const S::ContactFilter2D all = S::ContactFilter2D::MakeLayerDepthFilter(S::Physics2D::AllLayers, -inf, inf);

    struct Case
    {
        const char* name;
        S::Vector2 origin, direction;
        std::vector<int32_t> order;
    };
    // Each box reaches 0.5 to either side of its x. From 0 to the right the near faces lie at 2.5,
    // 4.5, 6.5 and 8.5; from 12 to the left the distances are the same in the opposite order of
    // boxes. From 6 the ray starts in the gap between 5.5 and 6.5, so the boxes at 3 and 5 are
    // behind it.
    const Case rays[] = {
        {"to the right", {0, 0}, {1, 0}, {at3, at5, at7, at9}},
        {"to the left", {12, 0}, {-1, 0}, {at9, at7, at5, at3}},
        {"from between", {6, 0}, {1, 0}, {at7, at9}},
    };
    for (const Case& c : rays)
    {
        // The form without a results array answers a single hit, which has to be the first of the
        // sorted order.
        EXPECT_EQ(S::Physics2D::Raycast(c.origin, c.direction, 20.0f).m_Collider, c.order.front()) << c.name;
        // Eight slots for at most four hits, so the count returned is the number of hits and not
        // the size of the array.
        sr::Array<S::RaycastHit2D>* results = sr::Array<S::RaycastHit2D>::New(8);
        const int32_t count = S::Physics2D::Raycast(c.origin, c.direction, all, results, 20.0f);
        std::vector<int32_t> got;
        for (int32_t i = 0; i < count; ++i)
            got.push_back(results->data()[i].m_Collider);
        EXPECT_EQ(got, c.order) << c.name;
        // Strictly less, as no two boxes have their near faces at the same distance from an
        // origin.
        for (int32_t i = 1; i < count; ++i)
            EXPECT_LT(results->data()[i - 1].get_fraction(), results->data()[i].get_fraction()) << c.name << " " << i;
        // A buffer too short for every hit keeps the nearest.
        sr::Array<S::RaycastHit2D>* two = sr::Array<S::RaycastHit2D>::New(2);
        // Every ray above hits at least two boxes, so two slots are always filled. The assert also
        // guards the two reads that follow.
        ASSERT_EQ(S::Physics2D::Raycast(c.origin, c.direction, all, two, 20.0f), 2) << c.name;
        EXPECT_EQ(two->data()[0].m_Collider, c.order[0]) << c.name;
        EXPECT_EQ(two->data()[1].m_Collider, c.order[1]) << c.name;
    }

    // The orders follow z, not x. Radius 4 around x 6 covers 2 to 10 and meets all four boxes, at
    // z -1, 0, 2 and 4. Radius 1.2 covers 4.8 to 7.2 and touches only the boxes at 5 and 7, whose
    // depths 4 and 2 put the one at 7 first. The last circle spans y 4 to 6, above every box.
    const struct
    {
        const char* name;
        S::Vector2 centre;
        float radius;
        std::vector<int32_t> order;
    } circles[] = {
        {"around all four", {6, 0}, 4.0f, {at3, at9, at7, at5}},
        {"around the middle two", {6, 0}, 1.2f, {at7, at5}},
        {"around none", {6, 5}, 1.0f, {}},
    };
    for (const auto& c : circles)
    {
        sr::Array<S::Collider2D*>* found = S::Physics2D::OverlapCircleAll(c.centre, c.radius);
        // An overlap that finds nothing still answers an array, of length 0, so scripts can loop
        // over it without a null test.
        ASSERT_NE(found, nullptr) << c.name;
        std::vector<int32_t> got;
        for (int32_t i = 0; i < found->get_Length(); ++i)
            got.push_back(found->data()[i]->GetInstanceID());
        EXPECT_EQ(got, c.order) << c.name;
    }
}
// What the bindings raise instead of answering: a null or destroyed rigid body,
// a null results container, and a hit list to grow while the hit's script class
// cannot be found.
TEST_F(Physics2DBindingsScriptTest, BadArgumentsRaiseTheirScriptExceptions)
{
    // Stands in the way of the rays along x used below, so the list cases have one hit to store.
    const int32_t box = Box(Vector3f(3, 0, 0));
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("Body", components, 1);
    m_Made.push_back(go.GetInstanceID());
    Rigidbody2D* native = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
    auto* body = static_cast<S::Rigidbody2D*>(ScriptingWrapperFor(native));
    // The wrapper has to be fetched while the native body still exists. Destroying only the
    // component then leaves `body` as a script object without a native one behind it, and its
    // GameObject stays for TearDown.
    DestroyObjectHighLevel(native);
    typedef void (*GetVector)(ScriptingObjectPtr, Vector2f*);
    // The internal call is resolved by name so that null can be passed as the script object
    // itself. Calling get_velocity on a null C++ pointer would be undefined behaviour instead of a
    // test of the binding.
    const auto getVelocity = reinterpret_cast<GetVector>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.Rigidbody2D::get_velocity_Injected")));
    ASSERT_NE(getVelocity, nullptr);
    const float inf = std::numeric_limits<float>::infinity();
    const S::ContactFilter2D all = S::ContactFilter2D::MakeLayerDepthFilter(S::Physics2D::AllLayers, -inf, inf);
    // Starts empty, so storing even one hit makes it grow, and growing is the step that needs the
    // hit's script class.
    auto* hits = sr::New<System::Collections::Generic::List<S::RaycastHit2D>>();
    using HitList = System::Collections::Generic::List<S::RaycastHit2D>;

    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* exception;  // script class name
        const char* text;       // in the message, or the argument's name
        // Takes the physics module's assembly out of the lookup list for the length of this one
        // call.
        bool withoutHitClass;
    };
    // The calls capture locals by reference, which is fine as they run inside this test, before
    // those locals go out of scope.
    const Case cases[] = {
        {"null rigid body", [&] { Vector2f v; getVelocity(nullptr, &v); }, "NullReferenceException", "", false},
        {"destroyed rigid body, read", [&] { body->get_velocity(); }, "NullReferenceException", "", false},
        {"destroyed rigid body, pushed", [&] { body->AddForce(S::Vector2{0, 1}); }, "NullReferenceException", "", false},
        {"null results array",
            [&] { S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, all, static_cast<sr::Array<S::RaycastHit2D>*>(nullptr), 10.0f); },
            "ArgumentNullException", "results", false},
        {"null results list",
            [&] { S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, all, static_cast<HitList*>(nullptr), 10.0f); },
            "ArgumentNullException", "results", false},
        {"null results of the 3D ray",
            [&] { S::Physics2D::GetRayIntersectionNonAlloc(S::Ray{{0, 0, -5}, {0, 0, 1}}, nullptr); },
            "ArgumentNullException", "results", false},
        {"hit list to grow without the hit class",
            [&] { S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, all, hits, 10.0f); },
            "ArgumentException", "Cannot unmarshal. No scripting class type for element!", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.withoutHitClass)
            UseTestAssemblies({kAssembly});
        TestLogCapture log;
        std::string raised, text;
        try
        {
            c.call();
        }
        catch (const sr::ScriptException& e)
        {
            raised = e.Object()->GetClass()->name;
            auto* argument = e.As<System::ArgumentNullException>();
            // An ArgumentNullException is judged by its parameter name, the others by their
            // message. Where the table gives "" as the text, find answers 0 and only the
            // exception's class is checked.
            text = argument != nullptr ? sr::ToUtf8(argument->get_ParamName()) : sr::ExceptionMessage(e.Object());
        }
        if (c.withoutHitClass)
        {
            // The full list has to come back before the next use of the module's classes,
            // including the final ray cast of this test.
            UseTestAssemblies({kAssembly, S::kPhysics2DModuleAssembly});
            EXPECT_TRUE(log.Contains("Unable to find type [SedgeEngine.Physics2DModule.dll]SedgeEngine.RaycastHit2D"));
        }
        // A call that raises nothing leaves `raised` empty, so it fails here and not silently.
        EXPECT_EQ(raised, c.exception);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    // With the class found again the list grows and takes the hit.
    EXPECT_EQ(S::Physics2D::Raycast(S::Vector2{0, 0}, S::Vector2{1, 0}, all, hits, 10.0f), 1);
    // This is the same list the failed call was given; its first entry is the new hit, so the
    // failure left nothing in it.
    EXPECT_EQ(hits->get_Item(0).m_Collider, box);
}
} // namespace
