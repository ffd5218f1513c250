// Script-class tables: created on first use and published filled, their lookup
// messages, their rebuild around each load of the script assemblies, the tables
// of every engine module against missing and complete assemblies, and the
// invokers of table methods.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "Bindings/ScriptingClasses/AnimationScriptingClasses.h"
#include "Bindings/ScriptingClasses/AudioScriptingClasses.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Bindings/ScriptingClasses/GameCenterScriptingClasses.h"
#include "Bindings/ScriptingClasses/IMGUIScriptingClasses.h"
#include "Bindings/ScriptingClasses/InputLegacyScriptingClasses.h"
#include "Bindings/ScriptingClasses/ParticleSystemScriptingClasses.h"
#include "Bindings/ScriptingClasses/Physics2DScriptingClasses.h"
#include "Bindings/ScriptingClasses/PhysicsScriptingClasses.h"
#include "Bindings/ScriptingClasses/SedgeAnalyticsScriptingClasses.h"
#include "Bindings/ScriptingClasses/SedgeWebRequestScriptingClasses.h"
#include "Bindings/ScriptingClasses/TextRenderingScriptingClasses.h"
#include "Bindings/ScriptingClasses/UIScriptingClasses.h"
#include "Bindings/ScriptingClasses/VideoScriptingClasses.h"
#include "Bindings/ScriptingClasses/XRScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace TableTest
{
// Outer and Inner have no members because the table tests care only about which class a slot
// points to.
struct Outer : System::Object
{
};
struct Inner : System::Object
{
};
// Static methods that the tests reach by name through CallbackMethod. The static fields keep what
// Take received, since it returns nothing; they outlive a test, so s_Calls has to be reset before
// it is checked.
struct Callbacks : System::Object
{
    static inline int64_t s_First;
    static inline int64_t s_Second;
    static inline int32_t s_Calls;

    static bool Yes() { return true; }
    // It raises without returning a value, so the 0 the invoker test expects is supplied by the
    // invoker.
    static int32_t Throw(int32_t) { sr::Raise<System::InvalidOperationException>("thrown by a callback"); }
    static void Flip(bool& value) { value = !value; }
    static void Take(int32_t state, int64_t first, int64_t second, bool changed)
    {
        s_First = first;
        s_Second = second;
        // Adds up the two remaining arguments: a state of 2 with changed set gives 3.
        s_Calls += state + (changed ? 1 : 0);
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Outer, System::Object>(image, "TableTest", "Outer");
    // A nested class is registered with an empty namespace and found through its outer class,
    // which is why the table entry reads "Outer/Inner" under the namespace of Outer.
    sr::DefineClass<Inner, System::Object>(image, "", "Inner").NestedIn<Outer>();
    sr::DefineClass<Callbacks, System::Object>(image, "TableTest", "Callbacks")
        .Method<&Callbacks::Yes>("Yes")
        .Method<&Callbacks::Throw>("Throw", {"value"})
        .Method<&Callbacks::Flip>("Flip", {"value"})
        .Method<&Callbacks::Take>("Take", {"state", "first", "second", "changed"});
}
}

// The list mixes entries that exist with required and optional ones that do not. Callbacks_Yes has
// to stay last: one test uses it to show that filling goes on after failures, and the thread test
// takes it as the sign of a complete table.
#define TABLE_TEST_SCRIPTING_CLASSES(CLASS, METHOD)                      \
    CLASS(Outer, Required, "TableTest", "Outer")                         \
    CLASS(Outer_Inner, Required, "TableTest", "Outer/Inner")             \
    CLASS(Missing, Required, "TableTest", "Missing")                     \
    METHOD(MissingClass_Run, Required, "TableTest", "MissingClass", "Run") \
    CLASS(Nope, Optional, "TableTest", "Nope")                           \
    METHOD(Callbacks_Nope, Optional, "TableTest", "Callbacks", "Nope")   \
    METHOD(Callbacks_Yes, Required, "TableTest", "Callbacks", "Yes")
// Both macros expand the same list, so the slots of the struct and the entries used to fill them
// keep the same order.
SEDGE_DECLARE_SCRIPTING_CLASSES(TableTest, TABLE_TEST_SCRIPTING_CLASSES)
SEDGE_DEFINE_SCRIPTING_CLASSES(TableTest, TABLE_TEST_SCRIPTING_CLASSES, "TableTest.dll")

#define NEVER_ASKED_SCRIPTING_CLASSES(CLASS, METHOD) CLASS(Outer, Required, "TableTest", "Outer")
SEDGE_DECLARE_SCRIPTING_CLASSES(NeverAsked, NEVER_ASKED_SCRIPTING_CLASSES)
SEDGE_DEFINE_SCRIPTING_CLASSES(NeverAsked, NEVER_ASKED_SCRIPTING_CLASSES, "TableTest.dll")

namespace
{
// Holds the functions of one module's table as plain pointers, so that the tests can run the same
// steps over every module in a loop.
struct ModuleTable
{
    const char* name;
    const ScriptingClassesTableDescription& (*description)();
    void (*create)();
    void (*destroy)();
    int expectedErrors; // with the module's assembly missing
};

// The module name is pasted into the function names and also turned into the string shown in the
// failure trace, so it must match the name used where the table was declared.
#define MODULE_TABLE(Module, errors)                                                                       \
    ModuleTable                                                                                            \
    {                                                                                                      \
        #Module, &Get##Module##ScriptingClassesDescription, &Create##Module##ScriptingClasses,                 \
            &Destroy##Module##ScriptingClasses, errors                                                     \
    }

// Each number is the count of required classes and methods in that module's list. A required entry
// added there needs the number raised here; optional entries do not count because they are not
// reported.
const ModuleTable kFeatureTables[] = {
    MODULE_TABLE(Audio, 8), MODULE_TABLE(UI, 1), MODULE_TABLE(IMGUI, 13), MODULE_TABLE(ParticleSystem, 1),
    MODULE_TABLE(Physics, 7), MODULE_TABLE(TextRendering, 1), MODULE_TABLE(SedgeWebRequest, 2),
    MODULE_TABLE(GameCenter, 26), MODULE_TABLE(Animation, 21), MODULE_TABLE(Video, 18), MODULE_TABLE(SedgeAnalytics, 9),
    MODULE_TABLE(Physics2D, 2), MODULE_TABLE(InputLegacy, 2), MODULE_TABLE(XR, 32),
};

// Searching backwards from position 0 can only match at the start, so this is a prefix test. It
// keeps other log output out of the counts.
bool IsLookupMessage(const CapturedLogEntry& e)
{
    return e.message.rfind("Unable to find type [", 0) == 0 || e.message.rfind("Unable to find method ", 0) == 0;
}

// Keeps the order in which the messages were logged, which the tests rely on when they compare a
// whole list or look at an entry by its index.
std::vector<std::string> LookupMessages(const LogEntryCapture& log)
{
    std::vector<std::string> found;
    for (const CapturedLogEntry& e : log.entries)
        if (IsLookupMessage(e))
            found.push_back(e.message);
    return found;
}

// Views a table as an array of pointers. This relies on the struct holding nothing but class and
// method pointers in the order of its entry list, so that slot i belongs to entries[i].
const void* const* Slots(const void* table)
{
    return static_cast<const void* const*>(table);
}

// Declares every class and method an entry list names into `image`, nested
// classes inside their enclosing class.
void DeclareEntries(sr::Image* image, const ScriptingClassesTableDescription& d)
{
    for (size_t i = 0; i < d.count; ++i)
    {
        const ScriptingClassesEntry& e = d.entries[i];
        std::string name = e.className;
        // For "Outer/Inner" the slash is at 5, so Outer is looked up in the image and Inner inside
        // it. Without a slash the position is npos, and substr then gives the whole name.
        const size_t slash = name.find('/');
        // Several entries can name the same class, for example two of its methods, so an existing
        // class is used again before a new one is made.
        sr::Class* klass = sr::FindClass(image, e.nameSpace, name.substr(0, slash).c_str());
        if (klass == nullptr)
            klass = sr::NewClass(image, e.nameSpace, name.substr(0, slash).c_str());
        if (slash != std::string::npos)
        {
            const std::string inner = name.substr(slash + 1);
            sr::Class* nested = nullptr;
            for (sr::Class* c : klass->nestedTypes)
                if (c->name == inner)
                    nested = c;
            if (nested == nullptr)
            {
                nested = sr::NewClass(image, "", inner.c_str());
                // The link is set in both directions: lookups go down through nestedTypes, and a
                // test reads declaringType to go back up.
                nested->declaringType = klass;
                klass->nestedTypes.push_back(nested);
            }
            klass = nested;
        }
        // The name alone decides whether a method is there, so entries that repeat a method add it
        // once and a real method of that name is kept.
        if (e.methodName != nullptr && sr::FindMethod(klass, e.methodName) == nullptr)
        {
            // The stub has a name and no code behind it. That is enough to fill a slot, but such a
            // method must not be invoked.
            auto* method = new sr::Method();
            method->name = e.methodName;
            sr::AddMethod(klass, method);
        }
    }
}

// Drops the feature modules' tables when a test that filled them by hand ends:
// a table made by Create is not remade at the next load of the assemblies, so
// it would hand this test's lookups to later suites. The next use fills it anew.
struct FeatureTablesDroppedAtEnd
{
    ~FeatureTablesDroppedAtEnd()
    {
        for (const ModuleTable& m : kFeatureTables)
            m.destroy();
    }
};

// Takes the stub entries a test declared into shared images out again when it
// ends: the images, and the real classes other suites define into them, are as
// they were.
class DeclaredEntriesScope
{
public:
    // Takes back what was appended after the sizes were recorded. If a class had 3 methods and
    // gained 2, those at index 3 and 4 are deleted and the list is cut to 3. The methods must be
    // deleted before the cut, which drops the last pointers to them.
    ~DeclaredEntriesScope()
    {
        for (const ClassState& s : m_Classes)
        {
            for (size_t i = s.methods; i < s.klass->methods.size(); ++i)
                delete s.klass->methods[i];
            s.klass->methods.resize(s.methods);
            s.klass->nestedTypes.resize(s.nested);
        }
        for (const ImageState& s : m_Images)
            s.image->classes.resize(s.classes);
    }

    void Declare(sr::Image* image, const ScriptingClassesTableDescription& d)
    {
        bool known = false;
        // The sizes are recorded only the first time an image is seen. Recording them again after
        // a first declaration would count its stubs as original, and they would stay behind.
        for (const ImageState& s : m_Images)
            known |= s.image == image;
        if (!known)
        {
            m_Images.push_back({image, image->classes.size()});
            // Classes that are already there can gain methods and nested classes, so their sizes
            // are kept one by one. Classes added later need no record because cutting the image's
            // list removes them.
            for (sr::Class* klass : image->classes)
                m_Classes.push_back({klass, klass->methods.size(), klass->nestedTypes.size()});
        }
        DeclareEntries(image, d);
    }

private:
    // A size is enough to restore a list because the declarations only append. Code that inserted
    // or reordered entries in between would break this.
    struct ImageState
    {
        sr::Image* image;
        size_t classes;
    };
    struct ClassState
    {
        sr::Class* klass;
        size_t methods;
        size_t nested;
    };
    std::vector<ImageState> m_Images;
    std::vector<ClassState> m_Classes;
};

class ScriptingClassesTableTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("TableTest.dll", &TableTest::Register));
    }
    // Looks the method up in the loaded assembly on each call, so the tests compare table slots
    // with a result obtained without the table.
    static sr::Method* CallbackMethod(const char* name)
    {
        return sr::FindMethod(FindManagedClass("TableTest.dll", "TableTest", "Callbacks"), name);
    }
};

