// The engine side of the scripting bridge against small script classes
// declared into test images.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Utilities/ProjectFolder.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"

namespace BridgeTest
{
// An exception whose message cannot be read: text extraction fails on it.
struct PoisonException : System::Exception
{
    PoisonException() {}
    explicit PoisonException(System::String* message) : System::Exception(message) {}
    // The type raised here is what the fallback log text names: when a PoisonException is logged,
    // the entry speaks of 'FormatException', not of the exception that was first raised.
    System::String* get_Message() override { sr::Raise<System::FormatException>("cannot format"); }
};

// Script class with one method for each kind of call the tests make: instance, overloaded, static,
// raising, bool result and internal call. Members that report back to a test are static, so they
// outlive a call and must be reset by the test that uses them.
struct Base : System::Object
{
    int32_t value;
    void Hello() { value = 1; }
    void Add(int32_t a) { value += a; }
    // Registered under the script name "Add" as well, so scripts see two overloads of one name
    // that differ in parameter count. C++ needs the separate name so that the member pointer is
    // unambiguous.
    void AddTwo(int32_t a, int32_t b) { value += a + b; }
    static int32_t Twice(int32_t a)
    {
        // An empty std::function tests false, so callers that set no probe just get the doubled
        // value.
        if (s_Probe)
            s_Probe();
        return 2 * a;
    }
    // Lets a test run its own code while a script method's frame is on the stack. The function may
    // capture a test's locals by reference, so it must be set back to null before those go out of
    // scope.
    static inline std::function<void()> s_Probe;
    void Boom() { sr::Raise<System::InvalidOperationException>("boom"); }
    bool IsPositive(int32_t a) { return a > 0; }
    void Poison() { sr::Raise<PoisonException>("poison"); }
    static int32_t CallMissing();
    static int32_t CatchArgument();
    // Stays 0 as long as the raise in RaiseArgumentFromNative leaves that function at once; a
    // raise that returned to its caller would set it to 1.
    static inline int32_t s_AfterRaise;
};
struct Derived : Base
{
    // Same name and parameter count as Base::Add, so a search that starts at Derived stops here,
    // while the two-parameter "Add" is found by going on to Base.
    void Add(int32_t a) { value += 10 * a; }
};
struct Outer : System::Object
{
};
// Not nested in C++; the nesting exists in the script metadata through NestedIn<Outer>(), and
// lookups spell the class "Outer/Inner".
struct Inner : System::Object
{
};
// Known to scripts as "PhysicsOnly", so lookups must use that name and not the C++ one.
struct Physics : System::Object
{
};

// No test registers this name. Resolving it must therefore fail on each call, which is what makes
// CallMissing raise the missing-method exception.
static sr::InternalCall<int32_t (*)()> s_Missing("BridgeTest.Base::NotRegistered()");
// The first pair of parentheses yields the native function pointer, the second calls it. The raise
// comes from the first step, before there is a pointer to call.
int32_t Base::CallMissing() { return s_Missing()(); }

static void RaiseArgumentFromNative()
{
    // Takes a printf-style format, so the message becomes "bad 7". Control leaves by an exception,
    // which has to unwind through this native frame into the catch block of CatchArgument.
    RaiseArgumentException("bad %d", 7);
    Base::s_AfterRaise = 1; // never runs
}
// Spelled with the parameter list, whereas the suite set-up registers the same function without
// it; the two meet because the part from "(" on is ignored when the names are matched.
static sr::InternalCall<void (*)()> s_RaiseArgument("BridgeTest.Base::RaiseArgument()");
// Reports by its result how the native raise arrived: 1 for an ArgumentException, 2 for another
// script exception, 0 if the call came back normally. The exception is handled in here, so the
// invocation around it sees none.
int32_t Base::CatchArgument()
{
    try
    {
        s_RaiseArgument()();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Is<System::ArgumentException>() ? 1 : 2;
    }
    return 0;
}

// Fills the core module image with the engine's own classes and then the test classes. The order
// of the two "Add" registrations matters: a search without a parameter count is expected to return
// the one declared first, which takes one parameter.
void RegisterCore(sr::Image* image)
{
    SedgeEngine::RegisterCoreModule(image);
    sr::DefineClass<PoisonException, System::Exception>(image, "BridgeTest", "PoisonException");
    sr::DefineClass<Base, System::Object>(image, "BridgeTest", "Base")
        .Method<&Base::Hello>("Hello")
        .Method<&Base::Add>("Add", {"a"})
        .Method<&Base::AddTwo>("Add", {"a", "b"})
        .Method<&Base::Twice>("Twice", {"a"})
        .Method<&Base::Boom>("Boom")
        .Method<&Base::IsPositive>("IsPositive", {"a"})
        .Method<&Base::Poison>("Poison")
        .Method<&Base::CallMissing>("CallMissing")
        .Method<&Base::CatchArgument>("CatchArgument");
    // Declares just its own one-parameter "Add"; "Hello" and the two-parameter "Add" are reached
    // through the parent, which the method search cases rely on.
    sr::DefineClass<Derived, Base>(image, "BridgeTest", "Derived").Method<&Derived::Add>("Add", {"a"});
    sr::DefineClass<Outer, System::Object>(image, "BridgeTest", "Outer");
    sr::DefineClass<Inner, System::Object>(image, "BridgeTest", "Inner").NestedIn<Outer>();
}

// Puts one class into a second image. Since "PhysicsOnly" exists there and "Base" does not, the
// lookup tests can tell which assemblies a name reaches.
void RegisterPhysics(sr::Image* image)
{
    sr::DefineClass<Physics, System::Object>(image, "BridgeTest", "PhysicsOnly");
}
}

