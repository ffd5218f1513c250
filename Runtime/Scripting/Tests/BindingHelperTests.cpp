// The helpers of the internal-call bindings and the legacy Animation calls,
// driven from script classes declared into the animation module's image.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Bindings/ScriptingClasses/AnimationScriptingClasses.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace AnimTest
{
// Script-side object handed out for one native state of an Animation.
// StateAtIndexGivesOneScriptObjectPerStateAndRefusesOutOfRange relies on its identity: asking
// twice for the same index must give the same object.
struct AnimationState : System::Object
{
    // Holds a handle record, not the native state itself. AnimationState::FromScriptHandleRecord
    // turns it into the state, and it reads null once the owning Animation has been destroyed.
    void* m_Ptr;
};

struct Animation : System::Object
{
    void* m_CachedPtr;

    // Calling the holder with no arguments yields the function pointer, which is then called with
    // the real ones. The PlayMode enum travels as int32_t, so tests can pass
    // Animation::kStopSameLayer and kStopAll directly.
    static inline sr::InternalCall<bool (*)(Animation*, int32_t)> s_Play{
        "SedgeEngine.Animation::PlayDefaultAnimation(SedgeEngine.PlayMode)"};
    static inline sr::InternalCall<AnimationState* (*)(Animation*, int32_t)> s_GetState{
        "SedgeEngine.Animation::GetStateAtIndex(System.Int32)"};
    static inline sr::InternalCall<int32_t (*)(Animation*)> s_GetCount{"SedgeEngine.Animation::GetStateCount()"};

    // Script members call through `this`, which may be a null reference.
    static bool Play(Animation* self, int32_t mode) { return s_Play()(self, mode); }
    static AnimationState* GetState(Animation* self, int32_t index) { return s_GetState()(self, index); }
    static int32_t GetCount(Animation* self) { return s_GetCount()(self); }
};

// Runs inside the start-up callback of SetUpTestSuite. The namespace and class names given here
// are the ones FindManagedClass is asked for later, so a changed string has to change in the tests
// too.
void Register(sr::Image* image)
{
    sr::DefineClass<AnimationState, System::Object>(image, "SedgeEngine", "AnimationState").Field("m_Ptr", &AnimationState::m_Ptr);
    sr::DefineClass<Animation, System::Object>(image, "SedgeEngine", "Animation").Field("m_CachedPtr", &Animation::m_CachedPtr);
}
}

namespace
{
// The class name and message of the script exception `call` raises; empty when none.
template<class F>
std::pair<std::string, std::string> RaisedBy(F&& call)
{
    // Only script exceptions are caught; another C++ exception goes on to the test framework. Both
    // strings are copied out while the exception is alive, and a call that raises nothing gives
    // two empty strings, which match no expected class name.
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        return {e.Object()->GetClass()->name, sr::ExceptionMessage(e.Object())};
    }
    return {};
}

class BindingHelperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The classes are declared before the internal calls are registered, both while the
        // runtime starts. If the start fails, the assertion ends the set-up with a failure.
        ASSERT_TRUE(StartScriptingWithTestAssembly("SedgeEngine.AnimationModule.dll", [](sr::Image* image) {
            AnimTest::Register(image);
            RegisterBuildInternalCalls();
        }));
    }

    void TearDown() override
    {
        // Objects go in the order they were made, so an animation from MakeAnimation is deleted
        // before its clips. Null entries are those that Destroy has already deleted.
        for (Object* o : created)
            if (o != nullptr)
                DeleteObjectAndUnregister(o);
    }

    // Produces an engine object and records it in `created`, so a test need not delete it. A null
    // name leaves the object's name as produced.
    template<class T>
    T* Make(const char* name = nullptr)
    {
        T* o = Object::Produce<T>();
        if (name != nullptr)
            o->SetName(name);
        created.push_back(o);
        return o;
    }

    // An animation with clips "walk" and "run" (walk the default) and its wrapper.
    Animation* MakeAnimation(AnimTest::Animation*& wrapper)
    {
        Animation* animation = Make<Animation>();
        walk = Make<AnimationClip>("walk");
        run = Make<AnimationClip>("run");
        walk->SetLegacy(true);
        run->SetLegacy(true);
        // The order of the AddClip calls fixes the state indices the tests use: walk is 0, run is
        // 1, and a clip added later is 2. SetClip then makes walk the one that
        // PlayDefaultAnimation starts.
        animation->AddClip(walk);
        animation->AddClip(run);
        animation->SetClip(walk);
        sr::Class* klass = FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine", "Animation");
        // The new script object is tied to the native animation here. The caller gets both halves:
        // the wrapper through the reference parameter and the native object as the result.
        wrapper = static_cast<AnimTest::Animation*>(AttachManagedWrapper(NewManagedObject(klass), animation));
        return animation;
    }

    // Deletes an object in the middle of a test. Its entry is blanked first, as TearDown would
    // otherwise delete the same object a second time.
    void Destroy(Object* object)
    {
        for (Object*& o : created)
            if (o == object)
                o = nullptr;
        DeleteObjectAndUnregister(object);
    }

    // Class expected for errors raised by the engine itself. It depends on whether the loaded core
    // module declares SedgeException; without it the expected class is SystemException.
    static std::string EngineExceptionClassName()
    {
        return FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "SedgeException") ? "SedgeException"
                                                                                                 : "SystemException";
    }

    std::vector<Object*> created;
    // The clips of the last MakeAnimation call, kept for comparison. They are also in `created`,
    // which is what gets them deleted.
    AnimationClip* walk = nullptr;
    AnimationClip* run = nullptr;
};

