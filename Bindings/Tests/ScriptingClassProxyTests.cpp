// Class proxies: one registry entry per proxy under its generated name, resolved
// after each load and cleared before each unload, the field accessors, and the
// registry's own storage.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bindings/ScriptingClasses/ScriptingClassProxies.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace ProxyTest
{
// The 32-bit count stands before the pointer on purpose for the offset checks: with the count at
// 16, it ends at 20, and the pointer moves up to the next multiple of 8, which is 24.
struct Labelled : System::Object
{
    int32_t m_Count;
    System::String* m_Text;
};

// The fields are registered with their m_ prefix while the accessors in the test ask for "Text"
// and "Count", so resolving has to bridge the two spellings.
void Register(sr::Image* image)
{
    sr::DefineClass<Labelled, System::Object>(image, "ProxyTest", "Labelled")
        .Field("m_Count", &Labelled::m_Count)
        .Field("m_Text", &Labelled::m_Text);
}
}

namespace
{
// Joins the two parallel arrays of a batch, where the description and the proxy at the same index
// belong together. Both pointers refer into the batch and are not owned.
struct ProxyRef
{
    const ScriptingClassProxyDescription* description;
    ScriptingClassProxy* proxy;
};

std::vector<ProxyRef> AllProxies()
{
    std::vector<ProxyRef> all;
    size_t count = 0;
    const ScriptingClassProxyBatch* const* batches = GetScriptingClassProxyBatches(count);
    for (size_t b = 0; b < count; ++b)
        for (size_t i = 0; i < batches[b]->count; ++i)
            all.push_back({&batches[b]->descriptions[i], &batches[b]->proxies[i]});
    return all;
}

// Copies the characters into a std::string before the expression ends, so the result does not
// depend on the lifetime of the generated name.
std::string NameOf(const ProxyRef& p)
{
    return ScriptingClassProxyName(*p.description).c_str();
}

// The result points into the vector passed in, so it is valid only while that vector lives and is
// not changed. It is null when no proxy has the name.
const ProxyRef* FindProxy(const std::vector<ProxyRef>& all, const char* name)
{
    for (const ProxyRef& p : all)
        if (NameOf(p) == name)
            return &p;
    return nullptr;
}

class ScriptingClassProxyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ProxyTest.dll", &ProxyTest::Register)); }
};

