#pragma once
// The link of a script component (or scriptable object) to its script asset,
// the shared script cache of the script's class and the cache's message table.
// The instance is the host's own script wrapper; the reference refuses scripts
// of the wrong kind for its host and keeps the host's update-manager
// membership across a rebuild.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Serialize/SerializableManagedRef.h"

class MonoScript;
class ManagedMonoBehaviourRef;

// What an engine object that hosts a script instance offers the scripting layer.
class IManagedObjectHost
{
public:
    virtual ManagedMonoBehaviourRef& GetScriptReference() = 0;
    virtual void ReleaseScriptInstance() = 0;

protected:
    ~IManagedObjectHost() = default;
};

class ManagedMonoBehaviourRef : public ObjectStoredSerializableManagedRef
{
public:
    ManagedMonoBehaviourRef() = default;
    ~ManagedMonoBehaviourRef() override { ReleaseCache(); }

    // --- overrides of the generic reference
    bool IsInstanceNull(Object& host) const override { return IsInstanceMissing(host); }
    core::string GetDescription() const override { return GetScriptFullClassName(); }
    // Sends OnDisable to the scripts that loading sends OnEnable to.
    bool QueryOwner(Object& host) const override;
    void ReleaseInstance(Object& host) override { Release(host); }
    void RebuildInstance(Object& host, ScriptingClassPtr klass, ScriptingObjectPtr existing, MonoScript* script) override;
    void OnScriptUnchanged(Object& host) override { ReportMissingScript(host); }
    core::string GetScriptErrorMessage() const override { return GetScriptErrorText(GetKind(), GetScriptFullClassName()); }
    bool AcceptScriptChange(Object& host, int32_t& instanceID, const MonoScript* script, ScriptingObjectPtr existing) override;
    bool CanInstantiate(const MonoScript* script, ScriptingClassPtr klass) const override
    {
        return CanCreateInstance(script, klass);
    }
    bool IsStatusUsable(int status) const override { return IsValidKind(status); }
    ManagedMonoBehaviourRef* AsManagedMonoBehaviourRef() override { return this; }
    // Stores and retains the cache and keeps its table at hand.
    void SetScriptCache(ScriptCache* cache) override { SetCache(cache); }

    // --- host-side operations
    // True when the host has no live script object.
    bool IsInstanceMissing(Object& host) const;
    static core::string GetHostName(const Object* host);
    bool CallScriptableDisable(Object& host) { return QueryOwner(host); }
    // Clears the instance and releases the cache.
    void Release(Object& host);
    void ReportMissingScript(Object& host) const;
    // Calls the table entry on the host's instance; false when it threw or is absent.
    bool CallMethod(Object& host, int index);

    void SetScriptInstanceID(int32_t instanceID) { m_Script = instanceID; }
    MonoScript* GetScript() const;

    ScriptCache* GetCache() const { return m_ScriptCache; }
    void SetCache(ScriptCache* cache);
    void ReleaseCache();
    sr::Method* const* GetMethodTable() const { return m_MethodTable; }
    sr::Method* GetMethod(int index) const
    {
        return m_ScriptCache != nullptr ? m_ScriptCache->GetMethod(index) : nullptr;
    }

    int GetKind() const { return m_ScriptCache != nullptr ? m_ScriptCache->kind : kScriptKindUnbuilt; }

    static bool IsValidKind(int kind) { return kind == kScriptKindMonoBehaviour || kind == kScriptKindScriptableObject; }
    // The warning for a script of an unusable kind; empty for the others.
    static core::string GetScriptErrorText(int kind, const core::string& fullClassName);
    // Whether a host may take `script`: a component on a game object refuses a
    // scriptable-object script, a stand-alone scriptable object a behaviour script.
    bool AcceptScript(bool hostHasGameObject, const MonoScript* script) const;
    static bool CanCreateInstance(const MonoScript* script, const sr::Class* klass);

private:
    sr::Method* const* m_MethodTable = nullptr;
};
