/*
 * Answers which component classes need, exclude or may repeat one another, and uses this to decide
 * whether a component can be removed. The rows name class IDs; the first query resolves them to
 * type records and spreads each row over the derived classes, so later queries are plain lookups.
 * The tables are shared static state without a lock. Sets are handed out by reference and stay
 * usable until ClearComponentRequirementTables empties the maps.
 */
#include "Runtime/Misc/ComponentRequirement.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// One directed row: `other` is entered in the set of `type`, never the reverse.
struct ClassIDRow
{
    int32_t type;
    int32_t other;
};

// The core module's requirement rows.
const ClassIDRow kCoreRequirements[] = {
    {kClassCamera, kClassTransform}, {kClassFlareLayer, kClassCamera}, {kClassRenderer, kClassTransform},
    {kClassLight, kClassTransform}, {kClassLight, kClassTransform}, {kClassMeshFilter, kClassTransform},
    {kClassMeshRenderer, kClassTransform}, {kClassGUIElement, kClassTransform}, {kClassGUITexture, kClassTransform},
    {kClassGUILayer, kClassCamera}, {kClassSpriteRenderer, kClassTransform}, {kClassSpriteRenderer, kClassTransform},
};

// Each pair is listed in both directions, because a row fills only the set of its left class. A
// new conflict needs both rows to be found from either side.
const ClassIDRow kConflicts[] = {
    {kClassMeshFilter, kClassTextMesh}, {kClassMeshFilter, kClassSpriteRenderer},
    {kClassTextMesh, kClassMeshFilter},
    {kClassMeshRenderer, kClassSpriteRenderer},
    {kClassSpriteRenderer, kClassMeshFilter}, {kClassSpriteRenderer, kClassMeshRenderer},
    {kClassRigidbody, kClassRigidbody2D}, {kClassRigidbody, kClassCollider2D},
    {kClassCollider, kClassRigidbody2D}, {kClassCollider, kClassCollider2D},
    {kClassJoint, kClassRigidbody2D}, {kClassJoint, kClassCollider2D},
    {kClassRigidbody2D, kClassRigidbody}, {kClassRigidbody2D, kClassCollider}, {kClassRigidbody2D, kClassJoint},
    {kClassCollider2D, kClassRigidbody}, {kClassCollider2D, kClassCollider}, {kClassCollider2D, kClassJoint},
};

// These match exactly and are not spread to derived classes, so a derived class needs an entry of
// its own.
const int32_t kMultipleAllowed[] = {
    kClassSpringJoint, kClassAudioSource, kClassVideoPlayer, kClassMonoBehaviour, kClassBoxCollider,
    kClassSphereCollider, kClassCapsuleCollider, kClassCircleCollider2D, kClassBoxCollider2D, kClassPolygonCollider2D,
};

struct Tables
{
    // Map nodes do not move, so a reference to one class's set survives the insertion of sets for
    // other classes.
    std::map<const TypeRecord*, ComponentClassSet> required;
    std::map<const TypeRecord*, ComponentClassSet> conflicting;
    ComponentClassSet multiple{kMemResource};
    bool built = false;
};

Tables& GetTables()
{
    static Tables s_Tables;
    return s_Tables;
}

// Keeps the set ordered by record address and free of duplicates, which the binary search in
// IsMultipleAllowed relies on. The repeated Light and SpriteRenderer rows above therefore leave a
// single Transform entry.
void InsertSorted(ComponentClassSet& set, const TypeRecord* type)
{
    auto at = std::lower_bound(set.begin(), set.end(), type);
    if (at == set.end() || *at != type)
        set.insert(at, type);
}

// Creates an empty set for a class without one, so a query always has something to refer to. Even
// a lookup may therefore add to the map.
ComponentClassSet& SetOf(std::map<const TypeRecord*, ComponentClassSet>& table, const TypeRecord* type)
{
    return table.try_emplace(type, kMemResource).first->second;
}

