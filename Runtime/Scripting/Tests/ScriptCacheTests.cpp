// The script cache's kinds and message table, the shared map of caches and the
// lazy method cache, against small script classes in a test image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ManagedMonoBehaviourRef.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"

namespace CacheTest
{
// Minimal script base classes, registered under the SedgeEngine names Object, MonoBehaviour and
// ScriptableObject but inside the test image. Which of them a class derives from decides its kind:
// Mover is a MonoBehaviour, Data a ScriptableObject, and Plain, which derives from neither, can't
// be hosted.
struct EObject : System::Object
{
    void* m_CachedPtr;
};
struct EBehaviour : EObject
{
};
struct EScriptable : EObject
{
};

// Each message method shows one outcome of building the table: accepted (Update, OnDestroy,
// OnRenderImage), accepted as a coroutine (Start), refused with a log line (LateUpdate,
// FixedUpdate) or left out for being static (Awake). Fire and Jump serve the lookup by name in
// LazyFindMethod.
struct Mover : EBehaviour
{
    void Update() {}
    System::Collections::IEnumerator* Start() { return nullptr; }
    System::Collections::IEnumerator* LateUpdate() { return nullptr; }
    void FixedUpdate(int32_t) {}
    static void Awake() {}
    void OnRenderImage(System::Object*, System::Object*) {}
    void OnDestroy() {}
    void Fire() {}
    void Jump(int32_t) {}
    // Scripts see this method as OnCacheTestHit, the name of the message declared below; the C++
    // name plays no part.
    void Hit(System::Object*) {}
};
// Redefines Update alone, so that a lookup must choose between the derived and the base method,
// while OnDestroy has to come from Mover.
struct Runner : Mover
{
    void Update() {}
};
// Hooks with a wrong signature: one parameter instead of two, and a String where the message
// carries an Object. OnLevelWasLoaded is well formed but deprecated.
struct BadHooks : EBehaviour
{
    void OnRenderImage(System::Object*) {}
    void Hit(System::String*) {}
    void OnLevelWasLoaded() {}
};
// The parameter has the right type but is passed by reference as an out parameter, which is a
// separate error from a wrong type.
struct OutHooks : EBehaviour
{
    void Hit(sr::Out<System::Object*>) {}
};
struct Data : EScriptable
{
};
struct Plain : System::Object
{
};
// Nothing in the C++ type is abstract; the kClassAbstract flag given at registration makes it so
// for the runtime.
struct Abstract : EBehaviour
{
};
// An ordinary C++ struct. It counts as generic because the suite's set-up marks its runtime class
// as a generic definition.
struct Generic : EBehaviour
{
};

void Register(sr::Image* image)
{
    sr::DefineClass<EObject, System::Object>(image, "SedgeEngine", "Object").Field("m_CachedPtr", &EObject::m_CachedPtr);
    sr::DefineClass<EBehaviour, EObject>(image, "SedgeEngine", "MonoBehaviour");
    sr::DefineClass<EScriptable, EObject>(image, "SedgeEngine", "ScriptableObject");
    sr::DefineClass<Mover, EBehaviour>(image, "CacheTest", "Mover")
        .Method<&Mover::Update>("Update")
        .Method<&Mover::Start>("Start")
        .Method<&Mover::LateUpdate>("LateUpdate")
        .Method<&Mover::FixedUpdate>("FixedUpdate", {"step"})
        .Method<&Mover::Awake>("Awake")
        .Method<&Mover::OnRenderImage>("OnRenderImage", {"source", "destination"})
        .Method<&Mover::OnDestroy>("OnDestroy")
        .Method<&Mover::Fire>("Fire")
        .Method<&Mover::Jump>("Jump", {"height"})
        .Method<&Mover::Hit>("OnCacheTestHit", {"other"});
    sr::DefineClass<Runner, Mover>(image, "CacheTest", "Runner").Method<&Runner::Update>("Update");
    sr::DefineClass<BadHooks, EBehaviour>(image, "CacheTest", "BadHooks")
        .Method<&BadHooks::OnRenderImage>("OnRenderImage", {"source"})
        .Method<&BadHooks::Hit>("OnCacheTestHit", {"other"})
        .Method<&BadHooks::OnLevelWasLoaded>("OnLevelWasLoaded");
    sr::DefineClass<OutHooks, EBehaviour>(image, "CacheTest", "OutHooks").Method<&OutHooks::Hit>("OnCacheTestHit", {"other"});
    sr::DefineClass<Data, EScriptable>(image, "CacheTest", "Data");
    sr::DefineClass<Plain, System::Object>(image, "CacheTest", "Plain");
    sr::DefineClass<Abstract, EBehaviour>(image, "CacheTest", "Abstract").Flags(sr::kClassAbstract);
    sr::DefineClass<Generic, EBehaviour>(image, "CacheTest", "Generic`1");
}
}

