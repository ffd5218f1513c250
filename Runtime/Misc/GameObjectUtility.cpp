/*
 * Adds components to game objects and destroys objects. Adding has two stages: a recursive
 * collection checks the request and lists required types ahead of those that need them, then the
 * entries are created, attached, reset and woken in that order. Destroying first asks whether the
 * object may go now, then deactivates it, announces its end and deletes it, a game object together
 * with its subtree. Both run callbacks that may destroy the very objects in hand, so the code
 * keeps instance IDs and compares IDToPointer with its pointer after such calls.
 */
#include "Runtime/Misc/GameObjectUtility.h"

#include "Runtime/BaseClasses/EngineMessages.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ManagedAttributeManager.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"

#include "Runtime/Transform/Transform.h"

#include "Runtime/BaseClasses/MessageHandler.h"

namespace
{
// Looked up by class ID, and null when no such class is registered; callers test for null before
// they compare or derive from it.
const TypeRecord* TransformType()
{
    return FindTypeRecordByClassID(kClassTransform);
}

const TypeRecord* ComponentType()
{
    return Sedge::Component::GetTypeStatic();
}

bool HasComponentDerivedFrom(const GameObject& go, const TypeRecord* type)
{
    return go.FindComponentOfType(type) != nullptr;
}

// Looks at the types accepted in this request but not yet created, so that a requirement or
// conflict among them is seen before the game object has the components.
bool PendingDerivesFrom(const ComponentsToAdd& pending, const TypeRecord* type)
{
    for (const ComponentToAdd& entry : pending)
        if (entry.type->IsDerivedFrom(type))
            return true;
    return false;
}

bool IsScriptHost(const TypeRecord* type)
{
    return type->IsDerivedFrom(MonoBehaviour::GetTypeStatic());
}

// The loaded script assets, oldest first.
dynamic_array<PPtr<Object>> LoadedScripts()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::CollectObjectsOfType(MonoScript::GetTypeStatic(), objects, true);
    dynamic_array<PPtr<Object>> scripts(kMemTempAlloc);
    scripts.reserve(objects.size());
    for (Object* o : objects)
        scripts.push_back(PPtr<Object>(o));
    return scripts;
}

// Searches only loaded script assets, so null can also mean that the class exists without an asset
// in memory.
MonoScript* FindScriptOfClass(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    return FindMonoScriptByClass(LoadedScripts(), klass);
}

// The script class of a component: its script's class, or the class that
// stands for its native type.
ScriptingClassPtr ScriptTypeOf(const TypeRecord* type, ScriptingClassPtr scriptClass)
{
    if (scriptClass != nullptr)
        return scriptClass;
    // Without a script manager there is no managed counterpart for a native type, and the result
    // is null.
    const MonoManager* manager = MonoManagerInstanceOrNull();
    return manager != nullptr ? manager->ScriptClassOfNativeType(type) : nullptr;
}

ScriptingClassPtr ScriptClassOfComponent(const Sedge::Component& c)
{
    if (c.IsScriptComponent())
        return static_cast<const MonoBehaviour&>(c).GetScriptClass();
    return ScriptTypeOf(c.GetTypeRecord(), nullptr);
}

bool IsEngineNamespace(const char* nameSpace)
{
    static const char kEngine[] = "SedgeEngine";
    const size_t n = sizeof(kEngine) - 1;
    // The bare namespace matches in any letter case, a nested one only in exact case.
    // "sedgeengine" and "SedgeEngine.UI" pass, while "sedgeengine.UI" and "SedgeEngineX" do not.
    // The first test also ensures that the string has at least 11 characters, so reading index 11
    // stays within it.
    if (nameSpace == nullptr || strncasecmp(nameSpace, kEngine, n) != 0)
        return false;
    return nameSpace[n] == '\0' || (nameSpace[n] == '.' && std::strncmp(nameSpace, kEngine, n) == 0);
}

// A requirement is met by the class itself or by one derived from it, whether already on the game
// object or waiting in the pending list. Native components take part through the managed class
// that stands for their type.
bool ScriptRequirementSatisfied(const GameObject& go, const ComponentsToAdd& pending, ScriptingClassPtr required)
{
    for (const ComponentToAdd& entry : pending)
        if (ManagedClassHasParent(ScriptTypeOf(entry.type, entry.scriptClass), required))
            return true;
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (Sedge::Component* c = go.GetComponentPtrAtIndex(i))
            if (ManagedClassHasParent(ScriptClassOfComponent(*c), required))
                return true;
    return false;
}

