/*
 * Checks engine helpers used by the player, from end-of-frame callbacks and plugin paths to main
 * camera lookup, vertex welding and dependent links. Several tests run a table of inputs against
 * expected results; the link tests change a few lists step by step and compare both sides after
 * the changes. The rendering module and the message receiver's globals are shared state, so the
 * order in which tests set and clear them matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/DependentLinks.h"
#include "Runtime/Player/RuntimeServices.h"
#include "Runtime/Player/WeldVertices.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Recorder : EndOfFrameCallback
{
    explicit Recorder(std::vector<int>& log, int id) : m_Log(log), m_ID(id) {}
    void Callback() override { m_Log.push_back(m_ID); }
    std::vector<int>& m_Log;
    int m_ID;
};

TEST(EndOfFrameCallbacks, ThisFrameAndNextFrame)
{
    std::vector<int> log;
    Recorder now(log, 1), next(log, 2), later(log, 3);
    // False asks for the next trigger and true for the one after it, so the first trigger logs 1
    // and leaves recorder 2 waiting.
    ScheduleEndOfFrameCallback(&now, false);
    ScheduleEndOfFrameCallback(&next, true);
    TriggerEndOfFrameCallbacks(); // frame N
    EXPECT_EQ(log, std::vector<int>{1});
    // Recorder 2 has been waiting since frame N, so it runs before recorder 3 and the log reads 1,
    // 2, 3.
    ScheduleEndOfFrameCallback(&later, false);
    TriggerEndOfFrameCallbacks(); // frame N+1
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    TriggerEndOfFrameCallbacks();
    EXPECT_EQ(log.size(), 3u);
}

TEST(RuntimeServices, PluginsLoadOnlyFromTheDataFolder)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    // A bare file name is joined to the Plugins folder under the data folder. A name with a slash
    // or backslash, a parent step or no characters gives an empty path.
    const Case cases[] = {{"libxr.so", "/data/Plugins/libxr.so"}, {"../libxr.so", ""}, {"/usr/lib/libxr.so", ""},
        {"sub/libxr.so", ""}, {"..", ""}, {"", ""}, {"a\\\\b.so", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePluginPath("/data", c.name), c.path) << c.name;
    LogCapture log;
    // The flag decides whether a failed open is reported. The quiet call has to come first, since
    // the check for an empty log would fail after the reporting one.
    EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so", false), nullptr);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so", true), nullptr);
    EXPECT_TRUE(log.Contains("Plugins: Couldn't open /nonexistent/libnothing.so"));
}

TEST(RuntimeServices, QueriesAnswerAsThePlatformDoes)
{
    EXPECT_EQ(GetApplicationPlatform(), 8);
    EXPECT_STREQ(GetPlatformName(), "iPhonePlayer");
    EXPECT_STREQ(SystemLanguageCode(10), "en");
    EXPECT_STREQ(SystemLanguageCode(41), "zh-hant");
    // 42 and -1 have no code and give an empty string, not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(SystemLanguageCode(42), "");
    EXPECT_STREQ(SystemLanguageCode(-1), "");
}

class GameObjectHelpersTest : public ObjectModelTest
{
};

TEST_F(GameObjectHelpersTest, PathsTagsAndComponentsInChildren)
{
    GameObject& root = CreateGameObject("Root");
    GameObject& child = CreateGameObject("Child");
    GameObject& grandchild = CreateGameObject("Grandchild");
    child.QueryTransform()->SetParent(root.QueryTransform());
    grandchild.QueryTransform()->SetParent(child.QueryTransform());
    child.SetTag(7);
    EXPECT_EQ(GetHierarchyPath(grandchild.QueryTransform()), "Root/Child/Grandchild");
    EXPECT_EQ(HierarchyPathForLog(&child), "Scene hierarchy path \"Root/Child\"");
    EXPECT_EQ(GetHierarchyPath(nullptr), "");
    EXPECT_EQ(ObjectToString(&root), "Root (SedgeEngine.GameObject)");
    EXPECT_EQ(ObjectToString(nullptr), "null");

    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    FindGameObjectsWithTag(7, tagged);
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0], &child);

    dynamic_array<Sedge::Component*> found(kMemTempAlloc);
    GetComponentsInChildren(root, false, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 3u);
    // Switching off the child also takes the grandchild out of the search, so just the root's
    // Transform is left. Passing true as the second argument brings back all three.
    child.SetActive(false);
    found.clear();
    GetComponentsInChildren(root, false, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    GetComponentsInChildren(root, true, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 3u);
    tagged.clear();
    FindGameObjectsWithTag(7, tagged);
    EXPECT_TRUE(tagged.empty());

    // No component names are passed, yet the object gets a Transform. The false makes it inactive,
    // and the last argument is stored as its hide flags.
    GameObject& inactive = CreateGameObjectWithHideFlags("Hidden", false, 1);
    EXPECT_FALSE(inactive.IsActive());
    EXPECT_NE(inactive.QueryTransform(), nullptr);
    EXPECT_EQ(inactive.GetHideFlags(), 1);
    DestroyObjectImmediate(&inactive);
    DestroyObjectImmediate(&root);
}
}

namespace
{
// Cameras for the test: a game object's first Animation component (a behaviour).
struct AnimationCameras : IRenderingModule
{
    Sedge::Component* FindCamera(GameObject& go) override { return go.QueryComponent<Animation>(); }
    void AddImageFilter(Sedge::Component&, const ImageFilter&) override {}
    void RemoveImageFilter(Sedge::Component&, Object*) override {}
    BehaviourListNode& GetRenderObjectList() override { return list; }
    BehaviourListNode list;
};

TEST_F(GameObjectHelpersTest, MainCameraIsTheFirstEnabledCameraOnAnActiveTaggedObject)
{
    struct Holder
    {
        const char* name;
        uint16_t tag;
        bool hasCamera;
        bool enabled;
        bool active;
    };
    struct Case
    {
        const char* what;
        std::vector<Holder> holders;
        const char* expected; // name of the main camera's game object, or null
    };
    // A holder counts when it carries kMainCameraTag, is active and has an enabled camera. In the
    // second case the camera of Off is disabled, so the search goes on to On; in the last, Side
    // fails on its tag.
    const Case cases[] = {
        {"none tagged", {{"Plain", 0, true, true, true}}, nullptr},
        {"first disabled", {{"Off", kMainCameraTag, true, false, true}, {"On", kMainCameraTag, true, true, true}}, "On"},
        {"tagged without a camera", {{"Empty", kMainCameraTag, false, false, true}}, nullptr},
        {"inactive", {{"Asleep", kMainCameraTag, true, true, false}}, nullptr},
        {"other tag", {{"Side", 7, true, true, true}, {"Main", kMainCameraTag, true, true, true}}, "Main"},
    };
    AnimationCameras cameras;
    // The module is a local object registered by address, so it has to be unregistered before this
    // test ends.
    SetRenderingModule(&cameras);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<GameObject*> made;
        for (const Holder& h : c.holders)
        {
            const char* names[] = {"Transform", "Animation"};
            // The count cuts the name list: 2 makes a Transform and an Animation, 1 makes the
            // Transform alone.
            GameObject& go = CreateGameObject(h.name, names, h.hasCamera ? 2 : 1);
            go.SetTag(h.tag);
            if (Animation* a = go.QueryComponent<Animation>())
                a->SetEnabled(h.enabled);
            go.SetActive(h.active);
            made.push_back(&go);
        }
        Behaviour* found = FindMainCamera();
        if (c.expected == nullptr)
            EXPECT_EQ(found, nullptr);
        else
        {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->GetGameObjectPtr()->GetName(), c.expected);
        }
        // A tagged camera left from one case would be found in the next: On from the second case
        // would turn the third case's expected null into a hit.
        for (GameObject* go : made)
            DestroyObjectImmediate(go);
    }
    // Without the rendering module there are no cameras at all.
    GameObject& main = CreateGameObject("Main", std::vector<const char*>{"Transform", "Animation"}.data(), 2);
    main.SetTag(kMainCameraTag);
    EXPECT_NE(FindMainCamera(), nullptr);
    SetRenderingModule(nullptr);
    EXPECT_EQ(FindMainCamera(), nullptr);
    DestroyObjectImmediate(&main);
}
}

namespace
{
TEST(RuntimeServices, PropertyIdsOfScriptStrings)
{
    ASSERT_TRUE(StartScriptRuntimeForTests());
    EXPECT_EQ(PropertyIdFromScriptString(nullptr), -1);
    EXPECT_EQ(PropertyIdFromScriptString(sr::Str("_MainTex")), FastPropertyName::PropertyToID("_MainTex"));
    EXPECT_EQ(PropertyIdFromScriptString(sr::Str("_Tint")), PropertyIdFromScriptString(sr::Str("_Tint")));
    // The whole name counts: _Tint is the start of _Tinted, yet the two get different ids.
    EXPECT_NE(PropertyIdFromScriptString(sr::Str("_Tint")), PropertyIdFromScriptString(sr::Str("_Tinted")));
}

// Sets the first float and the first word and leaves the rest zero, so two results differ in those
// components at most.
WeldVertexAttributes Attributes(float first, uint32_t word = 0)
{
    return WeldVertexAttributes{{first, 0.0f, 0.0f, 0.0f}, {word, 0, 0, 0}};
}

TEST(WeldVertices, MergesEqualPositionsAndRemapsIndices)
{
    struct Case
    {
        const char* what;
        std::vector<Vector3f> positions;
        std::vector<WeldVertexAttributes> attributes; // empty: none given
        std::vector<uint32_t> indices;
        bool merged;
        std::vector<uint32_t> weldedIndices;
        size_t uniqueCount;
    };
    const Vector3f a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
    // In the quad, vertex 3 equals vertex 1 and vertex 5 equals vertex 2, so the indices become 0,
    // 1, 2, 1, 3, 2 over four vertices. Index 2 with two vertices is out of range and stops the
    // whole weld, even though both positions are equal.
    const Case cases[] = {
        {"all distinct", {a, b, c}, {}, {0, 1, 2}, false, {0, 1, 2}, 3},
        {"a quad of two triangles", {a, b, c, b, d, c}, {}, {0, 1, 2, 3, 4, 5}, true, {0, 1, 2, 1, 3, 2}, 4},
        {"attributes within 1e-6 merge", {a, a}, {Attributes(0.5f), Attributes(0.5000005f)}, {1, 0}, true, {0, 0}, 1},
        {"attributes 2e-6 apart stay apart", {a, a}, {Attributes(0.0f), Attributes(2e-6f)}, {0, 1}, false, {0, 1}, 2},
        {"attribute words differ", {a, a}, {Attributes(0.5f, 1), Attributes(0.5f, 2)}, {0, 1}, false, {0, 1}, 2},
        {"an index past the vertices", {a, a}, {}, {0, 2}, false, {0, 2}, 2},
        {"no vertices", {}, {}, {}, false, {}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        dynamic_array<Vector3f> positions(k.positions.begin(), k.positions.end());
        dynamic_array<WeldVertexAttributes> attributes(k.attributes.begin(), k.attributes.end());
        dynamic_array<uint32_t> indices(k.indices.begin(), k.indices.end());
        dynamic_array<int32_t> remap;
        // With null attributes the positions alone decide; otherwise equal positions merge just
        // when their attributes match too.
        EXPECT_EQ(WeldVertices(positions, k.attributes.empty() ? nullptr : &attributes, indices, remap), k.merged);
        EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()), k.weldedIndices);
        EXPECT_EQ(positions.size(), k.uniqueCount);
        if (!k.attributes.empty())
        {
            EXPECT_EQ(attributes.size(), k.uniqueCount);
        }
    }
}

TEST(WeldVertices, KeepsTheFirstOfEachPositionInOrder)
{
    dynamic_array<Vector3f> positions{Vector3f(2, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0)};
    dynamic_array<uint32_t> indices{3, 2, 1, 0};
    dynamic_array<int32_t> remap;
    ASSERT_TRUE(WeldVertices(positions, nullptr, indices, remap));
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0].x, 2.0f);
    EXPECT_EQ(positions[1].x, 1.0f);
    EXPECT_EQ(positions[2].x, 3.0f);
    // Old vertex 2 equals vertex 0 and maps to it, and old vertex 3 moves down to 2. Through this
    // map the indices 3, 2, 1, 0 become 2, 0, 1, 0. Vertices keep the order of first appearance
    // and are not sorted by position.
    EXPECT_EQ(std::vector<int32_t>(remap.begin(), remap.end()), (std::vector<int32_t>{0, 1, 0, 2}));
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.end()), (std::vector<uint32_t>{2, 0, 1, 0}));
}

// Every entry of every list agrees with what it points at: a node's index, or
// the peer list's mirror entry.
void ExpectConsistent(const std::vector<DependentLinkList*>& lists)
{
    for (DependentLinkList* list : lists)
        for (size_t i = 0; i < list->size(); ++i)
        {
            const DependentLinkList::Entry& e = (*list)[i];
            // A peerIndex of -1 marks an entry for a node, any other value one for a list. It has
            // to be tested before the cast, because peer itself does not say which it is.
            if (e.peerIndex == -1)
            {
                auto* node = static_cast<DependentLinkNode*>(e.peer);
                EXPECT_EQ(node->GetList(), list);
                EXPECT_EQ(node->GetIndex(), int32_t(i));
            }
            else
            {
                auto* peer = static_cast<DependentLinkList*>(e.peer);
                ASSERT_LT(size_t(e.peerIndex), peer->size());
                EXPECT_EQ((*peer)[e.peerIndex].peer, list);
                EXPECT_EQ((*peer)[e.peerIndex].peerIndex, int32_t(i));
            }
        }
}

TEST(DependentLinks, BothSidesAgreeThroughLinksMovesAndUnlinks)
{
    DependentLinkList a(nullptr), b(nullptr), c(nullptr);
    DependentLinkNode n1(nullptr), n2(nullptr), n3(nullptr);
    const std::vector<DependentLinkList*> all{&a, &b, &c};
    a.LinkNode(n1);
    DependentLinkList::LinkLists(a, b);
    a.LinkNode(n2);
    DependentLinkList::LinkLists(c, a);
    DependentLinkList::LinkLists(a, b); // a second link between the same lists
    a.LinkNode(n3);
    // The six entries in order are n1, b, n2, c, b again and n3; linking two lists adds an entry
    // to both.
    ASSERT_EQ(a.size(), 6u);
    ExpectConsistent(all);

    DependentLinkList::UnlinkNode(n1); // the last entry moves into slot 0
    EXPECT_EQ(n1.GetList(), nullptr);
    EXPECT_EQ(n3.GetIndex(), 0);
    ExpectConsistent(all);
    // A node belongs to one list at a time, so linking it here takes it out of a. List b then
    // holds its two links to a plus n2, hence the size of 3 below.
    b.LinkNode(n2); // moves from a to b
    EXPECT_EQ(n2.GetList(), &b);
    ExpectConsistent(all);
    DependentLinkList::LinkLists(b, b); // refused
    EXPECT_EQ(b.size(), 3u);

    // Clears the other side too: both mirror entries in b and the one in c go, and n3 loses its
    // list.
    a.UnlinkAll();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(n3.GetList(), nullptr);
    EXPECT_EQ(b.size(), 1u); // only n2 is left there
    EXPECT_EQ(c.size(), 0u);
    ExpectConsistent(all);
    {
        // The node takes slot 0 of c and the link to b slot 1. When the scope ends the node
        // unlinks itself, the link moves down to slot 0, and b's mirror entry has to follow, which
        // ExpectConsistent checks.
        DependentLinkNode shortLived(nullptr);
        c.LinkNode(shortLived);
        DependentLinkList::LinkLists(c, b);
    }
    EXPECT_EQ(c.size(), 1u); // the node unlinked itself as it went
    ExpectConsistent(all);
}
}

namespace
{
std::vector<Object*> g_Dependents;
DependentLinkList* g_UnlinkFrom = nullptr;

// Records the receiver; the first receiver unlinks everything else once.
void ReceiveDependentMessage(Object* receiver, int, MessageData&)
{
    g_Dependents.push_back(receiver);
    // The global is null before UnlinkAll runs, so later receivers leave the list alone.
    if (DependentLinkList* list = std::exchange(g_UnlinkFrom, nullptr))
        list->UnlinkAll();
}

TEST(DependentLinks, MessagesGoLastFirstAndSkipEntriesRemovedMeanwhile)
{
    gameobject_test::EnsureEngine();
    const TypeRecord* type = gameobject_test::EnableTableClass<kClassMeshFilter>();
    MessageHandler::Get().SetClassMessageCallback(type, kLayersChanged, &ReceiveDependentMessage, nullptr);
    MessageHandler::Get().ResolveCallbacks();
    Object* objects[3];
    for (Object*& o : objects)
        o = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);

    DependentLinkList list(nullptr);
    DependentLinkNode first(objects[0]), second(objects[1]);
    DependentLinkList peer(objects[2]);
    list.LinkNode(first);
    list.LinkNode(second);
    // The peer link is the last entry and is reached first; the message then goes to the peer
    // list's owner, objects[2].
    DependentLinkList::LinkLists(list, peer);
    MessageData data;
    list.SendMessageToDependents(kLayersChanged, data);
    EXPECT_EQ(g_Dependents, (std::vector<Object*>{objects[2], objects[1], objects[0]}));

    g_Dependents.clear();
    g_UnlinkFrom = &list;
    list.SendMessageToDependents(kLayersChanged, data);
    // The call for objects[2] empties the list during the send, so the entries of objects[1] and
    // objects[0] are gone before their turn.
    EXPECT_EQ(g_Dependents, std::vector<Object*>{objects[2]});
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(peer.size(), 0u);
    for (Object* o : objects)
        DeleteObjectAndUnregister(o);
}
}