namespace
{
// An engine message that reaches scripts, carrying an engine object.
MessageIdentifier s_CacheTestHit("OnCacheTestHit", MessageIdentifier::kSendToScripts, Object::GetTypeStatic());
// Both messages are namespace-scope objects, constructed before the tests run, and
// EngineMessageIndex finds them by address. This one carries no parameter type.
MessageIdentifier s_CacheTestLevel("OnLevelWasLoaded", MessageIdentifier::kSendToScripts);

// Engine messages follow the fixed ones in a cache's method table, in the order of
// GetMessageIdentifiers. The message at position 2 therefore has index kScriptMessageFixedCount +
// 2. Returns -1 for a message that is not in the list, which is no valid table index.
int EngineMessageIndex(const MessageIdentifier& message)
{
    size_t count = 0;
    MessageIdentifier** all = GetMessageIdentifiers(count);
    for (size_t i = 0; i < count; ++i)
        if (all[i] == &message)
            return kScriptMessageFixedCount + int(i);
    return -1;
}

// Collects log messages for as long as it lives. The callback is registered with `this` as its
// user data and must be removed with the same pair before the object goes, or later logging would
// write into a dead object.
class LogCapture
{
public:
    LogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~LogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    std::vector<std::string> messages;
    // Matches any part of a message, so tests can leave out what surrounds the text. Messages pile
    // up over the whole life of the capture, so a match may come from an earlier step of the same
    // test.
    bool Has(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static void OnLog(const void* self, const LogEntryData& e, LogType, bool)
    {
        // The callback hands its user data back as const. The captures themselves are not const
        // objects, so casting that away to append is well defined.
        const_cast<LogCapture*>(static_cast<const LogCapture*>(self))->messages.push_back(e.message);
    }
};

class ScriptCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The lambda captures nothing, so it converts to the plain function pointer that the
        // helper remembers in order to run it once per program.
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            CacheTest::Register(sr::GetOrCreateImage("CacheTest.dll"));
            // Registration sets just the name, so the flag is added here, before any cache is
            // built from the class.
            sr::FindClass(sr::FindImage("CacheTest.dll"), "CacheTest", "Generic`1")->isGenericDefinition = true;
        }));
        // This rebuilds the manager's class maps, so it comes after the images and their classes
        // exist.
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {"CacheTest.dll", 2}});
    }
    static sr::Class* Klass(const char* name) { return sr::FindClass(sr::FindImage("CacheTest.dll"), "CacheTest", name); }
    // Gives null for an empty entry. EXPECT_STREQ treats null as different from any text, so a
    // missing method shows up as a failed check and not as a crash.
    static const char* MethodName(const ScriptCache* cache, int index)
    {
        sr::Method* m = cache->GetMethod(index);
        return m != nullptr ? ManagedMethodName(m) : nullptr;
    }
};

TEST_F(ScriptCacheTest, KindsAndUnusableClassesHaveEmptyTables)
{
    struct Case
    {
        const char* name;
        int kind;
    } cases[] = {{"Mover", kScriptKindMonoBehaviour}, {"Data", kScriptKindScriptableObject}, {"Plain", kScriptKindNotHostable},
        {"Abstract", kScriptKindAbstract}, {"Generic`1", kScriptKindGeneric}, {nullptr, kScriptKindNoClass}};
    for (const Case& c : cases)
    {
        sr::Class* klass = c.name != nullptr ? Klass(c.name) : nullptr;
        ASSERT_TRUE(c.name == nullptr || klass != nullptr) << c.name;
        // A cache built directly belongs to the caller, who gives it back with ReleaseScriptCache.
        // A null class is valid input too and yields a cache of kind kScriptKindNoClass.
        ScriptCache* cache = BuildScriptCache(klass, nullptr, 0);
        EXPECT_EQ(cache->kind, c.kind) << (c.name ? c.name : "null");
        EXPECT_EQ(cache->key, ScriptCacheKey(klass));
        // The kinds below zero are the unusable ones. Their table has no entries at all, so
        // GetMethod must answer null here instead of reading past the end.
        if (c.kind < 0)
        {
            EXPECT_TRUE(cache->methods.empty());
            EXPECT_EQ(cache->GetMethod(kScriptMessageUpdate), nullptr);
        }
        ReleaseScriptCache(cache);
    }
}