// The one-per-object rule of a script class; false with the message when a
// component of the game object already takes its place.
bool CheckDisallowMultiple(GameObject& go, ScriptingClassPtr scriptClass, const char* scriptName, core::string* error)
{
    // The attribute manager is created on first use. If there is still none afterwards, the rule
    // cannot be read and the component is allowed.
    ManagedAttributeManager* attributes = ManagedAttributeManagerInstance();
    if (attributes == nullptr)
    {
        CreateManagedAttributeManager();
        attributes = ManagedAttributeManagerInstance();
    }
    // The class that carries the rule may be a base of the one being added. If Base disallows
    // multiples and A and B derive from it, an A on the object blocks a B.
    ScriptingClassPtr disallowing = attributes != nullptr ? attributes->FindDisallowMultipleClass(scriptClass) : nullptr;
    if (disallowing == nullptr)
        return true;
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Sedge::Component* c = go.GetComponentPtrAtIndex(i);
        if (c == nullptr || !c->IsScriptComponent())
            continue;
        ScriptingClassPtr existing = static_cast<MonoBehaviour*>(c)->GetScriptClass();
        if (!ManagedClassHasParent(existing, disallowing))
            continue;
        if (error)
        {
            // When the existing component is of the very class that carries the rule, the short
            // message says it all; otherwise the text also names the class that sets the limit.
            if (existing == disallowing)
                *error = FormatText("Can't add '%s' to %s because a '%s' is already added to the game object!", scriptName,
                    go.GetName(), ManagedClassName(existing));
            else
                *error = FormatText("Can't add '%s' to %s because a '%s' is already added to the game object!\nA GameObject can only contain one '%s' component.",
                    scriptName, go.GetName(), ManagedClassName(existing), ManagedClassName(disallowing));
        }
        return false;
    }
    return true;
}

// The derived transform just put in front takes the old transform's place: its
// values, its parent and place among the siblings, its children and its scene.
// The old transform is destroyed, and the new one lays itself out afresh.
void ReplaceTransform(GameObject& go, Transform& old, Transform& replacement)
{
    replacement.SetLocalPosition(old.GetLocalPosition());
    replacement.SetLocalRotation(old.GetLocalRotation());
    replacement.SetLocalScale(old.GetLocalScale());
    if (Transform* parent = old.GetParent())
    {
        // The place is read while the old transform is still among its siblings. With children [A,
        // old, B] it is 1: the replacement goes to 1, old shifts behind it, and once old is
        // detached the list reads [A, replacement, B]. Detaching old first would lose the index.
        int sibling = 0;
        while (sibling < parent->GetChildrenCount() && &parent->GetChild(sibling) != &old)
            ++sibling;
        replacement.SetParent(parent, Transform::kLocalPositionStays);
        replacement.SetSiblingIndex(sibling);
        old.SetParent(nullptr, Transform::kLocalPositionStays);
    }
    else if (SedgeScene* scene = old.GetScene())
    {
        // A root transform has no parent to hand over, so the replacement leaves the root list it
        // may be in and joins the scene of the old one.
        replacement.LeaveSceneRootList();
        replacement.JoinSceneAsRoot(*scene);
    }
    // Taking child 0 over and over works because reparenting removes it from the old transform; an
    // increasing index would skip children. Their order is kept. No child may remain, since the
    // old transform is destroyed below.
    while (old.GetChildrenCount() > 0)
        old.GetChild(0).SetParent(&replacement, Transform::kLocalPositionStays);
    old.LeaveSceneRootList();
    // Removal from the component list has to come before the destruction:
    // CanDestroyObjectImmediate refuses a transform that still belongs to a game object, even when
    // the dependency check is skipped.
    go.RemoveComponentAtIndex(go.GetComponentIndex(&old));
    DestroyObjectImmediate(&old, true);
    replacement.ResetLayoutToDefaults();
}

void SendDidAddComponent(GameObject& go, Sedge::Component* component)
{
    MessageData data;
    data.SetData(component, Sedge::Component::GetTypeStatic());
    go.SendMessageAny(kDidAddComponent, data);
}
}

// ---------------------------------------------------------------------------
// Adding components

Sedge::Component* FindConflictingComponent(GameObject& go, const TypeRecord* type)
{
    const dynamic_array<const TypeRecord*>& conflicts = GetConflictingComponents(type);
    if (conflicts.empty())
        return nullptr;
    for (int i = 0; i < go.GetComponentCount(); ++i)
    {
        Sedge::Component* c = go.GetComponentPtrAtIndex(i);
        if (c == nullptr)
            continue;
        // Is also accepts derived classes, so a component conflicts if it descends from a listed
        // type.
        for (const TypeRecord* conflicting : conflicts)
            if (c->Is(conflicting))
                return c;
    }
    return nullptr;
}

