// The smaller networked components between two clients of our realtime service:
// the rigid-body and smooth-follow views, teams and scores in player properties,
// the basic pickup, and the interest grid's splits read from stored field values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Views/InterestGrid.h"
#include "Network/Views/NetworkCallbacks.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/Pickups.h"
#include "Network/Views/SyncViews.h"
#include "Network/Views/Tests/ViewsTestSupport.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SE = SedgeEngine;
using namespace RoomLayer;
using Realtime::Value;
using Rooms::NetworkedView;

namespace ViewsTest
{
// The test assembly of the networked-object tests (whichever suite starts first registers it).
void Register(sr::Image* image);
}
using namespace ViewsTest;

namespace
{
// Holds two clients, Ann (a) and Ben (b), of one room in a single process. The static calls of the
// rooms layer act for the client last selected with Use(), so a step that acts as one of them
// selects it first. Both copies of a networked object therefore exist side by side and can be
// compared directly.
class PartsRoom : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("ViewsTest.dll", &ViewsTest::Register));
        // The rigid bodies come from two further modules, which have to be registered before SetUp
        // lists their assemblies.
        SE::RegisterPhysicsModule(sr::GetOrCreateImage(SE::kPhysicsModuleAssembly));
        SE::RegisterPhysics2DModule(sr::GetOrCreateImage(SE::kPhysics2DModuleAssembly));
    }
    void SetUp() override
    {
        UseTestAssemblies({"ViewsTest.dll", Rooms::kRoomsAssembly, SE::kPhysicsModuleAssembly, SE::kPhysics2DModuleAssembly});
        InstallDelayedCallManager();
        RegisterRoomValueTypes();
        room = std::make_unique<Room>();
        a = &room->Join("Ann");
        b = &room->Join("Ben");
    }
    void TearDown() override
    {
        // The despawning test destroys some of these itself, so each is checked for being alive
        // first. They go before the prefabs they were made from.
        for (SE::GameObject* spawned : spawnedObjects)
            if (SE::Object::op_Implicit(spawned))
                SE::Object::DestroyImmediate(spawned);
        // Newest first, and looked up by ID: an object that has already gone gives null here,
        // where a kept pointer would dangle.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        RestoreDelayedCallManager();
        // The clients go last, because a view keeps a pointer to the layer of its client and the
        // views are destroyed above.
        room.reset();
    }
    ::GameObject& Make(const char* name, std::vector<const char*> components = {"Transform"})
    {
        ::GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
        made.push_back(go.GetInstanceID());
        return go;
    }
    // Crosses from the native object to its scripting wrapper, the form that the networking calls
    // and the prefab table take.
    static SE::GameObject* Script(::GameObject& go) { return static_cast<SE::GameObject*>(ManagedWrapperForObject(&go)); }
    // A prefab whose view observes the one script component named, as every client sees it.
    template<class T>
    T* Prefab(const char* name, const char* component, std::vector<const char*> native = {"Transform"})
    {
        ::GameObject& go = Make(name, native);
        // Selects Ann before the view is added, so that the prefab is not made under whichever
        // client an earlier step left selected.
        a->Use();
        auto* view = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
        auto* observed = AddScriptForTests<T>(go, Rooms::kRoomsAssembly, "", component);
        // The list may be null on a new view. Emptying it when present makes the component added
        // next the only one observed, which the counts of sent values rely on.
        if (view->syncedComponents != nullptr)
            view->syncedComponents->Clear();
        view->AddObserved(observed);
        view->syncMode = int32_t(Rooms::SyncMode::ReliableDeltas);
        SE::GameObject* prefab = Script(go);
        prefabs[name] = prefab;
        // Ben builds his copy through his own lookup, so both clients need one. The table is
        // searched when a spawn asks, so prefabs added later are found too, and an unknown name
        // gives null.
        for (Client* client : {a, b})
            client->Objects().PrefabSource = [this](const std::string& which) { return prefabs.count(which) ? prefabs[which] : nullptr; };
        // This is the prefab's own component: settings changed on it before a spawn reach both
        // copies.
        return observed;
    }
    // Ann's spawn of the prefab and Ben's copy of it.
    std::pair<SE::GameObject*, SE::GameObject*> Spawn(const char* name)
    {
        a->Use();
        SE::GameObject* mine = Rooms::RoomNetworkObjects::SpawnNetworked(name, NetVector3{}, NetRotation{}, 0);
        // Recorded before the copy is looked for, so TearDown destroys it even when the copy never
        // arrives.
        spawnedObjects.push_back(mine);
        room->Settle();
        // Both copies carry the same network id, each in its own client's layer. The lookup gives
        // null if the spawn did not reach Ben, so callers assert on the second object before using
        // it.
        NetworkedView* theirs = b->Objects().FindView(NetworkedView::GetViewOfObject(mine)->networkId);
        if (theirs == nullptr)
            return {mine, nullptr};
        spawnedObjects.push_back(theirs->get_gameObject());
        return {mine, theirs->get_gameObject()};
    }
    PlayerRef PlayerOf(Client& seenBy, Client& who)
    {
        // The actor number is what both clients know a player by. Each has its own player objects,
        // so the result is the one seenBy holds. That client stays selected afterwards: a caller
        // that goes on as the other must call Use() again.
        const int32_t actor = who.Actor();
        seenBy.Use();
        return RoomLayer::RoomPlayer::FindPlayer(actor);
    }

    std::unique_ptr<Room> room;
    // Both clients belong to room; these pointers are invalid once it is reset.
    Client* a = nullptr;
    Client* b = nullptr;
    std::map<std::string, SE::GameObject*> prefabs;
    std::vector<SE::GameObject*> spawnedObjects;
    // Instance IDs of what Make created, in order of creation.
    std::vector<int32_t> made;
};

