// The proximity checker over the fake scene: the engine's overlap queries
// answer with the fake colliders within the asked range of the asked centre,
// renderers note their enabled flag and transforms list their children. The
// checks go through the identity's observer hooks and the component's frame
// callback on a listening server.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/NetworkingModule/NetworkProximityChecker.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeBodies.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkProximityCheckerTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;
namespace Bodies = NetworkingTests::FakeBodies;
using ConnectionSet = System::Collections::Generic::HashSet<NetworkConnection*>;

// What the fake physics was asked.
struct Query
{
    // Says which fake filled the record, "sphere" or "circle", so a test can tell that the 3D or
    // the 2D query was the one asked.
    std::string kind;
    Vector3 centre;
    float radius;
    int32_t layerMask;
    // The sphere query's trigger setting as a number. The circle call takes no such argument, so
    // its fake stores -1 here.
    int32_t triggers;
    // The depth limits come from the circle query's contact filter; a sphere query has none and
    // records 0 for both.
    float minDepth;
    float maxDepth;
    // The test clock at the moment of the query. The frame test reads it back to learn at which
    // frames a rebuild took place.
    float time;
};
std::vector<Query> s_Queries;
// The colliders the fake physics knows (collector roots while held here).
inline System::Collections::Generic::List<Component*>* s_Colliders = nullptr;
// Keyed by transform. A transform nobody entered counts as childless, because the lookup makes an
// empty list for it, and that is what ends a walk down the hierarchy at its leaves.
std::map<System::Object*, std::vector<System::Object*>> s_Children;
// A log of calls in order, not the latest state per renderer: switching one renderer twice leaves
// two entries, so a comparison with an expected list also catches repeats.
std::vector<std::pair<System::Object*, bool>> s_RendererFlags;

// Positions are kept per transform, so the lookup goes from the component to its object and on to
// that object's transform. The object needs a Transform attached first.
Vector3 PositionOf(Component* component) { return Bodies::Of(component->get_gameObject()->get_transform()).position; }

// Goes through the known colliders in the order they were added, keeps those of class C within the
// radius, and hands them back as a script array of C. With nothing found the array is empty, not
// null.
template<class C>
System::Object* Within(Vector3 centre, float radius, bool flat)
{
    std::vector<Component*> found;
    for (int32_t i = 0; i < s_Colliders->get_Count(); ++i)
        if (Component* c = s_Colliders->get_Item(i); sr::As<C>(c) != nullptr)
        {
            Vector3 p = PositionOf(c);
            // Flattening drops the collider's depth, and the circle query passes a centre at depth
            // 0, so only x and y count. A player at (0, 0, 12) is then at distance 0 from the
            // origin and found; without flattening it is 12 away and outside a radius of 10.
            if (flat)
                p.z = 0;
            const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
            // The edge counts as inside here, unlike in the checker's own test of a single
            // connection, which refuses a player at exactly the range.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) <= radius)
                found.push_back(c);
        }
    auto* array = sr::Array<C*>::New(int32_t(found.size()));
    for (size_t i = 0; i < found.size(); ++i)
        (*array)[int32_t(i)] = static_cast<C*>(found[i]);
    return array;
}

// The scene is handed back through the pointer. Nothing is written to it, as the overlap fakes
// ignore the scene they are given.
void DefaultScene(PhysicsScene*) {}
bool QueriesHitTriggers() { return true; }
// Notes the question before answering it, so the number of records equals the number of queries
// even when no collider is found.
System::Object* OverlapSphere(PhysicsScene*, Vector3* centre, float radius, int32_t mask, QueryTriggerInteraction triggers)
{
    s_Queries.push_back({"sphere", *centre, radius, mask, int32_t(triggers), 0, 0, TestTime()});
    return Within<Collider>(*centre, radius, false);
}
System::Object* OverlapCircle(PhysicsScene2D*, Vector2* centre, float radius, ContactFilter2D* filter)
{
    s_Queries.push_back({"circle", Vector3{centre->x, centre->y, 0}, radius, filter->m_LayerMask, -1, filter->m_MinDepth, filter->m_MaxDepth, TestTime()});
    return Within<Collider2D>(Vector3{centre->x, centre->y, 0}, radius, true);
}
void SetRendererEnabled(System::Object* renderer, bool enabled) { s_RendererFlags.emplace_back(renderer, enabled); }
// Indexing adds an empty entry for an unknown transform, which gives 0 rather than an error.
int32_t ChildCount(System::Object* transform) { return int32_t(s_Children[transform].size()); }
System::Object* ChildAt(System::Object* transform, int32_t index) { return s_Children[transform].at(size_t(index)); }