TEST_F(BindingHelperTest, ReferenceStoresAndCopies)
{
    ScriptingObjectPtr object = sr::Str("held");
    // Each helper runs once with a live string and once with null. The slots start out with other
    // strings, so a store or copy that does nothing is caught in both rounds.
    for (ScriptingObjectPtr value : {object, static_cast<ScriptingObjectPtr>(nullptr)})
    {
        ScriptingObjectPtr slot = sr::Str("old");
        // The helpers return the destination address, not the stored value.
        EXPECT_EQ(StoreManagedRef(&slot, value), &slot);
        EXPECT_EQ(slot, value);

        ScriptingObjectPtr a = sr::Str("a");
        ScriptingObjectPtr b = sr::Str("b");
        EXPECT_EQ(CopyManagedRef(&a, &slot), &a);
        EXPECT_EQ(CopyManagedRefThroughTemporary(&b, &slot), &b);
        EXPECT_EQ(a, value);
        EXPECT_EQ(b, value);
        // Copying a slot onto itself keeps its reference.
        EXPECT_EQ(*CopyManagedRefThroughTemporary(&b, &b), value);
    }
}

// Script text from UTF-8 and back, with ASCII runs of every length up to a few
// blocks before and after the wider characters: the runs are copied in blocks,
// the rest decoded one by one, and no unit may be lost or moved at the seam.
TEST_F(BindingHelperTest, Utf8ConversionsKeepEveryUnitAroundAsciiRuns)
{
    // A fresh string is built for each run length from 0 to 19. As `i` stays below 20, the modulo
    // does not wrap here.
    for (int run = 0; run < 20; ++run)
    {
        std::string text, after;
        std::u16string units;
        for (int i = 0; i < run; ++i)
        {
            text += char('a' + i % 26);
            units += char16_t('a' + i % 26);
            after += char('A' + i % 26);
        }
        // The middle is three characters of 2, 3 and 4 bytes, which become 1, 1 and 2 UTF-16
        // units. With run 3 the text has 3 + 9 + 3 = 15 bytes and the string 3 + 4 + 3 = 10 units.
        text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + after;
        units += u"\u00E9\u20AC\U0001F600";
        for (char c : after)
            units += char16_t(c);
        System::String* string = sr::NewStringFromUtf8(text.data(), text.size());
        ASSERT_EQ(size_t(string->m_Length), units.size()) << run;
        EXPECT_EQ(std::u16string(string->m_FirstChar, size_t(string->m_Length)), units) << run;
        // Three bytes per unit is the worst case: a single unit needs at most three, and a
        // surrogate pair needs four for its two units. The buffer is then cut to the length the
        // conversion returns.
        std::string back(units.size() * 3, '\0');
        back.resize(Utf16ToUtf8(units.data(), int32_t(units.size()), back.data()));
        EXPECT_EQ(back, text) << run;

        // Plain ASCII of the same length, and a malformed byte after it.
        const std::string ascii = text.substr(0, size_t(run));
        System::String* plain = sr::NewStringFromUtf8(ascii.data(), ascii.size());
        EXPECT_EQ(std::u16string(plain->m_FirstChar, size_t(plain->m_Length)), units.substr(0, size_t(run))) << run;
        const std::string bad = ascii + "\xFF";
        System::String* replaced = sr::NewStringFromUtf8(bad.data(), bad.size());
        // The byte 0xFF cannot occur in UTF-8, so it must become exactly one replacement
        // character, at index `run`, right behind the ASCII units.
        ASSERT_EQ(size_t(replaced->m_Length), size_t(run) + 1) << run;
        EXPECT_EQ(replaced->m_FirstChar[run], u'\uFFFD') << run;
        // A lone surrogate after the run becomes the replacement character's three bytes.
        std::u16string lone = units.substr(0, size_t(run)) + u'\xD800';
        std::string out(lone.size() * 3, '\0');
        out.resize(Utf16ToUtf8(lone.data(), int32_t(lone.size()), out.data()));
        EXPECT_EQ(out, ascii + "\xEF\xBF\xBD") << run;
    }
}

