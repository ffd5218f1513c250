#pragma once
// The link of a script component (or scriptable object) to its script asset,
// the shared script cache of the script's class and the cache's message table.
// The parts that need the host component are added with the host.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptCache.h"

class MonoScript;

class ManagedMonoBehaviourRef
{
public:
    ManagedMonoBehaviourRef() = default;
    ~ManagedMonoBehaviourRef() { ReleaseCache(); }
    ManagedMonoBehaviourRef(const ManagedMonoBehaviourRef&) = delete;
    ManagedMonoBehaviourRef& operator=(const ManagedMonoBehaviourRef&) = delete;

    int32_t GetScriptInstanceID() const { return m_ScriptInstanceID; }
    void SetScriptInstanceID(int32_t instanceID) { m_ScriptInstanceID = instanceID; }
    MonoScript* GetScript() const;

    ScriptCache* GetCache() const { return m_Cache; }
    // Stores and retains the cache and keeps its table at hand.
    void SetCache(ScriptCache* cache);
    void ReleaseCache();
    sr::Method* const* GetMethodTable() const { return m_MethodTable; }
    sr::Method* GetMethod(int index) const { return m_Cache != nullptr ? m_Cache->GetMethod(index) : nullptr; }

    int32_t GetExecutionOrder() const { return m_Cache != nullptr ? m_Cache->executionOrder : 0; }
    int GetKind() const { return m_Cache != nullptr ? m_Cache->kind : kScriptKindUnbuilt; }

    static bool IsValidKind(int kind) { return kind == kScriptKindMonoBehaviour || kind == kScriptKindScriptableObject; }
    // The warning for a script of an unusable kind; empty for the others.
    static core::string GetScriptErrorText(int kind, const core::string& fullClassName);
    // Whether a host may take `script`: a component on a game object refuses a
    // scriptable-object script, a stand-alone scriptable object a behaviour script.
    bool AcceptScript(bool hostHasGameObject, const MonoScript* script) const;
    static bool CanCreateInstance(const MonoScript* script, const sr::Class* klass);

private:
    int32_t m_ScriptInstanceID = 0;
    ScriptCache* m_Cache = nullptr;
    sr::Method* const* m_MethodTable = nullptr;
};
