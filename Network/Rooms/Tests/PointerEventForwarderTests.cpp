// Taps through the script-side ray cast: which boxes a cast from script meets,
// that the UI's physics raycaster can bind that cast, and which messages the
// pointer-event forwarder sends for presses and releases over them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Game/Screens/ClickNotifier.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace RoomsTest
{
// Records the forwarder's messages its object receives, with the object's name.
std::vector<std::string> s_Heard;

// Each handler appends the object's name and the message to s_Heard, for example "card OnTapDown",
// so a single list shows both who received a message and in what order.
struct TapProbe : SE::MonoBehaviour
{
    void Hear(const char* message) { s_Heard.push_back(sr::ToUtf8(get_gameObject()->get_name()) + " " + message); }
    void OnTapDown() { Hear("OnTapDown"); }
    void OnTapped() { Hear("OnTapped"); }
    void OnTapUp() { Hear("OnTapUp"); }
    void OnSecondaryDown() { Hear("OnSecondaryDown"); }
};

// Fills the suite's script images. Each engine or rooms module goes into the image of its own
// assembly, while the click notifier and the probe go into the test assembly's image. The strings
// given to Method are the names messages are sent by, so they have to match the forwarder's.
void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
    SE::RegisterPhysicsModule(sr::GetOrCreateImage(SE::kPhysicsModuleAssembly));
    Rooms::RegisterRooms(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    // The game's click notifier, which answers the forwarder's touch message.
    RegisterClickNotifier(image);
    sr::DefineClass<TapProbe, SE::MonoBehaviour>(image, "RoomsTest", "TapProbe")
        .Method<&TapProbe::OnTapDown>("OnTapDown")
        .Method<&TapProbe::OnTapped>("OnTapped")
        .Method<&TapProbe::OnTapUp>("OnTapUp")
        .Method<&TapProbe::OnSecondaryDown>("OnSecondaryDown");
}
}  // namespace RoomsTest

namespace
{
// Fixture for the taps. Script registration is done once for the suite, while the screen, the
// delayed calls and the scene objects are set up and taken down around each test. Objects have to
// be created through Make, directly or by Box or Forwarder, to be cleaned up.
class TapTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RoomsTest.dll", &RoomsTest::Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"RoomsTest.dll", Rooms::kRoomsAssembly, SE::kPhysicsModuleAssembly});
        InstallDelayedCallManager();
        SetScreenManagerForTests(&screen);
        screen.SetPhysicalScreen(800, 600, 96.0f, 60);
        // The list is a global and outlives the fixture, so lines left by an earlier test have to
        // go.
        RoomsTest::s_Heard.clear();
    }
    void TearDown() override
    {
        // Objects go in the reverse order of their making. They are looked up by instance ID
        // rather than kept as pointers, so one that a test has already destroyed is passed over.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        made.clear();
        // The slot points at this fixture's own screen member, which ends with the fixture, so it
        // must not stay installed.
        SetScreenManagerForTests(nullptr);
        RestoreDelayedCallManager();
    }

    GameObject& Make(const char* name, std::vector<const char*> components)
    {
        GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        made.push_back(go.GetInstanceID());
        return go;
    }
    // A box (a unit cube unless sized) whose object answers the forwarder's messages.
    GameObject& Box(const char* name, Vector3f at, Vector3f size = Vector3f(1, 1, 1))
    {
        GameObject& go = Make(name, {"Transform", "BoxCollider"});
        go.QueryComponent<Transform>()->SetPosition(at);
        go.QueryComponent<BoxCollider>()->SetSize(size);
        // As the fixed update does before the frame's taps: moves reach the physics scene.
        PhysicsManager::SyncTransforms();
        AddScriptForTests<RoomsTest::TapProbe>(go, "RoomsTest.dll", "RoomsTest", "TapProbe");
        return go;
    }
    // (A box's size and centre are the scene's: no shipped script sets them.)
    static BoxCollider* Box(GameObject& go) { return go.QueryComponent<BoxCollider>(); }
    static SE::BoxCollider* ScriptBox(GameObject& go)
    {
        // The cast is unchecked; it holds because the wrapper is asked for a native BoxCollider.
        // The object must therefore have one, as those made by Box do.
        return static_cast<SE::BoxCollider*>(ManagedWrapperForObject(go.QueryComponent<BoxCollider>()));
    }
    // A forwarder on a camera at the origin looking along +z over the 800 x 600 screen.
    Rooms::PointerEventForwarder* Forwarder(bool withCamera = true)
    {
        GameObject& eye = withCamera ? Make("eye", {"Transform", "Camera"}) : Make("eye", {"Transform"});
        auto* forwarder = AddScriptForTests<Rooms::PointerEventForwarder>(eye, Rooms::kRoomsAssembly, "", "PointerEventForwarder");
        // Start is called by hand here, and a test that wants frames calls Update itself.
        forwarder->Start();
        return forwarder;
    }

    ScreenManagerIPhone screen;
    std::vector<int32_t> made;
};

