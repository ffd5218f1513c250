// The build's internal calls: registered in the fixed order of the script
// classes, each by its class's registrar, before any script runs; every call
// the script layer's sources name is registered; engine classes take their
// script classes from the modules the class list gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
std::vector<std::string> g_Seen;
void RecordName(const char* name, const void*)
{
    g_Seen.push_back(name);
}

std::string ClassOf(const std::string& name)
{
    return name.substr(0, name.find("::"));
}

// Runs a script API of another subsystem's adds beyond the list (the shipped
// scripts call none of them), by class, with their counts: the asynchronous GPU
// readback's request calls and the remote settings' object read. They stand in
// the table where it puts them.
const std::map<std::string, int> kAddedBeyondTheList = {
    {"SedgeEngine.Rendering.AsyncGPUReadback", 1},
    {"SedgeEngine.Rendering.AsyncGPUReadbackRequest", 4},
    {"SedgeEngine.RemoteSettings", 1},
};

// Calls added to a listed class's run, by class: transform synchronisation's
// one-walk read of world position and rotation, its change watch (claim, read, and
// read with the pose) and its Euler angles of chosen axes (radians, degrees as sent,
// and those degrees of many rotations at once).
const std::map<std::string, int> kAddedToListedRuns = {
    {"SedgeEngine.Quaternion", 3},
    {"SedgeEngine.Transform", 4},
};
int AddedToListedRun(const char* scriptClass)
{
    const auto found = kAddedToListedRuns.find(scriptClass);
    return found == kAddedToListedRuns.end() ? 0 : found->second;
}

// The internal-call names (without parameter lists) that the script layer's
// sources bind their call slots to.
std::set<std::string> NamesUsedByTheScriptLayer()
{
    std::set<std::string> names;
    const std::regex signature(R"re("((?:Sedge|SedgeEngine)[A-Za-z0-9_./]*::[A-Za-z0-9_]+)\()re");
    for (const char* folder : {"ScriptAPI", "Packages", "Game", "Network", "Backend"})
    {
        const std::filesystem::path root = std::filesystem::path(SEDGE_SOURCE_DIR) / folder;
        if (!std::filesystem::exists(root))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.find("/Tests/") != std::string::npos ||
                (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), signature), end; it != end; ++it)
                names.insert((*it)[1].str());
        }
    }
    return names;
}

class BuildInternalCallsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
};

TEST_F(BuildInternalCallsTest, RegistrarsAddTheirOwnClassesCallsInTheListsOrder)
{
    size_t count = 0;
    const BuildInternalCallRegistrar* list = GetBuildInternalCallRegistrars(count);
    ASSERT_EQ(count, 139u + kAddedBeyondTheList.size());
    int total = 0;
    for (size_t i = 0; i < count; ++i)
        total += list[i].callCount;
    int added = 0;
    for (const auto& [name, calls] : kAddedBeyondTheList)
        added += calls;
    for (const auto& [name, calls] : kAddedToListedRuns)
        added += calls;
    EXPECT_EQ(total, 1054 + added);

    RegisterInternalCallHook(&RecordName);
    std::vector<std::string> expectedOrder;
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(list[i].scriptClass);
        if (list[i].registrar == nullptr)
            continue;
        g_Seen.clear();
        list[i].registrar();
        EXPECT_FALSE(g_Seen.empty());
        for (const std::string& name : g_Seen)
        {
            EXPECT_EQ(ClassOf(name), list[i].scriptClass) << name;
            EXPECT_NE(sr::ResolveInternalCall(name.c_str()), nullptr) << name;
        }
        expectedOrder.insert(expectedOrder.end(), g_Seen.begin(), g_Seen.end());
    }
    // The whole build registers exactly these, in this order.
    g_Seen.clear();
    RegisterBuildInternalCalls();
    UnregisterInternalCallHook(&RecordName);
    EXPECT_EQ(g_Seen, expectedOrder);
}

