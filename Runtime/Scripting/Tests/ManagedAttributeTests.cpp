// The attribute answers per script class (required components, the class that
// disallows a second instance, the default execution order), the scanner's
// usage rules, the class-proxy registry and the thread-local pair.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManagedProxySupport.h"
#include "Runtime/Scripting/ScriptingProfiler.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/Attributes.h"

// The class library's usage declaration, in the layout the scanner reads first.
namespace System
{
// Fields are registered by name in Register below. The constructor takes inherited before
// allowMultiple, the reverse of the field order, so (4, false, true) means targets 4, not
// inherited, several allowed.
struct AttributeUsageAttribute : Attribute
{
    int32_t m_attributeTarget;
    bool m_allowMultiple;
    bool m_inherited;
    AttributeUsageAttribute(int32_t targets, bool inherited, bool allowMultiple)
    {
        m_attributeTarget = targets;
        m_inherited = inherited;
        m_allowMultiple = allowMultiple;
    }
};
}

namespace AttrTest
{
using SedgeEngine::DefaultExecutionOrder;
using SedgeEngine::DisallowMultipleComponent;
using SedgeEngine::RequireComponent;
using SedgeEngine::TypeOf;

// These four serve as the required types in RequireComponent; their class identity is what the
// tests compare.
struct Rigid : System::Object {};
struct Collider : System::Object {};
struct Mesh : System::Object {};
struct Light : System::Object {};

struct Vehicle : System::Object {};
struct Tank : Vehicle {};
struct Plain : System::Object {};
struct PlainChild : Plain {};

// Usage variants, read by the scanner.
struct MethodOnly : System::Attribute {};          // methods only
struct NotInherited : System::Attribute {};        // classes, not inherited
struct InheritedMark : System::Attribute {};       // classes, inherited
struct DerivedMark : InheritedMark {};             // usage from its base
struct Undeclared : System::Attribute {};          // no usage: everything

// Carries attributes on the type and on Fire, so a scan can be checked for telling the two places
// apart.
struct Marked : System::Object
{
    void Fire() {}
};
struct MarkedChild : Marked {};

// Attributes are attached here at registration, not in the struct definitions, so a new test class
// needs both a struct and an entry here. Bases are defined ahead of their subclasses, and the
// usage attribute ahead of the classes that carry it.
void Register(sr::Image* image)
{
    using System::AttributeUsageAttribute;
    sr::DefineClass<AttributeUsageAttribute, System::Attribute>(image, "System", "AttributeUsageAttribute")
        .Field("m_attributeTarget", &AttributeUsageAttribute::m_attributeTarget)
        .Field("m_allowMultiple", &AttributeUsageAttribute::m_allowMultiple)
        .Field("m_inherited", &AttributeUsageAttribute::m_inherited);
    sr::DefineClass<Rigid, System::Object>(image, "AttrTest", "Rigid");
    sr::DefineClass<Collider, System::Object>(image, "AttrTest", "Collider");
    sr::DefineClass<Mesh, System::Object>(image, "AttrTest", "Mesh");
    sr::DefineClass<Light, System::Object>(image, "AttrTest", "Light");

    // Two requirements naming three types on the class, one on its base; the
    // base and the class both disallow a second instance; an execution order.
    sr::DefineClass<Vehicle, System::Object>(image, "AttrTest", "Vehicle")
        .Attribute<RequireComponent>(TypeOf<Light>())
        .Attribute<DisallowMultipleComponent>()
        .Attribute<DefaultExecutionOrder>(-40);
    // A query on Tank yields Rigid, Collider and Mesh from its own attributes, then Light from
    // Vehicle. The expected list in the first test relies on this order of attributes and
    // arguments.
    sr::DefineClass<Tank, Vehicle>(image, "AttrTest", "Tank")
        .Attribute<RequireComponent>(TypeOf<Rigid>(), TypeOf<Collider>())
        .Attribute<RequireComponent>(TypeOf<Mesh>())
        .Attribute<DisallowMultipleComponent>()
        .Attribute<DefaultExecutionOrder>(15);
    sr::DefineClass<Plain, System::Object>(image, "AttrTest", "Plain");
    sr::DefineClass<PlainChild, Plain>(image, "AttrTest", "PlainChild").Attribute<DisallowMultipleComponent>();

    // The arguments are targets, inherited and allowMultiple. They must agree with the usages
    // table in the scanner test, which expects 0x40, 1, 0 for this class.
    sr::DefineClass<MethodOnly, System::Attribute>(image, "AttrTest", "MethodOnly").Attribute<AttributeUsageAttribute>(0x40, true, false);
    sr::DefineClass<NotInherited, System::Attribute>(image, "AttrTest", "NotInherited").Attribute<AttributeUsageAttribute>(4, false, true);
    sr::DefineClass<InheritedMark, System::Attribute>(image, "AttrTest", "InheritedMark").Attribute<AttributeUsageAttribute>(4, true, false);
    // Has no usage of its own on purpose: reading it must fall back to InheritedMark's 4, true,
    // false.
    sr::DefineClass<DerivedMark, InheritedMark>(image, "AttrTest", "DerivedMark");
    sr::DefineClass<Undeclared, System::Attribute>(image, "AttrTest", "Undeclared");
    // MethodOnly is attached twice. The one before Method lands on the type, where its usage does
    // not apply; the one after it lands on Fire. The scanner must report just the second.
    sr::DefineClass<Marked, System::Object>(image, "AttrTest", "Marked")
        .Attribute<NotInherited>()
        .Attribute<DerivedMark>()
        .Attribute<MethodOnly>()
        .Method<&Marked::Fire>("Fire")
        .Attribute<MethodOnly>();
    sr::DefineClass<MarkedChild, Marked>(image, "AttrTest", "MarkedChild");
}
}