// Spawns fresh pairs for each combination of switches and checks both the number of values written
// and what the other client's bodies end up with.
TEST_F(PartsRoom, RigidBodyViewsSendTheChosenVelocitiesAndTheReceiverTakesThemAtOnce)
{
    struct Case
    {
        const char* what;
        bool velocity, angular;
        int32_t values;  // what one write appends
    };
    const Case cases[] = {
        {"both", true, true, 2},
        {"velocity only", true, false, 1},
        {"angular only", false, true, 1},
        {"neither", false, false, 0},
    };
    // Prefab creates the native body together with the object, before the view script is added.
    // The assertions below need the view to have found its body by then.
    auto* body3 = Prefab<Rooms::RigidbodySyncView>("crate", "RigidbodySyncView", {"Transform", "Rigidbody"});
    auto* body2 = Prefab<Rooms::Rigidbody2DSyncView>("disc", "Rigidbody2DSyncView", {"Transform", "Rigidbody2D"});
    ASSERT_NE(body3->body, nullptr);
    ASSERT_NE(body2->body, nullptr);
    for (const Case& c : cases)
    {
        // Set on the prefabs, so the sending and the receiving copy of the next pairs agree on
        // which values the stream holds.
        body3->SendVelocity = body2->SendVelocity = c.velocity;
        body3->SendAngularVelocity = body2->SendAngularVelocity = c.angular;
        // New objects for each case: on reused ones a velocity received earlier would remain and
        // hide that nothing was sent.
        auto [mine3, theirs3] = Spawn("crate");
        auto [mine2, theirs2] = Spawn("disc");
        ASSERT_NE(theirs3, nullptr) << c.what;
        ASSERT_NE(theirs2, nullptr) << c.what;
        a->Use();
        auto* rigid = SE::Typed::GetComponent<SE::Rigidbody>(mine3);
        // No component checked below is zero here, so a zero on the copy can only mean that the
        // value was not sent.
        rigid->set_velocity(SE::Vector3{1, 2, 3});
        rigid->set_angularVelocity(SE::Vector3{0.5f, 0, -0.5f});
        auto* rigid2 = SE::Typed::GetComponent<SE::Rigidbody2D>(mine2);
        rigid2->set_velocity(SE::Vector2{4, 5});
        rigid2->set_angularVelocity(6);
        // The 2D view writes a Vector2 and a single float, never more.
        for (Rooms::ViewObserver* sync : std::initializer_list<Rooms::ViewObserver*>{
                 SE::Typed::GetComponent<Rooms::RigidbodySyncView>(mine3), SE::Typed::GetComponent<Rooms::Rigidbody2DSyncView>(mine2)})
        {
            // A separate writing stream, used just to count and then dropped; what Ben receives
            // comes from the Serialize call below.
            RoomLayer::SerializationStream stream(true);
            sync->OnViewSerialize(stream, Rooms::ViewMessageInfo{});
            EXPECT_EQ(stream.Count(), c.values) << c.what;
        }
        room->Serialize(*a);
        b->Use();
        auto* copy = SE::Typed::GetComponent<SE::Rigidbody>(theirs3);
        auto* copy2 = SE::Typed::GetComponent<SE::Rigidbody2D>(theirs2);
        // No frame runs between sending and checking, so the values must have been set on arrival,
        // and they can be compared exactly. For "velocity only" the copy has y = 2 and an angular
        // z of 0.
        EXPECT_EQ(copy->get_velocity().y, c.velocity ? 2.0f : 0.0f) << c.what;
        EXPECT_EQ(copy->get_angularVelocity().z, c.angular ? -0.5f : 0.0f) << c.what;
        EXPECT_EQ(copy2->get_velocity().x, c.velocity ? 4.0f : 0.0f) << c.what;
        EXPECT_EQ(copy2->get_angularVelocity(), c.angular ? 6.0f : 0.0f) << c.what;
    }
}