TEST_F(ScriptCacheTest, MessageTableKeepsValidMethodsAndReportsTheRest)
{
    LogCapture log;
    ScriptCache* cache = BuildScriptCache(Klass("Mover"), nullptr, 0);
    // The fixed messages have an entry whether or not the class implements them; engine messages
    // come after them.
    ASSERT_GE(cache->methods.size(), size_t(kScriptMessageFixedCount));
    EXPECT_STREQ(MethodName(cache, kScriptMessageUpdate), "Update");
    EXPECT_STREQ(MethodName(cache, kScriptMessageOnDestroy), "OnDestroy");
    // A coroutine Start fills the coroutine entry only, silently.
    EXPECT_EQ(cache->GetMethod(kScriptMessageStart), nullptr);
    // Start has a second entry for its coroutine form, so returning an IEnumerator is allowed
    // there.
    EXPECT_STREQ(MethodName(cache, kScriptMessageStartCoroutine), "Start");
    EXPECT_FALSE(log.Has("Start() can not be a coroutine."));
    // LateUpdate has the same return type as Start, but for this message it is an error: the entry
    // stays null and the log names the class.
    EXPECT_EQ(cache->GetMethod(kScriptMessageLateUpdate), nullptr);
    EXPECT_TRUE(log.Has("Script error (Mover): LateUpdate() can not be a coroutine."));
    EXPECT_EQ(cache->GetMethod(kScriptMessageFixedUpdate), nullptr);
    EXPECT_TRUE(log.Has("Script error (Mover): FixedUpdate() can not take parameters."));
    EXPECT_EQ(cache->GetMethod(kScriptMessageAwake), nullptr); // static
    EXPECT_STREQ(MethodName(cache, kScriptMessageRenderImage), "OnRenderImage");
    int hit = EngineMessageIndex(s_CacheTestHit);
    // Guards the lookup below against the -1 of a message that was not found.
    ASSERT_GE(hit, kScriptMessageFixedCount);
    EXPECT_STREQ(MethodName(cache, hit), "OnCacheTestHit");
    ReleaseScriptCache(cache);

    // The derived Update hides the base one; the base's other messages remain.
    ScriptCache* runner = BuildScriptCache(Klass("Runner"), nullptr, 0);
    // Both classes name the method Update, so the name would not tell them apart; the declaring
    // class does.
    EXPECT_EQ(ManagedMethodClass(runner->GetMethod(kScriptMessageUpdate)), Klass("Runner"));
    EXPECT_STREQ(MethodName(runner, kScriptMessageOnDestroy), "OnDestroy");
    ReleaseScriptCache(runner);
}

TEST_F(ScriptCacheTest, SignatureErrorsDropTheirEntry)
{
    LogCapture log;
    ScriptCache* cache = BuildScriptCache(Klass("BadHooks"), nullptr, 0);
    // The method exists under the right name, but with one parameter instead of two its entry is
    // cleared and the reason is logged.
    EXPECT_EQ(cache->GetMethod(kScriptMessageRenderImage), nullptr);
    EXPECT_TRUE(log.Has("Script error (BadHooks): OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored."));
    EXPECT_EQ(cache->GetMethod(EngineMessageIndex(s_CacheTestHit)), nullptr);
    // The message was declared with the engine's Object type, and a String parameter can't receive
    // that. Mover's version takes a System::Object and is accepted.
    EXPECT_TRUE(log.Has("Script error: OnCacheTestHit\nThis message parameter has to be of type: Object\nThe message will be ignored."));
    // Deprecated, reported, but kept.
    EXPECT_NE(cache->GetMethod(EngineMessageIndex(s_CacheTestLevel)), nullptr);
    EXPECT_TRUE(log.Has("OnLevelWasLoaded was found on BadHooks\nThis message has been deprecated"));
    ReleaseScriptCache(cache);

    // The same message fails for another reason here. One log capture serves both caches, and the
    // differing texts keep the two errors apart.
    ScriptCache* byRef = BuildScriptCache(Klass("OutHooks"), nullptr, 0);
    EXPECT_EQ(byRef->GetMethod(EngineMessageIndex(s_CacheTestHit)), nullptr);
    EXPECT_TRUE(log.Has("Script error: OnCacheTestHit\nout keyword is not allowed in Object parameter.\nThe message will be ignored."));
    ReleaseScriptCache(byRef);
}