namespace
{
template<class T>
sr::Class* C()
{
    return sr::ClassOf<T>();
}

class ManagedAttributeTest : public ::testing::Test
{
protected:
    // Runs once for the suite. The engine's attribute classes are registered first because
    // AttrTest::Register attaches them to its own classes.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterAttributeClasses(sr::GetOrCreateImage("AttrTest.CoreModule.dll"));
            AttrTest::Register(sr::GetOrCreateImage("AttrTest.dll"));
        }));
    }

    void SetUp() override
    {
        // The engine's attribute classes are found through the assemblies.
        sr::GetOrCreateImage("SedgeEngine.dll");
        // The second name is read from the image that holds RequireComponent, so the entry keeps
        // matching if the registration above uses another image name.
        SetTestAssemblies({{"SedgeEngine.dll", 0}, {C<SedgeEngine::RequireComponent>()->image->name.c_str(), 2}});
        CreateManagedAttributeManager();
        m_Manager = ManagedAttributeManagerInstance();
        // The tests compare scan counts, and answers cached by an earlier test would hide scans
        // that they expect to see.
        m_Manager->ClearCaches();
    }

    ManagedAttributeManager* m_Manager = nullptr;
};

// Covers the three per-class queries twice over: first for their values, then for the number of
// scans they cost.
TEST_F(ManagedAttributeTest, AnswersPerClassAreReadFromTheChainAndCached)
{
    // Stops here if the engine's attribute class was not found, since the queries below would then
    // fail for a reason that has nothing to do with the chain walk.
    ASSERT_EQ(RequireComponentAttributeClass(), C<SedgeEngine::RequireComponent>());

    dynamic_array<sr::Class*> required(kMemTempAlloc);
    required.push_back(C<AttrTest::Plain>()); // appended to, not replaced
    GetScriptRequiredComponentClasses(C<AttrTest::Tank>(), required);
    const std::vector<sr::Class*> expected = {C<AttrTest::Plain>(), C<AttrTest::Rigid>(), C<AttrTest::Collider>(),
        C<AttrTest::Mesh>(), C<AttrTest::Light>()};
    EXPECT_EQ(std::vector<sr::Class*>(required.begin(), required.end()), expected);

    // For Tank the three answers combine the chain differently. The disallowing class is Vehicle
    // although Tank is marked too, the order is Tank's own 15 and not Vehicle's -40, and the
    // required count adds both levels: 3 + 1 = 4.
    struct Case
    {
        sr::Class* klass;
        sr::Class* disallowing;
        int32_t order;
        size_t requiredCount;
    } cases[] = {
        {C<AttrTest::Tank>(), C<AttrTest::Vehicle>(), 15, 4}, // the most basic marked class
        {C<AttrTest::Vehicle>(), C<AttrTest::Vehicle>(), -40, 1},
        {C<AttrTest::PlainChild>(), C<AttrTest::PlainChild>(), 0, 0},
        {C<AttrTest::Plain>(), nullptr, 0, 0},
    };
    // The first pass fills the caches and the second must give the same answers from them. Plain
    // shows that a negative result is cached as well: its null, 0 and empty list cost no scan the
    // second time.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Taken anew in each pass, so the scans of the first pass do not count against the second.
        const int scansBefore = m_Manager->GetScanCount();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.klass->name + (pass ? " cached" : ""));
            EXPECT_EQ(m_Manager->FindDisallowMultipleClass(c.klass), c.disallowing);
            EXPECT_EQ(m_Manager->GetDefaultExecutionOrder(c.klass), c.order);
            dynamic_array<sr::Class*> list(kMemTempAlloc);
            m_Manager->GetRequiredComponentClasses(c.klass, list);
            EXPECT_EQ(list.size(), c.requiredCount);
        }
        // The second pass answers from the caches without scanning.
        if (pass == 1)
        {
            EXPECT_EQ(m_Manager->GetScanCount(), scansBefore);
        }
    }

    // The clearing callback empties the caches: the next query scans again.
    const int scans = m_Manager->GetScanCount();
    // Plain was cached above, so the one extra scan after this call can come only from the emptied
    // cache.
    GetGlobalCallbacks().clearScriptingCaches.Invoke();
    EXPECT_EQ(m_Manager->GetDefaultExecutionOrder(C<AttrTest::Plain>()), 0);
    EXPECT_EQ(m_Manager->GetScanCount(), scans + 1);
}