namespace
{

using EntryCapture = LogEntryCapture;

// The runtime, the images, the assembly list and the registered callbacks are shared by the tests
// of this suite. A test that changes them has to put them back before it ends, or later tests see
// its leftovers.
class ScriptingBridgeTest : public ::testing::Test
{
protected:
    // Runs once, before the suite's first test. The images are filled inside the start callback,
    // and the assembly list is set after that, since the list refers to those images by name. If
    // the start fails, the assertion leaves the function and no list is set.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            BridgeTest::RegisterCore(sr::GetOrCreateImage("SedgeEngine.CoreModule.dll"));
            BridgeTest::RegisterPhysics(sr::GetOrCreateImage("SedgeEngine.PhysicsModule.dll"));
            sr::GetOrCreateImage("SedgeEngine.dll");
            // Registered without a parameter list; CatchArgument asks for the same name with "()"
            // behind it.
            AddInternalCall("BridgeTest.Base::RaiseArgument", reinterpret_cast<const void*>(&BridgeTest::RaiseArgumentFromNative));
        }));
        // Positions matter, because tests ask for assemblies by index: 1 is the core module and 2
        // is an entry with an empty name, which takes up a slot but has no image. The number
        // beside each name is the assembly's kind.
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {"SedgeEngine.CoreModule.dll", 2}, {"", 2},
            {"SedgeEngine.PhysicsModule.dll", 4}});
    }

    // Returns null if the class is not registered, so callers that go on to dereference the result
    // assert on it first.
    static sr::Class* TestClass(const char* name) { return FindManagedClass("SedgeEngine.CoreModule.dll", "BridgeTest", name); }
};

TEST_F(ScriptingBridgeTest, StringConversion)
{
    // A null script string is valid input and converts to an empty native one.
    EXPECT_EQ(ManagedStringToNative(nullptr), "");
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'b'};
    // Four UTF-16 units go in, and the middle two form a surrogate pair: 0x3D * 0x400 + 0x200 +
    // 0x10000 = U+1F600, which is the four bytes F0 9F 98 80 in UTF-8. The literal is split before
    // "b" because b is a hex digit and would otherwise be read as part of the \x80 escape.
    EXPECT_EQ(ManagedStringToNative(sr::NewString(pair, 4)), "a\xF0\x9F\x98\x80" "b");
    // Two neighbouring lengths and a much longer one must come back whole, so the conversion may
    // not cut a text at some fixed size.
    for (int n : {499, 500, 3000})
    {
        const std::string text(size_t(n), 'x');
        EXPECT_EQ(ManagedStringToNative(sr::Str(text.c_str())).c_str(), text) << n;
    }
    // A null array counts as empty in both the signed and the 32-bit unsigned form, so a loop over
    // its length does nothing.
    EXPECT_EQ(ManagedArrayLength(nullptr), 0);
    EXPECT_EQ(ManagedArrayLength32(nullptr), 0u);
}

TEST_F(ScriptingBridgeTest, MethodSearchByNameCountAndFilters)
{
    sr::Class* base = TestClass("Base");
    sr::Class* derived = TestClass("Derived");
    ASSERT_TRUE(base && derived);
    // One search and its expected outcome. A count of -1 accepts a method with whatever number of
    // parameters, and flags of 0 put no filter on the search.
    struct Case
    {
        sr::Class* klass;
        const char* name;
        int count;
        int flags;
        sr::Class* expectedClass; // null: no method
        int expectedParameters;
    } cases[] = {
        {base, "Add", -1, 0, base, 1},       // first overload in declaration order
        {base, "Add", 2, 0, base, 2},
        {derived, "Add", -1, 0, derived, 1}, // the derived class's own comes first
        {derived, "Add", 2, 0, base, 2},     // found in the base class
        {derived, "Add", 2, kSearchDeclaredOnly, nullptr, 0},
        {derived, "Hello", -1, kSearchNoParameters, base, 0},
        {base, "Twice", -1, kSearchInstanceOnly, nullptr, 0},
        {base, "Twice", -1, kSearchStaticOnly, base, 1},
        {base, "add", -1, 0, nullptr, 0},    // case-sensitive
        {nullptr, "Add", -1, 0, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        // The class may be null, as in the last case, and the search then finds nothing instead of
        // failing.
        sr::Method* m = FindManagedMethod(c.klass, c.name, c.count, c.flags);
        SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(c.count) + " flags " + std::to_string(c.flags));
        if (c.expectedClass == nullptr)
        {
            EXPECT_EQ(m, nullptr);
            // There is no method to look into, so the checks below, which dereference it, must be
            // skipped.
            continue;
        }
        ASSERT_NE(m, nullptr);
        // The declaring class shows at which level the search stopped: two parameters asked of
        // Derived give Base's method, one parameter gives Derived's own.
        EXPECT_EQ(m->declaringClass, c.expectedClass);
        EXPECT_EQ(m->ParameterCount(), c.expectedParameters);
    }
    // The search runs from the derived class up to, but not into, the class given last. "Hello" is
    // declared in that excluded class, so nothing is found.
    EXPECT_EQ(FindManagedMethodBelow("Hello", derived, base), nullptr);
    // The assembly is named without ".dll" here; the extension is optional in a lookup by name.
    EXPECT_NE(FindManagedClassMethodInAssembly("SedgeEngine.CoreModule", "BridgeTest", "Base", "Twice"), nullptr);
}

