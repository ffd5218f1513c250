// Adding script components: validity of the script asset, the one-per-object
// rule, script requirements (script and engine classes), adding by name and
// through the script-side AddComponent, and destroying a script component
// that is already being destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"

namespace AddTest
{
// Collects script callbacks in the order they run. It is shared by all tests, so SetUp clears it,
// and a test that checks a second phase clears it again.
std::vector<std::string> g_Log;

// Base of the script-side engine classes. Its pointer leads to the native object, which is how
// Destroyer reaches the component it belongs to.
struct EObject : System::Object
{
    void* m_CachedPtr;
};
struct EGameObject : EObject {};
struct EComponent : EObject {};
struct EBehaviour : EComponent {};
struct EMonoBehaviour : EBehaviour {};
struct EAnimation : EBehaviour {};

struct Recorder : EMonoBehaviour
{
    void Awake() { g_Log.push_back("Recorder:Awake"); }
    void OnEnable() { g_Log.push_back("Recorder:OnEnable"); }
};
struct Single : EMonoBehaviour {};
// Carries no attribute of its own; the one-per-object rule reaches it through Single.
struct SingleChild : Single {};
struct Unlisted : EMonoBehaviour {}; // no script asset
struct Needy : EMonoBehaviour
{
    void Awake() { g_Log.push_back("Needy:Awake"); }
};
struct Abstract : EMonoBehaviour {};
struct Ghost : EMonoBehaviour {}; // its script asset never resolves the class
// Tries to destroy its own component while that component is being destroyed, and logs whether the
// nested call was accepted.
struct Destroyer : EMonoBehaviour
{
    void OnDestroy()
    {
        g_Log.push_back("Destroyer:OnDestroy");
        g_Log.push_back(DestroyObjectImmediate(static_cast<::Object*>(m_CachedPtr)) ? "again:destroyed" : "again:refused");
    }
};

// Defines each base before the classes that derive from it. Only `m_CachedPtr` is declared as a
// field, and only the listed methods are visible to the runtime.
void Register(sr::Image* image)
{
    using SedgeEngine::DisallowMultipleComponent;
    using SedgeEngine::RequireComponent;
    using SedgeEngine::TypeOf;
    sr::DefineClass<EObject, System::Object>(image, "SedgeEngine", "Object").Field("m_CachedPtr", &EObject::m_CachedPtr);
    sr::DefineClass<EGameObject, EObject>(image, "SedgeEngine", "GameObject");
    sr::DefineClass<EComponent, EObject>(image, "SedgeEngine", "Component");
    sr::DefineClass<EBehaviour, EComponent>(image, "SedgeEngine", "Behaviour");
    sr::DefineClass<EMonoBehaviour, EBehaviour>(image, "SedgeEngine", "MonoBehaviour");
    sr::DefineClass<EAnimation, EBehaviour>(image, "SedgeEngine", "Animation");
    sr::DefineClass<Recorder, EMonoBehaviour>(image, "AddTest", "Recorder")
        .Method<&Recorder::Awake>("Awake")
        .Method<&Recorder::OnEnable>("OnEnable");
    // The attribute is set on the base alone, so the cases with SingleChild test that it is
    // inherited.
    sr::DefineClass<Single, EMonoBehaviour>(image, "AddTest", "Single").Attribute<DisallowMultipleComponent>();
    sr::DefineClass<SingleChild, Single>(image, "AddTest", "SingleChild");
    sr::DefineClass<Unlisted, EMonoBehaviour>(image, "AddTest", "Unlisted");
    // Uses the attribute twice, once with two types and once with one, so both forms are covered.
    // Unlisted has no script asset and is the requirement expected to be ignored.
    sr::DefineClass<Needy, EMonoBehaviour>(image, "AddTest", "Needy")
        .Attribute<RequireComponent>(TypeOf<Recorder>(), TypeOf<EAnimation>())
        .Attribute<RequireComponent>(TypeOf<Unlisted>())
        .Method<&Needy::Awake>("Awake");
    // The C++ struct is an ordinary one; this flag alone makes the class abstract for the script
    // runtime.
    sr::DefineClass<Abstract, EMonoBehaviour>(image, "AddTest", "Abstract").Flags(sr::kClassAbstract);
    sr::DefineClass<Ghost, EMonoBehaviour>(image, "AddTest", "Ghost");
    sr::DefineClass<Destroyer, EMonoBehaviour>(image, "AddTest", "Destroyer").Method<&Destroyer::OnDestroy>("OnDestroy");
}
}