TEST_F(PartsRoom, ASmoothFollowerTakesTheOwnersWorldPlaceAndWarnsWhenItsViewDoesNotObserveIt)
{
    LayerLog log;
    Prefab<Rooms::SmoothFollowSync>("kite", "SmoothFollowSync");
    auto [mine, theirs] = Spawn("kite");
    ASSERT_NE(theirs, nullptr);
    auto* follower = SE::Typed::GetComponent<Rooms::SmoothFollowSync>(theirs);
    // Until an update arrives the follower heads for the origin and the identity rotation.
    EXPECT_EQ(follower->targetPosition.x, 0.0f);
    EXPECT_EQ(follower->targetRotation.w, 1.0f);
    a->Use();
    mine->get_transform()->set_position(SE::Vector3{3, 4, 5});
    // The components are x, y, z, w, so this is a half turn about y, far from the identity that
    // the target starts with.
    mine->get_transform()->set_rotation(SE::Quaternion{0, 1, 0, 0});
    room->Serialize(*a);
    // Read straight after the pass: Serialize has already delivered the update to Ben.
    EXPECT_EQ(follower->targetPosition.y, 4.0f);
    EXPECT_EQ(follower->targetRotation.y, 1.0f);
    // The receiver's own transform moves only by its per-frame step.
    EXPECT_EQ(theirs->get_transform()->get_position().y, 0.0f);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0);

    ::GameObject& lone = Make("lone");
    a->Use();
    AddScriptForTests<NetworkedView>(lone, Rooms::kRoomsAssembly, "", "NetworkedView");
    // The view on this object is never told to observe the follower, which is the condition that
    // Start warns about.
    auto* unobserved = AddScriptForTests<Rooms::SmoothFollowSync>(lone, Rooms::kRoomsAssembly, "", "SmoothFollowSync");
    unobserved->Start();
    EXPECT_EQ(log.Count(LogLevel::Warning, "SmoothFollowSync"), 1);
}

TEST_F(PartsRoom, EachFrameASmoothFollowerGoesPartOfTheWayToWhatArrivedWhereItsViewIsNotControlled)
{
    Prefab<Rooms::SmoothFollowSync>("kite", "SmoothFollowSync");
    auto [mine, theirs] = Spawn("kite");
    ASSERT_NE(theirs, nullptr);
    a->Use();
    mine->get_transform()->set_position(SE::Vector3{4, 2, 0});
    mine->get_transform()->set_rotation(SE::Quaternion{0, 1, 0, 0});
    room->Serialize(*a);
    // The default rate 5 over frames of 0.1 s: half of the way each frame.
    GetTimeManager().NextFrame(0.1);
    // Where both are Ann's views, the frame moves neither: the owner's follower has received nothing.
    a->Use();
    // Runs the frame step of all scripts in the process, both clients' copies included; the
    // selected client decides whose views count as controlled.
    GetBehaviourManager().Update();
    // Had the owner's copy followed its untouched target, the origin, it would now be at 4 + (0 -
    // 4) * 0.5 = 2.
    EXPECT_EQ(mine->get_transform()->get_position().x, 4.0f);
    EXPECT_EQ(theirs->get_transform()->get_position().x, 0.0f);
    // Towards 4 by half of what is left: 0 + 4 * 0.5 = 2, then 2 + 2 * 0.5 = 3. The way gets
    // shorter each frame, so the target is approached and not passed.
    const float xAfterEachFrame[] = {2.0f, 3.0f};
    for (float x : xAfterEachFrame)
    {
        // With Ben selected his copy is not his to control, so now it follows. Ann's copy is not
        // checked in this loop.
        b->Use();
        GetTimeManager().NextFrame(0.1);
        GetBehaviourManager().Update();
        EXPECT_NEAR(theirs->get_transform()->get_position().x, x, 1e-4f);
        // The target (4, 2) has y at half of x, and both start from 0, so the ratio holds after
        // every frame.
        EXPECT_NEAR(theirs->get_transform()->get_position().y, x / 2, 1e-4f);
    }
    // Half-way from the identity to the half turn about y, then half-way again.
    const SE::Quaternion q = theirs->get_transform()->get_rotation();
    // For a turn about y the angle is 2 * atan2(y, w). It goes from 0 to a quarter turn and then
    // half of the remaining quarter: 3/4 of pi.
    EXPECT_NEAR(std::atan2(q.y, q.w) * 2, 3.14159265f * 3 / 4, 0.05f);
    // Blending two rotations component by component shortens the quaternion; the result has to be
    // of unit length again.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
}

