// Entry points of a script component outside its lifecycle: calls with at most
// one argument, engine messages, the supported-message mask and the rendering,
// GUI and audio hooks.
#include <cmath>

#include "Platform/ScriptRuntime/Metadata.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
// Its name also reaches the engine's module assemblies.
const char kEngineAssembly[] = "SedgeEngine.dll";

// A null class, or one without a type, gives 0, so callers can compare the result directly without
// a null test of their own.
int TypeCodeOfClass(const sr::Class* klass)
{
    const sr::TypeDesc* type = klass != nullptr ? ManagedClassType(klass) : nullptr;
    return type != nullptr ? int(ManagedTypeKind(type)) : 0;
}

// The range test holds only while the type codes from Boolean to R8 form one unbroken run in the
// enumeration. String, Object, ValueType and Class parameters are matched by their own branches in
// AddConvertedArgument.
bool IsPrimitiveCode(int code)
{
    return code >= int(sr::TypeCode::Boolean) && code <= int(sr::TypeCode::R8);
}

// A null on either side answers false, so a class that could not be resolved counts as a mismatch.
// Equality is tested first, which makes a class count as derived from itself whatever the subclass
// query says.
bool DerivesFrom(const sr::Class* klass, const sr::Class* base)
{
    return klass != nullptr && base != nullptr && (klass == base || ManagedClassIsSubclassOf(klass, base));
}

// Adds `argument` as the one parameter of `method` by the conversion rules;
// false when no rule applies.
bool AddConvertedArgument(ScriptingInvocation& invocation, ScriptingMethodPtr method, ScriptingObjectPtr argument)
{
    // Only the first parameter is looked at. CallMethodWithArgument has already turned away a null
    // argument and methods with more than one parameter.
    const sr::TypeDesc* parameterType = ManagedMethodParameterType(method, 0);
    if (parameterType == nullptr)
        return false;
    const int parameter = int(ManagedTypeKind(parameterType));
    const sr::Class* argumentClass = ManagedObjectClass(argument);
    const int given = TypeCodeOfClass(argumentClass);

    // An Object parameter takes whatever was given, and a boxed value goes through still boxed.
    if (parameter == int(sr::TypeCode::Object))
    {
        invocation.AddObject(argument);
        return true;
    }
    // Nothing is turned into text here: a boxed number given for a String parameter is refused and
    // left to the reflective call.
    if (parameter == int(sr::TypeCode::String))
    {
        if (given != int(sr::TypeCode::String))
            return false;
        invocation.AddObject(argument);
        return true;
    }
    if (IsPrimitiveCode(parameter))
    {
        // Equal codes need no conversion, so the value inside the box is handed over directly.
        // This is the one way a bool or a 64-bit integer gets through, since the conversions below
        // start from R8, R4 and I4 alone.
        if (given == parameter)
        {
            invocation.AddStructPointer(UnboxManagedValue(argument));
            return true;
        }
        const bool fromDouble = given == int(sr::TypeCode::R8);
        const bool fromSingle = given == int(sr::TypeCode::R4);
        const bool fromInt = given == int(sr::TypeCode::I4);
        // Any other source type leaves the pointer null and is refused. A boxed bool for an I4
        // parameter, for example, ends here.
        const void* data = (fromDouble || fromSingle || fromInt) ? UnboxManagedValue(argument) : nullptr;
        if (data == nullptr)
            return false;
        // A double holds each int32 and each float exactly, so this shared intermediate loses
        // nothing. Precision can be lost only in the narrowing steps that follow.
        const double value = fromDouble ? *static_cast<const double*>(data)
            : fromSingle ? double(*static_cast<const float*>(data))
                         : double(*static_cast<const int32_t*>(data));
        if (parameter == int(sr::TypeCode::I4) && (fromDouble || fromSingle))
        {
            // Truncation toward zero; values outside the range are refused
            // rather than turned into an undefined conversion.
            const double truncated = std::trunc(value);
            // The negated form also refuses NaN, for which both comparisons are false. Because the
            // fraction is already gone, 2147483647.5 becomes 2147483647 and passes, while
            // 2147483648.0 is refused; 3.9 gives 3 and -3.9 gives -3.
            if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0))
                return false;
            invocation.AddInt32(int32_t(truncated));
            return true;
        }
        if (parameter == int(sr::TypeCode::R8) && (fromSingle || fromInt))
        {
            invocation.AddDouble(value);
            return true;
        }
        if (parameter == int(sr::TypeCode::R4) && (fromDouble || fromInt))
        {
            // This step can round: the int 16777217 arrives as 16777216, since a float has 24 bits
            // of precision.
            invocation.AddFloat(float(value));
            return true;
        }
        return false;
    }
    if (parameter == int(sr::TypeCode::ValueType))
    {
        // Value types need the exact class, not a related one, because the method reads the raw
        // bytes behind the pointer with its own parameter's layout.
        if (argumentClass == nullptr || argumentClass != ManagedTypeClassOrElementClass(parameterType))
            return false;
        invocation.AddStructPointer(UnboxManagedValue(argument));
        return true;
    }
    if (parameter == int(sr::TypeCode::Class))
    {
        // Reference parameters also accept derived classes, as a normal script call would.
        if (!DerivesFrom(argumentClass, ManagedTypeClassOrElementClass(parameterType)))
            return false;
        invocation.AddObject(argument);
        return true;
    }
    return false;
}