// Counts components of the type or of a type derived from it; empty slots are passed over.
int CountComponentsOfType(const GameObject& go, const TypeRecord* type)
{
    int count = 0;
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (Sedge::Component* c = go.GetComponentPtrAtIndex(i))
            if (c->Is(type))
                ++count;
    return count;
}

// Answers for native types only: a null type is refused, a type limited to one per object is
// refused if it or a derived type is present, and so is one with a conflicting component. It
// reports no reason; CollectComponentsToAdd works out the message.
bool CanAddComponentOfType(GameObject& go, const TypeRecord* type)
{
    if (type == nullptr)
        return false;
    // Script components have their own one-per-object rule, read from the script class.
    const bool allowsMultiple = IsMultipleAllowed(type) || IsScriptHost(type);
    if (!allowsMultiple && CountComponentsOfType(go, type) > 0)
        return false;
    return FindConflictingComponent(go, type) == nullptr;
}

// Decides the whole request before anything is created. `pending` holds types accepted so far, in
// the order they were met, and `toAdd` receives them in the order of creation, requirements first.
// If A requires B, pending becomes A, B and toAdd becomes B, A. `type` must not be null; `error`
// may be. On false both lists can hold partial results, and the caller must not use them.
bool CollectComponentsToAdd(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, ComponentsToAdd& toAdd,
    ComponentsToAdd& pending, core::string* error)
{
    if (go.IsDestroying())
    {
        if (error)
            *error = "Can't add component to object that is being destroyed.";
        return false;
    }
    if (!type->IsDerivedFrom(ComponentType()))
    {
        if (error)
            *error = FormatText("Can't add component because '%s' is not derived from Component.", type->className);
        return false;
    }
    if (Sedge::Component* existing = FindConflictingComponent(go, type))
    {
        if (error)
            *error = FormatText("Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!",
                type->className, go.GetName(), existing->GetClassName());
        return false;
    }
    // The check above saw only components already on the game object; this one finds conflicts
    // between types of the same request, such as two requirements that exclude each other.
    for (const TypeRecord* conflicting : GetConflictingComponents(type))
    {
        if (PendingDerivesFrom(pending, conflicting))
        {
            if (error)
                *error = FormatText("Can't add component '%s' to %s because it conflicts with the '%s' derived component!",
                    type->className, go.GetName(), conflicting->className);
            return false;
        }
    }
    // Conflicts have been ruled out by now, so a refusal here comes from the one-per-object rule,
    // which is what the message says.
    if (!CanAddComponentOfType(go, type))
    {
        if (error)
            *error = FormatText("Can't add component '%s' to %s because such a component is already added to the game object!",
                type->className, go.GetName());
        return false;
    }
    if (type->isAbstract)
    {
        if (error)
            *error = FormatText("Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' instead.",
                type->className, type->className);
        return false;
    }

    // Entered before its requirements are followed, which ends cycles: if A requires B and B
    // requires A, the visit to B finds A pending and does not descend again.
    pending.push_back(ComponentToAdd{type, scriptClass});

    for (const TypeRecord* required : GetRequiredComponents(type))
    {
        // A derived type satisfies the requirement as well, both on the game object and in the
        // pending list.
        if (HasComponentDerivedFrom(go, required) || PendingDerivesFrom(pending, required))
            continue;
        if (!RequiredTypeIsConcrete(go, required, error))
            return false;
        if (!CollectComponentsToAdd(go, required, nullptr, toAdd, pending, error))
            return false;
    }

    // Script rules come from the managed class. They apply only when a class was given: a native
    // requirement passes null and skips this block.
    if (scriptClass != nullptr && IsScriptHost(type))
    {
        MonoScript* script = FindScriptOfClass(scriptClass);
        // A class without a loaded script asset skips this check, and messages show "<NULL>" as
        // its name.
        if (script != nullptr && !CheckScriptCanBeAdded(script, error))
            return false;
        const char* scriptName = script != nullptr ? script->GetScriptClassName().c_str() : "<NULL>";
        if (!CheckDisallowMultiple(go, scriptClass, scriptName, error))
            return false;

        dynamic_array<sr::Class*> requiredScripts(kMemTempAlloc);
        GetScriptRequiredComponentClasses(scriptClass, requiredScripts);
        for (sr::Class* required : requiredScripts)
        {
            // Tested afresh for each class, because the recursion for an earlier one may have put
            // a matching component into the pending list.
            if (required == nullptr || ScriptRequirementSatisfied(go, pending, required))
                continue;
            const TypeRecord* requiredType = nullptr;
            ScriptingClassPtr requiredScript = nullptr;
            // A name is looked up among native types only if its namespace is the engine's; a user
            // class that happens to share a native name is thus treated as a script.
            const TypeRecord* native = IsEngineNamespace(ManagedClassNamespace(required))
                ? FindTypeRecordByName(ManagedClassName(required))
                : nullptr;
            if (native != nullptr && native->IsDerivedFrom(ComponentType()))
                requiredType = native;
            else if (FindScriptOfClass(required) != nullptr)
            {
                // Script components share one native type, so the class to attach travels beside
                // it.
                requiredType = MonoBehaviour::GetTypeStatic();
                requiredScript = required;
            }
            else
                continue; // a script type without a script asset cannot be added
            if (!RequiredTypeIsConcrete(go, requiredType, error))
                return false;
            if (!CollectComponentsToAdd(go, requiredType, requiredScript, toAdd, pending, error))
                return false;
        }
    }

    // Added after its requirements, so the type first asked for ends up last in the list;
    // AddComponent relies on this for its result.
    toAdd.push_back(ComponentToAdd{type, scriptClass});
    return true;
}