// The build's registration list: each script class's run of internal calls, in
// the order they are registered, with the number of calls the shipped scripts
// use. A class stands twice where two modules add calls to it. Every module that
// is built registers its runs whole, in this order and with these counts; the
// runs of modules not built yet (below) are left out until they land.
struct ListedRun
{
    const char* scriptClass;
    int count;
};
const ListedRun kRegistrationList[] = {
    {"SedgeEngine.Animation", 3},
    {"SedgeEngine.AndroidJNIHelper", 1},
    {"SedgeEngine.AndroidJNI", 60},
    {"SedgeEngine.Animator", 27},
    {"SedgeEngine.CameraRaycastHelper", 2},
    {"SedgeEngine.Input", 24},
    {"SedgeEngine.JsonUtility", 1},
    {"SedgeEngine.ParticleSystem", 5},
    {"SedgeEngine.ParticleCollisionEvent", 1},
    {"SedgeEngine.ParticleSystemExtensionsImpl", 1},
    {"SedgeEngine.ParticleSystem/MainModule", 8},
    {"SedgeEngine.ParticleSystem/EmissionModule", 1},
    {"SedgeEngine.ParticleSystemRenderer", 1},
    {"SedgeEngine.CanvasGroup", 5},
    {"SedgeEngine.CanvasRenderer", 22},
    {"SedgeEngine.RectTransformUtility", 3},
    {"SedgeEngine.Canvas", 21},
    {"SedgeEngine.UISystemProfilerApi", 3},
    {"SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform", 18},
    {"SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard", 3},
    {"SedgeEngine.Event", 20},
    {"SedgeEngine.GUISettings", 1},
    {"SedgeEngine.GUIStyleState", 5},
    {"SedgeEngine.GUIStyle", 38},
    {"SedgeEngine.GUI", 19},
    {"SedgeEngine.GUIClip", 6},
    {"SedgeEngine.GUILayoutUtility", 2},
    {"SedgeEngine.GUIUtility", 16},
    {"SedgeEngine.Analytics.CustomEventData", 9},
    {"SedgeEngine.RemoteConfigSettings", 1},
    {"SedgeEngine.Analytics.Analytics", 3},
    {"SedgeEngine.AudioClip", 8},
    {"SedgeEngine.AudioSource", 9},
    {"SedgeEngine.Experimental.Audio.AudioSampleProvider", 2},
    {"SedgeEngine.Application", 20},
    {"SedgeEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings", 1},
    {"SedgeEngine.SpriteRenderer", 4},
    {"SedgeEngine.SedgeLogWriter", 1},
    {"SedgeEngine.DebugLogHandler", 2},
    {"SedgeEngine.Debug", 2},
    {"SedgeEngine.Gizmos", 7},
    {"SedgeEngine.NoAllocHelpers", 1},
    {"SedgeEngine.Profiling.Profiler", 2},
    {"SedgeEngine.Random", 6},
    {"SedgeEngine.Cursor", 1},
    {"SedgeEngine.Display", 3},
    {"SedgeEngine.Gradient", 3},
    {"SedgeEngine.Experimental.Rendering.GraphicsFormatUtility", 5},
    {"SedgeEngine.Rendering.GraphicsSettings", 1},
    {"SedgeEngine.Light", 3},
    {"SedgeEngine.Matrix4x4", 3},
    {"SedgeEngine.Vector3", 1},
    {"SedgeEngine.Quaternion", 8},
    {"SedgeEngine.Mathf", 3},
    {"SedgeEngine.MonoBehaviour", 15},
    {"SedgeEngine.RectTransform", 11},
    {"SedgeEngine.SceneManagement.Scene", 2},
    {"SedgeEngine.AnimationCurve", 7},
    {"SedgeEngine.GameObject", 17},
    {"SedgeEngine.SystemInfo", 28},
    {"SedgeEngine.TextAsset", 1},
    {"SedgeEngine.Object", 13},
    {"SedgeEngine.AsyncOperation", 3},
    {"SedgeEngine.Screen", 6},
    {"SedgeEngine.Graphics", 12},
    {"SedgeEngine.GL", 15},
    {"SedgeEngine.QualitySettings", 3},
    {"SedgeEngine.RenderSettings", 4},
    {"SedgeEngine.Shader", 3},
    {"SedgeEngine.Material", 22},
    {"SedgeEngine.ComputeShader", 1},
    {"SedgeEngine.iOS.NotificationHelper", 2},
    {"SedgeEngine.Coroutine", 1},
    {"SedgeEngine.ScriptableObject", 2},
    {"SedgeEngine.SceneManagement.SceneManager", 5},
    {"SedgeEngine.Texture", 8},
    {"SedgeEngine.Texture2D", 13},
    {"SedgeEngine.Cubemap", 2},
    {"SedgeEngine.Texture3D", 4},
    {"SedgeEngine.Texture2DArray", 2},
    {"SedgeEngine.CubemapArray", 2},
    {"SedgeEngine.RenderTexture", 18},
    {"SedgeEngine.Handheld", 1},
    {"SedgeEngine.S2D.SpriteAtlasManager", 1},
    {"SedgeEngine.S2D.SpriteAtlas", 1},
    {"SedgeEngine.Sprite", 16},
    {"SedgeEngine.TouchScreenKeyboard", 12},
    {"Sedge.Collections.LowLevel.Unsafe.UnsafeUtility", 3},
    {"SedgeEngine.Behaviour", 3},
    {"SedgeEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem", 1},
    {"SedgeEngine.Component", 6},
    {"SedgeEngine.RectOffset", 14},
    {"SedgeEngine.GUILayer", 1},
    {"SedgeEngine.Light", 9},
    {"SedgeEngine.MeshFilter", 3},
    {"SedgeEngine.Resources", 4},
    {"SedgeEngine.Time", 9},
    {"SedgeEngine.Playables.PlayableHandle", 2},
    {"SedgeEngine.Camera", 36},
    {"SedgeEngine.Mesh", 14},
    {"SedgeEngine.PlayerPrefs", 6},
    {"SedgeEngine.SortingLayer", 1},
    {"SedgeEngine.ComputeBuffer", 4},
    {"SedgeEngine.PlayerConnectionInternal", 7},
    {"SedgeEngine.Transform", 29},
    {"SedgeEngine.UnhandledExceptionHandler", 1},
    {"SedgeEngine.CullingGroup", 1},
    {"SedgeEngine.Renderer", 15},
    {"Sedge.Jobs.JobHandle", 1},
    {"SedgeEngine.ImageConversion", 2},
    {"SedgeEngine.Rigidbody", 19},
    {"SedgeEngine.Collider", 3},
    {"SedgeEngine.CharacterController", 2},
    {"SedgeEngine.SphereCollider", 4},
    {"SedgeEngine.Joint", 3},
    {"SedgeEngine.SpringJoint", 3},
    {"SedgeEngine.PhysicsScene", 3},
    {"SedgeEngine.Physics", 3},
    {"SedgeEngine.PhysicsScene2D", 4},
    {"SedgeEngine.Physics2D", 3},
    {"SedgeEngine.Rigidbody2D", 10},
    {"SedgeEngine.TextGenerator", 9},
    {"SedgeEngine.GUIText", 1},
    {"SedgeEngine.TextMesh", 3},
    {"SedgeEngine.Font", 5},
    {"SedgeEngine.TextCore.LowLevel.FontEngine", 12},
    {"SedgeEngine.Networking.CertificateHandler", 1},
    {"SedgeEngine.Networking.DownloadHandler", 3},
    {"SedgeEngine.Networking.DownloadHandlerBuffer", 1},
    {"SedgeEngine.Networking.SedgeWebRequest", 23},
    {"SedgeEngine.Networking.UploadHandler", 1},
    {"SedgeEngine.Networking.UploadHandlerRaw", 2},
    {"SedgeEngine.Video.VideoPlayer", 3},
    {"SedgeEngine.Networking.ConnectionConfigInternal", 30},
    {"SedgeEngine.Networking.HostTopologyInternal", 6},
    {"SedgeEngine.Networking.ConnectionSimulatorConfigInternal", 2},
    {"SedgeEngine.Networking.GlobalConfigInternal", 13},
    {"SedgeEngine.Networking.NetworkTransport", 30},
    {"SedgeEngine.Video.VideoPlayer", 1},
};