TEST_F(BindingHelperTest, MarshalledStringConvertsOnFirstNeed)
{
    // The literals are split before the "e" because a hex escape takes in every hex digit that
    // follows: written together, \x9F and e would be read as one value too large for a char.
    struct Case
    {
        const char* script; // null: a null script string
        const char* expected;
    } cases[] = {{nullptr, nullptr}, {"", ""}, {"gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"}};
    for (const Case& c : cases)
    {
        System::String* string = c.script ? sr::Str(c.script) : nullptr;
        MarshalledString marshalled(string);
        // Construction only keeps the script string. The conversion waits for CStr, so the flag is
        // still 0 and the text still empty.
        EXPECT_EQ(marshalled.converted, 0);
        EXPECT_TRUE(marshalled.text.empty());
        EXPECT_EQ(marshalled.scriptString, static_cast<ScriptingObjectPtr>(string));
        const char* text = marshalled.CStr();
        if (c.expected == nullptr)
        {
            // A null script string gives a null pointer and leaves the flag at 0. The empty string
            // differs from it: it gives "" and counts as converted.
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(marshalled.converted, 0);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        EXPECT_EQ(marshalled.converted, 1);
        EXPECT_EQ(marshalled.CStr(), text); // converted once
    }
}

TEST_F(BindingHelperTest, InstanceIDToManagedObjectInBothLoadModes)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    ASSERT_NE(wrapper, nullptr);
    // An id that no object of this test is expected to have; the lookups have to answer null for
    // it, not raise.
    const int32_t unknown = 0x3FFFFFF1;
    // The flags may change how the lookup is done but not its answer, so the same three checks run
    // for each value.
    for (uint32_t flags : {0u, uint32_t(kTransferFlagThreadedLoad), 0x1u})
    {
        SCOPED_TRACE(flags);
        EXPECT_EQ(InstanceIDToManagedObject(0, flags), nullptr);
        EXPECT_EQ(InstanceIDToManagedObject(animation->GetInstanceID(), flags), wrapper);
        EXPECT_EQ(InstanceIDToManagedObject(unknown, flags), nullptr);
    }
    // Read before Destroy, since the object cannot be asked for its id afterwards.
    const int32_t id = animation->GetInstanceID();
    Destroy(animation);
    EXPECT_EQ(InstanceIDToManagedObject(id, kTransferFlagThreadedLoad), nullptr);
    EXPECT_EQ(InstanceIDToManagedObject(id, 0), nullptr);
}

TEST_F(BindingHelperTest, NativeFromManagedOrRaise)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    ScriptingObjectPtr slot = wrapper;
    // This form takes the address of a reference slot; the template form below takes the wrapper
    // itself and returns the typed native object.
    EXPECT_EQ(NativeFromManagedOrRaise(&slot), animation);
    EXPECT_EQ(NativeFromManagedOrRaise<Animation>(wrapper), animation);

    ScriptingObjectPtr none = nullptr;
    EXPECT_EQ(RaisedBy([&] { NativeFromManagedOrRaise(&none); }).first, "NullReferenceException");
    Destroy(animation);
    // The slot still refers to the wrapper, which outlives the native animation. A wrapper without
    // its native object raises the same class as a null reference.
    EXPECT_EQ(RaisedBy([&] { NativeFromManagedOrRaise(&slot); }).first, "NullReferenceException");
}

TEST_F(BindingHelperTest, StateCountBuildsStatesOnFirstUse)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    // Adding clips does not build the states. The GetCount call on the next line does, which is
    // why this check has to come before it.
    EXPECT_FALSE(animation->HasBuiltAnimationStates());
    EXPECT_EQ(AnimTest::Animation::GetCount(wrapper), 2);
    EXPECT_TRUE(animation->HasBuiltAnimationStates());
    // A clip added later gets its state.
    AnimationClip* jump = Make<AnimationClip>("jump");
    jump->SetLegacy(true);
    animation->AddClip(jump);
    EXPECT_EQ(AnimTest::Animation::GetCount(wrapper), 3);
    EXPECT_EQ(animation->GetAnimationStateAtIndex(2)->GetName(), "jump");
}

