// Component lookups by script type through the script API's game-object and
// component calls: engine classes by base class, script classes by base class,
// interfaces, hierarchy walks with and without inactive objects, list filling,
// and the errors the bindings raise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace QueryTest
{
// Implemented by Boss, Pickup and MeshFilter but not by Enemy, so a lookup by interface and a
// lookup by Enemy give different sets. The tests do not call Damage; the type relation is what
// counts.
struct IDamageable
{
    virtual int32_t Damage() = 0;
};
// Base class of Boss. A query for Enemy therefore has to return Boss components too.
struct Enemy : SedgeEngine::MonoBehaviour
{
};
struct Boss : Enemy, IDamageable
{
    int32_t Damage() override { return 3; }
};
struct Pickup : SedgeEngine::MonoBehaviour, IDamageable
{
    int32_t Damage() override { return 0; }
};
// Registered but not put on a game object, which makes it the query type for "no match".
struct Unused : SedgeEngine::MonoBehaviour
{
};
// Derives from System::Object and not from a component class, so AddComponent has to refuse it.
struct Loose : System::Object
{
};
// The script class that stands for the engine's MeshFilter in these tests.
struct MeshFilter : SedgeEngine::Component, IDamageable
{
    int32_t Damage() override { return 1; }
};

// The interface and Enemy are declared ahead of the classes that name them as interface or base.
void Register(sr::Image* image)
{
    sr::DefineInterface<IDamageable>(image, "QueryTest", "IDamageable");
    sr::DefineClass<Enemy, SedgeEngine::MonoBehaviour>(image, "QueryTest", "Enemy");
    sr::DefineClass<Boss, Enemy>(image, "QueryTest", "Boss").Interface<IDamageable>();
    sr::DefineClass<Pickup, SedgeEngine::MonoBehaviour>(image, "QueryTest", "Pickup").Interface<IDamageable>();
    sr::DefineClass<Unused, SedgeEngine::MonoBehaviour>(image, "QueryTest", "Unused");
    sr::DefineClass<Loose, System::Object>(image, "QueryTest", "Loose");
    sr::DefineClass<MeshFilter, SedgeEngine::Component>(image, "QueryTest", "MeshFilter").Interface<IDamageable>();
}
}

namespace
{
using namespace gameobject_test;
using ComponentList = System::Collections::Generic::List<SedgeEngine::Component*>;

// The native-to-script class table, filled by hand: the core script module of
// these tests lives in its own image, out of reach of the assembly manager's scan.
struct ClassTableAccess : ScriptingManager
{
    // The member pointer is named through the derived class, which is what gives access to the
    // member. Its type is still a pointer to a member of ScriptingManager, so it applies to the
    // real manager without a cast, and no ClassTableAccess object is needed. The reference lets
    // Map grow the table in place.
    static dynamic_array<sr::Class*>& Table(ScriptingManager& manager) { return manager.*(&ClassTableAccess::m_ClassByNativeType); }
};

// The script-side type object of a class, in the form the lookup calls take as their argument.
template<class T>
System::Type* TypeOf()
{
    return sr::TypeObjectOf(sr::ClassOf<T>());
}

template<class E, class F>
std::string RaisedMessage(F&& body)
{
    // Has three outcomes: the message when the class is E or derives from it, and a fixed text
    // each for another script exception and for no exception. A comparison with the expected
    // message thus fails with a readable reason.
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Is<E>() ? sr::ExceptionMessage(e.Object()) : "wrong exception class";
    }
    return "nothing raised";
}

class ComponentQueryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The engine comes up first. In the callback the core module is registered before the test
        // classes, since those derive from its MonoBehaviour and Component, and the internal calls
        // come last.
        EnsureEngine();
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage("SedgeEngine.CoreModule.dll"));
            QueryTest::Register(sr::GetOrCreateImage("QueryTest.dll"));
            RegisterBuildInternalCalls();
        }));
    }

    void SetUp() override
    {
        SetTestAssemblies({{"SedgeEngine.dll", 0}});
        // Saved before EnableTableClass is called, because TearDown has to put this factory back.
        m_MeshFilterFactory = FindTypeRecordByClassID(kClassMeshFilter)->factory;
        m_MeshFilter = EnableTableClass<kClassMeshFilter>();
        // Without these entries the engine could not relate its types to the script classes used
        // below. TearDown clears the class side for the same six classes, so an added Map call
        // needs an entry there as well.
        Map(GameObject::GetTypeStatic(), sr::ClassOf<SedgeEngine::GameObject>());
        Map(Sedge::Component::GetTypeStatic(), sr::ClassOf<SedgeEngine::Component>());
        Map(Behaviour::GetTypeStatic(), sr::ClassOf<SedgeEngine::Behaviour>());
        Map(MonoBehaviour::GetTypeStatic(), sr::ClassOf<SedgeEngine::MonoBehaviour>());
        Map(FindTypeRecordByClassID(kClassTransform), sr::ClassOf<SedgeEngine::Transform>());
        Map(m_MeshFilter, sr::ClassOf<QueryTest::MeshFilter>());
    }

    void TearDown() override
    {
        // Roots are kept by instance id, not by pointer. A root that a test has already destroyed
        // gives null here and is skipped, where a stored pointer would dangle.
        for (int32_t id : m_Roots)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
        // Other suites make real mesh filters.
        const_cast<TypeRecord*>(m_MeshFilter)->factory = m_MeshFilterFactory;
        // Other suites rebuild the table from their own assemblies.
        for (sr::Class* klass : {sr::ClassOf<SedgeEngine::GameObject>(), sr::ClassOf<SedgeEngine::Component>(),
                 sr::ClassOf<SedgeEngine::Behaviour>(), sr::ClassOf<SedgeEngine::MonoBehaviour>(), sr::ClassOf<SedgeEngine::Transform>(),
                 sr::ClassOf<QueryTest::MeshFilter>()})
            SetManagedClassUserData(klass, nullptr);
    }

    // Links a native type and a script class in both directions: the table leads from the type's
    // index to the class, and the class's user data leads back to the type record.
    static void Map(const TypeRecord* type, sr::Class* klass)
    {
        dynamic_array<sr::Class*>& table = ClassTableAccess::Table(MonoManagerInstance());
        // The table is indexed by runtimeTypeIndex and grows on demand. For example, with 10
        // entries and index 12 it is resized to 13; the new entries start as null and entry 12 is
        // then set.
        if (table.size() <= type->runtimeTypeIndex)
            table.resize_initialized(type->runtimeTypeIndex + 1, nullptr);
        table[type->runtimeTypeIndex] = klass;
        SetManagedClassUserData(klass, const_cast<TypeRecord*>(type));
    }

    // A game object made by the script API, so it has its wrapper and a Transform.
    SedgeEngine::GameObject* NewObject(const char* name, SedgeEngine::GameObject* parent = nullptr, bool active = true)
    {
        // Creating the script object also creates the native one, so Native can be used on the
        // result at once.
        auto* go = sr::New<SedgeEngine::GameObject>(sr::Str(name));
        GameObject& native = Native(go);
        // A child is attached to its parent and not recorded in m_Roots; only objects made without
        // a parent are listed for TearDown.
        if (parent != nullptr)
            native.QueryTransform()->SetParent(Native(parent).QueryTransform());
        else
            m_Roots.push_back(native.GetInstanceID());
        // Changes the object's own flag only. Children added below it later stay active themselves
        // but are inactive in the hierarchy.
        if (!active)
            native.SetActive(false);
        return go;
    }
    // Dereferences the wrapper's native pointer without a check, so the game object must still be
    // alive. After destruction m_CachedPtr is null.
    static GameObject& Native(SedgeEngine::GameObject* go) { return *static_cast<GameObject*>(go->m_CachedPtr); }

    // A script component of `klass` on the game object.
    static MonoBehaviour* AddScript(SedgeEngine::GameObject* go, sr::Class* klass)
    {
        // Builds the component by hand instead of through the script API's AddComponent. The
        // wrapper of `klass` is attached before the component joins the game object, so a lookup
        // there finds it with its script class already set.
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        AttachManagedWrapper(NewManagedObject(klass), behaviour);
        Native(go).AppendComponent(behaviour);
        return behaviour;
    }
    static Sedge::Component* AddNative(SedgeEngine::GameObject* go, const TypeRecord* type)
    {
        // The error text is dropped; a caller that depends on the component checks the returned
        // pointer instead.
        core::string error;
        return AddComponent(Native(go), type, nullptr, &error);
    }
    static ScriptingObjectPtr Wrapper(Object* object) { return ManagedWrapperForObject(object); }

    const TypeRecord* m_MeshFilter = nullptr;
    decltype(TypeRecord::factory) m_MeshFilterFactory = nullptr;
    std::vector<int32_t> m_Roots;
};