// True only for a script whose class is a usable MonoBehaviour. A null script gives false without
// a message, and a null `error` gives the same answer without text.
bool CheckScriptCanBeAdded(const MonoScript* script, core::string* error)
{
    if (script == nullptr)
        return false;
    // A script without a class counts as not built, whatever kind it has recorded.
    const int code = script->GetScriptClass() != nullptr ? script->GetScriptTypeKind() : kScriptKindUnbuilt;
    if (code == kScriptKindMonoBehaviour)
        return true;
    if (error == nullptr)
        return false;
    const char* name = script->GetScriptClassName().c_str();
    switch (code)
    {
        case -1:
            *error = FormatText("Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try again.", name);
            break;
        case -3:
            *error = FormatText("Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!", name);
            break;
        case -4:
            *error = FormatText("Can't add script behaviour %s. The script class can't be abstract!", name);
            break;
        case -5:
            *error = FormatText("Can't add script behaviour %s. The script can't be an interface!", name);
            break;
        case -6:
            *error = FormatText("Can't add script behaviour %s. Generic MonoBehaviours are not supported!", name);
            break;
        default:
            *error = FormatText("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name);
            break;
    }
    return false;
}

// Creates and attaches a single component without looking at requirements, conflicts or the script
// rules; CollectComponentsToAdd does that. The result is null if creation failed or if the
// component was destroyed on the way. Its own messages are appended to `error`, so earlier text
// survives.
Sedge::Component* AddComponentInternal(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, core::string* error)
{
    // The new component's wake may destroy it or its game object: both stay in memory until this returns.
    DeletionHold hold;
    const TypeRecord* transformType = TransformType();
    const bool isTransform = transformType != nullptr && type->IsDerivedFrom(transformType);
    // Only a plain transform is refused: a derived one replaces the present one.
    if (type == transformType && go.FindComponentExact(transformType) != nullptr)
    {
        if (error)
            *error += FormatText("Can't add a %s component because one is already added.", type->className);
        return nullptr;
    }
    Object* created = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
    if (created == nullptr)
    {
        if (error)
            *error += FormatText("Failure to create component of type '%s' (0x%08X)", type->className, uint32_t(type->classID));
        return nullptr;
    }
    Sedge::Component* component = static_cast<Sedge::Component*>(created);
    // The ID is kept because the pointer alone cannot tell whether the object is still registered
    // after callbacks have run.
    const int32_t id = component->GetInstanceID();
    // The script instance exists before the component is reset and woken.
    if (scriptClass != nullptr && component->IsScriptComponent())
    {
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(component);
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, scriptClass, nullptr);
    }
    // Read before the insertion: afterwards the new transform stands at the front and the old one
    // would be harder to tell apart.
    Transform* replaced = isTransform ? go.QueryTransform() : nullptr;
    if (isTransform)
        go.InsertComponentAtFront(component);
    else
        go.AppendComponent(component);
    // Attaching may already have led to the component's destruction, in which case it must not be
    // reset or woken.
    if (Object::IDToPointer(id) != component)
        return nullptr;
    component->Reset();
    component->ResetFromContext();
    // Runs after the resets, which would otherwise overwrite the position, rotation and scale
    // copied from the old transform.
    if (replaced != nullptr)
        ReplaceTransform(go, *replaced, *static_cast<Transform*>(component));
    // The game object's listeners hear of the component before it wakes. A receiver may destroy
    // it, hence the second check before the wake.
    SendDidAddComponent(go, component);
    if (Object::IDToPointer(id) != component)
        return nullptr;
    component->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // A component that destroyed itself while waking is reported as null rather than as a pointer
    // to a dead object.
    return Object::IDToPointer(id) == component ? component : nullptr;
}