class NetworkProximityCheckerTest : public SceneTest<UpdateDriverTest>
{
protected:
    // Binds the fakes to the engine's call names once for the suite, after the base has done its
    // own set-up.
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        Bodies::Register();
        // The function's type is lost in the cast to a plain pointer, so the compiler can't check
        // it against the call it stands in for. A fake's parameters and result must match that
        // call by hand.
        auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
        reg("SedgeEngine.Physics::get_defaultPhysicsScene_Injected", &DefaultScene);
        reg("SedgeEngine.Physics::OverlapSphere_Internal_Injected", &OverlapSphere);
        reg("SedgeEngine.Physics2D::OverlapCircleAll_Internal_Injected", &OverlapCircle);
        reg("SedgeEngine.Physics2D::get_queriesHitTriggers", &QueriesHitTriggers);
        reg("SedgeEngine.Renderer::set_enabled", &SetRendererEnabled);
        reg("SedgeEngine.Transform::get_childCount", &ChildCount);
        reg("SedgeEngine.Transform::GetChild", &ChildAt);
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // A skip inside the base's SetUp returns from that function only, so it has to be asked
        // for here before the rest of the set-up goes on.
        if (IsSkipped())
            return;
        Bodies::Clear();
        s_Queries.clear();
        s_Children.clear();
        s_RendererFlags.clear();
        // A new list for each test, so that colliders of an earlier test can't be found by a later
        // one's queries.
        s_Colliders = sr::New<System::Collections::Generic::List<Component*>>();
        if (!Bodies::Seen())
            GTEST_SKIP() << "the transform calls were bound before this suite; its own test entry runs it";
        TestTime() = 10;
    }
    void TearDown() override
    {
        // The static pointer would otherwise keep the list, and through it the players' colliders,
        // alive after the test.
        s_Colliders = nullptr;
        s_Children.clear();
        UpdateDriverTest::TearDown();
    }
    static GameObject* Placed(const char* name, Vector3 position)
    {
        GameObject* object = NewObject(name);
        // The Transform has to be there before the next line, since the position is stored under
        // it.
        Attach<Transform>(object);
        Bodies::Of(object->get_transform()).position = position;
        return object;
    }
    // A checked object at the origin with its identity.
    static NetworkProximityChecker* Checked(ProximityCheckMethod method = ProximityCheckMethod::Physics3D)
    {
        GameObject* object = Placed("door", Vector3{0, 0, 0});
        auto* identity = Attach<NetworkIdentity>(object);
        identity->m_ObjectId = NetworkObjectId{400};
        identity->m_OnServer = true;
        // The observer list and the id set are filled in by hand, both empty, before a test asks
        // the identity to accept or recompute anything.
        identity->m_Observers = sr::New<NetworkIdentity::Connections>();
        identity->m_ObserverConnectionIds = sr::New<NetworkIdentity::ConnectionIds>();
        auto* checker = Attach<NetworkProximityChecker>(object);
        checker->proximityMethod = method;
        return checker;
    }
    static NetworkIdentity* IdentityOf(Component* c)
    {
        return sr::As<NetworkIdentity>(c->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    }
    // A ready connection whose player (slot 0) stands at the position with a 3D and a 2D collider.
    static NetworkConnection* PlayerAt(Vector3 position, int32_t connectionId)
    {
        auto* connection = sr::New<NetworkConnection>();
        connection->m_TransportConnectionId = connectionId;
        // A rebuild takes ready connections only, so a player made here counts as a candidate from
        // the start.
        connection->set_ready(true);
        GameObject* player = Placed("player", position);
        auto* identity = Attach<NetworkIdentity>(player);
        // The link runs both ways: the identity names its connection here, and slot 0 of the
        // connection names the player below. A rebuild starts from a found collider, a single
        // check from the connection.
        identity->m_PlayerConnection = connection;
        // One collider of each kind at the same spot, so the same player can be found by either
        // query; the class filter in Within picks the fitting one.
        s_Colliders->Add(Attach<Collider>(player));
        s_Colliders->Add(Attach<Collider2D>(player));
        connection->SetPlayerSlot(sr::New<NetworkPlayerSlot>(player, int16_t(0)));
        return connection;
    }
    static std::vector<int32_t> ObserverIds(NetworkIdentity* identity)
    {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < identity->m_Observers->get_Count(); ++i)
            ids.push_back(identity->m_Observers->get_Item(i)->m_TransportConnectionId);
        // The checker collects into a hash set, whose order is no promise, so the ids are sorted
        // before they are compared with a list.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};
}