// Usage declarations are read first, then applied to scans of a method, a class chain and a whole
// image. The last lines check the limits of the filter itself.
TEST_F(ManagedAttributeTest, ScannerHonoursUsageDeclarations)
{
    // Undeclared shows the defaults: targets -1, which has every bit set, inherited, and one
    // instance. DerivedMark must report the values of its base, not these defaults.
    struct UsageCase
    {
        sr::Class* attribute;
        int32_t targets;
        uint8_t inherited;
        uint8_t allowMultiple;
    } usages[] = {
        {C<AttrTest::MethodOnly>(), 0x40, 1, 0},
        {C<AttrTest::NotInherited>(), 4, 0, 1},
        {C<AttrTest::DerivedMark>(), 4, 1, 0}, // declared on its base
        {C<AttrTest::Undeclared>(), -1, 1, 0},
        {C<System::AttributeUsageAttribute>(), 4, 1, 0},
    };
    for (const UsageCase& u : usages)
    {
        AttributeUsage usage;
        ReadAttributeUsage(u.attribute, usage);
        EXPECT_EQ(usage.targets, u.targets) << u.attribute->name;
        EXPECT_EQ(usage.inherited, u.inherited) << u.attribute->name;
        EXPECT_EQ(usage.allowMultiple, u.allowMultiple) << u.attribute->name;
    }

    // The filter derives its scan flags from the usage of the classes added. MethodOnly targets
    // methods, so type attributes need not be visited at all.
    AttributeScanFilter methodsOnly;
    ASSERT_TRUE(methodsOnly.Add(C<AttrTest::MethodOnly>()));
    EXPECT_EQ(methodsOnly.ScanFlags(), uint32_t(kScanMethodAttributes));
    {
        // Only the method attribute is found, not the same class on the type.
        AttributeScanResult result;
        // Type attributes are asked for as well, which makes the single hit meaningful: the
        // MethodOnly on Marked itself is passed over because of its usage, not because the scan
        // skipped types.
        ScanClassAttributes(methodsOnly, C<AttrTest::Marked>(), kScanTypeAttributes | kScanMethodAttributes, result);
        ASSERT_EQ(result.Hits().size(), 1u);
        EXPECT_EQ(result.Hits()[0].targetMethod, FindManagedMethod(C<AttrTest::Marked>(), "Fire"));
        EXPECT_EQ(result.Hits()[0].CountInstances(), 1);
    }

    // On the subclass: the inherited attribute is found on the base, the other not.
    AttributeScanFilter typeLevel;
    ASSERT_TRUE(typeLevel.Add(C<AttrTest::NotInherited>()));
    ASSERT_TRUE(typeLevel.Add(C<AttrTest::InheritedMark>()));
    EXPECT_EQ(typeLevel.ScanFlags(), uint32_t(kScanTypeAttributes));
    // Marked gives two hits, NotInherited and DerivedMark. MarkedChild gives one, since
    // NotInherited stops at the class that carries it.
    for (sr::Class* klass : {C<AttrTest::Marked>(), C<AttrTest::MarkedChild>()})
    {
        AttributeScanResult result;
        ScanClassAttributes(typeLevel, klass, kScanTypeAttributes, result);
        const bool onBase = klass == C<AttrTest::Marked>();
        ASSERT_EQ(result.Hits().size(), onBase ? 2u : 1u) << klass->name;
        // The last hit is the inherited attribute in both rounds: second of two on Marked, sole
        // hit on MarkedChild. This depends on the order in which Register attaches the two
        // attributes.
        const AttributeHit& inherited = result.Hits().back();
        EXPECT_EQ(inherited.attributeClass, C<AttrTest::InheritedMark>());
        // The target is the class that carries the attribute, not the one scanned, so it is Marked
        // for MarkedChild too.
        EXPECT_EQ(inherited.targetClass, C<AttrTest::Marked>());
        // A derived attribute class counts as an instance of the requested one.
        EXPECT_EQ(inherited.CountInstances(), 1);
        EXPECT_TRUE(sr::Is<AttrTest::DerivedMark>(inherited.GetInstance(0)));
    }

    // A whole image: every class that carries it, directly or by inheritance.
    {
        AttributeScanFilter inheritedOnly;
        ASSERT_TRUE(inheritedOnly.Add(C<AttrTest::InheritedMark>()));
        AttributeScanResult result;
        // The two hits come from Marked itself and from MarkedChild through inheritance. Both name
        // Marked as target, so hits here count the classes reached and not the places of
        // declaration.
        ScanImageAttributes(inheritedOnly, C<AttrTest::Marked>()->image, kScanTypeAttributes, result);
        ASSERT_EQ(result.Hits().size(), 2u);
        EXPECT_EQ(result.Hits()[0].targetClass, C<AttrTest::Marked>());
        EXPECT_EQ(result.Hits()[1].targetClass, C<AttrTest::Marked>());
    }

    // Adding one class again and again still fills the filter: a duplicate takes a slot of its
    // own. Once kMaxClasses are in, Add returns false, as it does for null.
    AttributeScanFilter full;
    for (int i = 0; i < AttributeScanFilter::kMaxClasses; ++i)
        EXPECT_TRUE(full.Add(C<AttrTest::Undeclared>()));
    EXPECT_FALSE(full.Add(C<AttrTest::Undeclared>()));
    EXPECT_FALSE(typeLevel.Add(nullptr));
}

