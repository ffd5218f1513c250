// AddComponent for a script type, as the game-object binding decides it: what
// each refusal logs, at which level and against which object.
#include <gtest/gtest.h>

#include <string>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
// Asks the engine's component-adding binding for types it must refuse, and checks the null result,
// the logged text, its level and the object it is logged against. Scripting starts once for the
// suite with no test assemblies, so the cases use only engine and system types.
class GameObjectBindingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
};

TEST_F(GameObjectBindingTest, AddComponentRefusalsAreLoggedAgainstTheGameObject)
{
    // Bound by its registered name, so the call skips the script API's own AddComponent. Calling
    // add() yields the function, which then takes the object and the type.
    sr::InternalCall<ScriptingObjectPtr (*)(ScriptingObjectPtr, System::Type*)> add(
        "SedgeEngine.GameObject::Internal_AddComponentWithType(System.Type)");
    GameObject& go = CreateGameObject("Host");
    const int32_t id = go.GetInstanceID();
    ScriptingObjectPtr self = ScriptingWrapperFor(&go);
    ASSERT_NE(self, nullptr);
    sr::Class* monoBehaviour = FindManagedClass(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "MonoBehaviour");
    ASSERT_NE(monoBehaviour, nullptr);

    struct Case
    {
        const char* what;
        System::Type* type;
        const char* message;
        // The one level bit expected in the entry: an error for MonoBehaviour, a scripting warning
        // for the other two.
        uint32_t mode;
    } cases[] = {
        {"no type", nullptr, "AddComponent asking for invalid type", kScriptingWarning},
        {"the script component base", sr::TypeObjectOf(monoBehaviour),
            "AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead.",
            kError},
        {"a class that is no engine type", sr::TypeObjectOf(sr::ClassOf<System::String>()),
            "AddComponent asking for \"String\" which is not a Sedge engine type.", kScriptingWarning},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // New for each case, so an entry from an earlier refusal cannot satisfy a later one.
        LogEntryCapture log;
        EXPECT_EQ(add()(self, c.type), nullptr);
        const CapturedLogEntry* entry = log.Find(c.message);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->message, c.message);
        // The mask keeps three level bits and ignores any others the entry carries.
        EXPECT_EQ(entry->mode & (kError | kScriptingWarning | kLog), c.mode);
        EXPECT_EQ(entry->instanceID, id);
    }
    // The host still has a single component, so no refusal added one.
    EXPECT_EQ(go.GetComponentCount(), 1);
    // The fixture has no TearDown, so the test destroys its object itself.
    DestroyObjectHighLevel(&go);
}
}
