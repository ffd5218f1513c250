/*
 * Ties a script host to its script asset, to the cache of that script's class and to the host's
 * own script wrapper. Scripts are first screened by kind; setting a cache then brings its message
 * table along, and messages such as OnDisable go through that cache to the wrapper. The wrapper
 * lives in the host, not here, so methods that touch it take the host as an argument. An instance
 * counts as missing when there is no wrapper or when the wrapper's native pointer is null.
 * Teardown lets go of the instance first and of the cache last.
 */
#include "Runtime/Scripting/ManagedMonoBehaviourRef.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"

MonoScript* ManagedMonoBehaviourRef::GetScript() const
{
    // The script is stored as an instance ID and looked up on every call, so no pointer to it can
    // go stale here. An ID that resolves to an object of another type gives null, as does a null
    // lookup.
    return dynamic_cast<MonoScript*>(Object::IDToPointer(m_Script));
}

void ManagedMonoBehaviourRef::SetCache(ScriptCache* cache)
{
    // Setting the same cache again must not reach the release below: that could drop the last
    // reference to the cache about to be retained.
    if (cache == m_ScriptCache)
        return;
    ReleaseCache();
    m_ScriptCache = cache;
    RetainScriptCache(cache);
    // The table points into the cache's own vector, so it is valid only while this cache is held;
    // an empty vector gives null.
    m_MethodTable = cache != nullptr && !cache->methods.empty() ? cache->methods.data() : nullptr;
}

void ManagedMonoBehaviourRef::ReleaseCache()
{
    // Both members are cleared before the reference is dropped, so nothing here points at a cache
    // that the release may free. A second call finds null members.
    ScriptCache* cache = m_ScriptCache;
    m_ScriptCache = nullptr;
    m_MethodTable = nullptr;
    ReleaseScriptCache(cache);
}

core::string ManagedMonoBehaviourRef::GetScriptErrorText(int kind, const core::string& fullClassName)
{
    const char* name = fullClassName.empty() ? "Unknown" : fullClassName.c_str();
    switch (kind)
    {
        case kScriptKindNoClass:
            return FormatText("The referenced script (%s) on this Behaviour is missing!", name);
        case kScriptKindGeneric:
            return FormatText("The class named '%s' is generic. Generic MonoBehaviours are not supported!", name);
        case kScriptKindAbstract:
            return FormatText("The class named '%s' is abstract. The script class can't be abstract!", name);
        case kScriptKindNotHostable:
            return FormatText("The class named '%s' is not derived from MonoBehaviour or ScriptableObject!", name);
        default:
            return core::string();
    }
}

bool ManagedMonoBehaviourRef::AcceptScript(bool hostHasGameObject, const MonoScript* script) const
{
    if (script == nullptr)
        return true;
    int kind = script->GetScriptTypeKind();
    // A stand-alone host without a script takes any kind. Once its current kind is
    // ScriptableObject it refuses only MonoBehaviour scripts; with any other current kind, unbuilt
    // included, it falls through to the rule for components and refuses ScriptableObject scripts.
    if (!hostHasGameObject)
    {
        if (m_Script == 0)
            return true;
        if (GetKind() == kScriptKindScriptableObject)
            return kind != kScriptKindMonoBehaviour;
    }
    return kind != kScriptKindScriptableObject;
}

bool ManagedMonoBehaviourRef::AcceptScriptChange(Object& host, int32_t&, const MonoScript* script, ScriptingObjectPtr)
{
    const bool hasGameObject = host.Is<Sedge::Component>() && static_cast<Sedge::Component&>(host).GetGameObjectPtr() != nullptr;
    return AcceptScript(hasGameObject, script);
}

bool ManagedMonoBehaviourRef::CanCreateInstance(const MonoScript* script, const sr::Class* klass)
{
    const char* className = klass != nullptr ? ManagedClassName(klass) : "(null)";
    // Without a script or a built cache there is no kind to judge, so control drops to the general
    // error at the end. Abstract classes get a message of their own; other unusable kinds, such as
    // generic ones, share the last one.
    if (script != nullptr && script->GetScriptCache() != nullptr)
    {
        int kind = script->GetScriptTypeKind();
        if (kind == kScriptKindAbstract)
        {
            ErrorStringMsg("Can not create instance of abstract class '%s'.", className);
            return false;
        }
        if (IsValidKind(kind))
            return true;
    }
    ErrorStringMsg("Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.", className);
    return false;
}

