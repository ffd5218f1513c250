// Networked objects between clients of our realtime service: the update records
// and their delta compression, views that follow their owner's state, spawns,
// destroys and ownership with the refusals of what a sender may not do, remote
// calls matched by method and argument kinds, interest groups, view ids.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>

#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/Tests/WaitingHopOwner.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/SyncViews.h"
#include "Network/Views/NetworkCallbacks.h"
#include "Network/Views/InterestGrid.h"
#include "Network/Views/AnimatorSyncView.h"
#include "Network/Views/Pickups.h"
#include "Network/Views/SceneHelpers.h"
#include "Network/Views/DebugWindows.h"
#include "Network/Views/PointerHelpers.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/UIModule.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"
#include "Network/Views/Tests/ViewsTestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Iterator.h"

namespace SE = SedgeEngine;
using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::Value;
using Rooms::NetworkedObjects;
using Rooms::NetworkedView;

namespace ViewsTest
{
// What the test behaviours heard: "<client> <what>".
std::vector<std::string> s_Heard;
// Names the client whose layer a view belongs to. The two-client fixture sets it in SetUp and
// clears it in TearDown, because the function it stores captures the fixture. Target::Who calls it
// without a check, and calling an empty std::function throws, so a Target handler may run only
// while that fixture is set up.
std::function<std::string(const NetworkedView*)> s_ClientOf;

// The fixed int32_t base matches what a remote call brings: the caller sends a plain int, and 1
// reaches Paint as Blue and is logged as "Paint 1".
enum class Colour : int32_t
{
    Red = 0,
    Blue = 1,
};

// A script observer with a single synchronised value. The stream has no names, only an order, so
// the writing and the reading branch must handle the same number of values in the same order.
struct Spinner : Rooms::NetworkedBehaviour
{
    float speed = 0;
    // Destroyed while this writes its state (a serialisation method changing the views mid-pass).
    SE::GameObject* wrecks = nullptr;
    void OnViewSerialize(Rooms::ViewStream* stream, Rooms::PelionMessageInfo*)
    {
        // std::exchange empties the field before the destruction starts, so the object is
        // destroyed in one pass only and a later pass just writes the speed. The destruction comes
        // before SendNext, which means the views have changed while this view's own record is
        // still being gathered.
        if (stream->get_IsWriting() && wrecks != nullptr)
            SE::Object::DestroyImmediate(std::exchange(wrecks, nullptr));
        if (stream->get_IsWriting())
            stream->SendNext(sr::Box(speed));
        else
            speed = sr::Unbox<float>(stream->ReceiveNext());
    }
};

// The receiver of the remote calls under test. Both clients live in one process and share s_Heard,
// so its handlers prefix their lines with the client of their own view; otherwise a call that ran
// on the wrong side would look like the right one.
struct Target : SE::MonoBehaviour
{
    // Looks the view up on its own game object at each call, so a clone answers with the layer it
    // was spawned into and not with the prefab's.
    std::string Who() { return s_ClientOf(SE::Typed::GetComponent<NetworkedView>(get_gameObject())); }
    void Hit(int32_t power) { s_Heard.push_back(Who() + " Hit " + std::to_string(power)); }
    // The caller passes the power alone. The trailing info is filled in on the receiving side, so
    // it is not counted among the arguments that have to match.
    void HitWithInfo(int32_t power, Rooms::PelionMessageInfo* info)
    {
        s_Heard.push_back(Who() + " HitWithInfo " + std::to_string(power) + " from " + std::to_string(info->sender->actorNumber) +
                          " at " + std::to_string(info->sentAtMs));
    }
    // One array of objects as the only parameter takes a call whose arguments match nothing else,
    // packed together: a float and a text arrive as an array of length 2. A call with no arguments
    // is not packed and does not match.
    void Pack(sr::Array<System::Object*>* all) { s_Heard.push_back(Who() + " Pack " + std::to_string(all->get_Length())); }
    void Paint(Colour colour) { s_Heard.push_back(Who() + " Paint " + std::to_string(int32_t(colour))); }
    // The text can be null, because a null argument matches a parameter of any kind. The handler
    // therefore writes "null" instead of converting it.
    void Named(System::String* text) { s_Heard.push_back(Who() + " Named " + (text ? sr::ToUtf8(text) : "null")); }
    // Raises a script exception out of a remote call. The dispatch has to catch it, log it as an
    // error and go on, so nothing is heard from this method.
    void Boom() { sr::Raise<System::NotSupportedException>("boom"); }
    void Shortened() { s_Heard.push_back(Who() + " Shortened"); }
    // Takes an int like Hit does, so a call with one int would fit. It is refused only because
    // Register gives it no RemoteCallable mark.
    void Unmarked(int32_t) { s_Heard.push_back(Who() + " Unmarked"); }
    System::Collections::IEnumerator* Later();
};

// The steps of the coroutine behind Target::Later. The part before the yield runs with the remote
// call, and the null yield puts the rest off to the next frame, which a test reaches through
// NextFrame.
SR_ITERATOR_METHOD sr::Iterator LaterSteps(Target* target)
{
    s_Heard.push_back(target->Who() + " Later 1");
    co_yield nullptr;
    s_Heard.push_back(target->Who() + " Later 2");
}

System::Collections::IEnumerator* Target::Later() { return LaterSteps(this); }

// A second behaviour answering Hit: a call then runs on both.
struct Echo : SE::MonoBehaviour
{
    void Hit(int32_t power) { s_Heard.push_back("echo Hit " + std::to_string(power)); }
};

// Overrides a single handler of the callbacks base. A test that compares the whole of s_Heard can
// therefore see that a player's arrival produces one line and that the other callbacks of the same
// join produce none.
struct ArrivalWatcher : Rooms::NetworkCallbacksBehaviour
{
    void OnPlayerArrived(Rooms::RoomPlayer* player) override
    {
        s_Heard.push_back("arrived " + (player ? sr::ToUtf8(player->nickName) : std::string("none")));
    }
};

// A plain UI graphic whose colour the pointer helpers change.
struct Plain : SedgeEngine::UI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

// Defines the script side of the test types when the suite loads its assembly. The engine and room
// libraries are registered first, since the test classes derive from types they define: Plain from
// the UI's Graphic, Spinner and ArrivalWatcher from the network behaviours. A new test class goes
// after the library of its base.
void Register(sr::Image* image)
{
    SE::RegisterAnimationModule(sr::GetOrCreateImage(SE::kAnimationModuleAssembly));
    SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    sr::DefineClass<Plain, SedgeEngine::UI::Graphic>(image, "ViewsTest", "Plain");
    Rooms::RegisterRoomPlayer(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    Rooms::RegisterNetworkViews(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    // Defined ahead of Target, whose Paint declares a parameter of this enumeration.
    sr::DefineEnum<Colour>(image, "ViewsTest", "Colour");
    sr::DefineClass<Spinner, Rooms::NetworkedBehaviour>(image, "ViewsTest", "Spinner")
        .Field("speed", &Spinner::speed)
        .Method<&Spinner::OnViewSerialize>("OnViewSerialize", {"stream", "info"});
    using RC = Rooms::RemoteCallable;
    // An Attribute belongs to the method named just before it. Unmarked is followed directly by
    // the next method, and that gap is what makes a call to it end in "no method Unmarked marked";
    // adding the mark there would empty that test case.
    sr::DefineClass<Target, SE::MonoBehaviour>(image, "ViewsTest", "Target")
        .Method<&Target::Hit>("Hit", {"power"})
        .Attribute<RC>()
        .Method<&Target::HitWithInfo>("HitWithInfo", {"power", "info"})
        .Attribute<RC>()
        .Method<&Target::Pack>("Pack", {"all"})
        .Attribute<RC>()
        .Method<&Target::Paint>("Paint", {"colour"})
        .Attribute<RC>()
        .Method<&Target::Named>("Named", {"text"})
        .Attribute<RC>()
        .Method<&Target::Boom>("Boom")
        .Attribute<RC>()
        .Method<&Target::Shortened>("Shortened")
        .Attribute<RC>()
        .Method<&Target::Unmarked>("Unmarked", {"value"})
        .Method<&Target::Later>("Later")
        .Attribute<RC>();
    sr::DefineClass<ArrivalWatcher, Rooms::NetworkCallbacksBehaviour>(image, "ViewsTest", "ArrivalWatcher");
    sr::DefineClass<Echo, SE::MonoBehaviour>(image, "ViewsTest", "Echo").Method<&Echo::Hit>("Hit", {"power"}).Attribute<RC>();
}
}  // namespace ViewsTest

using namespace ViewsTest;

namespace
{
Value V3(float x, float y, float z) { return BoxVector3({x, y, z}); }

// Builds an update record with the head the delta code expects: the view id 1001, the delta flag
// and the list of values that became null. Observed values start at index 3, so Record({V3(1, 2,
// 3), Value(5.0f)}) has five items with the float at index 4.
std::shared_ptr<ArrayValue> Record(std::vector<Value> values)
{
    std::vector<Value> items = {Value(int32_t(1001)), Value(false), Value()};
    items.insert(items.end(), values.begin(), values.end());
    return ArrayValue::Of(0, std::move(items));
}

// Base of the tests that need the script runtime. Scripting is started once for the suite, while
// the delayed calls, the heard lines and the engine objects belong to one test and are reset or
// destroyed around it.
class ViewsTestBase : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ViewsTest.dll", &ViewsTest::Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"ViewsTest.dll", Rooms::kRoomsAssembly, SE::kAnimationModuleAssembly, SE::UI::kUIAssembly});
        // Gives the test its own queue of delayed calls, in which coroutine steps and postponed
        // destructions wait until NextFrame runs them. TearDown puts the former one back after the
        // test's objects are destroyed.
        InstallDelayedCallManager();
        RegisterRoomValueTypes();
        // The log is a global, so lines of an earlier test would otherwise count in this one.
        s_Heard.clear();
    }
    void TearDown() override
    {
        // Goes from the newest object to the oldest, so a child made after its parent is destroyed
        // before it. Each id is looked up first, because a test may have destroyed the object
        // itself or together with a parent, and then the lookup answers null.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        made.clear();
        RestoreDelayedCallManager();
    }
    ::GameObject& Make(const char* name)
    {
        const char* components[] = {"Transform"};
        ::GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(go.GetInstanceID());
        return go;
    }
    // Creation hands back the native engine object, while the network layer and the typed
    // component lookups work with its script wrapper. This leads from the first to the second.
    static SE::GameObject* Script(::GameObject& go) { return static_cast<SE::GameObject*>(ManagedWrapperForObject(&go)); }
    // The delayed calls of the next frame's update.
    void NextFrame()
    {
        // Copies the current clocks and raises only the frame count, so work that waits for the
        // next frame comes due while the time values stay where they were.
        DelayedCallClocks clocks = GetDelayedCallClocks();
        ++clocks.frameCount;
        SetDelayedCallClocksOverride(&clocks);
        m_Calls->Update(kRunDynamicFrameRate);
        // Takes the override off again, so what runs after this call reads the engine's own
        // clocks.
        SetDelayedCallClocksOverride(nullptr);
    }

    // Instance ids and not pointers: an id can still be asked for after its object is gone,
    // whereas a pointer would dangle. Objects a test creates without Make must add their id here
    // themselves.
    std::vector<int32_t> made;
};

// Each kind has a pair just inside its tolerance and one outside it. Vectors 0.005 apart on all
// three axes are about 0.0087 apart in total and count as equal, and 0.01 on a single axis does
// not. Kinds without a tolerance compare exactly, and two integers of different width are never
// equal even with the same number.
TEST_F(ViewsTestBase, NearlyEqualValuesFollowTheirThresholds)
{
    struct Case
    {
        const char* what;
        Value a, b;
        bool equal;
    };
    // A quaternion holds the half angle. The sine and cosine of 0.25 x 0.0174533, a quarter of a
    // degree in radians, therefore describe a turn of half a degree about z, and a factor of 1.0
    // describes one of two degrees.
    const Case cases[] = {
        {"both null", Value(), Value(), true},
        {"one null", Value(), Value(1.0f), false},
        {"vectors 0.005 apart on each axis", V3(1, 2, 3), V3(1.005f, 2.005f, 3.005f), true},
        {"vectors 0.01 apart on one axis", V3(1, 2, 3), V3(1.01f, 2, 3), false},
        {"2D vectors close", BoxVector2({1, 1}), BoxVector2({1.005f, 1}), true},
        {"rotations half a degree apart", BoxRotation({0, 0, 0, 1}), BoxRotation({0, 0, std::sin(0.25f * 0.0174533f), std::cos(0.25f * 0.0174533f)}), true},
        {"rotations two degrees apart", BoxRotation({0, 0, 0, 1}), BoxRotation({0, 0, std::sin(1.0f * 0.0174533f), std::cos(1.0f * 0.0174533f)}), false},
        {"floats 0.009 apart", Value(1.0f), Value(1.009f), true},
        {"floats 0.02 apart", Value(1.0f), Value(1.02f), false},
        {"a float and a vector", Value(1.0f), V3(1, 0, 0), false},
        {"equal integers", Value(int32_t(4)), Value(int32_t(4)), true},
        {"integers of two widths", Value(int32_t(4)), Value(int16_t(4)), false},
        {"equal texts", Value("a"), Value("a"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkedObjects::NearlyEqual(c.a, c.b), c.equal) << c.what;
}

// Takes the delta code through a round trip without any network. The sender compares a record with
// the one it sent before and blanks what did not change; the receiver fills the blanks from the
// record it kept. Both sides must hold the same previous record for this to give the full values
// back.
TEST_F(ViewsTestBase, DeltaRecordsCarryOnlyWhatChangedAndExpandBackWhole)
{
    // Nothing changed: nothing to send.
    EXPECT_EQ(NetworkedObjects::CompressAgainstPrevious(Record({V3(1, 2, 3), Value(5.0f)}), Record({V3(1, 2, 3), Value(5.0f)})), nullptr);
    // No previous record, or one of another length: the full record.
    auto full = Record({V3(1, 2, 3)});
    // The given record itself comes back and not a copy, since EXPECT_EQ on shared pointers
    // compares addresses. The second check has a previous record of five items against one of
    // four, where indexes no longer correspond and a delta would mix values up.
    EXPECT_EQ(NetworkedObjects::CompressAgainstPrevious(nullptr, full), full);
    EXPECT_EQ(NetworkedObjects::CompressAgainstPrevious(Record({V3(1, 2, 3), Value(1.0f)}), full), full);

    // One value changed: null at the unchanged index, the flag set, no null list.
    auto delta = NetworkedObjects::CompressAgainstPrevious(Record({V3(1, 2, 3), Value(5.0f)}), Record({V3(1, 2, 3), Value(6.0f)}));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->items[0], Value(int32_t(1001)));
    EXPECT_EQ(delta->items[1], Value(true));
    // An empty null list is sent as null. It tells the receiver that a null further on, like the
    // one at index 3, means "unchanged" and not "is null now".
    EXPECT_TRUE(delta->items[2].IsNull());
    EXPECT_TRUE(delta->items[3].IsNull());
    EXPECT_EQ(delta->items[4], Value(6.0f));
    // Index 3 is null in the delta and is taken from the previous record, while index 4 is present
    // and replaces 5.0 by 6.0.
    auto expanded = NetworkedObjects::ExpandAgainstPrevious(Record({V3(1, 2, 3), Value(5.0f)}), delta);
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(*AsVector3(expanded->items[3]), (NetVector3{1, 2, 3}));
    EXPECT_EQ(expanded->items[4], Value(6.0f));

    // A value that became null travels in the null list and stays null on the other side.
    auto toNull = NetworkedObjects::CompressAgainstPrevious(Record({V3(1, 2, 3), Value("name")}), Record({V3(1, 2, 3), Value()}));
    ASSERT_NE(toNull, nullptr);
    ASSERT_FALSE(toNull->items[2].IsNull());
    // The list holds indexes into the whole record, head included: three head items, the vector at
    // 3, and the text that became null at 4. Without this entry the receiver would take the null
    // for "unchanged" and bring "name" back.
    EXPECT_EQ(toNull->items[2].Get<std::shared_ptr<ArrayValue>>()->items, (ArrayValue::Items{Value(int32_t(4))}));
    auto kept = NetworkedObjects::ExpandAgainstPrevious(Record({V3(1, 2, 3), Value("name")}), toNull);
    EXPECT_TRUE(kept->items[4].IsNull());
    EXPECT_EQ(*AsVector3(kept->items[3]), (NetVector3{1, 2, 3}));

    // A delta before any full record cannot be applied; a full record passes as it is.
    EXPECT_EQ(NetworkedObjects::ExpandAgainstPrevious(nullptr, delta), nullptr);
    // A full record needs no history. That is why a receiver that has nothing stored can start
    // with one, while the delta just above gives null.
    EXPECT_EQ(NetworkedObjects::ExpandAgainstPrevious(nullptr, full), full);
    // A damaged record (too short, or a delta of another length) is refused, not indexed past its end.
    EXPECT_EQ(NetworkedObjects::ExpandAgainstPrevious(Record({}), ArrayValue::Of(0, {Value(int32_t(1))})), nullptr);
    // The previous record has four items and the delta five. Filling the gaps by index would read
    // past the end of the shorter one, so the answer is null.
    EXPECT_EQ(NetworkedObjects::ExpandAgainstPrevious(Record({Value(1.0f)}), delta), nullptr);
}

// Ids come in blocks of a thousand per actor, so actor 2 owns 2001 to 2999 and actor 0 is the
// scene's block. The test fills a block almost entirely, takes the last id and then checks that a
// full block gives an error and not an id out of a neighbouring block.
TEST_F(ViewsTestBase, ViewIdsAreAllocatedWithinTheCreatorsRangeUntilItIsFull)
{
    Room room;
    Client& a = room.Join("Ann");
    NetworkedObjects& objects = a.Objects();
    std::vector<::GameObject*> views;
    // Takes 998 of the 999 ids of actor 2, leaving 2999 as the only free one.
    for (int32_t id = 2001; id <= 2998; ++id)
    {
        ::GameObject& go = Make("taken");
        // A view is registered with the layer of the client in use at the time, so the client is
        // chosen before the component is added.
        a.Use();
        auto* view = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
        view->set_networkId(id);
    }
    EXPECT_EQ(objects.NextFreeViewId(2), 2999);
    objects.SceneViewIdBlock(0);
    // The id 2999 was handed out two lines above and is not offered a second time, although no
    // view carries it yet. With 2001 to 2998 taken nothing is left, and the search ends in an
    // exception.
    EXPECT_THROW(objects.NextFreeViewId(2), std::runtime_error);
    // The scene range and another actor's range are untouched.
    EXPECT_EQ(objects.NextFreeViewId(0), 1);
    EXPECT_EQ(objects.NextFreeViewId(3), 3001);
    // A reserved id is skipped by the player search; a clean-up starts the search at the bottom again.
    const int32_t reserved = objects.ReserveLocalViewId();
    // The result is 1002 although 1001 is free as well: the search goes on from where the call for
    // actor 3 stopped, after 3001. Only a clean-up takes it back to the start.
    EXPECT_EQ(reserved, 1002);
    objects.CleanUpSpawnedObjects(false);
    EXPECT_EQ(objects.NextFreeViewId(1), 1001);
    // The clean-up reset the search but not the reservation, so 1002 is still passed over between
    // 1001 and 1003.
    EXPECT_EQ(objects.NextFreeViewId(1), 1003);
}

// Two clients and a prefab with a view that observes its transform and a spinner.
class TwoClients : public ViewsTestBase
{
protected:
    void SetUp() override
    {
        ViewsTestBase::SetUp();
        room = std::make_unique<Room>();
        // The order of joining matters to the tests: Ann enters first, which makes her actor 1 and
        // the master client, and her first spawned view gets id 1001. Ben is actor 2 with ids from
        // 2001.
        a = &room->Join("Ann");
        b = &room->Join("Ben");
        // Tells the two copies of a view apart by the layer they are registered with, as both
        // carry the same network id. A late joiner's view answers "other".
        s_ClientOf = [this](const NetworkedView* view) {
            return view == nullptr ? "none" : view->layer == &a->Objects() ? "Ann" : view->layer == &b->Objects() ? "Ben" : "other";
        };
        ::GameObject& go = Make("ball");
        prefab = Script(go);
        a->Use();
        templateView = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
        spinner = AddScriptForTests<Spinner>(go, "ViewsTest.dll", "ViewsTest", "Spinner");
        AddScriptForTests<Target>(go, "ViewsTest.dll", "ViewsTest", "Target");
        // The order of observing is the order of the values in each record: the transform's
        // position comes first at index 3 and the spinner's speed after it. Tests that build
        // records by hand rely on this.
        templateView->AddObserved(prefab->get_transform());
        templateView->AddObserved(spinner);
        // With reliable deltas a view that has not changed sends nothing. Tests that need a record
        // from every pass switch their view to UnreliableAlways.
        templateView->syncMode = int32_t(Rooms::SyncMode::ReliableDeltas);
        // Another player may take the view over just by asking. Tests about refusals lock the view
        // first.
        templateView->ownershipMode = int32_t(Rooms::OwnershipMode::OpenTakeover);
        for (Client* client : {a, b})
            client->Objects().PrefabSource = [this](const std::string& name) { return name == "ball" ? prefab : nullptr; };
        // Lets the traffic of joining run out, so that it does not show up in the logs and
        // counters a test starts afterwards.
        room->Settle();
    }
    // The order keeps each object inside the life of its layer: first the spawned copies, then the
    // prefab and the other made objects, then the room with its clients, and at last the function
    // that refers to the fixture.
    void TearDown() override
    {
        // Every client's copies go too (a late joiner's among them), so no view outlives its layer.
        std::vector<Client*> clients = lateClients;
        clients.insert(clients.end(), {a, b});
        for (Client* client : clients)
        {
            client->Use();
            // Objects are only collected here and destroyed in a second loop. Destroying a view
            // takes it out of its layer's map, which must not happen while that map is being
            // walked.
            for (const auto& [id, view] : std::map<int32_t, NetworkedView*>(client->Objects().Views()))
                if (SE::Object::op_Implicit(view))
                    spawnedObjects.push_back(view->get_gameObject());
        }
        // The same object is often listed twice, once by its test and once by the walk above. The
        // first entry destroys it and the check skips the second.
        for (SE::GameObject* spawned : spawnedObjects)
            if (SE::Object::op_Implicit(spawned))
                SE::Object::DestroyImmediate(spawned);
        // Runs while the clients still exist, because the prefab and the tests' scene objects
        // carry views that are registered with them.
        ViewsTestBase::TearDown();
        room.reset();
        s_ClientOf = nullptr;
    }
    // The ball spawned by a client, and its copy on the other client (null when none).
    std::pair<NetworkedView*, NetworkedView*> Spawn(Client& by, Client& other, NetVector3 at, uint8_t group = 0)
    {
        by.Use();
        // Spawns for the client in use and returns its object at once. The copy on the other
        // client does not exist until the settling below has delivered the event.
        SE::GameObject* made = Rooms::RoomNetworkObjects::SpawnNetworked("ball", at, NetRotation{}, group);
        spawnedObjects.push_back(made);
        room->Settle();
        NetworkedView* mine = NetworkedView::GetViewOfObject(made);
        // Both copies carry one network id, which is how the copy is found. Null is a valid
        // result, for example when the other client does not receive the group the object was
        // spawned in.
        NetworkedView* theirs = mine ? other.Objects().FindView(mine->networkId) : nullptr;
        if (theirs)
            spawnedObjects.push_back(theirs->get_gameObject());
        return {mine, theirs};
    }
    // The local position, which is the value the views send. A parent therefore does not change
    // what the tests compare.
    static SE::Vector3 PositionOf(NetworkedView* view) { return view->get_transform()->get_localPosition(); }
    // A client that enters the room now, with the ball as its prefab.
    Client& JoinLate(const std::string& name)
    {
        Client& late = room->Connect(name);
        lateClients.push_back(&late);
        // Set before the room is entered: the room's cached spawn events arrive while entering,
        // and the copies need the prefab at that moment.
        late.Objects().PrefabSource = [this](const std::string&) { return prefab; };
        late.Use();
        RoomNetwork::EnterRoom("views");
        room->Settle();
        return late;
    }

    // The client pointers below refer to clients that came from this room, so they must not be
    // used once TearDown has reset it.
    std::unique_ptr<Room> room;
    Client* a = nullptr;
    Client* b = nullptr;
    SE::GameObject* prefab = nullptr;
    // The view on the prefab itself. A mode changed here reaches objects spawned afterwards but
    // not copies that exist already, so tests set the mode on those directly.
    NetworkedView* templateView = nullptr;
    Spinner* spinner = nullptr;
    // May hold an object twice, or one that a test has destroyed already; TearDown checks each
    // entry before using it.
    std::vector<SE::GameObject*> spawnedObjects;
    std::vector<Client*> lateClients;
};

// Follows one object through its life as a networked view: the spawn, a first full update, passes
// without a change, and a delta. The counter of sent update events shows when nothing went out,
// which the copy's values alone could not tell.
TEST_F(TwoClients, ASpawnedObjectAppearsOnBothAndItsStateFollowsTheOwner)
{
    LayerLog log;
    auto [mine, theirs] = Spawn(*a, *b, {1, 2, 3});
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Ann is actor 1, so the first id of her block is 1001.
    EXPECT_EQ(mine->networkId, 1001);
    EXPECT_EQ(theirs->ownerActor, a->Actor());
    EXPECT_TRUE(theirs->spawnedAtRuntime);
    EXPECT_EQ(PositionOf(theirs).x, 1.0f);
    // The clone observes its own transform and spinner, not the prefab's.
    ASSERT_EQ(theirs->syncedComponents->get_Count(), 2);
    EXPECT_EQ(theirs->syncedComponents->get_Item(0), static_cast<SE::Component*>(theirs->get_transform()));

    mine->get_transform()->set_localPosition(SE::Vector3{4, 5, 6});
    static_cast<Spinner*>(mine->syncedComponents->get_Item(1))->speed = 2.5f;
    const int32_t before = a->Objects().UpdateEventsSent;
    room->Serialize(*a);
    // The moved position and the new speed travel in one record, so two changed values raise the
    // counter by one.
    EXPECT_EQ(a->Objects().UpdateEventsSent, before + 1);
    EXPECT_EQ(PositionOf(theirs).z, 6.0f);
    EXPECT_EQ(static_cast<Spinner*>(theirs->syncedComponents->get_Item(1))->speed, 2.5f);

    // Still: the reliable deltas send nothing.
    room->Serialize(*a);
    room->Serialize(*a);
    EXPECT_EQ(a->Objects().UpdateEventsSent, before + 1);
    // One value moves: a delta goes out and the receiver fills in the rest.
    static_cast<Spinner*>(mine->syncedComponents->get_Item(1))->speed = 7.0f;
    room->Serialize(*a);
    EXPECT_EQ(a->Objects().UpdateEventsSent, before + 2);
    EXPECT_EQ(static_cast<Spinner*>(theirs->syncedComponents->get_Item(1))->speed, 7.0f);
    // The position did not change since the last record and is left out of this delta. The 5 comes
    // from the record the receiver had stored.
    EXPECT_EQ(PositionOf(theirs).y, 5.0f);
    // The receiver never sends the state of a view it does not control.
    const int32_t theirsBefore = b->Objects().UpdateEventsSent;
    room->Serialize(*b);
    EXPECT_EQ(b->Objects().UpdateEventsSent, theirsBefore);
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << (log.lines.empty() ? "" : log.lines[0].second);
}

// Spawn data crosses two borders: from the spawning client to the other one, and from the layer's
// values to boxed script objects. The test reads it on both clients and then replaces it on one.
TEST_F(TwoClients, AViewsSpawnDataIsTheInstantiationsAndScriptsReadAndReplaceIt)
{
    a->Use();
    SE::GameObject* made = Rooms::RoomNetworkObjects::SpawnNetworked("ball", {0, 0, 0}, NetRotation{}, 0,
        ArrayValue::Of(0, {Value(int32_t(7)), Value("red")}));
    spawnedObjects.push_back(made);
    room->Settle();
    NetworkedView* mine = NetworkedView::GetViewOfObject(made);
    ASSERT_NE(mine, nullptr);
    NetworkedView* theirs = b->Objects().FindView(mine->networkId);
    ASSERT_NE(theirs, nullptr);
    spawnedObjects.push_back(theirs->get_gameObject());
    // Through the methods scripts call.
    const sr::Class* viewClass = sr::ClassOf<NetworkedView>();
    // The accessors are looked up by name and invoked through the runtime as a script would do it,
    // so the conversion in both directions is covered and not only the stored value.
    const sr::Method* getter = sr::FindMethod(viewClass, "get_spawnData", 0);
    const sr::Method* setter = sr::FindMethod(viewClass, "set_spawnData", 1);
    ASSERT_NE(getter, nullptr);
    ASSERT_NE(setter, nullptr);
    auto read = [&](NetworkedView* view) {
        System::Exception* thrown = nullptr;
        auto* data = static_cast<sr::Array<System::Object*>*>(sr::InvokeConverted(getter, view, nullptr, 0, &thrown));
        EXPECT_EQ(thrown, nullptr);
        return data;
    };
    for (NetworkedView* view : {mine, theirs})
    {
        sr::Array<System::Object*>* data = read(view);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->get_Length(), 2);
        EXPECT_EQ(sr::Unbox<int32_t>((*data)[0]), 7);
        EXPECT_EQ(sr::ToUtf8(static_cast<System::String*>((*data)[1])), "red");
    }
    // A set replaces it on that view only; a null clears it.
    auto* replaced = sr::Array<System::Object*>::New(1);
    (*replaced)[0] = sr::Box(1.5f);
    // The invocation takes the address of a list of arguments. This pointer is a list of one
    // entry, the object array as a whole, so its elements are not spread over several parameters.
    System::Object* argument = replaced;
    System::Exception* thrown = nullptr;
    sr::InvokeConverted(setter, theirs, &argument, 1, &thrown);
    ASSERT_EQ(thrown, nullptr);
    ASSERT_NE(theirs->SpawnData(), nullptr);
    ASSERT_EQ(theirs->SpawnData()->items.size(), 1u);
    EXPECT_EQ(theirs->SpawnData()->items[0].Get<float>(), 1.5f);
    // Ann's view still has the two values of the spawn: setting the data changes one view and
    // sends nothing.
    EXPECT_EQ(read(mine)->get_Length(), 2);
    argument = nullptr;
    sr::InvokeConverted(setter, theirs, &argument, 1, &thrown);
    EXPECT_EQ(read(theirs), nullptr);
}

// A pool of the game's own that hands out one object and takes it back.
struct OnePool : Rooms::SpawnPool
{
    SE::GameObject* object = nullptr;
    std::vector<std::string> heard;
    // Hands out the same object whatever is asked for and leaves position and rotation aside. The
    // noted name shows that the layer asked the pool and did not load the prefab.
    SE::GameObject* Spawn(const std::string& name, NetVector3, NetRotation) override
    {
        heard.push_back("spawn " + name);
        return object;
    }
    // Notes whether the object that comes back is the one handed out, and destroys nothing. The
    // object stays with the pool.
    void Despawn(SE::GameObject* gameObject) override { heard.push_back(gameObject == object ? "despawn it" : "despawn another"); }
};

// Ben's layer gets its objects from a pool while Ann's goes on loading them, so one spawn takes
// both ways. The pool's object must carry as many views as the prefab; when it does not, the copy
// is refused with an error and is never handed back either.
TEST_F(TwoClients, APoolReplacesLoadingAndDestroyingAndItsObjectMustHaveTheViews)
{
    LayerLog log;
    struct Case
    {
        const char* what;
        bool withView;
        std::vector<std::string> heard;
        const char* error;  // null: none
    };
    const Case cases[] = {
        {"an object with the prefab's one view", true, {"spawn ball", "despawn it"}, nullptr},
        {"an object without a view", false, {"spawn ball"}, "do not match"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        OnePool pool;
        ::GameObject& go = Make("pooled");
        // The pooled view belongs to Ben's side, so Ben is in use when the component is added.
        b->Use();
        NetworkedView* pooled = c.withView ? AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView") : nullptr;
        pool.object = Script(go);
        b->Objects().Pool = &pool;
        auto [mine, theirs] = Spawn(*a, *b, {1, 2, 3});
        ASSERT_NE(mine, nullptr) << c.what;
        const int32_t id = mine->networkId;
        // In the second case both sides of the comparison are null: without a view on the pooled
        // object, no copy is registered under the id.
        EXPECT_EQ(theirs, pooled) << c.what;
        a->Use();
        Rooms::RoomNetworkObjects::Despawn(mine);
        room->Settle();
        // The pool is a local of this loop pass and the layer holds its address, so it has to be
        // taken out before the pass ends.
        b->Objects().Pool = nullptr;
        EXPECT_EQ(pool.heard, c.heard) << c.what;
        EXPECT_EQ(b->Objects().FindView(id), nullptr) << c.what;
        // The pool keeps its object: nothing destroys it.
        EXPECT_TRUE(SE::Object::op_Implicit(pool.object)) << c.what;
        if (pooled)
        {
            // The id is taken off a returned view, so an object that waits in the pool does not
            // answer to the id it had.
            EXPECT_EQ(pooled->networkId, 0) << c.what;
        }
        if (c.error)
            EXPECT_EQ(log.Count(LogLevel::Error, c.error), 1) << c.what;
        else
            EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << c.what;
    }
}

// An id names one live view per client. When a second view claims it, the later one wins and the
// older object is destroyed, but only on the client where the clash happens.
TEST_F(TwoClients, AViewRegisteredUnderAnIdAnotherLiveViewHoldsDestroysTheOlderObject)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    const int32_t id = mine->networkId;
    LayerLog log;
    // Registered again, the same view changes nothing.
    b->Objects().RegisterView(theirs);
    EXPECT_EQ(b->Objects().FindView(id), theirs);
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    // A second object under the id: an error, and only the newer stays, here and nowhere else.
    ::GameObject& go = Make("impostor");
    b->Use();
    NetworkedView* newer = AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView");
    // Setting the id is what registers the view with Ben's layer, so the clash is found and the
    // older object destroyed inside this call.
    newer->set_networkId(id);
    EXPECT_EQ(log.Count(LogLevel::Error, "was taken by"), 1);
    EXPECT_FALSE(SE::Object::op_Implicit(theirs));
    EXPECT_EQ(b->Objects().FindView(id), newer);
    EXPECT_EQ(a->Objects().FindView(id), mine);
    room->Settle();
    // Settling would deliver a destroy event if one had been sent. Ann's object still being there
    // shows that the clean-up stayed on Ben's side.
    EXPECT_TRUE(SE::Object::op_Implicit(mine));
}

// Ben sends events that his own client would not produce, and Ann's client has to judge them by
// sender. After each one her object must still be there with its id, its owner and its position.
TEST_F(TwoClients, WhatASenderMayNotDoIsRefusedAndDestroysNothing)
{
    auto [mine, theirs] = Spawn(*a, *b, {1, 1, 1});
    ASSERT_NE(theirs, nullptr);
    templateView->ownershipMode = int32_t(Rooms::OwnershipMode::Locked);
    mine->ownershipMode = theirs->ownershipMode = int32_t(Rooms::OwnershipMode::Locked);
    LayerLog log;
    struct Case
    {
        const char* what;
        uint8_t code;
        std::function<Value()> content;
        const char* warning;
    };
    // Ann's id 1001 is used in each forged event, which gives the checks on her side a real view
    // to protect.
    const int32_t id = mine->networkId;
    const Case cases[] = {
        {"an update of a view it does not own", RoomEventCode::ViewUpdateUnreliable,
            [&] {
                auto table = std::make_shared<KeyValueTable>();
                table->SetItem(Value(uint8_t(0)), Value(int32_t(0)));
                // Keys from 10 up hold one record each, next to the send time under key 0. The
                // record has the usual head of id, delta flag and null list, then a position and a
                // speed, so it would be applied if Ben owned the view.
                table->SetItem(Value(uint8_t(10)),
                    Value(ArrayValue::Of(0, {Value(id), Value(false), Value(), V3(9, 9, 9), Value(9.0f)})));
                return Value(table);
            },
            "does not control it"},
        {"a transfer of a view it does not own", RoomEventCode::OwnershipHandover,
            [&] { return Value(ArrayValue::Of('i', {Value(id), Value(b->Actor())})); }, "who does not own it"},
        {"a spawn under another player's view id", RoomEventCode::SpawnObject,
            [&] {
                auto table = std::make_shared<KeyValueTable>();
                table->SetItem(Value(uint8_t(0)), Value("ball"));
                table->SetItem(Value(uint8_t(6)), Value(int32_t(0)));
                // Key 7 is the id the new object would get. Ben may use 2001 to 2999, and 1001
                // lies in Ann's block.
                table->SetItem(Value(uint8_t(7)), Value(id));
                return Value(table);
            },
            "may not use"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        b->Use();
        // Goes straight to the peer and past the layer's own checks, so it is the receiving side
        // that has to refuse.
        RoomNetwork::Peer()->SendRoomEvent(c.code, c.content(), true, nullptr);
        room->Settle();
        EXPECT_GE(log.Count(LogLevel::Warning, c.warning), 1) << c.what;
        a->Use();
        ASSERT_TRUE(SE::Object::op_Implicit(mine)) << c.what;
        EXPECT_EQ(a->Objects().FindView(id), mine) << c.what;
        EXPECT_EQ(mine->ownerActor, a->Actor()) << c.what;
        // The refused update carried a position of 9, so an x of 1 shows that it was not applied.
        EXPECT_EQ(PositionOf(mine).x, 1.0f) << c.what;
    }
    // A destroy from a player who neither owns nor created it, and is not the master client.
    log.Clear();
    b->Use();
    auto destroy = std::make_shared<KeyValueTable>();
    destroy->SetItem(Value(uint8_t(0)), Value(id));
    RoomNetwork::Peer()->SendRoomEvent(RoomEventCode::DespawnObject, Value(destroy), true, nullptr);
    room->Settle();
    EXPECT_EQ(log.Count(LogLevel::Error, "is ignored"), 1);
    EXPECT_TRUE(SE::Object::op_Implicit(mine));
    // Its own destroy of an object it does not control is refused before anything is sent.
    b->Use();
    Rooms::RoomNetworkObjects::Despawn(theirs);
    room->Settle();
    EXPECT_TRUE(SE::Object::op_Implicit(mine));
    EXPECT_TRUE(SE::Object::op_Implicit(theirs));
    // A locked view refuses a request.
    b->Use();
    // The views were switched to Locked at the start of the test; with the fixture's open mode
    // this request would be granted.
    theirs->AskForOwnership();
    room->Settle();
    EXPECT_EQ(mine->ownerActor, a->Actor());
    EXPECT_EQ(theirs->ownerActor, a->Actor());
    // A null player is an argument error.
    EXPECT_THROW(Rooms::RoomNetworkObjects::DespawnPlayerObjects(PlayerRef()), std::invalid_argument);
}

// Control of a view follows its owner number. After the request Ben's changes go out and Ann's do
// not, until he hands the view back, and no step of this may log a warning.
TEST_F(TwoClients, OwnershipMovesOnRequestAndTheNewOwnerDrivesTheView)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    LayerLog log;
    b->Use();
    theirs->AskForOwnership();
    room->Settle();
    EXPECT_EQ(mine->ownerActor, b->Actor());
    EXPECT_EQ(theirs->ownerActor, b->Actor());
    EXPECT_TRUE(a->Saw(NetworkCallback::OnOwnershipChanged));
    // The new owner's state reaches the creator; the creator's own changes no longer go out.
    theirs->get_transform()->set_localPosition(SE::Vector3{3, 0, 0});
    room->Serialize(*b);
    // Ann made the object, yet her copy now follows Ben's: sending depends on the present owner
    // and not on the creator.
    EXPECT_EQ(PositionOf(mine).x, 3.0f);
    mine->get_transform()->set_localPosition(SE::Vector3{-1, 0, 0});
    const int32_t sent = a->Objects().UpdateEventsSent;
    room->Serialize(*a);
    EXPECT_EQ(a->Objects().UpdateEventsSent, sent);
    // The owner hands it back.
    const int32_t ann = a->Actor();
    b->Use();
    theirs->HandOverOwnership(ann);
    room->Settle();
    EXPECT_EQ(mine->ownerActor, a->Actor());
    EXPECT_EQ(theirs->ownerActor, a->Actor());
    EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 0) << (log.lines.empty() ? "" : log.lines.back().second);
}