namespace proxy
{
// Records the order of the callbacks. Each one logs before it does its work, so a call shows up
// whatever the resolve or clear does.
std::vector<std::string> s_Calls;
const ScriptingClassProxyDescription kFound{"mscorlib.dll", "System", nullptr, "String", 8};
// Names a class that the library does not have, to follow a failed lookup through resolve and
// clear.
const ScriptingClassProxyDescription kMissing{"mscorlib.dll", "System", nullptr, "NoSuchClass", 8};
ScriptingClassProxy s_Found;
ScriptingClassProxy s_Missing;
void InitFound() { s_Calls.push_back("init found"); ResolveScriptingClassProxy(kFound, s_Found); }
void CleanFound() { s_Calls.push_back("clean found"); ClearScriptingClassProxy(kFound, s_Found); }
void InitMissing() { s_Calls.push_back("init missing"); ResolveScriptingClassProxy(kMissing, s_Missing); }
}

// Registers two proxies on the shared registry, resolves and clears them, then puts the registry
// back.
TEST_F(ManagedAttributeTest, ClassProxiesFollowTheCommonClasses)
{
    ManagedProxyRegistry* registry = GetManagedProxyRegistry();
    ASSERT_NE(registry, nullptr);
    // The registry may already hold entries, so the checks work relative to this count, which is
    // also the size to shrink back to at the end.
    const size_t before = registry->entries.size();
    ManagedProxyRegistry::Register(registry, "::Scripting::System::StringProxy", &proxy::InitFound, &proxy::CleanFound);
    // The cleanup function is null, which ClearAll has to skip: the log after clearing holds just
    // "clean found".
    ManagedProxyRegistry::Register(registry, "::Scripting::System::NoSuchClassProxy", &proxy::InitMissing, nullptr);
    ASSERT_EQ(registry->entries.size(), before + 2);
    EXPECT_STREQ(registry->entries[before].name, "::Scripting::System::StringProxy");

    proxy::s_Calls.clear();
    // Runs the init functions in order of registration, including those of entries that were there
    // before; these do not write to s_Calls.
    ManagedProxyRegistry::ResolveAll(registry);
    EXPECT_EQ(proxy::s_Calls, (std::vector<std::string>{"init found", "init missing"}));
    EXPECT_EQ(proxy::s_Found.klass, sr::ClassOf<System::String>());
    // A resolved proxy also holds an array of length 0 through a strong handle. The check is an
    // ASSERT because the target is used right after.
    ASSERT_TRUE(proxy::s_Found.emptyArray.HasTarget());
    EXPECT_EQ(proxy::s_Found.emptyArray.kind.load(), kManagedHandleStrong);
    auto* empty = static_cast<System::Array*>(proxy::s_Found.emptyArray.Target());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_Length(), 0);
    // A class that is not found is no error: the proxy keeps a null class and gets no empty array.
    EXPECT_EQ(proxy::s_Missing.klass, nullptr);
    EXPECT_FALSE(proxy::s_Missing.emptyArray.HasTarget());

    proxy::s_Calls.clear();
    // Clears the whole registry, so entries from before this test lose their classes too.
    ManagedProxyRegistry::ClearAll(registry);
    EXPECT_EQ(proxy::s_Calls, (std::vector<std::string>{"clean found"}));
    EXPECT_EQ(proxy::s_Found.klass, nullptr);
    EXPECT_FALSE(proxy::s_Found.emptyArray.HasTarget());
    EXPECT_EQ(proxy::s_Found.emptyArray.kind.load(), kManagedHandleNone);
    registry->entries.resize_uninitialized(before); // the registry as other tests (and a repeat) expect it
    // Resolves the earlier entries that ClearAll emptied. It follows the shrink so that this
    // test's init functions do not run again and refill their proxies.
    ManagedProxyRegistry::ResolveAll(registry);
}