// Adds `other` to the set of `type` and of every class derived from it. Classes
// that are not part of this system (no place among the registered classes) are skipped.
void ApplyRow(std::map<const TypeRecord*, ComponentClassSet>& table, const TypeRecord* type, const TypeRecord* other)
{
    if (type == nullptr || other == nullptr || !type->HasValidRuntimeTypeIndex() || !other->HasValidRuntimeTypeIndex())
        return;
    dynamic_array<const TypeRecord*> derived(kMemTempAlloc);
    FindAllDerivedTypes(type, derived, false);
    for (const TypeRecord* t : derived) // the class itself first
        InsertSorted(SetOf(table, t), other);
}

void ApplyRequirements(Tables& tables, const ClassRequirementPair* pairs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        ApplyRow(tables.required, pairs[i].component, pairs[i].required);
}

// The core module's rows as pairs, resolved once the class table exists.
const ModuleDescriptor& CoreRequirementPairs()
{
    // Static because the core descriptor keeps a pointer to this array after the function returns.
    // The entries are resolved anew on each call, so a rebuild picks up the current class records.
    static ClassRequirementPair s_Pairs[std::size(kCoreRequirements)];
    for (size_t i = 0; i < std::size(kCoreRequirements); ++i)
        s_Pairs[i] = {GetClassTableRecord(kCoreRequirements[i].type), GetClassTableRecord(kCoreRequirements[i].other)};
    ModuleDescriptor& core = GetCoreModuleDescriptor();
    core = ModuleDescriptor{s_Pairs, std::size(s_Pairs)};
    return core;
}

// Builds on first use and after a clear. The order of the rows does not affect the result, since
// the sets are sorted and a row applied twice changes nothing.
Tables& BuiltTables()
{
    Tables& tables = GetTables();
    if (tables.built)
        return tables;
    tables.required.clear();
    tables.conflicting.clear();
    tables.multiple.clear();
    const ModuleDescriptor& core = CoreRequirementPairs();
    ApplyRequirements(tables, core.pairs, core.pairCount);
    for (const ModuleDescriptor* module : GetModuleCallbackTable().moduleDescriptors)
        if (module != nullptr)
            ApplyRequirements(tables, module->pairs, module->pairCount);
    for (const ClassIDRow& row : kConflicts)
        ApplyRow(tables.conflicting, GetClassTableRecord(row.type), GetClassTableRecord(row.other));
    // A class ID without a registered record is skipped here, just as ApplyRow skips it for the
    // other two tables.
    for (int32_t classID : kMultipleAllowed)
        if (const TypeRecord* t = GetClassTableRecord(classID); t != nullptr && t->HasValidRuntimeTypeIndex())
            InsertSorted(tables.multiple, t);
    tables.built = true;
    return tables;
}

// Same kind as the removed component: exactly its class; for a script
// component, the same script class (one without a script class counts for nothing).
bool IsSameKind(const Sedge::Component& a, const Sedge::Component& b)
{
    if (a.GetTypeRecord() != b.GetTypeRecord())
        return false;
    if (!a.IsScriptComponent())
        return true;
    sr::Class* script = static_cast<const MonoBehaviour&>(a).GetScriptClass();
    // Script components all share one native class, so the script class is what tells them apart.
    // A null script class fails even when a component is compared with itself.
    return script != nullptr && script == static_cast<const MonoBehaviour&>(b).GetScriptClass();
}

core::string DisplayName(const Sedge::Component& component)
{
    // A script component without a script class falls through to its native class name.
    if (component.IsScriptComponent())
        if (sr::Class* script = static_cast<const MonoBehaviour&>(component).GetScriptClass())
            return core::string(ManagedClassName(script)) + " (Script)";
    return component.GetClassName();
}
}

const ComponentClassSet& GetRequiredComponents(const TypeRecord* type)
{
    // An unknown class yields an empty set. The reference must not be kept across a clear of the
    // tables.
    return SetOf(BuiltTables().required, type);
}

const ComponentClassSet& GetConflictingComponents(const TypeRecord* type)
{
    return SetOf(BuiltTables().conflicting, type);
}