// The classes of the modules not yet in this build: Game Center and the
// low-level network transport.
const std::set<std::string> kNotBuiltYet = {
    "SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform",
    "SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard",
};


std::string DescribeRuns(const std::vector<std::pair<std::string, int>>& runs)
{
    std::string text;
    for (const auto& [name, count] : runs)
        text += "\n  " + name + " (" + std::to_string(count) + ")";
    return text;
}

// The registrar table is the list, run for run; the whole build registers each
// built module's runs in the list's order with the list's counts, nothing else.
TEST_F(BuildInternalCallsTest, TheBuildRegistersTheListsRunsInOrderWithTheirCounts)
{
    const size_t listed = sizeof(kRegistrationList) / sizeof(kRegistrationList[0]);
    int total = 0;
    for (const ListedRun& run : kRegistrationList)
        total += run.count;
    ASSERT_EQ(listed, 139u);
    ASSERT_EQ(total, 1054);

    size_t count = 0;
    const BuildInternalCallRegistrar* table = GetBuildInternalCallRegistrars(count);
    ASSERT_EQ(count, listed + kAddedBeyondTheList.size());
    std::vector<std::pair<std::string, int>> expected;
    for (size_t i = 0, at = 0; i < listed; ++i, ++at)
    {
        SCOPED_TRACE(kRegistrationList[i].scriptClass);
        // The runs added beyond the list register where the table puts them.
        for (; at < count && kAddedBeyondTheList.count(table[at].scriptClass) != 0; ++at)
        {
            EXPECT_EQ(table[at].callCount, kAddedBeyondTheList.at(table[at].scriptClass)) << table[at].scriptClass;
            expected.emplace_back(table[at].scriptClass, table[at].callCount);
        }
        ASSERT_LT(at, count);
        EXPECT_STREQ(table[at].scriptClass, kRegistrationList[i].scriptClass);
        const int count = kRegistrationList[i].count + AddedToListedRun(kRegistrationList[i].scriptClass);
        EXPECT_EQ(table[at].callCount, count);
        const bool built = kNotBuiltYet.count(kRegistrationList[i].scriptClass) == 0;
        EXPECT_EQ(table[at].registrar != nullptr, built);
        // (Two runs of a class meet where the modules between them are not built.)
        if (built && !expected.empty() && expected.back().first == kRegistrationList[i].scriptClass)
            expected.back().second += count;
        else if (built)
            expected.emplace_back(kRegistrationList[i].scriptClass, count);
    }

    g_Seen.clear();
    RegisterInternalCallHook(&RecordName);
    RegisterBuildInternalCalls();
    UnregisterInternalCallHook(&RecordName);
    std::vector<std::pair<std::string, int>> registered;
    for (const std::string& name : g_Seen)
    {
        const std::string scriptClass = ClassOf(name);
        if (registered.empty() || registered.back().first != scriptClass)
            registered.emplace_back(scriptClass, 0);
        ++registered.back().second;
    }
    EXPECT_EQ(registered, expected) << "registered:" << DescribeRuns(registered) << "\nlisted:" << DescribeRuns(expected);
    // Each name once.
    const std::set<std::string> distinct(g_Seen.begin(), g_Seen.end());
    EXPECT_EQ(distinct.size(), g_Seen.size());
}