TEST_F(ScriptingClassesTableTest, FirstUseFillsThePublishedTableAndLogsEachMissingRequiredEntryOnce)
{
    // Another test may already have made the table, and then the next call would not be a first
    // use and would log nothing.
    DestroyTableTestScriptingClasses();
    ASSERT_EQ(PeekTableTestScriptingClasses(), nullptr);

    LogEntryCapture log;
    const TableTestScriptingClasses* table = GetTableTestScriptingClasses();
    ASSERT_NE(table, nullptr);
    sr::Class* outer = FindManagedClass("TableTest.dll", "TableTest", "Outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(table->Outer, outer);
    // The next line reads index 0, so the size is asserted first.
    ASSERT_EQ(outer->nestedTypes.size(), 1u);
    EXPECT_EQ(table->Outer_Inner, outer->nestedTypes[0]); // through the outer class
    EXPECT_EQ(table->Missing, nullptr);
    EXPECT_EQ(table->MissingClass_Run, nullptr);
    EXPECT_EQ(table->Nope, nullptr);
    EXPECT_EQ(table->Callbacks_Nope, nullptr);
    EXPECT_EQ(table->Callbacks_Yes, CallbackMethod("Yes")); // filled after the failures
    // A method whose class is missing is reported as a missing method, not a type;
    // optional entries are silent.
    EXPECT_EQ(LookupMessages(log), (std::vector<std::string>{
        "Unable to find type [TableTest.dll]TableTest.Missing",
        "Unable to find method Run in [TableTest.dll]TableTest.MissingClass"}));

    // The same address and an unchanged message count show that the second call hands out the
    // existing table without filling it again.
    EXPECT_EQ(GetTableTestScriptingClasses(), table);
    EXPECT_EQ(LookupMessages(log).size(), 2u); // no second lookup
}

TEST_F(ScriptingClassesTableTest, AReaderOnAnotherThreadSeesNoTableOrAFilledOne)
{
    // Dropped before the reader starts, so that it begins with no table and can catch the moment
    // of publication.
    DestroyTableTestScriptingClasses();
    std::atomic<bool> stop{false};
    std::atomic<int> seenIncomplete{0};
    std::atomic<int> seenFilled{0};
    sr::Method* yes = CallbackMethod("Yes");
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire))
        {
            // Uses Peek because Get would make the table on this thread, and there would be no
            // publication by another thread to watch.
            const TableTestScriptingClasses* table = PeekTableTestScriptingClasses();
            if (table == nullptr)
                continue;
            // The last slot is filled last.
            (table->Callbacks_Yes == yes ? seenFilled : seenIncomplete).fetch_add(1);
            // One look at a published table is enough, since a half-filled one would already be
            // counted as incomplete.
            break;
        }
    });
    LogEntryCapture quiet;
    // The fill happens on this thread while the reader polls. The two missing required entries are
    // still logged, and the capture above takes them.
    GetTableTestScriptingClasses();
    stop.store(true, std::memory_order_release);
    reader.join();
    // Only the incomplete count is checked. The reader may see the stop flag before it ever finds
    // a table, so a filled count of 0 is a valid outcome.
    EXPECT_EQ(seenIncomplete.load(), 0);
}