TEST_F(ScriptCacheTest, SharedCacheLivesWhileReferenced)
{
    sr::Class* klass = Klass("Data");
    // The returned cache carries no reference for the caller, so each user retains it. The
    // references go: map 1, first user 2, second user 3, then back to 2 and 1, where the map gives
    // up its own.
    ScriptCache* first = GetOrCreateScriptCache(klass, nullptr, 5);
    RetainScriptCache(first); // the map keeps the reference it was built with
    EXPECT_EQ(FindScriptCache(ScriptCacheKey(klass)), first);

    ScriptCache* second = GetOrCreateScriptCache(klass, nullptr, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->executionOrder, 5); // zero keeps the order
    RetainScriptCache(second);
    // A non-zero order replaces the stored 5. The result is not retained, and the call adds no
    // reference, or the two releases below would not be enough to free the cache.
    EXPECT_EQ(GetOrCreateScriptCache(klass, nullptr, -3)->executionOrder, -3);

    ReleaseScriptCache(first);
    // The second user still holds the cache, so it must still be found under its key.
    EXPECT_EQ(FindScriptCache(ScriptCacheKey(klass)), first);
    ReleaseScriptCache(second); // last user: the map lets go and the cache is freed
    EXPECT_EQ(FindScriptCache(ScriptCacheKey(klass)), nullptr);
}

TEST_F(ScriptCacheTest, LazyFindMethodKeepsCollidingNamesApart)
{
    sr::Class* mover = Klass("Mover");
    for (bool collide : {false, true})
    {
        // With this hash all names collide on 7, so a lookup that trusted the hash alone could
        // return Jump for Fire. Correct answers then depend on comparing what was actually asked
        // for.
        LazyMethodNameHash constant = [](const char*, size_t) -> uint32_t { return 7; };
        SetLazyMethodNameHashForTests(collide ? constant : nullptr);
        for (int pass = 0; pass < 2; ++pass) // second pass answers from the cache
        {
            EXPECT_STREQ(ManagedMethodName(LazyFindMethod(mover, "Fire")), "Fire");
            EXPECT_STREQ(ManagedMethodName(LazyFindMethod(mover, "Jump")), "Jump");
            // A name that does not exist has to give null on both passes, and must not pick up
            // another method that shares its hash.
            EXPECT_EQ(LazyFindMethod(mover, "Missing"), nullptr);
            // Runner inherits from Mover, so this also checks that the search starts at the class
            // asked about and finds its own Update first.
            EXPECT_EQ(ManagedMethodClass(LazyFindMethod(Klass("Runner"), "Update")), Klass("Runner"));
        }
    }
    // The hash is a global setting, so the default has to be put back for whatever runs
    // afterwards.
    SetLazyMethodNameHashForTests(nullptr);
}

TEST_F(ScriptCacheTest, TextAssetKeepsEveryByteAndPadsToFour)
{
    TextAsset* source = Object::Produce<TextAsset>();
    const char bytes[] = {'a', '\0', 'b', 'c', 'd'};
    // The length is passed because of the zero byte at index 1; read as a C string, the text would
    // end after 'a'.
    source->SetScriptText(core::string(bytes, 5));
    dynamic_array<uint8_t> buffer;
    SequentialBinaryWrite writer(buffer, 0);
    source->WriteBinary(writer);
    // The name (count 0) then count 5, five bytes and three padding bytes.
    ASSERT_EQ(buffer.size(), size_t(4 + 4 + 8));
    // The name's count takes bytes 0 to 3, so the text's count starts at byte 4 with its low byte
    // first. The text itself begins at byte 8.
    EXPECT_EQ(buffer[4], 5);
    EXPECT_EQ(std::memcmp(buffer.data() + 8, bytes, 5), 0);

    TextAsset* copy = Object::Produce<TextAsset>();
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy->ReadBinary(reader);
    // The size comes from the stored count, so the three padding bytes are not part of the text:
    // 5, not 8.
    EXPECT_EQ(copy->GetScriptText().size(), 5u);
    EXPECT_EQ(std::memcmp(copy->GetScriptText().data(), bytes, 5), 0);
    DestroyObjectHighLevel(source);
    DestroyObjectHighLevel(copy);
}