// Reads the attribute from the registered classes, so no component has to be created.
TEST_F(PartsRoom, TheViewComponentsDeclareTheirComponentMenuPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"NetworkedView", "Pelion Networking/Pelion View &v"},
        {"TransformSyncView", "Pelion Networking/Pelion Transform View"},
        {"RigidbodySyncView", "Pelion Networking/Pelion Rigidbody View"},
        {"Rigidbody2DSyncView", "Pelion Networking/Pelion Rigidbody 2D View"},
        {"AnimatorSyncView", "Pelion Networking/Pelion Animator View"},
    };
    for (const auto& [name, path] : cases)
    {
        const sr::Class* klass = sr::FindClass(sr::GetOrCreateImage(Rooms::kRoomsAssembly), "", name);
        ASSERT_NE(klass, nullptr) << name;
        // The lookup gives null for a class without the attribute, so the pointer is asserted
        // before its path is read.
        auto* menu = static_cast<SE::ComponentMenuPath*>(sr::AttributeSetGet(sr::AttributesOf(klass), sr::ClassOf<SE::ComponentMenuPath>()));
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(sr::ToUtf8(menu->m_Path), path);
        EXPECT_EQ(menu->m_Order, 0) << name;
    }
}

TEST_F(PartsRoom, TeamsAndScoresTravelInPlayerPropertiesAndTheRosterGroupsThePlayers)
{
    LayerLog log;
    ::GameObject& go = Make("roster");
    a->Use();
    auto* roster = AddScriptForTests<Rooms::TeamRoster>(go, Rooms::kRoomsAssembly, "", "TeamRoster");
    roster->Start();
    // One list per team code, there before anybody has chosen a team.
    EXPECT_EQ(Rooms::TeamRoster::MembersByTeam.size(), 3u);

    // A score that was never stored grows from 0.
    a->Use();
    // 0 + 5 = 5, read through Ben's view of Ann, which shows that the score went over the network
    // and not just into Ann's own copy.
    Rooms::IncreaseScore(RoomNetwork::OwnPlayer(), 5);
    room->Settle();
    EXPECT_EQ(Rooms::ReadScore(PlayerOf(*b, *a)), 5);
    // PlayerOf has left Ben selected; without this the next increase would go to Ben's score.
    a->Use();
    // A negative step lowers the score: 5 - 2 = 3.
    Rooms::IncreaseScore(RoomNetwork::OwnPlayer(), -2);
    room->Settle();
    EXPECT_EQ(Rooms::ReadScore(PlayerOf(*b, *a)), 3);

    b->Use();
    Rooms::StoreTeam(RoomNetwork::OwnPlayer(), Rooms::TeamCode::Blue);
    room->Settle();
    EXPECT_EQ(Rooms::ReadTeam(PlayerOf(*a, *b)), Rooms::TeamCode::Blue);
    // The map is static, so both clients in this process share it, though the roster component was
    // added once.
    const auto& blue = Rooms::TeamRoster::MembersByTeam[Rooms::TeamCode::Blue];
    ASSERT_EQ(blue.size(), 1u);
    EXPECT_EQ(blue[0]->ActorId(), b->Actor());
    // Ann has no team: she is listed under None.
    EXPECT_EQ(Rooms::TeamRoster::MembersByTeam[Rooms::TeamCode::None].size(), 1u);

    // The team the player has already sends nothing.
    a->callbacks.clear();
    b->Use();
    Rooms::StoreTeam(RoomNetwork::OwnPlayer(), Rooms::TeamCode::Blue);
    room->Settle();
    // The recorded callbacks were cleared after Ben's first choice of Blue, so one found here
    // could come only from the repeated choice.
    EXPECT_FALSE(a->Saw(NetworkCallback::OnPlayerPropsChanged));
    EXPECT_EQ(log.Count(LogLevel::Warning), 0);

    // Leaving the room empties every team's list.
    room->Leave(*a);
    for (const auto& [team, members] : Rooms::TeamRoster::MembersByTeam)
        EXPECT_TRUE(members.empty()) << int(team);

    // Not ready for operations: a warning naming the state, and nothing stored.
    Client& idle = room->Start("Idle");
    idle.Use();
    Rooms::StoreTeam(RoomNetwork::OwnPlayer(), Rooms::TeamCode::Red);
    EXPECT_EQ(log.Count(LogLevel::Warning, std::string(NetworkClientStateName(RoomNetwork::DetailedState()))), 1);
    // The refused team is not kept locally either, and a player without a stored team reads as
    // None.
    EXPECT_EQ(Rooms::ReadTeam(RoomNetwork::OwnPlayer()), Rooms::TeamCode::None);

    // Disabling goes further than leaving the room: the entries of the teams are removed too, not
    // just their members.
    roster->OnDisable();
    EXPECT_TRUE(Rooms::TeamRoster::MembersByTeam.empty());
}