// Classes whose engine module is not in this build: the list names them without
// a registrar, and their script members raise the missing-method exception.
std::set<std::string> ClassesWithoutRegistrar()
{
    size_t count = 0;
    const BuildInternalCallRegistrar* list = GetBuildInternalCallRegistrars(count);
    std::set<std::string> registered;
    std::set<std::string> unregistered;
    for (size_t i = 0; i < count; ++i)
        (list[i].registrar != nullptr ? registered : unregistered).insert(list[i].scriptClass);
    for (const std::string& name : registered)
        unregistered.erase(name);
    return unregistered;
}

TEST_F(BuildInternalCallsTest, EveryCallTheScriptLayerNamesIsRegistered)
{
    const std::set<std::string> used = NamesUsedByTheScriptLayer();
    ASSERT_FALSE(used.empty());
    const std::set<std::string> notBuilt = ClassesWithoutRegistrar();
    std::vector<std::string> missing;
    for (const std::string& name : used)
        if (sr::ResolveInternalCall(name.c_str()) == nullptr && notBuilt.count(ClassOf(name)) == 0)
            missing.push_back(name);
    std::string text;
    for (const std::string& name : missing)
        text += "\n  " + name;
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << used.size() << " internal calls are not registered:" << text;

    // So does every call slot of the listed classes, names made by macros too.
    std::set<std::string> listed;
    for (const ListedRun& run : kRegistrationList)
        listed.insert(run.scriptClass);
    struct Unresolved
    {
        const std::set<std::string>* listed;
        const std::set<std::string>* notBuilt;
        std::string text;
    } unresolved{&listed, &notBuilt, {}};
    sr::InternalCallSlot::ForEach(
        [](const sr::InternalCallSlot& slot, void* context) {
            Unresolved& u = *static_cast<Unresolved*>(context);
            const std::string signature = slot.GetSignature();
            const std::string name = signature.substr(0, signature.find('('));
            const std::string scriptClass = ClassOf(name);
            if (u.listed->count(scriptClass) != 0 && u.notBuilt->count(scriptClass) == 0 && sr::ResolveInternalCall(name.c_str()) == nullptr)
                u.text += "\n  " + signature;
        },
        &unresolved);
    EXPECT_TRUE(unresolved.text.empty()) << "call slots without a registration:" << unresolved.text;
}