namespace
{
using AddTest::g_Log;

template<class T>
sr::Class* C()
{
    return sr::ClassOf<T>();
}

using EntryCapture = LogEntryCapture;

// The native-to-script class table, filled by hand: the engine classes of these
// tests live in their own image, out of reach of the assembly manager's scan.
struct ClassTableAccess : ScriptingManager
{
    // Naming the member through the derived struct gives access to it, while the resulting member
    // pointer still belongs to the base class and so applies to any ScriptingManager without a
    // cast.
    static dynamic_array<sr::Class*>& Table(ScriptingManager& manager) { return manager.*(&ClassTableAccess::m_ClassByNativeType); }
};

// Links both directions: the table leads from the native type to the script class, and the user
// data leads from the script class back to the native type.
void Map(const TypeRecord* type, sr::Class* klass)
{
    dynamic_array<sr::Class*>& table = ClassTableAccess::Table(MonoManagerInstance());
    // Grows the table just far enough: index 7 in a table of five entries makes it eight long,
    // with the new slots null until they are mapped.
    if (table.size() <= type->runtimeTypeIndex)
        table.resize_initialized(type->runtimeTypeIndex + 1, nullptr);
    table[type->runtimeTypeIndex] = klass;
    SetManagedClassUserData(klass, const_cast<TypeRecord*>(type));
}

class AddScriptComponentTest : public ScriptComponentTest
{
protected:
    // Starts the engine and the script runtime once for the whole suite; assemblies, mappings and
    // objects are set up again for each test.
    static void SetUpTestSuite()
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            // The attribute classes register once per process, into the image first given.
            SedgeEngine::RegisterAttributeClasses(sr::GetOrCreateImage("AddTest.CoreModule.dll"));
            AddTest::Register(sr::GetOrCreateImage("AddTest.dll"));
            sr::GetOrCreateImage("SedgeEngine.dll");
            RegisterBuildInternalCalls();
        }));
    }

    // Builds the assembly list, the class mappings, the script assets and the host, in that order.
    // The attribute assembly's name is asked from a registered class, because another suite in the
    // same process may have registered the attributes into a different image first.
    void SetUp() override
    {
        // AddTest.dll's engine classes come first.
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {"AddTest.dll", 2},
            {C<SedgeEngine::RequireComponent>()->image->name.c_str(), 2}});
        Map(GameObject::GetTypeStatic(), C<AddTest::EGameObject>());
        Map(Sedge::Component::GetTypeStatic(), C<AddTest::EComponent>());
        Map(Behaviour::GetTypeStatic(), C<AddTest::EBehaviour>());
        Map(MonoBehaviour::GetTypeStatic(), C<AddTest::EMonoBehaviour>());
        Map(FindTypeRecordByName("Animation"), C<AddTest::EAnimation>());
        CreateManagedAttributeManager();
        // Drops attribute results cached by earlier tests, which used other assemblies and
        // mappings.
        ManagedAttributeManagerInstance()->ClearCaches();

        // Paired with RestoreDelayedCallManager in TearDown.
        InstallDelayedCallManager();

        // Unlisted is deliberately absent here, and Ghost gets its asset separately below.
        for (sr::Class* klass : {C<AddTest::Recorder>(), C<AddTest::Single>(), C<AddTest::SingleChild>(),
                 C<AddTest::Needy>(), C<AddTest::Abstract>(), C<AddTest::Destroyer>()})
            m_Objects.push_back(CreateMonoScriptForClass(klass)->GetInstanceID());
        // Only the identity is set and Rebuild is not called, so the asset can be found by name
        // while its class stays unresolved.
        MonoScript* ghost = Object::Produce<MonoScript>();
        ghost->Reset();
        ghost->SetClassIdentity(core::string("Ghost"), core::string("AddTest"), core::string("AddTest.dll"));
        m_Objects.push_back(ghost->GetInstanceID());
        // The name "host" appears in the expected refusal messages, so it cannot be changed alone.
        m_Host = NewGameObject("host");
        m_Objects.push_back(m_Host->GetInstanceID());
        g_Log.clear();
    }

    void TearDown() override
    {
        // Goes backwards so that the host is destroyed before the script assets its components
        // use. IDs are looked up again because a test may already have destroyed an object.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        RestoreDelayedCallManager();
    }

    // Adds a script to the host and returns null when it is refused. `error` may be null where a
    // test has no interest in the message.
    MonoBehaviour* AddScript(sr::Class* klass, core::string* error)
    {
        Sedge::Component* c = AddComponent(*m_Host, MonoBehaviour::GetTypeStatic(), klass, error);
        return c != nullptr && c->IsScriptComponent() ? static_cast<MonoBehaviour*>(c) : nullptr;
    }

    // The script class (or native class name) of each component, in order.
    std::vector<std::string> Components() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < m_Host->GetComponentCount(); ++i)
        {
            Sedge::Component* c = m_Host->GetComponentPtrAtIndex(i);
            // Script components all share one native class, so they are told apart by script
            // class; the others give their native name.
            out.push_back(c->IsScriptComponent() ? ManagedClassName(static_cast<MonoBehaviour*>(c)->GetScriptClass())
                                                 : c->GetClassName());
        }
        return out;
    }

    GameObject* m_Host = nullptr;
    // IDs are kept instead of pointers, since a pointer to a destroyed object could not be checked
    // in TearDown.
    std::vector<int32_t> m_Objects; // instance IDs
};