TEST_F(ScriptingBridgeTest, ClassLookupByAssembly)
{
    MonoManager& manager = MonoManagerInstance();
    EXPECT_NE(FindManagedClass("mscorlib.dll", "System", "String"), nullptr);
    sr::Class* base = FindManagedClass("SedgeEngine.CoreModule.dll", "BridgeTest", "Base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(FindManagedClass("SedgeEngine.CoreModule", "BridgeTest", "Base"), base);
    // The first assembly's name reaches the module assemblies whose kind has bit 1 or 2...
    EXPECT_EQ(FindManagedClass("SedgeEngine.dll", "BridgeTest", "Base"), base);
    EXPECT_NE(FindManagedClass("SedgeEngine.dll", "BridgeTest", "PhysicsOnly"), nullptr);
    // ...but another module's name does not.
    EXPECT_EQ(FindManagedClass("SedgeEngine.PhysicsModule.dll", "BridgeTest", "Base"), nullptr);
    // An assembly name that is not listed finds nothing, even though the class itself exists in
    // the core module.
    EXPECT_EQ(FindManagedClass("Unknown.dll", "BridgeTest", "Base"), nullptr);

    // An entry with an empty name keeps its index and has no image, so code that walks the
    // assemblies by index must expect null.
    EXPECT_EQ(manager.GetAssemblyImage(2), nullptr); // empty name
    EXPECT_EQ(manager.GetAssemblyName(2), "");
    EXPECT_EQ(manager.GetAssemblyName(1), "SedgeEngine.CoreModule.dll");
    EXPECT_EQ(manager.GetAssemblyIndexOfImage(base->image), 1u);
    // An image outside the assembly list has no index and gives 0xFFFFFFFF, which must be checked
    // before the value is used as an index. Lookups by name still reach "mscorlib.dll", although
    // it is not listed either.
    EXPECT_EQ(manager.GetAssemblyIndexOfImage(sr::CoreImage()), 0xFFFFFFFFu);

    // A slash separates the outer class from the nested one, while the class found carries just
    // its own short name.
    sr::Class* inner = FindManagedClass("SedgeEngine.CoreModule.dll", "BridgeTest", "Outer/Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->name, "Inner");
    EntryCapture capture;
    // The plain lookup reports a miss through its null result alone. The OrLogError variants
    // return null too, but also add one log entry for each miss.
    EXPECT_EQ(FindManagedClass("SedgeEngine.CoreModule.dll", "BridgeTest", "Outer/Missing"), nullptr);
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_EQ(FindManagedClassOrLogError("SedgeEngine.CoreModule.dll", "BridgeTest", "Outer/Missing"), nullptr);
    // Asserted rather than expected, because the next line indexes the entry and must not run on
    // an empty list.
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, "Unable to find type [SedgeEngine.CoreModule.dll]BridgeTest.Outer/Missing");
    EXPECT_EQ(FindManagedMethodOrLogError("SedgeEngine.CoreModule.dll", "BridgeTest", "Base", "Nope"), nullptr);
    ASSERT_EQ(capture.entries.size(), 2u);
    EXPECT_EQ(capture.entries[1].message, "Unable to find method Nope in [SedgeEngine.CoreModule.dll]BridgeTest.Base");

    // A data folder lists only the modules the engine assembly is split into: the
    // engine's name still reaches them, no other unlisted name does.
    SetTestAssemblies({{"SedgeEngine.CoreModule.dll", 2}, {"SedgeEngine.PhysicsModule.dll", 4}});
    EXPECT_EQ(FindManagedClass("SedgeEngine.dll", "BridgeTest", "Base"), base);
    EXPECT_NE(FindManagedClass("SedgeEngine.dll", "BridgeTest", "PhysicsOnly"), nullptr);
    EXPECT_EQ(FindManagedClass("SedgeEngine.dll", "BridgeTest", "Missing"), nullptr);
    EXPECT_EQ(FindManagedClass("Unknown.dll", "BridgeTest", "Base"), nullptr);
    // Puts back the suite's list; tests that run later count on its four entries and their
    // positions.
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {"SedgeEngine.CoreModule.dll", 2}, {"", 2}, {"SedgeEngine.PhysicsModule.dll", 4}});
}