// The room keeps spawn events for players who join later. A destroy has to take its spawn event
// out of that cache, or a late joiner would create an object nobody else has.
TEST_F(TwoClients, ADestroyRemovesTheObjectOnBothAndFromTheCacheOfLateJoiners)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    // A second object that stays. It shows that the destroy removes one entry of the cache and not
    // all of Ann's.
    auto [kept, keptTheirs] = Spawn(*a, *b, {5, 0, 0});
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(keptTheirs, nullptr);
    const int32_t id = mine->networkId;
    a->Use();
    Rooms::RoomNetworkObjects::Despawn(mine);
    room->Settle();
    EXPECT_EQ(a->Objects().FindView(id), nullptr);
    EXPECT_EQ(b->Objects().FindView(id), nullptr);
    EXPECT_FALSE(SE::Object::op_Implicit(theirs));
    // A player who joins now creates only the object that still exists.
    Client& c = JoinLate("Cid");
    EXPECT_EQ(c.Objects().FindView(id), nullptr);
    NetworkedView* late = c.Objects().FindView(kept->networkId);
    ASSERT_NE(late, nullptr);
    spawnedObjects.push_back(late->get_gameObject());
    EXPECT_EQ(PositionOf(late).x, 5.0f);
}

// These requests are addressed to the service and not to other players. Ben's list of received
// events therefore has to stay empty, while the effect is seen in what a late joiner gets.
TEST_F(TwoClients, TheOfferedCacheRemovalsAndTheOrphanIdsReachTheServiceAndNobodyElse)
{
    auto [annsBall, annsCopy] = Spawn(*a, *b, {1, 0, 0});
    auto [bensBall, bensCopy] = Spawn(*b, *a, {2, 0, 0});
    ASSERT_NE(annsCopy, nullptr);
    ASSERT_NE(bensCopy, nullptr);
    std::vector<uint8_t> heardByBen;
    b->Use();
    // Notes the code of each event that reaches Ben's client. It refers to a local list, so it
    // serves only for the length of this test.
    RoomNetwork::Config().EventReceived.push_back([&](uint8_t code, const Value&, int32_t) { heardByBen.push_back(code); });
    // Ben's cached instantiation goes; Ann's stays; the removals reach no other client.
    a->Objects().ClearActorEventCache(b->Actor());
    a->Use();
    a->Objects().RaiseCacheModeSeven();
    room->Settle();
    EXPECT_TRUE(heardByBen.empty());
    // Clearing the cache touches no object that exists. Ann keeps her copy of Ben's ball, and only
    // players who enter later miss it.
    EXPECT_TRUE(SE::Object::op_Implicit(bensCopy));
    Client& c = JoinLate("Cid");
    NetworkedView* late = c.Objects().FindView(annsBall->networkId);
    ASSERT_NE(late, nullptr);
    spawnedObjects.push_back(late->get_gameObject());
    EXPECT_EQ(c.Objects().FindView(bensBall->networkId), nullptr);

    // Ann's views: one owned by Ann, one by an actor who is not in the room, one by nobody.
    auto [orphan, orphanCopy] = Spawn(*a, *b, {3, 0, 0});
    auto [unowned, unownedCopy] = Spawn(*a, *b, {4, 0, 0});
    ASSERT_NE(unownedCopy, nullptr);
    // The owner numbers are written straight into Ann's own views and nothing is sent, so on Ben's
    // side both objects still belong to her.
    orphan->ownerActor = 77;
    unowned->ownerActor = 0;
    LayerLog log;
    a->Use();
    const std::vector<int32_t> sent = a->Objects().SendOrphanViewIds();
    auto holds = [&](int32_t id) { return std::find(sent.begin(), sent.end(), id) != sent.end(); };
    EXPECT_TRUE(holds(orphan->networkId));
    EXPECT_TRUE(holds(unowned->networkId));
    EXPECT_FALSE(holds(annsBall->networkId));
    // Ben's ball has an owner who is in the room, so it is no orphan although Ann does not control
    // it.
    EXPECT_FALSE(holds(bensCopy->networkId));
    EXPECT_EQ(log.Count(LogLevel::Info, std::to_string(sent.size()) + " views have no owner"), 1);
    room->Settle();
    EXPECT_TRUE(heardByBen.empty());
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << (log.lines.empty() ? "" : log.lines[0].second);
}

