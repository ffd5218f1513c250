#pragma once
// MonoBehaviour: the native object that hosts one script object. It hosts both
// script components on a game object and stand-alone scriptable objects, turns
// the engine's object lifecycle into script messages and joins the update
// managers only for the update messages its script class defines.
#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ManagedMonoBehaviourRef.h"

struct Coroutine;
struct ControlIDList;
struct AudioCustomFilter;
namespace System
{
struct Exception;
}

class MonoBehaviour : public Behaviour, public IManagedObjectHost
{
    DECLARE_OBJECT_CLASS(MonoBehaviour, Behaviour)
public:
    MonoBehaviour(MemLabelId label, ObjectCreationMode mode);
    ~MonoBehaviour() override;

    // --- Object
    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void ResetFromContext() override;
    bool IsScriptComponent() const override { return true; }
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool UsesInstanceTypeTree() const override { return true; }
    ScriptingClassPtr GetInstanceTypeTreeClass() const override
    {
        return GetScriptInstance() != nullptr ? GetScriptClass() : nullptr;
    }

    // --- Component
    uint32_t GetSupportedMessages() override { return SupportedMessagesMask(); }
    void WillDestroy() override;
    void Deactivate(int mode) override;

    // --- Behaviour
    void Update() override { CallUpdateMethod(kScriptMessageUpdate); }
    void FixedUpdate() override { CallUpdateMethod(kScriptMessageFixedUpdate); }
    void LateUpdate() override { CallUpdateMethod(kScriptMessageLateUpdate); }
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    // --- MonoBehaviour's own operations
    // The GUI module's OnGUI call for a registered behaviour; true when the event
    // was used (false when nothing ran).
    virtual bool DoGUI(int layoutType, int skinMode, int displayIndex);
    ManagedMonoBehaviourRef& GetScriptReference() override { return m_ScriptRef; }
    const ManagedMonoBehaviourRef& GetScriptReference() const { return m_ScriptRef; }
    void ReleaseScriptInstance() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The script reference and the name straight from the block that holds the
    // rest of the object; false (nothing read) when it does not or they do not fit.
    bool ReadScriptAndNameInPlace(SequentialBinaryRead& transfer);

    // --- script instance
    // The object's own cached script wrapper; null without one.
    ScriptingObjectPtr GetScriptInstance() const { return GetCachedScriptingObject(); }
    // The instance exists and its wrapper still points at a native object.
    bool IsInstanceAlive() const;
    bool IsScriptableObjectScript() const;
    sr::Class* GetScriptClass() const;
    // The script cache's method for a message index; null without table or entry.
    ScriptingMethodPtr GetMethod(int index) const
    {
        return m_ScriptRef.GetMethodTable() != nullptr ? m_ScriptRef.GetMethod(index) : nullptr;
    }
    bool IsStateMachineBehaviour() const;

    // --- lifecycle
    void CallAwake();
    void CallStart();
    // The delayed-call form of CallStart.
    static int CallStartDelayed(Object* object, void* userData);
    void CallUpdateMethod(int index);
    void AddToManagers();
    void RemoveFromManagers();

    bool IsAwakeCalled() const { return m_DidAwake != 0; }
    bool IsStartCalled() const { return m_DidStart != 0; }
    bool IsDestroying() const { return m_IsDestroying != 0; }
    bool GetUseGUILayout() const { return m_UseGUILayout != 0; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use ? 1 : 0; }
    int32_t GetGUITargetMask() const { return m_GUITargetMask; }

    // --- calls, engine messages and hooks
    // Calls `method` on the instance with at most one argument, converting the
    // argument to the parameter's type; the exception comes back through `exception`.
    ScriptingObjectPtr CallMethodWithArgument(ScriptingMethodPtr method, ScriptingObjectPtr argument,
        System::Exception** exception);
    // As above, logging an exception; a returned enumerator becomes a coroutine.
    Coroutine* CallMethodMaybeCoroutine(ScriptingMethodPtr method, ScriptingObjectPtr argument);
    static void HandleEngineMessage(Object* receiver, int messageIndex, MessageData& data);
    static bool CanHandleEngineMessage(Object* receiver, int messageIndex, MessageData& data,
        const MessageIdentifier& message);
    uint32_t SupportedMessagesMask() const;
    // The physics modules make the script objects of their collision records.
    typedef ScriptingObjectPtr (*MessageDataConverter)(const MessageData& data);
    static void SetCollisionMessageConverters(MessageDataConverter collision, MessageDataConverter collision2D);
    // The 2D module's converter alone, leaving the 3D one as it is.
    static void SetCollision2DMessageConverter(MessageDataConverter collision2D);
    // The 3D module's converter alone, leaving the 2D one as it is.
    static void SetCollisionMessageConverter(MessageDataConverter collision);

    void AddImageEffect();
    static void RenderImageFilter(Object* behaviour, Object* source, Object* destination);
    void CallRenderObject();
    ControlIDList* GetControlIDList();
    BehaviourListNode& GetGUINode() { return m_GUINode; }

    void* GetOrCreateAudioFilter();
    void* GetAudioFilter() const;
    void SetAudioFilterBypass(bool bypass);

    // --- coroutines
    bool CreateCoroutine(ScriptingObjectPtr enumerator, ScriptingMethodPtr method, Coroutine** out);
    Coroutine* StartCoroutineByName(const char* name, ScriptingObjectPtr value);
    ScriptingObjectPtr StartCoroutineManaged(const char* name, ScriptingObjectPtr value);
    ScriptingObjectPtr StartCoroutineManaged2(ScriptingObjectPtr enumerator);
    Coroutine* TryStartCoroutine(ScriptingMethodPtr method, ScriptingObjectPtr returned);
    void StopCoroutineByName(const char* name);
    void StopCoroutineManaged(Coroutine* coroutine);
    void StopCoroutineFromEnumerator(ScriptingObjectPtr enumerator);
    void StopAllCoroutines();
    Coroutine*& GetActiveCoroutines() { return m_ActiveCoroutines; }

    static void InitializeClass();
    static void CleanupClass();

private:
    // Start and Main, once: the common step of every path that forces Start.
    void ForceStart();
    // Calls a table entry through the reference; false when it threw.
    bool CallThroughReference(int index);
    void InvokeEntry(int index);
    void RemoveImageEffect();
    friend class ManagedMonoBehaviourRef;

    core::string m_Name;
    Coroutine* m_ActiveCoroutines = nullptr;  // newest first; the links live in the records
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    BehaviourListNode m_GUINode;
    ManagedMonoBehaviourRef m_ScriptRef;
    BehaviourListNode m_RenderObjectNode;
    ControlIDList* m_ControlIDList = nullptr;
    int32_t m_GUITargetMask = 1;
    uint8_t m_DidAwake = 0;
    uint8_t m_DidStart = 0;
    uint8_t m_UseGUILayout = 1;
    uint8_t m_IsDestroying = 0;
    AudioCustomFilter* m_AudioCustomFilter = nullptr;
};

// Resets a new object, then wakes it as created from code when `awake` is set.
void ResetAndAwakeNewObject(Object& object, bool awake);