// A required class or method of a script module this build does not have is
// looked up as any other, but its absence logs nothing; a class of the
// assembly's own core still logs.
TEST_F(ScriptingBridgeTest, MissesOfModulesOutsideTheBuildAreNoErrors)
{
    struct Case
    {
        const char* assembly;
        const char* nameSpace;
        const char* className;
        const char* module; // null: the assembly's core
    };
    // The whole namespace takes part in the match. "Hashtable" belongs to a module in
    // System.Collections but to the core in System, and "SedgeEngine.Playables.Extra" is not taken
    // for a part of SedgeEngine.Playables.
    const Case cases[] = {
        {"SedgeEngine.CoreModule.dll", "SedgeEngine", "PreloadData", "AssetLoading"},
        {"mscorlib.dll", "System.Collections", "Hashtable", "ClassLibraryCollections"},
        {"SedgeEngine.CoreModule.dll", "SedgeEngine", "Cameraman", nullptr},
        {"SedgeEngine.CoreModule.dll", "SedgeEngine.Playables.Extra", "Thing", nullptr},
        {"SedgeEngine.CoreModule.dll", "BridgeTest", "Missing", nullptr},
        {"mscorlib.dll", "System", "Hashtable", nullptr},
    };
    for (const Case& c : cases)
    {
        const char* module = ScriptModuleOfClass(c.assembly, c.nameSpace, c.className);
        // Null, meaning the assembly's core, is turned into an empty string on both sides, because
        // EXPECT_STREQ treats a null pointer and "" as different.
        EXPECT_STREQ(module != nullptr ? module : "", c.module != nullptr ? c.module : "") << c.className;
        // In this table each class that has a module belongs to one that is left out of the build,
        // so a class is expected exactly when its module is null. The checks after the loop cover
        // classes whose module is in the build.
        EXPECT_EQ(IsScriptClassExpected(c.assembly, c.nameSpace, c.className), c.module == nullptr) << c.className;
    }
    // A module of this build: its misses are errors.
    EXPECT_STREQ(ScriptModuleOfClass("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "PlayableAsset"), "Playables");
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "PlayableAsset"));
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine.Rendering", "RenderPipelineManager"));
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine", "Camera"));
    EXPECT_STREQ(ScriptModuleOfClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "MeshFilter"), "Mesh");
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine", "Mesh"));
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine.Experimental.Rendering", "GraphicsFormatUtility"));
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemWrapper"));
    EXPECT_TRUE(IsScriptClassExpected("SedgeEngine.CoreModule.dll", "SedgeEngine.Profiling.Memory.Experimental", "MemoryProfiler"));
    // A nested class belongs to its outer class's module.
    EXPECT_STREQ(ScriptModuleOfClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Camera/GateFitParameters"), "Camera");

    EntryCapture capture;
    // The first four lookups must stay silent. Three miss classes that the build is not expected
    // to have, and the MeshFilter one succeeds.
    EXPECT_EQ(FindManagedClassOrLogError("SedgeEngine.CoreModule.dll", "SedgeEngine", "PreloadData"), nullptr);
    EXPECT_NE(FindManagedMethodOrLogError("SedgeEngine.CoreModule.dll", "SedgeEngine", "MeshFilter", "DontStripMeshFilter"), nullptr);
    EXPECT_EQ(FindCoreLibraryClass("System.Collections", "ArrayList"), nullptr);
    EXPECT_EQ(FindCoreLibraryMethod("System", "IDisposable", "Dispose"), nullptr);
    EXPECT_TRUE(capture.entries.empty());
    EXPECT_EQ(FindManagedClassOrLogError("SedgeEngine.CoreModule.dll", "BridgeTest", "Missing"), nullptr);
    EXPECT_EQ(FindCoreLibraryClass("System", "NoSuchType"), nullptr);
    // One entry for each of the two misses just above: both classes count as part of their
    // assembly's core, where an absence is an error.
    EXPECT_EQ(capture.entries.size(), 2u);
}

int s_RebuildCount = 0;
int s_ClearCount = 0;
void CountRebuild() { ++s_RebuildCount; }
void CountClear() { ++s_ClearCount; }

TEST_F(ScriptingBridgeTest, CommonClassesRebuildAndClear)
{
    RegisterScriptingClassesCallbacks(&CountRebuild, &CountClear);
    // Registering the same pair again must not add it twice: the counts below are 1 and not 2.
    // This also lets several tests register the pair without knowing which of them ran first.
    RegisterScriptingClassesCallbacks(&CountRebuild, &CountClear);
    s_RebuildCount = s_ClearCount = 0;
    // Cleaning up first brings the tables into a known empty state, so the initialization that
    // follows has to rebuild them. Each step runs its callback once.
    CleanupCommonScriptingClasses();
    InitializeCommonScriptingClasses();
    EXPECT_EQ(s_RebuildCount, 1);
    EXPECT_EQ(s_ClearCount, 1);
    CommonScriptingClasses& common = *CommonScriptingClassesInstance();
    EXPECT_EQ(common.string, sr::ClassOf<System::String>());
    EXPECT_NE(common.int32, nullptr);
    EXPECT_NE(common.floatSingleArray, nullptr);
    EXPECT_EQ(common.engineImage, sr::FindImage("SedgeEngine.CoreModule.dll"));

    CleanupCommonScriptingClasses();
    const CommonScriptingClasses empty{};
    // Compares raw bytes, so a field that the clean-up forgets shows up without being named here.
    // The reference to the record stays usable across clean-up and initialization; only its
    // content changes.
    EXPECT_EQ(std::memcmp(&common, &empty, sizeof(empty)), 0);
    // The common classes are filled again for the tests that follow.
    InitializeCommonScriptingClasses();
}

const char* s_HookName = nullptr;
const void* s_HookFunction = nullptr;
// Keeps the name pointer without copying the text. That is enough here because the name registered
// while the hook is active is a string literal.
void RecordHook(const char* name, const void* function)
{
    s_HookName = name;
    s_HookFunction = function;
}
int32_t FortyTwo() { return 42; }

TEST_F(ScriptingBridgeTest, InternalCallsRegisterThroughHooksAndResolveByName)
{
    RegisterInternalCallHook(&RecordHook);
    AddInternalCall("BridgeTest.Base::get_answer", reinterpret_cast<const void*>(&FortyTwo));
    // Removed straight after the one registration under test, so that later registrations do not
    // overwrite what was recorded.
    UnregisterInternalCallHook(&RecordHook);
    EXPECT_STREQ(s_HookName, "BridgeTest.Base::get_answer");
    EXPECT_EQ(s_HookFunction, reinterpret_cast<const void*>(&FortyTwo));
    // The script side asks with the parameter list; the name cut before "(" matches.
    EXPECT_EQ(sr::ResolveInternalCall("BridgeTest.Base::get_answer()"), reinterpret_cast<const void*>(&FortyTwo));
    EXPECT_EQ(sr::ResolveInternalCall("BridgeTest.Base::get_answer"), reinterpret_cast<const void*>(&FortyTwo));
    EXPECT_EQ(sr::ResolveInternalCall("BridgeTest.Base::get_question()"), nullptr);

    // A missing internal call raises the missing-method exception on every call.
    for (int i = 0; i < 2; ++i)
    {
        // A new invocation for each pass. The second pass shows that a failed lookup is not
        // remembered as something that can be called.
        ScriptingInvocation invocation(TestClass("Base"), "CallMissing");
        invocation.SetLogException(false);
        System::Exception* exception = nullptr;
        EXPECT_EQ(invocation.Invoke(&exception), nullptr);
        EXPECT_TRUE(sr::Is<System::MissingMethodException>(exception)) << i;
    }
}

