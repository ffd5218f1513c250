// Script-object assets in a scene file (prefab files put them in the resources
// store): an engine object of a script class without a game object, its
// fields given as a script component's are.
//   asset ScriptObject <name> script=<Namespace.Class> [<field>=<value> ...]
// The class needs its script record in the project (script Namespace.Class
// assembly=...), of an assembly whose classes the builder knows, and must
// derive from SedgeEngine.ScriptableObject.
#include <cstring>

#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
bool IsScriptableObjectClass(const sr::Class* klass)
{
    for (; klass != nullptr; klass = ManagedClassParent(klass))
        if (std::strcmp(ManagedClassName(klass), "ScriptableObject") == 0 && std::strcmp(ManagedClassNamespace(klass), "SedgeEngine") == 0)
            return true;
    return false;
}
}  // namespace

Object* DataBuilder::LoadScriptObjectAsset(const TextRecord& r, const std::map<std::string, GameObject*>& objects,
    const std::map<std::string, Object*>& assets)
{
    const std::string* script = r.Find("script");
    if (script == nullptr || script->empty())
    {
        Fail(r.line, "ScriptObject needs script=<a script of the project>");
        return nullptr;
    }
    const MonoScript* found = dynamic_cast<MonoScript*>(Object::IDToPointer(ScriptInstanceID(*script)));
    if (found == nullptr)
    {
        Fail(r.line, "ScriptObject names " + *script + ", which is not a script of the project");
        return nullptr;
    }
    sr::Class* klass = found->GetScriptClass();
    if (klass == nullptr)
    {
        Fail(r.line, "the builder does not know the fields of " + *script);
        return nullptr;
    }
    if (!IsScriptableObjectClass(klass))
    {
        Fail(r.line, *script + " is not a ScriptableObject: a script asset stands without a game object");
        return nullptr;
    }
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->Reset();
    int32_t id = found->GetInstanceID();
    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
    behaviour->SetName(r.arguments[1].c_str());
    if (behaviour->GetScriptInstance() == nullptr)
    {
        DestroyObjectImmediate(behaviour, true);
        Fail(r.line, "cannot make an instance of " + *script);
        return nullptr;
    }
    const SceneNames names{&objects, &assets, nullptr};
    if (!LoadScriptFields(r, *behaviour, names))
    {
        DestroyObjectImmediate(behaviour, true);
        return nullptr;
    }
    return behaviour;
}
