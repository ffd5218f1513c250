/*
 * Delivers one animation event to the scripts on a game object and builds the managed record a
 * script can receive for it. Fire copies the event, lists the receiving components, then for each
 * looks up the method by the event's function name. ChooseArgument compares that method's
 * signature with the event and picks what to pass. ToScriptObject runs only when the parameter is
 * the event class itself, filling a new managed object field by field through SetField. Receivers
 * run arbitrary script code, so Fire keeps instance IDs and resolves each one again just before
 * its call.
 */
#include "Modules/Animation/AnimationEvent.h"

#include <cstring>

#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/ScriptBindings/AnimatorBindings.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
constexpr char kAnimationAssembly[] = "SedgeEngine.AnimationModule.dll";

// Copies the raw bytes of value into the named managed field, at the offset the runtime reports. A
// name the class does not have is skipped silently. Since sizeof(T) bytes are written, T must have
// the size and layout of the managed field: an int32_t for an int, a ScriptingObjectPtr for a
// reference.
template<class T>
void SetField(ScriptingObjectPtr object, const sr::Class* klass, const char* name, const T& value)
{
    if (sr::Field* field = ManagedClassFieldByName(klass, name))
        std::memcpy(reinterpret_cast<char*>(object) + ManagedFieldOffset(field), &value, sizeof(T));
}

// Gives null when there is no sender or the managed class is not found, so the event's sender
// field is then null as well.
ScriptingObjectPtr StateSenderObject(AnimationState* state)
{
    sr::Class* klass = FindManagedClass(kAnimationAssembly, "SedgeEngine", "AnimationState");
    return state != nullptr && klass != nullptr ? ScriptObjectForHandleRecord(&state->GetScriptHandleRecord(), klass) : nullptr;
}

bool ClassIs(const sr::Class* klass, const char* nameSpace, const char* name)
{
    return klass != nullptr && std::strcmp(ManagedClassNamespace(klass), nameSpace) == 0 &&
           std::strcmp(ManagedClassName(klass), name) == 0;
}

// The outcome of ChooseArgument, which Fire turns into one Add call on the invocation; kNone adds
// nothing and kUnsupported skips the receiver with an error.
enum class ArgumentKind
{
    kNone,
    kFloat,
    kInt,
    kString,
    kEvent,
    kObject,
    kUnsupported,
};

// What the method's one parameter takes, in the order the kinds are tested;
// an object parameter whose argument is not of its class falls to the enum test.
ArgumentKind ChooseArgument(const sr::Method* method, const AnimationEvent& event, ScriptingObjectPtr& object)
{
    const int count = ManagedMethodParameterCount(method);
    if (count == 0)
        return ArgumentKind::kNone;
    if (count > 1)
        return ArgumentKind::kUnsupported;
    const sr::TypeDesc* type = ManagedMethodParameterType(method, 0);
    const sr::TypeCode code = ManagedTypeKind(type);
    sr::Class* parameter = ManagedClassFromType(type);
    if (code == sr::TypeCode::R4)
        return ArgumentKind::kFloat;
    if (code == sr::TypeCode::I4)
        return ArgumentKind::kInt;
    if (code == sr::TypeCode::String)
        return ArgumentKind::kString;
    if (ClassIs(parameter, "SedgeEngine", "AnimationEvent"))
        return ArgumentKind::kEvent;
    sr::Class* engineObject = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
    if (parameter != nullptr && engineObject != nullptr &&
        (parameter == engineObject || ManagedClassIsSubclassOf(parameter, engineObject)))
    {
        Object* target = event.objectReferenceParameter;
        // An unset reference is still a valid call: the method runs with a null argument,
        // whichever engine class its parameter names.
        if (target == nullptr)
        {
            object = nullptr;
            return ArgumentKind::kObject;
        }
        ScriptingObjectPtr wrapper = ManagedWrapperForObject(target);
        sr::Class* actual = wrapper != nullptr ? ManagedObjectClass(wrapper) : nullptr;
        // The wrapper's real class must be the parameter's class or derive from it, because the
        // invocation hands the object over as it is. A parameter of the base Object class
        // therefore accepts any engine object, while a more derived one accepts only its own kind.
        if (actual != nullptr && (actual == parameter || ManagedClassIsSubclassOf(actual, parameter)))
        {
            object = wrapper;
            return ArgumentKind::kObject;
        }
    }
    // Enums get the event's int parameter, the same value an int parameter would get.
    if (parameter != nullptr && ManagedClassIsEnum(parameter))
        return ArgumentKind::kInt;
    return ArgumentKind::kUnsupported;
}
}