TEST_F(ScriptingBridgeTest, RaisedExceptionReachesScriptHandler)
{
    // The flag is static and may hold a value from an earlier run, so it is cleared before the
    // call that must leave it untouched.
    BridgeTest::Base::s_AfterRaise = 0;
    ScriptingInvocation invocation(TestClass("Base"), "CatchArgument");
    System::Exception* exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    // The script method caught the exception itself, so none is reported. The boxed result of 1
    // then tells that it arrived as an ArgumentException.
    EXPECT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(sr::Unbox<int32_t>(result), 1);
    EXPECT_EQ(BridgeTest::Base::s_AfterRaise, 0);

    const std::string longText(6000, 'm');
    System::Exception* cut = MakeArgumentException("%s", longText.c_str());
    // The formatted message is cut to fit a fixed buffer, with one place kept for the terminating
    // zero. The 6000 characters exceed it, so the length is the buffer size minus one.
    EXPECT_EQ(sr::ExceptionMessage(cut).size(), size_t(kScriptExceptionMessageBufferSize - 1));
    System::Exception* engine = MakeEngineException("code %d", 3);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetClass()->name, "SedgeException");
    EXPECT_EQ(sr::ExceptionMessage(engine), "code 3");
    EXPECT_TRUE(sr::Is<System::ArgumentNullException>(MakeArgumentNullException("value")));
}

TEST_F(ScriptingBridgeTest, InvocationExceptionIsLoggedWithStackTextAndReturned)
{
    GameObject* context = Object::Produce<GameObject>();
    BridgeTest::Base* target = sr::New<BridgeTest::Base>();
    EntryCapture capture;
    ScriptingInvocation invocation(target, "Boom");
    // The log entry carries this ID, which ties the message to an object of the engine. The object
    // is therefore kept until the end of the test.
    invocation.SetContextInstanceID(context->GetInstanceID());
    System::Exception* exception = nullptr;
    // A raising method yields a null result, and the exception comes back through the pointer.
    // Logging is on by default and happens in addition to that.
    EXPECT_EQ(invocation.Invoke(&exception), nullptr);
    ASSERT_TRUE(sr::Is<System::InvalidOperationException>(exception));
    ASSERT_EQ(capture.entries.size(), 1u);
    const CapturedLogEntry& e = capture.entries[0];
    EXPECT_EQ(e.message, "InvalidOperationException: boom");
    EXPECT_EQ(e.alternate, "InvalidOperationException");
    EXPECT_EQ(e.stack, "at BridgeTest.Base:Boom () [0x00000] in: <unknown>:0\n\n");
    // The stripped form keeps the method and its parameter list, but drops the leading "at", the
    // offset and the unknown location.
    EXPECT_EQ(e.stripped, "BridgeTest.Base:Boom ()\n");
    EXPECT_EQ(e.mode, 0x420100u);
    EXPECT_EQ(e.instanceID, context->GetInstanceID());

    // This ends the life of the entry that e refers to, so e must not be used from here on.
    capture.entries.clear();
    // Logs an exception that has already been caught, without an invocation. The prefix goes in
    // front of the type name, and the ID 0 stands for no context object.
    LogExceptionToEngineLog(exception, 0, "Prefix: ", true);
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, "Prefix: InvalidOperationException: boom");

    // An exception while extracting the texts is reported once, in its place.
    capture.entries.clear();
    ScriptingInvocation poison(target, "Poison");
    poison.Invoke(&exception);
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message,
        "Couldn't extract exception string from exception (another exception of class 'FormatException' was thrown while "
        "processing the stack trace)");

    // A caller that takes the exception itself clears the log flag.
    capture.entries.clear();
    ScriptingInvocation quiet(target, "Boom");
    quiet.SetLogException(false);
    quiet.Invoke(&exception);
    EXPECT_NE(exception, nullptr);
    EXPECT_TRUE(capture.entries.empty());
    DestroyObjectHighLevel(context);
}