// Adds the component together with whatever it requires and returns the requested one. Nothing is
// created unless the complete request passes the checks, so a refused requirement leaves the game
// object unchanged.
Sedge::Component* AddComponent(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, core::string* error)
{
    if (type == nullptr)
        return nullptr;
    ComponentsToAdd toAdd(kMemTempAlloc);
    ComponentsToAdd pending(kMemTempAlloc);
    if (!CollectComponentsToAdd(go, type, scriptClass, toAdd, pending, error) || toAdd.empty())
        return nullptr;
    // Held across the loop, so that the game object's memory outlives a wake that destroys it and
    // comparing with its address stays meaningful.
    DeletionHold hold;
    const int32_t id = go.GetInstanceID();
    Sedge::Component* last = nullptr;
    for (const ComponentToAdd& entry : toAdd)
    {
        // A wake that destroyed the game object ends the adding.
        if (Object::IDToPointer(id) != &go)
            return nullptr;
        last = AddComponentInternal(go, entry.type, entry.scriptClass, error);
    }
    // The requested type is last in the list, so this is its component, or null if that one could
    // not be made or did not survive its wake.
    return last;
}

// Native component types win over scripts of the same name. `name` must not be null; the prefix
// "SedgeEngine." is optional, and its 12 characters are cut off before the lookup.
Sedge::Component* AddComponentByName(GameObject& go, const char* name, core::string* error)
{
    if (std::strncmp(name, "SedgeEngine.", 12) == 0)
        name += 12;
    const TypeRecord* type = FindTypeRecordByName(name);
    if (type != nullptr && type->IsDerivedFrom(ComponentType()))
        return AddComponent(go, type, nullptr, error);
    // Also reached when a native type of that name exists but is not a component, so a script may
    // still answer to the name.
    if (MonoScript* script = FindMonoScriptByName(LoadedScripts(), name))
    {
        // A script without a class would give an empty script component.
        if (script->GetScriptClass() == nullptr)
        {
            // Called for its message only; the answer is already known, since a script without a
            // class is refused.
            CheckScriptCanBeAdded(script, error);
            return nullptr;
        }
        return AddComponent(go, MonoBehaviour::GetTypeStatic(), script->GetScriptClass(), error);
    }
    // The two messages separate a name that belongs to some other kind of class from one that is
    // not known at all.
    if (error)
        *error = type != nullptr ? FormatText("Can't add component because '%s' is not derived from Component.", name)
                                 : FormatText("Can't add component because class '%s' doesn't exist!", name);
    return nullptr;
}

// Makes a game object that is awake and active on return. Components that cannot be added are
// logged against it and do not prevent its creation, which is why a reference can be returned.
GameObject& CreateGameObject(const char* name, const char* const* componentNames, size_t componentCount)
{
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName(name);
    // The names are scanned first because a default transform would get in the way of one asked
    // for: a plain "Transform" would be refused as a duplicate, and a derived type would have to
    // replace the default.
    bool hasTransform = false;
    for (size_t i = 0; i < componentCount; ++i)
    {
        const TypeRecord* t = FindTypeRecordByName(componentNames[i]);
        hasTransform = hasTransform || (t != nullptr && TransformType() != nullptr && t->IsDerivedFrom(TransformType()));
    }
    core::string error;
    // Goes ahead of the named components, so they find a transform in place when they wake. A
    // registered type without a factory cannot be created and is left out.
    if (!hasTransform && TransformType() != nullptr && TransformType()->factory != nullptr)
        AddComponentInternal(*go, TransformType(), nullptr, &error);
    for (size_t i = 0; i < componentCount; ++i)
        AddComponentByName(*go, componentNames[i], &error);
    if (!error.empty())
        ErrorStringObject(error, go);
    // Components are attached and woken before the game object itself; activation comes last, when
    // the set is complete.
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    return *go;
}

// ---------------------------------------------------------------------------
// Destroying objects