// The result goes straight into %s formats, so a missing method or name becomes an empty text
// instead of a null pointer.
const char* MethodNameOrEmpty(ScriptingMethodPtr method)
{
    const char* name = method != nullptr ? ManagedMethodName(method) : nullptr;
    return name != nullptr ? name : "";
}

typedef MonoBehaviour::MessageDataConverter MessageDataConverter;
// Both converters are shared by all behaviours. While one is null, HandleEngineMessage still calls
// the script method for that kind of collision but passes null as its argument.
MessageDataConverter s_CollisionConverter = nullptr;
MessageDataConverter s_Collision2DConverter = nullptr;
}

// Both slots are overwritten, so a null argument here clears a converter that one of the single
// setters installed earlier.
void MonoBehaviour::SetCollisionMessageConverters(MessageDataConverter collision, MessageDataConverter collision2D)
{
    s_CollisionConverter = collision;
    s_Collision2DConverter = collision2D;
}

void MonoBehaviour::SetCollision2DMessageConverter(MessageDataConverter collision2D)
{
    s_Collision2DConverter = collision2D;
}

void MonoBehaviour::SetCollisionMessageConverter(MessageDataConverter collision)
{
    s_CollisionConverter = collision;
}

// The parameter count decides the path. With none, the method is called and any given argument is
// dropped; with one, the argument is converted or the call goes through InvokeMember; with more,
// an error is logged. Null comes back for a refused call as well as for a method that returns
// nothing, so the return value alone does not show whether the method ran.
ScriptingObjectPtr MonoBehaviour::CallMethodWithArgument(ScriptingMethodPtr method, ScriptingObjectPtr argument,
    System::Exception** exception)
{
    // Cleared before the early returns, so a caller that tests it afterwards never sees a stale
    // exception from a previous call.
    if (exception != nullptr)
        *exception = nullptr;
    ScriptingObjectPtr instance = GetScriptInstance();
    if (method == nullptr || instance == nullptr)
        return nullptr;
    ScriptingInvocation invocation(instance, method);
    // Logging is off because the exception belongs to the caller. CallMethodMaybeCoroutine logs it
    // itself, and leaving this on would report it twice.
    invocation.SetLogException(false, GetInstanceID());
    const int count = ManagedMethodParameterCount(method);
    if (count != 0)
    {
        const char* name = MethodNameOrEmpty(method);
        const core::string className = m_ScriptRef.GetScriptClassName();
        // A null argument means no argument was given, so a method with one parameter cannot be
        // called with null this way. This test comes before the count test, so a method with two
        // parameters and a null argument gets this message.
        if (argument == nullptr)
        {
            ErrorStringObject(FormatText("Failed to call function %s of class %s\n", name, className.c_str())
                    + FormatText("Calling function %s with no parameters but the function requires %d.", name, count),
                this);
            return nullptr;
        }
        if (count > 1)
        {
            ErrorStringObject(FormatText("Failed to call function %s of class %s\n", name, className.c_str())
                    + FormatText("Calling function %s with 1 parameter but the function requires %d.", name, count),
                this);
            return nullptr;
        }
        if (!AddConvertedArgument(invocation, method, argument))
        {
            // No rule applies: the script side decides by reflection.
            ScriptingMethodPtr invokeMember = FindManagedMethodByName(kEngineAssembly, "SedgeEngine", "SetupCoroutine",
                "InvokeMember");
            if (invokeMember == nullptr)
            {
                ErrorStringObject(FormatText("Failed to call function %s of class %s\n", name, className.c_str())
                        + core::string("The argument could not be converted to the parameter's type."),
                    this);
                return nullptr;
            }
            // This invocation has no target of its own: the instance travels as the first
            // argument, followed by the method's name and the unconverted argument. The order must
            // match the parameters of InvokeMember.
            ScriptingInvocation reflective(invokeMember);
            reflective.SetLogException(false, GetInstanceID());
            reflective.AddObject(instance);
            reflective.AddString(NewManagedStringFromUtf8(name));
            reflective.AddObject(argument);
            System::Exception* local = nullptr;
            ScriptingObjectPtr result = reflective.Invoke(exception != nullptr ? exception : &local);
            return result;
        }
    }
    // Receives the exception when the caller passed no pointer; it is then dropped without being
    // reported.
    System::Exception* local = nullptr;
    return invocation.Invoke(exception != nullptr ? exception : &local);
}