TEST_F(NetworkProximityCheckerTest, TheSettingsStartAtTheirDefaultsAndCarryTheirDescriptions)
{
    // Built without a game object or any set-up, so the values read below are the ones
    // construction itself gives.
    auto* checker = sr::New<NetworkProximityChecker>();
    EXPECT_EQ(checker->visibilityRange, 10);
    EXPECT_EQ(checker->refreshInterval, 1.0f);
    EXPECT_EQ(checker->proximityMethod, ProximityCheckMethod::Physics3D);
    EXPECT_FALSE(checker->alwaysHidden);
    const std::pair<const char*, const char*> texts[] = {
        {"visibilityRange", "The maximum range that objects will be visible at."},
        {"refreshInterval", "How often (in seconds) that this object should update the set of players that can see it."},
        {"proximityMethod",
         "Which method to use for checking proximity of players.\n\nPhysics3D uses 3D physics to determine proximity.\n\nPhysics2D uses 2D physics "
         "to determine proximity."},
        {"alwaysHidden", "Enable to force this object to be hidden from players."},
    };
    for (const auto& [field, text] : texts)
    {
        const sr::Field* found = sr::FindField(sr::ClassOf<NetworkProximityChecker>(), field);
        // These assertions stop the test instead of noting a failure, because the following line
        // reads through the pointer.
        ASSERT_NE(found, nullptr) << field;
        auto* tooltip = sr::As<TooltipAttribute>(sr::AttributeSetGet(&found->attributes, sr::ClassOf<TooltipAttribute>()));
        ASSERT_NE(tooltip, nullptr) << field;
        EXPECT_EQ(sr::ToUtf8(tooltip->tooltip), text) << field;
    }
}

// The identity's check of one new connection asks the checker.
TEST_F(NetworkProximityCheckerTest, AConnectionObservesOnlyWhenItsFirstLivePlayerIsStrictlyWithinRange)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<bool, float>> players;  // (alive, distance along x) per slot
        bool emptySlotFirst;
        bool alwaysHidden;
        bool expected;
    };
    // The range is the default 10 and the checked object stands at the origin, so the distance
    // along x is the whole distance: 9.99 is accepted and 10 is not. With several players the
    // first live one decides, so a destroyed player at 1 followed by a live one at 30 gives false.
    const Case cases[] = {
        {"player at 9.99", {{true, 9.99f}}, false, false, true},
        {"player exactly at the range", {{true, 10}}, false, false, false},
        {"player far", {{true, 25}}, false, false, false},
        {"no players", {}, false, false, false},
        {"every player destroyed", {{false, 1}, {false, 2}}, false, false, false},
        {"a destroyed near player is skipped for a live far one", {{false, 1}, {true, 30}}, false, false, false},
        {"a destroyed far player is skipped for a live near one", {{false, 30}, {true, 1}}, false, false, true},
        {"an empty first slot is skipped", {{true, 2}}, true, false, true},
        {"always hidden refuses a player beside it", {{true, 0.5f}}, false, true, false},
    };
    for (const Case& c : cases)
    {
        NetworkProximityChecker* checker = Checked();
        checker->alwaysHidden = c.alwaysHidden;
        auto* connection = sr::New<NetworkConnection>();
        // Starting at slot 1 leaves slot 0 without a player, so the search for the first live
        // player has to step over it. Further players take the slots after it.
        int16_t slot = c.emptySlotFirst ? 1 : 0;
        for (const auto& [alive, distance] : c.players)
        {
            // These players get no collider, so an overlap query would find none of them. An
            // accepted connection shows that the distance was measured from the player itself.
            GameObject* player = Placed("player", Vector3{distance, 0, 0});
            connection->SetPlayerSlot(sr::New<NetworkPlayerSlot>(player, slot++));
            // Destroyed only after the slot was filled, so the slot still names an object, but a
            // dead one. That differs from a slot which never held a player.
            if (!alive)
                Object::Destroy(player, 0);
        }
        EXPECT_EQ(IdentityOf(checker)->AcceptsObserver(connection), c.expected) << c.name;
    }
}

