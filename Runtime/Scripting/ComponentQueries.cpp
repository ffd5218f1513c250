/*
 * Answers component queries for managed code by walking game objects and testing each component
 * against one requested type. The type is first sorted into native, interface or script class,
 * which fixes how components are tested. A search then visits one object, its descendants or its
 * ancestors, and collects native pointers in a temporary list. Only after the walk are these
 * turned into managed wrappers and returned as a single object, an array or the new content of the
 * caller's list. Errors are handed back as exception objects, and the outer entry point raises
 * them.
 */
#include "Runtime/Scripting/ComponentQueries.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"

namespace
{
enum TypeKind
{
    kKindNative,
    kKindInterface,
    kKindScriptClass,
};

// What one query is looking for, decided once.
struct Matcher
{
    // Decides which test Matches uses, and record may be read only when this is kKindNative.
    TypeKind kind;
    sr::Class* klass;
    const TypeRecord* record; // native kind only

    bool Matches(const GameObject& go, int index) const
    {
        const Sedge::Component* component = go.GetComponentPtrAtIndex(index);
        if (component == nullptr)
            return false;
        // A type and its descendants occupy consecutive indices, and descendantCount includes the
        // type itself. With runtimeTypeIndex 40 and descendantCount 3, indices 40 to 42 match.
        // Index 39 gives -1, which becomes 4294967295 as unsigned and fails, so one comparison
        // covers both ends.
        if (kind == kKindNative)
            return (uint32_t)(go.GetComponentTypeIndexAtIndex(index) - record->runtimeTypeIndex) < record->descendantCount;
        if (kind == kKindScriptClass)
        {
            if (!component->IsScriptComponent())
                return false;
            const sr::Class* instanceClass = ScriptClassOfInstance(*component);
            // A script component without a cached managed instance has no class to test, so it
            // does not match.
            return instanceClass != nullptr && sr::HasParent(instanceClass, klass);
        }
        // Interface: script components by their instance's class, others by
        // the script class that stands for their engine class.
        const sr::Class* tested = component->IsScriptComponent() ? ScriptClassOfInstance(*component) : ScriptClassOfNative(*component);
        return tested != nullptr && sr::IsSubclassOf(tested, klass, true);
    }

    static const sr::Class* ScriptClassOfInstance(const Sedge::Component& component)
    {
        ScriptingObjectPtr instance = component.GetCachedScriptingObject();
        return instance != nullptr ? ManagedObjectClass(instance) : nullptr;
    }
    static const sr::Class* ScriptClassOfNative(const Sedge::Component& component)
    {
        // Without a manager no engine class can be mapped, so native components match no
        // interface.
        const MonoManager* manager = MonoManagerInstanceOrNull();
        return manager != nullptr ? manager->ScriptClassOfNativeType(component.GetTypeRecord()) : nullptr;
    }
};

Matcher MakeMatcher(sr::Class* klass)
{
    // A class with a type record in userData is native, and this is settled before the interface
    // test. The class must not be null, as it is read at once.
    Matcher m{kKindScriptClass, klass, static_cast<const TypeRecord*>(klass->userData)};
    if (m.record != nullptr)
        m.kind = kKindNative;
    else if (ManagedClassIsInterface(klass))
        m.kind = kKindInterface;
    return m;
}

typedef dynamic_array<Sedge::Component*> Matches;

// Keeps references to the matcher and the result list, so both must outlive the search.
class Search
{
public:
    Search(const Matcher& matcher, bool single, bool includeInactive, Matches& matches)
        : m_Matcher(matcher), m_Single(single), m_IncludeInactive(includeInactive), m_Matches(matches)
    {
    }

    // Examines one game object; true when the search is over (single and found).
    bool Visit(const GameObject& go, bool skipActivityCheck)
    {
        // An inactive object contributes nothing, but false only means "go on", so the caller's
        // walk continues past it.
        if (!skipActivityCheck && !go.IsActiveInHierarchy())
            return false;
        const int count = go.GetComponentCount();
        for (int i = 0; i < count; ++i)
        {
            if (!m_Matcher.Matches(go, i))
                continue;
            m_Matches.push_back(go.GetComponentPtrAtIndex(i));
            // A single query stops at the first match, which is the lowest component index on the
            // first matching object in walk order.
            if (m_Single)
                return true;
        }
        return false;
    }