TEST_F(ScriptCacheTest, ScriptAssetRoundTripsEveryFieldAndFindsItsClass)
{
    MonoScript* source = Object::Produce<MonoScript>();
    source->SetName("Mover");
    source->SetExecutionOrder(-40);
    // All sixteen bytes differ, so halves or bytes that changed places would show in the
    // comparison below.
    source->SetPropertiesHash(Hash128(0x0102030405060708ull, 0x1112131415161718ull));
    source->SetClassIdentity(core::string("Mover"), core::string("CacheTest"), core::string("CacheTest.dll"));
    dynamic_array<uint8_t> buffer;
    SequentialBinaryWrite writer(buffer, 0);
    source->WriteBinary(writer);

    MonoScript* copy = Object::Produce<MonoScript>();
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_STREQ(copy->GetName(), "Mover");
    EXPECT_EQ(copy->GetExecutionOrder(), -40);
    // Compares the whole 128-bit hash as 16 raw bytes.
    EXPECT_EQ(std::memcmp(&copy->GetPropertiesHash(), &source->GetPropertiesHash(), 16), 0);
    EXPECT_EQ(copy->GetScriptClassName(), "Mover");
    EXPECT_EQ(copy->GetNameSpace(), "CacheTest");
    EXPECT_EQ(copy->GetAssemblyName(), "CacheTest.dll");

    // Loading builds the shared cache with the asset's order.
    EXPECT_EQ(copy->GetScriptTypeKind(), kScriptKindUnbuilt);
    // Reading fills in the stored fields and builds nothing, which is why the kind was still
    // kScriptKindUnbuilt. This call resolves the class from its name, namespace and assembly and
    // attaches the cache.
    copy->AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(copy->GetScriptClass(), Klass("Mover"));
    EXPECT_EQ(copy->GetScriptTypeKind(), kScriptKindMonoBehaviour);
    EXPECT_EQ(copy->GetScriptCache()->executionOrder, -40);
    // The asset holds the shared cache itself, not a private one, so other users of the class see
    // the same table and order.
    EXPECT_EQ(FindScriptCache(ScriptCacheKey(Klass("Mover"))), copy->GetScriptCache());
    DestroyObjectHighLevel(source);
    DestroyObjectHighLevel(copy);
    // With both assets gone the cache has no user left, so the map must have let go of it.
    EXPECT_EQ(FindScriptCache(ScriptCacheKey(Klass("Mover"))), nullptr);
}