// Every call slot of the script layer calls with the wire signature the engine's
// function was registered with (a mismatch would call a function through a
// pointer of another type), and the engine registers every call with its types.
TEST_F(BuildInternalCallsTest, EveryScriptCallSlotAgreesWithTheRegisteredSignature)
{
    g_Seen.clear();
    RegisterInternalCallHook(&RecordName);
    RegisterBuildInternalCalls();
    UnregisterInternalCallHook(&RecordName);
    struct Result
    {
        std::set<std::string> built;
        int checked = 0;
        std::string faults;
    } result;
    result.built.insert(g_Seen.begin(), g_Seen.end());
    sr::InternalCallSlot::ForEach(
        [](const sr::InternalCallSlot& slot, void* context) {
            Result& r = *static_cast<Result*>(context);
            const sr::InternalCallBinding* binding = sr::ResolveInternalCallBinding(slot.GetSignature());
            if (binding == nullptr)
                return;
            const std::string signature = slot.GetSignature();
            if (binding->invoker == nullptr)
            {
                // Tests register bare functions of their own under names of their own.
                if (r.built.count(signature.substr(0, signature.find('('))) != 0)
                    r.faults += "\n  " + signature + ": registered without its types";
                return;
            }
            ++r.checked;
            if (binding->signature != slot.GetWireSignature())
                r.faults += "\n  " + signature + ": registered as " + sr::DescribeWireSignature(binding->signature) +
                    ", called as " + sr::DescribeWireSignature(slot.GetWireSignature());
        },
        &result);
    EXPECT_GT(result.checked, 300);
    EXPECT_TRUE(result.faults.empty()) << result.faults;
}

TEST_F(BuildInternalCallsTest, ASlotOfAnotherWireSignatureIsRefused)
{
    AddInternalCall("SedgeEngine.Test::Twice", +[](int32_t v) { return v * 2; });
    // Types of another name but the same wire form call through the invoker.
    enum class Count : int32_t {};
    sr::InternalCall<uint32_t (*)(Count)> agreeing("SedgeEngine.Test::Twice(System.Int32)");
    EXPECT_EQ(agreeing()(Count(21)), 42u);
    auto expectRefused = [](auto& slot, auto... args) {
        try
        {
            slot()(args...);
            ADD_FAILURE() << "no exception";
        }
        catch (const sr::ScriptException& e)
        {
            ASSERT_TRUE(e.Is<System::MissingMethodException>());
            EXPECT_NE(sr::ExceptionMessage(e.Object()).find("registered as u32(u32) but called as"), std::string::npos)
                << sr::ExceptionMessage(e.Object());
        }
    };
    sr::InternalCall<float (*)(int32_t)> wrongResult("SedgeEngine.Test::Twice(System.Int32)");
    expectRefused(wrongResult, 1);
    sr::InternalCall<int32_t (*)(int32_t, int32_t)> extraArgument("SedgeEngine.Test::Twice(System.Int32)");
    expectRefused(extraArgument, 1, 2);
}

// A RectTransform belongs to the core module: its script class is looked up there
// (never in the UI module's assembly).
TEST_F(BuildInternalCallsTest, RectTransformTakesItsScriptClassFromTheCoreModule)
{
    const TypeRecord* rect = UI::RectTransform::GetTypeStatic();
    EXPECT_STREQ(rect->moduleName, "Core");

    sr::Image* ui = sr::GetOrCreateImage("SedgeEngine.UIModule.dll");
    struct UIRectTransform : SedgeEngine::Transform
    {
    };
    static sr::Class* s_UIClass = sr::DefineClass<UIRectTransform, SedgeEngine::Transform>(ui, "SedgeEngine", "RectTransform").Get();
    UseTestAssemblies({"SedgeEngine.UIModule.dll"});
    const sr::Class* mapped = MonoManagerInstance().ScriptClassOfNativeType(rect);
    EXPECT_NE(mapped, s_UIClass);
    EXPECT_EQ(mapped, FindManagedClassInAssembly(SedgeEngine::kCoreModuleAssembly, "SedgeEngine",
                          FindManagedClassInAssembly(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "RectTransform")
                              ? "RectTransform" : "Transform"));
    UseTestAssemblies({});
}
}