TEST_F(ScriptingBridgeTest, InvocationArgumentsResultsAndChecks)
{
    BridgeTest::Base* target = sr::New<BridgeTest::Base>();
    System::Exception* exception = nullptr;

    // The last argument is the parameter count that picks the overload. Without it the search
    // would settle on the first "Add", which takes one parameter.
    ScriptingInvocation add(target, "Add", 2);
    add.AddInt32(3);
    add.AddInt32(4);
    ScriptingInvocation copy(add); // copies keep their own value slots
    add.Invoke(&exception);
    copy.Invoke(&exception);
    // The original and its copy each add 3 + 4 to a value that starts at 0, hence 14. The copy
    // must not point into the original's argument slots.
    EXPECT_EQ(target->value, 14);

    ScriptingInvocation positive(target, "IsPositive");
    positive.AddInt32(5);
    EXPECT_TRUE(positive.InvokeReturningBool(&exception));
    ScriptingInvocation negative(target, "IsPositive");
    negative.AddInt32(-5);
    EXPECT_FALSE(negative.InvokeReturningBool(&exception));
    ScriptingInvocation boom(target, "Boom");
    boom.SetLogException(false);
    // False also stands for a call that raised, so a caller that must tell this from a real false
    // has to look at the exception.
    EXPECT_FALSE(boom.InvokeReturningBool(&exception));

    // Typed results without boxing: only for the method's own result type.
    ScriptingInvocation typed(target, "IsPositive");
    typed.AddInt32(5);
    bool flag = false;
    EXPECT_TRUE(typed.InvokeReturningValue(flag, &exception));
    EXPECT_TRUE(flag);
    int32_t wrongKind = 12;
    // The method returns bool, so asking for an int32 is refused and the variable keeps its 12.
    // The return value of InvokeReturningValue tells whether a result was written, not what the
    // result was.
    EXPECT_FALSE(typed.InvokeReturningValue(wrongKind, &exception));
    EXPECT_EQ(wrongKind, 12);
    ScriptingInvocation nothing(target, "Boom"); // returns nothing: not called
    EXPECT_FALSE(nothing.InvokeReturningValue(flag, &exception));
    // Boom would have raised if it had run, so a null exception shows that the result type is
    // checked before the call.
    EXPECT_EQ(exception, nullptr);

    ScriptingInvocation extra(target, FindManagedMethod(TestClass("Base"), "Add", 1));
    extra.AddInt32(1);
    extra.AddInt32(2);
    // Two arguments for a one-parameter method fail the check. Trimming drops the surplus one,
    // after which the counts agree and the call would be allowed.
    EXPECT_FALSE(extra.Check());
    extra.TrimArgumentsToMethod();
    EXPECT_TRUE(extra.Check());

    EntryCapture capture;
    // The cast picks the constructor that takes a method; a bare nullptr does not say which
    // pointer type is meant.
    ScriptingInvocation none(static_cast<const sr::Method*>(nullptr));
    // InvokeChecked turns a missing method into a log entry and a null result. The exception
    // pointer may be null for a caller that does not want it.
    EXPECT_EQ(none.InvokeChecked(nullptr), nullptr);
    ASSERT_EQ(capture.entries.size(), 1u);
    EXPECT_EQ(capture.entries[0].message, "Failed to call function because it was null");

    // A static method is invoked through its class, with no target object, and the int result
    // comes back boxed.
    ScriptingInvocation twice(TestClass("Base"), "Twice");
    twice.AddInt32(21);
    EXPECT_EQ(sr::Unbox<int32_t>(twice.Invoke(&exception)), 42);
}

TEST_F(ScriptingBridgeTest, ClassMapsFollowTheAssembliesAndClassesOfEachWake)
{
    MonoManager& manager = MonoManagerInstance();
    const TypeRecord* gameObjectType = GameObject::GetTypeStatic();
    sr::Class* scriptGameObject = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "GameObject");
    ASSERT_NE(scriptGameObject, nullptr);
    // A native class of the core module without a script class of its own: it maps to its base's.
    const TypeRecord* native = nullptr;
    sr::Class* baseClass = nullptr;
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(Object::GetTypeStatic(), types, false);
    for (const TypeRecord* type : types)
    {
        sr::Class* mapped = manager.ScriptClassOfNativeType(type);
        // Looks for a type that borrows its base's script class: the class it maps to leads back
        // to a different native type, and no script class bears its own name. The null test comes
        // first because the later conditions use the mapped class.
        if (mapped != nullptr && std::string(type->moduleName) == "Core" && manager.NativeTypeOfScriptClass(mapped) != type
            && FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", type->className) == nullptr)
        {
            native = type;
            baseClass = mapped;
            break;
        }
    }
    ASSERT_NE(native, nullptr);

    // Woken again with nothing changed: the same maps.
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(manager.ScriptClassOfNativeType(gameObjectType), scriptGameObject);
    EXPECT_EQ(manager.NativeTypeOfScriptClass(scriptGameObject), gameObjectType);
    EXPECT_EQ(manager.ScriptClassOfNativeType(native), baseClass);

    // A script class added for the native class is found by the next wake; once
    // the image's list is cut back it is gone again.
    sr::Image* image = sr::FindImage("SedgeEngine.CoreModule.dll");
    ASSERT_NE(image, nullptr);
    // Remembered so that the image's list can be cut back to exactly the classes it had before.
    const size_t classCount = image->classes.size();
    sr::Class* added = sr::NewClass(image, "SedgeEngine", native->className);
    // The native class counts as a child of the one that baseClass stands for, so the new script
    // class gets the same place in the script hierarchy.
    added->parent = baseClass;
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(manager.ScriptClassOfNativeType(native), added);
    EXPECT_EQ(manager.NativeTypeOfScriptClass(added), native);
    // The wake also stores the native type in the script class itself, so the link can be followed
    // from the class without asking the manager.
    EXPECT_EQ(added->userData, native);
    // Drops everything added since the count was taken, so nothing else may be added to this image
    // in between. The maps do not notice the change until the next wake.
    image->classes.resize(classCount);
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(manager.ScriptClassOfNativeType(native), baseClass);
    // The reverse map must forget the removed class as well; a leftover entry would still tie it
    // to the native type.
    EXPECT_EQ(manager.NativeTypeOfScriptClass(added), nullptr);

    // The maps follow the assembly list: without the core module's assembly the
    // native classes have no script classes (the common classes' misses are expected).
    {
        EntryCapture capture;
        // Setting the list is enough to renew the maps; unlike a change to an image's classes, it
        // needs no separate wake here.
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {"", 2}, {"SedgeEngine.PhysicsModule.dll", 4}});
        EXPECT_EQ(manager.ScriptClassOfNativeType(gameObjectType), nullptr);
        EXPECT_EQ(manager.NativeTypeOfScriptClass(scriptGameObject), nullptr);
    }
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {"SedgeEngine.CoreModule.dll", 2}, {"", 2},
        {"SedgeEngine.PhysicsModule.dll", 4}});
    EXPECT_EQ(manager.ScriptClassOfNativeType(gameObjectType), scriptGameObject);
    EXPECT_EQ(manager.NativeTypeOfScriptClass(scriptGameObject), gameObjectType);
}