TEST_F(PartsRoom, ABasicPickupIsTakenOnceEverywhereAndStaysWhenItsDelayIsAlreadyOver)
{
    LayerLog log;
    struct Case
    {
        const char* what;
        float delay;
        bool away;  // deactivated on both after the pickup
    };
    // The delay counts from the call's send time; one already over leaves the item in place.
    const Case cases[] = {{"a delay to wait", 100, true}, {"a delay already over", -5, false}};
    // Each case gets an id of its own, because the items of the case before exist until TearDown.
    int32_t id = 1;
    for (const Case& c : cases)
    {
        // The same scene item on both clients, with its scene view id.
        std::vector<Rooms::BasicCollectible*> items;
        // Each item is made with its client selected, so its view belongs to that client. The two
        // can share an id since every client has its own layer.
        for (Client* client : {a, b})
        {
            ::GameObject& go = Make("gem");
            client->Use();
            AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(id);
            auto* item = AddScriptForTests<Rooms::BasicCollectible>(go, Rooms::kRoomsAssembly, "", "BasicCollectible");
            item->RespawnDelay = c.delay;
            items.push_back(item);
        }
        ++id;
        // Drops what creating the items or the previous case logged, so the count below covers
        // this case alone.
        log.Clear();
        // Both reach for it in the same frame.
        a->Use();
        // Neither call is delivered before Settle, so both clients still see the item in place
        // when they reach for it.
        items[0]->Collect();
        b->Use();
        items[1]->Collect();
        room->Settle();
        for (Rooms::BasicCollectible* item : items)
        {
            EXPECT_EQ(item->get_gameObject()->get_activeSelf(), !c.away) << c.what;
            // The pending mark must be cleared on the client whose call came too late as well, or
            // that client could not ask again.
            EXPECT_FALSE(item->callPending) << c.what;
        }
        // With the item away, Ben's late call finds it gone on both clients.
        EXPECT_EQ(log.Count(LogLevel::Info, "picked up already"), c.away ? 2 : 0) << c.what;
        // Called directly, without waiting for the delay; on an item that never left it must
        // change nothing.
        items[0]->RespawnBasicCollectible();
        EXPECT_TRUE(items[0]->get_gameObject()->get_activeSelf()) << c.what;
    }
}