// One table drives the calls: who should run them, how arguments are matched to the declared
// parameters, and how a refusal is logged. The coroutine, the sender info, a call to the local
// player, two behaviours with one method, and damaged content follow outside the table because
// they need other checks.
TEST_F(TwoClients, RemoteCallsRunTheMarkedMethodsWhoseArgumentsMatch)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    LayerLog log;
    struct Case
    {
        const char* what;
        const char* method;
        Rooms::CallTarget target;
        std::vector<Value> arguments;
        std::vector<std::string> heard;
        const char* error;  // null: none
        // Tells who is at fault: a call that matches no method is a warning, and a method that was
        // found and threw is an error. The count is taken at this level only.
        LogLevel level = LogLevel::Warning;  // a refused call warns; a failed one is an error
    };
    const std::string sentAt = "";
    const Case cases[] = {
        {"everyone: at once here, through the server there", "Hit", Rooms::CallTarget::Everyone, {Value(int32_t(3))},
            {"Ann Hit 3", "Ben Hit 3"}, nullptr},
        {"everyone else", "Hit", Rooms::CallTarget::EveryoneElse, {Value(int32_t(4))}, {"Ben Hit 4"}, nullptr},
        {"through the server: the caller too when it comes back", "Hit", Rooms::CallTarget::EveryoneThroughServer,
            {Value(int32_t(5))}, {"Ann Hit 5", "Ben Hit 5"}, nullptr},
        {"the master client only (the caller)", "Hit", Rooms::CallTarget::MasterOnly, {Value(int32_t(6))}, {"Ann Hit 6"}, nullptr},
        {"a null argument matches any kind", "Named", Rooms::CallTarget::EveryoneElse, {Value()}, {"Ben Named null"}, nullptr},
        {"an int for an enumeration", "Paint", Rooms::CallTarget::EveryoneElse, {Value(int32_t(1))}, {"Ben Paint 1"}, nullptr},
        {"all arguments packed into one array", "Pack", Rooms::CallTarget::EveryoneElse, {Value(1.0f), Value("x")}, {"Ben Pack 2"}, nullptr},
        {"a listed name travels as its index", "Shortened", Rooms::CallTarget::EveryoneElse, {}, {"Ben Shortened"}, nullptr},
        {"a text where an int is declared", "Hit", Rooms::CallTarget::EveryoneElse, {Value("three")}, {}, "take none of these"},
        {"a method not marked for remote calls", "Unmarked", Rooms::CallTarget::EveryoneElse, {Value(int32_t(1))}, {},
            "no method Unmarked marked"},
        {"no such method", "Missing", Rooms::CallTarget::EveryoneElse, {}, {}, "no method Missing marked"},
        {"the packing method called with nothing", "Pack", Rooms::CallTarget::EveryoneElse, {}, {}, "take none of these"},
        {"a method that throws: logged, the dispatch goes on", "Boom", Rooms::CallTarget::EveryoneElse, {}, {}, "threw",
            LogLevel::Error},
    };
    for (const Case& c : cases)
    {
        s_Heard.clear();
        log.Clear();
        a->Use();
        mine->CallRemote(c.method, c.target, c.arguments);
        room->Settle();
        // The order of the lines counts. For Everyone, Ann's method runs inside CallRemote and
        // Ben's only during the settling, so her line comes first; for EveryoneElse her line is
        // missing.
        EXPECT_EQ(s_Heard, c.heard) << c.what;
        if (c.error)
            EXPECT_EQ(log.Count(c.level, c.error), 1) << c.what;
        else
            EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << c.what;
    }
    // A method that is a coroutine runs its first step with the call and the next one a frame later.
    s_Heard.clear();
    a->Use();
    mine->CallRemote("Later", Rooms::CallTarget::EveryoneElse, {});
    room->Settle();
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"Ben Later 1"}));
    NextFrame();
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"Ben Later 1", "Ben Later 2"}));
    // The trailing info carries the sender and its time stamp.
    s_Heard.clear();
    a->Use();
    mine->CallRemote("HitWithInfo", Rooms::CallTarget::EveryoneElse, {Value(int32_t(8))});
    room->Settle();
    ASSERT_EQ(s_Heard.size(), 1u);
    // Compares only the beginning, because the time stamp that follows differs from run to run.
    EXPECT_EQ(s_Heard[0].rfind("Ben HitWithInfo 8 from " + std::to_string(a->Actor()) + " at ", 0), 0u) << s_Heard[0];
    // A call to the local player never leaves the client.
    s_Heard.clear();
    a->Use();
    mine->CallRemote("Hit", RoomNetwork::OwnPlayer(), {Value(int32_t(9))});
    // Checked before anything settles, so the method ran inside the call itself. The check after
    // settling shows that the call did not arrive a second time through the server.
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"Ann Hit 9"}));
    room->Settle();
    EXPECT_EQ(s_Heard.size(), 1u);
    // Two behaviours with the method: both run, and the count is reported.
    theirs->get_gameObject()->AddComponent(SE::Typed::TypeOf<ViewsTest::Echo>());
    s_Heard.clear();
    log.Clear();
    a->Use();
    mine->CallRemote("Hit", Rooms::CallTarget::EveryoneElse, {Value(int32_t(2))});
    room->Settle();
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"Ben Hit 2", "echo Hit 2"}));
    // Both methods ran, and the layer still reports it as an error, because one call is expected
    // to find one method.
    EXPECT_EQ(log.Count(LogLevel::Error, "ran 2 methods"), 1);
    // Malformed content from the network: an error, nothing runs.
    log.Clear();
    s_Heard.clear();
    b->Use();
    auto bad = std::make_shared<KeyValueTable>();
    bad->SetItem(Value(uint8_t(0)), Value(mine->networkId));
    // Key 5 carries a method as the index into the list of shortened names. No entry answers to
    // 200, and the receiver must report that and not index with it.
    bad->SetItem(Value(uint8_t(5)), Value(uint8_t(200)));
    RoomNetwork::Peer()->SendRoomEvent(RoomEventCode::RemoteCall, Value(bad), true, nullptr);
    room->Settle();
    EXPECT_EQ(log.Count(LogLevel::Error, "shortcut 200"), 1);
    EXPECT_TRUE(s_Heard.empty());
}

// A group works at three places: a client that does not receive it does not create its objects, a
// sender can block it, and a call skips the caller's own part when the caller does not receive it.
TEST_F(TwoClients, InterestGroupsDecideWhatIsCreatedSentAndCalled)
{
    LayerLog log;
    // Ben never enabled group 3: the object is not created there.
    auto [grouped, none] = Spawn(*a, *b, {0, 0, 0}, 3);
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(none, nullptr);
    // Ann blocks sending in group 2: neither updates nor calls of group-2 views go out, not even locally.
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    mine->interestGroup = 2;
    theirs->interestGroup = 2;
    b->Use();
    std::vector<uint8_t> two{2};
    // The first list names groups to leave and the second those to enter. A null list leaves that
    // side as it is.
    Rooms::RoomNetworkObjects::SetInterestGroups(nullptr, &two);
    a->Use();
    Rooms::RoomNetworkObjects::SetSendingEnabled(2, false);
    mine->get_transform()->set_localPosition(SE::Vector3{8, 0, 0});
    room->Serialize(*a);
    // The copy stays at 0 although Ann's object moved to 8, because the pass leaves out views of a
    // blocked group.
    EXPECT_EQ(PositionOf(theirs).x, 0.0f);
    s_Heard.clear();
    a->Use();
    mine->CallRemote("Hit", Rooms::CallTarget::Everyone, {Value(int32_t(1))});
    room->Settle();
    EXPECT_TRUE(s_Heard.empty());
    // Sending again: Ben, who enabled group 2, gets both.
    a->Use();
    Rooms::RoomNetworkObjects::SetSendingEnabled(2, true);
    room->Serialize(*a);
    EXPECT_EQ(PositionOf(theirs).x, 8.0f);
    a->Use();
    mine->CallRemote("Hit", Rooms::CallTarget::Everyone, {Value(int32_t(1))});
    room->Settle();
    // Ann itself does not receive group 2, so its own part of the call does not run either.
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"Ben Hit 1"}));
    // Group 0 cannot be switched.
    b->Use();
    std::vector<uint8_t> zero{0};
    Rooms::RoomNetworkObjects::SetInterestGroups(&zero, nullptr);
    EXPECT_EQ(log.Count(LogLevel::Error, "group 0"), 1);
    // An empty enable list enables every group.
    NetworkedObjects& objects = b->Objects();
    // An empty list differs from a null one here: null changes nothing, while an empty list to
    // enter stands for all groups.
    std::vector<uint8_t> all;
    objects.SetInterestGroups(nullptr, &all);
    EXPECT_TRUE(objects.ReceivesGroup(3));
    EXPECT_TRUE(objects.ReceivesGroup(255));
    room->Settle();
}

// The scene's name is a property of the room, which any player can write. Followers therefore look
// at who changed it and act only on the master client's value.
TEST_F(TwoClients, TheRoomsSceneFollowsOnlyTheMasterClient)
{
    LayerLog log;
    std::vector<std::string> loads;
    a->Objects().SyncSceneWithMaster = true;
    b->Objects().SyncSceneWithMaster = true;
    // Replaces the real loading by a note of what was asked for, so the test needs no scenes and
    // sees each request.
    b->Objects().SceneLoader = [&](const Value& scene, bool) { loads.push_back(scene.Get<std::string>()); };
    // Ben, not the master client, names a scene: ignored by everyone.
    b->Use();
    KeyValueTable byBen;
    byBen.SetItem(Value(NetworkedObjects::kSceneKey), Value("Fake"));
    // Writes the property directly, as a guest's client is able to do, and so leaves out the check
    // inside PublishLevelIfSynced.
    RoomNetwork::ActiveRoom()->UpdateCustomProperties(&byBen);
    room->Settle();
    EXPECT_TRUE(loads.empty());
    EXPECT_GE(log.Count(LogLevel::Warning, "not the master client"), 1);
    // The master's published scene is loaded; a guest publishes nothing.
    a->Use();
    a->Objects().PublishLevelIfSynced(Value("Arena"), false);
    room->Settle();
    EXPECT_EQ(loads, (std::vector<std::string>{"Arena"}));
    b->Use();
    b->Objects().PublishLevelIfSynced(Value("Elsewhere"), false);
    room->Settle();
    // The list did not grow: for a guest the publishing call is a no-op, so nothing reaches the
    // room.
    EXPECT_EQ(loads, (std::vector<std::string>{"Arena"}));
    a->Use();
    EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kSceneKey)), Value("Arena"));
}

// Covers when a publication really changes the room's properties and when a follower acts on it.
// The number of property callbacks Ben received shows the first, and the replaced scene loader
// shows the second.
TEST_F(TwoClients, AnAsynchronousLoadIsPublishedAgainAndFollowersWaitForTheLoadInProgress)
{
    std::vector<std::pair<std::string, bool>> loads;
    a->Objects().SyncSceneWithMaster = true;
    b->Objects().SyncSceneWithMaster = true;
    b->Objects().SceneLoader = [&](const Value& scene, bool asynchronous) { loads.emplace_back(scene.Get<std::string>(), asynchronous); };
    // Counts the property changes that reached Ben. A repeated publication that sends nothing
    // leaves the number as it was.
    auto propertyChanges = [&] { return std::count(b->callbacks.begin(), b->callbacks.end(), NetworkCallback::OnRoomPropsChanged); };
    // The scene the master is in: published once for a normal load, again (with the flag) for an asynchronous one.
    // Ben is in it already (one process, one scene) and loads nothing.
    const std::string here = sr::ToUtf8(SE::SceneManagement::SceneManager::GetActiveScene().get_name());
    a->Use();
    a->Objects().PublishLevelIfSynced(Value(here), false);
    room->Settle();
    const auto afterFirst = propertyChanges();
    a->Use();
    a->Objects().PublishLevelIfSynced(Value(here), false);
    room->Settle();
    // The same scene is already in the room's properties, so the second normal publication sends
    // nothing.
    EXPECT_EQ(propertyChanges(), afterFirst);
    a->Use();
    a->Objects().PublishLevelIfSynced(Value(here), true);
    room->Settle();
    EXPECT_EQ(propertyChanges(), afterFirst + 1);
    a->Use();
    EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kAsyncSceneKey)), Value(true));
    EXPECT_TRUE(loads.empty());
    // Another scene, asynchronously: Ben loads it in the background.
    a->Objects().PublishLevelIfSynced(Value("Arena"), true);
    room->Settle();
    EXPECT_EQ(loads, (std::vector<std::pair<std::string, bool>>{{"Arena", true}}));

    // While Ben's own background load runs, what the master publishes waits; once it is done the next change loads.
    RuntimeSceneManager& scenes = GetSceneManager();
    // (The engine never unloads the last loaded scene: one stays.)
    scenes.CreateScene("Assets/Levels/Staying.sedge");
    scenes.CreateScene("Assets/Levels/Passing.sedge");
    // An unload serves as the running operation: the layer only asks whether it is done, and this
    // one stays open until the preload manager is told to finish it.
    SE::AsyncOperation* running = SE::SceneManagement::SceneManager::UnloadSceneAsync(sr::Str("Levels/Passing"));
    ASSERT_NE(running, nullptr);
    b->Objects().KeepPendingSceneLoad(running);
    a->Use();
    a->Objects().PublishLevelIfSynced(Value("Dock"), false);
    room->Settle();
    // "Dock" was published while the operation ran and was not loaded. It is not caught up on
    // later either; the next change brings the scene it names itself, "Yard".
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(b->Objects().PendingSceneLoad(), running);
    // Finishes the engine's operations, after which the one Ben's layer keeps reports done. The
    // layer lets go of it when the next property change arrives.
    GetPreloadManager().CompleteAllOperations();
    ASSERT_TRUE(running->get_isDone());
    a->Use();
    a->Objects().PublishLevelIfSynced(Value("Yard"), false);
    room->Settle();
    // The room's asynchronous key stays from the earlier publication, so this load runs in the background too.
    EXPECT_EQ(loads.back(), (std::pair<std::string, bool>{"Yard", true}));
    EXPECT_EQ(b->Objects().PendingSceneLoad(), nullptr);
    GetPreloadManager().Shutdown();
}

// The master's own load stops the message queue, so events meant for the new scene do not reach
// objects of the old one, and SceneLoaded starts it again. The test uses a scene that cannot be
// loaded to see that state without a real load.
TEST_F(TwoClients, TheMastersAsynchronousSyncedLoadPausesTheQueueAndKeepsTheEnginesOperation)
{
    LayerLog log;
    a->Objects().SyncSceneWithMaster = true;
    a->Use();
    // A scene the build does not hold: the engine says so and answers no operation; the room names it all the same.
    LogEntryCapture engineLog;
    SE::AsyncOperation* operation = Rooms::RoomNetworkObjects::LoadSceneSyncedAsync("Nowhere");
    EXPECT_EQ(operation, nullptr);
    EXPECT_TRUE(engineLog.Has("Scene 'Nowhere' couldn't be loaded"));
    EXPECT_EQ(a->Objects().PendingSceneLoad(), nullptr);
    // The queue stands still although no operation was returned. From here on it is the
    // scene-loaded notification that switches it back on.
    EXPECT_FALSE(RoomNetwork::MessageQueueEnabled());
    EXPECT_TRUE(a->Objects().pausedForLevelLoad);
    EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kSceneKey)), Value("Nowhere"));
    EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kAsyncSceneKey)), Value(true));
    // The scene-loaded notification switches the queue back on.
    a->Objects().SceneLoaded();
    EXPECT_TRUE(RoomNetwork::MessageQueueEnabled());
    EXPECT_FALSE(a->Objects().pausedForLevelLoad);
    room->Settle();
}

TEST_F(ViewsTestBase, TheApplicationIdAndVersionOfEveryConnectAreTrimmed)
{
    Room room;
    Client& ann = room.Start("Ann");
    ann.Use();
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    // The cases run in this order on one peer and build on each other. An empty version keeps the
    // one before, so "app-8" still has "2.5". An id of blanks only becomes empty and does replace
    // the earlier id.
    const struct
    {
        const char* id;
        const char* version;
        const char* wantId;
        const char* wantVersion;
    } cases[] = {{"  app-7\t", " 2.5 ", "app-7", "2.5"}, {"app-8", "", "app-8", "2.5"}, {" \n ", "\t3.0", "", "3.0"}};
    for (const auto& c : cases)
    {
        peer->SetApplication(c.id, c.version);
        EXPECT_EQ(peer->appId, c.wantId) << c.id;
        EXPECT_EQ(RoomNetwork::ClientVersion(), c.wantVersion) << c.version;
    }
    // The connect from the settings goes through it, and the service accepts the trimmed id.
    RoomNetwork::Settings().ApplicationId = "  " + std::string(RoomLayer::ServerSettingsAsset::kDefaultApplicationName) + " ";
    ASSERT_TRUE(RoomNetwork::ConnectFromSettings(" 4.1\n"));
    room.Settle();
    ann.Use();
    EXPECT_EQ(peer->appId, RoomLayer::ServerSettingsAsset::kDefaultApplicationName);
    EXPECT_EQ(RoomNetwork::ClientVersion(), "4.1");
    EXPECT_TRUE(RoomNetwork::IsReadyForOperations());
}

// Follows a web call all the way round: the parameters reach the service's function with the path,
// its answer travels back as an operation response, and the client gets it as a callback from
// which WebCallResult reads its fields.
TEST_F(ViewsTestBase, AWebCallReachesTheWebServiceAndItsAnswerComesBackAsTheCallback)
{
    std::vector<std::string> calls;
    RealtimeService::RoomRoleSettings service;
    service.webService = [&](const std::string& path, const Value& parameters) {
        RealtimeService::WebCallAnswer answer;
        const auto* table = parameters.TryGet<std::shared_ptr<KeyValueTable>>();
        // A missing table gives -1, which would show up as "scores/add -1" and a total of 99 in
        // place of 105.
        const int32_t points = table && *table ? (*table)->GetItem(Value("points")).Get<int32_t>() : -1;
        calls.push_back(path + " " + std::to_string(points));
        answer.data = std::make_shared<KeyValueTable>();
        answer.data->SetItem(Value("total"), Value(points + 100));
        answer.message = "stored";
        return answer;
    };
    // The service moves into the room together with the function that refers to the list of calls.
    // The list is declared earlier and so outlives the room.
    Room room(std::move(service));
    Client& ann = room.Join("Ann");
    ann.Use();
    auto parameters = std::make_shared<KeyValueTable>();
    parameters->SetItem(Value("points"), Value(int32_t(5)));
    ASSERT_TRUE(RoomNetwork::CallWebHook("scores/add", Value(parameters)));
    room.Settle();
    EXPECT_EQ(calls, (std::vector<std::string>{"scores/add 5"}));
    auto answered = std::find(ann.callbacks.begin(), ann.callbacks.end(), NetworkCallback::OnWebCallResult);
    ASSERT_NE(answered, ann.callbacks.end());
    // The client records its callbacks and their arguments in two lists of the same order, so the
    // position of the callback picks its arguments.
    const CallbackArguments& arguments = ann.arguments[size_t(answered - ann.callbacks.begin())];
    ASSERT_EQ(arguments.size(), 1u);
    const WebCallResult result(*arguments[0].Get<std::shared_ptr<Realtime::OpResponse>>());
    EXPECT_EQ(result.Path, "scores/add");
    EXPECT_EQ(result.ResultCode, 0);
    ASSERT_NE(result.Data, nullptr);
    EXPECT_EQ(result.Data->GetItem(Value("total")), Value(int32_t(105)));
    EXPECT_EQ(result.Message, "stored");
}