namespace AnimationEventDelivery
{
// Returns null when the managed class is not found or the object cannot be made. The sender, state
// and clip arguments may each be null, and their fields then hold null or default values.
ScriptingObjectPtr ToScriptObject(const AnimationEvent& event, AnimationState* stateSender,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo)
{
    sr::Class* klass = FindManagedClass(kAnimationAssembly, "SedgeEngine", "AnimationEvent");
    if (klass == nullptr)
        return nullptr;
    ScriptingObjectPtr object = NewManagedObject(klass);
    if (object == nullptr)
        return nullptr;
    Object* reference = event.objectReferenceParameter;
    SetField(object, klass, "m_Time", event.time);
    SetField(object, klass, "m_FunctionName", NewManagedStringFromUtf8(event.functionName.c_str()));
    SetField(object, klass, "m_StringParameter", NewManagedStringFromUtf8(event.data.c_str()));
    SetField(object, klass, "m_ObjectReferenceParameter", reference != nullptr ? ManagedWrapperForObject(reference) : nullptr);
    SetField(object, klass, "m_FloatParameter", event.floatParameter);
    SetField(object, klass, "m_IntParameter", event.intParameter);
    SetField(object, klass, "m_MessageOptions", event.messageOptions);
    // The sender wins over the clip: with both given the source is 1, with only clipInfo it is 2,
    // and with neither it is 0.
    const int32_t source = stateSender != nullptr ? 1 : clipInfo != nullptr ? 2 : 0;
    SetField(object, klass, "m_Source", source);
    SetField(object, klass, "m_StateSender", StateSenderObject(stateSender));
    const ScriptStateInfo info = stateInfo != nullptr ? ToScriptStateInfo(*stateInfo) : ScriptStateInfo{};
    SetField(object, klass, "m_AnimatorStateInfo", info);
    AnimatorClipInfo clip;
    if (clipInfo != nullptr)
    {
        // The clip's ID is passed on only while it still resolves to a loaded object; otherwise
        // the script sees 0, though the weight is kept.
        clip.m_ClipInstanceID = Object::IDToPointer(clipInfo->m_ClipInstanceID) != nullptr ? clipInfo->m_ClipInstanceID : 0;
        clip.m_Weight = clipInfo->m_Weight;
    }
    SetField(object, klass, "m_AnimatorClipInfo", clip);
    return object;
}

bool Fire(const AnimationEvent& event, Sedge::Component& component, AnimationState* stateSender,
    const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo)
{
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr || !go->IsActiveInHierarchy())
        return false;
    // Receivers may change the event's clip or the components: both are read first.
    const AnimationEvent copy = event;
    // IDs are stored rather than pointers because a receiver may destroy a component that comes
    // later in the list. A pointer would then dangle, while an ID simply stops resolving.
    dynamic_array<int32_t> receivers(kMemTempAlloc);
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (go->GetComponentAtIndex(i).Is<MonoBehaviour>())
            receivers.push_back(go->GetComponentAtIndex(i).GetInstanceID());
    for (int32_t id : receivers)
    {
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(id));
        // Passes over components that are gone by now, have no live script instance, or have no
        // script class to search for the method.
        if (behaviour == nullptr || !behaviour->IsInstanceAlive() || behaviour->GetScriptClass() == nullptr)
            continue;
        sr::Method* method = LazyFindMethod(behaviour->GetScriptClass(), copy.functionName.c_str());
        if (method == nullptr)
            continue;
        ScriptingObjectPtr object = nullptr;
        const ArgumentKind kind = ChooseArgument(method, copy, object);
        if (kind == ArgumentKind::kUnsupported)
        {
            ErrorStringObject(FormatText("Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 "
                                         "parameters and the parameter can only be: string, float, int, enum, Object and "
                                         "AnimationEvent.",
                                  copy.functionName.c_str(), ManagedClassName(behaviour->GetScriptClass())),
                behaviour);
            // A method with the wrong signature costs only this receiver its call; the remaining
            // ones are still tried.
            continue;
        }
        ScriptingInvocation invocation(behaviour->GetScriptInstance(), method);
        switch (kind)
        {
            case ArgumentKind::kFloat: invocation.AddFloat(copy.floatParameter); break;
            case ArgumentKind::kInt: invocation.AddInt32(copy.intParameter); break;
            case ArgumentKind::kString: invocation.AddCString(copy.data.c_str()); break;
            // The record is built anew for each receiver, so changes one script makes to its
            // fields do not reach the next.
            case ArgumentKind::kEvent: invocation.AddObject(ToScriptObject(copy, stateSender, stateInfo, clipInfo)); break;
            case ArgumentKind::kObject: invocation.AddObject(object); break;
            default: break;
        }
        invocation.SetLogException(true, behaviour->GetInstanceID());
        // The flag is added to the restrictions already in force, and the earlier value is put
        // back right after the call. Events fired from inside another restricted call therefore
        // leave the outer restrictions as they were.
        const uint32_t previous = SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
        System::Exception* exception = nullptr;
        ScriptingObjectPtr returned = invocation.Invoke(&exception);
        SetScriptCallRestrictions(previous);
        // The method may have destroyed its own component, so the ID must still resolve to the
        // same pointer before behaviour is used again. Only a call that returned an object without
        // throwing can start a coroutine.
        if (exception == nullptr && returned != nullptr && Object::IDToPointer(id) == behaviour)
            behaviour->TryStartCoroutine(method, returned);
    }
    return true;
}
}