TEST_F(ScriptingClassesTableTest, ALoadOfTheAssembliesRecreatesTheTablesAskedForAndNoOther)
{
    GetTableTestScriptingClasses();
    GetTableTestScriptingClasses(); // the callbacks are registered once
    // Nothing calls Get for this second table, which makes it the counterexample: the reload below
    // must leave it unmade.
    ASSERT_EQ(PeekNeverAskedScriptingClasses(), nullptr);

    CleanupCommonScriptingClasses();
    EXPECT_EQ(PeekTableTestScriptingClasses(), nullptr);
    LogEntryCapture log;
    InitializeCommonScriptingClasses();
    // Peek does not create anything, so a table found here was made by the load itself. With Get a
    // missing rebuild would go unnoticed.
    const TableTestScriptingClasses* table = PeekTableTestScriptingClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Callbacks_Yes, CallbackMethod("Yes"));
    // Exactly one message means one fill. If the second Get above had registered the callbacks
    // again, the entry could have been reported twice.
    EXPECT_EQ(log.Count("Unable to find type [TableTest.dll]TableTest.Missing"), 1);
    EXPECT_EQ(PeekNeverAskedScriptingClasses(), nullptr);
}

TEST_F(ScriptingClassesTableTest, ModuleTablesWithoutTheirAssemblyLogEveryRequiredEntry)
{
    // Declared first so that its destructor runs last, after the loop and the audio checks below
    // have made their tables.
    FeatureTablesDroppedAtEnd tables;
    for (const ModuleTable& m : kFeatureTables)
    {
        SCOPED_TRACE(m.name);
        const ScriptingClassesTableDescription& d = m.description();
        int requiredClasses = 0;
        int requiredMethods = 0;
        for (size_t i = 0; i < d.count; ++i)
        {
            // The comparison adds 1 or 0. Classes and methods are counted apart because their
            // messages differ and are checked separately below.
            requiredClasses += d.entries[i].kind == kScriptingRequiredClass;
            requiredMethods += d.entries[i].kind == kScriptingRequiredMethod;
        }
        // Compares the number in the module list with the entries themselves before anything is
        // looked up, so an outdated number is told apart from a failed lookup.
        EXPECT_EQ(requiredClasses + requiredMethods, m.expectedErrors);

        // Create has to start without a table, whatever an earlier test or suite left behind.
        m.destroy();
        LogEntryCapture log;
        m.create();
        const std::vector<std::string> messages = LookupMessages(log);
        EXPECT_EQ(int(messages.size()), m.expectedErrors);
        int types = 0;
        for (const std::string& message : messages)
        {
            types += message.rfind("Unable to find type [", 0) == 0;
            // Every message must name the module's own assembly, which would reveal a table that
            // was defined with another module's file name.
            EXPECT_NE(message.find(std::string("[") + d.assemblyFile + "]"), std::string::npos) << message;
        }
        // The total already matches, so with the right number of type messages the remaining ones
        // must be about methods.
        EXPECT_EQ(types, requiredClasses);
    }
    // Messages name the slot's namespace and class, and the method first.
    DestroyAudioScriptingClasses();
    LogEntryCapture log;
    CreateAudioScriptingClasses();
    const std::vector<std::string> audio = LookupMessages(log);
    // The size is asserted before fixed positions are read. The positions follow the entry list,
    // so reordering the audio entries changes which messages stand at 0 and 3.
    ASSERT_EQ(audio.size(), 8u);
    EXPECT_EQ(audio[0], "Unable to find type [SedgeEngine.AudioModule.dll]SedgeEngine.Audio.AudioClipPlayable");
    EXPECT_EQ(audio[3], "Unable to find method InvokePCMReaderCallback_Internal in [SedgeEngine.AudioModule.dll]SedgeEngine.AudioClip");
}