TEST_F(AddScriptComponentTest, ScriptComponentGetsItsInstanceBeforeAwakeAndOnEnable)
{
    core::string error;
    MonoBehaviour* behaviour = AddScript(C<AddTest::Recorder>(), &error);
    ASSERT_NE(behaviour, nullptr) << error.c_str();
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(behaviour->GetScriptClass(), C<AddTest::Recorder>());
    EXPECT_NE(behaviour->GetScriptInstance(), nullptr);
    // Comparing the whole log checks the order and also that neither callback ran twice.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Recorder:Awake", "Recorder:OnEnable"}));
    EXPECT_EQ(behaviour->GetGameObjectPtr(), m_Host);
}

// Adding Needy alone must bring in Recorder and Animation, each placed before it, and skip
// Unlisted without failing.
TEST_F(AddScriptComponentTest, RequiredScriptAndEngineComponentsComeFirstAndScriptlessTypesAreIgnored)
{
    core::string error;
    MonoBehaviour* needy = AddScript(C<AddTest::Needy>(), &error);
    ASSERT_NE(needy, nullptr) << error.c_str();
    EXPECT_EQ(needy->GetScriptClass(), C<AddTest::Needy>());
    EXPECT_EQ(Components(), (std::vector<std::string>{"Recorder", "Animation", "Needy"}));
    // Recorder is fully awake and enabled before Needy awakes. Animation is an engine component
    // and leaves no trace in this log.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Recorder:Awake", "Recorder:OnEnable", "Needy:Awake"}));

    // Satisfied requirements are not added again.
    g_Log.clear();
    // Removes only Needy; the two components it required stay, so the second add has just Needy
    // itself to create.
    DestroyObjectImmediate(needy);
    ASSERT_NE(AddScript(C<AddTest::Needy>(), &error), nullptr) << error.c_str();
    EXPECT_EQ(Components(), (std::vector<std::string>{"Recorder", "Animation", "Needy"}));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Needy:Awake"}));
}