TEST_F(BindingHelperTest, StateAtIndexGivesOneScriptObjectPerStateAndRefusesOutOfRange)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    sr::Class* stateClass = FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine", "AnimationState");
    ASSERT_EQ(GetAnimationScriptingClasses()->AnimationState, stateClass);
    // Out of range before the states exist: the call builds them to know the count.
    for (int32_t index : {-1, 2, 100, INT32_MIN})
    {
        // The first index, -1, arrives while no state exists. With two clips, 2 is the first index
        // past the end, and -1 and INT32_MIN cover the negative side.
        const auto raised = RaisedBy([&] { AnimTest::Animation::GetState(wrapper, index); });
        EXPECT_EQ(raised.first, EngineExceptionClassName()) << index;
        EXPECT_EQ(raised.second, "Animation State out of bounds!") << index;
    }
    for (int32_t index : {0, 1})
    {
        AnimTest::AnimationState* state = AnimTest::Animation::GetState(wrapper, index);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->GetClass(), stateClass);
        AnimationState* native = animation->GetAnimationStateAtIndex(size_t(index));
        // Goes from the script object back to the native state, to show that the object belongs to
        // this index and not merely to the right class.
        EXPECT_EQ(AnimationState::FromScriptHandleRecord(state->m_Ptr), native);
        EXPECT_EQ(native->GetClip(), index == 0 ? walk : run);
        EXPECT_EQ(AnimTest::Animation::GetState(wrapper, index), state); // the same object again
    }
    // The script object of a state outlives it: it then sees a destroyed state.
    AnimTest::AnimationState* state = AnimTest::Animation::GetState(wrapper, 0);
    Destroy(animation);
    // `state` was fetched before the animation was destroyed. The script object can still be read,
    // but its handle has been cleared.
    EXPECT_EQ(state->m_Ptr, nullptr);
}

TEST_F(BindingHelperTest, PlayDefaultAnimationStopsOthersByMode)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    AnimationState* walkState = animation->GetAnimationStateAtIndex(0);
    AnimationState* runState = animation->GetAnimationStateAtIndex(1);
    for (int mode : {Animation::kStopSameLayer, Animation::kStopAll})
    {
        // Puts each round in the same starting position, run playing and walk stopped. The second
        // round needs this because the first one leaves walk playing.
        animation->Play(*runState, mode);
        walkState->SetTime(0.5f);
        EXPECT_TRUE(AnimTest::Animation::Play(wrapper, mode));
        EXPECT_TRUE(walkState->GetEnabled());
        EXPECT_EQ(walkState->GetWeight(), 1.0f);
        // A stopped state starts from the time it was given while stopped.
        EXPECT_EQ(walkState->GetTime(), 0.5f);
        EXPECT_FALSE(runState->GetEnabled()); // same layer: stopped in both modes
        // Playing again keeps the running state's time.
        walkState->SetTime(0.25f);
        EXPECT_TRUE(AnimTest::Animation::Play(wrapper, mode));
        // 0.25 differs from 0 and from the earlier 0.5, so neither a rewind nor a leftover time
        // would pass.
        EXPECT_EQ(walkState->GetTime(), 0.25f);
    }
    // Without a default clip nothing plays.
    animation->SetClip(nullptr);
    // The loop leaves walk playing. It is stopped by hand so that the IsPlaying check below
    // reflects the refused call and not an older one.
    walkState->Stop();
    EXPECT_FALSE(AnimTest::Animation::Play(wrapper, Animation::kStopAll));
    EXPECT_FALSE(animation->IsPlaying());
}

TEST_F(BindingHelperTest, CallsOnNullOrDestroyedAnimationRaiseNullReference)
{
    AnimTest::Animation* wrapper = nullptr;
    Animation* animation = MakeAnimation(wrapper);
    Destroy(animation);
    // The two ways a script can hold a dead animation: a null reference, and a wrapper whose
    // native object is gone. The calls must treat them alike.
    for (AnimTest::Animation* self : {static_cast<AnimTest::Animation*>(nullptr), wrapper})
    {
        EXPECT_EQ(RaisedBy([&] { AnimTest::Animation::Play(self, 0); }).first, "NullReferenceException");
        EXPECT_EQ(RaisedBy([&] { AnimTest::Animation::GetCount(self); }).first, "NullReferenceException");
        // Before the index test.
        EXPECT_EQ(RaisedBy([&] { AnimTest::Animation::GetState(self, -1); }).first, "NullReferenceException");
    }
}
}
