// A stored animation clip read by the sequential and the tolerant readers, then
// given its runtime form the way a player first uses it: the muscle clip built
// from whatever curves came in, sampled, and bound into an animation set.
#include <cstring>
#include <limits>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/AnimationSetBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"

using namespace gaitora;

SEDGE_FUZZ_INIT(AnimationClipAsset)
{
    EnsureFuzzEngine();
    InitializeAnimationModule();
}

// The first byte is the seed writer's selector (unused); the rest is the stored clip.
SEDGE_FUZZ_TARGET(AnimationClipAsset)
{
    if (size < 1)
        return 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        AnimationClip* clip = ReadFuzzObject<AnimationClip>(reader, data + 1, size - 1);
        if (clip == nullptr)
            continue;
        float start = 0, stop = 0;
        clip->GetTimeRange(start, stop);
        clip->EnsureMuscleClip();
        if (const ClipMuscleConstant* muscle = clip->GetValidMuscleClip())
        {
            memory::HeapAllocator heap(kMemAnimation);
            const Clip& clipData = *muscle->m_Clip;
            ClipMemory* memory = CreateClipMemory(clipData, heap);
            ClipOutput* output = CreateClipOutput(clipData, heap);
            for (float t : {start, stop, 0.5f * (start + stop), -1.0f})
                EvaluateClip(clipData, t, *memory, *output);
            ReleaseClipOutput(output, heap);
            ReleaseClipMemory(memory, heap);
            const AnimationSetClipSource source{clip, muscle, &clip->GetClipBindingConstant()};
            AnimationSetBinding::Destroy(AnimationSetBinding::Create(&source, 1, heap), heap);
        }
        DeleteObjectAndUnregister(clip);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AnimationClipAsset)
{
    EnsureFuzzEngine();
    for (bool compressed : {false, true})
    {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        clip->SetName("Seed");
        clip->SetCompressed(compressed);
        ClipQuaternionCurve turn;
        turn.path = "Head";
        KeyframeTpl<Quaternionf> turns[] = {KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)),
                                           KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, 0.70710677f, 0, 0.70710677f))};
        turn.curve.Assign(turns, turns + 2);
        clip->GetRotationCurves().push_back(turn);
        ClipVector3Curve position;
        position.path = "";
        KeyframeTpl<Vector3f> moves[] = {KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)), KeyframeTpl<Vector3f>(0.1f, Vector3f(1, 0, 0))};
        position.curve.Assign(moves, moves + 2);
        clip->GetPositionCurves().push_back(position);
        ClipFloatCurve alpha;
        alpha.path = "Face";
        alpha.attribute = "m_Color.a";
        alpha.classID = kClassSpriteRenderer;
        KeyframeTpl<float> fades[] = {KeyframeTpl<float>(0.0f, 1.0f), KeyframeTpl<float>(3.0f, 0.0f)};
        alpha.curve.Assign(fades, fades + 2);
        clip->GetFloatCurves().push_back(alpha);
        PPtrCurve sprite;
        sprite.path = "Face";
        sprite.attribute = "m_Sprite";
        sprite.classID = kClassSpriteRenderer;
        sprite.curve.push_back({0.5f, PPtr<Object>()});
        clip->GetPPtrCurves().push_back(sprite);
        WriteFuzzObjectSeed(write, compressed ? "compressed" : "plain", 0, *clip);
        DeleteObjectAndUnregister(clip);
    }
    // A stored key time that is not a number, in a float curve and in an object
    // curve: the streamed part's builder once grouped such keys forever. The time
    // is written as a marked one, then every copy of it (the curve's key and the
    // stored streamed frame, which the clip then refuses and rebuilds) made a NaN.
    for (bool objectCurve : {false, true})
    {
        const float marked = 4.25f;
        AnimationClip* clip = Object::Produce<AnimationClip>();
        clip->SetName("Seed");
        ClipFloatCurve wave;
        wave.attribute = "m_Value";
        wave.classID = kClassSpriteRenderer;
        KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, 0.0f), KeyframeTpl<float>(objectCurve ? 5.0f : marked, 1.0f),
                                     KeyframeTpl<float>(10.0f, 0.0f)};
        wave.curve.Assign(keys, keys + 3);
        clip->GetFloatCurves().push_back(wave);
        PPtrCurve sprite;
        sprite.attribute = "m_Sprite";
        sprite.classID = kClassSpriteRenderer;
        sprite.curve.push_back({0.0f, PPtr<Object>()});
        sprite.curve.push_back({objectCurve ? marked : 1.0f, PPtr<Object>()});
        clip->GetPPtrCurves().push_back(sprite);
        WriteFuzzObjectSeed([&](const char* name, const void* data, size_t size) {
            std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            const float nan = std::numeric_limits<float>::quiet_NaN();
            for (size_t at = 0; at + 4 <= bytes.size(); ++at)
                if (std::memcmp(&bytes[at], &marked, 4) == 0)
                    std::memcpy(&bytes[at], &nan, 4);
            write(name, bytes.data(), bytes.size());
        }, objectCurve ? "object-curve-key-time-not-a-number" : "curve-key-time-not-a-number", 0, *clip);
        DeleteObjectAndUnregister(clip);
    }
}