TEST_F(ManagedAttributeTest, ThreadLocalPairAndProfilerState)
{
    int a = 0, b = 0;
    void* savedFirst = nullptr;
    void* savedSecond = nullptr;
    // The pair belongs to the thread running the tests, so its old values are kept and put back
    // below, before the addresses of a and b go out of scope.
    GetThreadLocalPair(&savedFirst, &savedSecond);
    SetThreadLocalPair(&a, &b);
    // Starts as non-null, so the null seen later proves that the other thread's read wrote it.
    void* otherFirst = &a;
    // Joined at once, so otherFirst is read after the thread has finished and without a race.
    std::thread([&] {
        void* second = nullptr;
        GetThreadLocalPair(&otherFirst, &second);
    }).join();
    EXPECT_EQ(otherFirst, nullptr); // per thread
    void* first = nullptr;
    void* second = nullptr;
    GetThreadLocalPair(&first, &second);
    EXPECT_EQ(first, &a);
    EXPECT_EQ(second, &b);
    SetThreadLocalPair(savedFirst, savedSecond);

    // Called twice to check that repeating the setup leaves the profiler initialized and the
    // marker intact.
    InitializeScriptingProfiler();
    InitializeScriptingProfiler();
    EXPECT_TRUE(IsScriptingProfilerInitialized());
    EXPECT_STREQ(GetGCCollectMarker().GetName(), "GC.Collect");
    EXPECT_EQ(GetGCCollectMarker().GetCategory(), 17);
    EXPECT_EQ(GetGCCollectMarker().GetFlags(), 8);
}
}
