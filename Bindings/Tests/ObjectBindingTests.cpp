// The engine-object calls as script code makes them: destroying now and later,
// the text form, the lookup by instance ID, hide flags, names and cloning.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
using Self = ScriptingObjectPtr;

// Each member pairs a call's signature text with the C++ function type used to call it, and the
// two must agree. `call.destroy()` yields the function and the second pair of parentheses calls
// it, as in `call.destroy()(wrapper, 0.0f)`.
struct Calls
{
    sr::InternalCall<void (*)(Self, float)> destroy{"SedgeEngine.Object::Destroy(SedgeEngine.Object,System.Single)"};
    sr::InternalCall<void (*)(Self, bool)> destroyImmediate{"SedgeEngine.Object::DestroyImmediate(SedgeEngine.Object,System.Boolean)"};
    sr::InternalCall<System::String* (*)(Self)> toString{"SedgeEngine.Object::ToString(SedgeEngine.Object)"};
    sr::InternalCall<Self (*)(int32_t)> find{"SedgeEngine.Object::FindObjectFromInstanceID(System.Int32)"};
    // The text shows no parameters because this is an instance call. The object still goes in as
    // the first native argument.
    sr::InternalCall<int32_t (*)(Self)> getHideFlags{"SedgeEngine.Object::get_hideFlags()"};
    sr::InternalCall<void (*)(Self, int32_t)> setHideFlags{"SedgeEngine.Object::set_hideFlags(SedgeEngine.HideFlags)"};
    sr::InternalCall<System::String* (*)(Self)> getName{"SedgeEngine.Object::GetName(SedgeEngine.Object)"};
    sr::InternalCall<void (*)(Self, System::String*)> setName{"SedgeEngine.Object::SetName(SedgeEngine.Object,System.String)"};
    sr::InternalCall<Self (*)(Self)> clone{"SedgeEngine.Object::Internal_CloneSingle(SedgeEngine.Object)"};
    sr::InternalCall<int32_t (*)()> instanceIDOffset{"SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()"};
    sr::InternalCall<void (*)(Self)> dontDestroyOnLoad{"SedgeEngine.Object::DontDestroyOnLoad(SedgeEngine.Object)"};
};

// Runs the call and returns the class name of the script exception it raised, or an empty string
// when it raised none. Other C++ exceptions are not caught and fail the test.
std::string RaisedClass(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        return e.Object()->GetClass()->name;
    }
    return "";
}

class ObjectBindingTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    // Destroy leaves its work to the delayed call manager, so each test runs with one installed,
    // reached as m_Calls. TearDown puts the earlier state back.
    void SetUp() override { InstallDelayedCallManager(); }
    void TearDown() override { RestoreDelayedCallManager(); }

    Calls call;
};

TEST_F(ObjectBindingTest, DestroyNowDisablesBehavioursAndDestroysAtTheNextDelayedCalls)
{
    GameObject& go = CreateGameObject("Doomed");
    gameobject_test::TestBehaviour* behaviour = gameobject_test::NewBehaviour("b");
    go.AppendComponent(behaviour);
    ASSERT_TRUE(behaviour->GetEnabled());
    // The reference `go` dangles once the object is destroyed, so the ID is taken now and
    // existence is checked by lookup.
    const int32_t id = go.GetInstanceID();
    // The script wrapper outlives the native object. The checks after the destruction use it as a
    // reference to a destroyed object.
    Self wrapper = ScriptingWrapperFor(&go);

    call.destroy()(wrapper, 0.0f);
    EXPECT_FALSE(behaviour->GetEnabled()); // at once
    EXPECT_NE(Object::IDToPointer(id), nullptr); // destroyed later
    // With a delay of 0 the destruction is already due, so one update is enough to run it.
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_EQ(sr::ToUtf8(call.toString()(wrapper)), "null");

    // Null and destroyed objects: nothing happens, nothing is raised.
    EXPECT_EQ(RaisedClass([&] { call.destroy()(nullptr, 0.0f); }), "");
    // The wrapper itself is not null here, only its native object is gone, and a non-zero delay
    // makes no difference.
    EXPECT_EQ(RaisedClass([&] { call.destroy()(wrapper, 1.0f); }), "");
    EXPECT_EQ(RaisedClass([&] { call.destroyImmediate()(wrapper, false); }), "");
    // Calls that need the object raise the null-reference exception.
    EXPECT_EQ(RaisedClass([&] { call.getName()(wrapper); }), "NullReferenceException");
    EXPECT_EQ(RaisedClass([&] { call.getHideFlags()(wrapper); }), "NullReferenceException");
}