// The service's web service as an HTTPS client of the engine's web-request transport:
// the parameters' text is posted to the server's address and path; the body it answers
// comes back under "reply", its status under "status".
RealtimeService::WebService HttpsWebService(const HttpsTestServer& server)
{
    // Keeps a reference to the server, so the server must live as long as the returned function.
    // The test declares it before the room that takes the function over.
    return [&server](const std::string& path, const Value& parameters) {
        const std::string body = parameters.ToText();
        UploadHandlerRaw upload(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        DownloadHandlerBuffer download;
        StatusHelper status;
        WaitingHopOwner owner;
        // The request refers to the handlers, the status and the owner by address. They are locals
        // declared before the transport, so they are destroyed after it.
        TransportRequest hop;
        hop.url = server.Url("/" + path);
        hop.method = kWebRequestMethodPost;
        hop.uploadHandler = &upload;
        hop.downloadHandler = &download;
        hop.response = &status;
        hop.request = &owner;
        TransportiPhone transport;
        transport.Perform(hop);
        SedgeWebRequestError error = kWebErrorUnknown;
        RealtimeService::WebCallAnswer answer;
        // The service expects its answer as the return value, so the call blocks here until the
        // transfer is finished or ten seconds have passed. A timeout gives code 1 and no data.
        if (!owner.Wait(error, std::chrono::seconds(10)))
        {
            answer.resultCode = 1;
            answer.message = "the web service did not answer";
            return answer;
        }
        const std::vector<uint8_t> bytes = download.CopyData();
        answer.data = std::make_shared<KeyValueTable>();
        answer.data->SetItem(Value("reply"), Value(std::string(bytes.begin(), bytes.end())));
        answer.data->SetItem(Value("status"), Value(static_cast<int32_t>(status.GetStatusCode())));
        // Either a transport error or an error status gives 2, since || binds tighter than the
        // conditional. A 404 ends up here with its status and body still in the data; the message
        // is filled only for a transport error.
        answer.resultCode = error != kWebErrorOK || status.IsError() ? 2 : 0;
        if (error != kWebErrorOK)
            answer.message = "transport error " + std::to_string(int(error));
        return answer;
    };
}

// The same round trip as with the function in memory, now with a real HTTPS exchange in the
// middle. The body's length, counted by the server, shows that the parameters arrived complete.
TEST_F(ViewsTestBase, AWebCallTravelsToAnHttpsWebServiceOnLoopbackAndBack)
{
    // Makes the client accept the certificate authority of the test server, without which the
    // handshake with it would fail.
    SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
    HttpsTestServer server;
    ASSERT_TRUE(server.Started());
    RealtimeService::RoomRoleSettings service;
    service.webService = HttpsWebService(server);
    Room room(std::move(service));
    Client& ann = room.Join("Ann");
    ann.Use();
    auto parameters = std::make_shared<KeyValueTable>();
    parameters->SetItem(Value("points"), Value(int32_t(5)));
    // The same text HttpsWebService posts, since both take ToText of the same parameters. Its size
    // is what the server has to report.
    const std::string posted = Value(parameters).ToText();
    // "upload" counts what was posted; "missing" is a path the web service does not know.
    for (const char* path : {"upload", "missing"})
    {
        // Both lists are emptied together, as they are matched by position. Otherwise the search
        // in the second pass would find the answer of the first.
        ann.callbacks.clear();
        ann.arguments.clear();
        ann.Use();
        ASSERT_TRUE(RoomNetwork::CallWebHook(path, Value(parameters)));
        room.Settle();
        auto answered = std::find(ann.callbacks.begin(), ann.callbacks.end(), NetworkCallback::OnWebCallResult);
        ASSERT_NE(answered, ann.callbacks.end()) << path;
        const WebCallResult result(*ann.arguments[size_t(answered - ann.callbacks.begin())][0].Get<std::shared_ptr<Realtime::OpResponse>>());
        EXPECT_EQ(result.Path, path);
        ASSERT_NE(result.Data, nullptr) << path;
        if (std::string(path) == "upload")
        {
            EXPECT_EQ(result.ResultCode, 0);
            EXPECT_EQ(result.Data->GetItem(Value("status")), Value(int32_t(200)));
            const std::string reply = result.Data->GetItem(Value("reply")).Get<std::string>();
            // The reply begins with the number of bytes received, so the text up to the first
            // space is compared with the length of what was posted.
            EXPECT_EQ(reply.substr(0, reply.find(' ')), std::to_string(posted.size())) << reply;
        }
        else
        {
            EXPECT_EQ(result.ResultCode, 2);
            // The web service's own status gets through to the client although the call counts as
            // failed, so a game can tell an unknown path from a transport problem.
            EXPECT_EQ(result.Data->GetItem(Value("status")), Value(int32_t(404)));
        }
    }
}

// Two ways a call can fail before any web service sees it: the service answers with an error
// because none is set up, and without a peer the call returns false at once.
TEST_F(ViewsTestBase, AWebCallWithoutAWebServiceIsRefusedAndWithoutAPeerIsNotSent)
{
    LayerLog log;
    Room room;
    Client& ann = room.Join("Ann");
    ann.Use();
    ASSERT_TRUE(RoomNetwork::CallWebHook("scores/add", Value()));
    room.Settle();
    auto answered = std::find(ann.callbacks.begin(), ann.callbacks.end(), NetworkCallback::OnWebCallResult);
    ASSERT_NE(answered, ann.callbacks.end());
    const auto& response = *ann.arguments[size_t(answered - ann.callbacks.begin())][0].Get<std::shared_ptr<Realtime::OpResponse>>();
    EXPECT_EQ(response.AnswerCode, -2);
    EXPECT_EQ(response.AnswerText, "no web service for this application");
    // The operation's own code is -2, while a WebCallResult made from this response reads -1. A
    // result code of 0, as after a served call, would hide the refusal.
    EXPECT_EQ(WebCallResult(response).ResultCode, -1);
    EXPECT_EQ(log.Count(LogLevel::Error), 1);
    // Leaves Ann's session and shuts the network down, so no peer is left for the last call.
    RoomNetwork::UseSession(nullptr);
    RoomNetwork::Shutdown();
    EXPECT_FALSE(RoomNetwork::CallWebHook("scores/add", Value()));
}
}

namespace
{
using Rooms::PositionInterpolation;
using Rooms::PositionSyncControl;
using Rooms::PositionSyncModel;
using Rooms::SyncClock;

// Reads one position into the control as an update would bring it.
void Receive(PositionSyncControl& control, SE::Vector3 p, double at)
{
    // A reading stream that holds nothing but a boxed position, which is what a control with
    // velocity sending off expects to find.
    RoomLayer::SerializationStream stream(false, ArrayValue::Of(0, {BoxVector3({p.x, p.y, p.z})}));
    SyncClock clock;
    // The time of arrival comes from this clock. The control works out its extrapolation from it,
    // so successive calls must pass rising times.
    clock.serverTimeSeconds = at;
    control.Exchange(SE::Vector3{}, stream, clock);
}

// Feeds the control updates and then steps it frame by frame, with no views or clients. Each frame
// starts from the position the last one returned, as it does for a moving object.
TEST(PositionSync, TheReceiverMovesTowardsWhatArrivedAsTheModelSays)
{
    SyncClock frame;
    frame.deltaTime = 0.05f;
    frame.serializationsPerSecond = 10;
    struct Case
    {
        const char* what;
        PositionInterpolation mode;
        float jump;
        std::vector<SE::Vector3> received;
        SE::Vector3 start;
        // The fixed speed gives 0.05 and then 0.1, one unit a second over frames of 0.05 s, with
        // the speed left at the model's default. The blend covers 0.05 of a distance of 1 in its
        // one frame.
        std::vector<float> xAfterEachFrame;
    };
    const Case cases[] = {
        // Before the second update the history holds the first position: speed 0, the object stays.
        {"estimated speed, one update", PositionInterpolation::MoveAtEstimatedSpeed, 3, {{0, 0, 0}}, {0.2f, 0, 0}, {0.2f}},
        // Updates at 0 then 1: 1 / 1 x 10 = 10 units a second, 0.5 a frame of 0.05 s.
        {"estimated speed, two updates", PositionInterpolation::MoveAtEstimatedSpeed, 3, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 0}, {0.5f, 1.0f, 1.0f}},
        {"snap once per update", PositionInterpolation::Snap, 3, {{2, 0, 0}}, {0, 0, 0}, {2.0f, 2.0f}},
        {"fixed speed", PositionInterpolation::MoveAtFixedSpeed, 3, {{1, 0, 0}}, {0, 0, 0}, {0.05f, 0.1f}},
        {"blend", PositionInterpolation::Blend, 3, {{1, 0, 0}}, {0, 0, 0}, {0.05f}},
        // Farther than the jump distance from what arrived: straight there.
        {"a large error jumps", PositionInterpolation::MoveAtFixedSpeed, 3, {{10, 0, 0}}, {0, 0, 0}, {10.0f}},
    };
    for (const Case& c : cases)
    {
        PositionSyncModel model;
        model.Synchronized = true;
        model.Interpolation = c.mode;
        model.JumpDistance = c.jump;
        model.IncludeRoundTrip = false;
        PositionSyncControl control(model);
        double at = 0;
        // The time is raised before each call, so updates arrive at 0.1, 0.2 and so on, which fits
        // the ten serialisations a second of the frame clock.
        for (SE::Vector3 p : c.received)
            Receive(control, p, at += 0.1);
        SE::Vector3 current = c.start;
        for (float expected : c.xAfterEachFrame)
        {
            current = control.StepPosition(current, frame);
            EXPECT_NEAR(current.x, expected, 1e-4f) << c.what;
        }
    }
}

// The target of a step is the position that arrived last plus an offset for the time since then.
// The offset is checked by itself and then through a step, so a failure shows whether the
// prediction or the movement is off.
TEST(PositionSync, TheTargetIsPushedAheadAsTheExtrapolationSaysAndTheSentSpeedDrives)
{
    using Rooms::PositionExtrapolation;
    struct Case
    {
        const char* what;
        PositionInterpolation mode;
        PositionExtrapolation ahead;
        std::vector<SE::Vector3> received;  // one update every 0.1 s from 0.1 s
        SE::Vector3 velocity;               // sent with each update
        float turn;
        double waited;                      // seconds after the last update
        float roundTripMs;                  // counted when not 0
        SE::Vector3 offset;
        float xAfterFrame;                  // from 0, one frame of 0.05 s
    };
    const SE::Vector3 x1{1, 0, 0};
    const Case cases[] = {
        {"none", PositionInterpolation::Snap, PositionExtrapolation::None, {x1}, {}, 0, 0.5, 0, {}, 1},
        {"the sent velocity", PositionInterpolation::Snap, PositionExtrapolation::SentVelocity, {x1}, {2, 0, 0}, 0, 0.5, 0, {1, 0, 0}, 2},
        // A quarter turn a second for one second: the velocity turns from x to -z.
        {"the sent velocity, turning", PositionInterpolation::Snap, PositionExtrapolation::SentVelocity, {x1}, {1, 0, 0}, 90, 1, 0, {0, 0, -1}, 1},
        {"the sent velocity and half the round trip", PositionInterpolation::Snap, PositionExtrapolation::SentVelocity, {x1}, {2, 0, 0}, 0,
            0.5, 500, {2, 0, 0}, 3},
        // (1 - 0) x 10 updates a second x 0.1 s.
        {"the estimated velocity", PositionInterpolation::Snap, PositionExtrapolation::EstimatedVelocity, {{0, 0, 0}, x1}, {}, 0, 0.1, 0,
            {1, 0, 0}, 2},
        // Along (2, 0, 0) - (0, 0, 0) at ExtrapolationRate 3 for 0.5 s.
        {"a fixed speed along the last move", PositionInterpolation::Snap, PositionExtrapolation::FixedSpeedAlongLastMove, {{0, 0, 0}, {2, 0, 0}},
            {}, 0, 0.5, 0, {1.5f, 0, 0}, 3.5f},
        {"a fixed speed without a move", PositionInterpolation::Snap, PositionExtrapolation::FixedSpeedAlongLastMove, {x1, x1}, {}, 0, 0.5, 0,
            {}, 1},
        {"moving at the sent speed", PositionInterpolation::MoveAtSentSpeed, PositionExtrapolation::None, {x1}, {2, 0, 0}, 0, 0, 0, {}, 0.1f},
        {"a sent speed of 0 takes the target", PositionInterpolation::MoveAtSentSpeed, PositionExtrapolation::None, {x1}, {}, 0, 0, 0, {}, 1},
    };
    for (const Case& c : cases)
    {
        PositionSyncModel model;
        model.Synchronized = true;
        model.Interpolation = c.mode;
        model.Extrapolation = c.ahead;
        model.ExtrapolationRate = 3;
        // Large enough that no case is taken for a jump. The farthest target is 3.5 from the
        // start, and a jump would hide how the interpolation moves.
        model.JumpDistance = 100;
        model.IncludeRoundTrip = c.roundTripMs != 0;
        PositionSyncControl control(model);
        SyncClock clock;
        for (SE::Vector3 p : c.received)
        {
            std::vector<Value> values = {BoxVector3({p.x, p.y, p.z})};
            // The velocity and the turn speed are in a record only when the model makes use of
            // them. The stream is read by position, so it must hold just what the control with
            // this model reads.
            if (c.ahead == PositionExtrapolation::SentVelocity || c.mode == PositionInterpolation::MoveAtSentSpeed)
                values.insert(values.end(), {BoxVector3({c.velocity.x, c.velocity.y, c.velocity.z}), Value(c.turn)});
            RoomLayer::SerializationStream stream(false, ArrayValue::Of(0, values));
            clock.serverTimeSeconds += 0.1;
            control.Exchange(SE::Vector3{}, stream, clock);
        }
        clock.serverTimeSeconds += c.waited;
        // The waiting time and the round trip are set after the last update was read, so they
        // count for the prediction and not for the time of arrival.
        clock.roundTripMs = c.roundTripMs;
        clock.deltaTime = 0.05f;
        const SE::Vector3 offset = control.ExtrapolationOffset(clock);
        EXPECT_NEAR(offset.x, c.offset.x, 1e-4f) << c.what;
        EXPECT_NEAR(offset.z, c.offset.z, 1e-4f) << c.what;
        // With Snap a frame from 0 lands on the target plus the offset: 1 + 2 x 0.5 = 2 for the
        // sent velocity. At the sent speed the object only covers 2 x 0.05 = 0.1 of the way.
        EXPECT_NEAR(control.StepPosition(SE::Vector3{}, clock).x, c.xAfterFrame, 1e-4f) << c.what;
    }
}

// Rotation and scale are exchanged and stepped apart from the position. The three modes of each
// run side by side with one set of speeds.
TEST(PositionSync, RotationAndScaleStepTowardsWhatArrivedAsTheirModelsSay)
{
    using Rooms::RotationInterpolation;
    using Rooms::ScaleInterpolation;
    struct Case
    {
        const char* what;
        RotationInterpolation turning;
        // At the fixed rate a step adds 4 x 0.25 = 1 and takes the scale from 1 to 2. The blend
        // covers 2 x 0.25 = 0.5 of the way from 1 to 3 and also ends at 2.
        ScaleInterpolation growing;
        // At the fixed rate a step turns 90 x 0.25 = 22.5 degrees. The blend covers half of the
        // quarter turn and gives 45.
        float degreesAfterStep;  // from none towards a quarter turn about y
        float xScaleAfterStep;   // from 1 towards 3
    };
    // Steps of 0.25 s: 90 degrees or 4 units a second, blends at 2 a second.
    const Case cases[] = {
        {"at a fixed rate", RotationInterpolation::TurnAtFixedRate, ScaleInterpolation::GrowAtFixedRate, 22.5f, 2},
        {"blended", RotationInterpolation::Blend, ScaleInterpolation::Blend, 45, 2},
        {"snapped", RotationInterpolation::Snap, ScaleInterpolation::Snap, 90, 3},
    };
    const SE::Quaternion quarter = SE::Quaternion::Euler(0, 90, 0);
    for (const Case& c : cases)
    {
        Rooms::RotationSyncModel turning;
        turning.Synchronized = true;
        turning.Interpolation = c.turning;
        turning.RotateSpeed = 90;
        turning.LerpSpeed = 2;
        Rooms::ScaleSyncModel growing;
        growing.Synchronized = true;
        growing.Interpolation = c.growing;
        growing.MoveSpeed = 4;
        growing.LerpSpeed = 2;
        Rooms::RotationSyncControl rotation(turning);
        Rooms::ScaleSyncControl scale(growing);
        // One stream serves both controls: the rotation is the first value and the scale the
        // second, so the two Exchange calls must stay in that order.
        RoomLayer::SerializationStream arrived(false, ArrayValue::Of(0, {RoomLayer::BoxRotation({quarter.x, quarter.y, quarter.z, quarter.w}),
                                                                            BoxVector3({3, 1, 1})}));
        rotation.Exchange(SE::Quaternion{0, 0, 0, 1}, arrived);
        scale.Exchange(SE::Vector3{1, 1, 1}, arrived);
        const SE::Quaternion turned = rotation.StepRotation(SE::Quaternion{0, 0, 0, 1}, 0.25f);
        EXPECT_NEAR(SE::Quaternion::Angle(SE::Quaternion{0, 0, 0, 1}, turned), c.degreesAfterStep, 0.01f) << c.what;
        // An angle alone has no direction. Measuring what is left to the target as well makes a
        // turn of the right size the wrong way round fail.
        EXPECT_NEAR(SE::Quaternion::Angle(turned, quarter), 90 - c.degreesAfterStep, 0.01f) << c.what;
        EXPECT_NEAR(scale.StepScale(SE::Vector3{1, 1, 1}, 0.25f).x, c.xScaleAfterStep, 1e-4f) << c.what;
    }
}

// The layer writes a view's record again in place to save the allocation, which is allowed only
// while nobody else holds it. The test keeps and drops references and compares addresses to see
// which of the two happened.
TEST_F(TwoClients, ARecordIsWrittenAgainInPlaceOnlyWhenNothingElseHoldsIt)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    a->Use();
    // Makes each collection produce a record, whatever the one before held.
    mine->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
    NetworkedObjects& objects = a->Objects();
    auto positionIn = [](const std::shared_ptr<ArrayValue>& record) { return AsVector3(record->items[3])->x; };
    mine->get_transform()->set_localPosition(SE::Vector3{1, 0, 0});
    // Held in a local on purpose of the check: the second reference is what has to stop the layer
    // from writing into this record.
    std::shared_ptr<ArrayValue> held = objects.CollectViewUpdate(mine);
    ASSERT_TRUE(held);
    const Realtime::CustomValue* heldBox = held->items[3].Get<std::shared_ptr<Realtime::CustomValue>>().get();
    // Someone still holds the first record: the next one is new, and the held one keeps its values.
    mine->get_transform()->set_localPosition(SE::Vector3{2, 0, 0});
    std::shared_ptr<ArrayValue> next = objects.CollectViewUpdate(mine);
    EXPECT_NE(next, held);
    // The box around the position is a shared object of its own, so a new record that still used
    // the old box would change the held one all the same.
    EXPECT_NE(next->items[3].Get<std::shared_ptr<Realtime::CustomValue>>().get(), heldBox);
    EXPECT_EQ(positionIn(held), 1.0f);
    EXPECT_EQ(positionIn(next), 2.0f);
    // Let go of both: the record and its position box are written again in place.
    const ArrayValue* reused = next.get();
    // Raw addresses, kept only for comparing. They do not count as references and are not followed
    // after the resets.
    const Realtime::CustomValue* reusedBox = next->items[3].Get<std::shared_ptr<Realtime::CustomValue>>().get();
    held.reset();
    next.reset();
    mine->get_transform()->set_localPosition(SE::Vector3{3, 0, 0});
    std::shared_ptr<ArrayValue> again = objects.CollectViewUpdate(mine);
    EXPECT_EQ(again.get(), reused);
    EXPECT_EQ(again->items[3].Get<std::shared_ptr<Realtime::CustomValue>>().get(), reusedBox);
    EXPECT_EQ(positionIn(again), 3.0f);
    // Let go again, so the passes below find the record free as they would in a game.
    again.reset();
    // Through the whole pass the other client sees every new position.
    mine->get_transform()->set_localPosition(SE::Vector3{4, 0, 0});
    room->Serialize(*a);
    EXPECT_EQ(PositionOf(theirs).x, 4.0f);
    a->Use();
    mine->get_transform()->set_localPosition(SE::Vector3{5, 0, 0});
    room->Serialize(*a);
    EXPECT_EQ(PositionOf(theirs).x, 5.0f);
}