#define DESTROY_ERROR(msg, ctx) \
    DebugStringToFile(sedge_detail::LogText(msg), "./Runtime/Misc/GameObjectUtility", -1, kError, (ctx))

namespace
{
// Null for a root, for an object without a transform and for a parent transform that has no game
// object.
GameObject* ParentGameObject(GameObject& go)
{
    Transform* t = go.QueryTransform();
    Transform* parent = t != nullptr ? t->GetParent() : nullptr;
    return parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
}

// Reads the child count afresh on each step, so the callback must not reorder or remove children;
// callers that do more than look first collect them.
template<class F>
void ForEachChild(GameObject& go, F&& f)
{
    Transform* t = go.QueryTransform();
    if (t == nullptr)
        return;
    for (int i = 0; i < t->GetChildrenCount(); ++i)
        if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
            f(*child);
}

// The subtree's game objects, parent before children, children in order. Walked
// with a stack of our own: a file can hold hierarchies deeper than the thread's stack.
template<class F>
void ForEachInSubtreePreOrder(GameObject& root, F&& f)
{
    dynamic_array<GameObject*> stack(kMemTempAlloc);
    dynamic_array<GameObject*> children(kMemTempAlloc);
    stack.push_back(&root);
    while (!stack.empty())
    {
        GameObject* go = stack.back();
        stack.pop_back();
        // A false result ends the entire walk, not just this branch. Children are gathered after
        // the callback has run, so the walk follows the hierarchy as the callback left it.
        if (!f(*go))
            return;
        children.clear();
        ForEachChild(*go, [&](GameObject& child) { children.push_back(&child); });
        // Pushed in reverse because the stack hands back the last entry first: for children A, B
        // the pushes are B, A, and A with its subtree is visited before B.
        for (size_t i = children.size(); i-- > 0;)
            stack.push_back(children[i]);
    }
}

// The first game object of the subtree that is in the middle of activation.
GameObject* FindActivatingInSubtree(GameObject& go)
{
    GameObject* found = nullptr;
    ForEachInSubtreePreOrder(go, [&](GameObject& g) {
        if (g.IsActivating())
            found = &g;
        return found == nullptr;
    });
    return found;
}

// Tells the subtree's game objects that they are about to be destroyed and adds up the room the
// batch needs: one entry per component plus one per game object. A root with two components and
// two children with one each gives 3 + 2 + 2 = 7.
void MarkForDestroy(GameObject& go, size_t& count)
{
    ForEachInSubtreePreOrder(go, [&](GameObject& g) {
        g.WillDestroyGameObject();
        count += size_t(g.GetComponentCount()) + 1;
        return true;
    });
}

// Children's subtrees first, then the game object's components and the game object:
// the reverse of a walk that visits a game object, its components backwards, then
// its children backwards.
void CollectPostOrder(GameObject& go, dynamic_array<Object*>& out)
{
    // Only what this call appends is reversed; entries already in the array keep their places.
    const size_t start = out.size();
    dynamic_array<GameObject*> stack(kMemTempAlloc);
    stack.push_back(&go);
    while (!stack.empty())
    {
        GameObject* g = stack.back();
        stack.pop_back();
        out.push_back(g);
        // Take root R with components T, C and children A, B, which have one component each, Ta
        // and Tb. The walk writes R, C, T, B, Tb, A, Ta, and the reversal gives Ta, A, Tb, B, T,
        // C, R: children come before parents and components before their game object.
        for (int i = g->GetComponentCount(); i-- > 0;)
            if (Sedge::Component* c = g->GetComponentPtrAtIndex(i))
                out.push_back(c);
        ForEachChild(*g, [&](GameObject& child) { stack.push_back(&child); });
    }
    std::reverse(out.begin() + start, out.end());
}

// Unregisters all objects of one destruction together, then frees them.
void DeleteBatch(dynamic_array<Object*>& objects)
{
    BatchDelete* batch = BeginDeletionBatch(objects.size());
    for (Object* o : objects)
        AddToDeletionBatch(batch, o);
    EndDeletionBatch(batch);
}

// One object: at once, or with the held batches while a caller holds deletions.
void DeleteOne(Object* object)
{
    // With no hold in force the object is freed right here, and the caller's pointer is dead on
    // return. Under a hold it goes through a batch of one, so it shares the delay of the other
    // held deletions.
    if (!AreDeletionsHeld())
    {
        DeleteObjectAndUnregister(object);
        return;
    }
    dynamic_array<Object*> one(kMemTempAlloc);
    one.push_back(object);
    DeleteBatch(one);
}

bool IsScriptComponentBeingDestroyed(const Sedge::Component& c)
{
    return c.IsScriptComponent() && static_cast<const MonoBehaviour&>(c).IsDestroying();
}

int DestroyDelayedCallback(Object* object, void*)
{
    // The full check is made when the call comes due, so a component that others depend on by then
    // is refused and stays.
    DestroyObjectImmediate(object, false);
    return 0;
}
}