// The identity's rebuild asks the checker, which takes the ready connections
// whose players the overlap query found; a 2D check looks in the flat circle.
TEST_F(NetworkProximityCheckerTest, ARebuildKeepsTheConnectionsWhosePlayersTheOverlapQueryFinds)
{
    struct Case
    {
        const char* name;
        ProximityCheckMethod method;
        std::vector<Vector3> players;
        // Connection ids in rising order. The players get ids 1, 2, 3 in the order they are
        // listed.
        std::vector<int32_t> observers;
        Query query;
    };
    // Any depth: the engine filter's widest range.
    const float inf = std::numeric_limits<float>::max();
    // In 3D the distances are 3, 12 and about 6.93 (the root of 48), so players 1 and 3 are within
    // 10. In 2D the depth of 12 is dropped and the second player sits at distance 0, while the
    // third is 11 away in the plane, so 1 and 2 remain.
    const Case cases[] = {
        {"3D sphere", ProximityCheckMethod::Physics3D, {{3, 0, 0}, {0, 0, 12}, {-4, 4, 4}}, {1, 3}, {"sphere", {0, 0, 0}, 10, -1, 0, 0, 0, 0}},
        {"2D circle ignores depth", ProximityCheckMethod::Physics2D, {{3, 0, 0}, {0, 0, 12}, {0, 11, 0}}, {1, 2}, {"circle", {0, 0, 0}, 10, -5, -1, -inf, inf, 0}},
    };
    for (const Case& c : cases)
    {
        // Both are emptied for each case: the check below expects exactly one query, and the
        // previous case's players must not be found again.
        s_Queries.clear();
        s_Colliders->Clear();
        NetworkProximityChecker* checker = Checked(c.method);
        // The 2D case puts the object itself at depth 7, yet the expected observers are those
        // measured in the plane.
        Bodies::Of(checker->get_gameObject()->get_transform()).position = Vector3{0, 0, c.method == ProximityCheckMethod::Physics2D ? 7.0f : 0.0f};
        int32_t id = 1;
        for (Vector3 at : c.players)
            PlayerAt(at, id++);
        IdentityOf(checker)->RecomputeObservers(false);
        EXPECT_EQ(ObserverIds(IdentityOf(checker)), c.observers) << c.name;
        // Exactly one query per rebuild, asserted because the next line takes the first record.
        ASSERT_EQ(s_Queries.size(), 1u) << c.name;
        const Query& q = s_Queries[0];
        EXPECT_EQ(q.kind, c.query.kind) << c.name;
        EXPECT_EQ(q.centre.x, 0) << c.name;
        EXPECT_EQ(q.centre.z, 0) << c.name;
        EXPECT_EQ(q.radius, c.query.radius) << c.name;
        EXPECT_EQ(q.layerMask, c.query.layerMask) << c.name;
        EXPECT_EQ(q.triggers, c.query.triggers) << c.name;
        EXPECT_EQ(q.minDepth, c.query.minDepth) << c.name;
        EXPECT_EQ(q.maxDepth, c.query.maxDepth) << c.name;
    }
}

TEST_F(NetworkProximityCheckerTest, AlwaysHiddenLeavesOnlyTheOwnerAndAnUnknownMethodLeavesTheDecisionToTheIdentity)
{
    struct Case
    {
        const char* name;
        bool ownedByPlayer;
        bool alwaysHidden;
        // A plain number rather than the enum, so that a case can hold 5, which the checker knows
        // as no method.
        int32_t method;
        bool decided;
        std::vector<int32_t> collected;
    };
    // In each case a player with id 3 stands 1 unit away, well within range, and is still not
    // collected. Hidden cases return true with the owner or nobody in the set; the unknown method
    // returns false and leaves the set empty.
    const Case cases[] = {
        {"hidden player object: its owner only", true, true, 0, true, {7}},
        {"hidden scene object: nobody", false, true, 0, true, {}},
        {"unknown method", false, false, 5, false, {}},
    };
    for (const Case& c : cases)
    {
        s_Colliders->Clear();
        s_Queries.clear();
        NetworkProximityChecker* checker = Checked();
        checker->alwaysHidden = c.alwaysHidden;
        checker->proximityMethod = ProximityCheckMethod(c.method);
        PlayerAt(Vector3{1, 0, 0}, 3);
        if (c.ownedByPlayer)
        {
            // The owner has neither a player object nor a collider here, so it can only come from
            // the identity's own connection and not from a search for nearby players.
            auto* owner = sr::New<NetworkConnection>();
            owner->m_TransportConnectionId = 7;
            IdentityOf(checker)->m_PlayerConnection = owner;
        }
        auto* set = sr::New<ConnectionSet>();
        EXPECT_EQ(checker->CollectObservers(set, true), c.decided) << c.name;
        std::vector<int32_t> ids;
        for (NetworkConnection* connection : *set)
            ids.push_back(connection->m_TransportConnectionId);
        EXPECT_EQ(ids, c.collected) << c.name;
        // No case may reach the physics: hiding and an unknown method are both settled before a
        // query is made.
        EXPECT_TRUE(s_Queries.empty()) << c.name;
    }
}