// The pass can write a record straight into bytes without building its values first. Those bytes
// must equal what the serializer makes of the same values, since the receiver reads both through
// one path. Each case therefore collects the record both ways, and the gathered batch is compared
// in the same manner.
TEST_F(TwoClients, RecordsWrittenStraightIntoBytesAreWhatTheSerializerWritesForTheirValues)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    a->Use();
    NetworkedObjects& objects = a->Objects();
    mine->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
    SE::Transform* transform = mine->get_transform();
    SE::Component* spinnerOfMine = SE::Typed::GetComponent<Spinner>(mine->get_gameObject());
    ASSERT_NE(spinnerOfMine, nullptr);
    // Values whose bytes give away a careless conversion: a negative zero equals zero when
    // compared as a number but differs in its sign bit, and 1e30 and 1e-20 lie far apart in their
    // exponents.
    transform->set_localPosition(SE::Vector3{-1.5f, 1e30f, -0.0f});
    transform->set_localRotation(SE::Quaternion{0.5f, -0.5f, 0.5f, 0.5f});
    transform->set_localScale(SE::Vector3{2, 3, 1e-20f});
    using Parts = Rooms::TransformSyncParts;
    struct Case
    {
        const char* name;
        Parts parts;
        // Observed: t the transform, s the spinner (a script observer).
        const char* observed;
    };
    const Case cases[] = {
        {"position", Parts::Position, "t"},
        {"rotation", Parts::Rotation, "t"},
        {"scale", Parts::Scale, "t"},
        {"position and rotation", Parts::PositionRotation, "t"},
        {"all three", Parts::PositionRotationScale, "t"},
        {"the transform twice", Parts::PositionRotation, "tt"},
        {"a script observer after the transform", Parts::Position, "ts"},
        {"a script observer before the transform", Parts::Rotation, "st"},
        {"nothing observed", Parts::Position, ""},
        {"parts of no known kind", Parts(7), "t"},
    };
    Realtime::TypeCodedSerializer serializer;
    // The records go after the event's head, as the views pass gathers them.
    Realtime::ByteStream batch;
    // Leaves room at the front for the head of the event. The number of records and the time are
    // known only when the batch is closed, and CloseUpdateBatch writes them there.
    batch.SetPosition(NetworkedObjects::kUpdateBatchHead);
    KeyValueTable table;
    uint8_t count = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mine->transformParts = int32_t(c.parts);
        mine->syncedComponents->Clear();
        // Each letter adds one observer, and their order is the order of the values in the record.
        // In "tt" the same transform is observed twice and so is written twice.
        for (const char* o = c.observed; *o != 0; ++o)
            mine->AddObserved(*o == 't' ? static_cast<SE::Component*>(transform) : spinnerOfMine);
        std::shared_ptr<ArrayValue> record = objects.CollectViewUpdate(mine);
        Realtime::ByteStream written;
        // A byte that is in the stream already. It shows that the writer appends at the current
        // position and leaves what is before it alone.
        written.WriteByte('x');
        const bool wrote = objects.WriteViewUpdate(mine, written);
        EXPECT_EQ(wrote, record != nullptr);
        // As the views pass writes it into its batch: after its key.
        Realtime::ByteStream keyed;
        keyed.WriteByte('x');
        // The key is 10 plus the number of records gathered so far, the same one the batch below
        // uses.
        EXPECT_EQ(objects.WriteKeyedViewUpdate(mine, keyed, uint8_t(10 + count)), record != nullptr);
        if (!record)
        {
            // Without a record nothing may be written, not even the key. A key with no value
            // behind it would make the rest of the batch unreadable.
            EXPECT_EQ(written.Length(), 1);
            EXPECT_EQ(keyed.Length(), 1);
            continue;
        }
        std::vector<uint8_t> expected = {'x'};
        const std::vector<uint8_t> encoded = serializer.EncodeToBytes(Value(record));
        expected.insert(expected.end(), encoded.begin(), encoded.end());
        EXPECT_EQ(written.CopyBytes(), expected);
        // The key is a typed byte: the code 'b' and then its value, followed by the encoded
        // record.
        std::vector<uint8_t> keyedExpected = {'x', 'b', uint8_t(10 + count)};
        keyedExpected.insert(keyedExpected.end(), encoded.begin(), encoded.end());
        EXPECT_EQ(keyed.CopyBytes(), keyedExpected);
        // The records gathered into one event, beside the table of the same records.
        const uint8_t key[2] = {'b', uint8_t(10 + count)};
        batch.Write(key, 2);
        // Skips the leading 'x', which belongs to this check and not to the record.
        batch.Write(written.RawBuffer() + 1, written.Length() - 1);
        // The counter goes up here, after the key was used for the keyed bytes, the batch and the
        // table. Cases without a record leave the loop earlier and use up no key.
        table.SetItem(Value(uint8_t(10 + count++)), Value(record));
    }
    // A negative prefix means that there is none and its key is left out. With 0 the key must be
    // there, so the value may not be taken for "no prefix"; 300 needs more than one byte.
    for (int16_t prefix : {int16_t(-1), int16_t(0), int16_t(300)})
    {
        SCOPED_TRACE(prefix);
        KeyValueTable withTime = table;
        withTime.SetItem(Value(uint8_t(0)), Value(int32_t(-123456)));
        if (prefix >= 0)
            withTime.SetItem(Value(uint8_t(1)), Value(prefix));
        // Closing writes into the head, so each prefix works on a copy and the gathered records
        // stay usable for the next.
        Realtime::ByteStream closed(batch.CopyBytes());
        NetworkedObjects::CloseUpdateBatch(closed, count, -123456, prefix);
        Realtime::EncodedValue content{closed.CopyBytes()};
        EXPECT_EQ(content.bytes, serializer.EncodeToBytes(Value(std::make_shared<KeyValueTable>(withTime))));
        // Gathered after room for the operation's heads (as the pass does), it closes to the same bytes after the room.
        Realtime::ByteStream roomed;
        // A filler pattern in front of the batch. It has to come out unchanged, which shows that
        // closing works from the given offset and does not touch the operation's heads.
        const std::vector<uint8_t> room(9, 0x55);
        roomed.Write(room.data(), int32_t(room.size()));
        roomed.Write(batch.RawBuffer(), batch.Length());
        NetworkedObjects::CloseUpdateBatch(roomed, count, -123456, prefix, int32_t(room.size()));
        const std::vector<uint8_t> roomedBytes = roomed.CopyBytes();
        EXPECT_EQ(std::vector<uint8_t>(roomedBytes.begin(), roomedBytes.begin() + 9), room);
        EXPECT_EQ(std::vector<uint8_t>(roomedBytes.begin() + 9, roomedBytes.end()), content.bytes);
        // Inside an operation it is written as it is.
        Realtime::ParameterTable params;
        params.Set(245, Value(std::make_shared<Realtime::EncodedValue>(content)));
        Realtime::ByteStream op;
        serializer.WriteOpRequest(op, 253, &params, true);
        // The reference: the same operation with the table as an ordinary value. An already
        // encoded value must give the same bytes, so the receiving side cannot tell which way was
        // taken.
        Realtime::ParameterTable plain;
        plain.Set(245, Value(std::make_shared<KeyValueTable>(withTime)));
        Realtime::ByteStream plainOp;
        serializer.WriteOpRequest(plainOp, 253, &plain, true);
        EXPECT_EQ(op.CopyBytes(), plainOp.CopyBytes());
    }
}

// The pass remembers what a view observes and does not look it up each time. The steps change the
// observed list in all the ways that could leave this memory out of date, and the position Ben's
// copy gets shows which transform was really read.
TEST_F(TwoClients, ThePassSendsWhatAViewObservesAfterEachChangeOfWhatItObserves)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    a->Use();
    mine->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
    SE::Transform* own = mine->get_transform();
    SE::Transform* elsewhere = Script(Make("elsewhere"))->get_transform();
    elsewhere->set_localPosition(SE::Vector3{7, 8, 9});
    SE::Transform* ownOfTheirs = theirs->get_transform();
    auto spinnerOf = [](NetworkedView* view) { return SE::Typed::GetComponent<Spinner>(view->get_gameObject()); };
    using Parts = Rooms::TransformSyncParts;
    struct Step
    {
        const char* name;
        Parts parts;
        std::function<void()> change;
        // The owner's own x in this step, different in each one. If the copy shows it where
        // another transform should have been sent, the pass used what it had remembered.
        float ownX;
        // Where the copy is after the pass.
        SE::Vector3 copy;
    };
    const Step steps[] = {
        {"its own transform", Parts::Position, [&] { mine->syncedComponents->Clear(); mine->AddObserved(own); }, 1, {1, 0, 0}},
        {"its own transform, moved", Parts::Position, [] {}, 2, {2, 0, 0}},
        {"another object's transform in its place", Parts::Position, [&] { mine->syncedComponents->set_Item(0, elsewhere); }, 3,
            {7, 8, 9}},
        {"that object moved", Parts::Position, [&] { elsewhere->set_localPosition(SE::Vector3{-7, 8, 9}); }, 4, {-7, 8, 9}},
        {"its own transform again", Parts::Position, [&] { mine->syncedComponents->set_Item(0, own); }, 5, {5, 0, 0}},
        // As a stored list is read back: another item array under the same version.
        {"its list's items read back holding another object's transform", Parts::Position,
            [&] {
                auto* items = sr::Array<SE::Component*>::New(1);
                items->data()[0] = elsewhere;
                // Assigned to the field directly, so the list's version does not move. A pass that
                // compared versions only would go on sending the view's own transform.
                mine->syncedComponents->_items = items;
            },
            5.25f, {-7, 8, 9}},
        {"another list holding its own transform", Parts::Position,
            [&] {
                auto* list = sr::New<System::Collections::Generic::List<SE::Component*>>();
                list->Add(own);
                // The new list gets the version of the old one, so the change can be noticed only
                // by the list being another object.
                list->_version = mine->syncedComponents->_version;
                mine->syncedComponents = list;
            },
            5.5f, {5.5f, 0, 0}},
        {"its rotation and scale too", Parts::PositionRotationScale,
            [&] {
                own->set_localRotation(SE::Quaternion{0.5f, -0.5f, 0.5f, 0.5f});
                own->set_localScale(SE::Vector3{2, 3, 4});
            },
            6, {6, 0, 0}},
        {"its transform and a script observer", Parts::Position,
            [&] {
                mine->AddObserved(spinnerOf(mine));
                spinnerOf(mine)->speed = 3.5f;
            },
            7, {7, 0, 0}},
        {"its own transform alone once more", Parts::Position, [&] { mine->syncedComponents->RemoveAt(1); }, 8, {8, 0, 0}},
        // The pass keeps the view's game object from pass to pass, not whether it is active.
        {"its game object inactive", Parts::Position, [&] { mine->get_gameObject()->SetActive(false); }, 9, {8, 0, 0}},
        {"its game object active again", Parts::Position, [&] { mine->get_gameObject()->SetActive(true); }, 10, {10, 0, 0}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        a->Use();
        mine->transformParts = int32_t(step.parts);
        step.change();
        own->set_localPosition(SE::Vector3{step.ownX, 0, 0});
        // The copy observes what the owner's record carries.
        const bool withSpinner = mine->syncedComponents->get_Count() == 2;
        theirs->transformParts = int32_t(step.parts);
        // The copy's list is rebuilt for each step because records are read by position: a spinner
        // listed on one side only would shift or leave out values.
        theirs->syncedComponents->Clear();
        theirs->AddObserved(ownOfTheirs);
        if (withSpinner)
            theirs->AddObserved(spinnerOf(theirs));
        room->Serialize(*a);
        b->Use();
        // Compares all three axes, since "elsewhere" differs from the view's own transform in y
        // and z as well; a mixture of the two would be seen.
        const SE::Vector3 p = ownOfTheirs->get_localPosition();
        EXPECT_EQ(p.x, step.copy.x);
        EXPECT_EQ(p.y, step.copy.y);
        EXPECT_EQ(p.z, step.copy.z);
        if (step.parts == Parts::PositionRotationScale)
        {
            const SE::Quaternion q = ownOfTheirs->get_localRotation();
            EXPECT_EQ(q.x, 0.5f);
            EXPECT_EQ(q.y, -0.5f);
            EXPECT_EQ(ownOfTheirs->get_localScale().z, 4.0f);
        }
        if (withSpinner)
        {
            EXPECT_EQ(spinnerOf(theirs)->speed, 3.5f);
        }
    }
}

// A view whose object is inactive, by itself or through a parent, is left out of the pass. As the
// pass keeps that answer, each step changes activity in another way and checks that the kept
// answer was dropped in time.
TEST_F(TwoClients, ThePassFollowsTheActivityOfAViewsGameObjectAndItsParentsFromPassToPass)
{
    // The pass keeps whether a view's object is active until any object's activity may have changed.
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    auto [other, otherCopy] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(otherCopy, nullptr);
    // All four copies get the same plain setting, a position sent on each pass, so a copy that
    // stands still can only mean that its owner's view was passed over.
    for (auto [view, client] : {std::pair{mine, a}, {theirs, b}, {other, a}, {otherCopy, b}})
    {
        client->Use();
        view->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
        view->transformParts = int32_t(Rooms::TransformSyncParts::Position);
        view->syncedComponents->Clear();
        view->AddObserved(view->get_transform());
    }
    a->Use();
    SE::Transform* own = mine->get_transform();
    SE::GameObject* parent = Script(Make("parent"));
    SE::GameObject* inactiveParent = Script(Make("inactive parent"));
    inactiveParent->SetActive(false);
    struct Step
    {
        const char* name;
        std::function<void()> change;
        // Where the copy is after the pass (the view's own x is the step's number).
        float copyX;
    };
    // Ann's x is the step's number, counted from 1, and the copy keeps the last one sent. With the
    // parent inactive in step 6 it stays at 5, and it jumps to 8 when the parent is active again
    // in step 8.
    const Step steps[] = {
        {"active", [] {}, 1},
        {"its game object inactive", [&] { mine->get_gameObject()->SetActive(false); }, 1},
        {"still inactive", [] {}, 1},
        {"active again", [&] { mine->get_gameObject()->SetActive(true); }, 4},
        {"under an active parent", [&] { own->SetParent(parent->get_transform(), false); }, 5},
        {"that parent inactive", [&] { parent->SetActive(false); }, 5},
        {"another object inactive", [&] { other->get_gameObject()->SetActive(false); }, 5},
        {"that parent active again", [&] { parent->SetActive(true); }, 8},
        {"under an inactive parent", [&] { own->SetParent(inactiveParent->get_transform(), false); }, 8},
        {"back at the top", [&] { own->SetParent(nullptr, false); }, 10},
    };
    LayerLog log;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(steps[i].name);
        a->Use();
        steps[i].change();
        // Set after the change, since the position must be the view's local one under whatever
        // parent the step gave it.
        own->set_localPosition(SE::Vector3{float(i + 1), 0, 0});
        // The second view moves along as a control. It is switched off in step 7 (i = 6), so its
        // copy follows up to 6 and then stays there, whatever happens to the first view.
        other->get_transform()->set_localPosition(SE::Vector3{float(i + 1), 0, 0});
        room->Serialize(*a);
        EXPECT_EQ(PositionOf(theirs).x, steps[i].copyX);
        // The other view stops from its own step on, whatever the first does.
        EXPECT_EQ(PositionOf(otherCopy).x, i < 6 ? float(i + 1) : 6.0f);
    }
    // Its object destroyed: the pass goes on with the views left.
    a->Use();
    other->get_gameObject()->SetActive(true);
    // Destroyed between two passes with its activity still remembered. The pass must not reach for
    // the object that is gone.
    SE::Object::DestroyImmediate(mine->get_gameObject());
    other->get_transform()->set_localPosition(SE::Vector3{20, 0, 0});
    room->Serialize(*a);
    EXPECT_EQ(PositionOf(otherCopy).x, 20.0f);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Error), 0);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Warning), 0);
}

// A script may destroy other views while the pass is running. The pass then has to leave the dead
// view out, keep the record of the one being written, and go on normally the next time.
TEST_F(TwoClients, AViewDestroyedByASerialisationMethodDuringThePassIsNotVisited)
{
    auto [first, firstCopy] = Spawn(*a, *b, {0, 0, 0});
    auto [second, secondCopy] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(firstCopy, nullptr);
    ASSERT_NE(secondCopy, nullptr);
    // Views are kept by id, so the first one is visited before the second. Only then does the
    // destruction hit a view that is still to come.
    ASSERT_LT(first->networkId, second->networkId);
    a->Use();
    auto* spinnerOfFirst = SE::Typed::GetComponent<Spinner>(first->get_gameObject());
    spinnerOfFirst->speed = 4.5f;
    // Set on Ann's copy only, and used up by the next writing pass.
    spinnerOfFirst->wrecks = second->get_gameObject();
    LayerLog log;
    room->Serialize(*a);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Error), 0);
    EXPECT_FALSE(SE::Object::op_Implicit(second));
    EXPECT_EQ(a->Objects().Views().count(second->networkId), 0u);
    // The record of the view that did the destroying still arrived with its speed.
    EXPECT_EQ(SE::Typed::GetComponent<Spinner>(firstCopy->get_gameObject())->speed, 4.5f);
    // The next pass goes on with the views left.
    spinnerOfFirst->speed = 5.5f;
    room->Serialize(*a);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Error), 0);
    EXPECT_EQ(SE::Typed::GetComponent<Spinner>(firstCopy->get_gameObject())->speed, 5.5f);
}

// Normally a destroyed view takes itself out of its layer. Here that link is cut, so the pass
// meets an entry whose object is gone; it has to report it, drop the entry and serve the remaining
// views.
TEST_F(TwoClients, AViewDestroyedBehindTheRegistrysBackIsReportedOnceAndThePassGoesOn)
{
    auto [gone, goneCopy] = Spawn(*a, *b, {0, 0, 0});
    auto [kept, keptCopy] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(goneCopy, nullptr);
    ASSERT_NE(keptCopy, nullptr);
    // The dead view has the lower id and is met first, so the update of the other one shows that
    // the pass went on behind it.
    ASSERT_LT(gone->networkId, kept->networkId);
    a->Use();
    for (NetworkedView* view : {gone, kept})
        view->syncMode = int32_t(Rooms::SyncMode::UnreliableAlways);
    // A pass first, so the pass knows both views' objects.
    room->Serialize(*a);
    const int32_t goneId = gone->networkId;
    // Its destruction then does not reach the registry, as for a view whose client had gone.
    gone->layer = nullptr;
    // The view no longer knows its layer, so its destruction leaves the entry in the registry.
    SE::Object::DestroyImmediate(gone->get_gameObject());
    kept->get_transform()->set_localPosition(SE::Vector3{3, 0, 0});
    LayerLog log;
    room->Serialize(*a);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Error, "the destroyed view " + std::to_string(goneId) + " was still registered"), 1);
    EXPECT_EQ(a->Objects().Views().count(goneId), 0u);
    EXPECT_EQ(PositionOf(keptCopy).x, 3.0f);
    // The entry went with the first report, so a second pass has nothing left to complain about.
    log.Clear();
    kept->get_transform()->set_localPosition(SE::Vector3{4, 0, 0});
    room->Serialize(*a);
    EXPECT_EQ(log.Count(RoomLayer::LogLevel::Error), 0);
    EXPECT_EQ(PositionOf(keptCopy).x, 4.0f);
}

// A whole transform view between two clients: the pass brings a target, and the copy moves there
// in its own frames. The network and the movement are driven separately, so each can be seen
// alone.
TEST_F(TwoClients, ATransformViewConvergesOnTheOtherClient)
{
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    // Each copy observes a transform view of its own that sends the position.
    for (NetworkedView* view : {mine, theirs})
    {
        (view == mine ? *a : *b).Use();
        // Each side adds its own component while its client is in use. Both need the same model
        // settings, as these decide what is written and how it is read.
        auto* sync = static_cast<Rooms::TransformSyncView*>(view->get_gameObject()->AddComponent(SE::Typed::TypeOf<Rooms::TransformSyncView>()));
        sync->positionModel.Synchronized = true;
        sync->positionModel.Interpolation = PositionInterpolation::MoveAtFixedSpeed;
        sync->positionModel.MoveSpeed = 10;
        // Takes the plain transform and the spinner out, so the record holds only what the
        // transform view writes and the copy is moved by nothing else.
        view->syncedComponents->Clear();
        view->AddObserved(sync);
    }
    auto* theirSync = SE::Typed::GetComponent<Rooms::TransformSyncView>(theirs->get_gameObject());
    mine->get_transform()->set_localPosition(SE::Vector3{1, 0, 0});
    room->Serialize(*a);
    // The first update places the copy at once.
    EXPECT_EQ(PositionOf(theirs).x, 1.0f);
    mine->get_transform()->set_localPosition(SE::Vector3{2, 0, 0});
    room->Serialize(*a);
    // The second update only sets the target. The copy stays at 1 until frames are stepped.
    EXPECT_EQ(PositionOf(theirs).x, 1.0f);
    SyncClock frame;
    frame.deltaTime = 0.05f;
    // Three frames of 0.05 s at speed 10 could cover 1.5, more than the distance of 1, so the copy
    // arrives at 2 and stops there without running past it.
    for (int i = 0; i < 3; ++i)
        theirSync->Step(frame);
    EXPECT_NEAR(PositionOf(theirs).x, 2.0f, 1e-4f);
}
}