// Says whether the object may be destroyed at this moment and logs the reason if not; it changes
// nothing. `skipDependencyCheck` waives only the question of whether other components need this
// one, and the remaining refusals still apply. Null is accepted because destroying null does
// nothing.
bool CanDestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
    if (object == nullptr)
        return true;
    const char* multiple = "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
    if (object->Is<Sedge::Component>())
    {
        Sedge::Component& c = *static_cast<Sedge::Component*>(object);
        if (c.IsScriptComponent() && IsScriptComponentBeingDestroyed(c))
        {
            DESTROY_ERROR(multiple, 0);
            return false;
        }
        GameObject* go = c.GetGameObjectPtr();
        // A component that belongs to no game object has nobody depending on it and no activation
        // to disturb, so the remaining checks do not concern it.
        if (go == nullptr)
            return true;
        if (GetScriptCallRestrictions() & kScriptCallRestrictionNoImmediateDestroy)
        {
            DESTROY_ERROR("Destroying components immediately is not permitted during physics trigger/contact, animation event callbacks or OnValidate. You must use Destroy instead.",
                c.GetInstanceID());
            return false;
        }
        if (go->IsDestroying())
        {
            DESTROY_ERROR(multiple, 0);
            return false;
        }
        // The game object is busy switching its components on or off, and taking one out would
        // change the list in the middle of that.
        if (go->IsActivating())
        {
            DESTROY_ERROR("Cannot destroy Component while GameObject is being activated or deactivated.", go->GetInstanceID());
            return false;
        }
        const TypeRecord* transformType = TransformType();
        const bool isTransform = transformType != nullptr && c.Is(transformType);
        if (!skipDependencyCheck)
        {
            core::string error;
            // Comes before the refusal of transforms, so a transform that other components need is
            // reported with the dependency message.
            if (!CanRemoveComponent(c, isTransform ? transformType : nullptr, &error))
            {
                DESTROY_ERROR(error, c.GetInstanceID());
                return false;
            }
        }
        // An attached transform goes only with its game object or through ReplaceTransform, which
        // detaches it first.
        if (isTransform)
        {
            DESTROY_ERROR(FormatText("Can't destroy %s component of '%s'. If you want to destroy the game object, please call 'Destroy' on the game object instead. Destroying the %s component is not allowed.",
                              c.GetClassName(), go->GetName(), c.GetClassName()),
                c.GetInstanceID());
            return false;
        }
        return true;
    }
    if (object->Is<GameObject>())
    {
        GameObject& go = *static_cast<GameObject*>(object);
        if (GetScriptCallRestrictions() & kScriptCallRestrictionNoImmediateDestroy)
        {
            DESTROY_ERROR("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event callbacks or OnValidate. You must use Destroy instead.",
                go.GetInstanceID());
            return false;
        }
        if (go.IsDestroying())
        {
            DESTROY_ERROR(multiple, 0);
            return false;
        }
        if (go.IsActivating())
        {
            DESTROY_ERROR("Cannot destroy GameObject while it is being activated or deactivated.", go.GetInstanceID());
            return false;
        }
        GameObject* parent = ParentGameObject(go);
        // A parent that is switching its children on or off must not lose one of them meanwhile,
        // though the child itself may not be marked as activating yet.
        if (parent != nullptr && (parent->GetActivationState() & (kActivatingChildren | kDeactivatingChildren)) != 0)
        {
            DESTROY_ERROR("Cannot destroy GameObject while it's parent is being activated or deactivated.", go.GetInstanceID());
            return false;
        }
        return true;
    }
    // Objects that are neither components nor game objects have no restrictions here.
    return true;
}