TEST_F(PartsRoom, TheInterestGridTakesItsSplitsFromTheStoredFieldValues)
{
    ::GameObject& go = Make("area");
    a->Use();
    auto* grid = AddScriptForTests<Rooms::InterestGrid>(go, Rooms::kRoomsAssembly, "", "InterestGrid");
    // Fills the fields of the existing component from text, the way stored values reach it, before
    // Start builds the cells from them.
    SE::JsonUtility::FromJsonOverwrite(
        sr::Str(R"({"BaseGroup":1,"SplitLevels":1,"Splits":[{"x":3,"y":2},{"x":0,"y":0},{"x":0,"y":0}]})"), grid);
    grid->Start();
    EXPECT_EQ(grid->Splits[0].x, 3.0f);
    EXPECT_EQ(grid->Splits[0].y, 2.0f);
    ASSERT_NE(grid->Cells(), nullptr);
    ASSERT_NE(grid->Cells()->TopCell, nullptr);
    // One level with a 3 by 2 split gives 6 cells below the top one, 7 together.
    EXPECT_EQ(grid->Cells()->TopCell->CountCells(), 1 + 6);
    // A stored list longer than three entries gives only the first three.
    SE::JsonUtility::FromJsonOverwrite(
        sr::Str(R"({"Splits":[{"x":1,"y":1},{"x":1,"y":1},{"x":2,"y":2},{"x":9,"y":9}]})"), grid);
    grid->Start();
    // The third entry is the last one taken; the fourth, 9 by 9, is dropped.
    EXPECT_EQ(grid->Splits[2].x, 2.0f);
}
}

namespace PartsTest
{
// Who heard a remote call: the layer of the client whose copy ran it.
std::vector<const Rooms::NetworkedObjects*> s_Pinged;
struct Tally : SE::MonoBehaviour
{
    // The value is ignored: just the layer is noted, which tells the clients apart. A copy without
    // a view notes nothing.
    void Ping(int32_t)
    {
        if (NetworkedView* view = SE::Typed::GetComponent<NetworkedView>(get_gameObject()))
            s_Pinged.push_back(view->layer);
    }
};
void Register(sr::Image* image)
{
    // A remote call finds the method by this name, and the attribute marks it as open to such
    // calls.
    sr::DefineClass<Tally, SE::MonoBehaviour>(image, "PartsTest", "Tally").Method<&Tally::Ping>("Ping", {"value"}).Attribute<Rooms::RemoteCallable>();
}
}