// The engine's frame callback rebuilds on a listening server once more than
// the interval has passed; a client that holds the component never does.
TEST_F(NetworkProximityCheckerTest, TheFrameRebuildsAfterMoreThanTheIntervalOnlyOnAnActiveServer)
{
    struct Case
    {
        const char* name;
        bool listening;
        std::vector<float> rebuilds;
    };
    // With the last refresh at 10 and the default interval of 1, the frame at 11.0 is exactly one
    // interval on and doesn't count. 11.5 rebuilds and becomes the new last refresh, 12.5 is again
    // exactly one interval, and 13.0 rebuilds.
    const Case cases[] = {
        {"listening server", true, {11.5f, 13.0f}},
        {"client only", false, {}},
    };
    for (const Case& c : cases)
    {
        s_Queries.clear();
        if (c.listening)
        {
            ASSERT_TRUE(NetworkServer::Listen(7777));
        }
        NetworkProximityChecker* checker = Checked();
        checker->lastRefreshTime = 10;
        NetworkConnection* near = PlayerAt(Vector3{2, 0, 0}, 1);
        // Steps of a half are exact in a float, so the loop does reach 13.0 and the recorded times
        // can be compared for equality.
        for (float t = 10.5f; t <= 13.0f; t += 0.5f)
        {
            // The clock is moved before the callback, which decides by it and whose query is
            // stamped with it.
            TestTime() = t;
            checker->Update();
        }
        std::vector<float> at;
        for (const Query& q : s_Queries)
            at.push_back(q.time);
        EXPECT_EQ(at, c.rebuilds) << c.name;
        // The player is 2 units away and would be found by any rebuild, so its absence in the
        // client case means that none ran.
        EXPECT_EQ(IdentityOf(checker)->m_Observers->Contains(near), c.listening) << c.name;
        // Ends the server within the loop; otherwise the client case, which comes second, would
        // still run beside an active server.
        NetworkServer::Shutdown();
    }
}

// A host's own client hides what it may not see: the identity's local
// visibility reaches every renderer below the object, grandchildren too.
TEST_F(NetworkProximityCheckerTest, LocalVisibilitySwitchesTheRenderersOfTheWholeHierarchy)
{
    NetworkProximityChecker* checker = Checked();
    GameObject* root = checker->get_gameObject();
    auto* rootRenderer = Attach<MeshRenderer>(root);
    GameObject* child = Placed("child", {});
    GameObject* bare = Placed("bare child", {});
    GameObject* grandchild = Placed("grandchild", {});
    auto* childRenderer = Attach<MeshRenderer>(child);
    auto* grandRenderer = Attach<MeshRenderer>(grandchild);
    // The bare child has no renderer but a child that does, so the walk has to go on below an
    // object where there is nothing to switch.
    s_Children[root->get_transform()] = {child->get_transform(), bare->get_transform()};
    s_Children[bare->get_transform()] = {grandchild->get_transform()};
    for (bool visible : {false, true})
    {
        s_RendererFlags.clear();
        IdentityOf(checker)->ApplyLocalVisibility(visible);
        // Each renderer once, a parent before what lies below it and siblings in child order. The
        // bare child adds no entry.
        const std::vector<std::pair<System::Object*, bool>> expected = {{rootRenderer, visible}, {childRenderer, visible}, {grandRenderer, visible}};
        EXPECT_EQ(s_RendererFlags, expected) << visible;
    }
}
}