// The tables and proxies are looked up again when what they are looked up in
// changed (assemblies, classes, registrations, a clean-up in between); the
// published manager's record is filled on every wake.
TEST_F(ScriptingBridgeTest, CommonClassesFollowTheAssembliesOfEachWake)
{
    MonoManager& manager = MonoManagerInstance();
    RegisterScriptingClassesCallbacks(&CountRebuild, &CountClear);
    CommonScriptingClasses& common = manager.GetCommonClasses();
    s_RebuildCount = 0;
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    const int afterFirst = s_RebuildCount;
    // Whether this first wake rebuilds depends on what ran before it, so either 0 or 1 is
    // accepted. The checks below count from this value.
    EXPECT_LE(afterFirst, 1);

    // Empties the record behind the manager's back. The next wake must fill it again even though
    // nothing it depends on has changed, and must do so without running the rebuild callbacks.
    common = CommonScriptingClasses();
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(s_RebuildCount, afterFirst);
    EXPECT_EQ(common.string, sr::ClassOf<System::String>());
    EXPECT_EQ(common.engineImage, sr::FindImage("SedgeEngine.CoreModule.dll"));

    sr::Image* image = sr::FindImage("SedgeEngine.CoreModule.dll");
    ASSERT_NE(image, nullptr);
    const size_t classCount = image->classes.size();
    sr::NewClass(image, "BridgeTest", "AddedBetweenWakes");
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    // A single new class in the image is enough for a rebuild, although nothing looks for that
    // class. Cutting the list back is a change too and brings the count to two.
    EXPECT_EQ(s_RebuildCount, afterFirst + 1);
    image->classes.resize(classCount);
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(s_RebuildCount, afterFirst + 2);

    CleanupCommonScriptingClasses();
    manager.AwakeFromLoad(kDefaultAwakeFromLoad);
    // A clean-up between two wakes forces a rebuild even though the assemblies and classes are the
    // same as before.
    EXPECT_EQ(s_RebuildCount, afterFirst + 3);
    EXPECT_NE(common.int32, nullptr);

    {
        EntryCapture capture;
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {"", 2}, {"SedgeEngine.PhysicsModule.dll", 4}});
        EXPECT_EQ(s_RebuildCount, afterFirst + 4);
        // The image still exists in the runtime, but its assembly is no longer listed, and the
        // record follows the list.
        EXPECT_EQ(common.engineImage, nullptr);
    }
    SetTestAssemblies({{"SedgeEngine.dll", 0}, {"SedgeEngine.CoreModule.dll", 2}, {"", 2},
        {"SedgeEngine.PhysicsModule.dll", 4}});
    EXPECT_EQ(s_RebuildCount, afterFirst + 5);
    EXPECT_EQ(common.engineImage, sr::FindImage("SedgeEngine.CoreModule.dll"));
}

TEST_F(ScriptingBridgeTest, WrappersMapBothWays)
{
    sr::Class* scriptGameObject = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "GameObject");
    sr::Class* scriptComponent = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Component");
    MonoManager& manager = MonoManagerInstance();
    EXPECT_EQ(manager.ScriptClassOfNativeType(GameObject::GetTypeStatic()), scriptGameObject);
    EXPECT_EQ(manager.NativeTypeOfScriptClass(scriptGameObject), GameObject::GetTypeStatic());
    EXPECT_EQ(manager.ScriptClassOfNativeType(Behaviour::GetTypeStatic()),
        FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Behaviour"));
    EXPECT_EQ(manager.ScriptClassOfNativeType(Sedge::Component::GetTypeStatic()), scriptComponent);

    GameObject* go = Object::Produce<GameObject>();
    ScriptingObjectPtr wrapper = ManagedWrapperForObject(go);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetClass(), scriptGameObject);
    // The first request creates the wrapper and attaches it; later requests return that same
    // object, so scripts can compare wrappers by identity.
    EXPECT_EQ(ManagedWrapperForObject(go), wrapper);
    EXPECT_EQ(NativeFromManaged(wrapper), go);
    EXPECT_EQ(InstanceIDOfManagedObject(wrapper), go->GetInstanceID());
    EXPECT_EQ(ManagedWrapperForInstanceID(go->GetInstanceID()), wrapper);
    // Zero is the ID of no object and gives null, not an error.
    EXPECT_EQ(ManagedWrapperForInstanceID(0), nullptr);

    // A second wrapper is refused; creation for a native object hands back the attached one.
    ScriptingObjectPtr second = NewManagedObject(scriptGameObject);
    EXPECT_EQ(AttachManagedWrapper(second, go), wrapper);
    // The refused wrapper remains a script object without a native one behind it, so code that
    // unwraps it has to handle null.
    EXPECT_EQ(NativeFromManaged(second), nullptr);
    EXPECT_EQ(NewManagedObjectForNative(scriptGameObject, go), wrapper);

    DestroyObjectHighLevel(go);
    // Destroying the native object cuts the link while scripts may still hold the wrapper. The
    // wrapper then gives a null pointer and ID 0 instead of the address of a destroyed object.
    EXPECT_EQ(NativeFromManaged(wrapper), nullptr);
    EXPECT_EQ(InstanceIDOfManagedObject(wrapper), 0);
    EXPECT_EQ(ManagedWrapperForObject(nullptr), nullptr);
}