namespace
{
// Adds a ball whose view observes the transform itself, without a sync component, and which can
// hear remote calls through its Tally.
class BallRoom : public PartsRoom
{
protected:
    static void SetUpTestSuite()
    {
        // The static function hides the one of the base class, and the framework calls only this
        // one, so the base has to be called by hand.
        PartsRoom::SetUpTestSuite();
        ASSERT_TRUE(StartScriptingWithTestAssembly("PartsTest.dll", &PartsTest::Register));
    }
    void SetUp() override
    {
        PartsRoom::SetUp();
        // The tests of this fixture make no physics bodies, so the physics assemblies are left
        // out.
        UseTestAssemblies({"ViewsTest.dll", "PartsTest.dll", Rooms::kRoomsAssembly});
        // The list is global and outlives a test; its old entries point to layers that are gone.
        PartsTest::s_Pinged.clear();
    }
    // A prefab "ball" whose view observes its transform.
    NetworkedView* Ball(Rooms::SyncMode sync, Rooms::OwnershipMode ownership = Rooms::OwnershipMode::Locked)
    {
        ::GameObject& go = Make("ball");
        a->Use();
        auto* view = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
        AddScriptForTests<PartsTest::Tally>(go, "PartsTest.dll", "PartsTest", "Tally");
        SE::GameObject* prefab = Script(go);
        view->AddObserved(prefab->get_transform());
        view->syncMode = int32_t(sync);
        view->ownershipMode = int32_t(ownership);
        prefabs["ball"] = prefab;
        // The name is ignored, so every spawn gives the ball made last. The prefab is captured by
        // value, since the local variable ends with this call.
        for (Client* client : {a, b})
            client->Objects().PrefabSource = [prefab](const std::string&) { return prefab; };
        return view;
    }
    static NetworkedView* ViewOf(SE::GameObject* go) { return NetworkedView::GetViewOfObject(go); }
    static float X(SE::GameObject* go) { return go->get_transform()->get_localPosition().x; }
    static void MoveTo(SE::GameObject* go, float x) { go->get_transform()->set_localPosition(SE::Vector3{x, 0, 0}); }
    // The prefab lookup must be in place before the room is entered: the balls already there are
    // built for the newcomer as soon as the room's stored events arrive. Settle then delivers
    // them, and the late client stays selected.
    Client& JoinLate(const std::string& name)
    {
        Client& late = room->Connect(name);
        SE::GameObject* prefab = prefabs["ball"];
        late.Objects().PrefabSource = [prefab](const std::string&) { return prefab; };
        late.Use();
        RoomNetwork::EnterRoom("views");
        room->Settle();
        return late;
    }
};

TEST_F(BallRoom, AnOwnershipRequestOfAnApprovalRequiredViewAsksTheOwnerWhoHandsItOver)
{
    LayerLog log;
    Ball(Rooms::SyncMode::ReliableDeltas, Rooms::OwnershipMode::ApprovalRequired);
    auto [mine, theirs] = Spawn("ball");
    ASSERT_NE(theirs, nullptr);
    b->Use();
    ViewOf(theirs)->AskForOwnership();
    room->Settle();
    // The request alone changes nothing: both copies still name Ann, and only she, as the owner,
    // is asked.
    EXPECT_EQ(ViewOf(mine)->ownerActor, a->Actor());
    EXPECT_EQ(ViewOf(theirs)->ownerActor, a->Actor());
    EXPECT_TRUE(a->Saw(NetworkCallback::OnOwnershipRequested));
    EXPECT_FALSE(b->Saw(NetworkCallback::OnOwnershipRequested));
    const int32_t ben = b->Actor();
    a->Use();
    ViewOf(mine)->HandOverOwnership(ben);
    room->Settle();
    // The owner's decision must reach both copies, or each client would think itself in control.
    EXPECT_EQ(ViewOf(mine)->ownerActor, ben);
    EXPECT_EQ(ViewOf(theirs)->ownerActor, ben);
}

TEST_F(BallRoom, DestroyingEverythingTakesTheSpawnedObjectsOnlyAndOnlyFromTheMasterClient)
{
    LayerLog log;
    Ball(Rooms::SyncMode::ReliableDeltas);
    auto [first, firstCopy] = Spawn("ball");
    auto [second, secondCopy] = Spawn("ball");
    ASSERT_NE(secondCopy, nullptr);
    // Noted now, because the views cannot be asked for their ids once they are destroyed.
    const int32_t ids[] = {ViewOf(first)->networkId, ViewOf(second)->networkId};
    std::vector<NetworkedView*> scene;
    for (Client* client : {a, b})
    {
        ::GameObject& go = Make("rock");
        client->Use();
        auto* view = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
        view->set_networkId(7);
        scene.push_back(view);
    }
    // Ben is not the master client: his event of -1 leaves Ann everything.
    b->Use();
    b->Objects().SendDestroyEverything();
    room->Settle();
    for (int32_t id : ids)
        EXPECT_NE(a->Objects().FindView(id), nullptr);
    // The two counts together say that the single error is the one naming Ben as the sender.
    EXPECT_EQ(log.Count(LogLevel::Error), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, std::to_string(b->Actor())), 1) << log.lines.back().second;
    a->Use();
    // Ann entered the room first and is its master client, so her request is accepted on both
    // sides.
    Rooms::RoomNetworkObjects::DespawnAll();
    room->Settle();
    for (Client* client : {a, b})
    {
        for (int32_t id : ids)
            EXPECT_EQ(client->Objects().FindView(id), nullptr) << client->name;
        EXPECT_NE(client->Objects().FindView(7), nullptr) << client->name;
    }
    // The rocks must be alive as objects and not merely still listed in their layers.
    for (NetworkedView* view : scene)
        EXPECT_TRUE(SE::Object::op_Implicit(view));
}

TEST_F(BallRoom, AnUnreliableWhenChangedViewRepeatsItsLastStateOnceAndThenFallsSilent)
{
    Ball(Rooms::SyncMode::UnreliableWhenChanged);
    auto [mine, theirs] = Spawn("ball");
    ASSERT_NE(theirs, nullptr);
    struct Step
    {
        const char* what;
        // NAN is equal to nothing, itself included, so it cannot be mistaken for a position and is
        // tested with isnan.
        float moveTo;  // NAN: stays
        bool sent;
    };
    // The second change shows that the single repeat is granted anew after every change and not
    // once in the view's life.
    const Step steps[] = {
        {"a change", 1, true},
        {"the first pass without a change repeats it", NAN, true},
        {"then nothing", NAN, false},
        {"still nothing", NAN, false},
        {"a new change", 2, true},
        {"its repeat", NAN, true},
        {"and silence", NAN, false},
    };
    for (const Step& step : steps)
    {
        a->Use();
        if (!std::isnan(step.moveTo))
            MoveTo(mine, step.moveTo);
        // The counter runs on over all passes, so each step compares it with its value just
        // before.
        const int32_t before = a->Objects().UpdateEventsSent;
        room->Serialize(*a);
        EXPECT_EQ(a->Objects().UpdateEventsSent - before, step.sent ? 1 : 0) << step.what;
    }
    EXPECT_EQ(X(theirs), 2.0f);
}