bool IsMultipleAllowed(const TypeRecord* type)
{
    const ComponentClassSet& set = BuiltTables().multiple;
    return std::binary_search(set.begin(), set.end(), type);
}

void RegisterRequiredComponent(const TypeRecord* type, const TypeRecord* required)
{
    // Goes through BuiltTables so that the build has already happened; a row added before it would
    // be wiped by the clearing at its start.
    ApplyRow(BuiltTables().required, type, required);
}

void RegisterConflictingComponent(const TypeRecord* type, const TypeRecord* conflicting)
{
    // Adds one direction only; a mutual conflict takes a second call with the arguments swapped.
    ApplyRow(BuiltTables().conflicting, type, conflicting);
}

void RegisterAllowsMultipleInstances(const TypeRecord* type)
{
    // Applies to this class alone, unlike the two functions above, which also reach derived
    // classes.
    InsertSorted(BuiltTables().multiple, type);
}

void ClearComponentRequirementTables()
{
    Tables& tables = GetTables();
    tables.required.clear();
    tables.conflicting.clear();
    tables.multiple.clear();
    tables.built = false;
}

bool RequiredTypeIsConcrete(GameObject& go, const TypeRecord* type, core::string* error)
{
    if (!type->isAbstract)
        return true;
    if (error != nullptr)
    {
        dynamic_array<const TypeRecord*> concrete(kMemTempAlloc);
        FindAllDerivedTypes(type, concrete, true);
        core::string names;
        // Joins the candidates for the message: two concrete classes A and B give 'A' or 'B', each
        // in quotes.
        for (size_t i = 0; i < concrete.size(); ++i)
        {
            if (i > 0)
                names += " or ";
            names += "'";
            names += concrete[i]->className;
            names += "'";
        }
        *error += FormatText("Adding component failed. Add required component of type %s to the game object '%s' first.",
            names.c_str(), go.GetName());
    }
    return false;
}

// Walks the components of the game object once, collecting those that require this one and
// counting those of its kind. For example, removing the only Camera beside a GUILayer finds one
// dependent and a count of 1, so it is refused; a second component of the same kind would raise
// the count to 2 and allow it.
bool CanRemoveComponent(const Sedge::Component& component, const TypeRecord* replacementType, core::string* error)
{
    GameObject* go = component.GetGameObjectPtr();
    // Refused without touching `error`, so a caller that prints the message should start with an
    // empty string.
    if (go == nullptr || go->GetComponentIndex(&component) < 0)
        return false;
    // Compares the exact class ID, so a class derived from Transform passes on to the dependency
    // check.
    if (component.GetTypeRecord()->classID == kClassTransform)
    {
        if (error != nullptr)
            *error = FormatText("Can't destroy Transform component of '%s'. If you want to destroy the game object, please call "
                                "'Destroy' on the game object instead. Destroying the transform component is not allowed.",
                go->GetName());
        return false;
    }
    core::string dependents;
    int sameKind = 0;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        const Sedge::Component* other = go->GetComponentPtrAtIndex(i);
        if (other == nullptr)
            continue;
        // The component meets itself in this loop and normally counts as 1, which is why 2 is
        // needed below to prove that another one exists.
        if (IsSameKind(component, *other))
            ++sameKind;
        for (const TypeRecord* required : GetRequiredComponents(other->GetTypeRecord()))
        {
            // A requirement blocks removal only if this component fulfils it and the replacement,
            // when given, would not.
            if (!component.Is(required) || (replacementType != nullptr && replacementType->IsDerivedFrom(required)))
                continue;
            if (!dependents.empty())
                dependents += ", ";
            dependents += other->GetClassName();
            // One unmet requirement is enough; stopping here lists a dependent once even if
            // several of its requirements match.
            break;
        }
    }
    if (dependents.empty() || sameKind >= 2)
    {
        // Success empties the string, including when dependents were found but another component
        // of the same kind remains.
        if (error != nullptr)
            error->clear();
        return true;
    }
    if (error != nullptr)
        *error = FormatText("Can't remove %s because %s depends on it", DisplayName(component).c_str(), dependents.c_str());
    return false;
}