TEST_F(ComponentQueryTest, GetComponentFindsByBaseClassAndByInterface)
{
    SedgeEngine::GameObject* go = NewObject("Mixed");
    // Appended ahead of the script components. This makes it the first Behaviour on the object
    // after the Transform, which the "engine base class" case depends on.
    TestBehaviour* plain = NewBehaviour("plain");
    Native(go).AppendComponent(plain);
    MonoBehaviour* boss = AddScript(go, sr::ClassOf<QueryTest::Boss>());
    MonoBehaviour* pickup = AddScript(go, sr::ClassOf<QueryTest::Pickup>());
    Sedge::Component* meshFilter = AddNative(go, m_MeshFilter);
    ASSERT_NE(meshFilter, nullptr);
    // On the first object `plain` answers a Behaviour query before any script component is
    // reached. This one has just a script component, so the same query must find that. Its Enemy
    // also lacks the interface, which gives a case without a match.
    SedgeEngine::GameObject* lone = NewObject("OnlyScript");
    MonoBehaviour* loneScript = AddScript(lone, sr::ClassOf<QueryTest::Enemy>());
    Transform* transform = Native(go).QueryTransform();

    struct Case
    {
        const char* what;
        SedgeEngine::GameObject* on;
        System::Type* type;
        Object* expected;
    } cases[] = {
        {"script base class", go, TypeOf<QueryTest::Enemy>(), boss},
        {"exact script class", go, TypeOf<QueryTest::Pickup>(), pickup},
        {"script interface", go, TypeOf<QueryTest::IDamageable>(), boss},
        {"engine base class", go, TypeOf<SedgeEngine::Behaviour>(), plain},
        {"engine base finds a script component", lone, TypeOf<SedgeEngine::Behaviour>(), loneScript},
        {"script component base", go, TypeOf<SedgeEngine::MonoBehaviour>(), boss},
        {"component base", go, TypeOf<SedgeEngine::Component>(), transform},
        {"engine class", go, TypeOf<QueryTest::MeshFilter>(), meshFilter},
        {"absent script class", go, TypeOf<QueryTest::Unused>(), nullptr},
        {"interface on a plain game object", lone, TypeOf<QueryTest::IDamageable>(), nullptr},
    };
    // The first match in component order wins, and the order on `go` is Transform, plain, boss,
    // pickup, mesh filter. Component therefore gives the Transform, Behaviour gives plain, and
    // both Enemy and IDamageable give boss, as Boss derives from the one and implements the other.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.on->GetComponent(c.type), Wrapper(c.expected));
        // The generic lookup's path answers the same.
        SedgeEngine::Component* slot[2] = {nullptr, reinterpret_cast<SedgeEngine::Component*>(1)};
        // The call is given the address of slot[1] and leaves its answer one pointer lower, in
        // slot[0]. The two must stay neighbours in one array.
        c.on->GetComponentFastPath(c.type, &slot[1]);
        EXPECT_EQ(slot[0], Wrapper(c.expected));
    }

    // All matches of an interface: script components and the engine component
    // whose script class implements it, in component order.
    System::Array* all = go->GetComponentsInternal(TypeOf<QueryTest::IDamageable>(), true, false, false, false, nullptr);
    ASSERT_NE(all, nullptr);
    // The second argument decides the array's element class. With true it is the queried type,
    // here the interface; with false, as in the query for Enemy below, it is Component.
    EXPECT_EQ(ManagedObjectClass(all)->elementClass, sr::ClassOf<QueryTest::IDamageable>());
    auto* items = static_cast<sr::Array<System::Object*>*>(all);
    ASSERT_EQ(items->get_Length(), 3);
    EXPECT_EQ((*items)[0], Wrapper(boss));
    EXPECT_EQ((*items)[1], Wrapper(pickup));
    EXPECT_EQ((*items)[2], Wrapper(meshFilter));
    System::Array* untyped = go->GetComponentsInternal(TypeOf<QueryTest::Enemy>(), false, false, false, false, nullptr);
    EXPECT_EQ(ManagedObjectClass(untyped)->elementClass, sr::ClassOf<SedgeEngine::Component>());
    // Only boss counts: Pickup derives from MonoBehaviour directly, not from Enemy.
    EXPECT_EQ(untyped->get_Length(), 1);
}