TEST_F(ScriptingClassProxyTest, EveryProxyIsRegisteredOnceUnderItsGeneratedName)
{
    const std::vector<ProxyRef> all = AllProxies();
    // This total and the core module count of 314 below are fixed numbers and have to follow
    // whenever a proxy is added or removed.
    EXPECT_EQ(all.size(), 540u);
    ManagedProxyRegistry* registry = GetManagedProxyRegistry();
    ASSERT_NE(registry, nullptr);
    // A multiset keeps duplicates, so a proxy registered twice counts as 2 and fails the check; a
    // plain set would hide it.
    std::multiset<std::string> registered;
    for (const ManagedProxyEntry& e : registry->entries)
        registered.insert(e.name);
    size_t core = 0;
    for (const ProxyRef& p : all)
    {
        EXPECT_EQ(registered.count(NameOf(p)), 1u) << NameOf(p);
        // The comparison adds 1 for a proxy of the core module and 0 for others.
        core += std::string(p.description->assemblyFile) == SedgeEngine::kCoreModuleAssembly;
    }
    EXPECT_EQ(core, 314u);

    // These names are written out and not generated, so they pin the format itself: namespaces and
    // enclosing classes joined by double colons, generic classes with their parameter count after
    // an underscore, and Proxy at the end.
    const char* const names[] = {
        "::Scripting::SedgeEngine::AudioClipProxy",
        "::Scripting::SedgeEngine::Experimental::TerrainAPI::TerrainCallbacksProxy",
        "::Scripting::SedgeEngine::ParticleSystem::ParticleProxy",
        "::Scripting::Sedge::Profiling::ProfilerMarker::AutoScopeProxy",
        "::Scripting::SedgeEngine::Experimental::PlayerLoop::EarlyUpdate::AnalyticsCoreStatsUpdateProxy",
        "::Scripting::SedgeEngine::Events::SedgeEventProxy",
        "::Scripting::SedgeEngine::Events::SedgeEvent_1Proxy",
        "::Scripting::SedgeEngine::Events::SedgeEvent_4Proxy",
        "::Scripting::SedgeEngine::ExposedReference_1Proxy",
        "::Scripting::SedgeEngine::_Scripting::APIUpdating::APIUpdaterRuntimeHelpersProxy",
        "::Scripting::SedgeEngine::Rendering::CommandBufferProxy",
        "::Scripting::SedgeEngine::Tilemaps::TileBaseProxy",
        "::Scripting::SedgeEngineInternal::WebRequestUtilsProxy",
        "::Scripting::SedgeEngine::SocialPlatforms::GameCenter::GameCenterPlatformProxy",
        "::Scripting::SedgeEngine::Animations::AnimationClipPlayableProxy",
        "::Scripting::SedgeEngine::Experimental::Animations::AnimationStreamProxy",
        "::Scripting::SedgeEngineInternal::Video::VideoPlaybackMgrProxy",
        "::Scripting::SedgeEngine::RemoteConfigSettingsHelper::TagProxy",
        "::Scripting::SedgeEngine::AI::NavMeshProxy",
        "::Scripting::SedgeEngineInternal::Input::NativeInputSystemProxy",
        "::Scripting::SedgeEngine::XR::Tango::PoseDataProxy",
        "::Scripting::SedgeEngine::Experimental::XR::XRCameraSubsystemProxy",
        "::Scripting::SedgeEngine::IntegratedSubsystem_1Proxy",
        "::Scripting::SedgeEngine::XR::InputTrackingProxy",
    };
    for (const char* name : names)
        EXPECT_EQ(registered.count(name), 1u) << name;
}

TEST_F(ScriptingClassProxyTest, ProxiesHoldTheirClassWhileLoadedAndNothingAfterClearing)
{
    const std::vector<ProxyRef> all = AllProxies();
    const ProxyRef* object = FindProxy(all, "::Scripting::SedgeEngine::ObjectProxy");
    ASSERT_NE(object, nullptr);
    sr::Class* objectClass = FindManagedClass(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "Object");
    ASSERT_NE(objectClass, nullptr);
    EXPECT_EQ(object->proxy->klass, objectClass);
    ASSERT_TRUE(object->proxy->emptyArray.HasTarget());
    // A strong handle keeps the shared empty array alive, since the collector would not otherwise
    // know that the proxy uses it.
    EXPECT_EQ(object->proxy->emptyArray.kind.load(), kManagedHandleStrong);
    auto* empty = static_cast<System::Array*>(object->proxy->emptyArray.Target());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->get_Length(), 0);
    EXPECT_EQ(empty->GetClass()->elementClass, objectClass);
    EXPECT_STREQ(g_ObjectProxyFields[0].name, "CachedPtr");
    EXPECT_EQ(g_ObjectProxyFields[0].offset, 16); // right after the object header

    // Keeps what each proxy held before clearing, nulls included, so that resolving again can be
    // checked against the same state for all of them.
    std::map<std::string, sr::Class*> resolved;
    for (const ProxyRef& p : all)
        resolved[NameOf(p)] = p.proxy->klass;

    // This empties the proxies the whole process shares. The ResolveAll further down is therefore
    // part of the test and also restores them for whatever runs next.
    ManagedProxyRegistry::ClearAll(GetManagedProxyRegistry());
    for (const ProxyRef& p : all)
    {
        EXPECT_EQ(p.proxy->klass, nullptr);
        EXPECT_FALSE(p.proxy->emptyArray.HasTarget());
        EXPECT_EQ(p.proxy->emptyArray.kind.load(), kManagedHandleNone);
    }
    // Cleared offsets are -1 because 0 would look like a real position in the object.
    EXPECT_EQ(g_ObjectProxyFields[0].offset, -1);
    EXPECT_EQ(g_ObjectProxyFields[0].field, nullptr);
    for (const ManagedFieldAccessor& a : g_GUIContentProxyFields)
        EXPECT_EQ(a.offset, -1);

    // Classes of assemblies that are not loaded stay empty and say nothing.
    LogEntryCapture log;
    // Some proxies belong to assemblies that the tests do not load. They must come back null
    // without a log entry, and the rest must find the class they had before.
    ManagedProxyRegistry::ResolveAll(GetManagedProxyRegistry());
    EXPECT_TRUE(log.entries.empty());
    for (const ProxyRef& p : all)
        EXPECT_EQ(p.proxy->klass, resolved[NameOf(p)]);
    EXPECT_EQ(g_ObjectProxyFields[0].offset, 16);

    // A system type that stands in two phases asks for the same class both times.
    EXPECT_EQ(FindProxy(all, "::Scripting::SedgeEngine::Experimental::PlayerLoop::EarlyUpdate::ClearLinesProxy")->proxy->klass,
        FindProxy(all, "::Scripting::SedgeEngine::Experimental::PlayerLoop::FixedUpdate::ClearLinesProxy")->proxy->klass);
}

