#pragma once
// The persistent link of a native object to its script: the script asset
// ("m_Script") and the shared script cache of the script's class. It (re)builds
// the owner's script instance whenever the script reference changes. Where the
// instance lives, which scripts an owner takes and how errors are worded are
// left to subclasses.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"

class Object;
class MonoScript;
struct ScriptCache;
class SafeBinaryRead;
class SequentialBinaryRead;
class SequentialBinaryWrite;
class TypeTreeBuilder;
class InstanceIDRemapTransfer;
class ManagedMonoBehaviourRef;

class SerializableManagedRef
{
public:
    SerializableManagedRef() = default;
    SerializableManagedRef(const SerializableManagedRef&) = delete;
    SerializableManagedRef& operator=(const SerializableManagedRef&) = delete;
    // Does not release the cache: ReleaseInstance does.
    virtual ~SerializableManagedRef() = default;

    // Virtual operations, in slot order.
    virtual bool IsInstanceNull(Object& owner) const = 0;
    virtual bool HasInstance(Object& owner) const = 0;
    virtual ScriptingObjectPtr GetInstance(Object& owner) const = 0;
    virtual void SetInstance(Object& owner, ScriptingObjectPtr instance) = 0;
    virtual core::string GetDescription() const { return GetScriptFullClassName(); }
    virtual bool QueryOwner(Object&) const { return true; }
    virtual void ReleaseInstance(Object& owner);
    // `script` is the script asset m_Script resolves to (null when none), looked up by the caller.
    virtual void RebuildInstance(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing, MonoScript* script);
    virtual void OnScriptUnchanged(Object&) {}
    virtual core::string GetScriptErrorMessage() const = 0;
    // `script` is what instanceID resolves to (null when it is no script asset).
    virtual bool AcceptScriptChange(Object&, int32_t& /*instanceID*/, const MonoScript* /*script*/, ScriptingObjectPtr /*existing*/)
    {
        return true;
    }
    virtual int QueryDefault() const { return 0; }
    virtual bool CanInstantiate(const MonoScript* script, ScriptingClassPtr klass) const;
    virtual bool IsStatusUsable(int status) const { return status == -2 || status >= 0; }
    virtual void Notify() {}
    virtual void SetScriptCache(ScriptCache* cache);
    virtual ManagedMonoBehaviourRef* AsManagedMonoBehaviourRef() { return nullptr; }

    int32_t GetScriptInstanceID() const { return m_Script; }
    ScriptCache* GetScriptCache() const { return m_ScriptCache; }
    ScriptingClassPtr GetScriptClass() const;
    core::string GetScriptFullClassName() const;
    core::string GetScriptClassName() const;
    int32_t GetExecutionOrder() const;
    int GetScriptStatus() const;

    void SetScript(Object& owner, int32_t& instanceID, ScriptingObjectPtr existing);
    void SetScriptByClass(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing);
    void SetScriptFrom(Object& owner, const SerializableManagedRef& source);
    MonoScript* FindInstantiableScriptForClass(ScriptingClassPtr klass);

    ScriptingMethodPtr FindScriptMethod(Object& owner, const char* name) const;
    bool InvokeScriptMethod(Object& owner, ScriptingMethodPtr method);
    bool CallScriptMethodByName(Object& owner, const char* name);

    // The script-reference pass (withScriptReference) and the fields pass of each visitor.
    void Transfer(Object& owner, SafeBinaryRead& transfer, bool withScriptReference);
    void Transfer(Object& owner, SequentialBinaryRead& transfer, bool withScriptReference);
    void Transfer(Object& owner, SequentialBinaryWrite& transfer, bool withScriptReference);
    void Transfer(Object& owner, TypeTreeBuilder& transfer, bool withScriptReference);
    void Transfer(Object& owner, InstanceIDRemapTransfer& transfer, bool withScriptReference);
    // The binary reader's script-reference pass for a reference read by the
    // caller: its ID, and the script when the file's reader resolved it (else null).
    void TakeReadScript(Object& owner, int32_t& instanceID, Object* resolved);

    // The step that transfers the script object's own fields; no back end is
    // installed yet, so the fields pass does nothing until one is.
    typedef void (*TransferScriptObjectFunction)(Object& owner, void* transfer, int slot, ScriptingObjectPtr instance,
        ScriptingClassPtr klass, ScriptCache* cache);
    static void SetTransferScriptObjectFunction(TransferScriptObjectFunction function);
    // The class of a script asset that is loaded; null otherwise (nothing is loaded).
    static ScriptingClassPtr LoadedScriptClass(int32_t scriptInstanceID);
    // The same, with the loaded script asset itself (null when it is not one).
    static ScriptingClassPtr LoadedScriptClass(int32_t scriptInstanceID, Object** script);

protected:
    // SetScript with the asked ID's script asset already resolved (null: it is resolved here).
    void SetScriptResolved(Object& owner, int32_t& instanceID, ScriptingObjectPtr existing, MonoScript* resolved);
    // The work behind RebuildInstance; `script` may be null.
    void RebuildInstanceFor(Object& owner, ScriptingClassPtr klass, ScriptingObjectPtr existing, MonoScript* script);
    void TransferScriptObject(Object& owner, void* transfer, int slot);

    int32_t m_Script = 0;
    ScriptCache* m_ScriptCache = nullptr;
};

// A reference whose instance is the owner's own script wrapper.
class ObjectStoredSerializableManagedRef : public SerializableManagedRef
{
public:
    bool IsInstanceNull(Object& owner) const override;
    bool HasInstance(Object& owner) const override { return !IsInstanceNull(owner); }
    ScriptingObjectPtr GetInstance(Object& owner) const override;
    void SetInstance(Object& owner, ScriptingObjectPtr instance) override;
};