TEST_F(ComponentQueryTest, HierarchyWalksHonourInactiveObjects)
{
    // root
    //   hidden (inactive)      Enemy
    //     deep                 Enemy
    //   shown                  Enemy
    SedgeEngine::GameObject* root = NewObject("root");
    SedgeEngine::GameObject* hidden = NewObject("hidden", root, false);
    // `deep` is active itself but inactive in the hierarchy through its parent, which tells the
    // two kinds of inactivity apart in the cases below.
    SedgeEngine::GameObject* deep = NewObject("deep", hidden);
    SedgeEngine::GameObject* shown = NewObject("shown", root);
    // Each of the three objects below the root gets one Enemy and the root none, so every result
    // names the object it came from.
    MonoBehaviour* hiddenEnemy = AddScript(hidden, sr::ClassOf<QueryTest::Enemy>());
    MonoBehaviour* deepEnemy = AddScript(deep, sr::ClassOf<QueryTest::Enemy>());
    MonoBehaviour* shownEnemy = AddScript(shown, sr::ClassOf<QueryTest::Enemy>());
    System::Type* enemy = TypeOf<QueryTest::Enemy>();

    // The inactive child and its whole subtree are skipped unless asked for.
    EXPECT_EQ(root->GetComponentInChildren(enemy, false), Wrapper(shownEnemy));
    // `hidden` was parented before `shown`, so it is visited first once inactive objects count.
    EXPECT_EQ(root->GetComponentInChildren(enemy, true), Wrapper(hiddenEnemy));
    // The object itself is searched even when inactive, without the option.
    EXPECT_EQ(deep->GetComponent(enemy), Wrapper(deepEnemy));

    struct Case
    {
        bool includeInactive;
        bool parents;
        SedgeEngine::GameObject* from;
        // The order matters as well as the content. Going down from the root gives hidden, deep,
        // shown; going up from `deep` gives its own component first and then that of `hidden`.
        std::vector<Object*> expected;
    } cases[] = {
        {false, false, root, {shownEnemy}},
        {true, false, root, {hiddenEnemy, deepEnemy, shownEnemy}}, // depth first, pre-order
        {false, true, deep, {}},                                   // deep is inactive in the hierarchy
        {true, true, deep, {deepEnemy, hiddenEnemy}},
        {false, true, shown, {shownEnemy}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(Native(c.from).GetName()) + (c.parents ? " parents" : " children") +
                     (c.includeInactive ? " with inactive" : ""));
        auto* found = static_cast<sr::Array<System::Object*>*>(
            c.from->GetComponentsInternal(enemy, true, true, c.includeInactive, c.parents, nullptr));
        // A search without matches gives an empty array, not null, which the case with no expected
        // objects relies on.
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(size_t(found->get_Length()), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ((*found)[intptr_t(i)], Wrapper(c.expected[i])) << i;
    }

    // An inactive parent is passed over; the search goes on to the grandparent.
    SedgeEngine::GameObject* top = NewObject("top");
    SedgeEngine::GameObject* middle = NewObject("middle", top, false);
    SedgeEngine::GameObject* leaf = NewObject("leaf", middle);
    MonoBehaviour* topEnemy = AddScript(top, sr::ClassOf<QueryTest::Enemy>());
    // The inactive parent carries a matching component too. Without it the search would reach
    // `top` even if inactive parents were not passed over.
    AddScript(middle, sr::ClassOf<QueryTest::Enemy>());
    EXPECT_EQ(leaf->GetComponentInParent(enemy), Wrapper(topEnemy));
    // The component-side lookups go through the owning game object.
    auto* leafTransform = Native(leaf).QueryTransform();
    // Any component of `leaf` would do here; the Transform is used because each game object made
    // by NewObject has one.
    auto* leafTransformWrapper = static_cast<SedgeEngine::Component*>(Wrapper(leafTransform));
    EXPECT_EQ(leafTransformWrapper->GetComponentInParent(enemy), Wrapper(topEnemy));
    EXPECT_EQ(leafTransformWrapper->get_gameObject(), leaf);
    EXPECT_EQ(leafTransformWrapper->get_transform(), Wrapper(leafTransform));
    SedgeEngine::Component* slot[2] = {nullptr, nullptr};
    leafTransformWrapper->GetComponentFastPath(TypeOf<SedgeEngine::Transform>(), &slot[1]);
    // Asking a Transform for the Transform of its own game object must lead back to the very same
    // wrapper.
    EXPECT_EQ(slot[0], leafTransformWrapper);
}

TEST_F(ComponentQueryTest, ResultListKeepsALargeArrayAndReplacesASmallOne)
{
    SedgeEngine::GameObject* go = NewObject("Listed");
    MonoBehaviour* first = AddScript(go, sr::ClassOf<QueryTest::Enemy>());
    MonoBehaviour* second = AddScript(go, sr::ClassOf<QueryTest::Boss>());
    auto* component = static_cast<SedgeEngine::Component*>(Wrapper(first));

    // Has room for 8 and holds 5 entries, while the query finds 2. The results fit, so the list
    // has to keep its array, shrink its count from 5 to 2 and clear what is left behind.
    auto* large = sr::New<ComponentList>(8);
    for (int i = 0; i < 5; ++i)
        large->Add(component);
    // Array and version are noted before the call, as both are compared with their state
    // afterwards.
    sr::Array<SedgeEngine::Component*>* largeItems = large->_items;
    const int32_t largeVersion = large->_version;
    component->GetComponents(TypeOf<QueryTest::Enemy>(), large);
    EXPECT_EQ(large->_items, largeItems);
    // Both components match, since Boss derives from Enemy.
    ASSERT_EQ(large->get_Count(), 2);
    EXPECT_EQ(large->get_ItemValue(0), Wrapper(first));
    EXPECT_EQ(large->get_ItemValue(1), Wrapper(second));
    EXPECT_EQ((*largeItems)[2], nullptr); // no stale entry past the end
    // Enumerators of a List compare this number to notice a change, so filling the list from the
    // engine has to raise it just as Add would.
    EXPECT_GT(large->_version, largeVersion);

    // Room for 1 is too little for 2 matches. The list must get a new array, and its length is
    // exactly the number of matches.
    auto* small = sr::New<ComponentList>(1);
    component->GetComponents(TypeOf<QueryTest::Enemy>(), small);
    ASSERT_EQ(small->get_Count(), 2);
    EXPECT_EQ(small->_items->get_Length(), 2);
    EXPECT_EQ(small->get_ItemValue(1), Wrapper(second));

    // No match empties the list.
    go->GetComponentsInternal(TypeOf<QueryTest::Unused>(), true, false, false, false, small);
    // The list still held the two results of the previous call, so a query that leaves it
    // untouched would show 2 here.
    EXPECT_EQ(small->get_Count(), 0);
}

TEST_F(ComponentQueryTest, ErrorsRaisedIntoTheCallingScript)
{
    SedgeEngine::GameObject* root = NewObject("root");
    SedgeEngine::GameObject* child = NewObject("child", root);

    // The game object is valid in both calls, so the exception comes from the missing type alone.
    EXPECT_EQ(RaisedMessage<System::ArgumentException>([&] { root->GetComponentInChildren(nullptr, true); }), "Type cannot be null.");
    EXPECT_EQ(RaisedMessage<System::ArgumentException>([&] { root->GetComponentInParent(nullptr); }), "Type cannot be null.");

    // A child transform without its game object: the scene is still loading.
    Transform* childTransform = Native(child).QueryTransform();
    // Index 0 is the Transform. Taking it out of the component list leaves it in the root's
    // hierarchy but without a game object, so a walk down from the root runs into it.
    Native(child).RemoveComponentAtIndex(0);
    // The query is filled in directly to reach the variant that does not raise: it returns null
    // and hands the exception back through the pointer.
    ComponentQuery query;
    query.gameObject = &Native(root);
    query.type = TypeOf<SedgeEngine::Transform>();
    query.recursive = true;
    System::Exception* exception = nullptr;
    EXPECT_EQ(GetComponentsOfTypeNoRaise(query, &exception), nullptr);
    ASSERT_TRUE(sr::Is<System::InvalidOperationException>(exception));
    EXPECT_EQ(sr::ExceptionMessage(exception),
        "Accessing game object transform hiearchy before loading of scene has completed. This is not allowed.");
    // The same state met through the script API. Here the exception is raised into the caller
    // instead of being handed back.
    EXPECT_EQ(RaisedMessage<System::InvalidOperationException>([&] { root->GetComponentInChildren(TypeOf<QueryTest::Enemy>(), true); }),
        "Accessing game object transform hiearchy before loading of scene has completed. This is not allowed.");
    // Gives the child its Transform back at index 0, so that TearDown destroys an ordinary
    // hierarchy.
    Native(child).InsertComponentAtFront(childTransform);

    // A destroyed game object still reaches the engine, which raises.
    SedgeEngine::GameObject* doomed = NewObject("doomed");
    // The id of this object stays in m_Roots; TearDown finds nothing under it and moves on.
    DestroyObjectHighLevel(&Native(doomed));
    EXPECT_EQ(doomed->m_CachedPtr, nullptr);
    for (auto call : std::vector<std::function<void()>>{
             [&] { doomed->GetComponent(TypeOf<SedgeEngine::Transform>()); },
             [&] { doomed->get_transform(); },
             [&] { doomed->SetActive(true); },
             [&] { doomed->get_layer(); },
         })
        EXPECT_NE(RaisedMessage<System::NullReferenceException>(call), "nothing raised");
}

TEST_F(ComponentQueryTest, GameObjectStateAndObjectCalls)
{
    SedgeEngine::GameObject* unnamed = sr::New<SedgeEngine::GameObject>(nullptr);
    // Created directly and not through NewObject, so it has to be recorded here to be cleaned up
    // if the test stops early.
    m_Roots.push_back(Native(unnamed).GetInstanceID());
    // A null name is replaced by the default one.
    EXPECT_EQ(sr::ToUtf8(unnamed->get_name()), "New Game Object");
    EXPECT_EQ(Native(unnamed).GetComponentPtrAtIndex(0), Native(unnamed).QueryTransform());
    EXPECT_EQ(unnamed->get_transform(), Wrapper(Native(unnamed).QueryTransform()));

    unnamed->set_name(sr::Str("Board"));
    EXPECT_EQ(sr::ToUtf8(unnamed->ToString()), "Board (SedgeEngine.GameObject)");
    EXPECT_EQ(unnamed->GetInstanceID(), Native(unnamed).GetInstanceID());
    // The object is found by its bare name and, as it has no parent, by a path starting at the
    // root. An unknown name gives null and no exception.
    EXPECT_EQ(SedgeEngine::GameObject::Find(sr::Str("Board")), unnamed);
    EXPECT_EQ(SedgeEngine::GameObject::Find(sr::Str("/Board")), unnamed);
    EXPECT_EQ(SedgeEngine::GameObject::Find(sr::Str("NoSuchObject")), nullptr);

    // Captures from here on because the refusals below are logged and not raised into the script.
    LogCapture log;
    unnamed->set_layer(5);
    // 32 is the first value past the allowed range. The call is refused as a whole, so the layer
    // keeps the 5 set just before.
    unnamed->set_layer(32);
    EXPECT_EQ(unnamed->get_layer(), 5);
    EXPECT_TRUE(log.Contains("The layer needs to be in the range [0...31]"));

    unnamed->SetActive(false);
    // The object has no parent, so its own flag alone decides both answers.
    EXPECT_FALSE(unnamed->get_activeSelf());
    EXPECT_FALSE(unnamed->get_activeInHierarchy());
    unnamed->SetActive(true);
    EXPECT_TRUE(unnamed->get_activeInHierarchy());

    // Adding components by type: an engine class, and the refusals.
    SedgeEngine::Component* added = unnamed->AddComponent(TypeOf<QueryTest::MeshFilter>());
    ASSERT_NE(added, nullptr);
    // The new component comes right behind the Transform at index 0.
    EXPECT_EQ(added->m_CachedPtr, Native(unnamed).GetComponentPtrAtIndex(1));
    EXPECT_EQ(unnamed->AddComponent(nullptr), nullptr);
    EXPECT_TRUE(log.Contains("AddComponent asking for invalid type"));
    // MonoBehaviour itself is refused although its subclasses are script components; a refused
    // call returns null and logs the reason.
    EXPECT_EQ(unnamed->AddComponent(TypeOf<SedgeEngine::MonoBehaviour>()), nullptr);
    EXPECT_TRUE(log.Contains("AddComponent with MonoBehaviour is not allowed."));

    // A script class: the script component with its instance, or nothing at all.
    const int countBefore = Native(unnamed).GetComponentCount();
    SedgeEngine::Component* script = unnamed->AddComponent(TypeOf<QueryTest::Boss>());
    // Either outcome is accepted, but nothing in between: if the call fails, no half-made
    // component may stay on the object.
    if (script == nullptr)
    {
        EXPECT_EQ(Native(unnamed).GetComponentCount(), countBefore);
    }
    else
    {
        EXPECT_TRUE(sr::Is<QueryTest::Boss>(script));
        // Looked up by the base class, so this also shows that the new component takes part in
        // queries by script class.
        EXPECT_EQ(unnamed->GetComponent(TypeOf<QueryTest::Enemy>()), script);
        // Removed again, so that the boss added further down is the only one on the object.
        DestroyObjectHighLevel(static_cast<Object*>(script->m_CachedPtr));
    }
    EXPECT_EQ(unnamed->AddComponent(TypeOf<QueryTest::Loose>()), nullptr);
    EXPECT_TRUE(log.Contains("which is not a Sedge engine type."));

    // A script component's text names its script class.
    MonoBehaviour* boss = AddScript(unnamed, sr::ClassOf<QueryTest::Boss>());
    // Cast to Behaviour for the enabled properties. The text still comes from the actual class,
    // with its namespace, after the name of the game object.
    auto* bossWrapper = static_cast<SedgeEngine::Behaviour*>(Wrapper(boss));
    EXPECT_EQ(sr::ToUtf8(bossWrapper->ToString()), "Board (QueryTest.Boss)");
    EXPECT_TRUE(bossWrapper->get_enabled());
    EXPECT_TRUE(bossWrapper->get_isActiveAndEnabled());
    unnamed->SetActive(false);
    // Deactivating the game object changes the combined state but leaves the component's own
    // enabled flag alone.
    EXPECT_FALSE(bossWrapper->get_isActiveAndEnabled());
    EXPECT_TRUE(bossWrapper->get_enabled());

    // The script object outlives the native one. Unlike the game object calls that reach the
    // engine and raise, these two give fixed answers: "null" as text and 0 as id.
    DestroyObjectHighLevel(&Native(unnamed));
    EXPECT_EQ(sr::ToUtf8(unnamed->ToString()), "null");
    EXPECT_EQ(unnamed->GetInstanceID(), 0);
}
}