TEST_F(ScriptingClassProxyTest, FieldAccessorsFollowTheClassTheyResolveWith)
{
    // The order differs from the order of the fields in the class, so the offsets can only be
    // right if each accessor is matched by name. The third name does not exist and must keep its
    // -1.
    ManagedFieldAccessor accessors[] = {{-1, "Text", nullptr}, {-1, "Count", nullptr}, {-1, "Missing", nullptr}};
    const ScriptingClassProxyDescription description{"ProxyTest.dll", "ProxyTest", nullptr, "Labelled", 8, accessors, 3};
    ScriptingClassProxy proxy;
    // The description and the proxy are locals outside the registry, so the resolve and clear
    // functions are called directly and the shared proxies stay untouched.
    ResolveScriptingClassProxy(description, proxy);
    ASSERT_NE(proxy.klass, nullptr);
    EXPECT_EQ(accessors[0].offset, 24); // after the header and the 32-bit count, pointer-aligned
    EXPECT_EQ(accessors[1].offset, 16);
    EXPECT_NE(accessors[0].field, nullptr);
    EXPECT_EQ(accessors[2].offset, -1); // a missing field is never an offset
    EXPECT_EQ(accessors[2].field, nullptr);
    ClearScriptingClassProxy(description, proxy);
    for (const ManagedFieldAccessor& a : accessors)
    {
        EXPECT_EQ(a.offset, -1);
        EXPECT_EQ(a.field, nullptr);
    }
    ClearScriptingClassProxy(description, proxy); // clearing an empty proxy is harmless
    EXPECT_FALSE(proxy.emptyArray.HasTarget());
}

// Registering needs a resolve function, but the growth test looks at storage alone and never runs
// it.
void ResolveNothing() {}

TEST(ManagedProxyRegistry, GrowsPastItsFirstHundredAndTwentyEightEntriesInOrder)
{
    ManagedProxyRegistry registry;
    EXPECT_EQ(registry.entries.capacity(), 128u);
    // All the names are made before the first is registered. Adding more strings later could move
    // the earlier ones and leave the pointers handed to Register dangling.
    std::vector<std::string> names;
    for (int i = 0; i < 129; ++i)
        names.push_back("proxy" + std::to_string(i));
    for (const std::string& name : names)
        ManagedProxyRegistry::Register(&registry, name.c_str(), &ResolveNothing, nullptr);
    // The 129th entry is the first that does not fit into 128, and the storage doubles to 256.
    EXPECT_EQ(registry.entries.capacity(), 256u);
    // The size is asserted because the loop below indexes the entries by the number of names.
    ASSERT_EQ(registry.entries.size(), 129u);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(registry.entries[i].name, names[i].c_str());
}
}