TEST_F(ScriptingBridgeTest, ThreadsRacingForAWrapperAllGetTheAttachedOne)
{
    GameObject* go = Object::Produce<GameObject>();
    constexpr int kThreads = 4;
    // Start gate: each thread counts itself in and spins until all four are there, so that their
    // requests for the wrapper overlap as far as possible.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // Each thread writes its own slot, so the array needs no lock. A plain local array or the
    // ended threads' stacks would not keep the objects in the collector's sight.
    static ScriptingObjectPtr s_Results[kThreads]; // collector-visible
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            // The thread must be attached to the script runtime before it touches script objects,
            // and stays attached until the lambda ends.
            sr::ThreadAttachScope attach;
            ready.fetch_add(1);
            while (ready.load() < kThreads)
            {
            }
            s_Results[t] = ManagedWrapperForObject(go);
        });
    }
    // Joining makes the threads' writes to the result slots visible here and ensures that none of
    // them still uses the object when it is destroyed below.
    for (std::thread& th : threads)
        th.join();
    ScriptingObjectPtr attached = go->GetCachedScriptingObject();
    ASSERT_NE(attached, nullptr);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(s_Results[t], attached) << t;
    DestroyObjectHighLevel(go);
}

TEST_F(ScriptingBridgeTest, LogStackTraceHook)
{
    // The hook runs inside a script method, so the runtime has a frame to report.
    struct Case
    {
        uint32_t mode;
        const char* stack;
        const char* stripped;
    } cases[] = {
        {kLog, "at BridgeTest.Base:Twice (System.Int32) [0x00000] in: <unknown>:0\n\n[Game.cpp line 12]",
            "BridgeTest.Base:Twice (System.Int32)\n[Game.cpp line 12]\n"},
        {kLog | kMayIgnoreLineNumber, "at BridgeTest.Base:Twice (System.Int32) [0x00000] in: <unknown>:0\n",
            "BridgeTest.Base:Twice (System.Int32)\n"},
        {kLog | kDontExtractStacktrace, "", ""},
    };
    for (const Case& c : cases)
    {
        core::string stripped, stack, file("Game.cpp");
        // Captures the strings by reference, and the hook fills them while Twice is running. That
        // puts one script frame on the stack, which is the one the expected texts show.
        BridgeTest::Base::s_Probe = [&] {
            int32_t line = 12, column = -1;
            ScriptStackTraceHook(core::string("m"), stripped, stack, file, line, column, c.mode, 0);
        };
        ScriptingInvocation probe(TestClass("Base"), "Twice");
        probe.AddInt32(1);
        System::Exception* exception = nullptr;
        probe.Invoke(&exception);
        // The probe refers to strings that end with this pass of the loop, and a later call of
        // Twice would still run it, so it is cleared right after the call.
        BridgeTest::Base::s_Probe = nullptr;
        EXPECT_EQ(exception, nullptr);
        EXPECT_EQ(std::string(stack.c_str()), c.stack) << c.mode;
        EXPECT_EQ(std::string(stripped.c_str()), c.stripped) << c.mode;
    }
    // A thread the runtime does not know gets no script stack trace.
    core::string stripped, stack, file("Game.cpp");
    // Started without a ThreadAttachScope on purpose, in contrast to the wrapper race above. The
    // thread is joined at once, so the strings can be read without a lock.
    std::thread([&] {
        int32_t line = 12, column = -1;
        ScriptStackTraceHook(core::string("m"), stripped, stack, file, line, column, kLog, 0);
    }).join();
    EXPECT_EQ(stack, "");
}

// The handle has to stay the first member: the script object keeps the address of the handle, and
// that equals the address of the record only while nothing precedes it.
struct HandleRecord
{
    ManagedObjectHandle handle;
    int payload;
};

TEST_F(ScriptingBridgeTest, HandleRecordKeepsItsScriptObject)
{
    HandleRecord record{};
    sr::Class* klass = TestClass("Base");
    // The first call finds the handle empty, creates an object of the class and stores it in the
    // handle; a second call with the same handle returns that object.
    ScriptingObjectPtr first = ScriptObjectForHandleRecord(&record.handle, klass);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NativeFromManaged(first), &record);
    EXPECT_EQ(ScriptObjectForHandleRecord(&record.handle, klass), first);
    // Lets go of the script object while the record on the stack still exists; the object holds
    // the record's address as its native pointer.
    ManagedObjectHandle::Release(record.handle);
}
}

namespace
{
// Runs the script-side clean-up of a stack trace through a static method found by assembly,
// namespace, class and name. A raised exception or a null result becomes "<failed>", so a
// comparison reports it instead of reading a null string.
std::string Postprocess(const char* text)
{
    ScriptingInvocation invocation("SedgeEngine.CoreModule.dll", "SedgeEngine", "StackTraceUtility", "PostprocessStacktrace");
    invocation.AddString(text);
    invocation.AddBoolean(false);
    System::Exception* exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    return exception == nullptr && result != nullptr ? sr::ToUtf8(static_cast<System::String*>(result)) : std::string("<failed>");
}

TEST_F(ScriptingBridgeTest, ProjectFolderReachesTheStackTraceUtility)
{
    const char* frame = "at A:B () [0x00000] in: /src/game/Assets/A.cs:3";
    SetProjectFolderText("/src/game");
    // The script side gets the folder text during a wake, so a change to it has no effect on
    // traces until the manager has been woken again.
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    // The folder and the slash after it are cut off: "/src/game/Assets/A.cs" becomes
    // "Assets/A.cs", with the line number kept.
    EXPECT_EQ(Postprocess(frame), "A:B () (at Assets/A.cs:3)\n");
    // Null takes the folder away again. After the next wake paths stay whole, which the last check
    // confirms and which leaves no folder set for other tests.
    SetProjectFolderText(nullptr);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(Postprocess(frame), "A:B () (at /src/game/Assets/A.cs:3)\n");
}
}