// The centre lies on the camera's axis, so its ray runs along +z and meets a box at x 0, y 0. The
// corner's ray passes beside the boxes these tests place, which makes it the pointer position for
// a miss.
const SE::Vector2 kCentre{400, 300};
const SE::Vector2 kCorner{2, 2};

TEST_F(TapTest, ScriptRayCastsMeetTheNearestLiveBoxWithinReachAndMask)
{
    // Hits are measured to the front face. The near box is 2 deep around z 5, so it is met at 4;
    // the far unit cube around 20 is met at 19.5; the one aside is met at 4.5, but only by a ray
    // that starts at x 10.
    GameObject& near = Box("near", Vector3f(0, 0, 5), Vector3f(2, 2, 2));
    GameObject& far = Box("far", Vector3f(0, 0, 20));
    GameObject& aside = Box("aside", Vector3f(10, 0, 5));
    // One cast and what it should meet. The optional change is applied to freshly reset boxes just
    // before the cast, and distance is read only when a hit is expected.
    struct Case
    {
        const char* what;
        void (*change)(GameObject& near, GameObject& far, GameObject& aside);
        SE::Vector3 origin, direction;
        float reach;
        int32_t mask;
        const char* expected;  // null: no hit
        float distance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The two masks differ for layer 2: with the near box there, the default mask goes through to
    // the far box at 19.5, while the mask of all layers still meets the near one at 4.
    const int32_t all = SE::Physics::AllLayers, normal = SE::Physics::DefaultRaycastLayers;
    // The direction's length must not scale the result: (0, 0, 7) still gives 4. Moving the far
    // box's centre by -17 puts it around 20 - 17 = 3, so its front face at 2.5 comes before the
    // near box's at 4.
    const Case cases[] = {
        {"the nearest box", nullptr, {0, 0, 0}, {0, 0, 1}, 200, normal, "near", 4},
        {"an unnormalised direction", nullptr, {0, 0, 0}, {0, 0, 7}, 200, normal, "near", 4},
        {"out of reach", nullptr, {0, 0, 0}, {0, 0, 1}, 3.9f, normal, nullptr, 0},
        {"endless reach", nullptr, {0, 0, 0}, {0, 0, 1}, inf, normal, "near", 4},
        {"a box beside the ray", nullptr, {10, 0, 0}, {0, 0, 1}, 200, normal, "aside", 4.5f},
        {"pointing away", nullptr, {0, 0, 0}, {0, 0, -1}, 200, normal, nullptr, 0},
        {"a direction of no length", nullptr, {0, 0, 0}, {0, 0, 0}, 200, normal, nullptr, 0},
        {"an origin at infinity", nullptr, {0, 0, -inf}, {0, 0, 1}, 200, normal, nullptr, 0},
        {"a direction that is not a number", nullptr, {0, 0, 0}, {0, std::nanf(""), 1}, 200, normal, nullptr, 0},
        {"an endless direction", nullptr, {0, 0, 0}, {0, 0, inf}, 200, normal, nullptr, 0},
        {"a reach that is not positive", nullptr, {0, 0, 0}, {0, 0, 1}, -1, normal, nullptr, 0},
        {"a reach that is not a number", nullptr, {0, 0, 0}, {0, 0, 1}, std::nanf(""), normal, nullptr, 0},
        {"the near box disabled from script", [](GameObject& n, GameObject&, GameObject&) { ScriptBox(n)->set_enabled(false); },
            {0, 0, 0}, {0, 0, 1}, 200, normal, "far", 19.5f},
        {"the near box on the ignore layer", [](GameObject& n, GameObject&, GameObject&) { n.SetLayer(2); }, {0, 0, 0},
            {0, 0, 1}, 200, normal, "far", 19.5f},
        {"the ignore layer named by the mask", [](GameObject& n, GameObject&, GameObject&) { n.SetLayer(2); }, {0, 0, 0},
            {0, 0, 1}, 200, all, "near", 4},
        {"a mask of no layer", nullptr, {0, 0, 0}, {0, 0, 1}, 200, 0, nullptr, 0},
        {"the far box moved by its centre",
            [](GameObject&, GameObject& f, GameObject&) { Box(f)->SetCenter(Vector3f(0, 0, -17)); }, {0, 0, 0},
            {0, 0, 1}, 200, normal, "far", 2.5f},
        {"the aside box grown into the ray",
            [](GameObject&, GameObject&, GameObject& a) {
                // A width of 30 around x 10 spans -5 to 25 and so covers the ray at x 0. The
                // centre moves to z 5 - 2 = 3, which puts the front face at 2.5, ahead of the near
                // box. Either change alone would leave the near box as the first hit.
                Box(a)->SetSize(Vector3f(30, 1, 1));
                Box(a)->SetCenter(Vector3f(0, 0, -2));
            },
            {0, 0, 0}, {0, 0, 1}, 200, normal, "aside", 2.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share the three boxes, so whatever an earlier case changed is undone first.
        // The far box's size is not reset because no case alters it; a new case that does must add
        // it here.
        for (GameObject* go : {&near, &far, &aside})
        {
            go->SetLayer(0);
            ScriptBox(*go)->set_enabled(true);
            Box(*go)->SetCenter(Vector3f(0, 0, 0));
        }
        Box(near)->SetSize(Vector3f(2, 2, 2));
        Box(aside)->SetSize(Vector3f(1, 1, 1));
        if (c.change != nullptr)
            c.change(near, far, aside);
        SE::RaycastHit hit{};
        // A stale distance is planted so that a miss has to be seen clearing the record: the
        // checks below expect 0 and no collider, not 99.
        hit.m_Distance = 99;
        const bool found = SE::Physics::Raycast(c.origin, c.direction, hit, c.reach, c.mask);
        ASSERT_EQ(found, c.expected != nullptr);
        if (!found)
        {
            EXPECT_EQ(hit.get_collider(), nullptr);
            EXPECT_EQ(hit.get_distance(), 0.0f);
            continue;
        }
        // The lines below call through the collider, so a missing one has to end the test here.
        ASSERT_NE(hit.get_collider(), nullptr);
        EXPECT_EQ(sr::ToUtf8(hit.get_collider()->get_gameObject()->get_name()), c.expected);
        EXPECT_TRUE(sr::IsInstanceOf(hit.get_collider(), sr::ClassOf<SE::BoxCollider>()));
        EXPECT_NEAR(hit.get_distance(), c.distance, 1e-3f);
        // In each case that hits, the ray starts at z 0 and runs along +z, so the point's z equals
        // the distance and the face that is met looks back along -z. A case with another origin or
        // direction would need its own expected values.
        EXPECT_NEAR(hit.get_point().z, c.distance, 1e-3f);
        EXPECT_NEAR(hit.get_normal().z, -1.0f, 1e-3f);
    }
    // The last case left this box across the ray at 2.5. It has to go back to x 10, or it would be
    // met before the near box that the checks below expect at 4.
    Box(aside)->SetSize(Vector3f(1, 1, 1));
    Box(aside)->SetCenter(Vector3f(0, 0, 0));
    // The ray form and the form without a hit record agree.
    SE::RaycastHit hit{};
    EXPECT_TRUE(SE::Physics::Raycast(SE::Ray::Create({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_NEAR(hit.get_distance(), 4.0f, 1e-3f);
    // Nothing stands straight above the origin, so this overload is tried on a miss.
    EXPECT_FALSE(SE::Physics::Raycast(SE::Vector3{0, 0, 0}, SE::Vector3{0, 1, 0}, 200.0f, normal));
    // A size given negative is kept; the box it stands for has its magnitude.
    Box(near)->SetSize(Vector3f(-2, 3, -4));
    const Vector3f size = Box(near)->GetSize();
    EXPECT_EQ((std::vector<float>{size.x, size.y, size.z}), (std::vector<float>{-2, 3, -4}));
    EXPECT_TRUE(SE::Physics::Raycast(SE::Ray::Create({0, 0, 0}, {0, 0, 1}), hit));
    // A depth of magnitude 4 around z 5 puts the front face at 5 - 4 / 2 = 3.
    EXPECT_NEAR(hit.get_distance(), 3.0f, 1e-3f);
    ReportDeferredWarnings(); // the negative-size warning of the next step
}

TEST_F(TapTest, TheUIsPhysicsQueryCacheBindsTheScriptRayCast)
{
    Box("target", Vector3f(0, 0, 5));
    // The cache is reached through a static instance, so it is reset before use to bind afresh,
    // and again at the end so that later tests do not inherit it.
    SE::EventSystems::PhysicsQueryCache::Reset();
    auto* cache = SE::EventSystems::PhysicsQueryCache::get_Instance();
    ASSERT_TRUE(cache->HasRayCast3D());
    SE::RaycastHit hit{};
    // A mask of -1 has every bit set, so the target's layer cannot be what decides the hit. The
    // unit cube around z 5 is met at 4.5.
    ASSERT_TRUE(cache->RayCast3D(SE::Ray::Create({0, 0, 0}, {0, 0, 1}), hit, 100.0f, -1));
    EXPECT_EQ(sr::ToUtf8(hit.get_collider()->get_gameObject()->get_name()), "target");
    EXPECT_NEAR(hit.get_distance(), 4.5f, 1e-3f);
    SE::EventSystems::PhysicsQueryCache::Reset();
}

// A touch that the forwarder reports reaches the click notifier on the object:
// it raises Clicked with that object and says a touch was reported, but only
// while someone listens; a release elsewhere is no touch.
TEST_F(TapTest, ATouchReachesTheClickNotifierOfTheObjectTouched)
{
    GameObject& card = Box("card", Vector3f(0, 0, 10), Vector3f(2, 2, 1));
    // This box is far to the side of the view but carries a notifier too, so a touch that went to
    // it by mistake would add "other" to the names collected below.
    GameObject& other = Box("other", Vector3f(30, 0, 10));
    for (GameObject* go : {&card, &other})
        AddScriptForTests<ClickNotifier>(*go, "RoomsTest.dll", "", "ClickNotifier");
    Rooms::PointerEventForwarder* forwarder = Forwarder();
    auto tap = [&](SE::Vector2 down, SE::Vector2 up) {
        forwarder->BeginPress(down);
        forwarder->EndPress(up);
    };
    // The flag is static and keeps its value between taps and tests, so it is cleared before each
    // stretch that expects it to stay false.
    ClickNotifier::clickReported = false;
    tap(kCentre, kCentre);
    EXPECT_FALSE(ClickNotifier::clickReported) << "no one listens";

    std::vector<std::string> clicked;
    auto* handler = System::Action<SE::GameObject*>::FromLambda([&](SE::GameObject* go) { clicked.push_back(sr::ToUtf8(go->get_name())); });
    ClickNotifier::AddClickedHandler(handler);
    // The press is on the card but the release is not, so the card gets no OnTapped, and the
    // notifier has nothing to answer even though a handler is now listening.
    tap(kCentre, kCorner);
    EXPECT_TRUE(clicked.empty());
    EXPECT_FALSE(ClickNotifier::clickReported);
    tap(kCentre, kCentre);
    EXPECT_EQ(clicked, std::vector<std::string>{"card"});
    EXPECT_TRUE(ClickNotifier::clickReported);

    // The handler writes to the local list by reference while the notifier's handlers are static,
    // so it has to be removed before the test returns. The tap after the removal also shows that
    // the list stays at one name.
    ClickNotifier::RemoveClickedHandler(handler);
    ClickNotifier::clickReported = false;
    tap(kCentre, kCentre);
    EXPECT_EQ(clicked.size(), 1u);
    EXPECT_FALSE(ClickNotifier::clickReported);
}

TEST_F(TapTest, PressesAndReleasesSendTheirMessagesToTheObjectsUnderThePointer)
{
    using Heard = std::vector<std::string>;
    struct Case
    {
        const char* what;
        std::vector<std::pair<char, SE::Vector2>> steps;  // 'd' press, 'u' release, 's' secondary press
        Heard expected;
    };
    // OnTapped needs the release to be over the object that was pressed, whereas OnTapUp goes to
    // the pressed object wherever the release happens. Centre then corner therefore gives
    // OnTapDown and OnTapUp without OnTapped, and a press that met nothing leaves the release with
    // no one to tell.
    const Case cases[] = {
        {"press and release over the same object", {{'d', kCentre}, {'u', kCentre}}, {"card OnTapDown", "card OnTapped", "card OnTapUp"}},
        {"release elsewhere", {{'d', kCentre}, {'u', kCorner}}, {"card OnTapDown", "card OnTapUp"}},
        {"press on empty space, release over the object", {{'d', kCorner}, {'u', kCentre}}, {}},
        {"a release without a press", {{'u', kCentre}}, {}},
        {"a secondary press, then a primary release over it", {{'s', kCentre}, {'u', kCentre}},
            {"card OnSecondaryDown", "card OnTapped", "card OnTapUp"}},
        {"two taps", {{'d', kCentre}, {'u', kCentre}, {'d', kCentre}, {'u', kCorner}},
            {"card OnTapDown", "card OnTapped", "card OnTapUp", "card OnTapDown", "card OnTapUp"}},
    };
    Box("card", Vector3f(0, 0, 10), Vector3f(2, 2, 1));
    Rooms::PointerEventForwarder* forwarder = Forwarder();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RoomsTest::s_Heard.clear();
        for (const auto& [kind, at] : c.steps)
        {
            if (kind == 'd')
                forwarder->BeginPress(at);
            else if (kind == 'u')
                forwarder->EndPress(at);
            else
            {
                // What the update does for the secondary button.
                forwarder->pressStart = at;
                // isPressed is not set on this path, yet the primary release that follows still
                // sends OnTapped and OnTapUp. A release thus goes by the pressed object, not by
                // that flag.
                forwarder->pressedObject = forwarder->ObjectUnderPointer(at);
                // A press over empty space gives no object, and the call below must not be made on
                // null.
                if (SE::Object::op_Implicit(forwarder->pressedObject))
                    forwarder->pressedObject->SendMessage(sr::Str("OnSecondaryDown"), SE::SendMessageOptions::DontRequireReceiver);
            }
        }
        EXPECT_EQ(RoomsTest::s_Heard, c.expected);
        // Each case ends with a release, which has to leave no press behind. The next case goes on
        // with the same forwarder, so leftovers would also spoil its messages.
        EXPECT_FALSE(forwarder->isPressed);
        EXPECT_EQ(forwarder->pressedObject, nullptr);
    }
}

TEST_F(TapTest, TheForwarderTracksItsPressAndTheLastHitPoint)
{
    Box("card", Vector3f(0, 0, 10), Vector3f(2, 2, 1));
    // Made with Make rather than Box, because Box would add the probe and this object must have no
    // method to answer with.
    GameObject& mute = Make("mute", {"Transform", "BoxCollider"});
    mute.QueryComponent<Transform>()->SetPosition(Vector3f(3, 0, 10));
    // Box does this for its own objects; one moved by hand needs it before a ray can meet it at
    // the new place.
    PhysicsManager::SyncTransforms();
    Rooms::PointerEventForwarder* forwarder = Forwarder();

    RoomsTest::s_Heard.clear();
    SE::GameObject* under = forwarder->ObjectUnderPointer(kCentre);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(sr::ToUtf8(under->get_name()), "card");
    // The card is 1 deep around z 10, so its front face is at 9.5.
    EXPECT_NEAR(Rooms::PointerEventForwarder::lastHitPoint.z, 9.5f, 1e-3f);
    // A miss keeps the last hit point.
    EXPECT_EQ(forwarder->ObjectUnderPointer(kCorner), nullptr);
    EXPECT_NEAR(Rooms::PointerEventForwarder::lastHitPoint.z, 9.5f, 1e-3f);

    forwarder->BeginPress(SE::Vector2{400, 300});
    EXPECT_TRUE(forwarder->isPressed);
    // No Update runs in this test, so the pointer is moved by hand. The offset is pointer minus
    // press start: 430 - 400 = 30 and 280 - 300 = -20.
    forwarder->pointerPosition = SE::Vector2{430, 280};
    const SE::Vector2 drag = forwarder->DragOffset();
    EXPECT_EQ(drag.x, 30.0f);
    EXPECT_EQ(drag.y, -20.0f);
    forwarder->EndPress(SE::Vector2{430, 280});
    EXPECT_EQ(forwarder->DragOffset().x, 0.0f);
    EXPECT_EQ(forwarder->pressStart.x, 0.0f);

    // An object without the methods is no error.
    storage_tests::LogCapture log;
    RoomsTest::s_Heard.clear();
    // (the mute box at x 3 is about 156 pixels right of the centre)
    forwarder->BeginPress(SE::Vector2{556, 300});
    forwarder->EndPress(SE::Vector2{556, 300});
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_TRUE(RoomsTest::s_Heard.empty());
    // The box spans x 2.5 to 3.5, so this tolerance accepts a hit anywhere on it and still tells
    // it from the card, which ends at x 1.
    EXPECT_NEAR(Rooms::PointerEventForwarder::lastHitPoint.x, 3.0f, 0.5f);

    Rooms::PointerEventForwarder::set_pointedObject(under);
    EXPECT_EQ(Rooms::PointerEventForwarder::get_pointedObject(), under);
    // The pointed object is static and would otherwise outlive the card, which the fixture
    // destroys after the test.
    Rooms::PointerEventForwarder::set_pointedObject(nullptr);
}

TEST_F(TapTest, EachFrameTheMouseButtonsDriveThePress)
{
    // An input manager of the test's own in the manager slot.
    InputManager* input = Object::Produce<InputManager>();
    // The manager in the slot is remembered before it is replaced, so that the end of the test can
    // put it back.
    Object* saved = ManagerInstanceAt(kInputManager);
    SetManagerInstance(kInputManager, input);
    Box("card", Vector3f(0, 0, 10), Vector3f(2, 2, 1));
    Rooms::PointerEventForwarder* forwarder = Forwarder();
    // The pointed column of the table depends on this switch being on.
    forwarder->TrackPointedObject = true;
    constexpr int32_t kPrimary = 323, kSecondary = 324;
    struct Frame
    {
        Vector2f mouse;
        int32_t key;  // pressed in this frame (> 0) or released (< 0); 0 none
        std::vector<std::string> heard;
        bool pressed;
        const char* pointed;
    };
    // By the scale of 156 pixels for 3 units, 30 pixels are about 0.6 units, still inside the
    // card's half width of 1, so the release at 430 counts as a tap. The one at the corner does
    // not, and it also clears the pointed object. The secondary button reports its press but
    // leaves isPressed false, and its release sends nothing.
    const Frame frames[] = {
        {{400, 300}, kPrimary, {"card OnTapDown"}, true, "card"},
        {{430, 300}, 0, {}, true, "card"},
        {{430, 300}, -kPrimary, {"card OnTapped", "card OnTapUp"}, false, "card"},
        {{400, 300}, kPrimary, {"card OnTapDown"}, true, "card"},
        {{2, 2}, -kPrimary, {"card OnTapUp"}, false, nullptr},
        {{400, 300}, kSecondary, {"card OnSecondaryDown"}, false, "card"},
        {{400, 300}, -kSecondary, {}, false, "card"},
    };
    input->ClearInputState();
    for (const Frame& f : frames)
    {
        // Cleared in each frame, so the expected lines are those of this frame alone and a message
        // repeated in a later frame would show.
        RoomsTest::s_Heard.clear();
        input->SetMousePosition(f.mouse);
        if (f.key != 0)
            input->SetKeyState(f.key > 0 ? f.key : -f.key, f.key > 0);
        forwarder->Update();
        EXPECT_EQ(RoomsTest::s_Heard, f.heard) << f.mouse.x << "," << f.mouse.y;
        EXPECT_EQ(forwarder->isPressed, f.pressed);
        SE::GameObject* pointed = Rooms::PointerEventForwarder::get_pointedObject();
        EXPECT_EQ(pointed == nullptr ? std::string() : sr::ToUtf8(pointed->get_name()), f.pointed ? f.pointed : "");
        // Has to follow Update: it closes the frame in which a key counts as newly pressed or
        // released. Otherwise the press of the first frame could be heard again in the second,
        // which expects silence.
        input->EndFrame();
    }
    // The old manager returns to the slot before this one is deleted, so the slot never points at
    // a deleted object.
    SetManagerInstance(kInputManager, saved);
    DeleteObjectAndUnregister(input);
    Rooms::PointerEventForwarder::set_pointedObject(nullptr);
}

TEST_F(TapTest, AForwarderWithoutACameraSaysSoAndFindsNothing)
{
    Box("card", Vector3f(0, 0, 10), Vector3f(2, 2, 1));
    // The message is logged while the forwarder is being made and started, so the capture has to
    // begin before that.
    storage_tests::LogCapture log;
    Rooms::PointerEventForwarder* forwarder = Forwarder(false);
    EXPECT_EQ(log.Count("needs a camera"), 1);
    EXPECT_EQ(forwarder->ObjectUnderPointer(kCentre), nullptr);
    // The card stands right at the centre, so the silence below comes from the missing camera and
    // not from a miss.
    forwarder->BeginPress(kCentre);
    forwarder->EndPress(kCentre);
    EXPECT_TRUE(RoomsTest::s_Heard.empty());
}
}  // namespace
