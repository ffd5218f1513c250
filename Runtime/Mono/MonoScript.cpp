/*
 * Ties a script asset to the shared ScriptCache of its class, and finds or makes such assets for a
 * class. A script's three names lead to a class in Rebuild, and SetScriptClass swaps the held
 * cache for the one of that class; the class and kind getters read only that cache, so before a
 * build they answer null and kScriptKindUnbuilt. The names therefore have to be set before
 * AwakeFromLoad or Rebuild runs. The two search functions walk a caller's list of references and
 * skip entries that are not loaded scripts.
 */
#include "Runtime/Mono/MonoScript.h"

#include <cstring>

#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(MonoScript, kClassMonoScript)
IMPLEMENT_OBJECT_SERIALIZE(MonoScript)

MonoScript::MonoScript(MemLabelId label, ObjectCreationMode mode)
    : TextAsset(label, mode), m_ClassName(kMemString), m_Namespace(kMemString), m_AssemblyName(kMemString)
{
}

MonoScript::~MonoScript()
{
    // Normally released in CleanupBeforeDestroy; a bare delete must not leak it.
    ReleaseScriptCache(m_ScriptCache);
}

void MonoScript::CleanupBeforeDestroy()
{
    ReleaseScriptCache(m_ScriptCache);
    // Cleared so that the destructor's release does not give up the same reference twice.
    m_ScriptCache = nullptr;
    Super::CleanupBeforeDestroy();
}

void MonoScript::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // A mode with the bit of value 2 set leaves the cache as it is, without a class lookup.
    if ((int32_t(mode) & 2) != 0)
        return;
    Rebuild();
}

void MonoScript::RebuildAfterReload()
{
    Rebuild();
}

core::string MonoScript::GetFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    core::string name(m_Namespace);
    name += ".";
    name += m_ClassName;
    return name;
}

void MonoScript::SetClassIdentity(const core::string& className, const core::string& nameSpace, const core::string& assemblyName)
{
    m_ClassName.assign(className);
    m_Namespace.assign(nameSpace);
    m_AssemblyName.assign(assemblyName);
}

sr::Class* MonoScript::GetScriptClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->klass : nullptr;
}

int MonoScript::GetScriptTypeKind() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->kind : kScriptKindUnbuilt;
}

void MonoScript::Rebuild()
{
    SetScriptClass(FindManagedClass(m_AssemblyName.c_str(), m_Namespace.c_str(), GetScriptClassName().c_str()));
}

void MonoScript::SetScriptClass(sr::Class* klass)
{
    // One reference is held at a time: the old cache's is given up here, the new one's is taken
    // below.
    ReleaseScriptCache(m_ScriptCache);
    m_ScriptCache = GetOrCreateScriptCache(klass, this, m_ExecutionOrder);
    RetainScriptCache(m_ScriptCache);
}

MonoScript* CreateMonoScriptForClass(sr::Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    MonoScript* script = Object::Produce<MonoScript>();
    script->Reset();
    script->SetScriptText(core::string());
    core::string className(ManagedClassName(klass));
    const sr::Class* outermost = klass;
    for (const sr::Class* outer = ManagedClassDeclaringType(klass); outer != nullptr; outer = ManagedClassDeclaringType(outer))
    {
        // Builds the nested name from the inside out: Inner in Outer in Top becomes
        // "Top/Outer/Inner", and outermost ends at Top, whose namespace is used below.
        className = core::string(ManagedClassName(outer)) + "/" + className;
        outermost = outer;
    }
    script->SetClassIdentity(className, core::string(ManagedClassNamespace(outermost)),
        core::string(ManagedClassAssemblyName(klass)));
    script->SetPropertiesHash(Hash128());
    script->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return script;
}

namespace
{
MonoScript* ScriptAt(const PPtr<Object>& entry)
{
    return dynamic_cast<MonoScript*>(Object::IDToPointer(entry.GetInstanceID()));
}
}

MonoScript* FindMonoScriptByClass(const dynamic_array<PPtr<Object>>& scripts, const sr::Class* klass)
{
    // A null klass matches the first loaded script that has no class.
    for (const PPtr<Object>& entry : scripts)
        if (MonoScript* script = ScriptAt(entry))
            if (script->GetScriptClass() == klass)
                return script;
    return nullptr;
}

MonoScript* FindMonoScriptByName(const dynamic_array<PPtr<Object>>& scripts, const char* name)
{
    if (name == nullptr)
        return nullptr;
    // "A.B.C" gives class "C" in namespace "A.B"; a plain "C" matches in whichever namespace comes
    // first in the list.
    const char* point = std::strrchr(name, '.');
    core::string className(point != nullptr ? point + 1 : name);
    core::string nameSpace(name, point != nullptr ? size_t(point - name) : 0);
    for (const PPtr<Object>& entry : scripts)
    {
        MonoScript* script = ScriptAt(entry);
        if (script == nullptr || script->GetScriptClassName() != className)
            continue;
        if (point == nullptr || script->GetNameSpace() == nameSpace)
            return script;
    }
    return nullptr;
}