TEST_F(AddScriptComponentTest, OnePerObjectRuleNamesTheExistingAndTheDisallowingClass)
{
    // Covers the same class twice, a base added beside its child, and a child added beside its
    // base. The second message line is expected only in the middle case, where the existing
    // 'SingleChild' is not the class that carries the rule.
    struct Case
    {
        sr::Class* existing;
        sr::Class* added;
        const char* message;
    } cases[] = {
        {C<AddTest::Single>(), C<AddTest::Single>(),
            "Can't add 'Single' to host because a 'Single' is already added to the game object!"},
        {C<AddTest::SingleChild>(), C<AddTest::Single>(),
            "Can't add 'Single' to host because a 'SingleChild' is already added to the game object!\n"
            "A GameObject can only contain one 'Single' component."},
        {C<AddTest::Single>(), C<AddTest::SingleChild>(),
            "Can't add 'SingleChild' to host because a 'Single' is already added to the game object!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        core::string error;
        MonoBehaviour* existing = AddScript(c.existing, &error);
        ASSERT_NE(existing, nullptr) << error.c_str();
        EXPECT_EQ(AddScript(c.added, &error), nullptr);
        EXPECT_STREQ(error.c_str(), c.message);
        // The refused add must leave nothing behind: only the first component is there.
        EXPECT_EQ(m_Host->GetComponentCount(), 1);
        // Scripts without the rule may be added any number of times.
        EXPECT_NE(AddScript(C<AddTest::Recorder>(), nullptr), nullptr);
        EXPECT_NE(AddScript(C<AddTest::Recorder>(), nullptr), nullptr);
        // The cases share one host, so it is emptied before the next one. Index 0 is taken each
        // time because the remaining components move down; here three are removed.
        while (m_Host->GetComponentCount() > 0)
            DestroyObjectImmediate(m_Host->GetComponentPtrAtIndex(0));
    }
}

// Goes through three different reasons for refusal: an abstract class, an asset whose class is
// unresolved, and a class that is not a MonoBehaviour.
TEST_F(AddScriptComponentTest, InvalidScriptsAreRefusedWithTheirValidityMessage)
{
    core::string error;
    EXPECT_EQ(AddScript(C<AddTest::Abstract>(), &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add script behaviour Abstract. The script class can't be abstract!");

    error.clear();
    // Ghost is added by name because its asset exists without a resolved class, which is exactly
    // the state the message reports.
    EXPECT_EQ(AddComponentByName(*m_Host, "Ghost", &error), nullptr);
    EXPECT_STREQ(error.c_str(),
        "Script Ghost has not finished compilation yet. Please wait until compilation of the script has finished and try again.");
    EXPECT_EQ(m_Host->GetComponentCount(), 0);

    // A ScriptableObject-like asset is not a script component.
    MonoScript* data = Object::Produce<MonoScript>();
    data->Reset();
    data->SetClassIdentity(core::string("Object"), core::string("SedgeEngine"), core::string("AddTest.dll"));
    // Unlike for Ghost, the class is looked up here. It resolves to the script-side Object, so the
    // refusal comes from its base class and not from a missing class.
    data->Rebuild();
    m_Objects.push_back(data->GetInstanceID());
    // Calls the check directly, so no component is created even if the expectation fails.
    EXPECT_FALSE(CheckScriptCanBeAdded(data, &error));
    EXPECT_STREQ(error.c_str(), "Can't add script behaviour Object. The script needs to derive from MonoBehaviour!");
}

TEST_F(AddScriptComponentTest, AddComponentByNameFindsScriptAssets)
{
    core::string error;
    Sedge::Component* c = AddComponentByName(*m_Host, "Recorder", &error);
    ASSERT_NE(c, nullptr) << error.c_str();
    ASSERT_TRUE(c->IsScriptComponent());
    EXPECT_EQ(static_cast<MonoBehaviour*>(c)->GetScriptClass(), C<AddTest::Recorder>());

    // The class Unlisted exists in AddTest.dll, but the lookup goes by script assets and it has
    // none, hence the "doesn't exist" message.
    EXPECT_EQ(AddComponentByName(*m_Host, "Unlisted", &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component because class 'Unlisted' doesn't exist!");
}

TEST_F(AddScriptComponentTest, ScriptSideAddComponentCreatesTheScriptComponent)
{
    // The resolved address is untyped, so this signature has to match the internal call exactly.
    typedef ScriptingObjectPtr (*AddFunction)(ScriptingObjectPtr, System::Type*);
    AddFunction add = reinterpret_cast<AddFunction>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.GameObject::Internal_AddComponentWithType")));
    ASSERT_NE(add, nullptr);
    ScriptingObjectPtr self = ManagedWrapperForObject(m_Host);
    ASSERT_NE(self, nullptr);

    ScriptingObjectPtr wrapper = add(self, sr::TypeObjectOf(C<AddTest::Recorder>()));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ManagedObjectClass(wrapper), C<AddTest::Recorder>());
    ASSERT_EQ(m_Host->GetComponentCount(), 1);
    // The call must return the very object that is tied to the new native component, not a second
    // wrapper for it.
    EXPECT_EQ(ManagedWrapperForObject(m_Host->GetComponentPtrAtIndex(0)), wrapper);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Recorder:Awake", "Recorder:OnEnable"}));

    // A refusal is logged and gives null.
    EntryCapture log;
    // The first Single is accepted and only the second is refused. This entry point has no error
    // argument, so the reason is looked for in the log.
    ASSERT_NE(add(self, sr::TypeObjectOf(C<AddTest::Single>())), nullptr);
    EXPECT_EQ(add(self, sr::TypeObjectOf(C<AddTest::Single>())), nullptr);
    EXPECT_TRUE(log.Has("Can't add 'Single' to host because a 'Single' is already added to the game object!"));
}

// The outer destruction must succeed although the nested one, made from OnDestroy, is refused.
TEST_F(AddScriptComponentTest, DestroyingAScriptComponentFromItsOwnDestroyIsRefused)
{
    MonoBehaviour* destroyer = AddScript(C<AddTest::Destroyer>(), nullptr);
    ASSERT_NE(destroyer, nullptr);
    // Taken before the destruction, since the pointer must not be used afterwards; the ID can
    // still be looked up to show that the object is gone.
    const int32_t id = destroyer->GetInstanceID();
    EntryCapture log;
    EXPECT_TRUE(DestroyObjectImmediate(destroyer));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Destroyer:OnDestroy", "again:refused"}));
    EXPECT_TRUE(log.Has("Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy."));
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_EQ(m_Host->GetComponentCount(), 0);
}
}