TEST_F(ScriptCacheTest, ScriptAssetsByClassAndByName)
{
    // The cache is attached at creation: the kind is known below without a call to AwakeFromLoad.
    MonoScript* created = CreateMonoScriptForClass(Klass("Runner"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetFullClassName(), "CacheTest.Runner");
    EXPECT_EQ(created->GetAssemblyName(), ManagedClassAssemblyName(Klass("Runner")));
    EXPECT_EQ(created->GetScriptTypeKind(), kScriptKindMonoBehaviour);
    MonoScript* loose = Object::Produce<MonoScript>();
    // No class named Loose is registered, so finding this asset by name relies on its stored
    // identity alone. Without a namespace its full name has no leading dot.
    loose->SetClassIdentity(core::string("Loose"), core::string(), core::string("CacheTest.dll"));
    EXPECT_EQ(loose->GetFullClassName(), "Loose");

    dynamic_array<PPtr<Object>> scripts;
    scripts.push_back(PPtr<Object>()); // unresolvable entries are skipped
    scripts.push_back(PPtr<Object>(loose));
    scripts.push_back(PPtr<Object>(created));
    EXPECT_EQ(FindMonoScriptByClass(scripts, Klass("Runner")), created);
    // Runner derives from Mover, but the search wants the exact class, so a base class does not
    // match.
    EXPECT_EQ(FindMonoScriptByClass(scripts, Klass("Mover")), nullptr);
    struct Case
    {
        const char* name;
        // A bare name matches in any namespace, while a name with a dot must match the namespace
        // as well: "Other.Runner" fails although the class name fits. ".Loose" asks for a class
        // outside any namespace, so it finds the same asset as "Loose".
        MonoScript* expected;
    } cases[] = {{"Runner", created}, {"CacheTest.Runner", created}, {"Other.Runner", nullptr}, {"Loose", loose},
        {".Loose", loose}, {"CacheTest.Loose", nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(FindMonoScriptByName(scripts, c.name), c.expected) << c.name;
    DestroyObjectHighLevel(created);
    DestroyObjectHighLevel(loose);
}

TEST_F(ScriptCacheTest, ScriptReferenceChecksKindsForItsHost)
{
    MonoScript* behaviour = CreateMonoScriptForClass(Klass("Mover"));
    MonoScript* data = CreateMonoScriptForClass(Klass("Data"));
    MonoScript* abstract = CreateMonoScriptForClass(Klass("Abstract"));
    MonoScript* plain = CreateMonoScriptForClass(Klass("Plain"));

    ManagedMonoBehaviourRef component;
    // The first argument tells the host: true for a component, which needs a MonoBehaviour class,
    // false for a scriptable object. A null script is accepted, so a component can be left without
    // one.
    EXPECT_TRUE(component.AcceptScript(true, behaviour));
    EXPECT_FALSE(component.AcceptScript(true, data));
    EXPECT_TRUE(component.AcceptScript(true, nullptr));

    ManagedMonoBehaviourRef scriptable;
    // Without a script of its own, the reference has nothing to compare with and accepts even a
    // MonoBehaviour script. Once Data is set below, the same call is refused.
    EXPECT_TRUE(scriptable.AcceptScript(false, behaviour)); // no script yet
    scriptable.SetScriptInstanceID(data->GetInstanceID());
    scriptable.SetCache(data->GetScriptCache());
    EXPECT_EQ(scriptable.GetKind(), kScriptKindScriptableObject);
    // The table pointer leads straight into the cache's vector, so it is valid only while that
    // cache lives and its vector is unchanged.
    EXPECT_EQ(scriptable.GetMethodTable(), data->GetScriptCache()->methods.data());
    EXPECT_FALSE(scriptable.AcceptScript(false, behaviour));
    EXPECT_TRUE(scriptable.AcceptScript(false, data));

    LogCapture log;
    EXPECT_TRUE(ManagedMonoBehaviourRef::CanCreateInstance(data, Klass("Data")));
    // Refusal comes with a log line naming the class. An abstract class has its own text, while
    // Plain, which has no hostable base, gets the general one.
    EXPECT_FALSE(ManagedMonoBehaviourRef::CanCreateInstance(abstract, Klass("Abstract")));
    EXPECT_TRUE(log.Has("Can not create instance of abstract class 'Abstract'."));
    EXPECT_FALSE(ManagedMonoBehaviourRef::CanCreateInstance(plain, Klass("Plain")));
    EXPECT_TRUE(log.Has("Instance of Plain couldn't be created."));

    struct Case
    {
        int kind;
        const char* text;
    } cases[] = {{kScriptKindNoClass, "The referenced script (Game.X) on this Behaviour is missing!"},
        {kScriptKindGeneric, "The class named 'Game.X' is generic. Generic MonoBehaviours are not supported!"},
        {kScriptKindAbstract, "The class named 'Game.X' is abstract. The script class can't be abstract!"},
        {kScriptKindNotHostable, "The class named 'Game.X' is not derived from MonoBehaviour or ScriptableObject!"},
        {kScriptKindMonoBehaviour, ""}};
    // The text depends on the kind and the name passed in, so no real class Game.X is needed. A
    // usable kind gives an empty text, meaning no error.
    for (const Case& c : cases)
        EXPECT_EQ(ManagedMonoBehaviourRef::GetScriptErrorText(c.kind, core::string("Game.X")), c.text);
    EXPECT_EQ(ManagedMonoBehaviourRef::GetScriptErrorText(kScriptKindNoClass, core::string()),
        "The referenced script (Unknown) on this Behaviour is missing!");

    // The reference gives up the cache while the assets that supplied it still exist; they are
    // destroyed right after.
    scriptable.ReleaseCache();
    for (MonoScript* script : {behaviour, data, abstract, plain})
        DestroyObjectHighLevel(script);
}
}