// Carries out the destruction without asking for permission; DestroyObjectImmediate puts the check
// in front. Components are deactivated, told and detached before they are freed, game objects take
// their subtree along, and other objects are freed directly. Since the callbacks may destroy the
// same object, the ID is compared after them, and a mismatch ends the work because a nested call
// has finished it.
void DestroyObjectHighLevel(Object* object)
{
    if (object == nullptr)
        return;
    if (object->Is<Sedge::Component>())
    {
        Sedge::Component* c = static_cast<Sedge::Component*>(object);
        const int32_t id = c->GetInstanceID();
        if (GameObject* go = c->GetGameObjectPtr())
        {
            // Components of an inactive game object get no deactivation, only the notice that
            // follows.
            if (go->IsActiveInHierarchy())
            {
                c->Deactivate(kDeprecatedDeactivateToggleForLevelLoad);
                if (Object::IDToPointer(id) != c)
                    return;
            }
            c->WillDestroy();
            if (Object::IDToPointer(id) != c)
                return;
            // The owner is fetched again because the callback may have detached the component. An
            // index of -1 then logs an error, and the component is still deleted.
            go = c->GetGameObjectPtr();
            const int index = go != nullptr ? go->GetComponentIndex(c) : -1;
            if (index < 0)
                ErrorString("Component Removing internal failure");
            else
                go->RemoveComponentAtIndex(index);
            if (Object::IDToPointer(id) != c)
                return;
        }
        else
        {
            c->WillDestroy();
            if (Object::IDToPointer(id) != c)
                return;
        }
        DeleteOne(c);
        return;
    }

    if (object->Is<GameObject>())
    {
        GameObject* go = static_cast<GameObject*>(object);
        // A game object of the subtree that is being activated cannot be
        // destroyed now; sparing only it would leave it pointing at a freed
        // parent and freed siblings, so the whole destruction is refused.
        if (GameObject* busy = FindActivatingInSubtree(*go))
        {
            DESTROY_ERROR("Cannot destroy GameObject while it is being activated or deactivated.", busy->GetInstanceID());
            return;
        }
        const int32_t id = go->GetInstanceID();
        // Done while the hierarchy is intact, so scripts reacting to it can still reach parents,
        // children and components.
        go->Deactivate(kGameObjectDestroyDeactivate);
        if (Object::IDToPointer(id) != go)
            return;
        // Asked a second time because scripts run by the deactivation may have begun activating
        // something in the subtree.
        if (GameObject* busy = FindActivatingInSubtree(*go))
        {
            DESTROY_ERROR("Cannot destroy GameObject while it is being activated or deactivated.", busy->GetInstanceID());
            return;
        }

        size_t count = 0;
        MarkForDestroy(*go, count);
        // The notices may have led to the game object's own destruction, so the batch is collected
        // only from one that is still registered.
        if (Object::IDToPointer(id) != go)
            return;

        dynamic_array<Object*> batch(kMemTempAlloc);
        batch.reserve(count);
        CollectPostOrder(*go, batch);
        // The parent is not in the batch and lives on, so the root of the subtree must leave its
        // child list before the memory goes. Links inside the subtree need no such care, as both
        // ends are deleted together.
        if (Transform* t = go->QueryTransform())
            t->RemoveFromParentForDestroy();
        DeleteBatch(batch);
        return;
    }

    DeleteOne(object);
}

// Returns false when the destruction is refused. True means that it was permitted and attempted: a
// game object can still be spared if its deactivation finds part of the subtree activating.
bool DestroyObjectImmediate(Object* object, bool skipDependencyCheck)
{
    if (!CanDestroyObjectImmediate(object, skipDependencyCheck))
        return false;
    DestroyObjectHighLevel(object);
    return true;
}

// Schedules the destruction by instance ID, so an object that dies earlier simply lets the call
// lapse. Without a manager the request is dropped.
void QueueDelayedDestroy(Object* object, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return;
    // Either kind of frame pass may carry the call out once the delay is over, whichever comes
    // first. The third bit lets it run when the remaining calls are cleared, so a pending
    // destruction is not lost then.
    manager->CallDelayed(&DestroyDelayedCallback, object != nullptr ? object->GetInstanceID() : 0, nullptr, nullptr,
        kRunFixedFrameRate | kRunDynamicFrameRate | kRunOnClearAll, delay, 0.0f);
}

void SendMessageToAllActiveGameObjects(const MessageIdentifier& message, MessageData& data)
{
    // IDs first: receivers may create or destroy game objects.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    Object::CollectInstanceIDsOfType(GameObject::GetTypeStatic(), ids);
    // Game objects created by a receiver are not in the list and miss this message. One destroyed
    // in the meantime is skipped, and the type is tested again because only the ID was kept.
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->Is<GameObject>())
            continue;
        GameObject& go = *static_cast<GameObject*>(object);
        // Judged at the moment of sending, so a receiver that deactivates a later game object
        // keeps the message from it.
        if (go.IsActiveInHierarchy())
            go.SendMessageAny(message, data);
    }
}