TEST_F(ScriptingClassesTableTest, ModuleTablesAgainstCompleteAssembliesFillEverySlotSilently)
{
    FeatureTablesDroppedAtEnd tables;
    // Destroyed before the tables object, as locals end in reverse order: the stubs leave the
    // images first and the tables that point to them are dropped right after.
    DeclaredEntriesScope stubs;
    std::vector<const char*> assemblies = {"TableTest.dll"};
    for (const ModuleTable& m : kFeatureTables)
    {
        // The stubs are made from the same entry lists that fill the tables, so each name a table
        // asks for can be found, nested classes and methods included.
        stubs.Declare(sr::GetOrCreateImage(m.description().assemblyFile), m.description());
        assemblies.push_back(m.description().assemblyFile);
    }
    // The list has to contain the engine and core assemblies as well as the modules, because it is
    // handed over whole.
    std::vector<TestAssembly> list = {{"SedgeEngine.dll", 0}, {SedgeEngine::kCoreModuleAssembly, 2}};
    for (const char* name : assemblies)
        list.push_back({name, 2});
    SetTestAssemblies(list.data(), list.size());

    for (const ModuleTable& m : kFeatureTables)
    {
        SCOPED_TRACE(m.name);
        m.destroy();
        LogEntryCapture log;
        m.create();
        // A required entry that could not be found would log a message, so an empty list shows
        // that the required slots are filled. Optional entries are silent either way and are not
        // covered by this check.
        EXPECT_TRUE(LookupMessages(log).empty());
    }
    const XRScriptingClasses* xr = GetXRScriptingClasses();
    EXPECT_NE(xr->IntegratedSubsystem_1, nullptr); // generic classes by their backtick names
    EXPECT_NE(xr->IntegratedSubsystem_1, xr->IntegratedSubsystem);
    const ParticleSystemScriptingClasses* particles = GetParticleSystemScriptingClasses();
    ASSERT_NE(particles->ParticleSystem_Particle, nullptr);
    // The nested class was reached through the path with a slash and must hang below the same
    // class that the outer slot holds.
    EXPECT_EQ(particles->ParticleSystem_Particle->declaringType, particles->ParticleSystem);
    EXPECT_NE(GetSedgeAnalyticsScriptingClasses()->RemoteConfigSettingsHelper_Tag, nullptr);
    // Goes back to the list the suite started with, since other tests here look up classes in
    // TableTest.dll.
    UseTestAssemblies({"TableTest.dll"});
}

