/*
 * Drives a script instance through its life: Awake, enable, Start, updates, disable and destroy
 * each look up the script's method by index and call it when present. Enabled behaviours on active
 * objects go through the base class to JoinUpdateManagers, while AwakeFromLoad wakes the others
 * itself. Start is reached by a delayed call or by ForceStart ahead of the first update, and
 * m_DidStart lets only one through. Script code can destroy the behaviour during a call, so
 * IsInstanceAlive is asked again before work continues. The transfer functions read the script
 * reference and name before the script's own fields.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include <cstdio>
#include <type_traits>

#include "Runtime/Audio/AudioModule.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/DeferredScriptReferences.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

IMPLEMENT_OBJECT_CLASS(MonoBehaviour, kClassMonoBehaviour)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassMonoBehaviour, nullptr, &MonoBehaviour::InitializeClass, &MonoBehaviour::CleanupClass)

namespace
{
// Delayed-call kinds that run a pending Start: startup, fixed and dynamic passes.
const uint32_t kStartDelayedCallModes = 7;
const float kStartDelay = -10.0f;
}

// Each list node carries this behaviour, so a manager walking its list can get back to it.
MonoBehaviour::MonoBehaviour(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_Name(kMemString)
    , m_UpdateNode(this)
    , m_FixedUpdateNode(this)
    , m_LateUpdateNode(this)
    , m_GUINode(this)
    , m_RenderObjectNode(this)
{
}

MonoBehaviour::~MonoBehaviour()
{
    if (m_ControlIDList != nullptr)
    {
        // If the IMGUI module is absent there is nobody to hand the list to, and only the pointer
        // is cleared.
        if (IMGUIModule* gui = GetIMGUIModule())
            gui->DestroyControlIDList(m_ControlIDList);
        m_ControlIDList = nullptr;
    }
}

// --- state queries

bool MonoBehaviour::IsInstanceAlive() const
{
    ScriptingObjectPtr instance = GetScriptInstance();
    // A script object can outlast its native side, so having an instance is not enough: it must
    // still lead back to a native object.
    return instance != nullptr && NativeFromManaged(instance) != nullptr;
}

bool MonoBehaviour::IsScriptableObjectScript() const
{
    const ScriptCache* cache = m_ScriptRef.GetCache();
    return cache != nullptr && cache->kind == kScriptKindScriptableObject;
}

sr::Class* MonoBehaviour::GetScriptClass() const
{
    return m_ScriptRef.GetScriptClass();
}

bool MonoBehaviour::IsStateMachineBehaviour() const
{
    const ScriptCache* cache = m_ScriptRef.GetCache();
    // Without a script cache the answer is false, and the behaviour is treated as an ordinary one.
    return cache != nullptr && cache->isStateMachineBehaviour != 0;
}

// --- Object

void MonoBehaviour::CleanupBeforeDestroy()
{
    // Leaves the manager lists before the script instance is released, so no update pass can reach
    // a behaviour without one.
    RemoveFromManagers();
    if (m_AudioCustomFilter != nullptr)
    {
        if (IAudioModule* audio = GetAudioModule())
            audio->ReleaseAudioCustomFilter(m_AudioCustomFilter);
        m_AudioCustomFilter = nullptr;
    }
    m_ScriptRef.Release(*this);
    Super::CleanupBeforeDestroy();
}

void MonoBehaviour::ResetFromContext()
{
    // The script's Reset runs only outside play mode.
    if (IsPlayModeActive() || GetScriptInstance() == nullptr)
        return;
    m_ScriptRef.CallScriptMethodByName(*this, "Reset");
}

const char* MonoBehaviour::GetName() const
{
    // With a game object the base class answers; m_Name serves behaviours that have none, such as
    // scriptable objects.
    if (m_GameObject != nullptr)
        return Super::GetName();
    return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    if (m_GameObject != nullptr)
    {
        Super::SetName(name);
        return;
    }
    // Null is stored as an empty name.
    m_Name = name != nullptr ? name : "";
}

void MonoBehaviour::ReleaseScriptInstance()
{
    m_ScriptRef.Release(*this);
}

void MonoBehaviour::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // References to components read after their holder are filled before any wakes.
    ResolveDeferredScriptReferences();
    GameObject* gameObject = m_GameObject;
    if (gameObject != nullptr)
        gameObject->RefreshSupportedMessages();
    // Without an instance there is nothing to wake, so only the base class runs.
    if (GetScriptInstance() == nullptr)
    {
        Super::AwakeFromLoad(mode);
        return;
    }
    const bool stateMachine = IsStateMachineBehaviour();
    const bool activeInHierarchy = gameObject != nullptr && gameObject->IsActiveInHierarchy();
    if ((mode & 0x10) != 0 && activeInHierarchy && !stateMachine && GetMethod(kScriptMessageDidApplyAnimationProperties))
        InvokeEntry(kScriptMessageDidApplyAnimationProperties);

    if (!stateMachine && GetEnabled() && activeInHierarchy)
    {
        // Joining the managers runs the enable path (Awake, OnEnable).
        Super::AwakeFromLoad(mode);
        // Awake is not called here: JoinUpdateManagers does it if m_DidAwake is still unset.
        return;
    }

    // Reached by disabled or inactive components, scriptable objects and state machine behaviours.
    // A disabled component on an active object gets Awake here but no OnEnable.
    if (!m_DidAwake)
    {
        const ScriptCache* cache = m_ScriptRef.GetCache();
        const bool active = !stateMachine && activeInHierarchy;
        const bool scriptable = cache != nullptr && !stateMachine && cache->kind == kScriptKindScriptableObject;
        // A state machine behaviour wakes when it is enabled and is either shared between
        // animators or not a persistent object, so a persistent unshared one is left asleep.
        const bool machineEnabled = stateMachine && cache != nullptr
            && (cache->sharedBetweenAnimators != 0 || !IsPersistent()) && GetEnabled();
        if (active || scriptable || machineEnabled)
        {
            CallAwake();
            // Awake may have destroyed the behaviour, and then not even the base class step may
            // run.
            if (!IsInstanceAlive())
                return;
            // These two kinds do not take the component route through the managers, so their
            // enable calls are made here, right after Awake.
            if (scriptable || machineEnabled)
            {
                CallThroughReference(kScriptMessageOnEnableInternal);
                CallThroughReference(kScriptMessageOnEnable);
                if (!IsInstanceAlive())
                    return;
            }
        }
    }
    Super::AwakeFromLoad(mode);
}

// --- lifecycle

bool MonoBehaviour::CallThroughReference(int index)
{
    // CallAwake relies on the returned value to tell whether the script call completed.
    return m_ScriptRef.CallMethod(*this, index);
}

// Calls a script method directly. A missing method or instance is skipped silently, and an
// exception is logged against this instance and goes no further.
void MonoBehaviour::InvokeEntry(int index)
{
    ScriptingMethodPtr method = GetMethod(index);
    ScriptingObjectPtr instance = GetScriptInstance();
    if (method == nullptr || instance == nullptr)
        return;
    ScriptingInvocation invocation(instance, method);
    invocation.SetLogException(true, GetInstanceID());
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
}

void MonoBehaviour::CallAwake()
{
    ResolveDeferredScriptReferences();
    // Set before any script runs, so that Awake is not entered twice if it leads back here. A
    // script without a method table counts as awake too.
    m_DidAwake = 1;
    if (m_ScriptRef.GetMethodTable() == nullptr)
        return;
    // The internal method goes ahead of the script's own Awake.
    if (GetMethod(kScriptMessageInternalAwake) != nullptr)
        CallThroughReference(kScriptMessageInternalAwake);
    if (GetMethod(kScriptMessageAwake) != nullptr)
    {
        // False also results when the behaviour was destroyed, so the instance is checked before
        // it is disabled.
        const bool returned = CallThroughReference(kScriptMessageAwake);
        // A behaviour whose Awake threw stays disabled.
        if (!returned && IsInstanceAlive())
            SetEnabled(false);
    }
}

void MonoBehaviour::CallStart()
{
    if (m_DidStart)
        return;
    // Set before the calls, so an update forced from inside Main or Start does not start the
    // behaviour again.
    m_DidStart = 1;
    if (m_ScriptRef.GetMethodTable() == nullptr)
        return;
    // Main runs first, then Start; either may turn out to be a coroutine.
    if (ScriptingMethodPtr main = GetMethod(kScriptMessageMainCoroutine))
        CallMethodMaybeCoroutine(main, nullptr);
    // Main may have destroyed the behaviour.
    if (!IsInstanceAlive())
        return;
    if (ScriptingMethodPtr start = GetMethod(kScriptMessageStartCoroutine))
        CallMethodMaybeCoroutine(start, nullptr);
}

int MonoBehaviour::CallStartDelayed(Object* object, void*)
{
    // The object is looked up by the delayed call and can be gone by then, so null and other types
    // are ignored.
    if (object != nullptr && object->Is<MonoBehaviour>())
        static_cast<MonoBehaviour*>(object)->CallStart();
    return 0;
}

void MonoBehaviour::ForceStart()
{
    if (!m_DidStart)
        CallStart();
}

// Shared by the update passes, which differ only in the method index.
void MonoBehaviour::CallUpdateMethod(int index)
{
    if (IsStateMachineBehaviour() || GetScriptInstance() == nullptr)
        return;
    // The delayed Start may not have run yet, and Start has to precede the first update.
    ForceStart();
    if (!IsInstanceAlive())
        return;
    // Tested after Start, which may itself have deactivated the game object.
    if (GetMethod(index) == nullptr || m_GameObject == nullptr || !m_GameObject->IsActiveInHierarchy())
        return;
    InvokeEntry(index);
}

// Joins only the lists whose method the script defines, so a script without Update is not visited
// in that pass. Without a script cache the execution order is 0.
void MonoBehaviour::AddToManagers()
{
    const int order = m_ScriptRef.GetCache() != nullptr ? m_ScriptRef.GetExecutionOrder() : 0;
    if (GetMethod(kScriptMessageUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (GetMethod(kScriptMessageFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (GetMethod(kScriptMessageLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
    if (GetMethod(kScriptMessageRenderObject) != nullptr)
    {
        if (IRenderingModule* rendering = GetRenderingModule())
            m_RenderObjectNode.InsertBefore(rendering->GetRenderObjectList());
    }
    if (GetMethod(kScriptMessageOnGUI) != nullptr)
    {
        if (IMGUIModule* gui = GetIMGUIModule())
        {
            // Worked out once on joining and kept in the behaviour, ahead of its entry in the GUI
            // list.
            m_GUITargetMask = gui->GetOnGUIDisplayMask(GetScriptInstance());
            gui->AddGUIBehaviour(m_GUINode);
        }
        else
        {
            PrintConsole("OnGUI function detected on MonoBehaviour, but not called, because IMGUI module is stripped.\n");
        }
    }
}

// Runs both on disabling and before destruction, so nodes that are already out of their lists must
// be acceptable.
void MonoBehaviour::RemoveFromManagers()
{
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
}

// The enable path. State machine behaviours are left out because AwakeFromLoad makes their enable
// calls.
void MonoBehaviour::JoinUpdateManagers()
{
    if (GetScriptInstance() == nullptr || IsStateMachineBehaviour())
        return;
    // Start is only queued here, even before Awake has run; the call itself comes later from the
    // delayed calls or from ForceStart.
    if (GetMethod(kScriptMessageStartCoroutine) != nullptr || GetMethod(kScriptMessageMainCoroutine) != nullptr)
    {
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CallDelayed(&MonoBehaviour::CallStartDelayed, GetInstanceID(), nullptr, nullptr, kStartDelayedCallModes,
                kStartDelay, 0.0f);
    }
    AddToManagers();
    if (!m_DidAwake)
    {
        CallAwake();
        // Awake may have destroyed or disabled the behaviour, and then OnEnable must not follow.
        if (!IsInstanceAlive() || !GetEnabled())
            return;
    }
    // Read after Awake, which can change whether the object is active.
    const bool active = m_GameObject != nullptr && m_GameObject->IsActiveInHierarchy();
    if (GetMethod(kScriptMessageOnEnableInternal) != nullptr && active)
        InvokeEntry(kScriptMessageOnEnableInternal);
    if (GetMethod(kScriptMessageOnEnable) != nullptr)
    {
        if (active)
            InvokeEntry(kScriptMessageOnEnable);
        // Repeated after OnEnable for the same reason; the image effect and audio filter are set
        // up only for a behaviour that is still enabled.
        if (!IsInstanceAlive() || !GetEnabled())
            return;
    }
    // Both steps have their counterpart in LeaveUpdateManagers.
    AddImageEffect();
    SetAudioFilterBypass(false);
}

void MonoBehaviour::LeaveUpdateManagers()
{
    RemoveFromManagers();
    if (GetScriptInstance() != nullptr && GetMethod(kScriptMessageRenderImage) != nullptr)
        RemoveImageEffect();
    if (IsStateMachineBehaviour() || GetScriptInstance() == nullptr)
        return;
    // OnDisable needs an earlier Awake. The order mirrors enabling: the script's own method first,
    // the internal one last.
    if (IsInstanceAlive() && m_DidAwake && GetMethod(kScriptMessageOnDisable) != nullptr)
        CallThroughReference(kScriptMessageOnDisable);
    if (IsInstanceAlive() && m_DidAwake && GetMethod(kScriptMessageOnDisableInternal) != nullptr)
        CallThroughReference(kScriptMessageOnDisableInternal);
    if (IsInstanceAlive()
        && (GetMethod(kScriptMessageStartCoroutine) != nullptr || GetMethod(kScriptMessageMainCoroutine) != nullptr))
    {
        // Drops a Start that has not run yet, so a behaviour disabled early does not start while
        // disabled. Joining again queues a new one, and m_DidStart stops a repeat.
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CancelCallDelayed(GetInstanceID(), &MonoBehaviour::CallStartDelayed, nullptr, nullptr);
    }
    if (IsInstanceAlive())
        SetAudioFilterBypass(true);
}

void MonoBehaviour::WillDestroy()
{
    // Script called below may try to destroy the same behaviour again; the flag turns that into an
    // error instead of a second round of calls.
    if (m_IsDestroying)
    {
        ErrorStringObject("DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour", this);
        return;
    }
    m_IsDestroying = 1;
    // A behaviour that was never awake gets neither OnDisable nor OnDestroy.
    if (GetScriptInstance() == nullptr || !m_DidAwake)
        return;
    // Components get OnDisable from LeaveUpdateManagers; scriptable objects get it here, just
    // before OnDestroy.
    if (IsScriptableObjectScript())
    {
        CallThroughReference(kScriptMessageOnDisable);
        if (IsInstanceAlive())
            CallThroughReference(kScriptMessageOnDisableInternal);
    }
    if (IsInstanceAlive() && GetMethod(kScriptMessageOnDestroy) != nullptr)
        CallThroughReference(kScriptMessageOnDestroy);
}

void MonoBehaviour::Deactivate(int mode)
{
    // Stopped before the base class deactivates, while the behaviour is still in place.
    StopAllCoroutines();
    Super::Deactivate(mode);
}

// --- transfer

template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    // A field added here is read in ReadScriptAndNameInPlace too.
    Super::Transfer(transfer);
    // Stays false for every other transfer type and when the in-place read gives up, so the
    // general path below then does the work.
    bool readInPlace = false;
    if constexpr (std::is_same_v<TransferFunction, SequentialBinaryRead>)
        readInPlace = ReadScriptAndNameInPlace(transfer);
    if (!readInPlace)
    {
        m_ScriptRef.Transfer(*this, transfer, true);
        transfer.Transfer(m_Name, "m_Name", 0x80001);
    }
    // Last in both cases, since the script has to be known before its own fields can be read.
    m_ScriptRef.Transfer(*this, transfer, false);
}

// What Transfer's script-reference pass and name read take, in the same order;
// the script's own fields follow through Transfer's fields pass.
bool MonoBehaviour::ReadScriptAndNameInPlace(SequentialBinaryRead& transfer)
{
    using Fixed = SequentialBinaryRead::Fixed;
    Fixed in(transfer);
    // Each early return comes before Commit, so the general path can read the same data from the
    // start.
    if (!in.Ok())
        return false;
    const uint8_t* script = in.Take(Fixed::kRefBytes);
    size_t nameLength = 0;
    // Skipped when the script reference could not be taken, so one null test covers both failures.
    const char* name = script != nullptr ? in.TakeString(nameLength) : nullptr;
    if (name == nullptr)
        return false;
    int32_t scriptID = 0;
    Object* resolved = in.KnownRefAt(script, 0, scriptID);
    in.Commit();
    m_ScriptRef.TakeReadScript(*this, scriptID, resolved);
    // The length is passed explicitly, so the name need not end in a zero byte.
    m_Name.assign(name, nameLength);
    return true;
}

IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)

// --- class registration

void MonoBehaviour::InitializeClass()
{
    // Hands engine messages for this type to the two static handlers, one to deliver and one to
    // tell whether the script takes the message.
    MessageHandler::Get().SetScriptMessageCallbacks(GetTypeStatic(), &MonoBehaviour::HandleEngineMessage,
        &MonoBehaviour::CanHandleEngineMessage);
    RegisterFieldRename("GUISkin", "customStyles", "m_CustomStyles");
    RegisterFieldRename("MonoBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier");
    // Undone in CleanupClass.
    RegisterMonoBehaviourPropertyBinding();
}

void MonoBehaviour::CleanupClass()
{
    CleanupMonoBehaviourPropertyBinding();
}

void ResetAndAwakeNewObject(Object& object, bool awake)
{
    // Defaults come first, then the context-dependent reset, which for a behaviour may call the
    // script's Reset, and waking last, so Awake sees the reset values.
    object.Reset();
    object.ResetFromContext();
    if (awake)
        object.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}