TEST_F(ObjectBindingTest, NamesTextFormHideFlagsAndLookUpByInstanceID)
{
    GameObject& go = CreateGameObject("Thing");
    Self wrapper = ScriptingWrapperFor(&go);
    // The text form is the object's name followed by its full script class name in parentheses.
    EXPECT_EQ(sr::ToUtf8(call.toString()(wrapper)), "Thing (SedgeEngine.GameObject)");
    call.setName()(wrapper, nullptr); // a null name is the empty name
    EXPECT_STREQ(go.GetName(), "");
    call.setName()(wrapper, sr::Str("Renamed"));
    EXPECT_EQ(sr::ToUtf8(call.getName()(wrapper)), "Renamed");

    // 0x14 sets two separate bits, 16 and 4. Reading it back both from script and from the native
    // object shows that the mask crosses unchanged in each direction.
    call.setHideFlags()(wrapper, 0x14);
    EXPECT_EQ(call.getHideFlags()(wrapper), 0x14);
    EXPECT_EQ(go.GetHideFlags(), 0x14);
    call.setHideFlags()(wrapper, 0);

    // The instance ID lies 8 bytes into the native object. A member added ahead of it would move
    // it, and code that reads the ID through this offset would then read the wrong bytes.
    EXPECT_EQ(call.instanceIDOffset()(), 8);
    // The lookup returns the very wrapper obtained before, not a second one for the same object,
    // so script references can be compared by pointer.
    EXPECT_EQ(call.find()(go.GetInstanceID()), wrapper);
    EXPECT_EQ(call.find()(0), nullptr);
    EXPECT_EQ(call.find()(0x3FFFFF01), nullptr); // never loaded: not loaded now either
    DestroyObjectHighLevel(&go);
}

TEST_F(ObjectBindingTest, ACloneIsNamedAfterItsSource)
{
    GameObject& go = CreateGameObject("Original");
    Self copy = call.clone()(ScriptingWrapperFor(&go));
    ASSERT_NE(copy, nullptr);
    auto* native = NativeOrNull<GameObject>(copy);
    ASSERT_NE(native, nullptr);
    // The clone must be a separate native object. A call that handed back the source would satisfy
    // the null checks above.
    EXPECT_NE(native, &go);
    EXPECT_STREQ(native->GetName(), "Original(Clone)");
    // The source's transform is cloned along with it, although the clone call names only the game
    // object.
    EXPECT_NE(native->QueryTransform(), nullptr);
    EXPECT_EQ(RaisedClass([&] { call.clone()(nullptr); }), "NullReferenceException");
    // The clone does not depend on its source, so each is destroyed on its own.
    DestroyObjectHighLevel(native);
    DestroyObjectHighLevel(&go);
}

TEST_F(ObjectBindingTest, DontDestroyOnLoadKeepsRootsAndRefusesChildren)
{
    SedgeScene& keep = GetSceneManager().GetDontDestroyOnLoadScene();
    GameObject& root = CreateGameObject("Root");
    GameObject& child = CreateGameObject("Child");
    // Having a parent is what makes the call below refuse the child.
    child.QueryTransform()->SetParent(root.QueryTransform());

    // The capture has to exist before the call, since the refusal is reported only as a log entry
    // and not as an exception.
    LogEntryCapture log;
    call.dontDestroyOnLoad()(ScriptingWrapperFor(&child));
    EXPECT_TRUE(log.Has("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects."));
    EXPECT_NE(child.QueryTransform()->GetScene(), &keep);

    // A component stands for its game object.
    call.dontDestroyOnLoad()(ScriptingWrapperFor(root.QueryTransform()));
    EXPECT_EQ(root.QueryTransform()->GetScene(), &keep);
    // The child was refused on its own but moves to the kept scene together with its root.
    EXPECT_EQ(child.QueryTransform()->GetScene(), &keep);
    EXPECT_EQ(RaisedClass([&] { call.dontDestroyOnLoad()(nullptr); }), "NullReferenceException");
    // Destroying the root destroys its child too, so the child needs no call of its own.
    DestroyObjectHighLevel(&root);
}
}
