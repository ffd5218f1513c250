// The legacy Animation component: its clip list round-trips, and states are made
// from the clips on first use and made anew after a read.
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
class AnimationTest : public ObjectModelTest
{
protected:
    // Deletes what Make recorded. A test that destroys an object itself must take it out of
    // `created` first, or it would be deleted twice.
    void TearDown() override
    {
        for (Object* o : created)
            DeleteObjectAndUnregister(o);
    }
    template<class T>
    T* Make(const char* name = nullptr)
    {
        T* o = Object::Produce<T>();
        if (name != nullptr)
            o->SetName(name);
        created.push_back(o);
        return o;
    }
    std::vector<Object*> created;
};

TEST_F(AnimationTest, ClipsRoundTripAndStatesAreRebuiltAfterARead)
{
    AnimationClip* idle = Make<AnimationClip>("idle");
    AnimationClip* wave = Make<AnimationClip>("wave");
    AnimationClip* gone = Make<AnimationClip>("gone");
    for (AnimationClip* clip : {idle, wave, gone})
        clip->SetLegacy(true);
    Animation* source = Make<Animation>();
    // The doomed clip sits in the middle, so its later loss shows whether the remaining clips keep
    // their order.
    source->AddClip(idle);
    source->AddClip(gone);
    source->AddClip(wave);
    source->SetClip(wave);

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    source->WriteBinary(writer);

    Animation* copy = Make<Animation>();
    copy->AddClip(idle);
    // Asking for the count builds the states, which gives the read below something out of date to
    // discard.
    ASSERT_EQ(copy->GetAnimationStateCount(), 1u);
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(copy->GetClip(), wave);
    // Three clips, not four: the read replaces the list holding idle and does not append to it.
    EXPECT_EQ(copy->GetClipCount(), 3u);
    // The read only drops the states; the next GetAnimationStateCount builds them again.
    EXPECT_FALSE(copy->HasBuiltAnimationStates());

    // A clip destroyed since gets no state; the others keep the list's order.
    DeleteObjectAndUnregister(gone);
    // Index 2 is `gone`, made third after idle and wave.
    created.erase(created.begin() + 2);
    // Three listed clips less the destroyed one give two states: idle at 0 and wave at 1, with
    // null past the end.
    ASSERT_EQ(copy->GetAnimationStateCount(), 2u);
    EXPECT_EQ(copy->GetAnimationStateAtIndex(0)->GetName(), "idle");
    EXPECT_EQ(copy->GetAnimationStateAtIndex(1)->GetClip(), wave);
    EXPECT_EQ(copy->GetAnimationStateAtIndex(2), nullptr);
    EXPECT_EQ(copy->FindAnimationStateWithClip(wave), copy->GetAnimationStateAtIndex(1));
}
}
