// The build's internal calls: registered in the fixed order of the script
// classes, each by its class's registrar, before any script runs; every call
// the script layer's sources name is registered; engine classes take their
// script classes from the modules the class list gives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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
    ASSERT_EQ(count, 142u);
    int total = 0;
    for (size_t i = 0; i < count; ++i)
        total += list[i].callCount;
    EXPECT_EQ(total, 1079);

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
        EXPECT_LE(int(g_Seen.size()), list[i].callCount);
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