// The core table names what native code reaches in the core script module; the
// entries that module does not declare yet are listed in the test's output.
TEST_F(ScriptingClassesTableTest, CoreTableAgainstTheCoreScriptModule)
{
    // Forces a new fill under the log capture, so the messages counted below belong to this one
    // lookup.
    DestroyCoreScriptingClasses();
    LogEntryCapture log;
    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    const ScriptingClassesTableDescription& d = GetCoreScriptingClassesDescription();
    // Asserted and not just expected, because the loop reads the slots by entry index and the
    // required total in the printed line is written out by hand.
    ASSERT_EQ(d.count, 363u);
    int missingRequired = 0;
    int missingExpected = 0; // of script modules this build has: each logs its message
    std::string missing;
    for (size_t i = 0; i < d.count; ++i)
    {
        const ScriptingClassesEntry& e = d.entries[i];
        const bool required = e.kind == kScriptingRequiredClass || e.kind == kScriptingRequiredMethod;
        // Filled slots and missing optional entries are passed over; what remains is required and
        // missing.
        if (Slots(core)[i] != nullptr || !required)
            continue;
        ++missingRequired;
        // A missing entry is split by whether its script module is expected here. Only the
        // expected ones should produce a message, which the comparison after the loop checks.
        if (IsScriptClassExpected(d.assemblyFile, e.nameSpace, e.className))
            ++missingExpected;
        // The method part is added only for method entries, as class entries have a null method
        // name.
        missing += std::string(" ") + e.nameSpace + "." + e.className + (e.methodName ? std::string("::") + e.methodName : "");
    }
    EXPECT_EQ(int(LookupMessages(log).size()), missingExpected);
    EXPECT_EQ(missingExpected, 0); // a normal start logs no lookup error
    std::printf("core script module: %d of 272 required entries missing:%s\n", missingRequired, missing.c_str());
    // What the scripting bridge reads is there.
    EXPECT_EQ(core->Object, FindManagedClass(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "Object"));
    EXPECT_NE(core->MonoBehaviour, nullptr);
    EXPECT_NE(core->Coroutine, nullptr);
    // The engine image is the image of the Object class, so both must come from the same assembly.
    EXPECT_EQ(CommonScriptingClassesInstance()->engineImage, core->Object->image);
}