TEST_F(BallRoom, ElevenViewsGoOutInOneEventOfTenRecordsAndOneOfOne)
{
    // In this mode a view is sent on every pass, so all eleven are due at once.
    Ball(Rooms::SyncMode::UnreliableAlways);
    std::vector<std::pair<SE::GameObject*, SE::GameObject*>> balls;
    for (int i = 0; i < 11; ++i)
    {
        balls.push_back(Spawn("ball"));
        ASSERT_NE(balls.back().second, nullptr);
    }
    a->Use();
    // Each ball gets its own position, 1 to 11, so a record applied to the wrong view shows up.
    for (size_t i = 0; i < balls.size(); ++i)
        MoveTo(balls[i].first, float(i + 1));
    const int32_t before = a->Objects().UpdateEventsSent;
    room->Serialize(*a);
    // Eleven records fill one event of ten and leave one for a second event; the loop below also
    // checks the ball that travelled alone.
    EXPECT_EQ(a->Objects().UpdateEventsSent - before, 2);
    for (size_t i = 0; i < balls.size(); ++i)
        EXPECT_EQ(X(balls[i].second), float(i + 1)) << i;
}

TEST_F(BallRoom, AReceiverWithALevelPrefixTakesOnlyUpdatesOfThatPrefix)
{
    LayerLog log;
    Ball(Rooms::SyncMode::UnreliableAlways);
    auto [mine, theirs] = Spawn("ball");
    ASSERT_NE(theirs, nullptr);
    struct Case
    {
        const char* what;
        // The sender's prefix holds for its whole layer, the receiver's for a single view, which
        // is why they are set in different places below.
        int16_t senderPrefix;
        int32_t receiverPrefix;
        bool applied;
    };
    const Case cases[] = {
        {"the same prefix", 3, 3, true},
        {"another prefix", 4, 3, false},
        {"a receiver of prefix 0 takes any", 4, 0, true},
        {"a sender without a prefix", -1, 3, false},
    };
    float x = 0;
    for (const Case& c : cases)
    {
        a->Objects().roomLevelPrefix = c.senderPrefix;
        b->Use();
        ViewOf(theirs)->set_levelPrefix(c.receiverPrefix);
        const float before = X(theirs);
        a->Use();
        // A new position for each case, so an applied update always differs from what the copy
        // holds. The copy goes 1, stays 1, goes 3, stays 3, while the owner goes 1, 2, 3, 4.
        MoveTo(mine, ++x);
        log.Clear();
        room->Serialize(*a);
        EXPECT_EQ(X(theirs), c.applied ? x : before) << c.what;
        // A dropped update is an error naming the view.
        EXPECT_EQ(log.Count(LogLevel::Error, std::to_string(ViewOf(mine)->networkId)), c.applied ? 0 : 1) << c.what;
    }
}

TEST_F(BallRoom, OnlyACachedRemoteCallReachesAPlayerWhoJoinsLater)
{
    Ball(Rooms::SyncMode::ReliableDeltas);
    auto [mine, theirs] = Spawn("ball");
    ASSERT_NE(theirs, nullptr);
    a->Use();
    ViewOf(mine)->CallRemote("Ping", Rooms::CallTarget::EveryoneCached, {Value(int32_t(1))});
    ViewOf(mine)->CallRemote("Ping", Rooms::CallTarget::Everyone, {Value(int32_t(2))});
    room->Settle();
    // Two calls, each run by both clients, the sender included: 2 * 2 = 4.
    EXPECT_EQ(PartsTest::s_Pinged.size(), 4u);
    PartsTest::s_Pinged.clear();
    Client& late = JoinLate("Cid");
    NetworkedView* lateCopy = late.Objects().FindView(ViewOf(mine)->networkId);
    ASSERT_NE(lateCopy, nullptr);
    // This copy was not made through Spawn, so it is added by hand for TearDown to destroy.
    spawnedObjects.push_back(lateCopy->get_gameObject());
    // Cid runs the cached call once; nobody else hears anything again.
    EXPECT_EQ(PartsTest::s_Pinged, std::vector<const Rooms::NetworkedObjects*>{&late.Objects()});
}
}