// The tap-driven and helper components between two clients: what each makes or removes on both.
TEST_F(TwoClients, TheTapAndHelperComponentsMakeAndRemoveObjectsOnBothClients)
{
    LayerLog log;
    // A static member shared by both clients, as they run in one process. The tap spawners take
    // their place from it, so the expected points are 1 and 2 on the ground.
    Rooms::PointerEventForwarder::lastHitPoint = SE::Vector3{1, 0, 2};
    // Ben's views that are new since `before`, their objects left to the fixture to destroy.
    auto newViews = [&](const std::map<int32_t, NetworkedView*>& before) {
        std::vector<NetworkedView*> fresh;
        for (const auto& [id, view] : b->Objects().Views())
            if (before.count(id) == 0)
            {
                fresh.push_back(view);
                spawnedObjects.push_back(view->get_gameObject());
                // Ann's object under the same id is listed as well, because the tested components
                // create it themselves and the test has no pointer to it.
                if (NetworkedView* own = a->Objects().FindView(id))
                    spawnedObjects.push_back(own->get_gameObject());
            }
        return fresh;
    };
    a->Use();
    ::GameObject& helpers = Make("helpers");
    auto* spawner = AddScriptForTests<Rooms::TapSpawner>(helpers, Rooms::kRoomsAssembly, "", "TapSpawner");
    // The spawner is given the template object itself, while what travels to Ben is a name that
    // his prefab source has to know.
    spawner->Template = prefab;
    auto* around = AddScriptForTests<Rooms::SpawnAroundPoint>(helpers, Rooms::kRoomsAssembly, "", "SpawnAroundPoint");
    around->Templates = sr::New<System::Collections::Generic::List<SE::GameObject*>>();
    around->Templates->Add(prefab);
    struct Case
    {
        const char* what;
        std::function<void()> act;
        // Counted on Ben's side, where an object appears only if the spawn was really sent. A
        // value of 0 means the tap did nothing.
        int32_t made;       // new objects on Ben
        int32_t owner;      // -1: Ann
        float y;
        float horizontal;   // distance from the point on the ground
        SE::Vector3 point;
    };
    const Case cases[] = {
        {"a tap spawner of the player's own objects", [&] { spawner->SpawnKind = 0; spawner->OnTapped(); }, 1, -1, 5, 0, {1, 0, 2}},
        {"a tap spawner of room objects", [&] { spawner->SpawnKind = 1; spawner->OnTapped(); }, 1, 0, 5, 0, {1, 0, 2}},
        {"a tap spawner of another kind", [&] { spawner->SpawnKind = 2; spawner->OnTapped(); }, 0, 0, 0, 0, {}},
        {"spawning around no anchor", [&] { around->SpawnAll(); }, 1, -1, 1, 2, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        // A copy of Ben's views and not a reference, since the map changes during the act and the
        // difference is what counts.
        const std::map<int32_t, NetworkedView*> before = b->Objects().Views();
        a->Use();
        c.act();
        room->Settle();
        const std::vector<NetworkedView*> made = newViews(before);
        ASSERT_EQ(int32_t(made.size()), c.made) << c.what;
        if (c.made == 0)
            continue;
        // A room object belongs to nobody, which is owner 0. In the table -1 stands for Ann, so
        // both can be told apart.
        EXPECT_EQ(made[0]->ownerActor, c.owner < 0 ? a->Actor() : c.owner) << c.what;
        const SE::Vector3 at = PositionOf(made[0]);
        EXPECT_NEAR(at.y, c.y, 1e-4f) << c.what;
        // Compares the distance on the ground only, because the direction around the anchor is not
        // fixed: 0 for a spawn right at the tap, 2 for the spawn around a point.
        EXPECT_NEAR(std::hypot(at.x - c.point.x, at.z - c.point.z), c.horizontal, 1e-4f) << c.what;
    }

    // A copy made by remote call on every client, under one id the tapping player reserved.
    auto sceneView = [&](Client& client, const char* name, int32_t id) -> ::GameObject& {
        ::GameObject& go = Make(name);
        client.Use();
        // The id 9 is in the scene's block and is set on both clients, so a remote call on Ann's
        // view finds its counterpart on Ben's side.
        AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(id);
        return go;
    };
    ::GameObject& copyTemplate = Make("copyable");
    a->Use();
    AddScriptForTests<NetworkedView>(copyTemplate, Rooms::kRoomsAssembly, "", "NetworkedView");
    AddScriptForTests<Rooms::TapDestroyer>(copyTemplate, Rooms::kRoomsAssembly, "", "TapDestroyer");
    for (Client* client : {a, b})
        AddScriptForTests<Rooms::TapSpawnerByCall>(sceneView(*client, "by call", 9), Rooms::kRoomsAssembly, "", "TapSpawnerByCall")
            ->Template = Script(copyTemplate);
    const std::map<int32_t, NetworkedView*> before = b->Objects().Views();
    a->Use();
    SE::Typed::GetComponent<Rooms::TapSpawnerByCall>(a->Objects().FindView(9)->get_gameObject())->OnTapped();
    room->Settle();
    const std::vector<NetworkedView*> copies = newViews(before);
    ASSERT_EQ(copies.size(), 1u);
    const int32_t id = copies[0]->networkId;
    // The whole division gives the owner of an id: 1002 / 1000 is 1, Ann's actor number. The id is
    // hers although the copy was made by a call on each client.
    EXPECT_EQ(id / NetworkedObjects::kViewIdsPerOwner, a->Actor());
    NetworkedView* annsCopy = a->Objects().FindView(id);
    ASSERT_NE(annsCopy, nullptr);
    EXPECT_NEAR(PositionOf(annsCopy).y, 5.0f, 1e-4f);
    auto* destroyer = SE::Typed::GetComponent<Rooms::TapDestroyer>(annsCopy->get_gameObject());
    // The spawner by call switches this on for its copies. They were not spawned by the network,
    // so only a remote call can remove them on all clients.
    ASSERT_TRUE(destroyer->ByRemoteCall);
    EXPECT_TRUE(a->Objects().IsReservedViewId(id));
    // Its destroyer removes it everywhere; each client frees the id once the copy is gone.
    a->Use();
    destroyer->OnTapped();
    room->Settle();
    // The copies disappear at the end of delayed work, and the id is given back after that, so one
    // more frame has to run before it counts as free.
    NextFrame();
    EXPECT_FALSE(a->Objects().IsReservedViewId(id));
    EXPECT_EQ(a->Objects().FindView(id), nullptr);
    EXPECT_EQ(b->Objects().FindView(id), nullptr);
    EXPECT_FALSE(SE::Object::op_Implicit(copies[0]));

    // A destroyer without the remote call despawns a networked object; a self destroyer removes only its own.
    auto [mine, theirs] = Spawn(*a, *b, {0, 0, 0});
    ASSERT_NE(theirs, nullptr);
    a->Use();
    mine->get_gameObject()->AddComponent(SE::Typed::TypeOf<Rooms::TapDestroyer>());
    SE::Typed::GetComponent<Rooms::TapDestroyer>(mine->get_gameObject())->OnTapped();
    room->Settle();
    EXPECT_FALSE(SE::Object::op_Implicit(theirs));
    auto* self = AddScriptForTests<Rooms::SelfDestroyer>(Make("self"), Rooms::kRoomsAssembly, "", "SelfDestroyer");
    self->DestroySelf();
    NextFrame();
    // The component went with its object, while the helpers object checked below is untouched.
    EXPECT_FALSE(SE::Object::op_Implicit(self));
    EXPECT_TRUE(SE::Object::op_Implicit(Script(helpers)));
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << (log.lines.empty() ? "" : log.lines[0].second);
}

namespace
{
// What one client's turn listener heard, in order.
struct TurnLog : Rooms::TurnListener
{
    std::vector<std::string> heard;
    void TurnStarted(int32_t turn) override { heard.push_back("start " + std::to_string(turn)); }
    void TurnCompletedByAll(int32_t turn) override { heard.push_back("all done " + std::to_string(turn)); }
    void PlayerMoved(const PlayerRef& p, int32_t turn, const Value& move) override
    {
        // A missing player is written as 0, so that a line still appears and the comparison of the
        // logs fails visibly.
        heard.push_back("move " + std::to_string(p ? p->ActorId() : 0) + " " + std::to_string(turn) + " " + std::to_string(move.Get<int32_t>()));
    }
    void PlayerFinished(const PlayerRef& p, int32_t turn, const Value&) override
    {
        heard.push_back("finished " + std::to_string(p ? p->ActorId() : 0) + " " + std::to_string(turn));
    }
    void TurnTimeUp(int32_t turn) override { heard.push_back("time up " + std::to_string(turn)); }
};

// Two turn managers share a game only through room properties and events. The test plays three
// turns, lets the time run out in each, and compares what the two listeners heard.
TEST_F(TwoClients, ATurnManagerRunsThreeTurnsThatBothClientsAgreeOn)
{
    LayerLog log;
    TurnLog logs[2];
    Rooms::TurnManager* managers[2];
    int gameEvents[2] = {0, 0};
    Client* clients[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        // The handlers, the manager and its start belong to the client in use, so each round of
        // this loop sets up one side completely.
        clients[i]->Use();
        // The game's own handler stays beside the turn manager's.
        RoomNetwork::Config().EventReceived.push_back([&gameEvents, i](uint8_t, const Value&, int32_t) { ++gameEvents[i]; });
        ::GameObject& go = Make("turns");
        managers[i] = AddScriptForTests<Rooms::TurnManager>(go, Rooms::kRoomsAssembly, "", "TurnManager");
        managers[i]->Start();
        // The manager keeps the address of the log, so the logs are declared before the managers
        // start and live to the end of the test.
        managers[i]->Listener = &logs[i];
    }
    for (int turn = 1; turn <= 3; ++turn)
    {
        a->Use();
        managers[0]->StartNextTurn();
        room->Settle();
        // The turn began 25 s ago: its 20 s are up for every client, however many frames follow.
        a->Use();
        KeyValueTable started;
        // Moves the start of the turn back by 25000 ms through the same room property the manager
        // writes. Each client works out the elapsed time from the shared server clock and finds
        // the 20 s over, without any waiting.
        started.SetItem(Value(Rooms::TurnKeys::TurnStartKey), Value(int32_t(RoomNetwork::ServerClockMs() - 25000)));
        RoomNetwork::ActiveRoom()->UpdateCustomProperties(&started);
        room->Settle();
        for (int i = 0; i < 2; ++i)
        {
            clients[i]->Use();
            managers[i]->Update();
            // The second update must stay silent: the end of the time is reported once in a turn,
            // which the list of "time up" lines checks at the end.
            managers[i]->Update();
        }
        for (int i = 0; i < 2; ++i)
        {
            clients[i]->Use();
            // The move's number is made of the turn and the player: 21 is Ben's move in turn 2.
            // The first call leaves the turn open for him, the second finishes it.
            managers[i]->SubmitMove(Value(int32_t(10 * turn + i)), false);
            managers[i]->SubmitMove(Value(int32_t(10 * turn + i)), true);
            room->Settle();
        }
        // A finished player sends no more moves in the turn.
        b->Use();
        // Ben has finished the turn already, so this call only logs a warning and sends nothing.
        // Over three turns that makes the three warnings counted below.
        managers[1]->SubmitMove(Value(int32_t(0)), true);
        room->Settle();
    }
    for (int i = 0; i < 2; ++i)
    {
        clients[i]->Use();
        EXPECT_EQ(managers[i]->get_CurrentTurn(), 3);
        EXPECT_TRUE(managers[i]->CompletedByAll());
        // Two moves a turn over three turns make 6. Ben's refused extra move is not among them.
        EXPECT_EQ(gameEvents[i], 6) << "the game's own handler hears the other's two moves of every turn";
    }
    // Both saw the same turns begin and end; each saw both players finish every turn.
    auto only = [](const std::vector<std::string>& all, const std::string& prefix) {
        std::vector<std::string> picked;
        for (const std::string& line : all)
            if (line.rfind(prefix, 0) == 0)
                picked.push_back(line);
        return picked;
    };
    EXPECT_EQ(only(logs[0].heard, "start"), (std::vector<std::string>{"start 1", "start 2", "start 3"}));
    EXPECT_EQ(only(logs[0].heard, "start"), only(logs[1].heard, "start"));
    EXPECT_EQ(only(logs[0].heard, "all done"), (std::vector<std::string>{"all done 1", "all done 2", "all done 3"}));
    EXPECT_EQ(only(logs[0].heard, "all done"), only(logs[1].heard, "all done"));
    // Two players finishing three turns each.
    EXPECT_EQ(only(logs[0].heard, "finished").size(), 6u);
    EXPECT_EQ(only(logs[1].heard, "finished"), only(logs[0].heard, "finished"));
    EXPECT_EQ(log.Count(LogLevel::Warning, "finished the turn already"), 3);
    for (const TurnLog& heard : logs)
        EXPECT_EQ(only(heard.heard, "time up"), (std::vector<std::string>{"time up 1", "time up 2", "time up 3"}));
    for (Rooms::TurnManager* manager : managers)
        manager->OnDestroy();
}

// The whole log is compared, so a line from any other callback of the join would make the test
// fail.
TEST_F(TwoClients, ACallbackBehaviourHearsOnlyTheHandlersItOverrides)
{
    ::GameObject& go = Make("watcher");
    a->Use();
    AddScriptForTests<ViewsTest::ArrivalWatcher>(go, "ViewsTest.dll", "ViewsTest", "ArrivalWatcher");
    s_Heard.clear();
    LayerLog log;
    Client& c = room->Connect("Cid");
    c.Use();
    RoomNetwork::EnterRoom("views");
    room->Settle();
    EXPECT_EQ(s_Heard, (std::vector<std::string>{"arrived Cid"}));
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
}

// Explicit receivers replace the registered behaviours until they are dropped again;
// a refresh finds every object carrying the type.
TEST_F(TwoClients, MessageTargetsChooseWhoHearsTheCallbacks)
{
    ::GameObject& first = Make("watcher-1");
    ::GameObject& second = Make("watcher-2");
    a->Use();
    AddScriptForTests<ViewsTest::ArrivalWatcher>(first, "ViewsTest.dll", "ViewsTest", "ArrivalWatcher");
    AddScriptForTests<ViewsTest::ArrivalWatcher>(second, "ViewsTest.dll", "ViewsTest", "ArrivalWatcher");
    Rooms::NetworkedObjects& objects = Rooms::NetworkedObjects::Current();
    // The same object given twice is kept once. Otherwise it would hear each callback two times.
    const std::vector<SE::GameObject*> onlyFirst{Script(first), Script(first)};
    objects.SetMessageTargets(&onlyFirst);
    EXPECT_EQ(objects.MessageTargets().size(), 1u);
    const auto arrivals = [&](const char* name) {
        s_Heard.clear();
        room->Connect(name).Use();
        RoomNetwork::EnterRoom("views");
        room->Settle();
        // Joining switched to the new client, so Ann is chosen again before the next change to her
        // layer.
        a->Use();
        return std::count(s_Heard.begin(), s_Heard.end(), std::string("arrived ") + name);
    };
    // Only the first watcher hears Cid's arrival, although the second is registered as well.
    EXPECT_EQ(arrivals("Cid"), 1);
    objects.RefreshMessageTargets(sr::TypeObjectOf(sr::ClassOf<ViewsTest::ArrivalWatcher>()));
    EXPECT_EQ(objects.MessageTargets().size(), 2u);
    EXPECT_EQ(arrivals("Dee"), 2);
    objects.SetMessageTargets(nullptr);
    EXPECT_TRUE(objects.MessageTargets().empty());
    // With no explicit targets the callbacks go back to the registered behaviours, and both
    // watchers hear again.
    EXPECT_EQ(arrivals("Eve"), 2);
}

// Reading is lenient and writing is not: a missing player or room reads as 0 or as no team, while
// storing a score for nobody is an error of the caller.
TEST(TeamsAndScores, ANullPlayerIsAnArgumentErrorAndAbsentValuesReadAsZero)
{
    EXPECT_THROW(Rooms::StoreScore(PlayerRef(), 3), std::invalid_argument);
    EXPECT_EQ(Rooms::ReadScore(PlayerRef()), 0);
    EXPECT_EQ(Rooms::ReadTeam(PlayerRef()), Rooms::TeamCode::None);
    EXPECT_EQ(Rooms::ReadTurn(nullptr), 0);
}
}

namespace
{
// A room of four places in which each client keeps its own table of slots. The tables are never
// sent as such; each client works its own out from a room property, so equal tables show that the
// property was understood the same way.
class SlotRoom : public ViewsTestBase
{
protected:
    // A client that joins the four-player room "slots" (the first makes it) with an indexer.
    Client& Enter(const char* name)
    {
        Client& client = room.Connect(name);
        client.Use();
        ::GameObject& go = Make("slots");
        auto* indexer = AddScriptForTests<Rooms::PlayerSlotIndexer>(go, Rooms::kRoomsAssembly, "", "PlayerSlotIndexer");
        // Started before the room is made or entered, so the indexer is there to hear the joining.
        indexer->Start();
        indexers.push_back(indexer);
        client.Use();
        if (clients.empty())
        {
            RoomLayer::RoomCreationOptions options;
            options.MaxPlayers = 4;
            RoomNetwork::MakeRoom(std::string("slots"), &options);
        }
        else
            RoomNetwork::EnterRoom("slots");
        clients.push_back(&client);
        room.Settle();
        return client;
    }
    // Every client's slot table, as text.
    std::vector<std::string> Tables()
    {
        std::vector<std::string> tables;
        for (size_t i = 0; i < clients.size(); ++i)
        {
            clients[i]->Use();
            // A client that has left has no room any more, so its table is left out and the result
            // is shorter than the list of clients.
            if (RoomNetwork::ActiveRoom() == nullptr)
                continue;
            std::string text;
            // One number for each place of the room, with 0 for a free slot: three players in four
            // places give "1 2 3 0 ".
            for (int32_t actor : indexers[i]->ActorsBySlot())
                text += std::to_string(actor) + " ";
            tables.push_back(text);
        }
        return tables;
    }
    Room room;
    std::vector<Client*> clients;
    std::vector<Rooms::PlayerSlotIndexer*> indexers;
};

// A slot has to stay with its player for the whole stay. Ben's place is filled by Dan while Cid
// keeps the third, so a table that closed up behind a departing player would fail here.
TEST_F(SlotRoom, EveryClientSeesTheSameStableSlots)
{
    LayerLog log;
    Enter("Ann");
    Client& ben = Enter("Ben");
    Enter("Cid");
    EXPECT_EQ(Tables(), (std::vector<std::string>(3, "1 2 3 0 ")));
    room.Leave(ben);
    Enter("Dan");
    // The departed player's slot goes to the next one.
    const std::vector<std::string> tables = Tables();
    // Four clients have entered and Ben has left, which leaves three tables.
    ASSERT_EQ(tables.size(), 3u);
    for (const std::string& table : tables)
        EXPECT_EQ(table, "1 4 3 0 ");
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << (log.lines.empty() ? "" : log.lines[0].second);

    // A slot outside the room's range in the property is ignored with a warning, never indexed with.
    clients[2]->Use();
    auto forged = std::make_shared<Realtime::DictionaryValue>();
    forged->keyCode = forged->valueCode = 'i';
    // The property maps an actor to a slot. Actor 1 gets slot 0, which is valid; 200 and -1 for
    // actors 3 and 4 lie outside 0 to 3 and leave these two without a slot.
    forged->entries.SetItem(Value(int32_t(1)), Value(int32_t(0)));
    forged->entries.SetItem(Value(int32_t(3)), Value(int32_t(200)));
    forged->entries.SetItem(Value(int32_t(4)), Value(int32_t(-1)));
    KeyValueTable table;
    table.SetItem(Value(Rooms::PlayerSlotIndexer::kSlotsKey), Value(forged));
    RoomNetwork::ActiveRoom()->UpdateCustomProperties(&table);
    room.Settle();
    EXPECT_GE(log.Count(LogLevel::Warning, "outside 0..3"), 2);
    for (const std::string& text : Tables())
        EXPECT_EQ(text, "1 0 0 0 ");
    clients[0]->Use();
    EXPECT_EQ(Rooms::PlayerSlotIndexer::SlotOfPlayer(RoomNetwork::OwnPlayer()), 0);
}
}

namespace
{
// The grid numbers its cells as interest groups, level by level, and a group has to fit into a
// byte. The table covers layouts that fit and ones that must be refused before any cell is made,
// and the rest checks where cells lie and which of them are near a point.
TEST_F(ViewsTestBase, TheInterestGridsCellsFollowTheSplitLevelsAndRefuseWhatCannotBeNumbered)
{
    LayerLog log;
    ::GameObject& go = Make("area");
    auto* grid = AddScriptForTests<Rooms::InterestGrid>(go, Rooms::kRoomsAssembly, "", "InterestGrid");
    // The scale of the object is the size of the area, 25 by 25 on the ground around its position.
    Script(go)->get_transform()->set_localScale(SE::Vector3{25, 1, 25});
    struct Case
    {
        const char* what;
        uint8_t base;
        int32_t levels;
        // Holds three entries whatever the number of levels is. Only the first SplitLevels of them
        // count, which is why a level of 0 x 0 is harmless when it is not in use.
        std::array<SE::Vector2, 3> splits;
        bool built;
        // The finest cells are the product of all splits in use. Three levels of 2, 2 and 3 give
        // 12 along each side and 144 in all, and with the coarser levels 1 + 4 + 16 + 144 = 165
        // cells.
        int32_t cells, finest;
    };
    const Case cases[] = {
        // The unused third level does not count: 4 x 4 finest cells, 1 + 4 + 16 groups.
        {"two levels of 2 x 2", 1, 2, {SE::Vector2{2, 2}, SE::Vector2{2, 2}, SE::Vector2{0, 0}}, true, 21, 16},
        {"one level of 2 x 2", 1, 1, {SE::Vector2{2, 2}, SE::Vector2{}, SE::Vector2{}}, true, 5, 4},
        {"no split levels", 1, 0, {SE::Vector2{}, SE::Vector2{}, SE::Vector2{}}, true, 1, 1},
        {"a level in use split by 0", 1, 2, {SE::Vector2{2, 2}, SE::Vector2{0, 3}, SE::Vector2{}}, false, 0, 0},
        // 8 x 8 fits the finest count, but the 1 + 8 + 64 groups from 200 would pass the byte's range.
        {"groups beyond the counter's range", 200, 2, {SE::Vector2{2, 4}, SE::Vector2{4, 2}, SE::Vector2{}}, false, 0, 64},
        {"three levels at the limit", 1, 3, {SE::Vector2{2, 2}, SE::Vector2{2, 2}, SE::Vector2{3, 3}}, true, 1 + 4 + 16 + 144, 144},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        grid->BaseGroup = c.base;
        grid->SplitLevels = c.levels;
        grid->Splits = c.splits;
        EXPECT_EQ(grid->BuildGrid(), c.built) << c.what;
        // The finest count is worked out even for a layout that is refused later: 8 x 8 = 64 for
        // the groups starting at 200. A split by 0 leaves it at 0.
        EXPECT_EQ(grid->FinestCellCount, c.finest) << c.what;
        const Rooms::CellHierarchy* cells = grid->Cells();
        // The hierarchy exists after a refusal too, only without a top cell, so callers have to
        // check that and not the hierarchy.
        ASSERT_NE(cells, nullptr);
        EXPECT_EQ(cells->TopCell ? cells->TopCell->CountCells() : 0, c.cells) << c.what;
        EXPECT_EQ(log.Count(LogLevel::Error), c.built ? 0 : 1) << c.what;
        if (c.built)
        {
            // The counter points to the next free group. Starting at 1 with 21 cells it ends at
            // 22.
            EXPECT_EQ(grid->groupCounter, c.base + c.cells) << c.what;
        }
    }

    // One level of 2 x 2 over 25 x 25 at the origin: cells 2 to 5, near radius 12.5.
    grid->BaseGroup = 1;
    grid->SplitLevels = 1;
    grid->Splits = {SE::Vector2{2, 2}, SE::Vector2{}, SE::Vector2{}};
    ASSERT_TRUE(grid->BuildGrid());
    const Rooms::GridCell& first = *grid->Cells()->TopCell->SubCells[0];
    // The top cell takes the base group 1 and its first child the next number.
    EXPECT_EQ(first.GroupNumber, 2);
    // Each cell is 12.5 wide. The first begins at -12.5, so its middle is at -12.5 + 6.25 = -6.25.
    EXPECT_FLOAT_EQ(first.Middle.x, -6.25f);
    EXPECT_FLOAT_EQ(first.Middle.z, -6.25f);
    // The point lies in cell 5. The middles of 3 and 4 are about 9.8 away, within the radius of
    // 12.5, while the middle of cell 2 is about 13.1 away and is left out. The top cell comes
    // first, then the cell itself and then the near ones.
    EXPECT_EQ(grid->CollectGroupsAt(SE::Vector3{3, 0, 3}), (std::vector<uint8_t>{1, 5, 3, 4}));
    // A point outside the area belongs to no cell, and not even the top cell's group is returned.
    EXPECT_TRUE(grid->CollectGroupsAt(SE::Vector3{100, 0, 100}).empty());
}
}

namespace
{
// The receiver needs the writer's modes to read what follows, so they come first in the first
// record. They are taken over only if their number fits the receiver's own lists, because a wrong
// length would shift the values read after them.
TEST_F(ViewsTestBase, AnAnimatorViewSendsItsModesOnceAndRefusesAModeArrayOfAnotherLength)
{
    LayerLog log;
    const char* components[] = {"Transform", "Animator"};
    ::GameObject& go = CreateGameObject("dancer", components, 2);
    // Created here with an extra component and not through Make, so its id is added to the
    // teardown list by hand.
    made.push_back(go.GetInstanceID());
    auto* sync = AddScriptForTests<Rooms::AnimatorSyncView>(go, Rooms::kRoomsAssembly, "", "AnimatorSyncView");
    ASSERT_NE(sync->animator, nullptr);
    const Rooms::ViewMessageInfo info;
    // No entries: an empty mode array with the first write only.
    RoomLayer::SerializationStream first(true);
    sync->OnViewSerialize(first, info);
    const auto written = first.ToArray();
    ASSERT_GE(written->items.size(), 1u);
    const auto* modes = written->items[0].TryGet<std::shared_ptr<ArrayValue>>();
    ASSERT_TRUE(modes && *modes);
    EXPECT_TRUE((*modes)->items.empty());
    RoomLayer::SerializationStream second(true);
    sync->OnViewSerialize(second, info);
    // The second write is shorter by one value, the mode array. Everything else is written again.
    EXPECT_EQ(second.Count() + 1, first.Count());

    // A receiver listing one layer refuses the modes of two entries and keeps its own.
    sync->SetLayerMode(0, Rooms::AnimatorSyncMode::Discrete);
    // Two modes for a receiver that lists one layer and no parameter.
    RoomLayer::SerializationStream wrong(false, ArrayValue::Of(0, {Value(ArrayValue::Of('b', {Value(uint8_t(2)), Value(uint8_t(2))}))}));
    sync->OnViewSerialize(wrong, info);
    EXPECT_EQ(log.Count(LogLevel::Error, "mode array of 2 entries for 1 layers"), 1);
    // The refused array changed nothing, not even the first mode, which would have fitted.
    EXPECT_EQ(sync->LayerMode(0), Rooms::AnimatorSyncMode::Discrete);
    // The right length, from a writer with the same list, is taken.
    ::GameObject& other = CreateGameObject("partner", components, 2);
    made.push_back(other.GetInstanceID());
    auto* partner = AddScriptForTests<Rooms::AnimatorSyncView>(other, Rooms::kRoomsAssembly, "", "AnimatorSyncView");
    partner->SetLayerMode(0, Rooms::AnimatorSyncMode::Continuous);
    RoomLayer::SerializationStream out(true);
    partner->OnViewSerialize(out, info);
    RoomLayer::SerializationStream right(false, out.ToArray());
    sync->OnViewSerialize(right, info);
    EXPECT_EQ(sync->LayerMode(0), Rooms::AnimatorSyncMode::Continuous);
}

// The lists of layers and parameters are stored fields, so they can come from stored data and are
// copied with the object. Both ways are tested, along with the length of the mode array that
// follows from them.
TEST_F(ViewsTestBase, AnAnimatorViewsLayersAndParametersAreStoredFields)
{
    LayerLog log;
    const char* components[] = {"Transform", "Animator"};
    ::GameObject& go = CreateGameObject("stored dancer", components, 2);
    made.push_back(go.GetInstanceID());
    auto* sync = AddScriptForTests<Rooms::AnimatorSyncView>(go, Rooms::kRoomsAssembly, "", "AnimatorSyncView");
    SE::JsonUtility::FromJsonOverwrite(sr::Str(R"({"layers":[{"Mode":2,"LayerIndex":1}],
        "parameters":[{"Kind":4,"Mode":1,"ParamName":"Jump"},{"Kind":1,"Mode":2,"ParamName":"Speed"}]})"), sync);
    EXPECT_TRUE(sync->LayerIsListed(1));
    EXPECT_EQ(sync->LayerMode(1), Rooms::AnimatorSyncMode::Continuous);
    EXPECT_EQ(sync->ParameterMode("Jump"), Rooms::AnimatorSyncMode::Discrete);
    EXPECT_EQ(sync->ParameterMode("Speed"), Rooms::AnimatorSyncMode::Continuous);
    EXPECT_FALSE(sync->ParameterIsListed("Fall"));
    // What the setters add travels with a copy of the object, as a prefab's instance gets it.
    sync->SetParameterMode("Fall", Rooms::AnimatorParamKind::Trigger, Rooms::AnimatorSyncMode::Discrete);
    auto* copy = sr::Cast<SE::GameObject>(SE::Object::Instantiate(Script(go), SE::Vector3{}, SE::Quaternion{0, 0, 0, 1}));
    ASSERT_TRUE(SE::Object::op_Implicit(copy));
    made.push_back(copy->GetInstanceID());
    auto* copied = SE::Typed::GetComponent<Rooms::AnimatorSyncView>(copy);
    ASSERT_NE(copied, nullptr);
    // The copy has lists of its own. Shared ones would let a change on an instance reach the
    // original.
    EXPECT_NE(copied->Layers(), sync->Layers());
    EXPECT_EQ(copied->LayerMode(1), Rooms::AnimatorSyncMode::Continuous);
    EXPECT_EQ(copied->ParameterMode("Fall"), Rooms::AnimatorSyncMode::Discrete);
    // Two parameters came from the text and one from the setter.
    EXPECT_EQ(copied->Parameters()->get_Count(), 3);
    // The stored lists decide the length of the mode array it sends and accepts.
    RoomLayer::SerializationStream out(true);
    sync->OnViewSerialize(out, Rooms::ViewMessageInfo{});
    const auto* modes = out.ToArray()->items[0].TryGet<std::shared_ptr<ArrayValue>>();
    ASSERT_TRUE(modes && *modes);
    // One mode for the layer and one for each of the three parameters.
    EXPECT_EQ((*modes)->items.size(), 4u);
    RoomLayer::SerializationStream three(false, ArrayValue::Of(0, {Value(ArrayValue::Of('b', {Value(uint8_t(1)), Value(uint8_t(1)), Value(uint8_t(1))}))}));
    sync->OnViewSerialize(three, Rooms::ViewMessageInfo{});
    EXPECT_EQ(log.Count(LogLevel::Error, "mode array of 3 entries for 1 layers and 3 parameters"), 1);
}
}

namespace
{
// A scene of collectible items as each client would load it. The items are not spawned over the
// network: each client has its own objects, and equal scene ids connect them.
class PickupRoom : public ViewsTestBase
{
protected:
    struct Scene
    {
        Rooms::Collectible* forGood = nullptr;
        Rooms::Collectible* timed = nullptr;
        Rooms::CollectibleStateSync* sync = nullptr;
    };
    // The scene every client loads: two items and the state keeper, with scene view ids.
    Scene Load(Client& client)
    {
        Scene scene;
        auto viewed = [&](const char* name, int32_t id) -> ::GameObject& {
            ::GameObject& go = Make(name);
            // The view has to be registered with the loading client, so that client is in use
            // before the component is added.
            client.Use();
            AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(id);
            return go;
        };
        ::GameObject& a = viewed("gem", 1);
        scene.forGood = AddScriptForTests<Rooms::Collectible>(a, Rooms::kRoomsAssembly, "", "Collectible");
        // A delay of 0 means that the item does not come back by itself. The coin below returns
        // after 100 s.
        scene.forGood->RespawnDelay = 0;
        ::GameObject& b = viewed("coin", 2);
        scene.timed = AddScriptForTests<Rooms::Collectible>(b, Rooms::kRoomsAssembly, "", "Collectible");
        scene.timed->RespawnDelay = 100;
        ::GameObject& c = viewed("keeper", 3);
        scene.sync = AddScriptForTests<Rooms::CollectibleStateSync>(c, Rooms::kRoomsAssembly, "", "CollectibleStateSync");
        return scene;
    }
    static bool Active(Rooms::Collectible* item) { return item->get_gameObject()->get_activeSelf(); }
    Room room;
};

// A pickup counts when the server passes it on and not when the player reaches for the item. All
// clients see the calls in the server's order, so the first one wins everywhere and a second is
// dropped.
TEST_F(PickupRoom, PickupsHappenInOneOrderEverywhereAndLateJoinersLearnWhatIsAway)
{
    LayerLog log;
    Client& a = room.Join("Ann");
    Scene annScene = Load(a);
    Client& b = room.Join("Ben");
    Scene benScene = Load(b);
    room.Settle();
    // Both reach for the gem in the same frame: Ann's call reaches the server first.
    a.Use();
    annScene.forGood->Collect();
    b.Use();
    // Ben does not know of Ann's call yet, since nothing has been delivered, so his own goes out
    // too and loses.
    benScene.forGood->Collect();
    room.Settle();
    for (Scene* scene : {&annScene, &benScene})
    {
        EXPECT_FALSE(Active(scene->forGood));
        // The loser's waiting mark has to be cleared as well; otherwise Ben could not reach for
        // the item again.
        EXPECT_FALSE(scene->forGood->callPending);
        EXPECT_TRUE(Active(scene->timed));
    }
    EXPECT_TRUE(annScene.forGood->PickedUpByMe);
    EXPECT_FALSE(benScene.forGood->PickedUpByMe);
    // Each of the two clients drops the second call and notes it, which makes two lines.
    EXPECT_EQ(log.Count(LogLevel::Info, "'gem' was picked up already"), 2);
    // Ben takes the coin, which comes back after its delay.
    b.Use();
    benScene.timed->Collect();
    room.Settle();
    EXPECT_FALSE(Active(annScene.timed));
    EXPECT_GT(annScene.timed->RespawnAt, 0.0);
    // A late joiner hears from the master client which items are away.
    Client& c = room.Connect("Cid");
    // The scene is loaded before the room is entered, so the items and the state keeper are there
    // when the master's answer arrives.
    Scene cidScene = Load(c);
    c.Use();
    RoomNetwork::EnterRoom("views");
    room.Settle();
    EXPECT_FALSE(Active(cidScene.forGood));
    EXPECT_FALSE(Active(cidScene.timed));
    c.Use();
    // The joiner gets the remaining time and sets its own return on the shared server clock. One
    // second of tolerance covers what passes during the test.
    EXPECT_NEAR(cidScene.timed->RespawnAt - RoomNetwork::ServerTimeSeconds(), 100.0, 1.0);
    EXPECT_EQ(cidScene.timed->RespawnAt > 0 ? 1 : 0, 1);
    EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << (log.lines.empty() ? "" : log.lines[0].second);
    // Its respawn brings the coin back.
    annScene.timed->RespawnCollectible();
    EXPECT_TRUE(Active(annScene.timed));
}

// A joiner that still waits asks the player after the master client; both request entries
// bring the answer back to it.
TEST_F(PickupRoom, AWaitingJoinerAsksThePlayerAfterTheMasterThroughEitherRequestEntry)
{
    LayerLog log;
    Client& a = room.Join("Ann");
    Scene annScene = Load(a);
    Client& b = room.Join("Ben");
    Load(b);
    room.Settle();
    a.Use();
    annScene.forGood->Collect();
    room.Settle();
    // Cid joins without a scene and loads it afterwards, so the state sent at his arrival finds no
    // receiver, and he has to ask for it.
    Client& c = room.Join("Cid");
    Scene cidScene = Load(c);
    room.Settle();
    const int32_t ben = b.Actor();
    for (const char* entry : {"RequestForPickupItems", "RequestPickupItems"})
    {
        // The gem shows again on Cid's side, as before any answer.
        c.Use();
        // Shown by hand on Cid's side only, so the item disappearing again can only come from a
        // new answer.
        cidScene.forGood->get_gameObject()->SetActive(true);
        log.Clear();
        if (std::string(entry) == "RequestForPickupItems")
        {
            // Marks Cid as still waiting, the condition under which his client asks another
            // player. The answer clears the mark.
            cidScene.sync->awaitingState = true;
            cidScene.sync->RequestStateFromPeer();
        }
        else
            cidScene.sync->get_View()->CallRemote(entry, RoomLayer::RoomPlayer::FindPlayer(ben), {});
        room.Settle();
        EXPECT_FALSE(Active(cidScene.forGood)) << entry;
        // An answer through the direct entry has to leave no waiting mark either, though that way
        // never set one.
        EXPECT_FALSE(cidScene.sync->awaitingState) << entry;
        // Ben (actor 2, after the master) answered, and nobody else.
        EXPECT_EQ(log.Count(LogLevel::Info, "pickups: sending"), 1) << entry;
        EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0) << entry;
    }
}
}

