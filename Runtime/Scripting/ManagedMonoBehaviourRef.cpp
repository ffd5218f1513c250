#include "Runtime/Scripting/ManagedMonoBehaviourRef.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"

MonoScript* ManagedMonoBehaviourRef::GetScript() const
{
    return dynamic_cast<MonoScript*>(Object::IDToPointer(m_ScriptInstanceID));
}

void ManagedMonoBehaviourRef::SetCache(ScriptCache* cache)
{
    if (cache == m_Cache)
        return;
    ReleaseCache();
    m_Cache = cache;
    RetainScriptCache(cache);
    m_MethodTable = cache != nullptr && !cache->methods.empty() ? cache->methods.data() : nullptr;
}

void ManagedMonoBehaviourRef::ReleaseCache()
{
    ScriptCache* cache = m_Cache;
    m_Cache = nullptr;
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
    if (!hostHasGameObject)
    {
        if (m_ScriptInstanceID == 0)
            return true;
        if (GetKind() == kScriptKindScriptableObject)
            return kind != kScriptKindMonoBehaviour;
    }
    return kind != kScriptKindScriptableObject;
}

bool ManagedMonoBehaviourRef::CanCreateInstance(const MonoScript* script, const sr::Class* klass)
{
    const char* className = klass != nullptr ? ManagedClassName(klass) : "(null)";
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