// A null result is not an error signal: the method may have thrown, returned nothing, or returned
// something that did not start a coroutine.
Coroutine* MonoBehaviour::CallMethodMaybeCoroutine(ScriptingMethodPtr method, ScriptingObjectPtr argument)
{
    System::Exception* exception = nullptr;
    ScriptingObjectPtr returned = CallMethodWithArgument(method, argument, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, GetInstanceID());
        return nullptr;
    }
    if (returned == nullptr)
        return nullptr;
    return TryStartCoroutine(method, returned);
}

void MonoBehaviour::HandleEngineMessage(Object* receiver, int messageIndex, MessageData& data)
{
    // The type test must come before the cast below, because the receiver arrives as a plain
    // Object.
    if (receiver == nullptr || !receiver->Is<MonoBehaviour>())
        return;
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(receiver);
    if (self.IsStateMachineBehaviour())
        return;
    ScriptingObjectPtr instance = self.GetScriptInstance();
    // The method table holds the fixed script messages first and the registered engine messages
    // after them, so message 5 is found at kScriptMessageFixedCount + 5. CanHandleEngineMessage
    // and SupportedMessagesMask use the same offset.
    ScriptingMethodPtr method = self.GetMethod(kScriptMessageFixedCount + messageIndex);
    if (instance == nullptr || method == nullptr)
        return;
    const MessageIdentifier* message = MessageHandler::Get().GetMessageForID(messageIndex);
    // The disabled state blocks only messages that carry this option. A message index without a
    // registered identifier is delivered regardless.
    if (!self.GetEnabled() && message != nullptr && (message->options & MessageIdentifier::kDontSendToDisabled) != 0)
        return;

    ScriptingInvocation invocation(instance, method);
    invocation.SetLogException(true, self.GetInstanceID());
    // The type carried by the data wins over the one the message was registered with. A script may
    // declare the method without parameters; it is then still called and the payload is dropped.
    const TypeRecord* kind = data.type != nullptr ? data.type : (message != nullptr ? message->parameterClass : nullptr);
    if (kind != nullptr && ManagedMethodParameterCount(method) > 0)
    {
        switch (kind->classID)
        {
            case kClassInt:
                invocation.AddInt32(data.GetData<int32_t>());
                break;
            case kClassFloat:
                invocation.AddFloat(data.GetData<float>());
                break;
            case kClassBool:
                invocation.AddBoolean(data.GetData<uint8_t>() != 0);
                break;
            case kClassCollision:
                invocation.AddObject(s_CollisionConverter != nullptr ? s_CollisionConverter(data) : nullptr);
                break;
            case kClassCollision2D:
                invocation.AddObject(s_Collision2DConverter != nullptr ? s_Collision2DConverter(data) : nullptr);
                break;
            case kClassMonoObject:
            {
                ScriptingObjectPtr object = data.GetData<ScriptingObjectPtr>();
                if (object != nullptr)
                {
                    // A payload that is already a script object is checked against the declared
                    // parameter, and a mismatch ends the delivery with an error instead of passing
                    // a wrongly typed reference. Null skips the check, as does a parameter whose
                    // class cannot be determined.
                    const sr::Class* expected = ManagedTypeClassOrElementClass(ManagedMethodParameterType(method, 0));
                    const sr::Class* actual = ManagedObjectClass(object);
                    if (expected != nullptr && !DerivesFrom(actual, expected))
                    {
                        ErrorStringObject(FormatText("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                              MethodNameOrEmpty(method), ManagedClassName(expected), ManagedClassName(actual)),
                            &self);
                        return;
                    }
                }
                invocation.AddObject(object);
                break;
            }
            // All remaining classes are read as a native Object pointer and passed as its script
            // wrapper. A new payload that is not such a pointer needs its own case, or its bytes
            // would be taken for an address.
            default:
                invocation.AddObject(ManagedWrapperForObject(data.GetData<Object*>()));
                break;
        }
    }
    System::Exception* exception = nullptr;
    ScriptingObjectPtr returned = invocation.Invoke(&exception);
    // The invocation logs the exception itself; here it only keeps a failed call from starting a
    // coroutine.
    if (returned != nullptr && exception == nullptr)
        self.TryStartCoroutine(method, returned);
}

// The enabled state plays no part in this answer; HandleEngineMessage tests it at delivery.
bool MonoBehaviour::CanHandleEngineMessage(Object* receiver, int messageIndex, MessageData&, const MessageIdentifier&)
{
    if (receiver == nullptr || !receiver->Is<MonoBehaviour>())
        return false;
    const MonoBehaviour& self = *static_cast<const MonoBehaviour*>(receiver);
    return self.GetScriptInstance() != nullptr && self.GetMethod(kScriptMessageFixedCount + messageIndex) != nullptr;
}

uint32_t MonoBehaviour::SupportedMessagesMask() const
{
    // These early zeros are not stored in the cache, so a behaviour asked before its instance
    // exists does not spoil the answer for its whole class.
    if (GetScriptInstance() == nullptr)
        return 0;
    const ScriptCache* cache = m_ScriptRef.GetCache();
    if (cache == nullptr || m_ScriptRef.GetMethodTable() == nullptr)
        return 0;
    size_t count = 0;
    MessageIdentifier** messages = GetMessageIdentifiers(count);
    // The mask follows from the class's methods and the registered messages
    // alone: each game object asks at every wake-up, the class answers once.
    const uint64_t known = cache->supportedMessages.load(std::memory_order_relaxed);
    // The upper half of the word holds the message count plus one, the lower half the mask. With
    // 40 messages the upper half must be 41; registering another raises the expected value to 42
    // and forces a new computation. The plus one keeps a word of 0 from passing as a valid answer
    // even when no messages are registered.
    if ((known >> 32) == uint64_t(count) + 1)
        return uint32_t(known);
    uint32_t mask = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const MessageIdentifier* message = messages[i];
        if (message == nullptr || (message->options & MessageIdentifier::kSendToScripts) == 0)
            continue;
        if (GetMethod(kScriptMessageFixedCount + int(i)) == nullptr)
            continue;
        // Message IDs wrap at 32, so IDs 3 and 35 share bit 3, and a set bit says only that at
        // least one of them is handled.
        if ((message->options & MessageIdentifier::kUseNotificationManager) != 0 && message->messageID >= 0)
            mask |= 1u << (uint32_t(message->messageID) % 32u);
    }
    // Count and mask share one 64-bit word, so a reader on another thread cannot pair the mask
    // with the wrong count. Relaxed order is enough because no other data is published through
    // this store.
    cache->supportedMessages.store((uint64_t(count) + 1) << 32 | mask, std::memory_order_relaxed);
    return mask;
}