TEST_F(ScriptingClassesTableTest, InvokersConvertResultsAndHandExceptionsBackOrLogThem)
{
    // Take adds to this counter and it survives from test to test, so the sum checked at the end
    // has to start from 0.
    TableTest::Callbacks::s_Calls = 0;
    // The methods are static, hence the null instance. The second null means that the caller gives
    // no slot for an exception.
    EXPECT_TRUE(InvokeScriptingClassesMethod<bool>(CallbackMethod("Yes"), nullptr, nullptr));

    // With a slot the exception comes back unlogged; without one it is logged.
    System::Exception* exception = nullptr;
    {
        LogEntryCapture log;
        // An exception leaves no result, so the caller gets 0 and has to look at the slot to tell
        // this from a real 0.
        EXPECT_EQ(InvokeScriptingClassesMethod<int32_t>(CallbackMethod("Throw"), nullptr, &exception, int32_t(7)), 0);
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(sr::ExceptionMessage(exception), "thrown by a callback");
        EXPECT_FALSE(log.Has("thrown by a callback"));
    }
    {
        LogEntryCapture log;
        // The result is the same 0 as before, but without a slot the log is the only sign that the
        // method failed.
        EXPECT_EQ(InvokeScriptingClassesMethod<int32_t>(CallbackMethod("Throw"), nullptr, nullptr, int32_t(7)), 0);
        EXPECT_TRUE(log.Has("thrown by a callback"));
    }

    // A bool by reference comes back as the method left it.
    for (bool start : {false, true})
    {
        bool value = start;
        // The new value comes back twice, as the return value and through the pointer. Both
        // starting values are tried so that a constant result cannot pass.
        EXPECT_EQ(InvokeScriptingClassesMethodWithBoolReference(CallbackMethod("Flip"), nullptr, &value, &exception), !start);
        EXPECT_EQ(value, !start);
    }

    // 64-bit arguments arrive unshortened.
    const int64_t big = int64_t(0x123456789ABCDEF0);
    // The constant needs more than 32 bits, so a shortened argument would differ from it, and its
    // negative checks the sign as well. The state of 2 and the true flag add up to the 3 expected
    // below.
    InvokeScriptingClassesMethod<void>(CallbackMethod("Take"), nullptr, &exception, ScriptingEnumArgument{2}, big, -big, true);
    EXPECT_EQ(TableTest::Callbacks::s_First, big);
    EXPECT_EQ(TableTest::Callbacks::s_Second, -big);
    EXPECT_EQ(TableTest::Callbacks::s_Calls, 3);

    // A method missing from the loaded assembly calls nothing.
    exception = reinterpret_cast<System::Exception*>(0x1);
    EXPECT_FALSE(InvokeScriptingClassesMethod<bool>(nullptr, nullptr, &exception));
    // The slot held a made-up non-null pointer before the call, so finding null shows that the
    // invoker writes it even when there is no method to call.
    EXPECT_EQ(exception, nullptr);
    bool unchanged = true;
    // With no method the value is handed back as it was, here true, whereas the plain bool call
    // above gives false.
    EXPECT_TRUE(InvokeScriptingClassesMethodWithBoolReference(nullptr, nullptr, &unchanged, nullptr));
}
}