    // Depth first, pre-order. True when the search is over.
    bool Children(const GameObject& go, bool skipActivityCheck)
    {
        if (Visit(go, skipActivityCheck))
            return true;
        const Transform* transform = go.QueryTransform();
        if (transform == nullptr)
            return false;
        const int count = transform->GetChildrenCount();
        for (int i = 0; i < count; ++i)
        {
            const GameObject* child = transform->GetChild(i).GetGameObjectPtr();
            if (child == nullptr)
            {
                // Returning true unwinds every level of the recursion at once. The flag tells this
                // stop apart from a successful single search.
                m_HierarchyIncomplete = true;
                return true;
            }
            // Tests the child's own flag and skips its whole subtree, so nothing below an inactive
            // child is visited unless inactive objects are included.
            if (!child->IsActive() && !m_IncludeInactive)
                continue;
            if (Children(*child, m_IncludeInactive))
                return true;
        }
        return false;
    }

    // Begins with the start object itself and moves outwards, so the nearest match comes first. An
    // inactive object is passed over but the climb goes on. A parent without a game object just
    // ends the walk and does not mark the hierarchy incomplete.
    void Parents(const GameObject& start)
    {
        for (const GameObject* go = &start; go != nullptr;)
        {
            if (Visit(*go, m_IncludeInactive))
                return;
            const Transform* transform = go->QueryTransform();
            const Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
            go = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
        }
    }

    bool HierarchyIncomplete() const { return m_HierarchyIncomplete; }

private:
    const Matcher& m_Matcher;
    bool m_Single;
    bool m_IncludeInactive;
    bool m_HierarchyIncomplete = false;
    Matches& m_Matches;
};

// Prefers the class the manager has mapped to the native Component type and falls back to a lookup
// by name when there is no manager or no mapping.
sr::Class* ComponentScriptClass()
{
    if (const MonoManager* manager = MonoManagerInstanceOrNull())
        if (sr::Class* klass = manager->ScriptClassOfNativeType(Sedge::Component::GetTypeStatic()))
            return klass;
    return FindManagedClass("SedgeEngine.dll", "SedgeEngine", "Component");
}

// Field of the list by name, else null.
void* ListField(ScriptingObjectPtr list, const char* name)
{
    sr::Field* field = ManagedClassFieldByName(ManagedObjectClass(list), name);
    // Static fields are refused because the address is taken inside this list instance.
    return field != nullptr && !field->IsStatic() ? field->Address(list) : nullptr;
}

// Replaces the list's content with the wrappers of the matches.
void FillList(ScriptingObjectPtr list, sr::Class* requested, const Matches& matches)
{
    auto** itemsSlot = static_cast<System::Array**>(ListField(list, "_items"));
    auto* size = static_cast<int32_t*>(ListField(list, "_size"));
    auto* version = static_cast<int32_t*>(ListField(list, "_version"));
    // Both fields are needed to store a result, so a list object lacking either is left untouched.
    // The version field is optional.
    if (itemsSlot == nullptr || size == nullptr)
        return;
    const uintptr_t count = matches.size();
    System::Array* items = *itemsSlot;
    // An array that is already large enough is reused: 4 slots serve 3 matches, while 6 matches
    // need a new array of exactly 6.
    if (items == nullptr || items->m_Length < count)
    {
        // Keep the list's own element class, so later stores into the list
        // stay type-correct; a list without an array gets the requested class.
        sr::Class* elementClass = items != nullptr ? ManagedObjectClass(items)->elementClass : requested;
        items = NewManagedArray(elementClass, sizeof(void*), count);
        *itemsSlot = items;
    }
    for (uintptr_t i = 0; i < count; ++i)
        SetManagedArrayElementRef(items, intptr_t(i), ManagedWrapperForObject(matches[i]));
    // Slots past the new end would keep stale components alive and visible.
    const intptr_t oldSize = *size;
    // If the list held 5 items and 2 are found, slots 2, 3 and 4 are cleared. The length test
    // keeps the loop inside the array even if the old size is larger.
    for (intptr_t i = intptr_t(count); i < oldSize && i < intptr_t(items->m_Length); ++i)
        SetManagedArrayElementRef(items, i, nullptr);
    *size = int32_t(count);
    // List enumerators compare this number, so a foreach begun before the refill fails instead of
    // running over changed content.
    if (version != nullptr)
        ++*version;
}
}