// --- rendering hooks

void MonoBehaviour::AddImageEffect()
{
    ScriptingMethodPtr method = GetMethod(kScriptMessageRenderImage);
    IRenderingModule* rendering = GetRenderingModule();
    if (method == nullptr || rendering == nullptr || m_GameObject == nullptr)
        return;
    // The filter goes to the camera found for this behaviour's own game object; without one,
    // nothing is registered.
    Sedge::Component* camera = rendering->FindCamera(*m_GameObject);
    if (camera == nullptr)
        return;
    // An attribute class that cannot be found counts as an absent attribute, so the filter falls
    // back to the default settings.
    auto hasAttribute = [method](const char* name) {
        const sr::Class* attribute = FindManagedClass(kEngineAssembly, "SedgeEngine", name);
        return attribute != nullptr && ManagedMethodHasAttribute(method, attribute);
    };
    ImageFilter filter;
    filter.behaviour = this;
    filter.function = &MonoBehaviour::RenderImageFilter;
    filter.transformsToLDR = hasAttribute("ImageEffectTransformsToLDR");
    filter.usesCommandBuffer = hasAttribute("ImageEffectUsesCommandBuffer");
    // Opaque is tested first and wins when a method carries both attributes.
    filter.kind = hasAttribute("ImageEffectOpaque") ? kImageFilterOpaque
        : hasAttribute("ImageEffectAfterScale")     ? kImageFilterAfterScale
                                                    : kImageFilterDefault;
    rendering->AddImageFilter(*camera, filter);
}