namespace
{
// Two clients of one scene: each joins a random room on its own, keeps slots and
// collects; both end with the same slot table and the same pickup order.
TEST_F(PickupRoom, TwoClientsThatJoinOnTheirOwnAgreeOnSlotsAndPickups)
{
    LayerLog log;
    struct Player
    {
        Client* client;
        Rooms::AutoJoinRandomRoom* joiner;
        Rooms::PlayerSlotIndexer* slots;
        std::vector<std::string> pickups;
    };
    std::vector<Player> players;
    for (const char* name : {"Ann", "Ben"})
    {
        // Started but not joined: here the auto joiner does the connecting and the entering by
        // itself.
        Client& client = room.Start(name);
        ::GameObject& go = Make("lobby");
        client.Use();
        Player player{&client, AddScriptForTests<Rooms::AutoJoinRandomRoom>(go, Rooms::kRoomsAssembly, "", "AutoJoinRandomRoom"),
            AddScriptForTests<Rooms::PlayerSlotIndexer>(go, Rooms::kRoomsAssembly, "", "PlayerSlotIndexer"), {}};
        player.joiner->Start();
        player.slots->Start();
        players.push_back(player);
        // Its frame: the auto joiner connects once; then the traffic settles.
        client.Use();
        player.joiner->Update();
        // The second update in a row must not connect again, as a component is updated in each
        // frame while the connection is still being made.
        player.joiner->Update();
        room.Settle();
    }
    for (Player& player : players)
    {
        player.client->Use();
        ASSERT_TRUE(RoomNetwork::IsRoomJoined()) << player.client->name;
        EXPECT_EQ(RoomNetwork::ActiveRoom()->MaxPlayers(), 4);
    }
    std::vector<Scene> scenes;
    for (Player& player : players)
        scenes.push_back(Load(*player.client));
    room.Settle();
    // Who picked up what, in the order each client saw it.
    for (size_t i = 0; i < players.size(); ++i)
    {
        players[i].client->Use();
        // No item comes back during the test, so a collected item stays collected and the order
        // can be compared.
        for (Rooms::Collectible* item : {scenes[i].forGood, scenes[i].timed})
            item->RespawnDelay = 0;
    }
    // In the first round both reach for the coin and in the second for the gem, with Ann ahead
    // each time. Nothing is settled in between, so Ben's calls go out before he can know that he
    // lost.
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < players.size(); ++i)
        {
            players[i].client->Use();
            (round == 0 ? scenes[i].timed : scenes[i].forGood)->Collect();
        }
    room.Settle();
    std::vector<std::string> seen;
    for (size_t i = 0; i < players.size(); ++i)
    {
        players[i].client->Use();
        std::string table;
        for (int32_t actor : players[i].slots->ActorsBySlot())
            table += std::to_string(actor) + " ";
        // Each client's view of who got what. Since one process plays both, "mine" on one side
        // must be "theirs" on the other.
        const std::string order = std::string(scenes[i].timed->PickedUpByMe ? "mine" : "theirs") + " " +
                                  (scenes[i].forGood->PickedUpByMe ? "mine" : "theirs");
        seen.push_back(table + "| " + order);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, seen[0].find('|')), "1 2 0 0 ");
    EXPECT_EQ(seen[0].substr(0, seen[0].find('|')), seen[1].substr(0, seen[1].find('|')));
    // Ann's calls reach the server first: both items are hers on her side, theirs on Ben's.
    EXPECT_EQ(seen[0].substr(seen[0].find('|')), "| mine mine");
    EXPECT_EQ(seen[1].substr(seen[1].find('|')), "| theirs theirs");
    // The layer warns of the random join that found no room (the first player's); nothing else.
    for (const auto& [level, text] : log.lines)
    {
        if (text.find("ReturnCode: 32760") == std::string::npos)
        {
            EXPECT_EQ(level, LogLevel::Info) << text;
        }
    }

}

// The sender's name is added on the receiving side from who sent the call, so the text itself
// cannot name somebody else. The diagnostics show only the beginning of the application id.
TEST_F(PickupRoom, ChatLinesNameTheirSenderAndTheDiagnosticsNeverShowTheWholeApplicationId)
{
    Client& a = room.Join("Ann");
    Client& b = room.Join("Ben");
    std::vector<Rooms::RoomChatWindow*> chats;
    for (Client* client : {&a, &b})
    {
        ::GameObject& go = Make("chat");
        client->Use();
        // The same scene id on both sides, so a line sent through Ann's window reaches Ben's.
        AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(5);
        chats.push_back(AddScriptForTests<Rooms::RoomChatWindow>(go, Rooms::kRoomsAssembly, "", "RoomChatWindow"));
    }
    a.Use();
    chats[0]->SendLine("hello");
    room.Settle();
    EXPECT_EQ(chats[0]->Lines(), (std::vector<std::string>{"Ann: hello"}));
    EXPECT_EQ(chats[1]->Lines(), (std::vector<std::string>{"Ann: hello"}));
    a.Use();
    // Sixteen characters, of which the first eight may show, followed by dots. The second check
    // looks for the other half anywhere in the text.
    RoomNetwork::Peer()->appId = "0123456789abcdef";
    const std::string facts = Rooms::DiagnosticsLog::ConnectionFacts();
    EXPECT_NE(facts.find("01234567..."), std::string::npos) << facts;
    EXPECT_EQ(facts.find("89abcdef"), std::string::npos) << facts;
}