bool ManagedMonoBehaviourRef::IsInstanceMissing(Object& host) const
{
    ScriptingObjectPtr instance = host.GetCachedScriptingObject();
    return instance == nullptr || NativeFromManaged(instance) == nullptr;
}

core::string ManagedMonoBehaviourRef::GetHostName(const Object* host)
{
    const char* name = host != nullptr ? host->GetName() : nullptr;
    return core::string(name != nullptr ? name : "(null)");
}

bool ManagedMonoBehaviourRef::CallMethod(Object& host, int index)
{
    sr::Method* method = GetMethod(index);
    if (method == nullptr || IsInstanceMissing(host))
        return false;
    return InvokeScriptMethod(host, method);
}

bool ManagedMonoBehaviourRef::QueryOwner(Object& host) const
{
    // A host that never had a wrapper has nothing to disable and answers true. Otherwise the
    // result tells whether the instance outlived the messages sent below.
    if (host.GetCachedScriptingObject() == nullptr)
        return true;
    const ScriptCache* cache = m_ScriptCache;
    if (cache != nullptr)
    {
        const bool scriptable = !cache->isStateMachineBehaviour && cache->kind == kScriptKindScriptableObject;
        // A state machine behaviour gets the messages when it is shared between animators or when
        // its host is not persistent; a persistent, unshared one is skipped.
        const bool machine = cache->isStateMachineBehaviour && (cache->sharedBetweenAnimators || !host.IsPersistent());
        if (scriptable || machine)
        {
            ManagedMonoBehaviourRef& self = const_cast<ManagedMonoBehaviourRef&>(*this);
            self.CallMethod(host, kScriptMessageOnDisable);
            // The first message runs script code that may destroy the host's instance, so its
            // state is read again before the second.
            if (!IsInstanceMissing(host))
                self.CallMethod(host, kScriptMessageOnDisableInternal);
        }
    }
    return !IsInstanceMissing(host);
}

void ManagedMonoBehaviourRef::Release(Object& host)
{
    // A wrapper can still be attached when HasInstance says no; it is then detached directly from
    // the host.
    if (HasInstance(host))
        SetInstance(host, nullptr);
    else if (host.GetCachedScriptingObject() != nullptr)
        host.SetScriptingWrapper(nullptr);
    ReleaseCache();
}

void ManagedMonoBehaviourRef::RebuildInstance(Object& host, ScriptingClassPtr klass, ScriptingObjectPtr existing,
    MonoScript* script)
{
    Behaviour* behaviour = host.Is<Behaviour>() ? static_cast<Behaviour*>(&host) : nullptr;
    // Membership is noted before the rebuild and restored from that note, so the update managers
    // don't hold the behaviour while its instance is swapped, and one that was not registered is
    // not added.
    const bool joined = behaviour != nullptr && behaviour->IsAddedToManagers();
    if (joined)
        behaviour->LeaveUpdateManagers();
    SerializableManagedRef::RebuildInstance(host, klass, existing, script);
    if (joined)
        behaviour->JoinUpdateManagers();
    // A script asset that is gone or has no class leaves the host without instance.
    if (m_Script != 0 && klass == nullptr && existing == nullptr)
        ReportMissingScript(host);
}

void ManagedMonoBehaviourRef::ReportMissingScript(Object& host) const
{
    if (!IsPlayModeActive())
        return;
    // A cache with a class proves that the script was found, so there is nothing to report.
    if (m_ScriptCache != nullptr && m_ScriptCache->klass != nullptr)
        return;
    const GameObject* gameObject = host.Is<Sedge::Component>() ? static_cast<Sedge::Component&>(host).GetGameObjectPtr() : nullptr;
    const char* name = gameObject != nullptr ? gameObject->GetName() : "<null>";
    WarningStringObject(FormatText("The referenced script on this Behaviour (Game Object '%s') is missing!", name), &host);
}