// Nothing records whether a filter was added, so the camera is looked up again and asked to drop
// the filter registered for this object.
void MonoBehaviour::RemoveImageEffect()
{
    IRenderingModule* rendering = GetRenderingModule();
    if (rendering == nullptr || m_GameObject == nullptr)
        return;
    if (Sedge::Component* camera = rendering->FindCamera(*m_GameObject))
        rendering->RemoveImageFilter(*camera, this);
}

void MonoBehaviour::RenderImageFilter(Object* behaviour, Object* source, Object* destination)
{
    if (behaviour == nullptr || !behaviour->Is<MonoBehaviour>())
        return;
    MonoBehaviour& self = *static_cast<MonoBehaviour*>(behaviour);
    if (self.IsStateMachineBehaviour() || self.GetScriptInstance() == nullptr)
        return;
    // Rendering can reach a behaviour before its first update, so Start is forced here. Start runs
    // script code, which is why the method and instance are fetched, and tested again, only
    // afterwards.
    self.ForceStart();
    ScriptingMethodPtr method = self.GetMethod(kScriptMessageRenderImage);
    ScriptingObjectPtr instance = self.GetScriptInstance();
    if (method == nullptr || instance == nullptr)
        return;
    ScriptingInvocation invocation(instance, method);
    invocation.SetLogException(true, self.GetInstanceID());
    invocation.AddObject(ManagedWrapperForObject(source));
    invocation.AddObject(ManagedWrapperForObject(destination));
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
}

void MonoBehaviour::CallRenderObject()
{
    if (GetScriptInstance() == nullptr)
        return;
    ForceStart();
    // The active state is read after ForceStart, because Start may deactivate the game object, and
    // the render call must then be skipped.
    if (GetMethod(kScriptMessageRenderObject) != nullptr && m_GameObject != nullptr && m_GameObject->IsActiveInHierarchy())
        InvokeEntry(kScriptMessageRenderObject);
}

// --- GUI hooks

bool MonoBehaviour::DoGUI(int layoutType, int skinMode, int displayIndex)
{
    ScriptingMethodPtr method = GetMethod(kScriptMessageOnGUI);
    if (GetScriptInstance() == nullptr || method == nullptr)
        return false;
    ForceStart();
    IMGUIModule* gui = GetIMGUIModule();
    ControlIDList* list = GetControlIDList();
    // The liveness test follows Start, since a script can destroy its own object there; the GUI
    // module must not be called for it then.
    if (gui == nullptr || list == nullptr || !IsInstanceAlive())
        return false;
    return gui->DoOnGUI(displayIndex, *list, layoutType, skinMode, method, GetInstanceID());
}

ControlIDList* MonoBehaviour::GetControlIDList()
{
    // The list is created on first use and kept. Without the GUI module the result is null and the
    // next call tries again.
    if (m_ControlIDList == nullptr)
    {
        if (IMGUIModule* gui = GetIMGUIModule())
            m_ControlIDList = gui->CreateControlIDList();
    }
    return m_ControlIDList;
}

// --- audio hooks

void* MonoBehaviour::GetOrCreateAudioFilter()
{
    IAudioModule* audio = GetAudioModule();
    if (audio == nullptr)
        return nullptr;
    if (m_AudioCustomFilter == nullptr)
    {
        // These conditions apply only to creating the filter. Once it exists, it is returned even
        // while the game object is inactive.
        if (GetMethod(kScriptMessageAudioFilterRead) == nullptr || m_GameObject == nullptr
            || !m_GameObject->IsActiveInHierarchy())
            return nullptr;
        m_AudioCustomFilter = audio->CreateAudioCustomFilter(*this);
        if (m_AudioCustomFilter == nullptr)
            return nullptr;
    }
    return audio->GetAudioCustomFilterDSP(m_AudioCustomFilter, true);
}

// Unlike GetOrCreateAudioFilter, this never makes a filter: the result stays null until that
// method has succeeded once.
void* MonoBehaviour::GetAudioFilter() const
{
    IAudioModule* audio = GetAudioModule();
    if (audio == nullptr || m_AudioCustomFilter == nullptr)
        return nullptr;
    return audio->GetAudioCustomFilterDSP(m_AudioCustomFilter, false);
}

void MonoBehaviour::SetAudioFilterBypass(bool bypass)
{
    IAudioModule* audio = GetAudioModule();
    if (audio == nullptr)
        return;
    // Setting the bypass can create the filter as a side effect. If none can be made, for instance
    // on an inactive game object, the request is dropped and not remembered, so it must be
    // repeated later.
    if (void* dsp = GetOrCreateAudioFilter())
        audio->SetDSPBypass(dsp, bypass);
}