ScriptingObjectPtr GetComponentsOfTypeNoRaise(const ComponentQuery& query, System::Exception** exception)
{
    *exception = nullptr;
    sr::Class* klass = ManagedClassFromSystemType(query.type);
    if (klass == nullptr)
    {
        *exception = MakeArgumentException("Type cannot be null.");
        return nullptr;
    }
    // A missing game object gives null without an exception, but only after the type has been
    // checked.
    if (query.gameObject == nullptr)
        return nullptr;

    const Matcher matcher = MakeMatcher(klass);
    Matches matches(kMemTempAlloc);
    matches.reserve(10);
    Search search(matcher, query.single, query.includeInactive, matches);
    // A query on one object skips the activity check, so components of an inactive object are
    // found whatever includeInactive says.
    if (!query.recursive)
        search.Visit(*query.gameObject, true);
    else if (query.direction == kQueryParents)
        search.Parents(*query.gameObject);
    else
        search.Children(*query.gameObject, query.includeInactive);

    // Tested before any result is built, so partial matches are dropped and the caller's list
    // keeps its old content.
    if (search.HierarchyIncomplete())
    {
        *exception = MakeInvalidOperationException(
            "Accessing game object transform hiearchy before loading of scene has completed. This is not allowed.");
        return nullptr;
    }

    if (query.single)
        return matches.empty() ? nullptr : ManagedWrapperForObject(matches[0]);
    // The list itself carries the result, so null here does not mean failure. A single query has
    // already returned and never touches the list.
    if (query.resultList != nullptr)
    {
        FillList(query.resultList, klass, matches);
        return nullptr;
    }
    sr::Class* elementClass = query.typedArray ? klass : ComponentScriptClass();
    // With no matches this asks for an array of length 0, so callers get an empty array rather
    // than null.
    System::Array* array = NewManagedArray(elementClass, sizeof(void*), matches.size());
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < matches.size(); ++i)
        SetManagedArrayElementRef(array, intptr_t(i), ManagedWrapperForObject(matches[i]));
    return array;
}

ScriptingObjectPtr GetComponentsOfType(const ComponentQuery& query)
{
    System::Exception* exception = nullptr;
    ScriptingObjectPtr result = GetComponentsOfTypeNoRaise(query, &exception);
    // Raised only after the inner call has returned, when its temporary match list has already
    // been destroyed.
    if (exception != nullptr)
        RaiseManagedException(exception);
    return result;
}

ScriptingObjectPtr GetComponentFastPath(GameObject& gameObject, System::Type* type)
{
    sr::Class* klass = ManagedClassFromSystemType(type);
    // A native type is looked up directly on the object, with no Matcher or result list. A null
    // type fails this test and reaches the general query, which reports it.
    if (klass != nullptr && klass->userData != nullptr)
    {
        const TypeRecord* record = static_cast<const TypeRecord*>(klass->userData);
        return ManagedWrapperForObject(gameObject.FindComponentOfType(record));
    }
    // Direction and result list are not set because a single, non-recursive query reads neither.
    ComponentQuery query;
    query.gameObject = &gameObject;
    query.type = type;
    query.single = true;
    query.recursive = false;
    query.includeInactive = true;
    query.typedArray = true;
    return GetComponentsOfType(query);
}
