// The reader layer alone: one object's bytes read into a fresh engine object by
// the sequential reader and by the tolerant reader against the class's own tree
// (with and without byte swapping). The first byte picks the class.
#include <algorithm>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/SpriteMask/SpriteMask.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

#include <algorithm>
#include <vector>

namespace
{
// New classes go at the end so the seeds' first bytes keep picking the same classes.
std::vector<const TypeRecord*> FuzzedClasses()
{
    // A class's selector is its index here: GameObject is 0, Transform 1, AnimationClip 26. The
    // entries looked up by class ID may be null, which the seed loop tests for. Keep the list to
    // 255 entries at most, since selectors are one byte and that loop counts in a uint8_t.
    return {GameObject::GetTypeStatic(), Transform::GetTypeStatic(), TextAsset::GetTypeStatic(), PreloadData::GetTypeStatic(),
        FindTypeRecordByClassID(kClassRectTransform), FindTypeRecordByClassID(kClassSpriteRenderer),
        FindTypeRecordByClassID(kClassCamera), FindTypeRecordByClassID(kClassMeshRenderer), FindTypeRecordByClassID(kClassFont),
        FindTypeRecordByClassID(kClassLight),
        UI::Canvas::GetTypeStatic(), UI::CanvasGroup::GetTypeStatic(), UI::CanvasRenderer::GetTypeStatic(),
        SpriteMask::GetTypeStatic(), AudioSource::GetTypeStatic(), AudioClip::GetTypeStatic(),
        FindTypeRecordByClassID(kClassReflectionProbe),
        FindTypeRecordByClassID(kClassGUILayer), FindTypeRecordByClassID(kClassGUITexture),
        FindTypeRecordByClassID(kClassGUIText),
        Projector::GetTypeStatic(), LightProbeProxyVolume::GetTypeStatic(),
        AudioListener::GetTypeStatic(),
        AudioManager::GetTypeStatic(),
        Animator::GetTypeStatic(), AnimatorController::GetTypeStatic(), AnimationClip::GetTypeStatic(),
        PositionConstraint::GetTypeStatic(), RotationConstraint::GetTypeStatic(), ScaleConstraint::GetTypeStatic(),
        ParentConstraint::GetTypeStatic(), AimConstraint::GetTypeStatic(), LookAtConstraint::GetTypeStatic(),
        Animation::GetTypeStatic(),
        FindTypeRecordByClassID(kClassMeshCollider),
        Avatar::GetTypeStatic(),
        FindTypeRecordByClassID(kClassVideoPlayer),
        FindTypeRecordByClassID(kClassWindZone),
        ParticleSystemForceField::GetTypeStatic(),
    };
}

// Wraps the byte round the list, so every value picks an entry: with 39 classes, 40 gives 1,
// Transform. Bytes at or past the list's length move to other classes when it grows; the seeds'
// selectors are below it.
const TypeRecord* ClassOf(uint8_t selector)
{
    // Built on the first call and kept, as this runs three times for each input.
    static const std::vector<const TypeRecord*> classes = FuzzedClasses();
    return classes[selector % classes.size()];
}

// The seeds of a class pick it by its place in the list, wherever later classes go.
uint8_t SelectorOf(const TypeRecord* type)
{
    // The type must be in the list. For a missing one, find gives the end, so the result is the
    // list's length, which ClassOf would wrap to entry 0.
    const std::vector<const TypeRecord*> classes = FuzzedClasses();
    return uint8_t(std::find(classes.begin(), classes.end(), type) - classes.begin());
}

// A null result means there is no object to clean up. Otherwise the object is deleted right after
// the read, so neither the next reader nor the next input finds it registered.
void ReadAs(const TypeRecord* type, int reader, const uint8_t* data, size_t size)
{
    if (Object* object = ReadFuzzObject(type, reader, data, size))
        DeleteObjectAndUnregister(object);
}
}

SEDGE_FUZZ_TARGET(ObjectData)
{
    if (size < 1)
        return 0;
    // The readers get the same bytes, each with an object of its own. An input of one byte still
    // runs, with an empty body.
    for (int reader = 0; reader < 3; ++reader)
        ReadAs(ClassOf(data[0]), reader, data + 1, size - 1);
    return 0;
}