// Small helpers that answer to the pointer. They are driven through the event system's dispatch
// and not called directly, which also shows that they are registered as receivers of these
// notifications.
TEST_F(ViewsTestBase, PointerHelpersColourTheirTextAndHoldTheScrollingParentWhilePressed)
{
    namespace SUI = SedgeEngine::UI;
    namespace ES = SedgeEngine::EventSystems;
    auto uiObject = [&](const char* name) -> ::GameObject& {
        const char* components[] = {"RectTransform"};
        ::GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(go.GetInstanceID());
        return go;
    };
    auto tint = [](SUI::Graphic* g) { return g->get_tint(); };
    // Compares exactly, since the helpers assign the stored colours and do not calculate with
    // them.
    auto same = [](SE::Color a, SE::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    const SE::Color white{1, 1, 1, 1}, black{0, 0, 0, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 1};
    // The pointer notifications come through the event system's dispatch.
    auto send = [](::GameObject& go, bool enter) {
        auto* record = sr::New<ES::PointerEventRecord>(nullptr);
        if (enter)
            ES::EventDispatch::SendTo<ES::IPointerEnterReceiver>(Script(go), record);
        else
            ES::EventDispatch::SendTo<ES::IPointerExitReceiver>(Script(go), record);
    };

    ::GameObject& hover = uiObject("hover");
    auto* hoverGraphic = AddScriptForTests<Plain>(hover, "ViewsTest.dll", "ViewsTest", "Plain");
    auto* hoverColor = AddScriptForTests<Rooms::HoverTextColor>(hover, Rooms::kRoomsAssembly, "", "HoverTextColor");
    hoverColor->Start();
    send(hover, true);
    EXPECT_TRUE(same(tint(hoverGraphic), black));
    send(hover, false);
    EXPECT_TRUE(same(tint(hoverGraphic), white));

    ::GameObject& switchObject = uiObject("switch");
    auto* toggle = AddScriptForTests<SUI::Toggle>(switchObject, SUI::kUIAssembly, "SedgeEngine.UI", "Toggle");
    ::GameObject& caption = uiObject("caption");
    // Inactive while its fields are set, so that enabling on Activate already finds the toggle it
    // has to listen to.
    caption.Deactivate(kNormalDeactivate);
    auto* captionGraphic = AddScriptForTests<Plain>(caption, "ViewsTest.dll", "ViewsTest", "Plain");
    auto* colours = AddScriptForTests<Rooms::ToggleTextColors>(caption, Rooms::kRoomsAssembly, "", "ToggleTextColors");
    colours->toggle = toggle;
    colours->IdleOnColor = red;
    colours->PointedOnColor = green;
    caption.Activate();
    // Switched on with the pointer elsewhere: the idle "on" colour; then each case of pointer and state.
    toggle->set_switchedOn(true);
    EXPECT_TRUE(same(tint(captionGraphic), red));
    send(caption, true);
    EXPECT_TRUE(same(tint(captionGraphic), green));
    toggle->set_switchedOn(false);
    EXPECT_TRUE(same(tint(captionGraphic), colours->PointedOffColor));
    send(caption, false);
    EXPECT_TRUE(same(tint(captionGraphic), colours->IdleOffColor));
    // Disabled, it no longer listens to the toggle.
    captionGraphic->set_tint(white);
    // Disabling must end the listening. The colour was set to white just before, so a reaction to
    // the toggle would be seen.
    colours->set_enabled(false);
    toggle->set_switchedOn(true);
    EXPECT_TRUE(same(tint(captionGraphic), white));

    ::GameObject& list = uiObject("list");
    auto* scroll = AddScriptForTests<SUI::ScrollRect>(list, SUI::kUIAssembly, "SedgeEngine.UI", "ScrollRect");
    ::GameObject& item = uiObject("item");
    Script(item)->get_transform()->SetParent(Script(list)->get_transform(), false);
    auto* press = AddScriptForTests<Rooms::PressSuspendsParent>(item, Rooms::kRoomsAssembly, "", "PressSuspendsParent");
    press->Start();
    // Start finds the scrolling object among the parents, so the item has to be put under it
    // first.
    ASSERT_EQ(press->target, scroll);
    ES::EventDispatch::SendTo<ES::IPointerDownReceiver>(Script(item), sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_FALSE(scroll->get_enabled());
    ES::EventDispatch::SendTo<ES::IPointerUpReceiver>(Script(item), sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_TRUE(scroll->get_enabled());

    // Every shape reaches the engine's gizmo calls (a player draws none of them; a missing call would raise).
    for (int32_t shape = 0; shape <= 4; ++shape)
        EXPECT_NO_THROW(Rooms::GizmoShapes::Draw(shape, SE::Vector3{1, 2, 3}, green, 2)) << shape;
}

TEST(SceneHelpers, AnIntervalTimerIsDueWhenForcedAndNeverWhenOff)
{
    // A minute is far longer than the test runs, so the timer cannot come due by itself.
    Rooms::IntervalTimer timer(60000);
    EXPECT_FALSE(timer.IsDue());
    timer.set_ForceDue(true);
    EXPECT_TRUE(timer.IsDue());
    // Switched off wins over forced: the forced state is still set, and the timer is not due all
    // the same.
    timer.Enabled = false;
    EXPECT_FALSE(timer.IsDue());
    timer.Enabled = true;
    // A restart also takes the forced state back, so the timer waits for its interval again.
    timer.Restart();
    EXPECT_FALSE(timer.IsDue());
    // Below zero, any elapsed time is enough, even none.
    timer.IntervalMs = -1;
    EXPECT_TRUE(timer.IsDue());
}
}

namespace
{
// The windows read the peer of the client in use, so Ann is chosen before each reading. The texts
// and values are taken from the windows' own methods, and nothing has to be drawn.
TEST_F(PickupRoom, TheDebugWindowsReadTheLiveConnection)
{
    Client& a = room.Join("Ann");
    room.Join("Ben");
    ::GameObject& go = Make("debug");
    a.Use();
    auto* stats = AddScriptForTests<Rooms::TrafficStatsWindow>(go, Rooms::kRoomsAssembly, "", "TrafficStatsWindow");
    auto* lag = AddScriptForTests<Rooms::LagSimulationWindow>(go, Rooms::kRoomsAssembly, "", "LagSimulationWindow");
    a.Use();
    // Counting begins here, so the traffic of joining is not in the numbers and the three events
    // below give "Out 3".
    RoomNetwork::Peer()->SetCountersEnabled(true);
    for (int i = 0; i < 3; ++i)
        RoomNetwork::RaiseRoomEvent(7, Value(int32_t(i)), true, nullptr);
    room.Settle();
    a.Use();
    const std::string counting = stats->CountingText();
    EXPECT_EQ(counting.rfind("Out 3 In ", 0), 0u) << counting;
    EXPECT_NE(counting.find("in 1 s"), std::string::npos) << counting;
    // Shift and tab together toggle the window and switch counting on.
    stats->StatsEnabled = false;
    // Shift alone changes nothing, so the window stays visible until both keys are given.
    stats->ToggleByKeys(true, false);
    EXPECT_TRUE(stats->WindowVisible);
    stats->ToggleByKeys(true, true);
    EXPECT_FALSE(stats->WindowVisible);
    // Counting is switched on by the key combination even when it hides the window.
    EXPECT_TRUE(stats->StatsEnabled);
    // The sliders write both directions and drop fractions.
    lag->Start();
    // Fractions are cut and not rounded: 123.7 becomes 123 and 3.9 becomes 3.
    lag->ApplySettings(123.7f, 20.2f, 3.9f);
    const Realtime::LinkSimulationSettings& settings = RoomNetwork::Peer()->SimulationSettings();
    EXPECT_EQ(settings.IncomingLag, 123);
    EXPECT_EQ(settings.OutgoingLag, 123);
    EXPECT_EQ(settings.OutgoingJitter, 20);
    EXPECT_EQ(settings.IncomingLoss, 3);
    // The samples fit a new dot each third of a second and a fresh start after three: 0.7 x 3 =
    // 2.1 gives two dots, 1.3 x 3 = 3.9 gives three, and 1.4 x 3 = 4.2 begins again with none.
    EXPECT_EQ(Rooms::ConnectingStatusLabel::ProgressDots(0.2), "");
    EXPECT_EQ(Rooms::ConnectingStatusLabel::ProgressDots(0.7), "..");
    EXPECT_EQ(Rooms::ConnectingStatusLabel::ProgressDots(1.3), "...");
    EXPECT_EQ(Rooms::ConnectingStatusLabel::ProgressDots(1.4), "");
}
}

namespace
{
// Values of every kind the layer might meet where it expects something else.
Value RandomValue(std::mt19937& rng, int depth = 0)
{
    // From depth 2 on only the first nine kinds are drawn, which hold no further values. An array
    // or table can thus contain another one, but the nesting ends there and so does the recursion.
    switch (rng() % (depth < 2 ? 12 : 9))
    {
        case 0: return Value();
        case 1: return Value(bool(rng() % 2));
        case 2: return Value(uint8_t(rng()));
        case 3: return Value(int16_t(rng()));
        case 4: return Value(int32_t(rng() % 3000) - 5);
        // From -5 to 2994, which takes in negative numbers, scene ids and the blocks of both
        // players, so some draws hit ids that really exist.
        case 5: return Value(float(rng() % 1000) / 7.0f);
        case 6: return Value("x");
        case 7: return V3(1, 2, 3);
        case 8: return BoxRotation({0, 0, 0, 1});
        case 9:
        {
            std::vector<Value> items;
            for (uint32_t i = rng() % 6; i > 0; --i)
                items.push_back(RandomValue(rng, depth + 1));
            // Half of the arrays claim to hold ints whatever is in them, so a reader that trusts
            // the declared kind is tested as well.
            return Value(ArrayValue::Of(rng() % 2 ? 'i' : 0, std::move(items)));
        }
        default:
        {
            auto table = std::make_shared<KeyValueTable>();
            // Keys from 0 to 11, the range in which the layer looks for its own entries, so the
            // random values often land where another kind is expected.
            for (uint32_t i = rng() % 6; i > 0; --i)
                table->SetItem(Value(uint8_t(rng() % 12)), RandomValue(rng, depth + 1));
            return Value(table);
        }
    }
}

// Damaged object events from a player in the room: refused or applied, never a crash, and
// another player's object survives whatever arrives.
TEST_F(TwoClients, DamagedObjectEventsAreRefusedWithoutHarm)
{
    auto [mine, theirs] = Spawn(*a, *b, {1, 1, 1});
    ASSERT_NE(theirs, nullptr);
    // A locked view: no request of Ben's may take it over (an open one he may take, then destroy).
    mine->ownershipMode = int32_t(Rooms::OwnershipMode::Locked);
    LayerLog log;
    // The fixed seed repeats the same sequence on each run, so a failure can be looked at again.
    std::mt19937 rng(87);
    const uint8_t codes[] = {200, 201, 202, 204, 206, 207, 209, 210};
    const int32_t id = mine->networkId;
    a->Use();
    const int32_t ben = b->Actor();
    a->Use();
    for (int i = 0; i < 3000; ++i)
    {
        const uint8_t code = codes[rng() % 8];
        Value content = RandomValue(rng);
        // Now and then a well-formed start, damaged further down.
        if (rng() % 3 == 0)
        {
            auto table = std::make_shared<KeyValueTable>();
            table->SetItem(Value(uint8_t(0)), rng() % 2 ? Value(id) : RandomValue(rng));
            table->SetItem(Value(uint8_t(rng() % 12)), RandomValue(rng));
            if (code == 202)
                table->SetItem(Value(uint8_t(7)), Value(int32_t(rng() % 4000)));
            if (code == 201 || code == 206)
                table->SetItem(Value(uint8_t(10)), Value(ArrayValue::Of(0, {Value(id), RandomValue(rng), RandomValue(rng), RandomValue(rng)})));
            content = Value(table);
        }
        try
        {
            // Handed to Ann's layer directly in Ben's name, without going through the service. The
            // layer has to judge each event by that sender number.
            a->Objects().ObjectEventArrived(code, content, ben);
        }
        catch (const std::exception&)
        {
            // The peer's dispatch logs a refused event; the next one goes on.
        }
        a->Use();
    }
    // Whatever was refused or applied in 3000 events, Ann's object must be there, registered under
    // its id and owned by her.
    EXPECT_TRUE(SE::Object::op_Implicit(mine));
    EXPECT_EQ(a->Objects().FindView(id), mine);
    EXPECT_EQ(mine->ownerActor, a->Actor());
    // Some damaged spawns are complete enough to create an object. These are left to the teardown.
    for (auto& [viewId, view] : a->Objects().Views())
        if (view != mine && SE::Object::op_Implicit(view))
            spawnedObjects.push_back(view->get_gameObject());
}
}

namespace
{
// The follower ties a view to the grid: it subscribes its client to the cells around the object
// and sends the object's updates to these cells in turn. The positions are chosen so that the
// cells are the ones worked out in the grid's own test.
TEST_F(TwoClients, AnInterestFollowerSubscribesAroundItsObjectAndSendsToItsCellsInTurn)
{
    ::GameObject& area = Make("area");
    a->Use();
    auto* grid = AddScriptForTests<Rooms::InterestGrid>(area, Rooms::kRoomsAssembly, "", "InterestGrid");
    Script(area)->get_transform()->set_localScale(SE::Vector3{25, 1, 25});
    grid->SplitLevels = 1;
    grid->Splits = {SE::Vector2{2, 2}, SE::Vector2{}, SE::Vector2{}};
    ASSERT_TRUE(grid->BuildGrid());
    auto [mine, theirs] = Spawn(*a, *b, {-6, 0, -6});
    ASSERT_NE(mine, nullptr);
    a->Use();
    auto* follower = static_cast<Rooms::InterestFollower*>(mine->get_gameObject()->AddComponent(SE::Typed::TypeOf<Rooms::InterestFollower>()));
    follower->grid = grid;
    follower->Start();
    // Start adds the follower to the observed components of its view. Without that it would not be
    // asked at each serialisation and could not change the group.
    ASSERT_EQ(mine->syncedComponents->get_Item(mine->syncedComponents->get_Count() - 1), static_cast<SE::Component*>(follower));
    // Into the cell of group 5 (near 3 and 4): subscribed to the groups around it.
    mine->get_transform()->set_position(SE::Vector3{3, 0, 3});
    follower->Update();
    EXPECT_EQ(follower->CurrentGroups(), (std::vector<uint8_t>{1, 5, 3, 4}));
    a->Use();
    EXPECT_TRUE(a->Objects().ReceivesGroup(5));
    EXPECT_TRUE(a->Objects().ReceivesGroup(3));
    // Cell 2 is the one the object was spawned in. After the move its middle is out of reach, so
    // the client does not receive it.
    EXPECT_FALSE(a->Objects().ReceivesGroup(2));
    // Moving inside the same cell changes no subscription.
    mine->get_transform()->set_position(SE::Vector3{4, 0, 4});
    // A subscription is sent to the service, so it may change only when the set of groups does and
    // not with each movement.
    EXPECT_FALSE(follower->GroupsChanged());
    // Each serialisation sends to the next group of the schedule: the finest cell most often.
    RoomLayer::SerializationStream stream(true);
    std::vector<int32_t> groups;
    for (int i = 0; i < 4; ++i)
    {
        follower->OnViewSerialize(stream, Rooms::ViewMessageInfo{});
        groups.push_back(mine->interestGroup);
    }
    // The schedule holds indexes into the current groups 1, 5, 3, 4: index 1 three times and then
    // index 0, so the object's own cell gets three of four updates and the whole area one.
    EXPECT_EQ(groups, (std::vector<int32_t>{5, 5, 5, 1}));
    // A stored schedule replaces the built-in one; a step naming no group leaves the group as it is.
    SE::JsonUtility::FromJsonOverwrite(sr::Str(R"({"OneLevelSchedule":[0,2,9]})"), grid);
    groups.clear();
    for (int i = 0; i < 3; ++i)
    {
        follower->OnViewSerialize(stream, Rooms::ViewMessageInfo{});
        groups.push_back(mine->interestGroup);
    }
    // The step counter runs on. After four serialisations it stands at 4 % 3 = 1, so the new list
    // is entered at its second step: index 2 is group 3, index 9 names no group and leaves 3, and
    // index 0 is group 1.
    EXPECT_EQ(groups, (std::vector<int32_t>{3, 3, 1}));
    room->Settle();
}
}

// Ids below 1000 belong to the scene and not to a player. Other clients accept a spawn under such
// an id only from the master client, and neither they nor the room's cache keep one from a guest.
TEST_F(TwoClients, SceneViewIdsAreSpawnedOnlyByTheMasterClient)
{
    LayerLog log;
    struct Case
    {
        const char* what;
        Client* by;
        int32_t viewId;
        bool made;
    };
    const Case cases[] = {
        {"a guest's room object", b, 7, false},
        {"the master client's room object", a, 8, true},
    };
    auto spawnContent = [](int32_t viewId) {
        auto table = std::make_shared<KeyValueTable>();
        table->SetItem(Value(uint8_t(0)), Value("ball"));
        table->SetItem(Value(uint8_t(6)), Value(int32_t(0)));
        table->SetItem(Value(uint8_t(7)), Value(viewId));
        return Value(table);
    };
    for (const Case& c : cases)
    {
        log.Clear();
        c.by->Use();
        EventSendOptions roomOwned;
        // Stores the event with the room and not with its sender, so it is still there for Dan
        // after Ann has left.
        roomOwned.CacheMode = EventCaching::AddToRoomCacheGlobal;
        RoomNetwork::Peer()->SendRoomEvent(RoomEventCode::SpawnObject, spawnContent(c.viewId), true, &roomOwned);
        room->Settle();
        // The spawn went out as a bare event, which creates nothing on the sending side. The
        // result is therefore looked up on the other client.
        Client& other = c.by == a ? *b : *a;
        NetworkedView* copy = other.Objects().FindView(c.viewId);
        if (copy)
            spawnedObjects.push_back(copy->get_gameObject());
        EXPECT_EQ(copy != nullptr, c.made) << c.what;
        EXPECT_EQ(log.Count(LogLevel::Warning, "may not use"), c.made ? 0 : 1) << c.what;
    }
    // A client entering later gets the master's room object from the cache, never the guest's.
    Client& c = JoinLate("Cid");
    for (const Case& k : cases)
    {
        NetworkedView* late = c.Objects().FindView(k.viewId);
        if (late)
            spawnedObjects.push_back(late->get_gameObject());
        // What is refused on arrival must not stay in the cache either, or each later joiner would
        // have to judge it again.
        EXPECT_EQ(late != nullptr, k.made) << k.what;
    }
    // The room keeps the master's room object after she has left.
    room->Leave(*a);
    Client& dan = JoinLate("Dan");
    NetworkedView* kept = dan.Objects().FindView(8);
    ASSERT_NE(kept, nullptr);
    spawnedObjects.push_back(kept->get_gameObject());
    EXPECT_EQ(dan.Objects().FindView(7), nullptr);
}

// A late joiner reads the room's properties as they stand and cannot see who wrote them. The
// master client therefore has to put its own scene back when a guest overwrites it.
TEST_F(TwoClients, AClientEnteringLaterLoadsTheMastersSceneNotAGuests)
{
    LayerLog log;
    a->Objects().SyncSceneWithMaster = true;
    b->Objects().SyncSceneWithMaster = true;
    // Does nothing, so Ben follows the scenes without starting a real load.
    b->Objects().SceneLoader = [](const Value&, bool) {};
    a->Use();
    a->Objects().PublishLevelIfSynced(Value("Arena"), false);
    room->Settle();
    // Ben, not the master client, leaves his scene in the room; Ann writes hers back.
    b->Use();
    KeyValueTable byBen;
    byBen.SetItem(Value(NetworkedObjects::kSceneKey), Value("Fake"));
    RoomNetwork::ActiveRoom()->UpdateCustomProperties(&byBen);
    room->Settle();
    for (Client* client : {a, b})
    {
        client->Use();
        // Both clients hold the restored value, so the correction went through the room and was
        // not only made in Ann's own copy.
        EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kSceneKey)), Value("Arena"));
    }
    std::vector<std::string> loads;
    Client& cid = room->Connect("Cid");
    cid.Objects().SyncSceneWithMaster = true;
    cid.Objects().SceneLoader = [&](const Value& scene, bool) { loads.push_back(scene.Get<std::string>()); };
    cid.Use();
    RoomNetwork::EnterRoom("views");
    room->Settle();
    // One load and not two: the guest's name is not found in the room, not even for a moment.
    EXPECT_EQ(loads, (std::vector<std::string>{"Arena"}));
}

// Nobody corrects the guest's value while the master client does not follow scenes. When the role
// passes on, the new master has to publish the scene it is in, even over a value it wrote itself
// before.
TEST_F(TwoClients, ANewMasterClientReplacesTheSceneAGuestLeftInTheRoom)
{
    LayerLog log;
    // Ann, the master client, does not follow scenes, so Ben's write stays until Ben is master.
    b->Objects().SyncSceneWithMaster = true;
    b->Use();
    KeyValueTable byBen;
    byBen.SetItem(Value(NetworkedObjects::kSceneKey), Value("Fake"));
    RoomNetwork::ActiveRoom()->UpdateCustomProperties(&byBen);
    room->Settle();
    // Ann is the master client, so her leaving makes Ben the next one.
    room->Leave(*a);
    b->Use();
    ASSERT_TRUE(RoomNetwork::LocalIsMaster());
    const Value bensScene(sr::ToUtf8(SE::SceneManagement::SceneManager::GetActiveScene().get_name()));
    EXPECT_EQ(RoomNetwork::ActiveRoom()->CustomProperties()->GetItem(Value(NetworkedObjects::kSceneKey)), bensScene);
    std::vector<std::string> loads;
    Client& cid = room->Connect("Cid");
    cid.Objects().SyncSceneWithMaster = true;
    cid.Objects().SceneLoader = [&](const Value& scene, bool) { loads.push_back(scene.ToText()); };
    cid.Use();
    RoomNetwork::EnterRoom("views");
    room->Settle();
    // Cid runs in the same process and so is already in the scene Ben published, and loads
    // nothing. The text after the check is read only when the list is not empty.
    EXPECT_TRUE(loads.empty()) << loads.front();
}