SEDGE_FUZZ_SEEDS(ObjectData)
{
    const size_t classCount = FuzzedClasses().size();
    for (uint8_t selector = 0; selector < classCount; ++selector)
    {
        const TypeRecord* type = ClassOf(selector);
        // An entry with no type record or no factory cannot be produced. It gets no seed but keeps
        // its index, so the selectors after it do not shift.
        if (type == nullptr || type->factory == nullptr)
            continue;
        Object* object = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
        object->SetName("seed object");
        // The selector becomes the seed's first byte, so the target picks the same class when it
        // reads the seed back.
        WriteFuzzObjectSeed(write, type->className, selector, *object);
        DeleteObjectAndUnregister(object);
    }
    // A clip with curves and events, and a controller with states, clips and names.
    AnimationClip* clip = Object::Produce<AnimationClip>();
    // Two keys that raise the object at path "Art" from y 0 to y 1 over one second. The curve is
    // filled before it is pushed into the clip.
    ClipVector3Curve position;
    position.path = "Art";
    Vector3Keyframe keys[] = {Vector3Keyframe(0.0f, Vector3f(0, 0, 0)), Vector3Keyframe(1.0f, Vector3f(0, 1, 0))};
    position.curve.Assign(keys, keys + 2);
    clip->GetPositionCurves().push_back(position);
    // A float curve needs path, attribute and class together to name its target: here the alpha of
    // the SpriteRenderer colour at "Art", going from 0 to 1 over the same second.
    ClipFloatCurve alpha;
    alpha.path = "Art";
    alpha.attribute = "m_Color.a";
    alpha.classID = kClassSpriteRenderer;
    Keyframe alphaKeys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
    alpha.curve.Assign(alphaKeys, alphaKeys + 2);
    clip->GetFloatCurves().push_back(alpha);
    dynamic_array<AnimationEvent> events(kMemTempAlloc);
    events.push_back(AnimationEvent());
    // The event falls on the time of the curves' last keys, the very end of the clip.
    events.back().time = 1.0f;
    events.back().functionName = "NotifyArrived";
    clip->SetEvents(events);
    // The clip is not deleted after this seed, because the controller and the Animation component
    // below both refer to it.
    WriteFuzzObjectSeed(write, "AnimationClip-curves", SelectorOf(AnimationClip::GetTypeStatic()), *clip);
    AnimatorController* controller = Object::Produce<AnimatorController>();
    controller->AddClip(clip);
    // The two states differ in every argument, 0 with a null string against -1 with a name, so the
    // seed holds both forms.
    controller->AddState("Arrive", 0, nullptr, false);
    controller->AddState("InHand", -1, "ReturnToHand", true);
    WriteFuzzObjectSeed(write, "AnimatorController-states", SelectorOf(AnimatorController::GetTypeStatic()), *controller);
    // A legacy component naming its default clip and a clip list.
    const uint8_t animationSelector = SelectorOf(Animation::GetTypeStatic());
    Animation* animation = Object::Produce<Animation>();
    animation->SetName("seed object");
    // Set only after the clip's own seed was written, so that seed keeps the flag as it was; the
    // Animation component plays legacy clips.
    clip->SetLegacy(true);
    // Added twice on purpose of the list: the same clip passes through AddClip as a new entry and
    // then as a duplicate.
    animation->AddClip(clip);
    animation->AddClip(clip);
    animation->SetClip(clip);
    animation->SetWrapMode(2);
    animation->SetCullingType(Animation::kCullBasedOnRenderers);
    WriteFuzzObjectSeed(write, "Animation-clips", animationSelector, *animation);
    // The component and the controller go before the clip they refer to, so neither is left
    // holding a deleted object.
    DeleteObjectAndUnregister(animation);
    DeleteObjectAndUnregister(controller);
    DeleteObjectAndUnregister(clip);
    // The synthetic humanoid's avatar: its bones at rest and the human bones they play.
    Avatar* avatar = Object::Produce<Avatar>();
    // The description has to be set before the write; the loop above has already seeded an Avatar
    // without one.
    avatar->SetHumanDescription(synthetic_humanoid::Describe(true), true);
    WriteFuzzObjectSeed(write, "Avatar-humanoid", SelectorOf(Avatar::GetTypeStatic()), *avatar);
    DeleteObjectAndUnregister(avatar);
}
